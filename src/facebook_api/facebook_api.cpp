/*
 * Schedules photos, videos and reels on a Facebook Page through the Graph API, reads back what is
 * scheduled there and checks Page tokens. post_media picks one of three posting functions by file
 * name and mode. Each of them builds requests, sends them one after another and stops at the first
 * reply that lacks what the next step needs. The underscore functions turn a reply into a value or
 * a failure and send nothing themselves. A failed posting step travels as a PostFailure, from
 * which fault_of and may_have_posted judge whether trying again makes sense and whether a post may
 * already exist.
 */
#include "facebook_api/facebook_api.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMimeDatabase>

#include "common/text.h"
#include "http/http.h"
#include "media/media.h"

namespace facebook_api {
namespace {

// Seconds, handed to each request as timeout_seconds. The two calls that carry a video file get
// 300; the calls that only pass fields get 60 or less.
constexpr int PHOTO_TIMEOUT = 60;
constexpr int FEED_TIMEOUT = 60;
constexpr int VIDEO_TIMEOUT = 300;
constexpr int REEL_START_TIMEOUT = 30;
constexpr int REEL_UPLOAD_TIMEOUT = 300;
constexpr int REEL_FINISH_TIMEOUT = 60;
constexpr int TOKEN_CHECK_TIMEOUT = 15;
constexpr int LISTING_TIMEOUT = 30;

// Ids come from outside (the database, Facebook's replies): each is sent as one path segment.
QString address(const QString& base, const QString& first, const QString& second = {}) {
    // Only the first part is escaped. The second goes into the URL as it stands, so it must be a
    // fixed edge name from this code: base, "123" and "photos" give base/123/photos.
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
    // A made-up name, x plus the suffix, is looked up in place of the real one, and MatchExtension
    // keeps Qt from opening any file. An unregistered suffix yields Qt's default type, which is
    // replaced by the caller's fallback.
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

// A reply value as text: strings as they are, numbers in decimal; absent or null gives none.
std::optional<QString> value_text(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // The smallest qint64 serves as the sign for "not a whole number". Whole ids are thus
        // printed digit for digit, even above 2^53 where a double would round them, while 1.5
        // falls through to the double branch. The smallest qint64 itself also lands there and is
        // printed in exponent form.
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        if (whole != std::numeric_limits<qint64>::min())
            return QString::number(whole);
        // Seventeen significant digits are enough for any double to be read back unchanged.
        return QString::number(value.toDouble(), 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
    case QJsonValue::Array: {
        // The value is wrapped in an object, written compactly and cut out again. For [1] the text
        // is {"v":[1]}, 9 bytes: 5 are dropped in front and 1 at the end, so mid(5, 3) leaves [1].
        QJsonObject wrapper{{QStringLiteral("v"), value}};
        const QByteArray json = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(5, json.size() - 6)); // {"v":...}
    }
    default:
        return std::nullopt;
    }
}

// A missing member reads as undefined, so it gives none just as null does; an empty string is
// still a value. Callers that can't use an empty one test with non_empty.
std::optional<QString> member_text(const QJsonObject& reply, const QString& name) {
    return value_text(reply.value(name));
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

// The failure of `step` from its reply; `text` is the step's error text.
PostFailure failure_of(Step step, const http::Response& response, QString text) {
    PostFailure failure;
    failure.text = std::move(text);
    failure.step = step;
    failure.request_sent = response.request_sent;
    // Any failure other than Transport counts as a complete reply, an error status and an
    // unreadable body included. fault_of and may_have_posted rely on this to tell "Facebook
    // answered" from "no answer arrived".
    failure.complete_reply = response.failure != http::Failure::Transport;
    failure.http_status = response.status;
    failure.file_unreadable = response.file_unreadable;
    failure.reply_unreadable = response.failure == http::Failure::NotJson;
    // The body is parsed again from its raw bytes because error replies need their code too. None
    // is included for refusal_of, whose replies succeeded by status but may still carry an error
    // object. A body that isn't JSON gives an empty object, so no code and no retriable flag are
    // found.
    if (response.failure == http::Failure::Status || response.failure == http::Failure::None) {
        const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
        const QJsonValue code =
            reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("code"));
        // Without this test a missing code would be stored as 0 and look like a code Facebook had
        // sent.
        if (code.isDouble())
            failure.graph_code = code.toInt();
        // The flag is read from debug_info, which stands beside the error object in the reply and
        // not inside it.
        failure.retriable = reply.value(QStringLiteral("debug_info"))
                                .toObject()
                                .value(QStringLiteral("retriable"))
                                .toBool();
    }
    return failure;
}

// A reply that came whole with a success status but without what the step needs.
PostFailure refusal_of(Step step, const http::Response& response, QString text) {
    PostFailure failure = failure_of(step, response, std::move(text));
    failure.complete_reply = true;
    return failure;
}

// Every request here goes out through this with CALL_OPTIONS, except the one in
// check_token_validity, which has options of its own.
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

// The file travels as the form part named "source". default_type is used only when the suffix of
// the path has no registered media type.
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

// The order of the tests decides. An unreadable file comes first because post_reel builds that
// failure without any reply, so the tests on the reply would have nothing real to judge. An
// expired token comes next and wins even over a status of 500 or 429, since repeating the call
// with the same token can't help.
records::UploadFault fault_of(const PostFailure& failure) {
    if (failure.file_unreadable)
        return records::UploadFault::FileUnreadable;
    if (failure.graph_code == EXPIRED_TOKEN_CODE)
        return records::UploadFault::ConnectionExpired;
    const bool passing_code =
        failure.graph_code && std::ranges::find(PASSING_GRAPH_CODES, *failure.graph_code) !=
                                  std::end(PASSING_GRAPH_CODES);
    // A missing reply, a server error, a rate limit, a listed code, an unreadable body or
    // Facebook's own retriable flag each suffice to call the failure passing. A complete 400 with
    // none of these marks is a refusal.
    if (!failure.complete_reply || failure.http_status >= 500 || failure.http_status == 429 ||
        passing_code || failure.reply_unreadable || failure.retriable)
        return records::UploadFault::Passing;
    return records::UploadFault::Refused;
}

bool may_have_posted(const PostFailure& failure) {
    // These are the steps whose request makes Facebook schedule a post. A failure in the others
    // leaves at most an unpublished photo or an unfinished reel behind, so repeating them can't
    // double a post.
    const bool creates_post = failure.step == Step::FeedPost || failure.step == Step::VideoUpload ||
                              failure.step == Step::ReelFinish;
    // A refusal, an expired token or an unreadable file means that no post came of the request, so
    // only passing faults leave the question open.
    if (!creates_post || fault_of(failure) != records::UploadFault::Passing)
        return false;
    // Without a reply, what counts is whether the request went out. A timeout after sending the
    // feed post gives true, because Facebook may have acted on it; a connection that failed before
    // sending gives false.
    if (!failure.complete_reply)
        return failure.request_sent;
    // Codes 1 and 2 say the server failed, not that it refused; rate limits refuse.
    return failure.http_status >= 500 || failure.reply_unreadable || failure.graph_code == 1 ||
           failure.graph_code == 2;
}

records::UploadFailure upload_failure(const PostFailure& failure) {
    return {failure.text, fault_of(failure), may_have_posted(failure)};
}

// The id stays a JSON value instead of becoming text, so that _attached_media can send it back in
// the type it came in. A missing, null or empty id is an error because the feed post would have
// nothing to attach.
std::expected<QJsonValue, PostFailure> _uploaded_photo_id(const http::Response& upload) {
    if (!upload.ok())
        return std::unexpected(failure_of(Step::PhotoUpload, upload,
                                          QStringLiteral("Photo upload failed: ") + upload.error));
    const QJsonValue photo_id = upload.json.object().value(QStringLiteral("id"));
    if (photo_id.isUndefined() || photo_id.isNull() ||
        (photo_id.isString() && photo_id.toString().isEmpty()))
        return std::unexpected(
            refusal_of(Step::PhotoUpload, upload,
                       QStringLiteral("Photo upload response missing 'id': ") + body200(upload)));
    return photo_id;
}

// {"media_fbid": <id>}: one blank after the colon and no other.
QString _attached_media(const QJsonValue& photo_id) {
    // A string id "123" gives {"media_fbid": "123"} and a number gives {"media_fbid": 123}. The
    // number is cut out of a wrapper object in the same way as in value_text.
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

// Once the status is a success, the post counts as made even if no id can be read, and "unknown"
// stands in for it. Returning a failure here could lead a caller to post a second time.
PostResult _feed_post_id(const http::Response& feed) {
    if (!feed.ok())
        return std::unexpected(
            failure_of(Step::FeedPost, feed, QStringLiteral("Feed post failed: ") + detail(feed)));
    const QJsonObject reply = feed.json.object();
    if (auto post_id = member_text(reply, QStringLiteral("post_id")); non_empty(post_id))
        return *post_id;
    if (auto id = member_text(reply, QStringLiteral("id")))
        return *id;
    return QStringLiteral("unknown");
}

// As with the feed post, a success without an id gives "unknown" and not a failure, because this
// one upload has already scheduled the video.
PostResult _uploaded_video_id(const http::Response& upload) {
    if (!upload.ok())
        return std::unexpected(failure_of(
            Step::VideoUpload, upload, QStringLiteral("Video upload failed: ") + detail(upload)));
    if (auto id = member_text(upload.json.object(), QStringLiteral("id")))
        return *id;
    return QStringLiteral("unknown");
}

// Here a missing id must stop the reel: both the upload address and the finish request are built
// from it, and no post exists yet that a failure could hide.
PostResult _reel_video_id(const http::Response& start) {
    if (!start.ok())
        return std::unexpected(
            failure_of(Step::ReelStart, start, QStringLiteral("Reel init failed: ") + start.error));
    const auto video_id = member_text(start.json.object(), QStringLiteral("video_id"));
    if (!non_empty(video_id))
        return std::unexpected(
            refusal_of(Step::ReelStart, start,
                       QStringLiteral("Reel init missing video_id: ") + body200(start)));
    return *video_id;
}

std::expected<void, PostFailure> _reel_uploaded(const http::Response& upload) {
    if (!upload.ok())
        return std::unexpected(failure_of(Step::ReelUpload, upload,
                                          QStringLiteral("Reel upload failed: ") + upload.error));
    // Only the JSON boolean true passes. A missing member, the string "true" or the number 1
    // compares unequal and ends the reel before it is published.
    if (upload.json.object().value(QStringLiteral("success")) != QJsonValue(true))
        return std::unexpected(
            refusal_of(Step::ReelUpload, upload,
                       QStringLiteral("Reel upload not successful: ") + body200(upload)));
    return {};
}

// The id from the start step is the last resort, so a finish reply without any id still gives a
// usable result. An empty video_id is passed over in favour of id.
PostResult _published_reel_id(const http::Response& finish, const QString& video_id) {
    if (!finish.ok())
        return std::unexpected(failure_of(
            Step::ReelFinish, finish, QStringLiteral("Reel publish failed: ") + detail(finish)));
    const QJsonObject reply = finish.json.object();
    if (auto id = member_text(reply, QStringLiteral("video_id")); non_empty(id))
        return *id;
    if (auto id = member_text(reply, QStringLiteral("id")))
        return *id;
    return video_id;
}

// An error means the question went unanswered, for example for lack of a connection. False means a
// reply came but did not say is_valid: true, so a missing or non-boolean member counts as not
// valid.
std::expected<bool, QString> _token_check_reply(const http::Response& response) {
    if (!response.ok())
        return std::unexpected(response.error);
    const QJsonValue valid = response.json.object()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("is_valid"));
    return valid.isBool() && valid.toBool();
}

// A successful reply without a name gives "Unknown" and no error, since the request itself was
// accepted with the token.
std::expected<QString, QString> _page_name_reply(const http::Response& response) {
    if (!response.ok())
        return std::unexpected(response.error);
    if (auto name = member_text(response.json.object(), QStringLiteral("name")))
        return *name;
    return QStringLiteral("Unknown");
}

// Only the file name is looked at, without its folders; the file isn't opened.
bool _is_video(const QString& path) {
    return media::is_video(QFileInfo(path).fileName());
}

PostResult post_media(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const QString& media_mode,
                      const Endpoints& endpoints, const MediaIdSink& on_media_id) {
    // For videos BOTH takes the same path as REELS, so one call makes one post; any other mode
    // makes an ordinary video. Images ignore the mode. post_video gets no on_media_id because it
    // has no step between getting an id and creating the post.
    if (_is_video(path)) {
        if (media_mode == records::media_mode::REELS || media_mode == records::media_mode::BOTH)
            return post_reel(page_id, page_token, path, caption, scheduled_ts, endpoints,
                             on_media_id);
        return post_video(page_id, page_token, path, caption, scheduled_ts, endpoints);
    }
    return post_photo(page_id, page_token, path, caption, scheduled_ts, endpoints, on_media_id);
}

PostResult post_photo(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints,
                      const MediaIdSink& on_media_id) {
    // The photo is uploaded with published=false and no time, so it doesn't appear by itself. The
    // feed request below is what schedules it, by naming its id.
    const auto upload = call(multipart_post(
        address(endpoints.graph_base, page_id, QStringLiteral("photos")), PHOTO_TIMEOUT,
        {{QStringLiteral("access_token"), page_token},
         {QStringLiteral("published"), QStringLiteral("false")}},
        path, QStringLiteral("image/jpeg")));
    const auto photo_id = _uploaded_photo_id(upload);
    if (!photo_id)
        return std::unexpected(photo_id.error());
    // The caller hears the id before the feed post is tried, so it is known even when that second
    // request fails and leaves the photo unpublished on the Page.
    if (on_media_id)
        on_media_id(value_text(*photo_id).value_or(QString()));

    http::Fields fields{{QStringLiteral("access_token"), page_token},
                        {QStringLiteral("scheduled_publish_time"), QString::number(scheduled_ts)},
                        {QStringLiteral("published"), QStringLiteral("false")},
                        {QStringLiteral("attached_media[0]"), _attached_media(*photo_id)}};
    // An empty caption is left out altogether and not sent as an empty field; the video and reel
    // paths do the same with "description".
    if (!caption.isEmpty())
        fields.append({QStringLiteral("message"), caption});
    return _feed_post_id(
        call(form_post(address(endpoints.graph_base, page_id, QStringLiteral("feed")), FEED_TIMEOUT,
                       std::move(fields))));
}

PostResult post_video(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints) {
    // One request both carries the file and schedules the post. A reply lost after sending
    // therefore leaves it open whether the video was scheduled, which may_have_posted reports for
    // this step.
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
                     const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints,
                     const MediaIdSink& on_media_id) {
    // The size is declared in a header before the upload, so the file must be readable before
    // Facebook is asked to start anything.
    QFile file(path);
    // Opening the file here tests that it can be read and gives its size; the bytes are read
    // later, from the path. The file must stay unchanged until the upload ends, or the declared
    // file_size no longer fits what is sent.
    if (!file.open(QIODevice::ReadOnly)) {
        PostFailure failure;
        // Both texts go in through one arg call, so a "%2" inside the path is kept as text and not
        // filled in as a placeholder.
        failure.text = QStringLiteral("Reel upload failed: Cannot open file %1: %2")
                           .arg(path, file.errorString());
        failure.step = Step::ReelUpload;
        failure.file_unreadable = true;
        return std::unexpected(failure);
    }
    const qint64 file_size = file.size();
    file.close();

    // Start and finish post to the same address and differ by upload_phase; only the bytes go to
    // rupload_base.
    const QString reels_url = address(endpoints.graph_base, page_id, QStringLiteral("video_reels"));
    const auto start = call(form_post(reels_url, REEL_START_TIMEOUT,
                                      {{QStringLiteral("upload_phase"), QStringLiteral("start")},
                                       {QStringLiteral("access_token"), page_token}}));
    const PostResult video_id = _reel_video_id(start);
    if (!video_id)
        return video_id;
    // Called before any bytes are sent, so the caller knows the video's id even if the upload or
    // the finish step fails.
    if (on_media_id)
        on_media_id(*video_id);

    http::Request upload_request;
    upload_request.method = QStringLiteral("POST");
    upload_request.url = address(endpoints.rupload_base, *video_id);
    // This body is the bare file, with no form fields to hold parameters, so the token, the start
    // offset and the size travel as headers. Offset 0 with the full size means the file is sent
    // whole, from its first byte.
    upload_request.headers = {
        {QStringLiteral("Authorization"), QStringLiteral("OAuth ") + page_token},
        {QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("offset"), QStringLiteral("0")},
        {QStringLiteral("file_size"), QString::number(file_size)}};
    upload_request.body = http::Body::RawFile;
    upload_request.raw_file_path = path;
    upload_request.timeout_seconds = REEL_UPLOAD_TIMEOUT;
    // Finish is sent only after a confirmed upload. Up to this point nothing has been scheduled,
    // so a failure here can't have left a post behind.
    if (const auto uploaded = _reel_uploaded(call(upload_request)); !uploaded)
        return std::unexpected(uploaded.error());

    // This request creates the scheduled post. The time is sent in decimal Unix seconds and must
    // come with the state SCHEDULED; the id ties it to the bytes uploaded above.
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

namespace {

// How one kind of listing is asked for and read. The pointers refer to string literals, which live
// as long as the program, so copies of this struct may be kept freely.
struct ListingShape {
    const char* edge;
    const char* text_field;
    const char* what; // for the error text
};

ListingShape shape_of(records::Listing listing) {
    switch (listing) {
    case records::Listing::Posts:
        return {"scheduled_posts", "message", "posts"};
    case records::Listing::Videos:
        return {"videos", "description", "videos"};
    case records::Listing::Reels:
        // Reels leaves the switch for the return below, so that every path returns a shape.
        // Without a default case, a compiler can warn when a new kind of listing isn't handled.
        break;
    }
    return {"video_reels", "description", "reels"};
}

// A publish time as Unix seconds: Facebook gives a number, or a time text such as
// 2024-05-01T15:45:00+0000.
std::optional<qint64> publish_time(const QJsonValue& value) {
    if (value.isDouble()) {
        // A number beyond 64-bit seconds names no time (and would not convert).
        const double seconds = value.toDouble();
        // The upper bound is exclusive because 2^63 is one more than the largest qint64. A value
        // such as 1e19 gives none, since converting it would be undefined behaviour.
        if (!(seconds >= -0x1p63 && seconds < 0x1p63))
            return std::nullopt;
        return qint64(seconds);
    }
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    bool number = false;
    // Digits sent as a string are taken as seconds first: "1714578300" is a number, while
    // "2024-05-01T15:45:00+0000" fails here and goes on to the date formats.
    const qint64 seconds = text.toLongLong(&number);
    if (number)
        return seconds;
    // The second pattern, with its trailing zone, is tried for texts the ISO reader doesn't
    // accept. The zone counts in the result: 15:45:00+0000 on 2024-05-01 is 1714578300, and
    // 17:45:00+0200 is the same moment.
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:sst"));
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

// The ids of the media a post's attachments show ({"data": [{"target": {"id": ...}}, ...]}).
QStringList attached_media_ids(const QJsonValue& attachments) {
    // Entries without a target id are passed over, and a value that isn't an object gives an empty
    // list, so malformed attachments never fail the listing.
    QStringList ids;
    for (const QJsonValue& entry : attachments.toObject().value(QStringLiteral("data")).toArray()) {
        const auto id = value_text(entry.toObject()
                                       .value(QStringLiteral("target"))
                                       .toObject()
                                       .value(QStringLiteral("id")));
        if (non_empty(id))
            ids.append(*id);
    }
    return ids;
}

// More pages than any Page's month of scheduled posts fills; a list that goes on beyond them is
// not read to its end.
constexpr int MAX_LISTING_PAGES = 50;

} // namespace

ScheduledPage _scheduled_page(const QJsonObject& reply, records::Listing listing) {
    const QString text_field = QLatin1String(shape_of(listing).text_field);
    ScheduledPage page;
    for (const QJsonValue& entry : reply.value(QStringLiteral("data")).toArray()) {
        const QJsonObject item = entry.toObject();
        const auto id = member_text(item, QStringLiteral("id"));
        const auto when = publish_time(item.value(QStringLiteral("scheduled_publish_time")));
        // An entry needs both an id and a readable publish time to count as scheduled. One without
        // a time, such as a video already out, is dropped silently and doesn't fail the page.
        if (!non_empty(id) || !when)
            continue;
        records::ScheduledItem listed{*id, *when, member_text(item, text_field), std::nullopt};
        // media_ids stays unset when the reply has no attachments member and becomes a list,
        // possibly empty, when it has one. Readers can thus tell "not told" from "no media found".
        if (listing == records::Listing::Posts && item.contains(QStringLiteral("attachments")))
            listed.media_ids = attached_media_ids(item.value(QStringLiteral("attachments")));
        page.items.append(std::move(listed));
    }
    const QJsonObject paging = reply.value(QStringLiteral("paging")).toObject();
    // The cursor is taken only when a next page is announced, because Graph replies can carry
    // cursors on the last page too. An empty after is what ends the loop in list_scheduled.
    if (paging.contains(QStringLiteral("next")))
        page.after = paging.value(QStringLiteral("cursors"))
                         .toObject()
                         .value(QStringLiteral("after"))
                         .toString();
    return page;
}

std::expected<QList<records::ScheduledItem>, QString> list_scheduled(const QString& page_id,
                                                                     const QString& page_token,
                                                                     records::Listing listing,
                                                                     const Endpoints& endpoints) {
    const ListingShape shape = shape_of(listing);
    const QString text_field = QLatin1String(shape.text_field);
    const auto failed = [&shape](const QString& why) {
        return std::unexpected(QStringLiteral("Cannot read the Page's scheduled %1: %2")
                                   .arg(QLatin1String(shape.what), why));
    };

    QList<records::ScheduledItem> items;
    QString after;
    // Up to 50 pages of 100 entries are read, so at most 5000. A failed request, or more entries
    // still to come after the fiftieth page, gives an error and drops the items read so far, so
    // the caller doesn't mistake part of a list for the whole.
    for (int page = 0; page < MAX_LISTING_PAGES; ++page) {
        http::Request request;
        request.url = address(endpoints.graph_base, page_id, QLatin1String(shape.edge));
        QString fields = QStringLiteral("id,scheduled_publish_time,") + text_field;
        if (listing == records::Listing::Posts)
            fields += QStringLiteral(",attachments{target{id}}");
        request.query = {{QStringLiteral("fields"), fields},
                         {QStringLiteral("limit"), QStringLiteral("100")}};
        // The first request has no cursor; each later one continues from the cursor of the page
        // before.
        if (!after.isEmpty())
            request.query.append({QStringLiteral("after"), after});
        request.headers = {
            {QStringLiteral("Authorization"), QStringLiteral("OAuth ") + page_token}};
        request.timeout_seconds = LISTING_TIMEOUT;
        const auto response = call(request);
        if (!response.ok())
            return failed(response.error);

        ScheduledPage read = _scheduled_page(response.json.object(), listing);
        items += std::move(read.items);
        after = std::move(read.after);
        if (after.isEmpty())
            return items;
    }
    return failed(QStringLiteral("the list is longer than %1 pages").arg(MAX_LISTING_PAGES));
}

std::expected<QJsonObject, records::LookupFailure> _lookup_reply(const http::Response& response) {
    if (response.ok())
        return response.json.object();
    // not_found starts as false and is set only from an error reply. A timeout or an unreadable
    // answer is thus never reported as a video that doesn't exist.
    records::LookupFailure failure{response.error, false};
    if (response.failure == http::Failure::Status) {
        const QJsonObject error = QJsonDocument::fromJson(response.body)
                                      .object()
                                      .value(QStringLiteral("error"))
                                      .toObject();
        const int code = error.value(QStringLiteral("code")).toInt();
        const int subcode = error.value(QStringLiteral("error_subcode")).toInt();
        // Code 100 counts only together with subcode 33; with another subcode, or none, it remains
        // an ordinary failure. Missing numbers read as 0, which matches neither case.
        failure.not_found = (code == 100 && subcode == 33) || code == 803;
        const QString message = error.value(QStringLiteral("message")).toString();
        if (!message.isEmpty())
            failure.text = common::first_characters(message, 300);
    }
    return std::unexpected(failure);
}

// Missing parts of the status read as empty objects and then as empty strings, so a sparse reply
// gives a sparse state and no error. The description and the publish time are left unset when
// absent.
records::VideoState _video_state(const QJsonObject& video) {
    records::VideoState state;
    state.id = value_text(video.value(QStringLiteral("id"))).value_or(QString());
    state.description = member_text(video, QStringLiteral("description"));
    const QJsonObject status = video.value(QStringLiteral("status")).toObject();
    state.video_status = status.value(QStringLiteral("video_status")).toString();
    const auto phase = [&](const char* name) {
        return status.value(QLatin1String(name)).toObject();
    };
    state.uploading = phase("uploading_phase").value(QStringLiteral("status")).toString();
    state.processing = phase("processing_phase").value(QStringLiteral("status")).toString();
    const QJsonObject publishing = phase("publishing_phase");
    state.publishing = publishing.value(QStringLiteral("status")).toString();
    state.publish_status = publishing.value(QStringLiteral("publish_status")).toString();
    state.publish_time = publish_time(publishing.value(QStringLiteral("publish_time")));
    for (const char* name : {"uploading_phase", "processing_phase", "publishing_phase"}) {
        const QJsonArray errors = phase(name).value(QStringLiteral("errors")).toArray();
        for (const QJsonValue& error : errors) {
            const QString message = error.toObject().value(QStringLiteral("message")).toString();
            // Only the first message found is kept, in the order uploading, processing,
            // publishing, so an early cause isn't replaced by the errors that follow from it.
            if (!message.isEmpty() && state.error.isEmpty())
                state.error = common::first_characters(message, 300);
        }
    }
    return state;
}

std::expected<records::VideoState, records::LookupFailure>
lookup_video(const QString& video_id, const QString& page_token, const Endpoints& endpoints) {
    http::Request request;
    // With no edge after the id, the address names the video itself. The fields asked for are the
    // ones _video_state reads; the phases all arrive inside status.
    request.url = address(endpoints.graph_base, video_id);
    request.query = {{QStringLiteral("fields"), QStringLiteral("id,description,status")}};
    request.headers = {{QStringLiteral("Authorization"), QStringLiteral("OAuth ") + page_token}};
    request.timeout_seconds = LISTING_TIMEOUT;
    const auto object = _lookup_reply(call(request));
    if (!object)
        return std::unexpected(object.error());
    return _video_state(*object);
}

std::expected<bool, QString> check_token_validity(const QString& page_token,
                                                  const Endpoints& endpoints) {
    http::Request request;
    request.url = endpoints.graph_base + QStringLiteral("/debug_token");
    // The token is sent twice because it vouches for itself: input_token is the one examined and
    // access_token the one that authorises the question.
    request.query = {{QStringLiteral("input_token"), page_token},
                     {QStringLiteral("access_token"), page_token}};
    request.timeout_seconds = TOKEN_CHECK_TIMEOUT;
    return _token_check_reply(http::send(request, TOKEN_CHECK_OPTIONS));
}

// Success shows that Facebook gave this Page's name under this token. It doesn't show that the
// token may post there.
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
