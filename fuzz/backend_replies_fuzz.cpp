// The backend's replies to the start of an authorisation and to each poll: what they give is
// what the reply holds, and a page list is taken whole or not at all.

#include <QJsonArray>
#include <QJsonObject>

#include "fuzz_reply.h"
#include "oauth/oauth.h"

namespace {

// What a reply must pass before the two checks below see it: the entry point goes on to
// response.json.object() only when these options left the response ok.
const http::Options BACKEND_OPTIONS{.check_status = true, .read_json = true, .json_object = true};

// Giving no session is accepted for any reply; the properties bind only a session that was given.
void check_start(const QJsonObject& reply) {
    const oauth::OAuthStart start = oauth::_read_start_reply(reply);
    if (!start)
        return;
    fuzz::require(!start->session_id.isEmpty() && !start->auth_url.isEmpty(),
                  "a session has an id and an address");
    // toString() turns a missing or non-string value into an empty string, so with the check above
    // both fields must have been non-empty strings: a numeric session_id of 17 may not come back
    // as "17".
    fuzz::require(start->session_id == reply.value(QStringLiteral("session_id")).toString() &&
                      start->auth_url == reply.value(QStringLiteral("auth_url")).toString(),
                  "the session is the reply's");
}

void check_status(const QJsonObject& reply) {
    const oauth::StatusReply status = oauth::_read_status_reply(reply);
    const QJsonValue said = reply.value(QStringLiteral("status"));
    // The equality binds both ways. QJsonValue compares type and exact text, so "Completed" or a
    // missing status must leave the outcome empty, while "completed" must give one even if the
    // pages are unusable.
    fuzz::require(status.outcome.has_value() == (said == QJsonValue(QStringLiteral("completed")) ||
                                                 said == QJsonValue(QStringLiteral("error"))),
                  "only a completed or failed authorisation ends the poll");
    fuzz::require(!status.pending || !status.outcome, "a pending reply ends nothing");
    // The first test is for a poll that goes on, the second for an outcome that holds a failure
    // instead of pages.
    if (!status.outcome || !*status.outcome)
        return;
    const QList<oauth::PageEntry>& pages = **status.outcome;
    const QJsonArray listed = reply.value(QStringLiteral("pages")).toArray();
    // Equal sizes let the loop pair entries by index. A list of three may fail as a whole but may
    // not come back as two Pages.
    fuzz::require(pages.size() == listed.size(), "every listed Page is taken");
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QJsonObject entry = listed.at(i).toObject();
        fuzz::require(
            pages[i].page_id == entry.value(QStringLiteral("page_id")).toString() &&
                pages[i].page_name == entry.value(QStringLiteral("page_name")).toString() &&
                pages[i].access_token == entry.value(QStringLiteral("access_token")).toString(),
            "a Page is taken as listed", pages[i].page_name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const http::Response response =
        fuzz::received(fuzz::split_status(fuzz::bytes(data, size)), BACKEND_OPTIONS);
    if (!response.ok())
        return 0;
    const QJsonObject reply = response.json.object();
    check_start(reply);
    check_status(reply);
    return 0;
}
