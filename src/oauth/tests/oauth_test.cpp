/*
 * Drives the login relay against a scripted HTTP server on the loopback interface, and the import
 * against a real database in a temporary home. Poll tests pair a FakeBackend, which plays its
 * replies one per request, with a FakeSleep, which records the pauses and lets 150 rounds run
 * without waiting. Expected texts, reports and pause lengths are written out here, so a change of
 * wording or interval in the code under test fails a test. init and cleanup run around every test,
 * also those that leave the database alone.
 */
#include <mutex>
#include <thread>

#include <QDesktopServices>
#include <QTest>
#include <QUrl>

#include <httplib.h>

#include "common/seams.h"
#include "database/database.h"
#include "http/tests/closed_port.h"
#include "oauth/oauth.h"
#include "records/post_times.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

using test_support::LoopbackServer;

namespace {

// Copies of constants that are private to oauth.cpp; the wording is what callers of the poll
// receive, so both places have to change together.
const QString WAITING = QStringLiteral("Waiting for Facebook authorization...");
const QString RETRY = QStringLiteral("Connection issue, retrying...");

// A backend whose status endpoint answers with the scripted replies in turn ("500" stands for
// an error status), repeating the last one once the script is used up.
class FakeBackend {
public:
    // The script must hold at least one reply: last() is evaluated on each request, even while
    // replies are left.
    explicit FakeBackend(QList<QByteArray> script) : m_script(std::move(script)) {
        server.on("GET", "/auth/facebook/status/.*",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      // The handler runs on a thread of the server, while the test reads from its
                      // own, so the counter and the targets share one lock.
                      std::lock_guard lock(m_mutex);
                      targets.append(QString::fromStdString(req.target));
                      // Past the end value() falls back to the last reply: with two replies,
                      // requests 0 and 1 take them in turn and request 2 gets the second again.
                      const QByteArray reply = m_script.value(m_served, m_script.last());
                      ++m_served;
                      if (reply == "500") {
                          res.status = 500;
                          res.set_content("{\"detail\": \"busy\"}", "application/json");
                      } else {
                          res.set_content(reply.toStdString(), "application/json");
                      }
                  });
    }
    QStringList status_targets() {
        std::lock_guard lock(m_mutex);
        return targets;
    }

    LoopbackServer server;

private:
    QList<QByteArray> m_script;
    int m_served = 0;
    std::mutex m_mutex;
    QStringList targets;
};

// Counts the pauses of the poll instead of sleeping.
class FakeSleep {
public:
    // The installed function holds a pointer to this object, so the object has to outlive the poll
    // and must not be copied or moved.
    FakeSleep() {
        common::set_sleep_function([this](double seconds) { pauses.append(seconds); });
    }
    // Takes the function out before pauses is destroyed; without this a later pause would write to
    // a dead object.
    ~FakeSleep() { common::set_sleep_function({}); }
    QList<double> pauses;
};

QList<oauth::PageEntry> entries(std::initializer_list<oauth::PageEntry> list) {
    return list;
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows of a slot from the one with the same
// name plus _data. init and cleanup are special names and may stand anywhere among them.
class OAuthTest : public QObject {
    Q_OBJECT

public Q_SLOTS:
    // Must stay a slot: QDesktopServices finds it by the name given to setUrlHandler and calls it
    // through the meta-object system.
    void record_url(const QUrl& url) { m_opened.append(url.toString()); }

private Q_SLOTS:
    void start_returns_session_and_address() {
        LoopbackServer server;
        server.reply("POST", "/auth/facebook/start", 200,
                     "{\"session_id\": \"s-1\", \"auth_url\": \"https://login.example/x?y=1\"}");
        const auto start = oauth::start_oauth_flow(server.base_url());
        QVERIFY2(start.has_value(), qPrintable(start ? QString() : start.error()));
        QCOMPARE(start->session_id, QString("s-1"));
        QCOMPARE(start->auth_url, QString("https://login.example/x?y=1"));
        const auto got = server.requests().at(0);
        QCOMPARE(got.method, QString("POST"));
        QVERIFY(got.query.isEmpty());
        QVERIFY(got.body.isEmpty());
        QCOMPARE(got.header("content-length"), QString("0"));
    }

    void a_bad_start_reply_is_named_in_the_error_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        // The first three rows fail inside http::send and carry the connection prefix; the last
        // three are proper JSON objects that _read_start_reply turns down, with a text that names
        // the member.
        QTest::newRow("error status")
            << 503 << QByteArray("{}") << "Failed to connect to server: HTTP 503";
        QTest::newRow("not JSON")
            << 200 << QByteArray("<html>")
            << "Failed to connect to server: Reply is not valid JSON: illegal "
               "value at offset 1";
        QTest::newRow("JSON array")
            << 200 << QByteArray("[]") << "Failed to connect to server: Reply is not a JSON object";
        QTest::newRow("no session_id") << 200 << QByteArray("{\"auth_url\": \"https://a.b\"}")
                                       << "Server response is missing 'session_id'";
        QTest::newRow("no auth_url") << 200 << QByteArray("{\"session_id\": \"s\"}")
                                     << "Server response is missing 'auth_url'";
        QTest::newRow("session_id not text")
            << 200 << QByteArray("{\"session_id\": 5, \"auth_url\": \"https://a.b\"}")
            << "Server response is missing 'session_id'";
    }
    void a_bad_start_reply_is_named_in_the_error() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        LoopbackServer server;
        server.reply("POST", "/auth/facebook/start", status, reply);
        const auto start = oauth::start_oauth_flow(server.base_url());
        QVERIFY(!start.has_value());
        QCOMPARE(start.error(), error);
    }

    void a_start_without_connection_fails_with_the_reason() {
        const auto start = oauth::start_oauth_flow(http_test::closed_port_url(""));
        QVERIFY(!start.has_value());
        // The prefix has 29 characters, so a size above 30 means that at least two characters of
        // reason follow it. The reason's own wording is left open.
        QVERIFY2(start.error().startsWith("Failed to connect to server: ") &&
                     start.error().size() > 30,
                 qPrintable(start.error()));
    }

    void only_web_addresses_are_opened_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://www.facebook.com/dialog/oauth?x=1" << true;
        QTest::newRow("http") << "http://127.0.0.1:8000/login" << true;
        QTest::newRow("capital scheme") << "HTTPS://example.com/a" << true;
        // Only tolerant parsing takes the bare "|"; a strict parse would make the address invalid
        // and leave it unopened.
        QTest::newRow("unencoded bar in the query")
            << "https://www.facebook.com/v21.0/dialog/oauth?client_id=1|2&scope=a,b" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("other scheme") << "ftp://example.com/" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("empty") << "" << false;
    }
    void only_web_addresses_are_opened() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        // Handlers cover the refused schemes too, so that an address let through by mistake is
        // recorded here and starts no program.
        for (const char* scheme : {"http", "https", "file", "javascript", "ftp"})
            QDesktopServices::setUrlHandler(scheme, this, "record_url");
        m_opened.clear();
        oauth::open_browser_auth(address);
        // Removed before the check, because QCOMPARE returns from the slot on failure and would
        // leave them installed for later rows.
        for (const char* scheme : {"http", "https", "file", "javascript", "ftp"})
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
    }

    void the_poll_waits_retries_and_ends_as_the_server_says_data() {
        QTest::addColumn<QList<QByteArray>>("script");
        QTest::addColumn<QStringList>("reports");
        // Number of Pages expected, or -1 when the poll must end with an error.
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("error");
        const QByteArray pending = "{\"status\": \"pending\"}";
        const QByteArray two_pages =
            "{\"status\": \"completed\", \"pages\": ["
            "{\"page_id\": \"111\", \"page_name\": \"Cats\", \"access_token\": \"T1\"},"
            "{\"page_id\": \"222\", \"page_name\": \"Dogs\", \"access_token\": \"T2\"}]}";
        // Three pending replies give three reports, and the fourth ends the poll without one: four
        // requests, three pauses.
        QTest::newRow("pending three times, then two pages")
            << QList<QByteArray>{pending, pending, pending, two_pages}
            << QStringList{WAITING, WAITING, WAITING} << 2 << "";
        QTest::newRow("failed request in the middle")
            << QList<QByteArray>{pending, "500", pending, two_pages}
            << QStringList{WAITING, RETRY, WAITING} << 2 << "";
        // The second reply is valid JSON but no object; both count as failed requests, not as an
        // end.
        QTest::newRow("reply not JSON, then an array")
            << QList<QByteArray>{"<html>", "[1]", two_pages} << QStringList{RETRY, RETRY} << 2
            << "";
        // These rounds pause like the others but stay silent, so the reports alone do not tell how
        // many requests were made.
        QTest::newRow("unknown status and no status: no report")
            << QList<QByteArray>{"{\"status\": \"waiting\"}", "{}", two_pages} << QStringList{} << 2
            << "";
        QTest::newRow("completed without pages")
            << QList<QByteArray>{"{\"status\": \"completed\"}"} << QStringList{} << 0 << "";
        QTest::newRow("error with its text")
            << QList<QByteArray>{pending, "{\"status\": \"error\", \"error\": \"User denied\"}"}
            << QStringList{WAITING} << -1 << "User denied";
        QTest::newRow("error without text") << QList<QByteArray>{"{\"status\": \"error\"}"}
                                            << QStringList{} << -1 << "Authorization failed";
        QTest::newRow("page entry without its token")
            << QList<QByteArray>{"{\"status\": \"completed\", \"pages\": [{\"page_id\": \"1\", "
                                 "\"page_name\": \"A\"}]}"}
            << QStringList{} << -1
            << "Server sent an invalid page entry: 'access_token' is missing or not text";
        QTest::newRow("page id that is not text")
            << QList<QByteArray>{"{\"status\": \"completed\", \"pages\": [{\"page_id\": 1, "
                                 "\"page_name\": \"A\", \"access_token\": \"T\"}]}"}
            << QStringList{} << -1
            << "Server sent an invalid page entry: 'page_id' is missing or not text";
        QTest::newRow("page entry not an object")
            << QList<QByteArray>{"{\"status\": \"completed\", \"pages\": [\"x\"]}"} << QStringList{}
            << -1 << "Server sent an invalid page entry: 'page_id' is missing or not text";
        QTest::newRow("pages not a list")
            << QList<QByteArray>{"{\"status\": \"completed\", \"pages\": {}}"} << QStringList{}
            << -1 << "Server sent an invalid page list";
    }
    void the_poll_waits_retries_and_ends_as_the_server_says() {
        QFETCH(QList<QByteArray>, script);
        QFETCH(QStringList, reports);
        QFETCH(int, pages);
        QFETCH(QString, error);
        FakeBackend backend(script);
        FakeSleep sleep;
        QStringList seen;
        const auto result = oauth::poll_oauth_status(
            "sess", [&](const QString& r) { seen.append(r); }, backend.server.base_url());
        QCOMPARE(seen, reports);
        QCOMPARE(result ? QString() : result.error(), error);
        QCOMPARE(result.has_value(), pages >= 0);
        if (pages >= 0)
            QCOMPARE(result->size(), pages);
        // One pause after every request that did not end the poll.
        const int requests = int(backend.status_targets().size());
        // The number of requests is taken from the server, so silent rounds count too: three
        // requests in the "unknown status" row give two pauses of 2.0.
        QCOMPARE(sleep.pauses, QList<double>(requests - 1, 2.0));
    }

    void poll_reads_the_entries() {
        FakeBackend backend({"{\"status\": \"completed\", \"pages\": [{\"page_id\": \"111\", "
                             "\"page_name\": \"Cats & Co\", \"access_token\": \"EAAT1\", "
                             "\"extra\": 1}]}"});
        FakeSleep sleep;
        const auto result = oauth::poll_oauth_status("s", {}, backend.server.base_url());
        QVERIFY(result && result->size() == 1);
        QCOMPARE(result->at(0).page_id, QString("111"));
        QCOMPARE(result->at(0).page_name, QString("Cats & Co"));
        QCOMPARE(result->at(0).access_token, QString("EAAT1"));
    }

    void poll_gives_up_after_150_requests() {
        // One pending reply, repeated without end, so only the limit can stop the poll.
        FakeBackend backend({"{\"status\": \"pending\"}"});
        FakeSleep sleep;
        QStringList seen;
        std::thread::id callback_thread;
        std::thread::id poll_thread;
        oauth::PollResult result;
        // On a worker, as the dialog runs it: the reports come on that worker.
        std::thread worker([&] {
            poll_thread = std::this_thread::get_id();
            result = oauth::poll_oauth_status(
                "sess",
                [&](const QString& r) {
                    seen.append(r);
                    callback_thread = std::this_thread::get_id();
                },
                backend.server.base_url());
        });
        // The worker writes result, seen and both ids without a lock; join() is what makes reading
        // them below allowed.
        worker.join();
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), QString("Authorization timed out. Please try again."));
        QCOMPARE(backend.status_targets().size(), 150);
        // The limit is made of pauses only: 150 x 2 = 300 seconds, the last pause coming after the
        // last request.
        QCOMPARE(sleep.pauses, QList<double>(150, 2.0));
        QCOMPARE(seen, QStringList(150, WAITING));
        // A callback that was never called would leave a default id, which matches no thread, so
        // this cannot pass by accident.
        QVERIFY(callback_thread == poll_thread);
    }

    void poll_keeps_going_without_connection() {
        FakeSleep sleep;
        int retries = 0;
        // Each of the attempts is refused and reported; the poll still goes through all its rounds
        // rather than stopping at the first.
        const auto result = oauth::poll_oauth_status(
            "s", [&](const QString& r) { retries += r == RETRY; }, http_test::closed_port_url(""));
        QCOMPARE(retries, 150);
        QCOMPARE(sleep.pauses.size(), 150);
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), QString("Authorization timed out. Please try again."));
    }

    void session_id_is_one_path_segment_data() {
        QTest::addColumn<QString>("session_id");
        QTest::addColumn<QString>("target");
        QTest::newRow("plain") << "abc-DEF_123"
                               << "/auth/facebook/status/abc-DEF_123";
        // Left as it is, this identifier would climb out of the status path, start a query at "?"
        // and lose all from "#" on. Dots are escaped as well, as the next row shows.
        QTest::newRow("separators") << "../x/y?z=1#f"
                                    << "/auth/facebook/status/%2E%2E%2Fx%2Fy%3Fz%3D1%23f";
        QTest::newRow("blank and dot") << "a b.c"
                                       << "/auth/facebook/status/a%20b%2Ec";
    }
    void session_id_is_one_path_segment() {
        QFETCH(QString, session_id);
        QFETCH(QString, target);
        FakeBackend backend({"{\"status\": \"completed\"}"});
        FakeSleep sleep;
        QVERIFY(oauth::poll_oauth_status(session_id, {}, backend.server.base_url()).has_value());
        QCOMPARE(backend.status_targets(), QStringList{target});
    }

    // --- import into the real database (tokens are sealed: run in a keyring session) ---------

    void init() {
        // The home must exist before the database path inside it is set, and the path must be set
        // before init_db.
        m_home = std::make_unique<test_support::TempHome>();
        database::set_db_path(m_home->filePath("tandrel.db"));
        database::init_db();
    }
    void cleanup() {
        // The path is cleared first, while the home holding the file is still there.
        database::set_db_path(QString());
        m_home.reset();
    }

    void import_renews_a_stored_page_and_keeps_its_settings() {
        // The folder and the post time 9:05 differ from the defaults (empty, and 11:45 with
        // 20:30), so a renewal that reset them would show.
        const qint64 id = database::add_page("Old Name", "111", "old-token",
                                             {.image_folder = "/media/cats",
                                              .caption_mode = "file",
                                              .post_times = {{9, 5}},
                                              .timezone = "Europe/Berlin",
                                              .start_date = "2025-01-02",
                                              .days_out = 7,
                                              .batch_size = 3});
        database::update_page(id, {{"media_mode", "reels"}});
        // Read back before the import, so the later comparison is between two stored forms,
        // whatever storing does to the values.
        const records::Page before = *database::get_page(id);

        QCOMPARE(oauth::import_pages_from_oauth(entries({{"111", "New Name", "new-token"}})), 1);
        const auto pages = database::get_all_pages();
        QCOMPARE(pages.size(), 1);
        records::Page expected = before;
        const records::Page& after = pages.at(0);
        QCOMPARE(after.name, QString("Old Name"));
        QCOMPARE(database::unseal_token(after), QString("new-token"));
        QCOMPARE(after.image_folder, expected.image_folder);
        QCOMPARE(after.caption_mode, expected.caption_mode);
        QCOMPARE(after.post_times, expected.post_times);
        QCOMPARE(after.timezone, expected.timezone);
        QCOMPARE(after.start_date, expected.start_date);
        QCOMPARE(after.days_out, expected.days_out);
        QCOMPARE(after.batch_size, expected.batch_size);
        QCOMPARE(after.media_mode, QString("reels"));
    }

    void import_adds_new_pages_with_defaults() {
        database::add_page("Stored", "111", "old");
        // One renewal and one addition: both count, giving 2.
        QCOMPARE(oauth::import_pages_from_oauth(
                     entries({{"111", "Stored renamed", "t1"}, {"222", "Fresh", "t2"}})),
                 2);
        const auto pages = database::get_all_pages();
        QCOMPARE(pages.size(), 2);
        const records::Page& fresh = pages.at(0); // "Fresh" sorts before "Stored"
        QCOMPARE(fresh.name, QString("Fresh"));
        QCOMPARE(fresh.fb_page_id, QString("222"));
        QCOMPARE(database::unseal_token(fresh), QString("t2"));
        const records::Page defaults;
        QCOMPARE(fresh.image_folder, QString());
        QCOMPARE(fresh.caption_mode, defaults.caption_mode);
        // A Page added without post times gets 11:45 and 20:30, compared in their JSON form.
        QCOMPARE(fresh.post_times, records::post_times_to_json({{11, 45}, {20, 30}}));
        QCOMPARE(fresh.days_out, defaults.days_out);
        QCOMPARE(fresh.batch_size, defaults.batch_size);
        QCOMPARE(fresh.media_mode, defaults.media_mode);
        QCOMPARE(database::unseal_token(pages.at(1)), QString("t1"));
    }

    void import_reads_the_stored_pages_once() {
        // Two new entries with the same id both become Pages.
        QCOMPARE(oauth::import_pages_from_oauth(entries({{"333", "A", "t1"}, {"333", "B", "t2"}})),
                 2);
        const auto pages = database::get_all_pages();
        // An entry is matched against the list read before the loop, which does not hold the Page
        // just made from the first entry; hence two Pages with id 333.
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages.at(0).fb_page_id, QString("333"));
        QCOMPARE(pages.at(1).fb_page_id, QString("333"));
        QCOMPARE(database::unseal_token(pages.at(0)), QString("t1"));
        QCOMPARE(database::unseal_token(pages.at(1)), QString("t2"));
        QCOMPARE(oauth::import_pages_from_oauth({}), 0);
    }

    void import_renews_the_first_page_by_name() {
        // Beta is stored first, yet Alpha gets the token: Pages come sorted by name and the first
        // match wins, so the second Page with id 444 keeps its old one.
        database::add_page("Beta", "444", "b-old");
        database::add_page("Alpha", "444", "a-old");
        QCOMPARE(oauth::import_pages_from_oauth(entries({{"444", "Whatever", "new"}})), 1);
        const auto pages = database::get_all_pages();
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages.at(0).name, QString("Alpha"));
        QCOMPARE(database::unseal_token(pages.at(0)), QString("new"));
        QCOMPARE(database::unseal_token(pages.at(1)), QString("b-old"));
    }

private:
    QStringList m_opened;
    // Held by pointer so that each test can have a new home, and lose it in cleanup, within the
    // one test object.
    std::unique_ptr<test_support::TempHome> m_home;
};

// QDesktopServices belongs to Qt Gui, so this program needs more than the QCoreApplication of a
// guiless main.
QTEST_MAIN(OAuthTest)
#include "oauth_test.moc"
