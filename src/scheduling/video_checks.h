#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "records/video_info.h"
#include "scheduling/batch.h"

// What Facebook takes as a reel and as a video, checked before anything is uploaded: a video
// that Facebook would refuse (or leave a draft) is shown in the confirmation with the reasons in
// words, unticked, instead of being uploaded in full first.
namespace scheduling {

// Where a video of a batch goes.
enum class VideoDestination { Reel, Video };

// Reels, as Facebook's reels publishing guide sets them
// (https://developers.facebook.com/docs/video-api/guides/reels-publishing/): 3 to 90 seconds,
// 9:16, at least 540x960 pixels, 24 to 60 frames a second, H.264 or H.265 (VP9 and AV1 are taken
// too), AAC sound, an MP4 file (MOV, the same container, is taken as well).
inline constexpr double REEL_MIN_SECONDS = 3;
inline constexpr double REEL_MAX_SECONDS = 90;
inline constexpr int REEL_MIN_WIDTH = 540;
inline constexpr int REEL_MIN_HEIGHT = 960;
// 9:16 within 1 %.
inline constexpr double REEL_ASPECT = 9.0 / 16.0;
inline constexpr double REEL_ASPECT_TOLERANCE = 0.01;
// Film and television rates sit a thousandth below whole numbers (23.976 for 24, 59.94 for 60):
// they count as the whole number.
inline constexpr double REEL_MIN_FPS = 24;
inline constexpr double REEL_MAX_FPS = 60;
inline constexpr double FPS_TOLERANCE = 0.002;

// Videos posted as videos: Facebook refuses an upload of more than 2 GB or less than 1 KB (error
// subcodes 1363023 and 1363022 of its Video API,
// https://developers.facebook.com/documentation/video-api/reference/error-codes), and a Page's
// videos may run 4 hours at most (240 minutes, the length limit of Facebook's Page videos).
inline constexpr qint64 VIDEO_MAX_BYTES = 2LL * 1024 * 1024 * 1024;
inline constexpr qint64 VIDEO_MIN_BYTES = 1024;
inline constexpr double VIDEO_MAX_SECONDS = 4 * 3600;

// Where a video goes under a Page's media mode: a reel in `reels` and `both`, a video otherwise;
// `as_video` (the item's "Post as a video instead") makes it a video whatever the mode.
VideoDestination destination_of(const QString& media_mode, bool as_video = false);

// Why a video cannot go to `where`, each reason in words ("2:14 long: reels take 3 to 90
// seconds", "1920×1080 is landscape: reels are 9:16"), in a fixed order; empty when it can. A
// file that cannot be read gives the one reason "Cannot be read as a video: {why}".
QStringList video_problems(const records::VideoRead& read, VideoDestination where);

// The caution of a video item of a batch posted under `media_mode`, once its headers are read:
// none when the video can go where it goes. In mode `both` a reel that would go through as a
// video offers to be posted as a video instead.
std::optional<Caution> video_caution(const records::VideoRead& read, const QString& media_mode,
                                     bool as_video = false);

} // namespace scheduling
