#include <expected>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include "kind_name.h"
#include "records/page.h"
#include "scheduling/runner.h"

using scheduling::BatchItem;
using scheduling::StatusKind;

namespace {

const QString TOKEN = QStringLiteral("page-token-secret");

QString describe(const scheduling::RunEvent& event) {
    struct Describe {
        QString operator()(const scheduling::StatusEvent& e) const {
            return QStringLiteral("status %1: %2").arg(kind_name(e.status.kind), e.status.text);
        }
        QString operator()(const scheduling::ProgressEvent& e) const {
            return QStringLiteral("progress %1 | %2 | %3")
                .arg(e.label, QString::number(e.fraction), e.percent);
        }
        QString operator()(const scheduling::ButtonsIdleEvent&) const {
            return QStringLiteral("buttons idle");
        }
        QString operator()(const scheduling::SummaryEvent& e) const {
            return QStringLiteral("summary %1: %2").arg(kind_name(e.status.kind), e.status.text);
        }
        QString operator()(const scheduling::PageReadEvent& e) const {
            return QStringLiteral("page %1: %2")
                .arg(e.page_id)
                .arg(e.page ? e.page->name : QStringLiteral("none"));
        }
    };
    return std::visit(Describe{}, event);
}

// One run against a scripted outside world. Every call the runner makes, and every event it
// reports, lands on one timeline, so the tests see the order as well as the values.
struct Run {
    QTemporaryDir folder;
    QStringList timeline;
    std::atomic<bool> busy{true};
    std::atomic<bool> cancel{false};

    QHash<QString, QString> upload_errors; // file name -> error text the upload returns
    QString cancel_during;                 // the user presses Cancel while this file uploads
    QHash<QString, QString> log_refusals;  // file name -> what the log write throws
    bool page_exists = true;
    QString page_read_failure;
    QString unseal_failure; // what reading the token from the credential store throws

    // Files named in `names` exist in the folder unless listed in `missing`; item k is scheduled
    // k days after 2024-05-01 20:30 New York time.
    QList<BatchItem> batch(const QStringList& names, const QStringList& missing = {}) {
        QList<BatchItem> items;
        for (qsizetype k = 0; k < names.size(); ++k) {
            if (!missing.contains(names[k])) {
                QFile file(folder.filePath(names[k]));
                if (!file.open(QIODevice::WriteOnly) || file.write("media") != 5)
                    qFatal("cannot write the test file");
            }
            items.append({names[k], QStringLiteral("cap %1").arg(names[k]),
                          QDateTime(QDate(2024, 5, 1).addDays(k), QTime(20, 30), Qt::OffsetFromUTC,
                                    -4 * 3600)});
        }
        return items;
    }

    void run(const QList<BatchItem>& items, const QString& media_mode = QStringLiteral("reels")) {
        scheduling::RunInputs inputs;
        inputs.page.id = 7;
        inputs.page.name = QStringLiteral("Cats");
        inputs.page.fb_page_id = QStringLiteral("123456");
        inputs.page.page_token = records::StoredToken(QStringLiteral("sealed"));
        inputs.batch = items;
        inputs.folder = folder.path();
        inputs.media_mode = media_mode;

        scheduling::RunOperations ops;
        ops.unseal_token = [this](const records::Page& page) {
            if (!unseal_failure.isEmpty())
                throw std::runtime_error(unseal_failure.toStdString());
            return page.page_token.stored() == QLatin1String("sealed") ? TOKEN : QString();
        };
        ops.post = [this](const QString& page_id, const QString& token, const QString& path,
                          const QString& caption, qint64 ts,
                          const QString& mode) -> std::expected<QString, QString> {
            const QString name = QFileInfo(path).fileName();
            timeline << QStringLiteral("post %1|%2|%3|%4|%5|%6")
                            .arg(page_id, token == TOKEN ? QStringLiteral("token") : token,
                                 QString(path).replace(folder.path(), QStringLiteral("<folder>")),
                                 caption, QString::number(ts), mode);
            if (name == cancel_during)
                timeline << describe(scheduling::StatusEvent{scheduling::cancel_schedule(cancel)});
            if (upload_errors.contains(name))
                return std::unexpected(upload_errors.value(name));
            return QStringLiteral("post-") + name;
        };
        ops.log_post = [this](qint64 page_id, const QString& name, const QString& caption,
                              const QString& when, const std::optional<QString>& post_id,
                              const QString& status) {
            if (log_refusals.contains(name))
                throw std::runtime_error(log_refusals.value(name).toStdString());
            timeline << QStringLiteral("log %1|%2|%3|%4|%5|%6")
                            .arg(QString::number(page_id), name, caption, when,
                                 post_id.value_or(QStringLiteral("null")), status);
        };
        ops.get_page = [this](qint64 id) -> std::optional<records::Page> {
            if (!page_read_failure.isEmpty())
                throw std::runtime_error(page_read_failure.toStdString());
            if (!page_exists)
                return std::nullopt;
            records::Page p;
            p.id = id;
            p.name = QStringLiteral("Cats");
            return p;
        };
        ops.sleep = [this](double seconds) { timeline << QStringLiteral("sleep %1").arg(seconds); };

        scheduling::run_schedule(inputs, ops, busy, cancel, [this](const scheduling::RunEvent& e) {
            // The busy flag is cleared before the end of the run is shown.
            if (std::holds_alternative<scheduling::ButtonsIdleEvent>(e) && busy.load())
                timeline << QStringLiteral("buttons idle while still busy");
            timeline << describe(e);
        });
    }

    QStringList lines_starting(const QString& prefix) const {
        QStringList found;
        for (const QString& line : timeline) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }
};

} // namespace

class RunnerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The whole conversation of a run in which the middle upload fails.
    void a_failed_middle_upload_is_logged_and_the_run_goes_on() {
        Run run;
        const QString error = QString(250, QLatin1Char('E'));
        run.upload_errors.insert(QStringLiteral("b.jpg"), error);
        run.run(run.batch({"a.jpg", "b.jpg", "c.jpg"}));

        QCOMPARE(run.timeline,
                 (QStringList{
                     "status primary: Scheduling 1/3: a.jpg...",
                     "post 123456|token|<folder>/a.jpg|cap a.jpg|1714609800|reels",
                     "log 7|a.jpg|cap a.jpg|2024-05-01T20:30:00-04:00|post-a.jpg|scheduled",
                     "progress 1 / 3 | 0.333333 | 33%",
                     "sleep 2",
                     "status primary: Scheduling 2/3: b.jpg...",
                     "post 123456|token|<folder>/b.jpg|cap b.jpg|1714696200|reels",
                     "log 7|b.jpg|cap b.jpg|2024-05-02T20:30:00-04:00|null|failed",
                     "progress 1 / 3 | 0.666667 | 67%",
                     "sleep 2",
                     "status primary: Scheduling 3/3: c.jpg...",
                     "post 123456|token|<folder>/c.jpg|cap c.jpg|1714782600|reels",
                     "log 7|c.jpg|cap c.jpg|2024-05-03T20:30:00-04:00|post-c.jpg|scheduled",
                     "progress 2 / 3 | 1 | 100%",
                     "buttons idle",
                     "summary orange: 2 scheduled, 1 failed: " + error.left(100),
                     "page 7: Cats",
                 }));
        QVERIFY(!run.busy.load());
        QVERIFY(!run.cancel.load());
    }

    void the_summary_tells_how_the_run_ended_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("failing");       // file whose upload fails
        QTest::addColumn<QString>("error");         // its error text
        QTest::addColumn<QString>("cancel_during"); // file during whose upload Cancel is pressed
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("summary");

        const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80"); // one character, two units
        QTest::newRow("every upload succeeds")
            << 3 << ""
            << ""
            << "" << QStringList{"a.jpg", "b.jpg", "c.jpg"} << "progress 3 / 3 | 1 | 100%"
            << "summary green: Done! 3 scheduled.";
        QTest::newRow("cancel during item 2 of 5")
            << 5 << ""
            << ""
            << "b.jpg" << QStringList{"a.jpg", "b.jpg"} << "progress 2 / 5 | 0.4 | 40%"
            << "summary orange: Cancelled. 2 scheduled before stopping.";
        QTest::newRow("cancel during the last item does not mention failures")
            << 3 << "b.jpg"
            << "E"
            << "c.jpg" << QStringList{"a.jpg", "b.jpg", "c.jpg"} << "progress 2 / 3 | 1 | 100%"
            << "summary orange: Cancelled. 2 scheduled before stopping.";
        QTest::newRow("short error shown whole")
            << 2 << "a.jpg"
            << "(#100) Invalid parameter"
            << "" << QStringList{"a.jpg", "b.jpg"} << "progress 1 / 2 | 1 | 100%"
            << "summary orange: 1 scheduled, 1 failed: (#100) Invalid parameter";
        QTest::newRow("cut after 100 characters, not 100 code units")
            << 1 << "a.jpg" << QString(99, QLatin1Char('x')) + emoji + "tail"
            << "" << QStringList{"a.jpg"} << "progress 0 / 1 | 1 | 100%"
            << "summary orange: 0 scheduled, 1 failed: " + QString(99, QLatin1Char('x')) + emoji;
    }

    void the_summary_tells_how_the_run_ended() {
        QFETCH(int, items);
        QFETCH(QString, failing);
        QFETCH(QString, error);
        QFETCH(QString, cancel_during);
        QFETCH(QStringList, logged);
        QFETCH(QString, progress);
        QFETCH(QString, summary);

        const QStringList names =
            QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}.first(items);
        Run run;
        if (!failing.isEmpty())
            run.upload_errors.insert(failing, error);
        run.cancel_during = cancel_during;
        run.run(run.batch(names));

        QStringList logged_names;
        for (const QString& line : run.lines_starting(QStringLiteral("log ")))
            logged_names << line.section(QLatin1Char('|'), 1, 1);
        QCOMPARE(logged_names, logged);
        QCOMPARE(run.lines_starting(QStringLiteral("post ")).size(), logged.size());
        QCOMPARE(run.lines_starting(QStringLiteral("progress ")).constLast(), progress);
        QCOMPARE(run.timeline.mid(run.timeline.size() - 3),
                 (QStringList{"buttons idle", summary, "page 7: Cats"}));
        QVERIFY(!run.busy.load());
        QVERIFY(!run.cancel.load());
    }

    void progress_moves_with_every_item_and_counts_the_scheduled() {
        Run run;
        run.upload_errors.insert(QStringLiteral("c.jpg"), QStringLiteral("E"));
        run.run(
            run.batch({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg"}));
        QCOMPARE(run.lines_starting(QStringLiteral("progress ")),
                 (QStringList{
                     "progress 1 / 8 | 0.125 | 12%",
                     "progress 2 / 8 | 0.25 | 25%",
                     "progress 2 / 8 | 0.375 | 38%",
                     "progress 3 / 8 | 0.5 | 50%",
                     "progress 4 / 8 | 0.625 | 62%",
                     "progress 5 / 8 | 0.75 | 75%",
                     "progress 6 / 8 | 0.875 | 88%",
                     "progress 7 / 8 | 1 | 100%",
                 }));
    }

    void two_seconds_pass_between_items_only_data() {
        QTest::addColumn<int>("items");
        QTest::newRow("one item") << 1;
        QTest::newRow("two items") << 2;
        QTest::newRow("four items") << 4;
    }

    // Two seconds between items, none before the first or after the last.
    void two_seconds_pass_between_items_only() {
        QFETCH(int, items);
        const QStringList names = QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}.first(items);
        Run run;
        run.run(run.batch(names));
        QStringList steps;
        for (const QString& line : run.timeline) {
            if (line.startsWith(QStringLiteral("post ")))
                steps << QStringLiteral("post");
            else if (line.startsWith(QStringLiteral("sleep ")))
                steps << line;
        }
        QStringList expected;
        for (int i = 0; i < items; ++i)
            expected << (i == 0 ? QStringList{"post"} : QStringList{"sleep 2", "post"});
        QCOMPARE(steps, expected);
    }

    void an_item_that_cannot_be_worked_on_stops_the_run_there_data() {
        QTest::addColumn<QString>("missing_file");
        QTest::addColumn<bool>("folder_in_place");
        QTest::addColumn<QString>("upload_error");
        QTest::addColumn<QString>("log_refusal");
        QTest::addColumn<bool>("page_exists");
        QTest::addColumn<QString>("page_read_failure");
        QTest::addColumn<QStringList>("posted");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("last");

        QTest::newRow("file deleted before its turn")
            << "b.jpg" << false << ""
            << "" << true << "" << QStringList{"a.jpg"}
            << "summary red: Stopped at b.jpg: the file no longer exists. 1 scheduled, 0 failed."
            << "page 7: Cats";
        QTest::newRow("folder in the file's place")
            << "b.jpg" << true << ""
            << "" << true << "" << QStringList{"a.jpg"}
            << "summary red: Stopped at b.jpg: it is no longer a regular file. 1 scheduled, 0 "
               "failed."
            << "page 7: Cats";
        QTest::newRow("Page removed during the run")
            << "" << false << ""
            << "FOREIGN KEY constraint failed" << false << "" << QStringList{"a.jpg", "b.jpg"}
            << "summary red: Stopped at b.jpg: it was scheduled as post post-b.jpg, but the post "
               "log could not be written (FOREIGN KEY constraint failed). 1 scheduled, 0 failed."
            << "page 7: none";
        QTest::newRow("database stays locked after a failed upload")
            << "" << false << "E"
            << "database is locked" << true << "database is locked" << QStringList{"a.jpg", "b.jpg"}
            << "summary red: Stopped at b.jpg: its failed upload could not be written to the post "
               "log (database is locked). 1 scheduled, 0 failed."
            << "summary red: Stopped at b.jpg: its failed upload could not be written to the post "
               "log (database is locked). 1 scheduled, 0 failed.";
    }

    // A second item that cannot be worked on stops the run there: it gets no log row, the third
    // item is never tried, and the run still ends as every run does.
    void an_item_that_cannot_be_worked_on_stops_the_run_there() {
        QFETCH(QString, missing_file);
        QFETCH(bool, folder_in_place);
        QFETCH(QString, upload_error);
        QFETCH(QString, log_refusal);
        QFETCH(bool, page_exists);
        QFETCH(QString, page_read_failure);
        QFETCH(QStringList, posted);
        QFETCH(QString, summary);
        QFETCH(QString, last);

        Run run;
        const QList<BatchItem> items =
            run.batch({"a.jpg", "b.jpg", "c.jpg"},
                      missing_file.isEmpty() ? QStringList{} : QStringList{missing_file});
        if (folder_in_place)
            QVERIFY(QDir(run.folder.path()).mkdir(missing_file));
        if (!upload_error.isEmpty())
            run.upload_errors.insert(QStringLiteral("b.jpg"), upload_error);
        if (!log_refusal.isEmpty())
            run.log_refusals.insert(QStringLiteral("b.jpg"), log_refusal);
        run.page_exists = page_exists;
        run.page_read_failure = page_read_failure;
        run.run(items);

        QStringList posted_names;
        for (const QString& line : run.lines_starting(QStringLiteral("post ")))
            posted_names << QFileInfo(line.section(QLatin1Char('|'), 2, 2)).fileName();
        QCOMPARE(posted_names, posted);
        QCOMPARE(run.lines_starting(QStringLiteral("log ")).size(), 1);
        QVERIFY(run.lines_starting(QStringLiteral("log ")).constFirst().contains("|a.jpg|"));
        QCOMPARE(run.lines_starting(QStringLiteral("status ")),
                 (QStringList{"status primary: Scheduling 1/3: a.jpg...",
                              "status primary: Scheduling 2/3: b.jpg..."}));
        // The stopped item shows no progress of its own.
        QCOMPARE(run.lines_starting(QStringLiteral("progress ")),
                 QStringList{"progress 1 / 3 | 0.333333 | 33%"});
        QVERIFY(run.timeline.contains(QStringLiteral("buttons idle")));
        QVERIFY(run.timeline.contains(summary));
        QCOMPARE(run.timeline.constLast(), last);
        QVERIFY(!run.busy.load());
    }

    // A Cancel pressed during the upload of the item the run then stops at: both flags end up
    // clear and the stop is what the user is told.
    void stop_outranks_cancel() {
        Run run;
        run.cancel_during = QStringLiteral("a.jpg");
        run.log_refusals.insert(QStringLiteral("a.jpg"), QStringLiteral("disk I/O error"));
        run.run(run.batch({"a.jpg", "b.jpg"}));
        QCOMPARE(run.timeline.mid(run.timeline.size() - 3),
                 (QStringList{"buttons idle",
                              "summary red: Stopped at a.jpg: it was scheduled as post post-a.jpg, "
                              "but the post log could not be written (disk I/O error). 0 "
                              "scheduled, 0 failed.",
                              "page 7: Cats"}));
        QVERIFY(!run.busy.load());
        QVERIFY(!run.cancel.load());
    }

    // A credential store that cannot give the token: nothing is uploaded or logged, and the
    // summary asks for the store to be unlocked.
    void a_locked_store_uploads_nothing() {
        Run run;
        run.unseal_failure = QStringLiteral("The system credential store could not be used to "
                                            "read the page token: it is locked");
        run.run(run.batch({"a.jpg", "b.jpg"}));
        QCOMPARE(run.timeline,
                 (QStringList{"buttons idle",
                              "summary red: Unlock the system credential store to schedule (The "
                              "system credential store could not be used to read the page token: "
                              "it is locked)",
                              "page 7: Cats"}));
        QVERIFY(!run.busy.load());
    }

    void a_run_starts_once_and_cancel_only_raises_its_flag() {
        std::atomic<bool> busy{false};
        std::atomic<bool> cancel{true};
        QVERIFY(scheduling::begin_run(busy, cancel));
        QVERIFY(busy.load());
        QVERIFY(!cancel.load());
        // A second press while the run goes on changes nothing.
        cancel.store(true);
        QVERIFY(!scheduling::begin_run(busy, cancel));
        QVERIFY(cancel.load());

        cancel.store(false);
        const scheduling::StatusLine shown = scheduling::cancel_schedule(cancel);
        QVERIFY(cancel.load());
        QCOMPARE(shown.text, QStringLiteral("Cancelling..."));
        QCOMPARE(kind_name(shown.kind), QStringLiteral("orange"));

        QCOMPARE(describe(scheduling::initial_progress(12)),
                 QStringLiteral("progress 0 / 12 | 0 | 0%"));
    }
};

QTEST_GUILESS_MAIN(RunnerTest)
#include "runner_test.moc"
