// The planner and the runner wired to the real listing, caption choice and SQLite post log, as
// the page panel wires them. Needs the credential store (run inside a keyring session), because
// adding a Page seals its token.
#include <memory>

#include <QDir>
#include <QFile>
#include <QTest>

#include "captions/captions.h"
#include "database/database.h"
#include "media/media.h"
#include "records/page.h"
#include "scheduling/planner.h"
#include "scheduling/runner.h"
#include "support/temp_home.h"
#include "ui/wiring.h"

namespace {

// What one run left behind, gathered by run() from the replaced upload and the runner's events. An
// empty page_read could mean that no read event came or that the read found no Page, so
// page_read_seen records that the event itself arrived.
struct Outcome {
    QStringList posted;
    QString summary;
    std::optional<records::Page> page_read;
    bool page_read_seen = false;
};

// Runs `plan` with real logging; `during_post` runs inside each upload before it answers.
Outcome run(const records::Page& page, const scheduling::BatchPlan& plan,
            const std::function<void(const QString&)>& during_post = {}) {
    Outcome outcome;
    std::atomic<bool> busy{false};
    std::atomic<bool> cancel{false};
    // The flags have to be claimed here before run_schedule gets them. A failure aborts through
    // qFatal because QVERIFY returns without a value, which a function returning Outcome cannot
    // do.
    if (!scheduling::begin_run(busy, cancel))
        qFatal("a run is already going on");

    scheduling::RunInputs inputs{page, plan.batch, page.image_folder, page.media_mode};
    // Only the upload and the pause are replaced below, so the log rows are written through the
    // application's own wiring.
    scheduling::RunOperations ops = ui::app_run_operations({});
    ops.post = [&](const QString&, const QString&, const QString& path, const QString&, qint64,
                   const QString&, const records::MediaIdSink&) {
        const QString name = QFileInfo(path).fileName();
        // Recorded before the hook runs, so a file still counts as uploaded when the hook deletes
        // its Page.
        outcome.posted << name;
        if (during_post)
            during_post(name);
        // The upload always succeeds, and its id is built from the file name (a.jpg gives
        // fb-a.jpg), so a log row can be matched to the upload it came from.
        return std::expected<QString, records::UploadFailure>(QStringLiteral("fb-") + name);
    };
    ops.sleep = [](double) {};
    scheduling::run_schedule(inputs, ops, busy, cancel, [&](const scheduling::RunEvent& e) {
        if (const auto* summary = std::get_if<scheduling::SummaryEvent>(&e))
            outcome.summary = summary->status.text;
        if (const auto* read = std::get_if<scheduling::PageReadEvent>(&e)) {
            outcome.page_read = read->page;
            outcome.page_read_seen = true;
        }
    });
    // Checked after every run, including one that stops early at a refused row.
    if (busy.load() || cancel.load())
        qFatal("the run left a flag set");
    return outcome;
}

// Keeps the batch order, so comparing the names checks the order of the plan as well as its choice
// of files.
QStringList filenames(const QList<scheduling::BatchItem>& batch) {
    QStringList names;
    for (const auto& item : batch)
        names << item.filename;
    return names;
}

} // namespace

// Each test starts from the fresh home, database and media folder that init() makes, plans with
// plan_batch at the fixed m_now and, except in the first test, carries the plan out with run(). A
// second plan in the same test then sees the rows that run wrote.
class WiringTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::TempHome> m_home;
    QString m_folder;
    const QDateTime m_now{QDate(2024, 5, 1), QTime(16, 0), Qt::UTC}; // 12:00 in New York

    // Reads the Page back after adding it, so the tests plan with what the database stored. The
    // start date is the New York day of m_now, which leaves the later slots of that same day open.
    records::Page new_page() {
        database::NewPageOptions options;
        options.image_folder = m_folder;
        options.caption_mode = QStringLiteral("file");
        options.timezone = QStringLiteral("America/New_York");
        options.start_date = QStringLiteral("2024-05-01");
        const qint64 id = database::add_page(QStringLiteral("Cats"), QStringLiteral("123"),
                                             QStringLiteral("tok"), options);
        return *database::get_page(id);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function. The path must be set before init_db(), so that
    // the database is set up in the temporary home.
    void init() {
        m_home = std::make_unique<test_support::TempHome>();
        database::set_db_path(m_home->filePath(QStringLiteral("tandrel.db")));
        database::init_db();
        m_folder = m_home->filePath(QStringLiteral("media"));
        for (const char* name : {"a.jpg", "b.jpg", "c.png", "d.mp4"})
            test_support::write_file(QDir(m_folder).filePath(QLatin1String(name)), "media");
        test_support::write_file(QDir(m_folder).filePath(QStringLiteral("captions.txt")),
                                 "a.jpg|Hello there\nd.mp4|A clip\n");
    }

    // Runs after a failed test too. The path is changed first, so that it no longer points into
    // the home when that is destroyed.
    void cleanup() {
        database::set_db_path(QString());
        m_home.reset();
    }

    // A failed attempt counts as posted; photos mode leaves the video out; captions.txt gives
    // a.jpg its caption and the others a generic one.
    void a_plan_skips_logged_files_and_takes_captions_from_the_folder() {
        const records::Page page = new_page();
        database::log_post(page.id, QStringLiteral("b.jpg"), QString(),
                           QStringLiteral("2024-04-30T11:45:00-04:00"), std::nullopt,
                           QStringLiteral("failed"));

        const auto plan =
            scheduling::plan_batch(page, m_now, QDate(2024, 5, 1), ui::app_plan_sources());
        // A failed QVERIFY leaves the test function, so plan is dereferenced below only when it
        // holds a value.
        QVERIFY(plan.has_value());
        QCOMPARE(filenames(plan->batch), (QStringList{"a.jpg", "c.png"}));
        QCOMPARE(plan->batch[0].caption, QStringLiteral("Hello there"));
        // c.png has no line in captions.txt. The test does not fix which generic caption is
        // picked, so it checks membership only.
        QVERIFY(captions::GENERIC_CAPTIONS.contains(plan->batch[1].caption));
    }

    // Rows carry the ISO time with its offset and the post id; files logged once are never
    // offered again.
    void a_logged_run_is_never_offered_again() {
        const records::Page page = new_page();
        const auto plan =
            scheduling::plan_batch(page, m_now, QDate(2024, 5, 1), ui::app_plan_sources());
        QVERIFY(plan.has_value());
        const Outcome outcome = run(page, *plan);
        QCOMPARE(outcome.summary, QStringLiteral("Done! 3 scheduled."));
        QVERIFY(outcome.page_read_seen && outcome.page_read && outcome.page_read->id == page.id);

        QStringList rows;
        const auto log = database::get_post_log(page.id);
        for (const auto& entry : log)
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(entry.image_filename, entry.scheduled_time,
                             entry.fb_post_id.value_or(QStringLiteral("null")), entry.status);
        // Makes the comparison independent of the order in which the log returns its rows.
        rows.sort();
        // At 12:00 in New York the 11:45 slot of 1 May is past, so a.jpg takes 20:30 that day, and
        // b.jpg and c.png take 11:45 and 20:30 on 2 May.
        QCOMPARE(rows, (QStringList{"a.jpg 2024-05-01T20:30:00-04:00 fb-a.jpg scheduled",
                                    "b.jpg 2024-05-02T11:45:00-04:00 fb-b.jpg scheduled",
                                    "c.png 2024-05-02T20:30:00-04:00 fb-c.png scheduled"}));

        const auto next =
            scheduling::plan_batch(page, m_now, QDate(2024, 5, 1), ui::app_plan_sources());
        // d.mp4 is still in the folder without a row, but photos mode leaves it out, so no file
        // remains.
        QVERIFY(!next.has_value());
        QCOMPARE(next.error().text, QStringLiteral("No new files to post!"));
    }

    // A file that disappeared is skipped with nothing logged for it, the run goes on, and the
    // next batch offers it again once it is back.
    void a_vanished_file_is_offered_again() {
        const records::Page page = new_page();
        const auto plan =
            scheduling::plan_batch(page, m_now, QDate(2024, 5, 1), ui::app_plan_sources());
        QVERIFY(plan.has_value());
        const QString b = QDir(m_folder).filePath(QStringLiteral("b.jpg"));
        // Removed after planning, so the batch still names b.jpg and the runner itself has to find
        // it gone.
        QVERIFY(QFile::remove(b));
        const Outcome outcome = run(page, *plan);
        QCOMPARE(outcome.posted, (QStringList{"a.jpg", "c.png"}));
        QCOMPARE(outcome.summary, QStringLiteral("Done! 2 scheduled, 1 skipped."));

        test_support::write_file(b, "media");
        const auto next =
            scheduling::plan_batch(page, m_now, QDate(2024, 5, 1), ui::app_plan_sources());
        QVERIFY(next.has_value());
        // a.jpg and c.png have rows from the run; b.jpg has none, so it alone is left to plan.
        QCOMPARE(filenames(next->batch), QStringList{"b.jpg"});
    }

    // The Page is removed while its second upload is under way: the refused row stops the run and
    // the re-read finds no Page.
    void a_page_removed_mid_run_stops_it_at_the_refused_row() {
        const records::Page page = new_page();
        const auto plan =
            scheduling::plan_batch(page, m_now, QDate(2024, 5, 1), ui::app_plan_sources());
        QVERIFY(plan.has_value());
        // The hook acts inside the upload of b.jpg, when the row of a.jpg is already written and
        // that of b.jpg is not.
        const Outcome outcome = run(page, *plan, [&](const QString& name) {
            if (name == QStringLiteral("b.jpg"))
                database::delete_page(page.id);
        });
        // c.png is missing because the run ends before its upload.
        QCOMPARE(outcome.posted, (QStringList{"a.jpg", "b.jpg"}));
        // The reason for the refusal stands between the parentheses, so only the fixed text on
        // either side of it is compared.
        QVERIFY2(outcome.summary.startsWith(QStringLiteral(
                     "Stopped at b.jpg: it was scheduled as post fb-b.jpg, but the post log could "
                     "not be written (")),
                 qPrintable(outcome.summary));
        // The one scheduled is a.jpg; b.jpg counts neither as scheduled nor as failed.
        QVERIFY2(outcome.summary.endsWith(QStringLiteral("). 1 scheduled, 0 failed.")),
                 qPrintable(outcome.summary));
        QVERIFY(outcome.page_read_seen);
        QVERIFY(!outcome.page_read.has_value());
        // The row of a.jpg went with the Page.
        QCOMPARE(database::get_post_log(page.id).size(), 0);
    }
};

QTEST_GUILESS_MAIN(WiringTest)
#include "wiring_test.moc"
