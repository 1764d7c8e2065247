#include "updater/updater.h"

#include <cstdio>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>

#include "common/child_process.h"
#include "common/text.h"
#include "http/http.h"

namespace updater {
namespace {

constexpr int VERSION_TIMEOUT = 5;

// How long the window's side waits for the child: the request's own time-out and the child's
// start, after which it is ended.
constexpr int CHILD_TIME_LIMIT_MS = (VERSION_TIMEOUT + 5) * 1000;

// The reply object, or no value on any failure.
std::optional<QJsonObject> fetch_version_reply(const QString& backend_url) {
    http::Request request;
    request.url = backend_url + QStringLiteral("/version");
    request.timeout_seconds = VERSION_TIMEOUT;
    const auto response =
        http::send(request, {.check_status = true, .read_json = true, .json_object = true});
    if (!response.ok())
        return std::nullopt;
    return response.json.object();
}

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
    const auto reply = fetch_version_reply(backend_url);
    if (!reply)
        return std::nullopt;
    return _read_version_reply(*reply);
}

std::optional<int> answer_as_child(const QStringList& arguments) {
    if (arguments.size() != 3 || arguments.at(1) != CHILD_OPTION)
        return std::nullopt;
    const auto reply = fetch_version_reply(arguments.at(2));
    if (!reply)
        return 1;
    const QByteArray out = QJsonDocument(*reply).toJson(QJsonDocument::Compact);
    const bool written =
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

std::optional<UpdateResult> check_for_updates_in_child(const QString& program,
                                                       const QString& backend_url) {
    QProcess child;
    child.setProgram(program);
    child.setArguments({CHILD_OPTION, backend_url});
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    // Tracked, so that the application's end ends it too.
    common::ChildProcess tracked(child);
    if (tracked.refused())
        return std::nullopt;
    if (!child.waitForFinished(CHILD_TIME_LIMIT_MS)) {
        tracked.end();
        return std::nullopt;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument reply = QJsonDocument::fromJson(child.readAllStandardOutput(), &error);
    if (error.error != QJsonParseError::NoError || !reply.isObject())
        return std::nullopt;
    return _read_version_reply(reply.object());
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
