#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "common/seams.h"
#include "common/staged_file.h"
#include "common/text.h"

class CommonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whole_numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("plain") << "25" << true << 25LL;
        QTest::newRow("spaces around") << "  25 \t" << true << 25LL;
        QTest::newRow("plus sign") << "+7" << true << 7LL;
        QTest::newRow("minus sign") << "-5" << true << -5LL;
        QTest::newRow("zero") << "0" << true << 0LL;
        QTest::newRow("underscore between digits") << "1_000" << true << 1000LL;
        QTest::newRow("comma") << "1,000" << false << 0LL;
        QTest::newRow("letters") << "abc" << false << 0LL;
        QTest::newRow("decimal point") << "1.5" << false << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("sign alone") << "-" << false << 0LL;
        QTest::newRow("space after sign") << "- 5" << false << 0LL;
        QTest::newRow("double underscore") << "1__000" << false << 0LL;
        QTest::newRow("leading underscore") << "_1" << false << 0LL;
        QTest::newRow("trailing underscore") << "1_" << false << 0LL;
        QTest::newRow("too large") << "99999999999999999999" << false << 0LL;
    }
    void whole_numbers() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qlonglong, value);
        const auto parsed = common::parse_whole_number(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void codepoint_order() {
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

    void first_characters_counts_characters_not_code_units() {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units
        QCOMPARE(common::first_characters(emoji.repeated(3), 2), emoji.repeated(2));
        QCOMPARE(common::first_characters(QStringLiteral("ab") + emoji, 3),
                 QStringLiteral("ab") + emoji);
        QCOMPARE(common::first_characters(QStringLiteral("short"), 20), QStringLiteral("short"));
    }

    void seams_can_be_replaced() {
        QList<double> pauses;
        common::set_sleep_function([&](double s) { pauses.append(s); });
        common::sleep_seconds(2.0);
        common::set_sleep_function({});
        QCOMPARE(pauses, QList<double>{2.0});

        const QDateTime fixed(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
        common::set_clock_function([&] { return fixed; });
        QCOMPARE(common::now(), fixed);
        common::set_clock_function({});
        QVERIFY(common::now() != fixed);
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
            common::StagedFile abandoned(destination);
            QVERIFY(abandoned.open());
            QVERIFY(abandoned.write("lost", 4));
        }
        common::StagedFile file(destination);
        QVERIFY(file.open());
        QVERIFY(file.write("new", 3));
        QVERIFY2(file.commit(true), qPrintable(file.error_string()));

        QVERIFY(!QFileInfo(destination).isSymLink());
        QFile written(destination);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("new"));
        QFile untouched(outside);
        QVERIFY(untouched.open(QIODevice::ReadOnly));
        QCOMPARE(untouched.readAll(), QByteArray("kept"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"captions.txt"});
    }
};

QTEST_GUILESS_MAIN(CommonTest)
#include "common_test.moc"
