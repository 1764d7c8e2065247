#pragma once

#include <expected>

#include <QJsonValue>
#include <QString>

#include "config/config.h"
#include "http/http.h"
#include "records/modes.h"

// The Graph API client: scheduled posting of photos, videos and reels to a Page, and the token
// checks. Calls block and keep no state between them; they never throw for a request failure.
// Tokens travel in form fields or (reel upload) a header, never in an address, except for the
// two token checks, whose error texts must therefore never be shown or logged.
namespace facebook_api {

inline const QString GRAPH_API_BASE =
    QStringLiteral("https://graph.facebook.com/") + config::GRAPH_API_VERSION;
inline const QString RUPLOAD_BASE =
    QStringLiteral("https://rupload.facebook.com/video-upload/") + config::GRAPH_API_VERSION;

// Where the requests go. Tests point these at a loopback server.
struct Endpoints {
    QString graph_base = GRAPH_API_BASE;
    QString rupload_base = RUPLOAD_BASE;
};

// The post id, or the error text of the first failing step.
using PostResult = std::expected<QString, QString>;

// Chooses by suffix and media mode: a video becomes a reel in REELS or BOTH and a scheduled
// video otherwise; everything else is posted as a photo.
PostResult post_media(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts,
                      const QString& media_mode = records::media_mode::PHOTOS,
                      const Endpoints& endpoints = {});

// Uploads the photo unpublished, then creates the scheduled feed post that attaches it.
PostResult post_photo(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints = {});

// One multipart upload of a scheduled, unpublished video.
PostResult post_video(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints = {});

// Start, raw upload from offset 0, finish as a scheduled reel.
PostResult post_reel(const QString& page_id, const QString& page_token, const QString& path,
                     const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints = {});

// How the calls read their replies: each fails on an error status and wants a JSON object, but
// the token check, which reads the body whatever the status (an expired token comes back as an
// error object).
inline constexpr http::Options CALL_OPTIONS{
    .check_status = true, .read_json = true, .json_object = true};
inline constexpr http::Options TOKEN_CHECK_OPTIONS{.check_status = false, .read_json = true};

// What each step makes of its reply, as http::send returns it (read with the options above). A
// failed reply gives the step's error text: the client's own, or for the feed post, the video
// upload and the reel publish the first 300 characters of an error reply's body.
//
// The photo upload: the photo's "id" as sent (text or number); missing, null or empty text is an
// error quoting the first 200 characters of the body.
std::expected<QJsonValue, QString> _uploaded_photo_id(const http::Response& upload);
// The feed post's attachment field for that id, {"media_fbid": <id>}: text as a JSON string with
// every character outside printable ASCII escaped, anything else as JSON writes it.
QString _attached_media(const QJsonValue& photo_id);
// The feed post: its "post_id" when that is not empty, else its "id", else "unknown". Numbers
// are given in decimal.
PostResult _feed_post_id(const http::Response& feed);
// The video upload: its "id", else "unknown".
PostResult _uploaded_video_id(const http::Response& upload);
// The reel start: its non-empty "video_id", else an error quoting the body.
PostResult _reel_video_id(const http::Response& start);
// The reel upload: done only when "success" is true.
std::expected<void, QString> _reel_uploaded(const http::Response& upload);
// The reel publish: its non-empty "video_id", else its "id", else the id of the start.
PostResult _published_reel_id(const http::Response& finish, const QString& video_id);
// The token check: whether data.is_valid is true.
std::expected<bool, QString> _token_check_reply(const http::Response& response);
// The token validation: the Page's "name", else "Unknown".
std::expected<QString, QString> _page_name_reply(const http::Response& response);

// True when the file name's suffix, lower-cased, is one of the video suffixes.
bool _is_video(const QString& path);

// Whether the token still works, or the client's error text when the check itself failed. The
// error text may hold the token: never show or log it.
std::expected<bool, QString> check_token_validity(const QString& page_token,
                                                  const Endpoints& endpoints = {});

// The Page's name ("Unknown" when the reply has none), or the client's error text (which may
// hold the token: never show or log it).
std::expected<QString, QString> validate_token(const QString& page_id, const QString& page_token,
                                               const Endpoints& endpoints = {});

} // namespace facebook_api
