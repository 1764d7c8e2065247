#pragma once

#include <expected>
#include <functional>
#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "config/config.h"
#include "http/http.h"
#include "records/modes.h"
#include "records/upload.h"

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

// The request of an upload that failed.
enum class Step { PhotoUpload, FeedPost, VideoUpload, ReelStart, ReelUpload, ReelFinish };

// How an upload failed: the error text of its first failing step, and enough of the reply to
// tell a refusal of the item from a passing fault (fault_of, may_have_posted).
struct PostFailure {
    QString text;
    Step step = Step::PhotoUpload;
    bool request_sent = false;     // any of the request went out
    bool complete_reply = false;   // a whole reply came back, whatever its status
    long http_status = 0;          // 0 when no status arrived
    std::optional<int> graph_code; // the code of a Graph error reply
    bool reply_unreadable = false; // a success status whose body is not a JSON object
    bool retriable = false;        // the upload host's reply says the request may be sent again
    bool file_unreadable = false;  // the media file could not be opened or read
};

// The post id, or how the upload failed.
using PostResult = std::expected<QString, PostFailure>;

// Graph error codes of passing faults and rate limits: unknown error (1), service unavailable
// (2), application (4), user (17), page (32) and application limit (341) rate limits, call rate
// (613) and a temporary block (368).
inline constexpr int PASSING_GRAPH_CODES[] = {1, 2, 4, 17, 32, 341, 613, 368};
// The token is invalid or expired.
inline constexpr int EXPIRED_TOKEN_CODE = 190;

// What the failure means for the item: its file could not be read; the token was refused (190);
// a passing fault (no complete reply, a server error, too many requests, a passing Graph code, a
// success status with a body that is not JSON, a reply marked retriable); otherwise Facebook
// refused the item itself.
records::UploadFault fault_of(const PostFailure& failure);

// Whether Facebook may have created the scheduled post although the step failed: a passing fault,
// other than a rate limit, of the step that creates the post (feed post, video upload, reel
// finish) after its request went out.
bool may_have_posted(const PostFailure& failure);

// The failure in the scheduler's words.
records::UploadFailure upload_failure(const PostFailure& failure);

// Told the id Facebook gave the media before the post itself is asked for: the unpublished
// photo of a feed post, the video of a reel. It runs before that request goes out, so that what
// it records survives whatever happens to the request; when it throws, the request is not sent
// and the exception leaves the call.
using MediaIdSink = records::MediaIdSink;

// Chooses by suffix and media mode: a video becomes a reel in REELS or BOTH and a scheduled
// video otherwise; everything else is posted as a photo.
PostResult post_media(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts,
                      const QString& media_mode = records::media_mode::PHOTOS,
                      const Endpoints& endpoints = {}, const MediaIdSink& on_media_id = {});

// Uploads the photo unpublished, then creates the scheduled feed post that attaches it.
PostResult post_photo(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints = {},
                      const MediaIdSink& on_media_id = {});

// One multipart upload of a scheduled, unpublished video.
PostResult post_video(const QString& page_id, const QString& page_token, const QString& path,
                      const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints = {});

// Start, raw upload from offset 0, finish as a scheduled reel.
PostResult post_reel(const QString& page_id, const QString& page_token, const QString& path,
                     const QString& caption, qint64 scheduled_ts, const Endpoints& endpoints = {},
                     const MediaIdSink& on_media_id = {});

// Facebook's list of the Page's scheduled items of one kind: feed posts
// ({page}/scheduled_posts, with their message and the ids of the media they attach), videos
// ({page}/videos) or reels ({page}/video_reels, with their description), read to the end page by
// page, each with its id and scheduled publish time; items without a scheduled publish time are
// left out. The token travels in the Authorization header, never in an address. An error text
// when the list cannot be read whole.
std::expected<QList<records::ScheduledItem>, QString>
list_scheduled(const QString& page_id, const QString& page_token, records::Listing listing,
               const Endpoints& endpoints = {});

// One video or reel looked up by its id: its status phases, publishing state and description.
// A failure says whether Facebook answered that the object does not exist (or can no longer be
// read with this token, which Facebook does not tell apart). Token in the Authorization header.
std::expected<records::VideoState, records::LookupFailure>
lookup_video(const QString& video_id, const QString& page_token, const Endpoints& endpoints = {});

// How the calls read their replies: each fails on an error status and wants a JSON object, but
// the token check, which reads the body whatever the status (an expired token comes back as an
// error object).
inline constexpr http::Options CALL_OPTIONS{
    .check_status = true, .read_json = true, .json_object = true};
inline constexpr http::Options TOKEN_CHECK_OPTIONS{.check_status = false, .read_json = true};

// What each step makes of its reply, as http::send returns it (read with the options above). A
// failed reply gives the step's failure, its text the client's own error text or, for the feed
// post, the video upload and the reel publish, the first 300 characters of an error reply's body;
// a reply that succeeded without what the step needs is a failure with a complete reply.
//
// The photo upload: the photo's "id" as sent (text or number); missing, null or empty text is a
// failure quoting the first 200 characters of the body.
std::expected<QJsonValue, PostFailure> _uploaded_photo_id(const http::Response& upload);
// The feed post's attachment field for that id, {"media_fbid": <id>}: text as a JSON string with
// every character outside printable ASCII escaped, anything else as JSON writes it.
QString _attached_media(const QJsonValue& photo_id);
// The feed post: its "post_id" when that is not empty, else its "id", else "unknown". Numbers
// are given in decimal.
PostResult _feed_post_id(const http::Response& feed);
// The video upload: its "id", else "unknown".
PostResult _uploaded_video_id(const http::Response& upload);
// The reel start: its non-empty "video_id", else a failure quoting the body.
PostResult _reel_video_id(const http::Response& start);
// The reel upload: done only when "success" is true.
std::expected<void, PostFailure> _reel_uploaded(const http::Response& upload);
// The reel publish: its non-empty "video_id", else its "id", else the id of the start.
PostResult _published_reel_id(const http::Response& finish, const QString& video_id);
// The token check: whether data.is_valid is true, or the client's error text.
std::expected<bool, QString> _token_check_reply(const http::Response& response);
// The token validation: the Page's "name", else "Unknown"; or the client's error text.
std::expected<QString, QString> _page_name_reply(const http::Response& response);

// One page of a list of scheduled items: the items that have an id and a publish time (a number
// of Unix seconds, or an ISO 8601 time text), in order, and the cursor of the next page (empty
// on the last page).
struct ScheduledPage {
    QList<records::ScheduledItem> items;
    QString after;
};
ScheduledPage _scheduled_page(const QJsonObject& reply, records::Listing listing);

// A lookup's reply: the object, or a failure that says whether Facebook answered that the
// object does not exist (Graph error 100 with subcode 33, or 803).
std::expected<QJsonObject, records::LookupFailure> _lookup_reply(const http::Response& response);
// A video's state from its lookup's object.
records::VideoState _video_state(const QJsonObject& video);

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
