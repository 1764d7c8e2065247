/*
 * Judges a video against the limits of the place it is headed for and words each breach for the
 * user. The media mode, unless overridden by as_video, picks the destination; the destination
 * picks the reel rules or the looser plain video rules; and each broken rule adds one phrase to a
 * list. video_caution joins that list into one text and, for a reel that could also go as a plain
 * video, runs the second set of rules to decide whether to offer that. Nothing is kept between
 * calls except constant tables, and no file is opened here: the input is the result of an earlier
 * read.
 */
#include "scheduling/video_checks.h"

#include <cmath>

#include <QLocale>

#include "common/text.h"
#include "records/modes.h"

namespace scheduling {
namespace {

// The multiplication sign, not the letter x; the tests compare against the same character.
const QString TIMES = QStringLiteral("\u00d7");

QString size_text(int width, int height) {
    return QString::number(width) + TIMES + QString::number(height);
}

// A length as the rules read it: to the nearest second, unless that would look within limits the
// video is not within (90.4 s is not "1:30"); then to the tenth, away from the limit.
QString length_text(double seconds, double min, double max) {
    const QString whole = common::duration_text(seconds);
    // Compared with the limits to see whether rounding would hide the breach. 95.4 rounds to 95,
    // still over 90, so the whole seconds are enough; 90.4 rounds to 90 and needs its tenth.
    const double rounded = std::round(seconds);
    if ((seconds < min && rounded >= min) || (seconds > max && rounded <= max)) {
        // Rounding away from the limit keeps the shown figure outside it: 2.97 becomes 2.9, where
        // the nearest tenth would read 3.0.
        const qint64 tenths =
            qint64(seconds < min ? std::floor(seconds * 10) : std::ceil(seconds * 10));
        // The whole seconds as players write them, then the tenth.
        return common::duration_text(double(tenths / 10)) + QStringLiteral(".%1").arg(tenths % 10);
    }
    return whole;
}

// "30", "29.97", "23.98": as rates are usually written.
QString rate_text(double fps) {
    // Anything within 0.005 of a whole number would print as .00, so it is shown without decimals:
    // 29.998 gives 30, while 29.97 keeps both digits.
    if (std::abs(fps - std::round(fps)) < 0.005)
        return QString::number(qint64(std::round(fps)));
    return QString::number(fps, 'f', 2);
}

// Codec names as people know them.
QString codec_text(const QString& name) {
    // Keys are ffmpeg's lower-case codec names and are matched exactly. The order does not matter,
    // as no key appears twice.
    static const QList<std::pair<QString, QString>> known = {
        {QStringLiteral("h264"), QStringLiteral("H.264")},
        {QStringLiteral("hevc"), QStringLiteral("H.265")},
        {QStringLiteral("vp9"), QStringLiteral("VP9")},
        {QStringLiteral("vp8"), QStringLiteral("VP8")},
        {QStringLiteral("av1"), QStringLiteral("AV1")},
        {QStringLiteral("mpeg4"), QStringLiteral("MPEG-4 Part 2")},
        {QStringLiteral("mpeg2video"), QStringLiteral("MPEG-2")},
        {QStringLiteral("mpeg1video"), QStringLiteral("MPEG-1")},
        {QStringLiteral("prores"), QStringLiteral("ProRes")},
        {QStringLiteral("aac"), QStringLiteral("AAC")},
        {QStringLiteral("mp3"), QStringLiteral("MP3")},
        {QStringLiteral("opus"), QStringLiteral("Opus")},
        {QStringLiteral("vorbis"), QStringLiteral("Vorbis")},
        {QStringLiteral("ac3"), QStringLiteral("AC-3")},
        {QStringLiteral("eac3"), QStringLiteral("E-AC-3")},
        {QStringLiteral("flac"), QStringLiteral("FLAC")},
        {QStringLiteral("alac"), QStringLiteral("ALAC")},
    };
    for (const auto& [ffmpeg, shown] : known)
        if (name == ffmpeg)
            return shown;
    // ffmpeg has a separate name for each PCM sample layout, such as pcm_s16le and pcm_s24be; all
    // are shown as PCM.
    if (name.startsWith(QStringLiteral("pcm_")))
        return QStringLiteral("PCM");
    // A codec missing from the table is still named, in capitals: wmv2 becomes WMV2.
    return name.toUpper();
}

QString size_of_file(qint64 bytes) {
    // The traditional format divides by 1024 but writes KB, MB and GB, matching the units in the
    // limits' wording. The C locale keeps the decimal point the same on every machine.
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// Each rule adds at most one phrase and none stops the later ones, so the user sees all the
// problems at once, in the order of the code.
QStringList reel_problems(const records::VideoInfo& v) {
    QStringList problems;
    if (v.duration <= 0) {
        problems << QStringLiteral("its length is unknown: reels take 3 to 90 seconds");
    } else if (v.duration < REEL_MIN_SECONDS || v.duration > REEL_MAX_SECONDS) {
        problems << QStringLiteral("%1 long: reels take 3 to 90 seconds")
                        .arg(length_text(v.duration, REEL_MIN_SECONDS, REEL_MAX_SECONDS));
    }
    // Divided as doubles, because integer division would turn 1080/1920 into 0.
    const double aspect = double(v.width) / double(v.height);
    const QString size = size_text(v.width, v.height);
    // The deviation is relative to 9:16, so the tolerance is a share of the ratio and applies
    // equally to wider and narrower pictures.
    if (std::abs(aspect / REEL_ASPECT - 1) > REEL_ASPECT_TOLERANCE) {
        // Landscape and square come first because both are also wider than 9:16 and would
        // otherwise get the vaguer wording.
        if (v.width > v.height)
            problems << QStringLiteral("%1 is landscape: reels are 9:16").arg(size);
        else if (v.width == v.height)
            problems << QStringLiteral("%1 is square: reels are 9:16").arg(size);
        else if (aspect > REEL_ASPECT)
            problems << QStringLiteral("%1 is wider than 9:16: reels are 9:16").arg(size);
        else
            problems << QStringLiteral("%1 is narrower than 9:16: reels are 9:16").arg(size);
    } else if (v.width < REEL_MIN_WIDTH || v.height < REEL_MIN_HEIGHT) {
        // Only a 9:16 picture is measured against the least size: another shape is refused
        // for its shape already.
        problems << QStringLiteral("%1 is too small: reels need at least %2")
                        .arg(size, size_text(REEL_MIN_WIDTH, REEL_MIN_HEIGHT));
    }
    // A rate of 0 means unknown and is let through. The tolerance widens both ends of the range,
    // so rates such as 23.976 pass as 24.
    if (v.frame_rate > 0 && (v.frame_rate < REEL_MIN_FPS * (1 - FPS_TOLERANCE) ||
                             v.frame_rate > REEL_MAX_FPS * (1 + FPS_TOLERANCE)))
        problems << QStringLiteral("%1 frames a second: reels take 24 to 60")
                        .arg(rate_text(v.frame_rate));
    static const QStringList reel_video_codecs = {QStringLiteral("h264"), QStringLiteral("hevc"),
                                                  QStringLiteral("vp9"), QStringLiteral("av1")};
    if (!reel_video_codecs.contains(v.video_codec))
        problems << QStringLiteral("%1 video: reels take H.264, H.265, VP9 or AV1")
                        .arg(codec_text(v.video_codec));
    // A reel without sound is taken: Facebook plays it silent, and its own music can be added.
    if (!v.audio_codec.isEmpty() && v.audio_codec != QStringLiteral("aac"))
        problems << QStringLiteral("%1 sound: reels take AAC").arg(codec_text(v.audio_codec));
    // Compared with the reader's container names exactly, capitals included; the same name goes
    // into the message.
    if (v.container != QStringLiteral("MP4") && v.container != QStringLiteral("MOV"))
        problems << QStringLiteral("a %1 file: reels are MP4 or MOV").arg(v.container);
    return problems;
}

// Only file size and length count here; shape, frame rate, codecs and container are not looked at.
// Values equal to a limit pass.
QStringList plain_video_problems(const records::VideoInfo& v) {
    QStringList problems;
    if (v.file_size > VIDEO_MAX_BYTES)
        problems << QStringLiteral("%1: Facebook takes videos of up to 2 GB")
                        .arg(size_of_file(v.file_size));
    else if (v.file_size < VIDEO_MIN_BYTES)
        problems << QStringLiteral("%1: Facebook takes videos of at least 1 KB")
                        .arg(size_of_file(v.file_size));
    // An unknown length of 0 is not reported, unlike for a reel. The lower limit passed to
    // length_text is 0, so only its upper side can apply.
    if (v.duration > VIDEO_MAX_SECONDS)
        problems << QStringLiteral("%1 long: Facebook takes videos of up to 4 hours")
                        .arg(length_text(v.duration, 0, VIDEO_MAX_SECONDS));
    return problems;
}

} // namespace

VideoDestination destination_of(const QString& media_mode, bool as_video) {
    // BOTH counts as a reel, so such a video is held to the stricter rules first. Any mode other
    // than these two falls through to a plain video.
    if (!as_video &&
        (media_mode == records::media_mode::REELS || media_mode == records::media_mode::BOTH))
        return VideoDestination::Reel;
    return VideoDestination::Video;
}

QStringList video_problems(const records::VideoRead& read, VideoDestination where) {
    // Has to come before the rules, which dereference the read and so need it to hold a value. The
    // error is the only problem listed, whatever the destination.
    if (!read)
        return {QStringLiteral("Cannot be read as a video: %1").arg(read.error())};
    return where == VideoDestination::Reel ? reel_problems(*read) : plain_video_problems(*read);
}

std::optional<Caution> video_caution(const records::VideoRead& read, const QString& media_mode,
                                     bool as_video) {
    const VideoDestination where = destination_of(media_mode, as_video);
    const QStringList problems = video_problems(read, where);
    if (problems.isEmpty())
        return std::nullopt;
    Caution caution;
    caution.text = problems.join(QStringLiteral("; "));
    // The offer needs all three: the video was judged as a reel, the mode is BOTH, and the plain
    // video rules find nothing wrong. A 95 s clip in BOTH gets it; in REELS it gets the caution
    // alone. With as_video set the destination is already a plain video, so the offer is not made
    // again.
    if (where == VideoDestination::Reel && media_mode == records::media_mode::BOTH &&
        video_problems(read, VideoDestination::Video).isEmpty())
        caution.offer = Caution::Offer::PostAsVideo;
    return caution;
}

} // namespace scheduling
