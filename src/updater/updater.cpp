#include "updater/updater.h"

#include <QJsonObject>
#include <QJsonValue>

#include "common/text.h"
#include "http/http.h"

namespace updater {
namespace {

constexpr int VERSION_TIMEOUT = 5;

const Version UNPARSABLE{0, 0, 0};

// A member that is present but not text (a number, null) is no version: it parses as 0, 0, 0 and
// so never announces or forces an update.
Version parse_member(const QJsonValue& value) {
    return value.isString() ? _parse_version(value.toString()) : UNPARSABLE;
}

QString display_text(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    return value.isBool() ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                          : QStringLiteral("null");
}

} // namespace

Version _parse_version(const QString& text) {
    Version version;
    for (const QString& piece : text.trimmed().split(u'.')) {
        const auto number = common::parse_whole_number(piece);
        if (!number)
            return UNPARSABLE;
        version.push_back(*number);
    }
    return version;
}

std::optional<UpdateResult> check_for_updates(const QString& backend_url) {
    http::Request request;
    request.url = backend_url + QStringLiteral("/version");
    request.timeout_seconds = VERSION_TIMEOUT;
    const auto response =
        http::send(request, {.check_status = true, .read_json = true, .json_object = true});
    if (!response.ok())
        return std::nullopt;
    return _read_version_reply(response.json.object());
}

UpdateResult _read_version_reply(const QJsonObject& reply) {
    UpdateResult result;
    const QJsonValue latest = reply.value(QStringLiteral("latest_version"));
    const QJsonValue oldest = reply.value(QStringLiteral("min_version"));
    const QJsonValue message = reply.value(QStringLiteral("message"));
    const QJsonValue download = reply.value(QStringLiteral("download_url"));

    result.latest_version = latest.isUndefined() ? config::APP_VERSION : display_text(latest);
    result.message = message.isString() ? message.toString() : QString();
    // Only an absent address falls back to the web site; one sent as null (or as anything but
    // text) names no download, and the banner then offers none.
    result.download_url = download.isUndefined() ? config::WEBSITE_URL
                          : download.isString()  ? download.toString()
                                                 : QString();

    const Version current = _parse_version(config::APP_VERSION);
    const Version newest = latest.isUndefined() ? current : parse_member(latest);
    const Version minimum =
        oldest.isUndefined() ? _parse_version(QStringLiteral("1.0.0")) : parse_member(oldest);
    result.update_available = current < newest;
    result.force_update = current < minimum;
    return result;
}

} // namespace updater
