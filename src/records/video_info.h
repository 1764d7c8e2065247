#pragma once

#include <expected>

#include <QString>

// What a video file holds, as its headers tell: the words in which the video reader, the checks
// against where a video goes and the interface talk about it.
namespace records {

struct VideoInfo {
    double duration = 0;   // seconds; 0 when the file does not say
    int width = 0;         // as shown: after the rotation the file asks for, and square pixels
    int height = 0;        //
    double frame_rate = 0; // frames a second; 0 when the file does not say
    QString video_codec;   // FFmpeg's short name: "h264", "hevc", "vp9", "av1", ...
    QString audio_codec;   // the same for the first audio stream; empty when there is none
    QString container;     // "MP4", "MOV", "WebM", "Matroska", "AVI", "FLV" or "WMV"
    qint64 file_size = 0;  // bytes
    friend bool operator==(const VideoInfo&, const VideoInfo&) = default;
};

// A video's headers, or why the file cannot be read as a video ("the file is empty"), in words
// that follow "cannot be read as a video: ".
using VideoRead = std::expected<VideoInfo, QString>;

} // namespace records
