#pragma once

#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "config/config.h"

// The version check: once per start the backend names the newest version and the oldest one that
// may still be used.
namespace updater {

// A dotted version as a sequence of whole numbers. Sequences compare element by element; when one
// is the start of the other, the shorter one is the smaller (1.0 < 1.0.0).
using Version = std::vector<long long>;

struct UpdateResult {
    bool update_available = false; // the newest version is greater than APP_VERSION
    bool force_update = false;     // APP_VERSION is less than the oldest allowed version
    QString latest_version;        // as received, or APP_VERSION
    QString message;               // shown after the banner's headline; may be empty
    QString download_url;          // as received (empty when not text), or the web site when absent
};

// Trims the text and splits it at every "."; each piece must be a whole number (surrounding
// whitespace and a sign allowed). Anything else, an empty piece included, gives 0, 0, 0.
Version _parse_version(const QString& text);

// What the backend's reply says, compared with APP_VERSION: "latest_version" (absent: no update),
// "min_version" (absent: 1.0.0), "message" and "download_url", each read as described above.
UpdateResult _read_version_reply(const QJsonObject& reply);

// Asks the backend (5-second time-out). No value on any failure: no connection, a time-out, an
// error status, a reply that is not JSON or not a JSON object. Blocks: run it on a worker.
std::optional<UpdateResult> check_for_updates(const QString& backend_url = config::BACKEND_URL);

// The window's check runs in a short-lived child: the program itself, started with CHILD_OPTION
// and the backend's address. Only the child loads libcurl and its TLS libraries, which would
// otherwise stay mapped, several MiB of them, in a window that runs for hours.
inline const QString CHILD_OPTION = QStringLiteral("--check-for-updates");

// Called with the raw arguments before the application object exists. When they are exactly
// {program, CHILD_OPTION, backend address}: asks the backend, prints the reply object as compact
// JSON on standard output and returns 0, or 1 on any failure named at check_for_updates. No
// value for any other arguments.
std::optional<int> answer_as_child(const QStringList& arguments);

// Runs `program` as that child (input and errors discarded) and reads what it printed; no value
// when it fails, prints no JSON object or is still running after 10 seconds (it is then killed).
// Blocks: run it on a worker.
std::optional<UpdateResult> check_for_updates_in_child(const QString& program,
                                                       const QString& backend_url);

} // namespace updater
