// The post-times codec: the one text form of a Page's daily post times.
#include <QTest>

#include "records/post_times.h"

using records::PostTime;

// Checks the writer against exact text and the reader against a table of accepted and rejected
// inputs. No test depends on another.
class RecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Compares the exact text, spaces after commas included, so a change of spacing fails here
    // even though the reader would still accept it. The empty list must give "[]" rather than
    // empty text, which the reader rejects.
    void post_times_are_written_as_a_json_list_of_pairs() {
        QCOMPARE(records::post_times_to_json({{11, 45}, {20, 30}}),
                 QStringLiteral("[[11, 45], [20, 30]]"));
        QCOMPARE(records::post_times_to_json({}), QStringLiteral("[]"));
    }

    // Qt Test runs this first, pairing it by the _data suffix, and then calls the test once per
    // row. Rejected rows carry an empty list only to fill the column.
    void only_lists_of_hour_minute_pairs_are_read_as_post_times_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<PostTime>>("times");
        QTest::newRow("schema default")
            << "[[11,45],[20,30]]" << true << QList<PostTime>{{11, 45}, {20, 30}};
        // Neither ascending nor descending, so sorting in the reader would show; it also covers
        // both ends of the hour and minute ranges.
        QTest::newRow("stored order kept") << "[[20, 30], [0, 0], [23, 59]]" << true
                                           << QList<PostTime>{{20, 30}, {0, 0}, {23, 59}};
        QTest::newRow("empty list") << "[]" << true << QList<PostTime>{};
        QTest::newRow("whole number written as decimal")
            << "[[11.0, 5]]" << true << QList<PostTime>{{11, 5}};
        QTest::newRow("hour 24") << "[[24, 0]]" << false << QList<PostTime>{};
        QTest::newRow("minute 60") << "[[1, 60]]" << false << QList<PostTime>{};
        QTest::newRow("negative") << "[[-1, 0]]" << false << QList<PostTime>{};
        QTest::newRow("fraction") << "[[11.5, 0]]" << false << QList<PostTime>{};
        QTest::newRow("text numbers") << "[[\"11\", \"45\"]]" << false << QList<PostTime>{};
        QTest::newRow("three elements") << "[[11, 45, 0]]" << false << QList<PostTime>{};
        QTest::newRow("not a list") << "{\"h\": 1}" << false << QList<PostTime>{};
        QTest::newRow("not JSON") << "11:45" << false << QList<PostTime>{};
        // Whole and valid JSON, so only the range check rejects it.
        QTest::newRow("huge number") << "[[1e300, 0]]" << false << QList<PostTime>{};
    }
    void only_lists_of_hour_minute_pairs_are_read_as_post_times() {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        QFETCH(QList<PostTime>, times);
        const auto parsed = records::parse_post_times(json);
        QCOMPARE(parsed.has_value(), valid);
        // A rejected input has no value to dereference.
        if (valid)
            QCOMPARE(*parsed, times);
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "records_test.moc"
