#include "facebook_api/facebook_api.h"

#include <limits>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMimeDatabase>

#include "common/text.h"
#include "http/http.h"
#include "media/media.h"

namespace facebook_api {
namespace {

constexpr int PHOTO_TIMEOUT = 60;
constexpr int FEED_TIMEOUT = 60;
constexpr int VIDEO_TIMEOUT = 300;
constexpr int REEL_START_TIMEOUT = 30;
constexpr int REEL_UPLOAD_TIMEOUT = 300;
constexpr int REEL_FINISH_TIMEOUT = 60;
constexpr int TOKEN_CHECK_TIMEOUT = 15;

// Ids come from outside (the database, Facebook's replies): each is sent as one path segment.
QString address(const QString& base, const QString& first, const QString& second = {}) {
    QString url = base + u'/' + http::path_segment(first);
    if (!second.isEmpty())
        url += u'/' + second;
    return url;
}

// The registered media type of the name's suffix alone; a whole-name match (a file called
// "README") must not decide.
QString media_type_for(const QString& path, const QString& fallback) {
    const QString suffix = media::suffix_of(QFileInfo(path).fileName());
    if (suffix.isEmpty())
        return fallback;
    static const QMimeDatabase mime_db;
    const QMimeType type =
        mime_db.mimeTypeForFile(QStringLiteral("x") + suffix, QMimeDatabase::MatchExtension);
    return type.isDefault() ? fallback : type.name();
}

QString body200(const http::Response& response) {
    return common::first_characters(QString::fromUtf8(response.body), 200);
}

// Steps that quote an error reply: its first 300 characters when the failure is an error status
// with a body, the client's own text otherwise.
QString detail(const http::Response& response) {
    if (response.failure == http::Failure::Status && !response.body.isEmpty())
        return common::first_characters(QString::fromUtf8(response.body), 300);
    return response.error;
}

// A reply member as text: strings as they are, numbers in decimal; absent or null gives none.
std::optional<QString> member_text(const QJsonObject& reply, const QString& name) {
    const QJsonValue value = reply.value(name);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        if (whole != std::numeric_limits<qint64>::min())
            return QString::number(whole);
        return QString::number(value.toDouble(), 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
    case QJsonValue::Array: {
        QJsonObject wrapper{{QStringLiteral("v"), value}};
        const QByteArray json = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(5, json.size() - 6)); // {"v":...}
    }
    default:
        return std::nullopt;
    }
}

bool non_empty(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// A JSON string literal, every character outside printable ASCII written as \uXXXX.
QString json_string(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += u'\\';
            out += c;
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u < 0x20 || u > 0x7e) {
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QChar(u'0'));
        } else {
            out += c;
        }
    }
    return out + u'"';
}

http::Response call(const http::Request& request) {
    return http::send(request, CALL_OPTIONS);
}

http::Request form_post(const QString& url, int timeout, http::Fields fields) {
    http::Request request;
    request.method = QStringLiteral("POST");
    request.url = url;
    request.body = http::Body::Form;
    request.fields = std::move(fields);
    request.timeout_seconds = timeout;
    return request;
}

http::Request multipart_post(const QString& url, int timeout, http::Fields fields,
                             const QString& path, const QString& default_type) {
    http::Request request;
    request.method = QStringLiteral("POST");
    request.url = url;
    request.body = http::Body::Multipart;
    request.fields = std::move(fields);
    request.file = http::FilePart{QStringLiteral("source"), path, QFileInfo(path).fileName(),
                                  media_type_for(path, default_type)};
    request.timeout_seconds = timeout;
    return request;
}

} // namespace

std::expected<QJsonValue, QString> _uploaded_photo_id(const http::Response& upload) {
    if (!upload.ok())
        return std::unexpected(QStringLiteral("Photo upload failed: ") + upload.error);
    const QJsonValue photo_id = upload.json.object().value(QStringLiteral("id"));
    if (photo_id.isUndefined() || photo_id.isNull() ||
        (photo_id.isString() && photo_id.toString().isEmpty()))
        return std::unexpected(QStringLiteral("Photo upload response missing 'id': ") +
                               body200(upload));
    return photo_id;
}

QString _attached_media(const QJsonValue& photo_id) {
    QString literal;
    if (photo_id.isString()) {
        literal = json_string(photo_id.toString());
    } else {
        const QJsonObject wrapper{{QStringLiteral("v"), photo_id}};
        const QByteArray json = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
        literal = QString::fromUtf8(json.mid(5, json.size() - 6));
    }
    return QStringLiteral("{\"media_fbid\": ") + literal + u'}';
}

PostResult _feed_post_id(const http::Response& feed) {
    if (!feed.ok())
        return std::unexpected(QStringLiteral("Feed post failed: ") + detail(feed));
    const QJsonObject reply = feed.json.object();
    if (auto post_id = member_text(reply, QStringLiteral("post_id")); non_empty(post_id))
        return *post_id;
    if (auto id = member_text(reply, QStringLiteral("id")))
        return *id;
    return QStringLiteral("unknown");
}

PostResult _uploaded_video_id(const http::Response& upload) {
    if (!upload.ok())
        return std::unexpected(QStringLiteral("Video upload failed: ") + detail(upload));
    if (auto id = member_text(upload.json.object(), QStringLiteral("id")))
        return *id;
    return QStringLiteral("unknown");
}

PostResult _reel_video_id(const http::Response& start) {
    if (!start.ok())
        return std::unexpected(QStringLiteral("Reel init failed: ") + start.error);
    const auto video_id = member_text(start.json.object(), QStringLiteral("video_id"));
    if (!non_empty(video_id))
        return std::unexpected(QStringLiteral("Reel init missing video_id: ") + body200(start));
    return *video_id;
}

std::expected<void, QString> _reel_uploaded(const http::Response& upload) {
    if (!upload.ok())
        return std::unexpected(QStringLiteral("Reel upload failed: ") + upload.error);
    if (upload.json.object().value(QStringLiteral("success")) != QJsonValue(true))
        return std::unexpected(QStringLiteral("Reel upload not successful: ") + body200(upload));
    return {};
}

PostResult _published_reel_id(const http::Response& finish, const QString& video_id) {
    if (!finish.ok())
        return std::unexpected(QStringLiteral("Reel publish failed: ") + detail(finish));
    const QJsonObject reply = finish.json.object();
    if (auto id = member_text(reply, QStringLiteral("video_id")); non_empty(id))
        return *id;
    if (auto id = member_text(reply, QStringLiteral("id")))
        return *id;
    return video_id;
}

std::expected<bool, QString> _token_check_reply(const http::Response& response) {
    if (!response.ok())
        return std::unexpected(response.error);
    const QJsonValue valid = response.json.object()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("is_valid"));
    return valid.isBool() && valid.toBool();
}

std::expected<QString, QString> _page_name_reply(const http::Response& response) {
    if (!response.ok())
        return std::unexpected(response.error);
    if (auto name = member_text(response.json.object(), QStringLiteral("name")))
        return *name;
    return QStringLiteral("Unknown");
}

bool _is_video(const QString& path) {
    return media::is_video(QFileInfo(path).fileName());
}

PostResult post_media(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const QString& media_mode,
                      const Endpoints& endpoints) {
    if (_is_video(path)) {
        if (media_mode == records::media_mode::REELS || media_mode == records::media_mode::BOTH)
            return post_reel(page_id, page_token, path, caption, scheduled_ts, endpoints);
        return post_video(page_id, page_token, path, caption, scheduled_ts, endpoints);
    }
    return post_photo(page_id, page_token, path, caption, scheduled_ts, endpoints);
}

PostResult post_photo(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints) {
    const auto upload = call(multipart_post(
        address(endpoints.graph_base, page_id, QStringLiteral("photos")), PHOTO_TIMEOUT,
        {{QStringLiteral("access_token"), page_token},
         {QStringLiteral("published"), QStringLiteral("false")}},
        path, QStringLiteral("image/jpeg")));
    const auto photo_id = _uploaded_photo_id(upload);
    if (!photo_id)
        return std::unexpected(photo_id.error());

    http::Fields fields{{QStringLiteral("access_token"), page_token},
                        {QStringLiteral("scheduled_publish_time"), QString::number(scheduled_ts)},
                        {QStringLiteral("published"), QStringLiteral("false")},
                        {QStringLiteral("attached_media[0]"), _attached_media(*photo_id)}};
    if (!caption.isEmpty())
        fields.append({QStringLiteral("message"), caption});
    return _feed_post_id(
        call(form_post(address(endpoints.graph_base, page_id, QStringLiteral("feed")), FEED_TIMEOUT,
                       std::move(fields))));
}

PostResult post_video(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints) {
    http::Fields fields{{QStringLiteral("access_token"), page_token},
                        {QStringLiteral("published"), QStringLiteral("false")},
                        {QStringLiteral("scheduled_publish_time"), QString::number(scheduled_ts)}};
    if (!caption.isEmpty())
        fields.append({QStringLiteral("description"), caption});
    return _uploaded_video_id(
        call(multipart_post(address(endpoints.graph_base, page_id, QStringLiteral("videos")),
                            VIDEO_TIMEOUT, std::move(fields), path, QStringLiteral("video/mp4"))));
}

PostResult post_reel(const QString& page_id, const QString& page_token, const QString& path,
                     const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints) {
    // The size is declared in a header before the upload, so the file must be readable before
    // Facebook is asked to start anything.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("Reel upload failed: Cannot open file %1: %2")
                                   .arg(path, file.errorString()));
    const qint64 file_size = file.size();
    file.close();

    const QString reels_url = address(endpoints.graph_base, page_id, QStringLiteral("video_reels"));
    const auto start = call(form_post(reels_url, REEL_START_TIMEOUT,
                                      {{QStringLiteral("upload_phase"), QStringLiteral("start")},
                                       {QStringLiteral("access_token"), page_token}}));
    const PostResult video_id = _reel_video_id(start);
    if (!video_id)
        return video_id;

    http::Request upload_request;
    upload_request.method = QStringLiteral("POST");
    upload_request.url = address(endpoints.rupload_base, *video_id);
    upload_request.headers = {
        {QStringLiteral("Authorization"), QStringLiteral("OAuth ") + page_token},
        {QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("offset"), QStringLiteral("0")},
        {QStringLiteral("file_size"), QString::number(file_size)}};
    upload_request.body = http::Body::RawFile;
    upload_request.raw_file_path = path;
    upload_request.timeout_seconds = REEL_UPLOAD_TIMEOUT;
    if (const auto uploaded = _reel_uploaded(call(upload_request)); !uploaded)
        return std::unexpected(uploaded.error());

    http::Fields fields{{QStringLiteral("access_token"), page_token},
                        {QStringLiteral("video_id"), *video_id},
                        {QStringLiteral("upload_phase"), QStringLiteral("finish")},
                        {QStringLiteral("video_state"), QStringLiteral("SCHEDULED")},
                        {QStringLiteral("scheduled_publish_time"), QString::number(scheduled_ts)}};
    if (!caption.isEmpty())
        fields.append({QStringLiteral("description"), caption});
    return _published_reel_id(call(form_post(reels_url, REEL_FINISH_TIMEOUT, std::move(fields))),
                              *video_id);
}

std::expected<bool, QString> check_token_validity(const QString& page_token,
                                                  const Endpoints& endpoints) {
    http::Request request;
    request.url = endpoints.graph_base + QStringLiteral("/debug_token");
    request.query = {{QStringLiteral("input_token"), page_token},
                     {QStringLiteral("access_token"), page_token}};
    request.timeout_seconds = TOKEN_CHECK_TIMEOUT;
    return _token_check_reply(http::send(request, TOKEN_CHECK_OPTIONS));
}

std::expected<QString, QString> validate_token(const QString& page_id, const QString& page_token,
                                               const Endpoints& endpoints) {
    http::Request request;
    request.url = address(endpoints.graph_base, page_id);
    request.query = {{QStringLiteral("fields"), QStringLiteral("name")},
                     {QStringLiteral("access_token"), page_token}};
    request.timeout_seconds = TOKEN_CHECK_TIMEOUT;
    return _page_name_reply(call(request));
}

} // namespace facebook_api
