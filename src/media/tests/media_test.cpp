#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "media/media.h"
#include "support/file_access.h"
#include "support/temp_home.h"

namespace {} // namespace

class MediaTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_folder;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("media"));
        const QStringList files{"b.PNG",
                                "a.jpg",
                                "B.jpg",
                                "c.mp4",
                                "notes.txt",
                                "captions.txt",
                                ".archive.txt",
                                "archive.tar.mp4",
                                "movie.mp4.txt",
                                ".jpg",
                                "clip.",
                                "._clip.mp4",
                                QString::fromUtf8("\xc3\xa9t\xc3\xa9.jpg")}; // été.jpg
        for (const QString& name : files)
            test_support::write_file(QDir(m_folder).filePath(name), "x");
        QVERIFY(QDir(m_folder).mkdir(QStringLiteral("d.jpg")));
        test_support::write_file(QDir(m_folder).filePath("d.jpg/inner.jpg"), "x");
        QVERIFY(QFile::link(QDir(m_folder).filePath("a.jpg"), QDir(m_folder).filePath("link.jpg")));
        QVERIFY(QFile::link(QDir(m_folder).filePath("gone.png"),
                            QDir(m_folder).filePath("dangling.png")));
        QVERIFY(QFile::link(QDir(m_folder).filePath("d.jpg"),
                            QDir(m_folder).filePath("folderlink.mp4")));
    }

    void suffixes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("upper case is lowered") << "photo.JPG"
                                               << ".jpg";
        QTest::newRow("last dot wins") << "archive.tar.mp4"
                                       << ".mp4";
        QTest::newRow("media name with another suffix") << "movie.mp4.txt"
                                                        << ".txt";
        QTest::newRow("only dot first") << ".jpg"
                                        << "";
        QTest::newRow("dot last") << "clip."
                                  << "";
        QTest::newRow("no dot") << "README"
                                << "";
        QTest::newRow("hidden with suffix") << "._clip.mp4"
                                            << ".mp4";
    }
    void suffixes() {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        QCOMPARE(media::suffix_of(name), suffix);
    }

    void sets() {
        QCOMPARE(media::IMAGE_EXTENSIONS.size(), 4);
        QCOMPARE(media::VIDEO_EXTENSIONS.size(), 7);
        QCOMPARE(media::MEDIA_EXTENSIONS, media::IMAGE_EXTENSIONS + media::VIDEO_EXTENSIONS);
        QCOMPARE(media::MEDIA_EXTENSIONS.size(), 11);
        QVERIFY(media::is_video(QStringLiteral("clip.WEBM")));
        QVERIFY(media::is_image(QStringLiteral("x.webp")));
        QVERIFY(!media::is_image(QStringLiteral("x.gif")));
    }

    void listing_by_mode_data() {
        const QString ete = QString::fromUtf8("\xc3\xa9t\xc3\xa9.jpg");
        const QStringList photos{"B.jpg", "a.jpg", "b.PNG", "link.jpg", ete};
        const QStringList all{"._clip.mp4", "B.jpg", "a.jpg",    "archive.tar.mp4",
                              "b.PNG",      "c.mp4", "link.jpg", ete};
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("photos") << "photos" << photos;
        QTest::newRow("reels") << "reels" << QStringList{"._clip.mp4", "archive.tar.mp4", "c.mp4"};
        QTest::newRow("both") << "both" << all;
        QTest::newRow("no mode") << "" << all;
        QTest::newRow("unknown mode") << "Photos" << all;
    }
    void listing_by_mode() {
        QFETCH(QString, mode);
        QFETCH(QStringList, expected);
        QCOMPARE(media::get_media_in_folder(m_folder, mode), expected);
    }

    void listing_of_no_folder_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("empty text") << QString();
        QTest::newRow("missing folder") << m_dir.filePath(QStringLiteral("nowhere"));
        QTest::newRow("a file") << QDir(m_dir.filePath("media")).filePath(QStringLiteral("a.jpg"));
    }
    void listing_of_no_folder() {
        QFETCH(QString, folder);
        QCOMPARE(media::get_media_in_folder(folder), QStringList());
    }

    void unreadable_folder_fails() {
        const QString locked = m_dir.filePath(QStringLiteral("locked"));
        test_support::write_file(QDir(locked).filePath("a.jpg"), "x");
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        QString message;
        {
            test_support::WithoutFileOverride guard;
            try {
                media::get_media_in_folder(locked);
            } catch (const std::runtime_error& e) {
                message = QString::fromUtf8(e.what());
            }
        }
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        QVERIFY2(message.contains(locked), qPrintable(message));
    }

    // Code-point order whatever the names share: a long common prefix, digits of different
    // lengths, capitals, U+FF21 and an emoji (which UTF-16 units would put first). A name that
    // does not come back unchanged from decoding is left out and counted, when it is media.
    void order_and_undecodable_names() {
        const QString folder = m_dir.filePath(QStringLiteral("order"));
        QVERIFY(QDir().mkpath(folder));
        const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80.jpg");
        const QString ffxx = QString::fromUtf8("\xef\xbc\xa1.jpg");
        const QString long_a = QStringLiteral("img_0000000000000000000001.jpg");
        const QString long_b = QStringLiteral("img_0000000000000000000001.jpg.mp4");
        const QString long_c = QStringLiteral("img_00000000000000000000010.jpg");
        const QStringList names{emoji,       ffxx,           long_c,         long_b,
                                long_a,      "img_0010.jpg", "img_0009.jpg", "img_001.jpg",
                                "IMG_1.jpg", "img.jpg"};
        for (const QString& name : names)
            test_support::write_file(QDir(folder).filePath(name), "x");
        int undecodable = 0;
#if defined(Q_OS_LINUX)
        // Raw bytes (any QString would be valid UTF-8 again); Linux file systems take any.
        for (const char* raw : {"/bad\xff.jpg", "/bad\xc0\xaf.mp4", "/bad\xff.txt"}) {
            const int fd =
                ::open((QFile::encodeName(folder) + raw).constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        undecodable = 2;
#endif
        const media::FolderScan scan = media::scan_media_folder(folder);
        QCOMPARE(scan.names,
                 (QStringList{"IMG_1.jpg", "img.jpg", long_a, long_b, long_c, "img_0009.jpg",
                              "img_001.jpg", "img_0010.jpg", ffxx, emoji}));
        QCOMPARE(scan.undecodable, undecodable);
        QCOMPARE(media::scan_media_folder(folder, QStringLiteral("photos")).undecodable,
                 undecodable / 2);
    }

    void counts() {
        const auto counts = media::count_media(media::get_media_in_folder(m_folder));
        QCOMPARE(counts.photos, 5);
        QCOMPARE(counts.videos, 3);
    }
};

QTEST_GUILESS_MAIN(MediaTest)
#include "media_test.moc"
