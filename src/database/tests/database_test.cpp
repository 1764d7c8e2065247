/*
 * Exercises the database module on real SQLite files in a temporary home: schema and migration,
 * Pages, the post log, time zone detection and tokens sealed with the session's credential store.
 * init() points the module at a new database before a test runs; results are read back through the
 * module or through raw(), a separate connection to the same file. The binary is also its own
 * helper: main() passes a "--child-" argument to child_main(), whose output and exit code the
 * parent compares. That lets a test change the bus or keyring of one process without touching its
 * own.
 */
#include <cstdio>
#include <memory>
#include <thread>
#include <tuple>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "common/seams.h"
#include "database/database.h"
#include "database/queries.h"
#include "database/sqlite.h"
#include "database/timezone_detect.h"
#include "database/token_seal.h"
#include "records/page.h"
#include "support/temp_home.h"

using database::ColumnValues;
using database::detail::Connection;
using records::PostTime;

namespace {

const QString TOKEN = QStringLiteral("EAAGm0PX4ZCpsBAKtokenSECRET123");

// Raw access to the file, beside the module's operations.
Connection raw() {
    // Connection can be neither copied nor moved; returning a temporary works because C++17 builds
    // it directly in the caller's variable.
    return Connection(database::db_path());
}

// The query must call its result column v, the name looked up here. An id of 0 means there is
// nothing to bind, which is free for this use because the ids SQLite hands out start at 1. The
// marker text keeps a missing row from passing as an empty value.
QString raw_text(const char* sql, qint64 id = 0) {
    Connection db = raw();
    auto query = db.prepare(sql);
    if (id)
        query.bind(1, id);
    return query.step() ? query.text("v") : QStringLiteral("<no row>");
}

qint64 raw_count(const char* sql) {
    Connection db = raw();
    auto query = db.prepare(sql);
    // The result of the step is not checked because a COUNT without grouping yields exactly one
    // row, so only such queries, with a column named n, belong here.
    query.step();
    return query.int64("n");
}

// "name type notnull default pk" per column, in table order.
QStringList table_info(const char* table) {
    Connection db = raw();
    auto query = db.prepare(QStringLiteral("SELECT name, type, \"notnull\" AS nn, "
                                           "ifnull(dflt_value, '-') AS dflt, pk "
                                           "FROM pragma_table_info('%1')")
                                .arg(QLatin1String(table)));
    QStringList columns;
    while (query.step())
        columns << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(query.text("name"), query.text("type"))
                       .arg(query.int64("nn"))
                       .arg(query.text("dflt"))
                       .arg(query.int64("pk"));
    return columns;
}

QStringList schema_dump() {
    Connection db = raw();
    // Indexes that SQLite makes by itself have a NULL sql column, and NULL would swallow the whole
    // concatenation without ifnull. Sorting by name makes two dumps comparable as lists.
    auto query = db.prepare("SELECT type || ' ' || name || ' ' || ifnull(sql, '') AS v "
                            "FROM sqlite_master ORDER BY name");
    QStringList rows;
    while (query.step())
        rows << query.text("v");
    return rows;
}

// The plan SQLite chooses for a statement, one step per line.
QString query_plan(const char* sql) {
    Connection db = raw();
    // The name queries call this function, and preparing them fails unless it is defined on the
    // same connection. Explaining a query does not run it, so the callback has nothing to do and
    // the parameters can stay unbound. The sink is declared before the statement so that it is
    // destroyed after it.
    const database::detail::TextSink sink(db, database::detail::NAME_SINK, [](QByteArrayView) {});
    auto query = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(sql));
    QStringList steps;
    while (query.step())
        steps << query.text("detail");
    return steps.join(u'\n');
}

QStringList names(const QList<records::Page>& pages) {
    QStringList out;
    for (const auto& page : pages)
        out << page.name;
    return out;
}

// --- modes of the test binary when it runs as its own child process -----------------------------

int child_main(const QByteArray& mode) {
    // init() does not run in a child, so the path comes through the environment. The parent has
    // already created the tables there.
    database::set_db_path(qEnvironmentVariable("TANDREL_TEST_DB"));
    try {
        if (mode == "--child-list") {
            // Listing never needs the store; each token is unsealed on its own.
            for (const auto& page : database::get_all_pages()) {
                // The error text takes the place of the token, so one token that cannot be opened
                // neither hides the other Pages nor changes the exit code.
                QString token;
                try {
                    token = database::unseal_token(page);
                } catch (const database::CredentialStoreError& e) {
                    token = e.what();
                }
                std::printf("%s=%s\n", qPrintable(page.name), qPrintable(token));
            }
        } else if (mode == "--child-add-page") {
            database::add_page(QStringLiteral("Child"), QStringLiteral("fb-child"), TOKEN);
        } else if (mode == "--child-update-token") {
            // The first Page added to a new database gets id 1, so the parent must have added one
            // before using this mode.
            database::update_page(1, {{QStringLiteral("page_token"), TOKEN}});
        } else if (mode == "--child-first-use-on-worker") {
            // The first credential-store request comes from a plain worker thread while the
            // main thread is blocked and runs no event loop.
            QString token;
            std::thread worker([&] {
                const qint64 id =
                    database::add_page(QStringLiteral("Worker"), QStringLiteral("fb-w"), TOKEN);
                token = database::unseal_token(*database::get_page(id));
            });
            // The join comes before the print, so the token written by the worker can be read here
            // without a lock.
            worker.join();
            std::printf("%s\n", qPrintable(token));
        }
    } catch (const database::CredentialStoreError& e) {
        // The exit code separates a refusal by the credential store (3) from other errors (4), so
        // a test expecting the first cannot pass on an unrelated database failure. The specific
        // handler has to stand before the general one.
        std::printf("CredentialStoreError: %s\n", e.what());
        return 3;
    } catch (const std::exception& e) {
        std::printf("other error: %s\n", e.what());
        return 4;
    }
    std::fflush(stdout);
    return 0;
}

struct ChildResult {
    // Stays -1 when the child fails to start or runs out of time, which matches none of the codes
    // the tests expect.
    int exit_code = -1;
    QString output;
};

ChildResult run_child(const char* mode, bool reachable_store = true) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TANDREL_TEST_DB"), database::db_path());
    // There is no bus at this path, so the child cannot reach the store. Only the child's copy of
    // the environment changes; the parent goes on using the real one.
    if (!reachable_store)
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/tandrel-test-bus"));
    child.setProcessEnvironment(env);
    // With both channels in one text, a test that compares the whole output also notices a stray
    // warning on the error channel.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    if (!child.waitForFinished(60000))
        return {};
    return {child.exitCode(), QString::fromUtf8(child.readAll())};
}

} // namespace

// Lets QTest carry this type through its data tables, for addColumn and QFETCH.
Q_DECLARE_METATYPE(ColumnValues)

class DatabaseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::TempHome> m_home;

private Q_SLOTS:
    // QTest calls this before each test function, and before each row of a data-driven one, so no
    // test sees another's rows. The path must be set before init_db(), which creates the tables
    // wherever it points.
    void init() {
        m_home = std::make_unique<test_support::TempHome>();
        database::set_db_path(m_home->filePath(QStringLiteral("tandrel.db")));
        database::init_db();
    }
    void cleanup() {
        // A test's clock captures a local variable by reference, and that variable is gone by now,
        // so the clock must be dropped before anything asks for the time again.
        common::set_clock_function({});
        database::set_db_path(QString());
        m_home.reset();
    }

    // --- schema ---------------------------------------------------------------------------

    void a_first_start_creates_the_tables_and_a_second_changes_nothing() {
        // The whole list is compared, in table order, so a column that is added, lost, moved or
        // given another default fails here.
        QCOMPARE(
            table_info("pages"),
            (QStringList{"id INTEGER 0 - 1", "name TEXT 1 - 0", "fb_page_id TEXT 1 - 0",
                         "page_token TEXT 1 - 0", "image_folder TEXT 1 '' 0",
                         "caption_mode TEXT 1 'auto' 0", "post_times TEXT 1 '[[11,45],[20,30]]' 0",
                         "timezone TEXT 1 'America/New_York' 0", "start_date TEXT 0 - 0",
                         "days_out INTEGER 1 45 0", "batch_size INTEGER 1 30 0",
                         "media_mode TEXT 1 'photos' 0"}));
        QCOMPARE(
            table_info("post_log"),
            (QStringList{"id INTEGER 0 - 1", "page_id INTEGER 1 - 0", "image_filename TEXT 1 - 0",
                         "caption TEXT 0 - 0", "scheduled_time TEXT 1 - 0", "fb_post_id TEXT 0 - 0",
                         "status TEXT 1 'scheduled' 0", "created_at TEXT 1 datetime('now') 0",
                         "media_id TEXT 0 - 0", "request_sent_at TEXT 0 - 0",
                         "request_ended_at TEXT 0 - 0"}));
        // Joined as table.column, own column and delete rule; a second foreign key would add
        // another part after a comma.
        QCOMPARE(raw_text("SELECT group_concat(\"table\" || '.' || \"to\" || ' ' || \"from\" || "
                          "' ' || on_delete) AS v FROM pragma_foreign_key_list('post_log')"),
                 QStringLiteral("pages.id page_id CASCADE"));
        QCOMPARE(raw_text("SELECT group_concat(name, ',') AS v FROM pragma_index_info("
                          "'idx_post_log_page')"),
                 QStringLiteral("page_id"));
        // The order of the columns matters: with the Page fixed by equality, the index holds that
        // Page's names already sorted, which the walk over logged names relies on.
        QCOMPARE(raw_text("SELECT group_concat(name, ',') AS v FROM pragma_index_info("
                          "'idx_post_log_filename')"),
                 QStringLiteral("page_id,image_filename"));
        // With the id as third column, reading this index backwards gives the order "created_at
        // DESC, id DESC" without a sort.
        QCOMPARE(raw_text("SELECT group_concat(name, ',') AS v FROM pragma_index_info("
                          "'idx_post_log_created')"),
                 QStringLiteral("page_id,created_at,id"));
        QCOMPARE(raw_text("SELECT group_concat(name, ',') AS v FROM pragma_index_info("
                          "'idx_post_log_schedule')"),
                 QStringLiteral("page_id,scheduled_time"));
        QCOMPARE(raw_text("SELECT group_concat(name, ',') AS v FROM pragma_index_info("
                          "'idx_post_log_status')"),
                 QStringLiteral("page_id,status"));
        // The column listing does not show AUTOINCREMENT, so the table's SQL is searched for it.
        // Ids that are never reused depend on it.
        QVERIFY(raw_text("SELECT sql AS v FROM sqlite_master WHERE name = 'pages'")
                    .contains(QStringLiteral("AUTOINCREMENT")));

        // A second start changes nothing and reports nothing.
        database::add_page("Kept", "1", "plain");
        // Taken after a Page was added, so the second init_db() has both a schema and a row that
        // it could disturb.
        const QStringList before = schema_dump();
        database::init_db();
        QCOMPARE(schema_dump(), before);
        QCOMPARE(names(database::get_all_pages()), QStringList{"Kept"});
    }

    void migration_adds_media_mode() {
        // init() has already built the current tables in tandrel.db, so the old layout needs a
        // file of its own.
        database::set_db_path(m_home->filePath(QStringLiteral("old.db")));
        {
            // The old layout lacks media_mode, the three upload columns of post_log and the
            // indexes on created_at, schedule and status. Two Pages with plain tokens show what
            // happens to existing rows. The block closes this connection before the migration
            // starts.
            Connection db = raw();
            db.exec("CREATE TABLE pages (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                    "fb_page_id TEXT NOT NULL, page_token TEXT NOT NULL, image_folder TEXT NOT "
                    "NULL DEFAULT '', caption_mode TEXT NOT NULL DEFAULT 'auto', post_times TEXT "
                    "NOT NULL DEFAULT '[[11,45],[20,30]]', timezone TEXT NOT NULL DEFAULT "
                    "'America/New_York', start_date TEXT, days_out INTEGER NOT NULL DEFAULT 45, "
                    "batch_size INTEGER NOT NULL DEFAULT 30);"
                    "INSERT INTO pages (name, fb_page_id, page_token) VALUES ('A', '1', 't1');"
                    "INSERT INTO pages (name, fb_page_id, page_token) VALUES ('B', '2', 't2');"
                    "CREATE TABLE post_log (id INTEGER PRIMARY KEY AUTOINCREMENT, page_id INTEGER "
                    "NOT NULL REFERENCES pages(id) ON DELETE CASCADE, image_filename TEXT NOT "
                    "NULL, caption TEXT, scheduled_time TEXT NOT NULL, fb_post_id TEXT, status "
                    "TEXT NOT NULL DEFAULT 'scheduled', created_at TEXT NOT NULL DEFAULT "
                    "(datetime('now')));"
                    "CREATE INDEX idx_post_log_page ON post_log(page_id);"
                    "CREATE INDEX idx_post_log_filename ON post_log(page_id, image_filename);");
        }
        database::init_db();
        // The log's reads run off indexes, the one added here included: nothing is sorted.
        QCOMPARE(query_plan(database::detail::POST_LOG_QUERY),
                 QStringLiteral("SEARCH post_log USING INDEX idx_post_log_created (page_id=?)"));
        // COVERING means that the names come from the index alone, without reading the table. A
        // sort would add a line to the plan and break the comparison.
        QCOMPARE(query_plan(database::detail::LOGGED_NAMES_QUERY),
                 QStringLiteral(
                     "SEARCH post_log USING COVERING INDEX idx_post_log_filename (page_id=?)"));
        // SQLite's plan text writes both bounds as > and <, although BETWEEN includes its ends.
        QCOMPARE(query_plan(database::detail::LOGGED_NAMES_BETWEEN_QUERY),
                 QStringLiteral("SEARCH post_log USING COVERING INDEX idx_post_log_filename "
                                "(page_id=? AND image_filename>? AND image_filename<?)"));
        QCOMPARE(query_plan(database::detail::STATUS_COUNT_QUERY),
                 QStringLiteral("SEARCH post_log USING COVERING INDEX idx_post_log_status "
                                "(page_id=? AND status=?)"));
        QCOMPARE(table_info("pages").last(), QStringLiteral("media_mode TEXT 1 'photos' 0"));
        const auto pages = database::get_all_pages();
        QCOMPARE(pages.size(), 2);
        for (const auto& page : pages)
            QCOMPARE(page.media_mode, QStringLiteral("photos"));
        // The list is sorted by name, so index 1 is Page B. Its token was stored plain, and the
        // migration has left it readable.
        QCOMPARE(database::unseal_token(pages[1]), QStringLiteral("t2"));
        // Eight old columns plus the three for uploads.
        QCOMPARE(table_info("post_log").size(), 11);
    }

    void schema_failures_are_raised() {
        // Anything but the duplicate column stops the migration.
        database::set_db_path(m_home->filePath(QStringLiteral("view.db")));
        // The view occupies the name pages, so the table cannot be set up under it. The temporary
        // connection creates the file and is closed at the end of this statement, before init_db()
        // opens it again.
        raw().exec("CREATE VIEW pages AS SELECT 1 AS id");
        QVERIFY_THROWS_EXCEPTION(database::DatabaseError, database::init_db());

        // SQLite does not check the header while opening a file, so the failure comes from a later
        // statement. Comparing the exact text shows that SQLite's own message reaches the caller
        // unchanged.
        const QString junk =
            test_support::write_file(m_home->filePath("junk.db"), QByteArray(4096, 'x'));
        database::set_db_path(junk);
        try {
            database::init_db();
            QFAIL("a file that is no database was accepted");
        } catch (const database::DatabaseError& e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("file is not a database"));
        }
    }

    // --- Pages ----------------------------------------------------------------------------

    void a_new_page_gets_the_default_settings() {
        // A fixed moment keeps the start date from changing if the test runs over midnight. The
        // expected date is taken in local time, since noon UTC on 10 March is already 11 March in
        // a zone at +12:00.
        const QDateTime fixed(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
        common::set_clock_function([&] { return fixed; });
        const qint64 id = database::add_page("My Page", "1234", TOKEN);
        const auto page = database::get_page(id);
        QVERIFY(page);
        QCOMPARE(page->id, id);
        QCOMPARE(page->name, QStringLiteral("My Page"));
        QCOMPARE(page->fb_page_id, QStringLiteral("1234"));
        QCOMPARE(database::unseal_token(*page), TOKEN);
        QCOMPARE(page->image_folder, QString(""));
        QCOMPARE(page->caption_mode, QStringLiteral("auto"));
        // The column's own default has no spaces after the commas, so this text shows that
        // add_page() wrote the times itself.
        QCOMPARE(page->post_times, QStringLiteral("[[11, 45], [20, 30]]"));
        QCOMPARE(page->timezone, database::_detect_timezone());
        QCOMPARE(page->start_date, fixed.toLocalTime().date().toString("yyyy-MM-dd"));
        QCOMPARE(page->days_out, 45);
        QCOMPARE(page->batch_size, 30);
        QCOMPARE(page->media_mode, QStringLiteral("photos"));
        // An id without a row gives an empty result, not an error.
        QVERIFY(!database::get_page(id + 1));
    }

    void a_new_page_keeps_the_settings_it_is_given() {
        database::NewPageOptions options;
        options.image_folder = "/media/x";
        options.caption_mode = "file";
        // Out of time order and with one-digit values on purpose: the stored text keeps the given
        // order and adds no leading zeros.
        options.post_times = {{9, 0}, {7, 5}};
        options.timezone = "Europe/Berlin";
        options.start_date = "2025-01-31";
        options.days_out = 10;
        options.batch_size = 5;
        const auto page = database::get_page(database::add_page("P", "2", TOKEN, options));
        QCOMPARE(page->image_folder, QStringLiteral("/media/x"));
        QCOMPARE(page->caption_mode, QStringLiteral("file"));
        QCOMPARE(page->post_times, QStringLiteral("[[9, 0], [7, 5]]"));
        QCOMPARE(page->timezone, QStringLiteral("Europe/Berlin"));
        QCOMPARE(page->start_date, QStringLiteral("2025-01-31"));
        QCOMPARE(page->days_out, 10);
        QCOMPARE(page->batch_size, 5);
    }

    void ids_are_never_given_out_again() {
        database::add_page("A", "1", TOKEN);
        const qint64 last = database::add_page("B", "2", TOKEN);
        // Deleting the highest id is the case that matters. A plain SQLite key would take the
        // highest remaining id plus one, so C would get 2 again; with AUTOINCREMENT it gets 3.
        database::delete_page(last);
        QVERIFY(database::add_page("C", "3", TOKEN) > last);
    }

    void pages_are_listed_in_code_point_order() {
        // In UTF-8 the capitals (from 0x41) come before the small letters (from 0x61), and the A
        // with umlaut starts with 0xC3, after all of ASCII. A language-aware sort would put it
        // next to the other names in A.
        for (const char* name : {"beta", "Alpha", "apple", "alpha", "\xc3\x84rger", "Zed"})
            database::add_page(QString::fromUtf8(name), "1", TOKEN);
        QCOMPARE(names(database::get_all_pages()),
                 (QStringList{"Alpha", "Zed", "alpha", "apple", "beta",
                              QString::fromUtf8("\xc3\x84rger")}));
    }

    void update_page_stores_values_for_that_page_only_data() {
        QTest::addColumn<ColumnValues>("values");
        // This is an SQL expression rather than just a name, so one row can join several columns
        // or turn NULL into visible text.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        QTest::newRow("post times as a list")
            << ColumnValues{{"post_times", QVariant::fromValue(QList<PostTime>{{8, 5}, {23, 59}})}}
            << "post_times"
            << "[[8, 5], [23, 59]]";
        // Text is stored as it comes: no space is added after the comma, unlike a list of PostTime
        // values, which is formatted on the way in.
        QTest::newRow("post times as text, unchanged")
            << ColumnValues{{"post_times", QStringLiteral("[[7,0]]")}} << "post_times"
            << "[[7,0]]";
        // An invalid QVariant stands for NULL, which start_date accepts. Without ifnull, a NULL
        // read back as text would compare equal to an empty string.
        QTest::newRow("start date cleared")
            << ColumnValues{{"start_date", QVariant()}} << "ifnull(start_date, 'null')"
            << "null";
        // The three columns are joined without a separator: "/x", 12 and "both" give "/x12both".
        QTest::newRow("several columns")
            << ColumnValues{{"image_folder", "/x"}, {"days_out", 12}, {"media_mode", "both"}}
            << "image_folder || days_out || media_mode"
            << "/x12both";
        QTest::newRow("text that looks like SQL is a value")
            << ColumnValues{{"name", "x'; DROP TABLE pages; --"}} << "name"
            << "x'; DROP TABLE pages; --";
    }
    void update_page_stores_values_for_that_page_only() {
        QFETCH(ColumnValues, values);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        const qint64 id = database::add_page("P", "1", TOKEN);
        // A second Page that must keep its values, which shows that the update is limited to the
        // given id.
        const qint64 other = database::add_page("Q", "2", TOKEN);
        database::update_page(id, values);
        const QByteArray sql = "SELECT " + column.toUtf8() + " AS v FROM pages WHERE id = ?";
        QCOMPARE(raw_text(sql.constData(), id), stored);
        QCOMPARE(database::get_page(other)->name, QStringLiteral("Q"));
        QCOMPARE(database::get_page(other)->image_folder, QString(""));
    }

    void update_page_refuses_bad_columns_and_changes_nothing_data() {
        QTest::addColumn<ColumnValues>("values");
        // A valid column goes along with the unknown one, so a partial update would leave "/x" in
        // image_folder and be noticed.
        QTest::newRow("unknown column") << ColumnValues{{"image_folder", "/x"}, {"colour", "red"}};
        QTest::newRow("the id") << ColumnValues{{"id", 99}};
        // A column name cannot be bound like a value, so it has to be one of the known names.
        // Spliced in unchecked, this one would become two assignments.
        QTest::newRow("SQL in a column name") << ColumnValues{{"image_folder = '/x', name", "y"}};
        // SQLite itself ignores case in column names, so this refusal has to come from the module.
        QTest::newRow("column name in another case") << ColumnValues{{"Name", "y"}};
        QTest::newRow("null into a required column") << ColumnValues{{"name", QVariant()}};
    }
    void update_page_refuses_bad_columns_and_changes_nothing() {
        QFETCH(ColumnValues, values);
        const qint64 id = database::add_page("P", "1", TOKEN);
        // Compared again at the end, so that a refused update is seen to leave the table's
        // structure alone as well as the row.
        const QStringList before = table_info("pages");
        QVERIFY_THROWS_EXCEPTION(database::DatabaseError, database::update_page(id, values));
        const auto page = database::get_page(id);
        QCOMPARE(page->name, QStringLiteral("P"));
        QCOMPARE(page->image_folder, QString(""));
        QCOMPARE(page->id, id);
        QCOMPARE(table_info("pages"), before);
    }

    void update_page_without_columns_or_row_does_nothing() {
        // No columns: no connection is even opened, so an unusable path does not matter.
        database::set_db_path(m_home->filePath(QStringLiteral("missing/folder/x.db")));
        database::update_page(1, {});
        // The same path with one column does fail, because SQLite creates a missing file but not
        // missing folders. That proves the empty update before it never tried to open the
        // database.
        QVERIFY_THROWS_EXCEPTION(database::DatabaseError,
                                 database::update_page(1, {{"name", "x"}}));
        database::set_db_path(m_home->filePath(QStringLiteral("tandrel.db")));

        // An id without a row changes nothing and is no error.
        database::add_page("P", "1", TOKEN);
        database::update_page(777, {{"name", "x"}});
        QCOMPARE(names(database::get_all_pages()), QStringList{"P"});
    }

    // --- post log -------------------------------------------------------------------------

    void delete_page_cascades() {
        const qint64 id = database::add_page("P", "1", TOKEN);
        const qint64 kept = database::add_page("Q", "2", TOKEN);
        database::log_post(id, "a.jpg", "hi", "2024-05-01T11:45:00-04:00", "123");
        // A row of the Page that stays, to show that the cascade follows the id and does not empty
        // the log.
        database::log_post(kept, "b.jpg", "", "2024-05-01T11:45:00-04:00", std::nullopt, "failed");
        database::delete_page(id);
        QVERIFY(database::get_post_log(id).isEmpty());
        QVERIFY(database::get_posted_filenames(id).isEmpty());
        QCOMPARE(database::get_post_log(kept).size(), 1);

        // Any connection of the module deletes the log rows with the Page.
        Connection db = raw();
        db.prepare("DELETE FROM pages WHERE id = ?").bind(1, kept).run();
        // Nothing is left: delete_page() took the first Page's row with it, and the raw delete
        // took the second's.
        QCOMPARE(raw_count("SELECT count(*) AS n FROM post_log"), 0);
    }

    void posted_names_and_counts_are_kept_per_page() {
        const qint64 id = database::add_page("P", "1", TOKEN);
        const qint64 other = database::add_page("Q", "2", TOKEN);
        database::log_post(id, "a.jpg", "", "2024-05-01T11:45:00-04:00", std::nullopt, "failed");
        // The same name again for the same Page, so the set of posted names must hold it once
        // although the log has two rows.
        database::log_post(id, "a.jpg", "cap", "2024-05-02T11:45:00-04:00", "99");
        database::log_post(id, "b.mp4", "", "2024-05-02T20:30:00-04:00", "100");
        database::log_post(other, "c.jpg", "", "2024-05-02T20:30:00-04:00", "101");
        QCOMPARE(QSet<QString>(database::get_posted_filenames(id)),
                 (QSet<QString>{"a.jpg", "b.mp4"}));
        QCOMPARE(database::get_post_stats(id), 2);
        QCOMPARE(database::get_post_stats(12345), 0);
    }

    // The logged names in code-point order, each once, between two names: an emoji (above the
    // Basic Multilingual Plane) after U+FF21, capitals before small letters.
    void logged_names_come_each_once_in_code_point_order() {
        const qint64 id = database::add_page("P", "1", TOKEN);
        const qint64 other = database::add_page("Q", "2", TOKEN);
        // These two names separate code-point order from UTF-16 order. The emoji begins with the
        // surrogate D83D, below FF21, so comparing QStrings would put it first; in UTF-8 it begins
        // with F0, above EF, and comes last.
        const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80.jpg");
        const QString ffxx = QString::fromUtf8("\xef\xbc\xa1.jpg");
        for (const QString& name : {emoji, ffxx, QStringLiteral("b.jpg"), QStringLiteral("B.jpg"),
                                    QStringLiteral("a.jpg"), ffxx, QStringLiteral("0.jpg")})
            database::log_post(id, name, "", "2024-05-01T11:45:00-04:00", std::nullopt, "failed");
        // Falls between a.jpg and b.jpg in byte order, so it would turn up in the lists below if
        // the reads did not keep to one Page.
        database::log_post(other, "ab.jpg", "", "2024-05-01T11:45:00-04:00", "1");
        const auto read = [&](const QString& first, const QString& last) {
            QStringList names;
            database::read_logged_names(
                id, first, last, [&](QByteArrayView name) { names << QString::fromUtf8(name); });
            return names;
        };
        // An empty string is below any name, and the emoji name with "~" added sorts just after
        // the name itself, so the range takes in the whole log. The second U+FF21 row is dropped
        // as a repeat.
        QCOMPARE(read("", emoji + "~"),
                 (QStringList{"0.jpg", "B.jpg", "a.jpg", "b.jpg", ffxx, emoji}));
        // Both bounds are logged names, and both come back: the range includes its ends.
        QCOMPARE(read("B.jpg", ffxx), (QStringList{"B.jpg", "a.jpg", "b.jpg", ffxx}));
        QCOMPARE(read("c", "d"), QStringList());

        // What the reader throws stops the walk and comes through unchanged.
        int seen = 0;
        try {
            database::read_logged_names(id, "", "z", [&](QByteArrayView) {
                // Throws in the middle of the walk, with names still to come. The count must stay
                // at 2, which shows that no further name was handed over.
                if (++seen == 2)
                    throw std::runtime_error("enough");
            });
            QFAIL("the reader's error was lost");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("enough"));
        }
        QCOMPARE(seen, 2);

        // The same names as a set, looked up in the same order.
        const database::NameSet set = database::get_posted_filenames(id);
        // Iterating over the set must give the same order as the read, since its lookup works on
        // sorted names.
        QCOMPARE(QStringList(set.begin(), set.end()),
                 (QStringList{"0.jpg", "B.jpg", "a.jpg", "b.jpg", ffxx, emoji}));
        for (const QString& name : set)
            QVERIFY2(set.contains(name), qPrintable(name));
        // Each name falls in a different kind of place: the empty one before everything, "1.jpg"
        // and "A.jpg" between "0.jpg" and "B.jpg", "c.jpg" between the small letters and U+FF21,
        // and U+FFFD between U+FF21 and the emoji. A lookup that stops at a neighbour would report
        // one of them as present.
        for (const char* absent : {"", "1.jpg", "A.jpg", "c.jpg", "\xef\xbf\xbd"})
            QVERIFY2(!set.contains(QString::fromUtf8(absent)), absent);
    }

    void the_post_log_shows_the_newest_200_rows_first() {
        const qint64 id = database::add_page("P", "1", TOKEN);
        {
            // One transaction: 250 separate commits would only make the test slow.
            Connection db = raw();
            db.begin();
            for (int i = 1; i < 250; ++i)
                db.prepare("INSERT INTO post_log (page_id, image_filename, scheduled_time, "
                           "status) VALUES (?, ?, '2024-05-01T11:45:00-04:00', 'failed')")
                    .bind(1, id)
                    .bind(2, QStringLiteral("f%1.jpg").arg(i))
                    .run();
            db.commit();
        }
        database::log_post(id, "f250.jpg", QString(), "2024-05-01T11:45:00-04:00", std::nullopt);
        const auto log = database::get_post_log(id);
        // 250 rows and a default limit of 200: f250 down to f51. Many rows share a second, and
        // there the id decides, so the order follows the writing order.
        QCOMPARE(log.size(), 200);
        QCOMPARE(log.first().image_filename, QStringLiteral("f250.jpg"));
        QCOMPARE(log.last().image_filename, QStringLiteral("f51.jpg"));
        // A limit above the number of rows simply gives all of them.
        QCOMPARE(database::get_post_log(id, 500).size(), 250);

        const auto& entry = log.first();
        QCOMPARE(entry.page_id, id);
        QCOMPARE(entry.caption, QString(""));
        QCOMPARE(entry.fb_post_id, std::nullopt);
        QCOMPARE(entry.status, QStringLiteral("scheduled"));
        QCOMPARE(entry.scheduled_time, QStringLiteral("2024-05-01T11:45:00-04:00"));
        QVERIFY2(QDateTime::fromString(entry.created_at, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     .isValid(),
                 qPrintable(entry.created_at));

        // The newest rows come first by their time, whatever their ids.
        database::log_post(id, "old.jpg", "", "2024-05-01T11:45:00-04:00", "1");
        // This row has the highest id but now the oldest time, so it must come last. Sorting by id
        // alone would put it first.
        raw().exec("UPDATE post_log SET created_at = '2000-01-01 00:00:00' WHERE image_filename "
                   "= 'old.jpg'");
        QCOMPARE(database::get_post_log(id, 500).last().image_filename, QStringLiteral("old.jpg"));
        QCOMPARE(database::get_post_log(id, 500).last().fb_post_id, QStringLiteral("1"));
    }

    // Rows still ahead of now, soonest first by their instant whatever their offset; past rows,
    // other statuses, other Pages and unreadable times are left out.
    void upcoming_posts_are_those_still_ahead() {
        const qint64 id = database::add_page("P", "1", TOKEN);
        const qint64 other = database::add_page("Q", "2", TOKEN);
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        // The offsets are chosen so that the text order differs from the order in time. Samoa's
        // "03:00" is the smallest text, yet at 14:00 UTC it comes third, after Tokyo (12:30 UTC)
        // and New York (12:45 UTC).
        const QList<std::tuple<qint64, const char*, const char*, const char*>> rows{
            {id, "past.jpg", "2024-05-01T07:59:00-04:00", "scheduled"},     // 11:59 UTC
            {id, "tomorrow.jpg", "2024-05-02T09:00:00-04:00", "scheduled"}, // 13:00 UTC next day
            {id, "samoa.jpg", "2024-05-01T03:00:00-11:00", "scheduled"},    // 14:00 UTC
            {id, "tokyo.jpg", "2024-05-01T21:30:00+09:00", "scheduled"},    // 12:30 UTC
            {id, "ny.jpg", "2024-05-01T08:45:00-04:00", "scheduled"},       // 12:45 UTC
            {id, "failed.jpg", "2024-05-03T09:00:00-04:00", "failed"},
            {id, "garbage.jpg", "not a time", "scheduled"},
            {other, "elsewhere.jpg", "2024-05-03T09:00:00-04:00", "scheduled"},
        };
        for (const auto& [page, name, time, status] : rows)
            database::log_post(page, QString::fromLatin1(name), QString(),
                               QString::fromLatin1(time), std::nullopt,
                               QString::fromLatin1(status));

        QStringList names;
        for (const auto& e : database::get_upcoming_posts(id, now, {"scheduled"}, 100))
            names << e.image_filename;
        QCOMPARE(names, (QStringList{"tokyo.jpg", "ny.jpg", "samoa.jpg", "tomorrow.jpg"}));
        // The four scheduled rows plus failed.jpg. The row with the unreadable time stays out
        // whatever statuses are asked for.
        QCOMPARE(database::get_upcoming_posts(id, now, {"scheduled", "failed"}, 100).size(), 5);
        // Three days on it is noon UTC on 4 May, after the last scheduled row of this Page.
        QVERIFY(database::get_upcoming_posts(id, now.addDays(3), {"scheduled"}, 100).isEmpty());
    }

    // A row announced before its upload: pending counts as posted, the run settles it (writing
    // it again when a check removed it meanwhile), a check confirms or removes only pending rows.
    void a_pending_row_counts_as_posted_until_settled_and_only_failed_rows_can_be_retried() {
        const qint64 id = database::add_page("P", "1", TOKEN);
        const qint64 other = database::add_page("Q", "2", TOKEN);
        const QString when = QStringLiteral("2024-05-01T11:45:00-04:00");
        const qint64 a = database::log_pending_post(id, "a.jpg", "cap", when);
        const qint64 b = database::log_pending_post(id, "b.mp4", "", when);
        const qint64 c = database::log_pending_post(id, "c.jpg", "", when);
        database::log_pending_post(other, "x.jpg", "", when);
        // A failed row that still carries a post id: its name counts as posted and its id is
        // listed below, until the failed rows are removed.
        database::log_post(id, "old.jpg", "", when, QStringLiteral("OLD"), "failed");
        QCOMPARE(database::get_posted_filenames(id),
                 (QSet<QString>{"a.jpg", "b.mp4", "c.jpg", "old.jpg"}));
        const auto pending = database::get_pending_posts(id);
        QCOMPARE(pending.size(), 3);
        // Pending rows come in the order they were written, so the entries at 0 and 1 are a.jpg
        // and b.mp4.
        QCOMPARE(pending[0].id, a);
        QCOMPARE(pending[0].status, QStringLiteral("pending"));
        QCOMPARE(pending[0].caption.value_or("<null>"), QStringLiteral("cap"));
        QVERIFY(!pending[0].fb_post_id);

        // The run's own outcome, also for a row a check removed meanwhile.
        records::PostLogEntry outcome = pending[0];
        // The entry read from the log is changed and handed back whole, so settle_post() has the
        // row's id as well as all it needs to write the row again.
        outcome.status = "scheduled";
        outcome.fb_post_id = "FB_A";
        database::settle_post(outcome);
        database::remove_pending_post(b);
        // The copy was read before the row was removed. Settling it brings b.mp4 back as failed,
        // as the list of rows below shows.
        records::PostLogEntry gone = pending[1];
        gone.status = "failed";
        database::settle_post(gone);

        // A check settles only what is still pending.
        QVERIFY(!database::confirm_pending_post(a, "OTHER"));
        // The row is scheduled by now, so this must do nothing; a.jpg with FB_A is still expected
        // in the list below.
        database::remove_pending_post(a);
        QVERIFY(database::confirm_pending_post(c, "FB_C"));
        QVERIFY(database::get_pending_posts(id).isEmpty());

        QStringList rows;
        for (const auto& e : database::get_post_log(id))
            rows << QStringLiteral("%1 %2 %3")
                        .arg(e.image_filename, e.status, e.fb_post_id.value_or("-"));
        // Sorted as text, so the comparison does not depend on which second each row was written
        // in.
        rows.sort();
        QCOMPARE(rows, (QStringList{"a.jpg scheduled FB_A", "b.mp4 failed -",
                                    "c.jpg scheduled FB_C", "old.jpg failed OLD"}));
        QCOMPARE(database::get_post_ids(id), (QSet<QString>{"FB_A", "FB_C", "OLD"}));

        // Scheduled and pending rows of the last day, by when they were written.
        database::log_pending_post(id, "d.mp4", "", when);
        // Moves c.jpg before the 2021 cut, so it drops out for its age, while b.mp4 and old.jpg
        // are left out for being failed. That leaves a.jpg and the pending d.mp4.
        raw().exec("UPDATE post_log SET created_at = '2020-01-01 00:00:00' WHERE image_filename "
                   "= 'c.jpg'");
        QCOMPARE(database::get_active_filenames_since(
                     id, QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC)),
                 (QStringList{"a.jpg", "d.mp4"}));

        // Retry failed: only the Page's failed rows go.
        QCOMPARE(database::count_failed_posts(id), 2);
        // Returns the number of rows removed: b.mp4 and old.jpg. Their names then leave the posted
        // set, which is what allows them to be tried again.
        QCOMPARE(database::remove_failed_posts(id), 2);
        QCOMPARE(database::count_failed_posts(id), 0);
        QCOMPARE(database::get_posted_filenames(id), (QSet<QString>{"a.jpg", "c.jpg", "d.mp4"}));
        QCOMPARE(database::get_pending_posts(other).size(), 1);
    }

    // What a pending row's upload got to is kept on the row while it is pending, read back with
    // the pending rows of one Page or of all, and a new attempt starts unended.
    void a_pending_rows_upload_stamps_are_kept() {
        const qint64 id = database::add_page("P", "1", TOKEN);
        const qint64 other = database::add_page("Q", "2", TOKEN);
        const QString when = QStringLiteral("2024-05-01T11:45:00-04:00");
        const QDateTime sent(QDate(2024, 5, 1), QTime(14, 0, 5), Qt::UTC);
        const QDateTime ended = sent.addSecs(61);
        const qint64 a = database::log_pending_post(id, "a.jpg", "", when);
        const qint64 b = database::log_pending_post(other, "b.jpg", "", when);
        // Only row a gets stamps; b stays untouched, so that the read over all Pages can show an
        // upload that was never begun.
        database::mark_upload_sent(a, sent);
        database::record_media_id(a, "PH_A");
        database::mark_upload_ended(a, ended);

        const auto read = database::get_pending_posts(id);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0].media_id.value_or("-"), QStringLiteral("PH_A"));
        QCOMPARE(read[0].request_sent_at, sent);
        QCOMPARE(read[0].request_ended_at, ended);
        // QDateTime compares moments and ignores how they are expressed, so an equal value in
        // local time would pass the check above; the UTC form needs its own.
        QCOMPARE(read[0].request_ended_at.timeSpec(), Qt::UTC);

        // Another attempt: begun again, not ended yet.
        database::mark_upload_sent(a, ended.addSecs(5));
        // The new attempt began at 14:01:11. The end of the earlier one, 14:01:06, must be
        // cleared, or the row would seem to have ended before it began.
        QCOMPARE(database::get_pending_posts(id)[0].request_sent_at, ended.addSecs(5));
        QVERIFY(!database::get_pending_posts(id)[0].request_ended_at.isValid());

        QList<qint64> all;
        for (const auto& row : database::get_all_pending_posts())
            all << row.id;
        QCOMPARE(all, (QList<qint64>{a, b}));
        QVERIFY(!database::get_all_pending_posts()[1].request_sent_at.isValid());

        // A settled row keeps what it had.
        QVERIFY(database::confirm_pending_post(a, "FB_A"));
        // The row is no longer pending, so this late id must not replace PH_A.
        database::record_media_id(a, "OTHER");
        QCOMPARE(raw_text("SELECT media_id AS v FROM post_log WHERE id = ?", a),
                 QStringLiteral("PH_A"));
    }

    void a_log_row_for_a_missing_page_is_refused() {
        // SQLite enforces foreign keys only on connections where they are switched on. The message
        // is checked so that some other database error cannot pass for the expected refusal.
        try {
            database::log_post(42, "a.jpg", "", "2024-05-01T11:45:00-04:00", "1");
            QFAIL("a row for a missing Page was stored");
        } catch (const database::DatabaseError& e) {
            QVERIFY2(QByteArray(e.what()).contains("FOREIGN KEY constraint failed"), e.what());
        }
        QCOMPARE(raw_count("SELECT count(*) AS n FROM post_log"), 0);
    }

    // --- time zone ---------------------------------------------------------------------------

    void the_zone_is_found_by_its_name_then_by_the_link_data() {
        using Name = std::optional<QString>;
        using Zones = std::optional<QStringList>;
        // Three steps are tried in turn: the first zone in the list that contains the standard
        // name, then the part of the link after "zoneinfo/", then America/New_York.
        const QStringList zones{"America/Chicago", "America/New_York", "Europe/Berlin",
                                "Europe/Paris"};
        QTest::addColumn<Name>("standard_name");
        QTest::addColumn<Zones>("zones");
        QTest::addColumn<Name>("link");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name found in a zone")
            << Name("Berlin") << Zones(zones) << Name("/usr/share/zoneinfo/Asia/Tokyo")
            << "Europe/Berlin";
        // "Europe" is part of both Berlin and Paris; Berlin is listed first and wins.
        QTest::newRow("first zone in list order wins")
            << Name("Europe") << Zones(zones) << Name() << "Europe/Berlin";
        QTest::newRow("match is case-sensitive, link used")
            << Name("berlin") << Zones(zones) << Name("/usr/share/zoneinfo/Asia/Tokyo")
            << "Asia/Tokyo";
        QTest::newRow("relative link")
            << Name("CET") << Zones(zones) << Name("../usr/share/zoneinfo/Europe/Paris")
            << "Europe/Paris";
        // Every text contains the empty one, so the first zone of the list wins and the link to
        // Tokyo is never looked at.
        QTest::newRow("empty name is in every zone")
            << Name("") << Zones(zones) << Name("/usr/share/zoneinfo/Asia/Tokyo")
            << "America/Chicago";
        QTest::newRow("no zone list, link used")
            << Name("EST") << Zones() << Name("/usr/share/zoneinfo/America/Denver")
            << "America/Denver";
        // With "zoneinfo" in it twice the link is not used at all, so the result is the fallback
        // and not Europe/Rome.
        QTest::newRow("zoneinfo twice in link")
            << Name("EST") << Zones(zones) << Name("/zoneinfo/a/zoneinfo/Europe/Rome")
            << "America/New_York";
        QTest::newRow("Windows: long name and no link")
            << Name("Eastern Standard Time") << Zones(zones) << Name() << "America/New_York";
        QTest::newRow("link without zoneinfo")
            << Name("EST") << Zones(zones) << Name("/etc/zones/UTC") << "America/New_York";
    }
    void the_zone_is_found_by_its_name_then_by_the_link() {
        QFETCH(std::optional<QString>, standard_name);
        QFETCH(std::optional<QStringList>, zones);
        QFETCH(std::optional<QString>, link);
        QFETCH(QString, expected);
        QCOMPARE(database::detail::detect_timezone(standard_name, zones, link), expected);
    }

    void zone_tab_gives_sorted_zone_names_or_nothing() {
        // Covers a comment, an empty line and lines with a fourth field after the name. The zone
        // is the third field between tabs, and Buenos Aires, last in the file, must come first in
        // the sorted result.
        const QString path = test_support::write_file(
            m_home->filePath("zone.tab"),
            "# comment line\nUS\t+404251-0740023\tAmerica/New_York\tEastern (most areas)\n"
            "DE\t+5230+01322\tEurope/Berlin\tmost of Germany\n\nAR\t-3436-05827\t"
            "America/Argentina/Buenos_Aires\tBuenos Aires (BA, CF)\n");
        QCOMPARE(
            database::detail::read_zone_tab(path),
            (QStringList{"America/Argentina/Buenos_Aires", "America/New_York", "Europe/Berlin"}));
        // A missing file gives no list at all, which is not the same as an empty list; the
        // detection above takes that as its own case.
        QCOMPARE(database::detail::read_zone_tab(m_home->filePath("none.tab")), std::nullopt);
    }

    // --- tokens at rest (the real credential store of the test session) -------------------

    void tokens_are_sealed_at_rest() {
        // The raw query shows what is really in the file, while unseal_token() shows what a caller
        // gets. Both are needed: the first must not contain the token, the second must return it
        // unchanged.
        const qint64 id = database::add_page("P", "1", TOKEN);
        const QString first = raw_text("SELECT page_token AS v FROM pages WHERE id = ?", id);
        QVERIFY(database::detail::is_sealed(first));
        QVERIFY(!first.contains(TOKEN));
        QVERIFY(!first.contains(QStringLiteral("SECRET")));
        QCOMPARE(database::unseal_token(*database::get_page(id)), TOKEN);

        // The same token sealed again looks different: a fresh nonce every time.
        database::update_page(id, {{"page_token", TOKEN}});
        const QString second = raw_text("SELECT page_token AS v FROM pages WHERE id = ?", id);
        QVERIFY(database::detail::is_sealed(second));
        QVERIFY(second != first);
        QCOMPARE(database::unseal_token(database::get_all_pages().first()), TOKEN);

        // Characters outside ASCII survive the round trip.
        const QString unicode = QString::fromUtf8("tok\xc3\xa9n-\xf0\x9f\x94\x91");
        database::update_page(id, {{"page_token", unicode}});
        QCOMPARE(database::unseal_token(*database::get_page(id)), unicode);
    }

    void plain_tokens_are_read_then_sealed() {
        // Written past the module, since add_page() would seal the token; this is how a row from
        // before sealing looks.
        raw().exec("INSERT INTO pages (name, fb_page_id, page_token) VALUES "
                   "('Legacy', '5', 'EAAplainlegacy')");
        const auto page = database::get_all_pages().first();
        QCOMPARE(database::unseal_token(page), QStringLiteral("EAAplainlegacy"));
        // Reading alone does not change the stored text; writing the same token back through
        // update_page() is what seals it.
        database::update_page(page.id, {{"page_token", database::unseal_token(page)}});
        const QString stored = raw_text("SELECT page_token AS v FROM pages WHERE id = ?", page.id);
        QVERIFY(database::detail::is_sealed(stored));
        QVERIFY(!stored.contains(QStringLiteral("plainlegacy")));
        QCOMPARE(database::unseal_token(*database::get_page(page.id)),
                 QStringLiteral("EAAplainlegacy"));
    }

    // A plain token from before sealing, once sealed, leaves no copy of itself anywhere in the
    // file: not in the row, not in the page's free space.
    void resealed_plain_token_leaves_no_trace() {
        const QByteArray plain = "EAAplainlegacy-9f8e7d6c5b4a";
        // Another row after it, so that the sealed row cannot simply be written over the old one.
        raw().exec("INSERT INTO pages (name, fb_page_id, page_token) VALUES "
                   "('Legacy', '5', 'EAAplainlegacy-9f8e7d6c5b4a'), ('Later', '6', 'EAAother')");
        QFile file(database::db_path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Proves that the search can find the plain token in the file at all; without this the
        // negative check at the end would show nothing.
        QVERIFY(file.readAll().contains(plain));
        file.close();
        const qint64 id = database::get_all_pages().last().id; // "Later" < "Legacy"
        QCOMPARE(database::get_page(id)->name, QStringLiteral("Legacy"));
        database::update_page(id, {{"page_token", QString::fromLatin1(plain)}});
        // Opened anew so that the search runs over the bytes as they are after the update. The
        // result depends on secure_delete, which the module's connections switch on: a longer
        // value may move elsewhere and leave the old bytes in free space.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(plain));
    }

    // A value that does not open is an error naming the credential store, never an empty token;
    // listing the Pages is not affected.
    void unsealable_values_are_an_error() {
        const qint64 good = database::add_page("Good", "1", TOKEN);
        const qint64 bad = database::add_page("Damaged", "2", TOKEN);
        const qint64 foreign = database::add_page("Foreign", "3", TOKEN);
        // One flipped bit of ciphertext: the authentication tag no longer matches.
        const QString marker = QString::fromLatin1(database::detail::SEALED_MARKER);
        // The marker is cut off and the rest decoded, so that the change hits a sealed byte and
        // not the base64 text, where it could produce an invalid character.
        QByteArray bytes =
            QByteArray::fromBase64(raw_text("SELECT page_token AS v FROM pages WHERE id = ?", bad)
                                       .mid(marker.size())
                                       .toLatin1());
        // Flips the lowest bit of the middle byte; the length and the marker stay right, so only
        // the authentication can notice.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        const QString sealed = marker + QString::fromLatin1(bytes.toBase64());
        {
            Connection db = raw();
            db.prepare("UPDATE pages SET page_token = ? WHERE id = ?")
                .bind(1, sealed)
                .bind(2, bad)
                .run();
            // Sealed under some other key: well-formed, but it cannot be opened.
            db.prepare("UPDATE pages SET page_token = ? WHERE id = ?")
                .bind(1, QString::fromLatin1(database::detail::SEALED_MARKER) +
                             QString::fromLatin1(QByteArray(80, '\x11').toBase64()))
                .bind(2, foreign)
                .run();
        }
        const auto pages = database::get_all_pages();
        QCOMPARE(names(pages), (QStringList{"Damaged", "Foreign", "Good"}));
        // Sorted by name, the two Pages that cannot be opened come first and Good is at index 2.
        for (const records::Page& page : pages.first(2)) {
            try {
                database::unseal_token(page);
                QFAIL("a value that does not open gave a token");
            } catch (const database::CredentialStoreError& e) {
                QVERIFY2(QByteArray(e.what()).contains("credential store"), e.what());
            }
        }
        QCOMPARE(database::unseal_token(pages[2]), TOKEN);
        QCOMPARE(database::unseal_token(*database::get_page(good)), TOKEN);
    }

    void another_process_reads_the_tokens() {
        database::add_page("One", "1", TOKEN);
        database::add_page("Two", "2", QStringLiteral("EAAsecond"));
        // What the parent holds in memory is out of the child's reach, so the child has to get the
        // key from the credential store itself.
        const ChildResult child = run_child("--child-list");
        QCOMPARE(child.exit_code, 0);
        QCOMPARE(child.output, QStringLiteral("One=%1\nTwo=EAAsecond\n").arg(TOKEN));
    }

    void tokens_can_first_be_used_on_a_worker_thread() {
        // The worker adds a Page and reads its token back; were either to wait for an event loop
        // in the blocked main thread, the child would hang until the parent's time limit.
        const ChildResult child = run_child("--child-first-use-on-worker");
        QCOMPARE(child.exit_code, 0);
        QCOMPARE(child.output, TOKEN + u'\n');
    }

    void unreachable_store_refuses_to_write() {
        // This Page has id 1, the one that the update mode tries to write.
        database::add_page("Existing", "1", TOKEN);
        raw().exec("INSERT INTO pages (name, fb_page_id, page_token) VALUES ('Plain', '2', 'p')");
        const QString before = raw_text("SELECT group_concat(page_token, ',') AS v FROM pages");

        for (const char* mode : {"--child-add-page", "--child-update-token"}) {
            const ChildResult child = run_child(mode, false);
            // Code 3 means the store was the reason; the output is shown on failure to tell other
            // errors apart.
            QVERIFY2(child.exit_code == 3, qPrintable(child.output));
            QVERIFY2(child.output.contains(QStringLiteral("credential store")),
                     qPrintable(child.output));
            // The refused token must not leak into the error text.
            QVERIFY(!child.output.contains(TOKEN));
        }
        QCOMPARE(names(database::get_all_pages()), (QStringList{"Existing", "Plain"}));
        // Neither token may change, so a refused update has not fallen back to storing the new
        // token in plain text.
        QCOMPARE(raw_text("SELECT group_concat(page_token, ',') AS v FROM pages"), before);

        // Listing goes on; the sealed token is an error naming the store, the plain one is read.
        const ChildResult listing = run_child("--child-list", false);
        // Still 0, because the child prints an unreadable token as a line of its own and goes on.
        QCOMPARE(listing.exit_code, 0);
        const QStringList lines = listing.output.split(u'\n');
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("Existing=The system credential store "
                                                          "could not be used to read")),
                 qPrintable(listing.output));
        QCOMPARE(lines.value(1), QStringLiteral("Plain=p"));
    }

    // A locked credential store (its daemon started without the password): reading the sealed
    // token is an error naming the store, never an empty token, and writing one is refused
    // rather than answered with a new master key, so unlocking the store brings the token back.
    void a_locked_store_is_an_error_and_keeps_its_key() {
        // Skipped rather than failed where the tools for a private keyring are not installed.
        for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "bash"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP("the private keyring session needs dbus-run-session and gnome-keyring");
        const QString home = m_home->filePath(QStringLiteral("keyring-home"));
        const QString runtime = m_home->filePath(QStringLiteral("keyring-run"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
        // A runtime directory has to belong to its user alone, with no access for others.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Three sessions over one keyring on disk, each with a daemon of its own: the first and
        // the last start it with the password; the second without, so its keyring stays locked.
        // The child's lines go to a file: the session's own output also carries whatever the bus
        // prints.
        const QString out = m_home->filePath(QStringLiteral("keyring-out.txt"));
        // bash -c takes the test binary as $0 and the next argument, the kind of session, as $1.
        // After the shift only child modes are left, and each runs as its own process with its
        // exit code written after its output. The wait asks up to 100 times with pauses of 0.05 s,
        // so about 5 s of pauses at most.
        const QString script = QStringLiteral(R"(
if [ "$1" = unlocked ]; then
  echo test-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
else
  gnome-keyring-daemon --components=secrets </dev/null >/dev/null 2>&1
fi
# Until the daemon holds its name on the bus (asking earlier would start another, locked one).
for i in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus     org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true' && break
  sleep 0.05
done
echo "== $1" >>"$OUT"
shift
for mode in "$@"; do "$0" "$mode" >>"$OUT"; echo "exit $?" >>"$OUT"; done
)");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these the child cannot reach the tester's own session bus, only the one
        // dbus-run-session starts, and there is no display on which a password prompt could
        // appear.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("TANDREL_TEST_DB"), database::db_path());
        env.insert(QStringLiteral("OUT"), out);
        const auto session = [&](const QStringList& arguments) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(QStringLiteral("dbus-run-session"),
                          QStringList{QStringLiteral("--"), QStringLiteral("bash"),
                                      QStringLiteral("-c"), script,
                                      QCoreApplication::applicationFilePath()} +
                              arguments);
            // The script ends with an echo, so a failing child does not make this false; its code
            // is found in the output file instead. False here means that the session itself failed
            // or took more than two minutes.
            return process.waitForFinished(120000) && process.exitCode() == 0;
        };
        QVERIFY(session({QStringLiteral("unlocked"), QStringLiteral("--child-add-page")}));
        const QString sealed_before = raw_text("SELECT page_token AS v FROM pages WHERE id = 1");
        QVERIFY(database::detail::is_sealed(sealed_before));
        // The same keyring files, but without the password. The listing tries to read the sealed
        // token, and the update tries to replace it while its key cannot be had.
        QVERIFY(session({QStringLiteral("locked"), QStringLiteral("--child-list"),
                         QStringLiteral("--child-update-token")}));
        QVERIFY(session({QStringLiteral("unlocked"), QStringLiteral("--child-list")}));

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString locked = QStringLiteral(
            "it is locked or was reset (the key that protects the page tokens was not found)");
        // The add and a successful update print nothing, so the first session has only its exit
        // line. The listing ends with 0 despite the error, the refused update with 3. The empty
        // last item comes from splitting after the final line break.
        QCOMPARE(QString::fromUtf8(file.readAll()).split(u'\n'),
                 (QStringList{
                     "== unlocked",
                     "exit 0",
                     "== locked",
                     "Child=The system credential store could not be used to read the page "
                     "token: " +
                         locked,
                     "exit 0",
                     "CredentialStoreError: The system credential store could not be used to "
                     "protect the page token: " +
                         locked,
                     "exit 3",
                     "== unlocked",
                     "Child=" + TOKEN,
                     "exit 0",
                     "",
                 }));
        // The refused update left the sealed text as it was, and the third session opened it, so
        // the key in the keyring is still the first one.
        QCOMPARE(raw_text("SELECT page_token AS v FROM pages WHERE id = 1"), sealed_before);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Checked before QTest sees the arguments, which it would take for test names or options of
    // its own. The application object already exists at this point, for the children as well as
    // for the tests.
    if (argc > 1 && QByteArray(argv[1]).startsWith("--child-"))
        return child_main(argv[1]);
    DatabaseTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "database_test.moc"
