/*
 * Checks the suffix rules, the listing, its order and the counts of media/media.h against real
 * files in a temporary directory. One shared folder is filled before the first test with plain
 * names, raw non-UTF-8 names, links and a subfolder; several tests read it, so a file added there
 * shifts the expected lists and counts of more than one of them. Tests that need other content
 * make sibling folders under the same temporary directory.
 */
#include <fcntl.h>
#include <unistd.h>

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

namespace {

// Names that are no UTF-8 text: Latin-1 "café.jpg", a lone byte, and one that is no media.
const QList<QByteArray> RAW_NAMES{"caf\xe9.jpg", "\xff.mp4", "\xfe.txt"};

// Creates (or removes) an empty file whose name is `raw` bytes as they are, whatever the
// system's encoding makes of them; QDir could not reach it under its decoded name.
void create_raw_name(const QString& folder, const QByteArray& raw) {
    // The raw bytes join the path after encoding. Put through a QString, the byte E9 would be
    // decoded to a replacement character and the file would get another name.
    const QByteArray path = QFile::encodeName(folder) + '/' + raw;
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0)
        qFatal("cannot create a file with a raw name");
    ::close(fd);
}
void remove_raw_name(const QString& folder, const QByteArray& raw) {
    ::unlink((QFile::encodeName(folder) + '/' + raw).constData());
}

} // namespace

// Qt Test runs initTestCase once before the tests and cleanupTestCase once after them; a slot
// ending in _data supplies the rows for the slot of the same name without that ending.
class MediaTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_folder;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("media"));
        // Seven of these thirteen names are media. The rest miss by one of three rules: a .txt
        // suffix, as in movie.mp4.txt where the last dot decides, a sole dot in front (.jpg), or
        // nothing after the dot (clip.).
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
        // These writes come before the raw names, because open() does not create a missing folder.
        for (const QString& name : files)
            test_support::write_file(QDir(m_folder).filePath(name), "x");
        for (const QByteArray& raw : RAW_NAMES)
            create_raw_name(m_folder, raw);
        // A folder with an image's suffix: neither it nor inner.jpg may be listed, as the listing
        // takes files only and does not descend.
        QVERIFY(QDir(m_folder).mkdir(QStringLiteral("d.jpg")));
        test_support::write_file(QDir(m_folder).filePath("d.jpg/inner.jpg"), "x");
        // Of the three links only link.jpg leads to a regular file, so it counts as an image; the
        // dangling one and the one to a folder must stay out of the listing.
        QVERIFY(QFile::link(QDir(m_folder).filePath("a.jpg"), QDir(m_folder).filePath("link.jpg")));
        QVERIFY(QFile::link(QDir(m_folder).filePath("gone.png"),
                            QDir(m_folder).filePath("dangling.png")));
        QVERIFY(QFile::link(QDir(m_folder).filePath("d.jpg"),
                            QDir(m_folder).filePath("folderlink.mp4")));
    }

    // Runs while m_dir still exists. Its automatic removal works with decoded names, which do not
    // reach these files.
    void cleanupTestCase() {
        for (const QByteArray& raw : RAW_NAMES)
            remove_raw_name(m_folder, raw);
    }

    void the_suffix_is_the_lowered_part_after_the_last_dot_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("upper case is lowered") << "photo.JPG"
                                               << ".jpg";
        QTest::newRow("last dot wins") << "archive.tar.mp4"
                                       << ".mp4";
        QTest::newRow("media name with another suffix") << "movie.mp4.txt"
                                                        << ".txt";
        // The dot at index 0 gives no suffix here, whereas in ._clip.mp4 below the last dot stands
        // at index 6 and .mp4 is returned.
        QTest::newRow("only dot first") << ".jpg"
                                        << "";
        QTest::newRow("dot last") << "clip."
                                  << "";
        QTest::newRow("no dot") << "README"
                                << "";
        QTest::newRow("hidden with suffix") << "._clip.mp4"
                                            << ".mp4";
    }
    void the_suffix_is_the_lowered_part_after_the_last_dot() {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        QCOMPARE(media::suffix_of(name), suffix);
    }

    void there_are_four_image_and_seven_video_suffixes() {
        QCOMPARE(media::IMAGE_EXTENSIONS.size(), 4);
        QCOMPARE(media::VIDEO_EXTENSIONS.size(), 7);
        QCOMPARE(media::MEDIA_EXTENSIONS, media::IMAGE_EXTENSIONS + media::VIDEO_EXTENSIONS);
        // A QSet union merges duplicates, so 4 + 7 = 11 also proves that no suffix stands in both
        // sets.
        QCOMPARE(media::MEDIA_EXTENSIONS.size(), 11);
        QVERIFY(media::is_video(QStringLiteral("clip.WEBM")));
        QVERIFY(media::is_image(QStringLiteral("x.webp")));
        QVERIFY(!media::is_image(QStringLiteral("x.gif")));
    }

    void the_listing_keeps_the_files_of_the_chosen_mode_data() {
        const QString ete = QString::fromUtf8("\xc3\xa9t\xc3\xa9.jpg");
        // Order by code point: '.' (2E) before capitals (B is 42), those before small letters (a
        // is 61), and é (E9) last. link.jpg is listed under its own name, not its target's.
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
    void the_listing_keeps_the_files_of_the_chosen_mode() {
        QFETCH(QString, mode);
        QFETCH(QStringList, expected);
        QCOMPARE(media::get_media_in_folder(m_folder, mode), expected);
    }

    void undecodable_names_are_left_out_and_counted_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("left_out");
        // RAW_NAMES holds one image, one video and one .txt: a mode counts just the names it would
        // have listed, and the .txt is counted in none.
        QTest::newRow("photos") << "photos" << 1;
        QTest::newRow("reels") << "reels" << 1;
        QTest::newRow("both") << "both" << 2;
    }
    // A name that does not come back unchanged from decoding could be shown but never opened
    // again: the scan leaves it out of the names (see listing_by_mode) and counts it.
    void undecodable_names_are_left_out_and_counted() {
        QFETCH(QString, mode);
        QFETCH(int, left_out);
        const media::FolderScan scan = media::scan_media_folder(m_folder, mode);
        QCOMPARE(scan.names, media::get_media_in_folder(m_folder, mode));
        QCOMPARE(scan.unreadable_names, left_out);
        for (const QString& name : scan.names)
            QVERIFY(QFile::exists(QDir(m_folder).filePath(name)));
    }

    void a_missing_folder_lists_nothing_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("empty text") << QString();
        QTest::newRow("missing folder") << m_dir.filePath(QStringLiteral("nowhere"));
        // This path is a real file made by initTestCase, so the listing must tell a file from a
        // folder and not just test that something exists.
        QTest::newRow("a file") << QDir(m_dir.filePath("media")).filePath(QStringLiteral("a.jpg"));
    }
    void a_missing_folder_lists_nothing() {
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
        // Permissions come back before the check: QVERIFY2 returns on failure, and a folder still
        // locked could not be cleared when m_dir is removed.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        // message stays empty when nothing was thrown, so this also catches a listing that
        // silently returned.
        QVERIFY2(message.contains(locked), qPrintable(message));
    }

    // Code-point order whatever the names share: a long common prefix, digits of different
    // lengths, capitals, U+FF21 and an emoji (which UTF-16 units would put first). A name that
    // does not come back unchanged from decoding is left out and counted, when it is media.
    void names_come_in_code_point_order_and_undecodable_ones_are_counted() {
        const QString folder = m_dir.filePath(QStringLiteral("order"));
        QVERIFY(QDir().mkpath(folder));
        // The emoji is U+1F600, in UTF-16 the pair D83D DE00. D83D is below FF21, so comparing
        // UTF-16 units would put it before U+FF21; by code point it comes last.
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
        // The .jpg and the .mp4 count; the .txt is no media. Elsewhere no raw file is made and the
        // count stays 0.
        undecodable = 2;
#endif
        const media::FolderScan scan = media::scan_media_folder(folder);
        // Digits are not read as numbers: img_0009 precedes img_001 since '0' is below '1' at the
        // third digit, and img_001.jpg precedes img_0010.jpg since '.' is below '0'.
        QCOMPARE(scan.names,
                 (QStringList{"IMG_1.jpg", "img.jpg", long_a, long_b, long_c, "img_0009.jpg",
                              "img_001.jpg", "img_0010.jpg", ffxx, emoji}));
        QCOMPARE(scan.unreadable_names, undecodable);
        QCOMPARE(media::scan_media_folder(folder, QStringLiteral("photos")).unreadable_names,
                 undecodable / 2);
    }

    void counts_split_photos_from_videos() {
        const auto counts = media::count_media(media::get_media_in_folder(m_folder));
        // B.jpg, a.jpg, b.PNG, link.jpg and été.jpg are the five photos; ._clip.mp4,
        // archive.tar.mp4 and c.mp4 the three videos.
        QCOMPARE(counts.photos, 5);
        QCOMPARE(counts.videos, 3);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(MediaTest)
#include "media_test.moc"
