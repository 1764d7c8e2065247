/*
 * Runs the reading, merging and choosing of captions against real files in a temporary directory
 * and checks the maps, bytes and messages that come out. A test that needs a folder takes a new
 * numbered one, so no test meets another's captions.txt. QTest pairs a slot with the one of the
 * same name plus `_data` and runs it once per row of that table. What does carry over between
 * tests is the generic caption drawn last, which the library keeps for the whole process. The
 * expected bytes are UTF-8 with LF ends and the pipe comes from mkfifo, so the tests are for Unix.
 */
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "captions/captions.h"
#include "common/errors.h"
#include "records/caption_map.h"
#include "support/file_access.h"
#include "support/temp_home.h"

using records::CaptionMap;

namespace {

// A file that cannot be opened gives a marker instead of no bytes, so that a comparison tells an
// absent captions.txt from an empty one.
QByteArray file_content(const QString& folder) {
    QFile f(QDir(folder).filePath(records::CAPTIONS_FILE));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Not fit for text that starts with U+FEFF: fromUtf8 takes it for a byte order mark and drops it.
// The rows that need one put QChar(0xfeff) in front instead.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// addColumn and QFETCH carry a value through the data table by its metatype. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CaptionMap)

class CaptionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counted up before each use, so the folders are named 1, 2, 3 and so on, and no name comes
    // twice within the one temporary directory.
    int m_folders = 0;

    // Without arguments the folder gets an empty captions.txt; only `with_file` false leaves the
    // file out. It stands outside the slots section, or QTest would run it as a test.
    QString fresh_folder(const QByteArray& content = {}, bool with_file = true) {
        const QString folder = m_dir.filePath(QString::number(++m_folders));
        QDir().mkpath(folder);
        if (with_file)
            test_support::write_file(QDir(folder).filePath(records::CAPTIONS_FILE), content);
        return folder;
    }

private Q_SLOTS:
    // Each row sets raw file bytes against the whole map expected, so an entry too many fails as
    // surely as one that is missing.
    void each_line_gives_a_name_and_its_trimmed_caption_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<CaptionMap>("expected");
        QTest::newRow("plain entry")
            << QByteArray("a.jpg|Hello\n") << CaptionMap{{"a.jpg", "Hello"}};
        // The first bar cuts the line into "  b.jpg  " and "  Hi | there  ". Both parts are
        // trimmed, and the second bar stays in the caption.
        QTest::newRow("blanks around and a second bar")
            << QByteArray("  b.jpg  |  Hi | there  \n") << CaptionMap{{"b.jpg", "Hi | there"}};
        // Three of the four lines hold no bar and are skipped without an error.
        QTest::newRow("no bar, empty and blank lines")
            << QByteArray("c.jpg no bar\n\n   \t\na.jpg|x\n") << CaptionMap{{"a.jpg", "x"}};
        // An empty caption is still an entry with its key; it is get_caption that later treats it
        // like a missing one.
        QTest::newRow("empty caption") << QByteArray("d.jpg|\n") << CaptionMap{{"d.jpg", ""}};
        QTest::newRow("last line wins") << QByteArray("a.jpg|first\nb.jpg|other\na.jpg|second\n")
                                        << CaptionMap{{"a.jpg", "second"}, {"b.jpg", "other"}};
        // The first line is cut at its CR, which leaves "\nb.jpg|two..." to read. The LF then ends
        // an empty line, which has no bar and adds nothing. The last line runs to the end of the
        // text.
        QTest::newRow("CR LF, CR and LF line ends, no final end")
            << QByteArray("a.jpg|one\r\nb.jpg|two\rc.jpg|three\nd.jpg|four")
            << CaptionMap{
                   {"a.jpg", "one"}, {"b.jpg", "two"}, {"c.jpg", "three"}, {"d.jpg", "four"}};
        QTest::newRow("names are case-sensitive")
            << QByteArray("A.jpg|upper\na.jpg|lower\n")
            << CaptionMap{{"A.jpg", "upper"}, {"a.jpg", "lower"}};
        QTest::newRow("UTF-8 text and a byte order mark")
            << QByteArray("\xef\xbb\xbf\xc3\xa9t\xc3\xa9.jpg|caf\xc3\xa9 \xf0\x9f\x98\x80\n")
            << CaptionMap{{u8("\xc3\xa9t\xc3\xa9.jpg"), u8("caf\xc3\xa9 \xf0\x9f\x98\x80")}};
        // The literals are split after \xbf because a hex escape takes in every hex digit that
        // follows: the "b" of b.jpg and the "c" of cap would become part of it.
        QTest::newRow("a byte order mark further on is a character")
            << QByteArray("a.jpg|x\n\xef\xbb\xbf"
                          "b.jpg|\xef\xbb\xbf"
                          "cap\n")
            << CaptionMap{{"a.jpg", "x"},
                          {QChar(0xfeff) + QStringLiteral("b.jpg"),
                           QChar(0xfeff) + QStringLiteral("cap")}};
        // No-break space, ideographic space and em space are trimmed like any other.
        QTest::newRow("spaces beyond ASCII")
            << QByteArray("\xc2\xa0 e.jpg\xe3\x80\x80|\xe2\x80\x83"
                          "caption \xc2\xa0\n"
                          "f\xc2\xa0g.jpg|inner space kept\n")
            << CaptionMap{{"e.jpg", "caption"}, {u8("f\xc2\xa0g.jpg"), "inner space kept"}};
    }
    void each_line_gives_a_name_and_its_trimmed_caption() {
        QFETCH(QByteArray, content);
        QFETCH(CaptionMap, expected);
        QCOMPARE(captions::load_captions_from_file(fresh_folder(content)), expected);
    }

    // A plan asks for its batch's captions alone: the other names are left out, the last line of
    // a name still wins, and the names may come in any order.
    void a_read_for_some_names_keeps_just_theirs() {
        // Two names here are met twice. a.jpg simply stands on two lines; the two y.jpg lines
        // differ until the ideographic space in front of one and the no-break space behind the
        // other are trimmed, and then the later caption, "again", wins. Names with a byte beyond
        // ASCII at either end also take the path on which the index keeps a decoded copy.
        const QString folder = fresh_folder("b.jpg|other\na.jpg|first\n\xf0\x9f\x98\x80.jpg|smile\n"
                                            "z.jpg|last\na.jpg|second\n\xef\xbd\x9e.jpg|tilde\n"
                                            "\xe3\x80\x80y.jpg|spaced\ny.jpg\xc2\xa0|again\n");
        // missing.jpg has no line in the file, so it must get no key at all rather than an empty
        // caption. b.jpg is in the file but not asked for.
        const QStringList only{"z.jpg",       u8("\xf0\x9f\x98\x80.jpg"), "a.jpg",
                               "missing.jpg", u8("\xef\xbd\x9e.jpg"),     "y.jpg"};
        QCOMPARE(captions::CaptionsFile(folder).captions_of(only),
                 (CaptionMap{{"a.jpg", "second"},
                             {"z.jpg", "last"},
                             {u8("\xf0\x9f\x98\x80.jpg"), "smile"},
                             {u8("\xef\xbd\x9e.jpg"), "tilde"},
                             {"y.jpg", "again"}}));
    }

    void a_missing_captions_file_reads_as_empty() {
        // The first case is a folder that exists without the file, the second no folder at all.
        // Both ways of reading must answer alike.
        QVERIFY(captions::load_captions_from_file(fresh_folder({}, false)).empty());
        QVERIFY(captions::load_captions_from_file(QString()).empty());
        const QStringList names{"a.jpg"};
        QVERIFY(captions::CaptionsFile(fresh_folder({}, false)).captions_of(names).empty());
        QVERIFY(captions::CaptionsFile(QString()).captions_of(names).empty());
    }

    void unreadable_captions_files_raise_errors() {
        // Latin-1, a surrogate written as UTF-8, an overlong form, a character cut off at the
        // end: wherever it stands, even in a line no one asked for.
        for (const QByteArray& bytes :
             {QByteArray("a.jpg|caf\xe9\n"), QByteArray("a.jpg|x\nb.jpg|\xed\xa0\x80\n"),
              QByteArray("no bar \xc0\xaf\na.jpg|x\n"), QByteArray("a.jpg|x\nb.jpg|caf\xc3")}) {
            const QString invalid = fresh_folder(bytes);
            try {
                // The constructor alone must throw, since it checks the whole text before a name
                // is asked for. The braces matter: with round brackets this statement would
                // declare a variable named `invalid`.
                captions::CaptionsFile{invalid};
                QFAIL("invalid UTF-8 was read");
            } catch (const common::EncodingError& e) {
                QVERIFY2(
                    QString::fromUtf8(e.what()).contains(QDir(invalid).filePath("captions.txt")),
                    e.what());
            }
        }

        // A folder in the file's place cannot be read as one.
        const QString folder = fresh_folder({}, false);
        // The merge fails as the read does, because it reads the old entries before it writes
        // anything.
        QVERIFY(QDir(folder).mkdir(records::CAPTIONS_FILE));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, captions::load_captions_from_file(folder));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 captions::merge_captions_file(folder, {{"a.jpg", "x"}}));
    }

    // captions.txt is read and replaced only as a small regular file: a pipe in its place would
    // block the reader, a link to a device feed it for ever, and a link elsewhere would lead the
    // merge to write outside the folder.
    void only_a_small_regular_file_is_read_or_replaced_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // empty: read and merged
        QTest::newRow("pipe") << "pipe"
                              << "is not a regular file";
        QTest::newRow("link to a device") << "device link"
                                          << "is a symbolic link";
        QTest::newRow("link to a file outside the folder") << "outside link"
                                                           << "is a symbolic link";
        QTest::newRow("17 MiB") << "17 MiB"
                                << "is larger than 16 MiB";
        // Exactly the limit is still allowed: the size check refuses only what is greater.
        QTest::newRow("16 MiB") << "16 MiB"
                                << "";
    }
    void only_a_small_regular_file_is_read_or_replaced() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString folder = fresh_folder({}, false);
        const QString path = QDir(folder).filePath(records::CAPTIONS_FILE);
        // Lies beside the folder and not in it, so the listing at the end does not show it. Its
        // content is 8 bytes long, the size checked there.
        const QString outside = test_support::write_file(folder + ".outside.txt", "a.jpg|x\n");
        if (kind == u"pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"device link") {
            // The target comes first and the link's own name second.
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == u"outside link") {
            QVERIFY(QFile::link(outside, path));
        } else {
            // resize fills the file with zero bytes. They are valid UTF-8 and hold no bar, so the
            // allowed file reads as one line without an entry, that is, as an empty map.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) &&
                    file.resize(kind == u"16 MiB" ? captions::MAX_FILE_BYTES
                                                  : captions::MAX_FILE_BYTES + 1024 * 1024));
        }
        const QFileInfo before(path);

        // The whole message is compared, not a part of it. For the row with no reason any
        // exception fails the test, as its text could not equal the bare path and a blank.
        const QString expected = QDir::toNativeSeparators(path) + u' ' + reason;
        // Reading comes before merging: in the row that is accepted, the merge replaces the file,
        // and a read after it would no longer find the map empty.
        for (const bool merge : {false, true}) {
            try {
                if (merge)
                    captions::merge_captions_file(folder, {{"b.jpg", "new"}});
                else
                    QVERIFY(captions::load_captions_from_file(folder).empty());
                // Reached only when the call did not throw, which is right for the row without a
                // reason alone.
                QVERIFY2(reason.isEmpty(), "refused file was taken");
            } catch (const std::runtime_error& e) {
                QCOMPARE(QString::fromUtf8(e.what()), expected);
            }
        }
        if (reason.isEmpty()) {
            // A merge writes back entries only, so the old line without a bar is gone and the file
            // shrinks from 16 MiB to 10 bytes.
            QCOMPARE(file_content(folder), QByteArray("b.jpg|new\n"));
            return;
        }
        // Nothing changed: no file was written through the link or in place of the file.
        const QFileInfo after(path);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.lastModified(), before.lastModified());
        QCOMPARE(QFileInfo(outside).size(), qint64(8));
        // QDir::System makes the listing include a pipe, and QDir::Hidden a temporary file whose
        // name starts with a dot. Just captions.txt may be there.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                        QDir::NoDotAndDotDot),
                 QStringList{records::CAPTIONS_FILE});
    }

    void merging_replaces_and_adds_entries() {
        const QString folder = fresh_folder("a|x\nb|y\n");
        // b is in both and takes the new caption, a is kept from the file, and the bar in c's
        // caption is written as "-".
        captions::merge_captions_file(folder, {{"b", "z"}, {"c", "w|v"}});
        QCOMPARE(file_content(folder), QByteArray("a|x\nb|z\nc|w-v\n"));
    }

    void merging_sorts_and_creates() {
        const QString folder = fresh_folder({}, false);
        // With nothing to merge the function returns before it touches the folder, so no empty
        // captions.txt appears.
        captions::merge_captions_file(folder, {});
        QVERIFY(!QFile::exists(QDir(folder).filePath(records::CAPTIONS_FILE)));

        captions::merge_captions_file(
            folder, {{"a.jpg", " spaced "}, {"B.jpg", "upper"}, {u8("\xc3\xa9.jpg"), "accent"}});
        // The order goes by character value, so "B" comes before "a" and the accented letter last.
        // The blanks around the caption are written as given; it is the reader that trims them.
        QCOMPARE(file_content(folder),
                 QByteArray("B.jpg|upper\na.jpg| spaced \n\xc3\xa9.jpg|accent\n"));
        QCOMPARE(captions::load_captions_from_file(folder).at("a.jpg"), QStringLiteral("spaced"));
    }

    // A name that captions.txt cannot hold as itself would hand its caption to another file
    // ("x.jpg|y.jpg|Injected" reads back as the caption of x.jpg): it is left out, the rest is
    // merged.
    void merging_leaves_out_names_it_cannot_hold() {
        const QString folder = fresh_folder("x.jpg|Mine\n");
        // One entry for each rule of is_writable_name: a bar, a line end, a control character
        // beyond ASCII (U+0085), a blank at one end and an empty name. Only ok.jpg passes.
        const CaptionMap entries{{"x.jpg|y.jpg", "Injected"},
                                 {"line\nbreak.jpg", "Split"},
                                 {u8("nel\xc2\x85.jpg"), "C1 control"},
                                 {" x.jpg", "Blank in front"},
                                 {"", "No name"},
                                 {"ok.jpg", "Fine"}};
        // In the order of the names.
        QCOMPARE(
            captions::merge_captions_file(folder, entries),
            (QStringList{"", " x.jpg", "line\nbreak.jpg", u8("nel\xc2\x85.jpg"), "x.jpg|y.jpg"}));
        // x.jpg keeps its own caption. Had " x.jpg" been written, it would have been trimmed to
        // x.jpg on the next read and stood as a second entry for that name.
        QCOMPARE(file_content(folder), QByteArray("ok.jpg|Fine\nx.jpg|Mine\n"));
        QVERIFY(captions::is_writable_name(u8("a b \xc3\xa9.jpg")));
    }

    // A first name that starts with U+FEFF keeps it: the reader takes the file's first U+FEFF
    // for a byte order mark.
    void a_first_name_starting_with_a_byte_order_mark_reads_back() {
        const QString folder = fresh_folder({}, false);
        const QString name = QChar(0xfeff) + QStringLiteral("a.jpg");
        captions::merge_captions_file(folder, {{name, "x"}});
        QCOMPARE(captions::load_captions_from_file(folder), (CaptionMap{{name, "x"}}));
        // Now b.jpg sorts first and the text no longer starts with U+FEFF, so no mark is added.
        // The name's own U+FEFF stands in the middle of the file and must survive there too.
        captions::merge_captions_file(folder, {{"b.jpg", "y"}});
        QCOMPARE(captions::load_captions_from_file(folder),
                 (CaptionMap{{name, "x"}, {"b.jpg", "y"}}));
    }

    void merging_keeps_each_entry_on_its_line() {
        const QString folder = fresh_folder({}, false);
        // CR LF is replaced as a pair before the single characters, so "cr\r\nlf" gets one blank
        // and not two.
        captions::merge_captions_file(folder, {{"a.jpg", "two\nlines|x"}, {"b.jpg", "cr\r\nlf"}});
        QCOMPARE(file_content(folder), QByteArray("a.jpg|two lines-x\nb.jpg|cr lf\n"));
    }

    // The rows fail at three different steps: encoding the new text, decoding the old file, and
    // writing into the folder. `named` is what the message has to mention. In the first row b.jpg
    // could be written, yet it must not be saved without c.jpg.
    void failed_merge_keeps_previous_content_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<CaptionMap>("entries");
        QTest::addColumn<bool>("read_only_folder");
        QTest::addColumn<bool>("encoding_error");
        QTest::addColumn<QString>("named");
        QTest::newRow("lone surrogate in a caption")
            << QByteArray("a.jpg|keep\n")
            << CaptionMap{{"b.jpg", "fine"}, {"c.jpg", QString(QChar(0xD800)) + "x"}} << false
            << true << "c.jpg";
        QTest::newRow("old file is not UTF-8")
            << QByteArray("a.jpg|caf\xe9\n") << CaptionMap{{"b.jpg", "new"}} << false << true
            << "captions.txt";
        QTest::newRow("read-only folder")
            << QByteArray("a.jpg|keep\n") << CaptionMap{{"b.jpg", "new"}} << true << false
            << "captions.txt";
    }
    void failed_merge_keeps_previous_content() {
        QFETCH(QByteArray, before);
        QFETCH(CaptionMap, entries);
        QFETCH(bool, read_only_folder);
        QFETCH(bool, encoding_error);
        QFETCH(QString, named);
        const QString folder = fresh_folder(before);
        // The folder loses its write permission, not the file: the new content is made as a second
        // file there and renamed over the old one, and both steps need a writable folder.
        if (read_only_folder)
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QString message;
        bool was_encoding_error = false;
        {
            // The guard lasts for the merge alone; the block ends before the permissions are given
            // back.
            test_support::WithoutFileOverride guard;
            try {
                captions::merge_captions_file(folder, entries);
            } catch (const common::EncodingError& e) {
                was_encoding_error = true;
                message = QString::fromUtf8(e.what());
            } catch (const std::runtime_error& e) {
                message = QString::fromUtf8(e.what());
            }
        }
        // Done before the checks, since a failed check leaves the function at once and the
        // temporary directory could not be emptied afterwards.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        QVERIFY2(!message.isEmpty(), "the merge reported success");
        // Both handlers record the message, but only the first sets the flag, so an encoding error
        // must arrive as its own type and the read-only folder must not.
        QCOMPARE(was_encoding_error, encoding_error);
        QVERIFY2(message.contains(named), qPrintable(message));
        QCOMPARE(file_content(folder), before);
        // A failed merge must leave no temporary file behind, not even a hidden one.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{records::CAPTIONS_FILE});
    }

    void merges_into_one_folder_do_not_lose_entries() {
        const QString folder = fresh_folder({}, false);
        constexpr int threads = 6;
        constexpr int merges = 15;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // Each merge reads the whole file and writes it all back. If two overlapped, the later
            // write would drop the other's entry, and fewer than 6 * 15 = 90 names would remain.
            // `t` is captured by value because the loop goes on changing it; `folder` may be a
            // reference because the threads are joined before it goes.
            workers.emplace_back([&folder, t] {
                for (int m = 0; m < merges; ++m)
                    captions::merge_captions_file(
                        folder, {{QStringLiteral("t%1-%2.jpg").arg(t).arg(m), "caption"}});
            });
        }
        for (auto& w : workers)
            w.join();
        QCOMPARE(captions::load_captions_from_file(folder).size(), size_t(threads * merges));
    }

    void the_generic_list_holds_114_distinct_captions() {
        QCOMPARE(captions::GENERIC_CAPTIONS.size(), 114);
        // get_caption excludes the last caption by the first place where its text occurs. A text
        // listed twice could thus be drawn again from its second place, so the captions have to be
        // distinct.
        QCOMPARE(QSet<QString>(captions::GENERIC_CAPTIONS.begin(), captions::GENERIC_CAPTIONS.end())
                     .size(),
                 114);
        QCOMPARE(captions::GENERIC_CAPTIONS.first(), QStringLiteral("I can't even"));
        // A caption added or removed further up would shift this one, which the first and last
        // entries alone would not show.
        QCOMPARE(captions::GENERIC_CAPTIONS[94],
                 QStringLiteral("Happy Monday! Let's make it a good one"));
        QCOMPARE(captions::GENERIC_CAPTIONS.last(), QStringLiteral("Here we go again"));
    }

    // Only "file" looks into the map and only "none" gives no caption. Any other mode, even an
    // unknown one, falls through to a generic caption, as does a name whose caption is missing or
    // empty.
    void the_mode_decides_between_the_file_a_generic_and_no_caption_data() {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("with_map");
        QTest::addColumn<QString>("expected"); // "<generic>" for any generic caption
        QTest::newRow("file, caption in map") << "a.jpg"
                                              << "file" << true << "From file";
        QTest::newRow("file, empty caption") << "d.jpg"
                                             << "file" << true << "<generic>";
        QTest::newRow("file, not in map") << "x.jpg"
                                          << "file" << true << "<generic>";
        QTest::newRow("file, name differs in case") << "A.jpg"
                                                    << "file" << true << "<generic>";
        QTest::newRow("file, no map") << "a.jpg"
                                      << "file" << false << "<generic>";
        QTest::newRow("auto ignores the map") << "a.jpg"
                                              << "auto" << true << "<generic>";
        QTest::newRow("unknown mode") << "a.jpg"
                                      << "sometimes" << true << "<generic>";
        QTest::newRow("none") << "a.jpg"
                              << "none" << true << "";
    }
    void the_mode_decides_between_the_file_a_generic_and_no_caption() {
        QFETCH(QString, filename);
        QFETCH(QString, mode);
        QFETCH(bool, with_map);
        QFETCH(QString, expected);
        const CaptionMap map{{"a.jpg", "From file"}, {"d.jpg", ""}};
        const QString caption = captions::get_caption(filename, mode, with_map ? &map : nullptr);
        // The draw is random, so the test can only ask whether the result is in the list.
        if (expected == u"<generic>")
            QVERIFY2(captions::GENERIC_CAPTIONS.contains(caption), qPrintable(caption));
        else
            QCOMPARE(caption, expected);
    }

    void generic_captions_never_repeat() {
        const CaptionMap map{{"a.jpg", "From file"}};
        QString previous;
        QSet<QString> seen;
        // 6000 draws are about 53 for each of the 114 captions, so one that never comes up points
        // to a fault in the draw and not to chance.
        for (int i = 0; i < 6000; ++i) {
            // x.jpg is not in the map, so even in "file" mode each of these calls draws a generic
            // caption.
            const QString generic = captions::get_caption(QStringLiteral("x.jpg"), "file", &map);
            QVERIFY2(generic != previous,
                     qPrintable(QStringLiteral("%1 twice at call %2").arg(generic).arg(i)));
            seen.insert(generic);
            previous = generic;
            // Map hits and empty captions in between leave the memory alone.
            if (i % 3 == 0)
                QCOMPARE(captions::get_caption(QStringLiteral("a.jpg"), "file", &map), "From file");
            // If such a call cleared the remembered caption, the next draw would be from all 114
            // again and repeat the previous one about once in 114 times, often enough over this
            // many rounds to be noticed.
            if (i % 5 == 0)
                QCOMPARE(captions::get_caption(QStringLiteral("a.jpg"), "none", &map), QString());
        }
        // Drawn from the whole list, not a corner of it.
        QCOMPARE(seen.size(), 114);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(CaptionsTest)
#include "captions_test.moc"
