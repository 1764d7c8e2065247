/*
 * Tests the fingerprints, the near index and the cache against pictures drawn from fixed seeds, so
 * no image files are needed. The helpers draw a picture, edit it and encode it in memory; most
 * checks then compare the resulting words by their bit distance, or compare a fast path with a
 * plain one that must give the same answer. Files are written to temporary directories only. The
 * cache test is the one that chooses a database, and it unsets the path at its end so that later
 * tests run without a cache.
 */
#include <algorithm>
#include <bit>
#include <functional>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "database/database.h"
#include "fingerprint/cache.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/near_index.h"
#include "support/temp_home.h"

namespace {

// A picture of a few overlapping shapes on a gradient, different for every seed.
QImage drawing(quint32 seed, QSize size = {480, 360}) {
    // The generator is seeded by the caller, so a seed stands for the same picture each time it is
    // drawn within a run; tests rely on this when they draw a picture again instead of keeping it.
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, size.width(), size.height());
    ground.setColorAt(0, QColor::fromRgb(random.generate() | 0xff000000));
    ground.setColorAt(1, QColor::fromRgb(random.generate() | 0xff000000));
    p.fillRect(image.rect(), ground);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 9; ++i) {
        p.setBrush(QColor::fromRgb(random.generate() | 0xff000000));
        // At the default 480 x 360 the left edge falls between -60 and 419 and the width between
        // 40 and 279, so shapes may hang over the border and often overlap.
        const QRect r(random.bounded(size.width()) - 60, random.bounded(size.height()) - 60,
                      40 + random.bounded(size.width() / 2),
                      40 + random.bounded(size.height() / 2));
        if (i % 2)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    return image;
}

// A quality of -1 leaves the choice to Qt's encoder. A failure ends the whole run, since no test
// could go on without its picture.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        qFatal("cannot encode a test picture");
    return bytes;
}

QImage brighter(const QImage& source, double factor) {
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Rounds to the nearest level and stops at 255, as qRgb would keep only the low eight
            // bits of a larger value. With factor 1.1, 200 becomes 220 and 240 becomes 255 rather
            // than 264.
            const auto up = [factor](int c) { return std::min(255, int(c * factor + 0.5)); };
            line[x] = qRgb(up(qRed(line[x])), up(qGreen(line[x])), up(qBlue(line[x])));
        }
    }
    return image;
}

QImage captioned(const QImage& source, const QString& text) {
    QImage image = source.copy();
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(image.height() / 10);
    font.setBold(true);
    p.setFont(font);
    // For a picture 360 high the band starts at 306 and is 43 high, which holds the 36 pixel font.
    // The text is drawn in black two pixels off and then in white on top, so it stands out on
    // light and dark ground alike.
    const QRect band(0, image.height() * 85 / 100, image.width(), image.height() * 12 / 100);
    p.setPen(Qt::black);
    p.drawText(band.translated(2, 2), Qt::AlignCenter, text);
    p.setPen(Qt::white);
    p.drawText(band, Qt::AlignCenter, text);
    return image;
}

// For pictures that must have a perceptual word: a missing one ends the run with the reason, so
// callers get a plain value.
quint64 perceptual(const QByteArray& bytes) {
    const auto bits = fingerprint::perceptual_of_encoded(bytes);
    if (!bits)
        qFatal("no perceptual fingerprint: %s", qPrintable(bits.error()));
    return *bits;
}

using Edit = std::function<QByteArray(const QImage&)>;

} // namespace

// Lets an Edit be stored in a QVariant, which is how Qt Test carries the values of a data column.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Edit)

class FingerprintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // BLAKE2b with a 32-byte digest and no key, chunked or whole.
    void exact_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("empty") << QByteArray()
                               << QByteArray("0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faa"
                                             "b45cdf12fe3a8");
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray("bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8"
                                           "c068d52319");
        // More than four chunks of 64 KiB (262,144 bytes), so exact_of_device needs a fifth,
        // partly filled read. The empty `hex` marks a row without a known digest.
        QByteArray big(300'001, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
        QTest::newRow("several chunks") << big << QByteArray();
    }
    void exact() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, hex);
        const QByteArray whole = *fingerprint::exact_of_bytes(bytes);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        // The device version must agree with the one-call version however the bytes are split into
        // chunks.
        QCOMPARE(*fingerprint::exact_of_device(buffer), whole);
        QCOMPARE(whole.size(), fingerprint::EXACT_BYTES);
        // A row without a known digest checks only that the two functions agree.
        if (!hex.isEmpty())
            QCOMPARE(whole.toHex(), hex);
        // One byte more tells the bytes apart.
        QVERIFY(*fingerprint::exact_of_bytes(bytes + 'x') != whole);
    }

    // The edits a reposted picture goes through keep it within the threshold of the original.
    void edits_look_alike_data() {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("half size, PNG") << Edit([](const QImage& i) {
            return encoded(i.scaled(i.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                           "PNG");
        });
        QTest::newRow("JPEG quality 60")
            << Edit([](const QImage& i) { return encoded(i, "JPEG", 60); });
        QTest::newRow("5% cropped") << Edit([](const QImage& i) {
            // A fortieth off each side takes a twentieth off each dimension: 480 x 360 loses 12
            // and 9 pixels a side and becomes 456 x 342.
            const int dx = i.width() / 40;
            const int dy = i.height() / 40;
            return encoded(i.copy(i.rect().adjusted(dx, dy, -dx, -dy)), "PNG");
        });
        QTest::newRow("caption burnt in") << Edit([](const QImage& i) {
            return encoded(captioned(i, QStringLiteral("When the build is green")), "JPEG", 90);
        });
        QTest::newRow("brightness +10%")
            << Edit([](const QImage& i) { return encoded(brighter(i, 1.1), "PNG"); });
        // Two losses at once: 480 x 360 shrinks to 360 x 270 and is then compressed harder than in
        // the row for JPEG alone.
        QTest::newRow("resized and re-compressed") << Edit([](const QImage& i) {
            return encoded(i.scaled(i.width() * 3 / 4, i.height() * 3 / 4, Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation),
                           "JPEG", 50);
        });
    }
    void edits_look_alike() {
        QFETCH(Edit, edit);
        for (quint32 seed : {1u, 2u, 3u}) {
            const QImage original = drawing(seed);
            // The original goes through PNG, which is lossless, so the distance measured comes
            // from the edit alone.
            const quint64 a = perceptual(encoded(original, "PNG"));
            const quint64 b = perceptual(edit(original));
            QVERIFY2(fingerprint::distance(a, b) <= fingerprint::NEAR_THRESHOLD,
                     qPrintable(QStringLiteral("seed %1: %2 bits apart")
                                    .arg(seed)
                                    .arg(fingerprint::distance(a, b))));
        }
    }

    // Different pictures never come within the threshold of one another, and every fingerprint
    // is built the documented way: bit 0 clear, the other 63 split at their median.
    void distinct_pictures_stay_apart() {
        QList<quint64> words;
        // Thirty pictures give 435 pairs in the comparison below.
        for (quint32 seed = 10; seed < 40; ++seed)
            words.append(perceptual(encoded(drawing(seed), "JPEG", 85)));
        for (const quint64 w : words) {
            QCOMPARE(w & 1u, 0u);
            // The median is the 32nd smallest of 63 values and only values above it set a bit,
            // which leaves 31 as long as none of them equals the median.
            QCOMPARE(std::popcount(w), 31);
        }
        for (qsizetype i = 0; i < words.size(); ++i)
            for (qsizetype j = i + 1; j < words.size(); ++j)
                QVERIFY2(fingerprint::distance(words[i], words[j]) > fingerprint::NEAR_THRESHOLD,
                         qPrintable(QStringLiteral("pictures %1 and %2 collide").arg(i).arg(j)));
    }

    // A picture that cannot be decoded, or that has nothing to compare, gets its exact
    // fingerprint and a reason instead of a perceptual one; a video is not looked at.
    void no_perceptual_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // Only the fixed start of the message; the image reader's own error text follows it and is
        // not compared.
        const QString undecodable = QStringLiteral("The picture cannot be decoded: ");
        QTest::newRow("garbage") << "broken.jpg" << QByteArray(5000, '\x5a') << undecodable;
        QTest::newRow("empty file") << "empty.png" << QByteArray() << undecodable;
        QTest::newRow("JPEG header only")
            << "cut.jpg" << encoded(drawing(5), "JPEG").left(20) << undecodable;
        QImage flat(200, 100, QImage::Format_RGB32);
        flat.fill(QColor(40, 90, 160));
        QTest::newRow("one flat colour") << "flat.jpg" << encoded(flat, "JPEG", 90)
                                         << QStringLiteral("The picture is a single flat colour");
        // The bytes are a PNG that would decode, so the missing perceptual word shows that the
        // file name alone decides whether a picture is looked at.
        QTest::newRow("video") << "clip.mp4" << encoded(drawing(6), "PNG") << QString();
    }
    void no_perceptual() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = test_support::write_file(dir.filePath(name), bytes);
        const auto fp = fingerprint::fingerprint_file(path, fingerprint::Depth::Perceptual);
        QVERIFY(fp.has_value());
        QCOMPARE(fp->exact, *fingerprint::exact_of_bytes(bytes));
        QCOMPARE(fp->size, bytes.size());
        QVERIFY(!fp->perceptual);
        // An empty `reason` column stands for a file that was not looked at, so `perceptual_done`
        // must be false just there.
        QCOMPARE(fp->perceptual_done, !reason.isEmpty());
        QVERIFY2(fp->reason.startsWith(reason), qPrintable(fp->reason));
        // startsWith accepts any text when the expected start is empty, so this line is what
        // catches an unexpected reason for the video.
        QCOMPARE(fp->reason.isEmpty(), reason.isEmpty());
    }

    void missing_file_is_an_error() {
        QTemporaryDir dir;
        QVERIFY(!fingerprint::fingerprint_file(dir.filePath(QStringLiteral("gone.jpg")),
                                               fingerprint::Depth::Perceptual));
        // A directory exists but is no regular file, and must give an error as well.
        QVERIFY(!fingerprint::fingerprint_file(dir.path(), fingerprint::Depth::Exact));
    }

    // The index finds exactly what comparing with every word finds, built at once or word by
    // word (which goes through its short list and its merges).
    void index_finds_what_a_scan_finds() {
        QRandomGenerator random(99);
        std::vector<quint64> words;
        for (int i = 0; i < 3000; ++i)
            words.push_back(random.generate64());
        // Neighbours at every distance up to 24 bits from a few of them.
        for (int i = 0; i < 200; ++i) {
            // Taken from the first hundred words, the same ones used as queries below, so that the
            // searches have near words to find. Random 64-bit words by themselves lie about 32
            // bits apart.
            quint64 w = words[size_t(random.bounded(100))];
            const int flips = random.bounded(25);
            // The same bit may be picked twice and flip back, so `flips` is the upper limit of the
            // distance, not the distance itself.
            for (int f = 0; f < flips; ++f)
                w ^= quint64(1) << random.bounded(64);
            words.push_back(w);
        }
        const fingerprint::NearIndex whole(words);
        fingerprint::NearIndex grown;
        // With 3200 words the tail limit stays at 64, so each 65th word triggers a merge: 49
        // merges take in 3185 words and the last 15 stay in the tail. The searches below thus go
        // through both the tables and the scan.
        for (const quint64 w : words)
            grown.add(w);
        QCOMPARE(grown.size(), qsizetype(words.size()));
        for (int q = 0; q < 100; ++q) {
            const quint64 query = words[size_t(q)];
            // Chosen around the steps of `radius / 4`: 3 and 4 lie on either side of block radius
            // 0 and 1, 15 is the last radius served by the tables, and 16 and 20 compare every
            // word.
            for (const int radius : {0, 3, 4, 7, 10, 12, 15, 16, 20}) {
                std::vector<qsizetype> expected;
                for (size_t p = 0; p < words.size(); ++p)
                    if (fingerprint::distance(words[p], query) <= radius)
                        expected.push_back(qsizetype(p));
                // Compared as whole lists, so order and duplicates count too: positions must be
                // ascending and each given once.
                QCOMPARE(whole.within(query, radius), expected);
                QCOMPARE(grown.within(query, radius), expected);
            }
        }
        QVERIFY(fingerprint::NearIndex().within(0, 10).empty());
    }

    // An unchanged file is read once: its second fingerprint comes from the cache even when its
    // bytes were swapped behind the cache's back (same size, same time); a new modification time
    // makes it read again. A cache entry of the bytes alone is completed when a perceptual
    // fingerprint is asked for.
    void cache_reads_an_unchanged_file_once() {
        test_support::TempHome home;
        // fingerprint_files uses the cache only when a path is set, and init_db needs that path
        // first.
        database::set_db_path(home.filePath(QStringLiteral("tandrel.db")));
        database::init_db();

        QByteArray first = encoded(drawing(21), "PNG");
        QByteArray second = encoded(drawing(22), "PNG");
        // Both pictures are padded to the longer one's length, so the size stored in the cache
        // cannot tell them apart.
        const qsizetype size = std::max(first.size(), second.size());
        first.append(QByteArray(size - first.size(), '\0')); // PNG ignores what follows its end
        second.append(QByteArray(size - second.size(), '\0'));
        const QString path =
            test_support::write_file(home.filePath(QStringLiteral("a.png")), first);
        // Noted before the file is overwritten, to be put back afterwards.
        const QDateTime when = QFileInfo(path).lastModified();

        // Leaves an entry that holds the hash alone. The perceptual request that follows must not
        // be content with it, but read the file and complete the entry.
        const auto exact_only = fingerprint::fingerprint_cached(path, fingerprint::Depth::Exact);
        QVERIFY(exact_only && !exact_only->perceptual_done);
        const auto read = fingerprint::fingerprint_cached(path, fingerprint::Depth::Perceptual);
        QVERIFY(read && read->perceptual);
        QCOMPARE(read->exact, *fingerprint::exact_of_bytes(first));

        test_support::write_file(path, second);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // With size and time both as before, the entry still fits although the content is now
        // `second`.
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        file.close();
        // The old result coming back proves that the file was not read again.
        QCOMPARE(fingerprint::fingerprint_cached(path, fingerprint::Depth::Perceptual), read);

        QVERIFY(file.open(QIODevice::ReadWrite));
        // A changed time alone makes the entry unfit; the size is still the same.
        QVERIFY(file.setFileTime(when.addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        const auto again = fingerprint::fingerprint_cached(path, fingerprint::Depth::Perceptual);
        QVERIFY(again);
        QCOMPARE(again->exact, *fingerprint::exact_of_bytes(second));
        QCOMPARE(again->perceptual, perceptual(second));
        database::set_db_path(QString());
    }

    // Many files on several threads give what one file at a time gives, in the caller's order,
    // a file that cannot be read giving its error in its place.
    void many_files_in_order() {
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 12; ++i)
            paths << test_support::write_file(dir.filePath(QStringLiteral("%1.jpg").arg(i)),
                                              encoded(drawing(100 + quint32(i)), "JPEG"));
        // Placed in the middle, so a result that slipped by one place would show in the files
        // after it.
        paths.insert(5, dir.filePath(QStringLiteral("missing.jpg")));
        // `depth` is left at its default, Perceptual, which is what the single calls below ask
        // for.
        const auto results = fingerprint::fingerprint_files(paths, {.threads = 3});
        QCOMPARE(results.size(), paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const auto alone =
                fingerprint::fingerprint_file(paths[i], fingerprint::Depth::Perceptual);
            // For the missing file only the presence of an error is compared, not its text.
            QCOMPARE(results[i].has_value(), alone.has_value());
            if (alone)
                QCOMPARE(*results[i], *alone);
        }
        QVERIFY(!results[5]);
    }
};

// Drawing the caption needs fonts and so a QGuiApplication, which this macro sets up in a test
// built with Qt Gui.
QTEST_MAIN(FingerprintTest)
#include "fingerprint_test.moc"
