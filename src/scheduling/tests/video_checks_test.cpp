// Videos against where they go: real files made by ffmpeg (tests/videos) read by the video reader
// get the caution the rules give them, in the words the confirmation shows; and the rules'
// boundaries on described videos.
#include <QTest>

#include "records/modes.h"
#include "scheduling/video_checks.h"
#include "video/video.h"

// Lets Offer be stored in the QVariants behind addColumn<Offer> and QFETCH. The macro specialises
// a Qt template, so it has to stay outside every namespace.
Q_DECLARE_METATYPE(scheduling::Caution::Offer)

namespace {

using Offer = scheduling::Caution::Offer;

// A description that breaks no reel rule, so a row that changes one field shows that field's
// problem alone. Changing a value here to one outside the limits would add a problem to every row
// of reel_rules.
records::VideoInfo reel_fit() {
    records::VideoInfo v;
    v.duration = 20;
    v.width = 1080;
    v.height = 1920;
    v.frame_rate = 30;
    v.video_codec = QStringLiteral("h264");
    v.audio_codec = QStringLiteral("aac");
    v.container = QStringLiteral("MP4");
    v.file_size = 20'000'000;
    return v;
}

} // namespace

// QTest runs each private slot as a test and feeds it the rows of the slot with the same name plus
// _data, so the two must be renamed together. Q_OBJECT in a .cpp file is why the .moc file is
// included at the end.
class VideoChecksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The caution column holds the whole text, compared character for character, so rewording a
    // rule in video_checks.cpp means changing the rows here as well.
    void real_files_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("caution"); // empty: none
        QTest::addColumn<Offer>("offer");
        const QString reels = records::media_mode::REELS;
        const QString both = records::media_mode::BOTH;
        const QString photos = records::media_mode::PHOTOS;
        // Length comes before shape because the rules run in that order. 320×180 is also below the
        // least reel size, but a picture refused for its shape is not measured for size.
        const QString landscape =
            QStringLiteral("2:14 long: reels take 3 to 90 seconds; 320\u00d7180 is landscape: "
                           "reels are 9:16");
        QTest::newRow("vertical 20 s: a reel") << "vertical_20s.mp4" << reels << "" << Offer::None;
        QTest::newRow("landscape 2:14 as a reel")
            << "landscape_2m14s.mp4" << reels << landscape << Offer::None;
        // BOTH is judged as a reel, so the text is the same as in the row above; the offer appears
        // because the same clip has no problem under the plain video limits.
        QTest::newRow("landscape 2:14 in both: may go as a video")
            << "landscape_2m14s.mp4" << both << landscape << Offer::PostAsVideo;
        // PHOTOS sends a video to the plain video rules, which look at neither shape nor the reel
        // length.
        QTest::newRow("landscape 2:14 as a video")
            << "landscape_2m14s.mp4" << photos << "" << Offer::None;
        QTest::newRow("2 s") << "short_2s.mp4" << reels << "0:02 long: reels take 3 to 90 seconds"
                             << Offer::None;
        QTest::newRow("95 s") << "long_95s.mp4" << both << "1:35 long: reels take 3 to 90 seconds"
                              << Offer::PostAsVideo;
        // 480/854 is 0.5621 against 0.5625 for 9:16, about 0.1 % off, so the shape passes and the
        // check goes on to the least size.
        QTest::newRow("480x854, 9:16 but small")
            << "small_480x854.mp4" << reels
            << QStringLiteral("480\u00d7854 is too small: reels need at least 540\u00d7960")
            << Offer::None;
        QTest::newRow("15 fps") << "low_fps.mp4" << reels
                                << "15 frames a second: reels take 24 to 60" << Offer::None;
        // With no sound track the audio codec is empty, and the sound rule is skipped.
        QTest::newRow("silent reel is taken")
            << "silent_vertical.mp4" << reels << "" << Offer::None;
        QTest::newRow("MOV is taken") << "vertical.mov" << reels << "" << Offer::None;
        QTest::newRow("Matroska") << "vertical.mkv" << reels
                                  << "a Matroska file: reels are MP4 or MOV" << Offer::None;
        QTest::newRow("MP3 sound")
            << "mp3_audio.mp4" << reels << "MP3 sound: reels take AAC" << Offer::None;
        // A failed read is a problem for both destinations. The second check, as a plain video,
        // therefore finds one too, and no offer is made even though the mode is BOTH.
        QTest::newRow("truncated copy: nothing to offer")
            << "truncated.mp4" << both
            << "Cannot be read as a video: its data is damaged or cut short" << Offer::None;
        QTest::newRow("truncated copy as a video")
            << "truncated.mp4" << photos
            << "Cannot be read as a video: its data is damaged or cut short" << Offer::None;
        // The contents decide, not the file's extension; the words after the colon are the
        // reader's own error.
        QTest::newRow("text named .mp4")
            << "text.mp4" << reels
            << "Cannot be read as a video: its contents are in no video format" << Offer::None;
    }
    void real_files() {
        QFETCH(QString, file);
        QFETCH(QString, mode);
        QFETCH(QString, caution);
        QFETCH(Offer, offer);
        // TEST_VIDEOS has to be a string literal supplied by the build, as it is joined to "/" at
        // compile time.
        const records::VideoRead read =
            video::read_video_info(QStringLiteral(TEST_VIDEOS "/") + file);
        const std::optional<scheduling::Caution> got = scheduling::video_caution(read, mode);
        // An empty caution column stands for no caution at all. A mismatch ends the test here, so
        // the offer is compared only when there is a caution to carry it.
        QCOMPARE(got.has_value(), !caution.isEmpty());
        if (got) {
            QCOMPARE(got->text, caution);
            QCOMPARE(got->offer, offer);
        }
        // Posted as a video instead, a readable video of a few minutes is fine.
        if (offer == Offer::PostAsVideo)
            QVERIFY(!scheduling::video_caution(read, mode, true));
    }

    // Each rule at its edges, on a video otherwise fit to be a reel.
    void reel_rules_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("codecs"); // video/audio
        QTest::addColumn<QString>("problems");
        // Taking a QSize lets rows write {1080, 1920}, and converting the codecs here gives the
        // row the QString its column is declared with.
        const auto add = [](const char* name, double duration, QSize size, double fps,
                            const char* codecs, const QString& problems) {
            QTest::newRow(name) << duration << size << fps << QString::fromLatin1(codecs)
                                << problems;
        };
        // The limits themselves are allowed, since only a length strictly below 3 or above 90 is a
        // problem.
        add("3 s and 90 s are in", 3.0, {1080, 1920}, 30, "h264/aac", "");
        add("90 s to the second", 90.0, {1080, 1920}, 30, "h264/aac", "");
        // 90.31 would round to 1:30, which looks allowed. Rounding up to 904 tenths gives 1:30 and
        // .4 instead.
        add("just over 90 s shows its tenth", 90.31, {1080, 1920}, 30, "h264/aac",
            "1:30.4 long: reels take 3 to 90 seconds");
        // 2.96 would round to 0:03, so it goes down to 29 tenths, shown as 0:02.9.
        add("just under 3 s shows its tenth", 2.96, {1080, 1920}, 30, "h264/aac",
            "0:02.9 long: reels take 3 to 90 seconds");
        // A length of 0 means unknown and gets its own words, not "0:00 long".
        add("length unknown", 0.0, {1080, 1920}, 30, "h264/aac",
            "its length is unknown: reels take 3 to 90 seconds");
        // 1088/1920 is 0.5667, which is 0.74 % more than 0.5625.
        add("9:16 within 1 %", 20.0, {1088, 1920}, 30, "h264/aac", "");
        // 1200/1920 is 0.625, about 11 % over 9:16 but still taller than wide, so it is called
        // wider rather than landscape.
        add("wider than 9:16", 20.0, {1200, 1920}, 30, "h264/aac",
            QStringLiteral("1200\u00d71920 is wider than 9:16: reels are 9:16"));
        add("narrower than 9:16", 20.0, {1000, 1920}, 30, "h264/aac",
            QStringLiteral("1000\u00d71920 is narrower than 9:16: reels are 9:16"));
        add("square", 20.0, {1080, 1080}, 30, "h264/aac",
            QStringLiteral("1080\u00d71080 is square: reels are 9:16"));
        add("1920x1080 is landscape", 20.0, {1920, 1080}, 30, "h264/aac",
            QStringLiteral("1920\u00d71080 is landscape: reels are 9:16"));
        add("540x960 is the least", 20.0, {540, 960}, 30, "h264/aac", "");
        // 24000/1001 is about 23.976, 0.1 % below 24, which the tolerance on the rate lets
        // through.
        add("23.976 fps counts as 24", 20.0, {1080, 1920}, 24000.0 / 1001, "h264/aac", "");
        add("59.94 fps counts as 60", 20.0, {1080, 1920}, 60000.0 / 1001, "h264/aac", "");
        // About 0.4 % below 24 is more than the tolerance allows. The rate is not close to a whole
        // number, so it is shown with two decimals.
        add("23.9 fps", 20.0, {1080, 1920}, 23.9, "h264/aac",
            "23.90 frames a second: reels take 24 to 60");
        add("120 fps", 20.0, {1080, 1920}, 120, "h264/aac",
            "120 frames a second: reels take 24 to 60");
        add("rate unknown is not held against it", 20.0, {1080, 1920}, 0, "h264/aac", "");
        add("H.265, VP9, AV1 are taken", 20.0, {1080, 1920}, 30, "hevc/aac", "");
        add("MPEG-4 Part 2 is not", 20.0, {1080, 1920}, 30, "mpeg4/aac",
            "MPEG-4 Part 2 video: reels take H.264, H.265, VP9 or AV1");
        // Fixes the order of the rules: length, shape, frame rate, picture codec, sound codec.
        add("several at once, in order", 120.0, {1920, 1080}, 12, "mpeg4/opus",
            QStringLiteral("2:00 long: reels take 3 to 90 seconds; 1920\u00d71080 is landscape: "
                           "reels are 9:16; 12 frames a second: reels take 24 to 60; MPEG-4 Part "
                           "2 video: reels take H.264, H.265, VP9 or AV1; Opus sound: reels take "
                           "AAC"));
    }
    void reel_rules() {
        QFETCH(double, duration);
        QFETCH(QSize, size);
        QFETCH(double, fps);
        QFETCH(QString, codecs);
        QFETCH(QString, problems);
        records::VideoInfo v = reel_fit();
        v.duration = duration;
        v.width = size.width();
        v.height = size.height();
        v.frame_rate = fps;
        // "h264/aac" splits into h264 and aac; a row with nothing after the slash would describe a
        // silent video.
        v.video_codec = codecs.section(u'/', 0, 0);
        v.audio_codec = codecs.section(u'/', 1, 1);
        // Joining an empty list gives an empty string, so "" in the problems column means the
        // video passes. The plain VideoInfo converts to a successful read.
        QCOMPARE(scheduling::video_problems(v, scheduling::VideoDestination::Reel).join("; "),
                 problems);
    }

    void video_limits_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("problems");
        // Exactly 2147483648 bytes, counted in units of 1024. The LL suffix makes the value a
        // qint64, and QTest rejects a value whose type differs from its column's.
        QTest::newRow("2 GB is in") << 2LL * 1024 * 1024 * 1024 << 600.0 << "";
        // 2684354560 is 2.5 × 1024³, so the text comes out as an exact 2.5 GB.
        QTest::newRow("over 2 GB")
            << 2684354560LL << 600.0 << "2.5 GB: Facebook takes videos of up to 2 GB";
        QTest::newRow("under 1 KB")
            << 900LL << 10.0 << "900 bytes: Facebook takes videos of at least 1 KB";
        QTest::newRow("4 hours is in") << 1'000'000'000LL << 4 * 3600.0 << "";
        // 14400.2 rounds to 14400, which is within the limit, so the tenths are shown: 144002 of
        // them, as 4:00:00 and .2.
        QTest::newRow("just over 4 hours shows its tenth")
            << 1'000'000'000LL << 4 * 3600.0 + 0.2
            << "4:00:00.2 long: Facebook takes videos of up to 4 hours";
        QTest::newRow("a landscape clip of any shape and rate") << 5'000'000LL << 134.0 << "";
    }
    // Every row is made landscape at 12 frames a second, both of which a reel is refused for. The
    // rows that expect no problem thus also show that plain videos are not held to those rules.
    void video_limits() {
        QFETCH(qint64, bytes);
        QFETCH(double, duration);
        QFETCH(QString, problems);
        records::VideoInfo v = reel_fit();
        v.file_size = bytes;
        v.duration = duration;
        v.width = 1920;
        v.height = 1080;
        v.frame_rate = 12;
        QCOMPARE(scheduling::video_problems(v, scheduling::VideoDestination::Video).join("; "),
                 problems);
    }

    // The last case shows that asking to post as a video outweighs a mode that would otherwise
    // make a reel.
    void destinations() {
        using scheduling::VideoDestination;
        QCOMPARE(scheduling::destination_of(records::media_mode::REELS), VideoDestination::Reel);
        QCOMPARE(scheduling::destination_of(records::media_mode::BOTH), VideoDestination::Reel);
        QCOMPARE(scheduling::destination_of(records::media_mode::PHOTOS), VideoDestination::Video);
        QCOMPARE(scheduling::destination_of(records::media_mode::BOTH, true),
                 VideoDestination::Video);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(VideoChecksTest)
#include "video_checks_test.moc"
