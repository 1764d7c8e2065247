#pragma once

#include <QString>

// The values a Page's settings and its post log take, named once for every module that reads or
// writes them.
namespace records {

// What a Page posts (`Page::media_mode`).
namespace media_mode {
inline const QString PHOTOS = QStringLiteral("photos"); // images as feed posts
inline const QString REELS = QStringLiteral("reels");   // videos as reels
inline const QString BOTH = QStringLiteral("both");     // images as feed posts, videos as reels
} // namespace media_mode

// Where a post's caption comes from (`Page::caption_mode`).
namespace caption_mode {
inline const QString AUTO = QStringLiteral("auto"); // a generic caption
inline const QString FILE = QStringLiteral("file"); // the folder's captions.txt
inline const QString NONE = QStringLiteral("none"); // no caption
} // namespace caption_mode

// The outcome of one upload attempt (`PostLogEntry::status`). A row is written "pending" before
// its upload starts and becomes "scheduled" or "failed" once Facebook answered, so an upload that
// a crash or a closed window cut short still has its row; a pending row counts as posted until it
// is settled with Facebook.
namespace post_status {
inline const QString SCHEDULED = QStringLiteral("scheduled");
inline const QString FAILED = QStringLiteral("failed");
inline const QString PENDING = QStringLiteral("pending");
} // namespace post_status

} // namespace records
