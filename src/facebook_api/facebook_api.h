#pragma once

#include <expected>

#include <QString>

#include "config/config.h"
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
