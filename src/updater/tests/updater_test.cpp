/*
 * Checks how version texts are parsed and what the update check concludes from a backend's reply.
 * Two table-driven tests each pair a data slot with a slot of the same name, and Qt Test runs the
 * latter once per row. The parser is called directly, while the check goes over real HTTP to a
 * loopback server that serves the row's status and body. The expected update flags hold only while
 * APP_VERSION is 1.0.0, so raising it means revising those rows.
 */
#include <QTest>

#include "http/tests/closed_port.h"
#include "support/loopback_server.h"
#include "updater/updater.h"

using test_support::LoopbackServer;
using updater::Version;

// Version is an alias of std::vector<long long>; the test table stores its cells by meta type, so
// the type must be known to Qt for addColumn and QFETCH.
Q_DECLARE_METATYPE(Version)

class UpdaterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versions_are_dotted_whole_numbers_or_zero_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Version>("version");
        QTest::newRow("three pieces") << "1.2.3" << Version{1, 2, 3};
        // The braces make a one-element list holding 10, not ten zeros.
        QTest::newRow("one piece") << "10" << Version{10};
        QTest::newRow("four pieces") << "1.0.0.0" << Version{1, 0, 0, 0};
        QTest::newRow("blanks around") << " 1.2.0 " << Version{1, 2, 0};
        // Trimming the whole text leaves the inner blanks, so the pieces are "1", " 2 " and "+3",
        // and the number parser has to accept each as it is.
        QTest::newRow("blanks and signs in pieces") << "1. 2 .+3" << Version{1, 2, 3};
        QTest::newRow("negative piece") << "1.-1" << Version{1, -1};
        // One bad piece discards the whole version: "v1" fails, so the valid 1 after it is not
        // kept.
        QTest::newRow("leading letter") << "v1.1" << Version{0, 0, 0};
        QTest::newRow("suffix") << "1.2.3-beta" << Version{0, 0, 0};
        QTest::newRow("empty piece") << "1..2" << Version{0, 0, 0};
        QTest::newRow("trailing dot") << "1.2." << Version{0, 0, 0};
        // Splitting an empty text still yields one empty piece, which is no number; the result is
        // therefore 0, 0, 0 and not an empty Version.
        QTest::newRow("empty") << "" << Version{0, 0, 0};
    }
    void versions_are_dotted_whole_numbers_or_zero() {
        QFETCH(QString, text);
        QFETCH(Version, version);
        QCOMPARE(updater::_parse_version(text), version);
    }

    void the_check_compares_versions_and_reads_the_reply_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("has_result");
        QTest::addColumn<bool>("update_available");
        QTest::addColumn<bool>("force_update");
        QTest::addColumn<QString>("latest_version");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("download_url");
        const QString site = config::WEBSITE_URL;
        QTest::newRow("newer patch, no min_version")
            << 200 << QByteArray("{\"latest_version\": \"1.0.1\"}") << true << true << false
            << "1.0.1"
            << "" << site;
        // 1.0 is the start of 1.0.0 and so compares as smaller: missing pieces do not count as
        // zeros.
        QTest::newRow("shorter equal start is older")
            << 200 << QByteArray("{\"latest_version\": \"1.0\"}") << true << false << false << "1.0"
            << "" << site;
        QTest::newRow("longer equal start is newer")
            << 200 << QByteArray("{\"latest_version\": \"1.0.0.0\"}") << true << true << false
            << "1.0.0.0"
            << "" << site;
        QTest::newRow("same version") << 200 << QByteArray("{\"latest_version\": \"1.0.0\"}")
                                      << true << false << false << "1.0.0"
                                      << "" << site;
        // Blanks are dropped only for the comparison; the text to display keeps them.
        QTest::newRow("blanks around, kept as received")
            << 200 << QByteArray("{\"latest_version\": \" 1.2.0 \"}") << true << true << false
            << " 1.2.0 "
            << "" << site;
        QTest::newRow("leading v never announces")
            << 200 << QByteArray("{\"latest_version\": \"v1.1\"}") << true << false << false
            << "v1.1"
            << "" << site;
        // The number is displayed as "2" but parses as 0, 0, 0, so it announces nothing although 2
        // would exceed 1.0.0.
        QTest::newRow("number instead of text")
            << 200 << QByteArray("{\"latest_version\": 2}") << true << false << false << "2"
            << "" << site;
        // The two flags are independent: nothing newer is on offer, yet 1.0.0 < 1.0.1 forces an
        // update.
        QTest::newRow("min_version above the running one forces")
            << 200 << QByteArray("{\"latest_version\": \"1.0.0\", \"min_version\": \"1.0.1\"}")
            << true << false << true << "1.0.0"
            << "" << site;
        QTest::newRow("unparsable min_version never forces")
            << 200 << QByteArray("{\"latest_version\": \"2.0\", \"min_version\": \"two\"}") << true
            << true << false << "2.0"
            << "" << site;
        QTest::newRow("message and download address")
            << 200
            << QByteArray("{\"latest_version\": \"1.1.0\", \"message\": \"Faster uploads\", "
                          "\"download_url\": \"https://example.org/get\"}")
            << true << true << false << "1.1.0"
            << "Faster uploads"
            << "https://example.org/get";
        QTest::newRow("empty download address stays empty")
            << 200 << QByteArray("{\"latest_version\": \"1.1.0\", \"download_url\": \"\"}") << true
            << true << false << "1.1.0"
            << ""
            << "";
        // Only an absent member falls back to the web site; a null one gives an empty address.
        QTest::newRow("null download address names none")
            << 200 << QByteArray("{\"latest_version\": \"1.1.0\", \"download_url\": null}") << true
            << true << false << "1.1.0"
            << ""
            << "";
        QTest::newRow("empty object: all defaults") << 200 << QByteArray("{}") << true << false
                                                    << false << config::APP_VERSION << "" << site;
        // In rows without a result the columns after has_result are fillers, since the test
        // returns before comparing them.
        QTest::newRow("status 500")
            << 500 << QByteArray("{\"latest_version\": \"9.0.0\"}") << false << false << false << ""
            << ""
            << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << false << false << ""
                                  << ""
                                  << "";
        QTest::newRow("JSON array")
            << 200 << QByteArray("[\"9.0.0\"]") << false << false << false << ""
            << ""
            << "";
    }
    void the_check_compares_versions_and_reads_the_reply() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, has_result);
        QFETCH(bool, update_available);
        QFETCH(bool, force_update);
        QFETCH(QString, latest_version);
        QFETCH(QString, message);
        QFETCH(QString, download_url);
        LoopbackServer server;
        server.reply("GET", "/version", status, reply);
        const auto result = updater::check_for_updates(server.base_url());
        QCOMPARE(result.has_value(), has_result);
        // Checked before the early return, so rows that expect no result also prove that the
        // request reached the server.
        const auto got = server.requests().at(0);
        QCOMPARE(got.method, QString("GET"));
        QVERIFY(got.query.isEmpty());
        if (!result)
            return;
        QCOMPARE(result->update_available, update_available);
        QCOMPARE(result->force_update, force_update);
        QCOMPARE(result->latest_version, latest_version);
        QCOMPARE(result->message, message);
        QCOMPARE(result->download_url, download_url);
    }

    void no_connection_gives_no_result() {
        QVERIFY(!updater::check_for_updates(http_test::closed_port_url("")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(UpdaterTest)
#include "updater_test.moc"
