/*
 * Exercises the text, ordering, time-seam, asset-path and staged-file helpers with Qt Test. A slot
 * whose name ends in _data fills a table, and Qt Test then runs the slot of the same name without
 * that suffix once per row, so the column names and types declared in the one must match the
 * QFETCH calls in the other. The slots that touch the disk work below a QTemporaryDir, which is
 * removed when the slot returns. The clock and sleep seams are process-wide, so the slot that
 * replaces them puts them back before it ends.
 */
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "common/paths.h"
#include "common/seams.h"
#include "common/staged_file.h"
#include "common/text.h"

using namespace Qt::StringLiterals;

class CommonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whole_numbers_allow_signs_blanks_and_single_underscores_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("plain") << "25" << true << 25LL;
        QTest::newRow("spaces around") << "  25 \t" << true << 25LL;
        QTest::newRow("plus sign") << "+7" << true << 7LL;
        QTest::newRow("minus sign") << "-5" << true << -5LL;
        QTest::newRow("zero") << "0" << true << 0LL;
        QTest::newRow("underscore between digits") << "1_000" << true << 1000LL;
        // From here on the value column is only a filler, because the test reads it for valid rows
        // alone.
        QTest::newRow("comma") << "1,000" << false << 0LL;
        QTest::newRow("letters") << "abc" << false << 0LL;
        QTest::newRow("decimal point") << "1.5" << false << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("sign alone") << "-" << false << 0LL;
        QTest::newRow("space after sign") << "- 5" << false << 0LL;
        QTest::newRow("double underscore") << "1__000" << false << 0LL;
        QTest::newRow("leading underscore") << "_1" << false << 0LL;
        QTest::newRow("trailing underscore") << "1_" << false << 0LL;
        // Twenty nines do not fit even an unsigned 64-bit integer, whose maximum is
        // 18446744073709551615, so this row is refused inside the digit loop and never reaches the
        // check against the signed limit.
        QTest::newRow("too large") << "99999999999999999999" << false << 0LL;
    }
    void whole_numbers_allow_signs_blanks_and_single_underscores() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qlonglong, value);
        const auto parsed = common::parse_whole_number(text);
        // This must pass before the value is read: QCOMPARE returns from the slot on failure, so
        // an empty optional is not dereferenced below.
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void names_sort_by_code_point() {
        // The last two names tell the two orders apart. U+1F600 is stored as the units D83D DE00,
        // so a comparison of plain UTF-16 units would put it before U+FFFD, while its code point
        // is the larger.
        QStringList names{QStringLiteral("beta"),
                          QStringLiteral("alpha"),
                          QStringLiteral("Alpha"),
                          QStringLiteral("Zed"),
                          QStringLiteral("apple"),
                          QString::fromUtf8("\xef\xbf\xbd"),      // U+FFFD
                          QString::fromUtf8("\xf0\x9f\x98\x80")}; // U+1F600, a surrogate pair
        common::sort_codepoint(names);
        QCOMPARE(names, (QStringList{"Alpha", "Zed", "alpha", "apple", "beta",
                                     QString::fromUtf8("\xef\xbf\xbd"),
                                     QString::fromUtf8("\xf0\x9f\x98\x80")}));
    }

    // A name as UTF-16 against a name as UTF-8, in the order of the UTF-8 bytes, which is the
    // order codepoint_less gives the decoded names.
    void utf16_against_utf8_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80"); // U+1F600, two code units
        // In UTF-8 this character starts with EF and the emoji with F0, so the emoji is the
        // greater; in UTF-16 it is FF21 against D83D, which gives the opposite answer.
        const QString ffxx = QString::fromUtf8("\xef\xbc\xa1");      // U+FF21
        QTest::newRow("equal") << "img_01.jpg"
                               << "img_01.jpg" << 0;
        QTest::newRow("capital first") << "Zed.jpg"
                                       << "apple.jpg" << -1;
        QTest::newRow("prefix") << "img.jpg"
                                << "img.jpg2" << -1;
        QTest::newRow("longer") << "img.jpg2"
                                << "img.jpg" << 1;
        // The first letter is C3 A9 in UTF-8, and C3 is greater than the 65 of a plain "e", so the
        // accented name comes second.
        QTest::newRow("two-byte character") << u"\u00e9t\u00e9.jpg"_s << "ete.jpg" << 1;
        QTest::newRow("equal beyond ASCII") << emoji + ffxx << emoji + ffxx << 0;
        QTest::newRow("emoji after U+FFxx") << emoji << ffxx << 1;
        QTest::newRow("U+FFxx before emoji") << ffxx + "z" << emoji + "a" << -1;
        // The two letters are C3 A9 and C3 AA: the lead bytes agree and the second byte decides.
        QTest::newRow("differs in a later byte") << u"\u00e9"_s << u"\u00ea"_s << -1;
    }
    void utf16_against_utf8() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // compare_codepoint gives a byte difference and not a fixed -1 or 1. "Zed.jpg" against
        // "apple.jpg" yields 90 - 97 = -7, which this folds to -1.
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        QCOMPARE(sign(common::compare_codepoint(a, b.toUtf8())), order);
        // Swapping the sides must flip the sign, which also sends each name through both the
        // UTF-16 and the UTF-8 parameter.
        QCOMPARE(sign(common::compare_codepoint(b, a.toUtf8())), -order);
        QCOMPARE(common::codepoint_less(a, b), order < 0);
        // A UTF-8 name cut inside its last character.
        if (order == 0 && !a.isEmpty())
            QVERIFY(common::compare_codepoint(a, a.toUtf8().chopped(1)) > 0);
    }

    void first_characters_counts_characters_not_code_units() {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units
        // Three emoji are six code units; two characters must give four units, where a plain
        // left(2) would give one emoji.
        QCOMPARE(common::first_characters(emoji.repeated(3), 2), emoji.repeated(2));
        QCOMPARE(common::first_characters(QStringLiteral("ab") + emoji, 3),
                 QStringLiteral("ab") + emoji);
        QCOMPARE(common::first_characters(QStringLiteral("short"), 20), QStringLiteral("short"));
    }

    void seams_can_be_replaced() {
        QList<double> pauses;
        // The replacement holds a reference to a local list, so it has to be taken out again
        // before this slot returns.
        common::set_sleep_function([&](double s) { pauses.append(s); });
        common::sleep_seconds(2.0);
        common::set_sleep_function({});
        QCOMPARE(pauses, QList<double>{2.0});

        const QDateTime fixed(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
        common::set_clock_function([&] { return fixed; });
        QCOMPARE(common::now(), fixed);
        common::set_clock_function({});
        // With the replacement gone the clock must move away from the fixed moment in 2024.
        QVERIFY(common::now() != fixed);
    }

    // Rounding is exact: a tie goes to the even neighbour, never to whichever side a binary
    // fraction lands on.
    void percentages_round_ties_to_even_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing to count yet") << 0 << 0 << "0%";
        // A total of 0 has to be answered before the division, whatever the count of finished
        // items says.
        QTest::newRow("done while total is 0") << 5 << 0 << "0%";
        QTest::newRow("12.5 to even 12") << 1 << 8 << "12%";
        QTest::newRow("37.5 to even 38") << 3 << 8 << "38%";
        QTest::newRow("2.5 to even 2") << 1 << 40 << "2%";
        QTest::newRow("7.5 to even 8") << 3 << 40 << "8%";
        QTest::newRow("0.5 to even 0") << 1 << 200 << "0%";
        QTest::newRow("a third down") << 1 << 3 << "33%";
        QTest::newRow("two thirds up") << 2 << 3 << "67%";
        // In doubles 0.29 * 100 comes to slightly less than 29, so truncating it would show 28%;
        // integer arithmetic gives 29 with no remainder.
        QTest::newRow("29 of 100 exactly") << 29 << 100 << "29%";
        QTest::newRow("all") << 7 << 7 << "100%";
        QTest::newRow("all of 200") << 200 << 200 << "100%";
    }
    void percentages_round_ties_to_even() {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, text);
        QCOMPARE(common::percent_text(done, total), text);
    }

    void durations_as_players_show_them_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << QStringLiteral("0:00");
        QTest::newRow("rounds to the nearest second") << 41.6 << QStringLiteral("0:42");
        QTest::newRow("minutes") << 134.0 << QStringLiteral("2:14");
        // 3723 is 1 * 3600 + 2 * 60 + 3, so both the minutes and the seconds need a leading zero.
        QTest::newRow("hours") << 3723.0 << QStringLiteral("1:02:03");
        QTest::newRow("not a number") << std::nan("") << QStringLiteral("0:00");
    }
    void durations_as_players_show_them() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(common::duration_text(seconds), text);
    }

    void assets_are_found_beside_the_program_before_the_installed_folder_data() {
        QTest::addColumn<QStringList>("folders"); // made under a temporary root
        QTest::addColumn<QString>("file");        // made as a plain file; empty: none
        QTest::addColumn<QString>("expected");    // relative to the root
        const QString installed = QStringLiteral("share/tandrel/assets");
        QTest::newRow("build tree") << QStringList{u"bin/assets"_s} << QString() << "bin/assets";
        QTest::newRow("installed") << QStringList{u"bin"_s, installed} << QString() << installed;
        QTest::newRow("beside wins")
            << QStringList{u"bin/assets"_s, installed} << QString() << "bin/assets";
        QTest::newRow("none") << QStringList{u"bin"_s} << QString() << "bin/assets";
        // The parent folder is made and "assets" inside it is a plain file, so a check for mere
        // existence would wrongly choose it.
        QTest::newRow("a file is no folder")
            << QStringList{u"bin"_s, u"share/tandrel"_s} << installed << "bin/assets";
    }

    void assets_are_found_beside_the_program_before_the_installed_folder() {
        QFETCH(QStringList, folders);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QTemporaryDir root;
        for (const QString& folder : folders)
            QVERIFY(QDir(root.path()).mkpath(folder));
        if (!file.isEmpty()) {
            // Opening for writing is enough to create the file; it stays empty and is closed when
            // the object goes out of scope.
            QFile plain(root.filePath(file));
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        QCOMPARE(common::assets_dir_for(root.filePath(QStringLiteral("bin"))),
                 root.filePath(expected));
    }

    // A staged file replaces what stands at its destination, a link included, and never writes
    // through the link; one that is not committed leaves nothing behind.
    void staged_file_replaces_a_link_without_following_it() {
        QTemporaryDir dir;
        const QString outside = dir.filePath("outside.txt");
        const QString folder = dir.filePath("folder");
        QVERIFY(QDir().mkpath(folder));
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write("kept") == 4);
        target.close();
        const QString destination = QDir(folder).filePath("captions.txt");
        QVERIFY(QFile::link(outside, destination));

        {
            // Leaves its scope without a commit. The same destination is staged again afterwards,
            // and the final directory listing shows whether this attempt left a file.
            common::StagedFile abandoned(destination);
            QVERIFY(abandoned.open());
            QVERIFY(abandoned.write("lost", 4));
        }
        common::StagedFile file(destination);
        QVERIFY(file.open());
        QVERIFY(file.write("new", 3));
        QVERIFY2(file.commit(true), qPrintable(file.error_string()));

        // Checked before reading: through a link that was still there, the read below would return
        // the outside file's bytes.
        QVERIFY(!QFileInfo(destination).isSymLink());
        QFile written(destination);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("new"));
        QFile untouched(outside);
        QVERIFY(untouched.open(QIODevice::ReadOnly));
        QCOMPARE(untouched.readAll(), QByteArray("kept"));
        // Hidden and system entries are listed too, so a leftover staging file would show up
        // beside captions.txt and fail the comparison.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"captions.txt"});
    }
};

QTEST_GUILESS_MAIN(CommonTest)
#include "common_test.moc"
