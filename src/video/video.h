#pragma once

#include <chrono>
#include <expected>

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

#include "records/video_info.h"

// Reading video files with FFmpeg's libraries: what a file holds, from its headers, and one
// picture of it for a thumbnail. Files come from the user's folders and may be anything (cut
// short, empty, renamed, made to harm): the container is told by its contents alone, never by
// the file's name; only the containers a video file comes in are opened (MP4/MOV, Matroska/WebM,
// AVI, FLV, WMV), and nothing a file names (another file, an address) is ever opened. Each read
// has a time budget; one that runs over ends with a reason like any other unreadable file.
// Nothing here throws, and every function may run on any thread, several at once.
namespace video {

// How long one file may take to read, headers and picture together.
inline constexpr std::chrono::milliseconds READ_BUDGET{2000};

// Where the picture of a video is taken: this far in, or the first picture of a video that is
// not longer than this.
inline constexpr double STILL_AT_SECONDS = 1.0;

// A picture larger than this many pixels is not decoded: one frame of it could outlast the budget.
inline constexpr qint64 MAX_PICTURE_PIXELS = 8192LL * 8192;

// The headers of the video at `path`: duration, picture size as shown, frame rate, codecs,
// container and file size. Only the headers are read, and what is needed to tell that the file
// holds all of the video they describe.
records::VideoRead read_video_info(const QString& path,
                                   std::chrono::milliseconds budget = READ_BUDGET);

// A video's headers and one picture of it: the frame at STILL_AT_SECONDS, or the first frame of a
// video not longer than that, scaled to fit inside `box` (aspect kept, never enlarged) and turned
// the way the video is shown. Format_RGB32.
struct Still {
    records::VideoInfo info;
    QImage image;
};
std::expected<Still, QString> read_still(const QString& path, QSize box,
                                         std::chrono::milliseconds budget = READ_BUDGET);

// The same for a file's bytes held in memory, read through the same reader.
records::VideoRead read_video_info_in_memory(QByteArrayView bytes,
                                             std::chrono::milliseconds budget = READ_BUDGET);
std::expected<Still, QString> read_still_in_memory(QByteArrayView bytes, QSize box,
                                                   std::chrono::milliseconds budget = READ_BUDGET);

} // namespace video
