#pragma once

#include <expected>
#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>

#include "config/config.h"

// The backend service's authorisation relay: the backend carries out the Facebook login in the
// user's browser and hands back one page access token per Page. Nothing of an authorisation is
// stored; each connection attempt starts a new one.
namespace oauth {

// One authorised Page as the backend reports it. `access_token` is a credential: never shown or
// logged.
struct PageEntry {
    QString page_id;
    QString page_name;
    QString access_token;
};

// An authorisation the backend opened: the identifier to poll with and the login address.
struct AuthSession {
    QString session_id;
    QString auth_url;
};

// The opened authorisation, or the error text.
using OAuthStart = std::expected<AuthSession, QString>;

// The authorised Pages (possibly none), or the error text.
using PollResult = std::expected<QList<PageEntry>, QString>;

using StatusCallback = std::function<void(const QString& report)>;

// Asks the backend to open an authorisation. Blocks for one request (15-second time-out).
OAuthStart start_oauth_flow(const QString& backend_url = config::BACKEND_URL);

// What the backend's reply to the start request says: a non-empty text "session_id" and
// "auth_url", or the error text naming the missing one.
OAuthStart _read_start_reply(const QJsonObject& reply);

// Opens the address in the default web browser; only http and https addresses are opened, anything
// else is ignored. Whether the browser came up is not examined.
void open_browser_auth(const QString& auth_url);

// Asks the backend for the outcome every OAUTH_POLL_INTERVAL seconds until it reports completed or
// failed, or until the pauses add up to OAUTH_POLL_TIMEOUT (150 requests). Runs on a worker and
// calls `callback` (when given) on that worker with "Waiting for Facebook authorization..." or
// "Connection issue, retrying...". A completed reply whose page list is malformed ends the poll
// with an error text, so that no Page is ever half imported.
PollResult poll_oauth_status(const QString& session_id, const StatusCallback& callback = {},
                             const QString& backend_url = config::BACKEND_URL);

// What one reply of the poll says: the outcome once the authorisation is over ("status"
// "completed": the Pages, or an error text when the list is malformed; "error": the reply's
// "error" text, or "Authorization failed"), none while it goes on; `pending` when the reply said
// "pending".
struct StatusReply {
    std::optional<PollResult> outcome;
    bool pending = false;
};
StatusReply _read_status_reply(const QJsonObject& reply);

// Stores the entries: a Page whose fb_page_id matches an entry's page_id gets the new token and
// keeps its name and settings; any other entry becomes a new Page with default settings. The
// stored Pages are read once, before the first entry. Returns the number of entries handled.
// Storage errors reach the caller.
int import_pages_from_oauth(const QList<PageEntry>& entries);

} // namespace oauth
