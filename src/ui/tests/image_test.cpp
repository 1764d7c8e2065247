#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "common/paths.h"
#include "support/stdout_capture.h"
#include "ui/image.h"

using namespace ui;

class ImageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_assets;

    void write_logo(const QImage& image, const char* format = "PNG") {
        QVERIFY(image.save(m_assets.filePath(QStringLiteral("logo.jpg")), format));
    }

private Q_SLOTS:
    void init() {
        QVERIFY(m_assets.isValid());
        QFile::remove(m_assets.filePath(QStringLiteral("logo.jpg")));
        common::set_assets_dir(m_assets.path());
    }
    void cleanup() { common::set_assets_dir(QString()); }

    void logo_drops_only_strictly_near_white_pixels_data() {
        QTest::addColumn<QColor>("pixel");
        QTest::addColumn<int>("alpha");
        QTest::newRow("all above 220") << QColor(221, 221, 221) << 0;
        QTest::newRow("white") << QColor(255, 255, 255) << 0;
        QTest::newRow("red exactly 220") << QColor(220, 255, 255) << 255;
        QTest::newRow("blue exactly 220") << QColor(255, 255, 220) << 255;
        QTest::newRow("dark") << QColor(20, 30, 200) << 255;
    }
    void logo_drops_only_strictly_near_white_pixels() {
        QFETCH(QColor, pixel);
        QFETCH(int, alpha);
        QImage image(40, 10, QImage::Format_RGB32);
        image.fill(pixel);
        write_logo(image); // lossless, so the channel values arrive exactly
        const auto logo = _load_logo(224, 56);
        QVERIFY(logo);
        QCOMPARE(logo->size(), QSize(40, 10));
        QCOMPARE(logo->pixelColor(5, 5).alpha(), alpha);
        if (alpha == 0) // the colour is kept under the transparency
            QCOMPARE(logo->pixelColor(5, 5).rgb(), pixel.rgb());
    }

    void logo_fits_the_box_without_enlarging_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("448x112 halves") << QSize(448, 112) << QSize(224, 56);
        QTest::newRow("100x20 stays") << QSize(100, 20) << QSize(100, 20);
        QTest::newRow("1000x500 limited by height") << QSize(1000, 500) << QSize(112, 56);
        QTest::newRow("tall 10x400") << QSize(10, 400) << QSize(1, 56);
    }
    void logo_fits_the_box_without_enlarging() {
        QFETCH(QSize, source);
        QFETCH(QSize, shown);
        QImage image(source, QImage::Format_RGB32);
        image.fill(QColor(30, 60, 200));
        write_logo(image, "JPEG");
        const auto logo = _load_logo(224, 56);
        QVERIFY(logo);
        QCOMPARE(logo->size(), shown);
    }

    void logo_has_no_light_halo() {
        // A blue square on white, ringed by a pixel of the two blended half and half; inside it,
        // far from the white, a light spot that belongs to the logo.
        const QColor blue(79, 124, 249);
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int y = 10; y < 30; ++y)
            for (int x = 10; x < 50; ++x) {
                const bool ring = x == 10 || x == 49 || y == 10 || y == 29;
                image.setPixelColor(x, y, ring ? QColor(167, 190, 252) : blue);
            }
        image.setPixelColor(30, 20, QColor(200, 200, 200));
        write_logo(image);
        const auto logo = _load_logo(224, 56);
        QVERIFY(logo);
        // Laid on the dark sidebar, nothing around the square is lighter than the square.
        QImage shown(logo->size(), QImage::Format_RGB32);
        shown.fill(QColor(0x0a, 0x0a, 0x12));
        QPainter(&shown).drawImage(0, 0, *logo);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (x == 30 && y == 20)
                    continue;
                const QColor c = shown.pixelColor(x, y);
                QVERIFY2(c.red() <= blue.red() + 8 && c.green() <= blue.green() + 8,
                         qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(c.name())));
            }
        // The ring is part faded; the inside and its light spot stay as they are.
        QVERIFY(logo->pixelColor(10, 20).alpha() < 255 && logo->pixelColor(10, 20).alpha() > 0);
        QCOMPARE(logo->pixelColor(20, 20), blue);
        QCOMPARE(logo->pixelColor(30, 20), QColor(200, 200, 200));
    }

    void logo_is_sharp_on_a_dense_screen_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("1.5 device pixels to one") << 1.5 << QSize(336, 84);
        QTest::newRow("2") << 2.0 << QSize(448, 112);
        QTest::newRow("3: no more than the asset has") << 3.0 << QSize(448, 112);
    }
    void logo_is_sharp_on_a_dense_screen() {
        QFETCH(double, ratio);
        QFETCH(QSize, pixels);
        QImage image(448, 112, QImage::Format_RGB32);
        image.fill(QColor(30, 60, 200));
        write_logo(image);
        const auto logo = _load_logo(224, 56, ratio);
        QVERIFY(logo);
        QCOMPARE(logo->size(), pixels);
        QCOMPARE(logo->deviceIndependentSize(), QSizeF(224, 56)); // shown at the box's size
    }

    void lanczos_keeps_flat_colour_and_edges() {
        // A flat area stays exactly its colour (weights sum to one); a hard edge stays on its side.
        QImage image(400, 100, QImage::Format_RGBA8888);
        image.fill(QColor(10, 200, 90));
        for (int y = 0; y < 100; ++y)
            for (int x = 200; x < 400; ++x)
                image.setPixelColor(x, y, QColor(250, 20, 20));
        const QImage small = lanczos_resize(image, 100, 25);
        QCOMPARE(small.size(), QSize(100, 25));
        QCOMPARE(small.pixelColor(10, 12), QColor(10, 200, 90));
        QCOMPARE(small.pixelColor(90, 12), QColor(250, 20, 20));
        // Transparent pixels lend no colour: an opaque neighbour keeps its own.
        QImage half(200, 50, QImage::Format_RGBA8888);
        half.fill(QColor(255, 255, 255, 0));
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                half.setPixelColor(x, y, QColor(0, 0, 255));
        const QImage halved = lanczos_resize(half, 100, 25);
        QCOMPARE(halved.pixelColor(40, 10), QColor(0, 0, 255));
        QCOMPARE(halved.pixelColor(90, 10).alpha(), 0);
    }

    void missing_logo_is_silent() {
        test_support::StdoutCapture out;
        QVERIFY(!_load_logo(224, 56));
        QWidget window;
        QVERIFY(_set_window_icon(&window).isNull());
        QCOMPARE(out.text(), QString());
    }

    void damaged_logo_warns_once_per_request() {
        QFile f(m_assets.filePath(QStringLiteral("logo.jpg")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xff\xd8\xff\xe0 this is not really a jpeg");
        f.close();
        test_support::StdoutCapture out;
        QVERIFY(!_load_logo(224, 56));
        QVERIFY(!_load_logo(224, 56));
        QWidget window;
        QVERIFY(_set_window_icon(&window).isNull());
        // Only our console lines (QTest reports the image reader's own warnings on stdout too).
        const QStringList lines = out.text()
                                      .split(u'\n', Qt::SkipEmptyParts)
                                      .filter(QRegularExpression(QStringLiteral("^\\[")));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QLatin1String("[warn] Icon load failed: ")));
        QVERIFY(lines[0].size() > int(strlen("[warn] Icon load failed: ")));
        QCOMPARE(lines[1], lines[0]);
        QVERIFY(lines[2].startsWith(QLatin1String("[warn] Window icon failed: ")));
    }

    // The cached logo is the logo: the same pixels and ratio from a fresh start and from the
    // copy; a changed asset is made afresh; a damaged copy or a cache that cannot be written
    // still gives the logo.
    void the_cached_logo_is_the_logo_and_follows_its_asset() {
        QTemporaryDir cache;
        const QString folder = cache.filePath(QStringLiteral("logo"));
        QImage image(448, 112, QImage::Format_RGB32);
        image.fill(QColor(30, 60, 200));
        for (int x = 0; x < 448; x += 3)
            image.setPixelColor(x, x % 112, Qt::white);
        write_logo(image);
        const auto expected = _load_logo(224, 56, 1.5);
        QVERIFY(expected);
        auto same = [&](const std::optional<QImage>& logo, const QImage& want) {
            QVERIFY(logo);
            QCOMPARE(logo->devicePixelRatio(), want.devicePixelRatio());
            QCOMPARE(logo->convertToFormat(QImage::Format_RGBA8888), want);
        };

        std::optional<LogoAsset> read;
        same(_load_logo_cached(folder, 224, 56, 1.5, &read), *expected);
        QVERIFY(read && !read->image.isNull()); // made: the asset was read
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        read.reset();
        same(_load_logo_cached(folder, 224, 56, 1.5, &read), *expected);
        QVERIFY(!read); // from the copy: the asset was not read

        // Another asset (another size on disk) is made afresh; its copy replaces the old one.
        const QStringList first_copy = QDir(folder).entryList(QDir::Files);
        image.fill(QColor(200, 40, 40));
        write_logo(image, "BMP");
        const auto changed = _load_logo(224, 56, 1.5);
        QVERIFY(changed);
        same(_load_logo_cached(folder, 224, 56, 1.5), *changed);
        const QStringList second_copy = QDir(folder).entryList(QDir::Files);
        QCOMPARE(second_copy.size(), 1);
        QVERIFY(second_copy != first_copy);

        // A damaged copy is made again and replaced.
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QFile damaged(QDir(folder).filePath(name));
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write("not a logo");
        }
        same(_load_logo_cached(folder, 224, 56, 1.5), *changed);
        same(_load_logo_cached(folder, 224, 56, 1.5), *changed);

        // A cache that cannot be written: a file stands where its folder should be.
        QFile blocker(cache.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        same(_load_logo_cached(cache.filePath(QStringLiteral("blocked")), 224, 56, 1.5), *changed);
    }

    void window_icon_is_64_square_with_its_background() {
        QImage image(448, 112, QImage::Format_RGB32);
        image.fill(Qt::white);
        write_logo(image);
        QWidget window;
        const QImage icon = _set_window_icon(&window);
        QCOMPARE(icon.size(), QSize(64, 64));
        QCOMPARE(icon.pixelColor(32, 32), QColor(Qt::white)); // white is not removed here
        QVERIFY(!window.windowIcon().isNull());
        QWidget other; // this window only, not a default for later windows
        QVERIFY(other.windowIcon().cacheKey() != window.windowIcon().cacheKey());
    }
};

QTEST_MAIN(ImageTest)
#include "image_test.moc"
