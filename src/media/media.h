#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Which files of a folder are media, by the suffix of their names.
namespace media {

extern const QSet<QString> IMAGE_EXTENSIONS; // .jpg .png .jpeg .webp
extern const QSet<QString> VIDEO_EXTENSIONS; // .avi .flv .mkv .mov .mp4 .wmv .webm
extern const QSet<QString> MEDIA_EXTENSIONS; // both

// The last dot-suffix of a file name, lower-cased ("photo.JPG" -> ".jpg"); empty when the only dot
// is the first character or the last one, or when there is none.
QString suffix_of(const QString& name);
bool is_image(const QString& name);
bool is_video(const QString& name);

// The media files directly in `folder` (regular files and links to them), names only, sorted in
// code-point order. Media mode PHOTOS lists images, REELS videos (records::media_mode); BOTH,
// anything else or empty text lists all media. A missing folder, a file or empty text gives an
// empty list; a folder that cannot be read throws std::runtime_error.
QStringList get_media_in_folder(const QString& folder, const QString& media_mode = QString());

// The same listing, with the number of media files it left out: those whose names do not come back
// unchanged from decoding and encoding them (bytes that are not UTF-8, where file names are UTF-8).
// No path built from the decoded name would reach such a file, nor could the post log name it.
struct FolderScan {
    QStringList names;
    int unreadable_names = 0;
};
FolderScan scan_media_folder(const QString& folder, const QString& media_mode = QString());

struct MediaCounts {
    int photos = 0;
    int videos = 0;
};
MediaCounts count_media(const QStringList& names);

} // namespace media
