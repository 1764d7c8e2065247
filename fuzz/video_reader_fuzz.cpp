// A video file's bytes, read through the same reader as files on disk (a custom byte source under
// FFmpeg's demuxers): headers and the thumbnail's picture. Whatever the bytes, the reader ends
// within its budget with the video's description or a reason; what it describes is a picture of
// some size, and the picture it takes fits the box it was given.

#include <cmath>

#include "fuzz_support.h"
#include "video/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const QSize box(64, 64);

    const records::VideoRead info = video::read_video_info_in_memory(input);
    if (!info) {
        fuzz::require(!info.error().isEmpty(), "a refusal says why");
    } else {
        fuzz::require(info->width > 0 && info->height > 0, "a video has a picture size",
                      QStringLiteral("%1x%2").arg(info->width).arg(info->height));
        fuzz::require(std::isfinite(info->duration) && info->duration >= 0 &&
                          std::isfinite(info->frame_rate) && info->frame_rate >= 0,
                      "lengths and rates are numbers, never below zero");
        fuzz::require(!info->video_codec.isEmpty() && !info->container.isEmpty(),
                      "a video names its codec and container");
        fuzz::require(info->file_size == input.size(), "the size is the file's");
    }

    const auto still = video::read_still_in_memory(input, box);
    if (still) {
        fuzz::require(bool(info) && still->info == *info,
                      "the picture's reading describes the file as the headers' reading does");
        const QImage& image = still->image;
        fuzz::require(!image.isNull() && image.width() <= box.width() &&
                          image.height() <= box.height(),
                      "the picture fits the box",
                      QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
        fuzz::require(image.format() == QImage::Format_RGB32, "the picture is RGB32");
    } else {
        fuzz::require(!still.error().isEmpty(), "a refusal says why");
    }
    return 0;
}
