/*
 * Takes a Facebook login through the backend in four steps: open an authorisation, show its
 * address in the browser, poll until it ends, store the Pages it yielded. The start returns the
 * session_id that the poll needs, and the poll returns the entries for the import. Server and
 * network errors come back as text in std::expected, while the replies are judged by functions
 * that take bare JSON and do no I/O.
 */
#include "oauth/oauth.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include "common/seams.h"
#include "common/web_address.h"
#include "database/database.h"
#include "http/http.h"
#include "records/page.h"

namespace oauth {
namespace {

constexpr int START_TIMEOUT = 15;
// Time spent here is not part of the poll's limit: 150 requests that each use up 10 seconds, with
// pauses of 2, take 150 x 12 = 1800 seconds.
constexpr int STATUS_TIMEOUT = 10;

const QString WAITING_REPORT = QStringLiteral("Waiting for Facebook authorization...");
const QString RETRY_REPORT = QStringLiteral("Connection issue, retrying...");

std::optional<QString> non_empty_text(const QJsonObject& reply, const QString& name) {
    // A missing member comes back as Undefined, so a missing one, a number and an empty text all
    // end as nullopt; 5 is not turned into "5".
    const QJsonValue value = reply.value(name);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Every entry is checked before any is used: one malformed entry rejects the whole list.
PollResult read_pages(const QJsonObject& reply) {
    const QJsonValue pages = reply.value(QStringLiteral("pages"));
    // A missing or null list is a success with no Pages; another value that is no array is an
    // error.
    if (pages.isUndefined() || pages.isNull())
        return QList<PageEntry>{};
    if (!pages.isArray())
        return std::unexpected(QStringLiteral("Server sent an invalid page list"));
    QList<PageEntry> entries;
    for (const QJsonValue& item : pages.toArray()) {
        // toObject() gives an empty object for a non-object, so such an item fails at the first
        // member and is reported as lacking page_id.
        const QJsonObject entry = item.toObject();
        for (const char* member : {"page_id", "page_name", "access_token"}) {
            if (!item.isObject() || !entry.value(QLatin1String(member)).isString())
                return std::unexpected(
                    QStringLiteral("Server sent an invalid page entry: '%1' is missing or not text")
                        .arg(QLatin1String(member)));
        }
        entries.append({entry.value(QStringLiteral("page_id")).toString(),
                        entry.value(QStringLiteral("page_name")).toString(),
                        entry.value(QStringLiteral("access_token")).toString()});
    }
    return entries;
}

} // namespace

OAuthStart start_oauth_flow(const QString& backend_url) {
    http::Request request;
    request.method = QStringLiteral("POST");
    request.url = backend_url + QStringLiteral("/auth/facebook/start");
    request.body = http::Body::Empty;
    request.timeout_seconds = START_TIMEOUT;
    // With these options a bad status, a reply that is no JSON and one that is no object all count
    // as failed, so json.object() below is reached only with an object.
    const auto response =
        http::send(request, {.check_status = true, .read_json = true, .json_object = true});
    if (!response.ok())
        return std::unexpected(QStringLiteral("Failed to connect to server: ") + response.error);
    return _read_start_reply(response.json.object());
}

OAuthStart _read_start_reply(const QJsonObject& reply) {
    const auto session_id = non_empty_text(reply, QStringLiteral("session_id"));
    const auto auth_url = non_empty_text(reply, QStringLiteral("auth_url"));
    if (!session_id)
        return std::unexpected(QStringLiteral("Server response is missing 'session_id'"));
    if (!auth_url)
        return std::unexpected(QStringLiteral("Server response is missing 'auth_url'"));
    return AuthSession{*session_id, *auth_url};
}

void open_browser_auth(const QString& auth_url) {
    // Tolerant parsing: a login address may hold characters such as "|" that browsers accept.
    const QUrl url(auth_url);
    if (!common::is_web_address(url))
        return;
    QDesktopServices::openUrl(url);
}

PollResult poll_oauth_status(const QString& session_id, const StatusCallback& callback,
                             const QString& backend_url) {
    http::Request request;
    // The identifier is escaped, so a slash or question mark in it cannot change the path: "a/b"
    // goes out as "a%2Fb".
    request.url =
        backend_url + QStringLiteral("/auth/facebook/status/") + http::path_segment(session_id);
    request.timeout_seconds = STATUS_TIMEOUT;
    auto report = [&](const QString& text) {
        if (callback)
            callback(text);
    };

    // Only the pauses count towards the limit, never the time spent waiting for replies.
    for (int waited = 0; waited < config::OAUTH_POLL_TIMEOUT;
         waited += config::OAUTH_POLL_INTERVAL) {
        const auto response =
            http::send(request, {.check_status = true, .read_json = true, .json_object = true});
        if (!response.ok()) {
            // A failed request never ends the poll; it uses up one round like any other.
            report(RETRY_REPORT);
        } else {
            StatusReply reply = _read_status_reply(response.json.object());
            // Returning here skips the pause. A status that is neither known nor pending ends
            // nothing and reports nothing.
            if (reply.outcome)
                return std::move(*reply.outcome);
            if (reply.pending)
                report(WAITING_REPORT);
        }
        common::sleep_seconds(config::OAUTH_POLL_INTERVAL);
    }
    return std::unexpected(QStringLiteral("Authorization timed out. Please try again."));
}

StatusReply _read_status_reply(const QJsonObject& reply) {
    const QJsonValue status = reply.value(QStringLiteral("status"));
    // Compared as JSON values, so a missing or non-text status simply equals none of these and the
    // poll goes on.
    if (status == QJsonValue(QStringLiteral("completed")))
        return {read_pages(reply), false};
    if (status == QJsonValue(QStringLiteral("error"))) {
        const QJsonValue error = reply.value(QStringLiteral("error"));
        return {std::unexpected(error.isString() && !error.toString().isEmpty()
                                    ? error.toString()
                                    : QStringLiteral("Authorization failed")),
                false};
    }
    return {std::nullopt, status == QJsonValue(QStringLiteral("pending"))};
}

int import_pages_from_oauth(const QList<PageEntry>& entries) {
    // Read once: two new entries with the same page_id both become Pages.
    const QList<records::Page> stored = database::get_all_pages();
    int handled = 0;
    for (const PageEntry& entry : entries) {
        // Takes the first match in the order get_all_pages gives; other stored Pages with the same
        // id keep their old token.
        const auto match = std::find_if(stored.begin(), stored.end(), [&](const records::Page& p) {
            return p.fb_page_id == entry.page_id;
        });
        if (match != stored.end())
            database::update_page(match->id, {{QStringLiteral("page_token"), entry.access_token}});
        else
            database::add_page(entry.page_name, entry.page_id, entry.access_token);
        ++handled;
    }
    return handled;
}

} // namespace oauth
