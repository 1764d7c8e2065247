#pragma once

#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>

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

} // namespace updater
