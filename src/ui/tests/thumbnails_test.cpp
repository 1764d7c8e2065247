// Thumbnails: what is made from real files, the cache folder with its key and its bound, and the
// service handing results to live receivers on the GUI thread.
#include <cmath>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "common/seams.h"
#include "support/temp_home.h"
#include "ui/thumbnails.h"
#include "ui_test_support.h"

namespace {

QString save_image(const QString& path, QSize size, QColor color = Qt::red) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QImage noise(int seed) {
    QImage image(ui::THUMBNAIL_SIZE, ui::THUMBNAIL_SIZE, QImage::Format_RGBA8888);
    QRandomGenerator random(quint32(seed + 1));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    return image;
}

qint64 folder_bytes(const QString& folder) {
    qint64 total = 0;
    for (const QFileInfo& e : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        total += e.size();
    return total;
}

} // namespace

class ThumbnailsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { common::set_clock_function({}); }

    void what_a_file_gives_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("picture"); // a PNG or JPEG of this size; empty: `bytes` instead
        QTest::addColumn<int>("bytes");     // -1: no file at all
        QTest::addColumn<bool>("video");
        QTest::addColumn<QSize>("shown"); // empty: no picture
        QTest::newRow("landscape photo shrinks to 64 wide")
            << QStringLiteral("wide.jpg") << QSize(1200, 800) << 0 << false << QSize(64, 43);
        QTest::newRow("portrait photo shrinks to 64 high")
            << QStringLiteral("tall.png") << QSize(30, 90) << 0 << false << QSize(21, 64);
        QTest::newRow("small photo keeps its size")
            << QStringLiteral("small.png") << QSize(20, 10) << 0 << false << QSize(20, 10);
        QTest::newRow("video that cannot be read: measured, no picture")
            << QStringLiteral("clip.MP4") << QSize() << 1234 << true << QSize();
        QTest::newRow("not an image")
            << QStringLiteral("broken.jpg") << QSize() << 50 << false << QSize();
        QTest::newRow("gone") << QStringLiteral("gone.jpg") << QSize() << -1 << false << QSize();
    }
    void what_a_file_gives() {
        QFETCH(QString, name);
        QFETCH(QSize, picture);
        QFETCH(int, bytes);
        QFETCH(bool, video);
        QFETCH(QSize, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (picture.isValid())
            save_image(path, picture);
        else if (bytes >= 0)
            test_support::write_file(path, QByteArray(bytes, 'x'));
        ui::ThumbnailCache cache(dir.filePath(QStringLiteral("cache")));

        const ui::Thumbnail t = ui::make_thumbnail(path, cache);

        QCOMPARE(t.path, path);
        QCOMPARE(t.exists, bytes >= 0);
        QCOMPARE(t.video, video);
        QCOMPARE(t.file_size, t.exists ? QFileInfo(path).size() : 0);
        QCOMPARE(t.image.isNull(), !shown.isValid());
        if (shown.isValid())
            QCOMPARE(t.image.size(), shown);
        if (shown.isValid()) { // a red picture stays red
            const QColor centre = t.image.pixelColor(shown.width() / 2, shown.height() / 2);
            QVERIFY2(centre.red() > 200 && centre.green() < 40, qPrintable(centre.name()));
        }
    }

    // A video's picture is its frame at one second, shrunk and turned as shown, and its length
    // comes with it, also when the picture is read back from the cache (the next start).
    void a_video_shows_a_frame_and_its_length_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<double>("length");
        QTest::newRow("vertical") << QStringLiteral("vertical_20s.mp4") << QSize(36, 64) << 20.0;
        QTest::newRow("turned") << QStringLiteral("rotated.mp4") << QSize(36, 64) << 2.0;
        QTest::newRow("landscape")
            << QStringLiteral("landscape_2m14s.mp4") << QSize(64, 36) << 134.0;
    }
    void a_video_shows_a_frame_and_its_length() {
        QFETCH(QString, name);
        QFETCH(QSize, shown);
        QFETCH(double, length);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(QFile::copy(QStringLiteral(TEST_VIDEOS "/") + name, path));
        const QString cache_folder = dir.filePath(QStringLiteral("cache"));
        for (int start = 0; start < 2; ++start) {
            ui::ThumbnailCache cache(cache_folder);
            const ui::Thumbnail t = ui::make_thumbnail(path, cache);
            QVERIFY(t.video && t.exists);
            QCOMPARE(t.image.size(), shown);
            QVERIFY2(std::abs(t.duration - length) < 0.15, qPrintable(QString::number(t.duration)));
            QCOMPARE(QDir(cache_folder).entryList(QDir::Files).size(), 1);
        }
    }

    // A stored picture is used for as long as the file keeps its size and time; a changed file
    // is read again.
    void the_cache_answers_until_the_file_changes() {
        QTemporaryDir dir;
        const QString cache_folder = dir.filePath(QStringLiteral("cache"));
        const QString path = save_image(dir.filePath(QStringLiteral("a.jpg")), QSize(640, 480));
        ui::ThumbnailCache cache(cache_folder);

        QCOMPARE(ui::make_thumbnail(path, cache).image.size(), QSize(64, 48));
        const QStringList entries = QDir(cache_folder).entryList(QDir::Files);
        QCOMPARE(entries.size(), 1);
        // Put a picture of our own in its place: a second look must show that one.
        save_image(QDir(cache_folder).filePath(entries[0]), QSize(5, 5), Qt::blue);
        QCOMPARE(ui::make_thumbnail(path, cache).image.size(), QSize(5, 5));

        save_image(path, QSize(320, 320), Qt::green);
        const ui::Thumbnail changed = ui::make_thumbnail(path, cache);
        QCOMPARE(changed.image.size(), QSize(64, 64));
        QVERIFY(changed.image.pixelColor(32, 32).green() > 200);
        QCOMPARE(QDir(cache_folder).entryList(QDir::Files).size(), 2);
    }

    // Pictures of about 16 KiB into a folder limited to 60,000 bytes: it never holds more, and
    // the entries used longest ago go first (a hit counts as a use).
    void the_cache_stays_within_its_bound() {
        QTemporaryDir dir;
        const QString cache_folder = dir.filePath(QStringLiteral("cache"));
        QDateTime clock(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        common::set_clock_function([&clock] { return clock; });
        constexpr qint64 LIMIT = 60'000;
        ui::ThumbnailCache cache(cache_folder, LIMIT);
        QList<QFileInfo> files;
        for (int i = 0; i < 12; ++i)
            files << QFileInfo(
                test_support::write_file(dir.filePath(QStringLiteral("f%1.jpg").arg(i)), "x"));

        for (int i = 0; i < 3; ++i) {
            clock = clock.addSecs(60);
            cache.store(files[i], noise(i));
        }
        QCOMPARE(QDir(cache_folder).entryList(QDir::Files).size(), 3);
        clock = clock.addSecs(60);
        QVERIFY(cache.find(files[0])); // f0 now used after f1 and f2
        clock = clock.addSecs(60);
        cache.store(files[3], noise(3));
        QVERIFY(folder_bytes(cache_folder) <= LIMIT);
        QVERIFY(cache.find(files[0]));
        QVERIFY(!cache.find(files[1]));
        QVERIFY(cache.find(files[3]));

        for (int i = 4; i < 12; ++i) {
            clock = clock.addSecs(60);
            cache.store(files[i], noise(i));
            QVERIFY2(folder_bytes(cache_folder) <= LIMIT,
                     qPrintable(QString::number(folder_bytes(cache_folder))));
            QVERIFY(cache.find(files[i]));
        }
        QVERIFY(!cache.find(files[0]));
        // A second cache over the same folder (the next start) counts what is there.
        ui::ThumbnailCache again(cache_folder, LIMIT);
        for (int i = 0; i < 4; ++i) {
            clock = clock.addSecs(60);
            again.store(files[i], noise(100 + i));
            QVERIFY(folder_bytes(cache_folder) <= LIMIT);
        }
    }

    // Results reach live receivers on the GUI thread; a receiver gone before its picture is
    // made gets nothing.
    void the_service_delivers_to_live_receivers_on_the_gui_thread() {
        QTemporaryDir dir;
        ui::ThumbnailService service(dir.filePath(QStringLiteral("cache")));
        QStringList paths;
        for (int i = 0; i < 20; ++i) // more than a worker takes at a time
            paths << save_image(dir.filePath(QStringLiteral("p%1.png").arg(i)), QSize(100, 50));
        QObject receiver;
        auto* gone = new QObject;
        QStringList delivered;
        bool off_thread = false;
        for (const QString& path : paths)
            service.request(path, &receiver, [&](const ui::Thumbnail& t) {
                off_thread |= QThread::currentThread() != qApp->thread();
                QCOMPARE(t.image.size(), QSize(64, 32));
                delivered << t.path;
            });
        bool gone_called = false;
        service.request(paths[0], gone,
                        [&gone_called](const ui::Thumbnail&) { gone_called = true; });
        delete gone;

        QVERIFY(ui_test::workers_ended());
        QVERIFY(!off_thread);
        QVERIFY(!gone_called);
        delivered.sort();
        paths.sort();
        QCOMPARE(delivered, paths);
    }
};

QTEST_MAIN(ThumbnailsTest)
#include "thumbnails_test.moc"
