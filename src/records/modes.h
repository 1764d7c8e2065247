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

// The outcome of one upload attempt (`PostLogEntry::status`).
namespace post_status {
inline const QString SCHEDULED = QStringLiteral("scheduled");
inline const QString FAILED = QStringLiteral("failed");
} // namespace post_status

} // namespace records
