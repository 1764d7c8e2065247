// The video reader on real files made by the ffmpeg program (tests/videos): what their headers
// say, the picture taken for a thumbnail (compared with the one ffmpeg itself takes), and the
// reasons given for files that are no videos or no longer whole.
#include <cmath>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "video/video.h"

namespace {

QString video_file(const QString& name) {
    return QStringLiteral(TEST_VIDEOS "/") + name;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The frame ffmpeg itself takes `at` seconds into the file (turned as the file asks, which the
// program does by default), as an image.
QImage ffmpeg_frame(const QString& path, double at) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-ss", QString::number(at), "-i", path, "-frames:v",
                  "1", "-f", "image2pipe", "-c:v", "png", "-"});
    if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed on %s", qPrintable(path));
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG");
}

// The mean difference of two pictures per channel (0..255), both shrunk to the same small size.
double difference(const QImage& a, const QImage& b) {
    const QSize size(9, 16);
    const QImage x = a.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    double total = 0;
    for (int row = 0; row < size.height(); ++row)
        for (int col = 0; col < size.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                     std::abs(qBlue(p) - qBlue(q));
        }
    return total / (3.0 * size.width() * size.height());
}

} // namespace

class VideoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("codecs"); // video/audio
        QTest::addColumn<QString>("container");
        QTest::newRow("vertical 20 s")
            << QStringLiteral("vertical_20s.mp4") << 20.0 << QSize(540, 960) << 30.0
            << QStringLiteral("h264/aac") << QStringLiteral("MP4");
        QTest::newRow("landscape 2:14")
            << QStringLiteral("landscape_2m14s.mp4") << 134.0 << QSize(320, 180) << 24.0
            << QStringLiteral("h264/aac") << QStringLiteral("MP4");
        QTest::newRow("480x854") << QStringLiteral("small_480x854.mp4") << 6.0 << QSize(480, 854)
                                 << 30.0 << QStringLiteral("h264/aac") << QStringLiteral("MP4");
        QTest::newRow("no sound") << QStringLiteral("silent_vertical.mp4") << 5.0 << QSize(540, 960)
                                  << 30.0 << QStringLiteral("h264/") << QStringLiteral("MP4");
        QTest::newRow("MOV") << QStringLiteral("vertical.mov") << 20.0 << QSize(540, 960) << 30.0
                             << QStringLiteral("h264/aac") << QStringLiteral("MOV");
        QTest::newRow("Matroska") << QStringLiteral("vertical.mkv") << 20.0 << QSize(540, 960)
                                  << 30.0 << QStringLiteral("h264/aac")
                                  << QStringLiteral("Matroska");
        QTest::newRow("MP3 sound") << QStringLiteral("mp3_audio.mp4") << 20.0 << QSize(540, 960)
                                   << 30.0 << QStringLiteral("h264/mp3") << QStringLiteral("MP4");
        QTest::newRow("turned a quarter: shown portrait")
            << QStringLiteral("rotated.mp4") << 2.0 << QSize(180, 320) << 24.0
            << QStringLiteral("h264/") << QStringLiteral("MP4");
    }
    void headers() {
        QFETCH(QString, name);
        QFETCH(double, duration);
        QFETCH(QSize, shown);
        QFETCH(double, fps);
        QFETCH(QString, codecs);
        QFETCH(QString, container);
        const records::VideoRead read = video::read_video_info(video_file(name));
        QVERIFY2(read, qPrintable(read ? QString() : read.error()));
        // Sound encoders pad a little at the end.
        QVERIFY2(std::abs(read->duration - duration) < 0.15,
                 qPrintable(QString::number(read->duration)));
        QCOMPARE(QSize(read->width, read->height), shown);
        QCOMPARE(read->frame_rate, fps);
        QCOMPARE(read->video_codec + u'/' + read->audio_codec, codecs);
        QCOMPARE(read->container, container);
        QCOMPARE(read->file_size, QFileInfo(video_file(name)).size());
        // The same bytes from memory read the same.
        const records::VideoRead from_memory =
            video::read_video_info_in_memory(read_all(video_file(name)));
        QVERIFY(from_memory);
        QCOMPARE(*from_memory, *read);
    }

    // Files that are no videos, or no longer whole: a reason in words, never a crash or a wait.
    void unreadable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut short, index at the end")
            << QStringLiteral("truncated.mp4")
            << QStringLiteral("its data is damaged or cut short");
        QTest::newRow("cut short, index in front")
            << QStringLiteral("truncated_faststart.mp4")
            << QStringLiteral("the file is cut short: it ends before its video");
        QTest::newRow("text named .mp4")
            << QStringLiteral("text.mp4") << QStringLiteral("its contents are in no video format");
        QTest::newRow("empty") << QStringLiteral("empty.mp4")
                               << QStringLiteral("the file is empty");
        QTest::newRow("picture named .mp4")
            << QStringLiteral("picture.mp4")
            << QStringLiteral("its contents are not a video (they look like piped png sequence)");
        QTest::newRow("missing") << QStringLiteral("no such file.mp4")
                                 << QStringLiteral("the file is not there");
    }
    void unreadable() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const records::VideoRead info = video::read_video_info(video_file(name));
        QVERIFY(!info);
        QCOMPARE(info.error(), reason);
        const auto still = video::read_still(video_file(name), QSize(64, 64));
        QVERIFY(!still);
        QCOMPARE(still.error(), reason);
    }

    // A named pipe would hold an open for ever, waiting for a writer.
    void named_pipe_is_refused_at_once() {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe.mp4"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QElapsedTimer timer;
        timer.start();
        const records::VideoRead read = video::read_video_info(pipe);
        QVERIFY(!read);
        QCOMPARE(read.error(), QStringLiteral("it is not a regular file"));
        QVERIFY(timer.elapsed() < 1000);
    }

    // The budget ends a read, whatever the file.
    void budget_ends_a_read() {
        const auto still = video::read_still(video_file(QStringLiteral("vertical_20s.mp4")),
                                             QSize(64, 64), std::chrono::milliseconds(0));
        QVERIFY(!still);
        QCOMPARE(still.error(), QStringLiteral("reading it takes longer than 0 seconds"));
    }

    // Bytes overwritten in the middle of a real file: whatever the reader makes of it, it ends.
    void damaged_middle_ends_with_an_answer() {
        QByteArray bytes = read_all(video_file(QStringLiteral("vertical_20s.mp4")));
        for (qsizetype i = bytes.size() / 4; i < bytes.size() * 3 / 4; i += 7)
            bytes[i] = char(bytes[i] ^ 0x5a);
        const auto still = video::read_still_in_memory(bytes, QSize(64, 64));
        QVERIFY(still || !still.error().isEmpty());
    }

    // The picture at one second, shrunk to fit the box and turned as shown, is the frame ffmpeg
    // takes there, not the first one; a video shorter than a second shows its first frame.
    void still_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("at");
        QTest::addColumn<QSize>("size");
        QTest::newRow("one second in")
            << QStringLiteral("vertical_20s.mp4") << 1.0 << QSize(36, 64);
        QTest::newRow("turned portrait") << QStringLiteral("rotated.mp4") << 1.0 << QSize(36, 64);
        QTest::newRow("shorter than a second")
            << QStringLiteral("blip.mp4") << 0.0 << QSize(64, 64);
    }
    void still() {
        QFETCH(QString, name);
        QFETCH(double, at);
        QFETCH(QSize, size);
        const auto still = video::read_still(video_file(name), QSize(64, 64));
        QVERIFY2(still, qPrintable(still ? QString() : still.error()));
        QCOMPARE(still->image.size(), size);
        const QImage expected = ffmpeg_frame(video_file(name), at);
        QVERIFY(!expected.isNull());
        const double same = difference(still->image, expected);
        QVERIFY2(same < 5, qPrintable(QString::number(same)));
        if (at > 0) {
            // Another moment, or the picture not turned, differs plainly.
            const double other = difference(still->image, ffmpeg_frame(video_file(name), 0.5));
            QVERIFY2(other > same * 2, qPrintable(QStringLiteral("%1 %2").arg(other).arg(same)));
        }
    }
};

QTEST_GUILESS_MAIN(VideoTest)
#include "video_test.moc"
