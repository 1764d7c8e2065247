/*
 * Drives scheduling::run_schedule through whole runs against a fake outside world and compares
 * what it did, as lines of text, with what is expected. A test sets the error and refusal fields
 * of a Run, makes files and items with batch(), then calls run(), which hands the runner recording
 * callbacks and a fixed clock. Callbacks and events append to one shared timeline, which the test
 * reads afterwards together with the busy and cancel flags. Fields and files have to be in place
 * before run(). A Run serves one run, because its flags, timeline and used-up faults are not
 * reset.
 */
#include <expected>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "kind_name.h"

#include "common/seams.h"
#include "records/page.h"
#include "records/upload.h"
#include "scheduling/runner.h"

using scheduling::BatchItem;
using scheduling::StatusKind;
// One failure per try of an upload; what Facebook lists, or why it cannot be asked.
using Faults = QList<records::UploadFailure>;
// passing_faults_data uses Faults as a column type, and QFETCH gets the value back through Qt's
// meta type system. The macro specializes a template of the global namespace, so it has to stay
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(Faults)

namespace {

// Timeline lines show this value as the word "token". Whatever else the runner passes on is
// written out as it is, so a wrong token, such as the sealed text, shows up as a difference in the
// compared line.
const QString TOKEN = QStringLiteral("page-token-secret");

// Turns an event into the one line the tests compare. The visitor has an overload for each kind of
// event and no catch-all, so a new kind added to RunEvent stops the build here until someone
// decides how it reads on the timeline.
QString describe(const scheduling::RunEvent& event) {
    struct Describe {
        // The two texts go into one arg() call on purpose: it fills both places in a single pass.
        // With chained calls, a "%2" inside an error text or file name would be taken for a place
        // to fill.
        QString operator()(const scheduling::StatusEvent& e) const {
            return QStringLiteral("status %1: %2").arg(kind_name(e.status.kind), e.status.text);
        }
        // QString::number writes a double with six significant digits and no trailing zeros, so
        // one third reads 0.333333, two thirds 0.666667 and a full bar plain 1. The expected lines
        // in the tests rely on this form.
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
        // An empty page reads as "none", the case of a Page that was deleted while the run was
        // going on. If reading the page throws instead, the tests expect no such line at all.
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
    // Holds the media files of this run and is deleted with the Run, so two Runs in one test
    // cannot see each other's files. Its path differs from run to run, which is why the post lines
    // replace it with a fixed word.
    QTemporaryDir folder;
    QStringList timeline;
    // Starts out true because begin_run() would have raised it before a real run. run_schedule is
    // expected to clear it, and the tests check that it is false afterwards.
    std::atomic<bool> busy{true};
    std::atomic<bool> cancel{false};

    QHash<QString, QString> upload_errors; // file name -> error text of a refusal of the item
    // File name -> what its tries meet, one failure per try; the tries after them succeed.
    QHash<QString, QList<records::UploadFailure>> upload_faults;
    QString cancel_during;                // the user presses Cancel while this file uploads
    QHash<QString, QString> log_refusals; // file name -> what settling its row throws
    QString pending_refusal;              // what writing any pending row throws
    bool page_exists = true;
    QString page_read_failure;
    QString unseal_failure; // what reading the token from the credential store throws
    QString token = TOKEN;
    // File name -> the media id its upload gives before the post is asked for.
    QHash<QString, QString> media_ids;
    QString media_id_refusal; // what keeping a media id throws
    // The files the check with Facebook at the end of the run finds; what the check throws.
    QStringList found_by_check;
    QString check_failure;

    // Files named in `names` exist in the folder unless listed in `missing`; item k is scheduled
    // k days after 2024-05-01 20:30 New York time.
    QList<BatchItem> batch(const QStringList& names, const QStringList& missing = {}) {
        // A name in `missing` still gets its item, just no file, so the runner meets a scheduled
        // file that is not there. The fixed offset of four hours keeps the slots independent of
        // the machine's time zone data. The second name, for example, gets
        // 2024-05-02T20:30:00-04:00.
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

    // Builds the inputs and the full set of fake operations, then runs the schedule to its end in
    // the calling thread. Refusals are thrown as std::runtime_error before the matching timeline
    // line is added, so a "pending", "log" or "media" line means that the write went through. The
    // "check" line is the exception: it is added before the check may throw.
    void run(const QList<BatchItem>& items, const QString& media_mode = QStringLiteral("reels")) {
        // Noon in New York on the first item's day: every slot lies ahead.
        common::set_clock_function(
            [] { return QDateTime(QDate(2024, 5, 1), QTime(16, 0), Qt::UTC); });
        scheduling::RunInputs inputs;
        inputs.page.id = 7;
        inputs.page.name = QStringLiteral("Cats");
        inputs.page.fb_page_id = QStringLiteral("123456");
        inputs.page.page_token = records::StoredToken(QStringLiteral("sealed"));
        inputs.batch = items;
        inputs.folder = folder.path();
        inputs.media_mode = media_mode;

        // Plays the post log table, so that the row-based callbacks can report a file name instead
        // of an id. The lambdas below capture it by reference, and it lives only as long as this
        // call, so `ops` must not outlive run().
        QHash<qint64, QString> rows; // row id -> file name
        scheduling::RunOperations ops;
        // Gives the token only for the stored text "sealed" set in the inputs above; for other
        // text it returns an empty string. An empty token and a thrown failure are different
        // cases: the first is reported as an expired connection, the second as a locked credential
        // store.
        ops.unseal_token = [this](const records::Page& page) {
            if (!unseal_failure.isEmpty())
                throw std::runtime_error(unseal_failure.toStdString());
            return page.page_token.stored() == QLatin1String("sealed") ? token : QString();
        };
        // Plays one upload try. The order matters: the media id is handed over first, and if
        // keeping it throws, the exception leaves here before the "post" line is written. That is
        // how a test can tell that the post was not asked for. Then come the line itself, a Cancel
        // press, and last the outcome.
        ops.post = [this](const QString& page_id, const QString& token_used, const QString& path,
                          const QString& caption, qint64 ts, const QString& mode,
                          const records::MediaIdSink& on_media_id)
            -> std::expected<QString, records::UploadFailure> {
            const QString name = QFileInfo(path).fileName();
            if (media_ids.contains(name))
                on_media_id(media_ids.value(name));
            // The path is copied before the folder is replaced, since replace() changes the string
            // it is called on. The time is in seconds since 1970: 20:30 at -04:00 on May 1 is
            // 00:30 UTC on May 2, which gives 1714609800. Each later item adds 86400.
            timeline << QStringLiteral("post %1|%2|%3|%4|%5|%6")
                            .arg(page_id,
                                 token_used == TOKEN ? QStringLiteral("token") : token_used,
                                 QString(path).replace(folder.path(), QStringLiteral("<folder>")),
                                 caption, QString::number(ts), mode);
            // Cancel is pressed while the upload is still under way, before its result is known.
            // The status line is added directly rather than through the runner's event callback,
            // because here the user interface, not the runner, shows it.
            if (name == cancel_during)
                timeline << describe(scheduling::StatusEvent{scheduling::cancel_schedule(cancel)});
            // A text in upload_errors is not used up, so it would meet every try of that file, and
            // it wins over upload_faults. The tests expect the runner to log such an item as
            // failed after one try.
            if (upload_errors.contains(name))
                return std::unexpected(records::UploadFailure{upload_errors.value(name)});
            // takeFirst() removes the fault from the stored list, so one fault answers one try.
            // With two faults listed, tries one and two fail and the third finds an empty list and
            // falls through to success.
            if (auto faults = upload_faults.find(name);
                faults != upload_faults.end() && !faults->isEmpty())
                return std::unexpected(faults->takeFirst());
            return QStringLiteral("post-") + name;
        };
        ops.log_pending = [this, &rows](qint64 page_id, const QString& name, const QString& caption,
                                        const QString& when) {
            if (!pending_refusal.isEmpty())
                throw std::runtime_error(pending_refusal.toStdString());
            timeline << QStringLiteral("pending %1|%2|%3|%4")
                            .arg(QString::number(page_id), name, caption, when);
            // Ids start at 100 and grow with the number of rows: 100, 101, 102. This stays unique
            // only because rows are never erased, not even by remove_pending. Erasing one would
            // let the next insert reuse an id still in use and overwrite its name.
            const qint64 id = rows.size() + 100;
            rows.insert(id, name);
            return id;
        };
        ops.settle = [this, &rows](const records::PostLogEntry& entry) {
            // The id and the file name reach the runner by different ways, from log_pending and
            // from the batch, so comparing them here catches a row settled with another item's
            // outcome. qFatal ends the whole test program, since no expected line could describe
            // this.
            if (rows.value(entry.id) != entry.image_filename)
                qFatal("a row was settled under another row's id");
            if (log_refusals.contains(entry.image_filename))
                throw std::runtime_error(log_refusals.value(entry.image_filename).toStdString());
            timeline << QStringLiteral("log %1|%2|%3|%4|%5|%6")
                            .arg(QString::number(entry.page_id), entry.image_filename,
                                 entry.caption.value_or(QString()), entry.scheduled_time,
                                 entry.fb_post_id.value_or(QStringLiteral("null")), entry.status);
        };
        // Records the removal but keeps the entry in `rows`, both to look up the name for this
        // line and to keep the ids from log_pending unique.
        ops.remove_pending = [this, &rows](qint64 id) {
            timeline << QStringLiteral("remove %1").arg(rows.value(id));
        };
        ops.mark_sent = [this, &rows](qint64 id, const QDateTime& at) {
            timeline
                << QStringLiteral("sent %1 at %2").arg(rows.value(id), at.toString(Qt::ISODate));
        };
        ops.mark_ended = [this, &rows](qint64 id, const QDateTime& at) {
            timeline
                << QStringLiteral("ended %1 at %2").arg(rows.value(id), at.toString(Qt::ISODate));
        };
        ops.record_media_id = [this, &rows](qint64 id, const QString& media_id) {
            if (!media_id_refusal.isEmpty())
                throw std::runtime_error(media_id_refusal.toStdString());
            timeline << QStringLiteral("media %1|%2").arg(rows.value(id), media_id);
        };
        // The "check" line comes before the failure is thrown, so the tests can see that the check
        // was tried even when it failed. Otherwise the ids of the rows whose file names are in
        // found_by_check are returned as confirmed.
        ops.settle_pending = [this, &rows](const records::Page& page, const QString& token_used) {
            timeline << QStringLiteral("check %1|%2")
                            .arg(QString::number(page.id),
                                 token_used == TOKEN ? QStringLiteral("token") : token_used);
            if (!check_failure.isEmpty())
                throw std::runtime_error(check_failure.toStdString());
            scheduling::ReconcileResult result;
            for (auto it = rows.cbegin(); it != rows.cend(); ++it)
                if (found_by_check.contains(it.value()))
                    result.confirmed.append(it.key());
            return result;
        };
        // Three outcomes: a throw, an empty result for a deleted Page, or a Page under the asked
        // id. The failure is tested first, so it wins when page_exists is false as well.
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
        // Writes the wait down instead of waiting, so the retry tests with 5 and 30 seconds take
        // no real time. The double 2.0 is printed as "2".
        ops.sleep = [this](double seconds) { timeline << QStringLiteral("sleep %1").arg(seconds); };

        // The callback adds an extra line when the idle event arrives with the flag still set.
        // That line is not in the expected lists, so the tests that compare the whole timeline
        // fail on it.
        scheduling::run_schedule(inputs, ops, busy, cancel, [this](const scheduling::RunEvent& e) {
            // The busy flag is cleared before the end of the run is shown.
            if (std::holds_alternative<scheduling::ButtonsIdleEvent>(e) && busy.load())
                timeline << QStringLiteral("buttons idle while still busy");
            timeline << describe(e);
        });
        common::set_clock_function({});
    }

    // Keeps the order of the timeline. Callers pass the prefix with its trailing space, so that
    // the whole first word has to match.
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

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without that ending, which then runs once per row. The pair is matched
// by name alone, so the two have to be renamed together.
class RunnerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The whole conversation of a run in which the middle upload fails.
    void a_failed_middle_upload_is_logged_and_the_run_goes_on() {
        Run run;
        const QString error = QString(250, QLatin1Char('E'));
        run.upload_errors.insert(QStringLiteral("b.jpg"), error);
        run.run(run.batch({"a.jpg", "b.jpg", "c.jpg"}));

        // Compares the complete timeline, so an extra, absent or moved call fails. After the
        // failure the count stays at 1 / 3 while the bar moves on to 67%: the label counts
        // scheduled items, the fraction counts items dealt with. The log line has "null" for the
        // post id, and the summary keeps 100 of the 250 characters of the error.
        QCOMPARE(run.timeline,
                 (QStringList{
                     "status primary: Scheduling 1/3: a.jpg...",
                     "pending 7|a.jpg|cap a.jpg|2024-05-01T20:30:00-04:00",
                     "sent a.jpg at 2024-05-01T16:00:00Z",
                     "post 123456|token|<folder>/a.jpg|cap a.jpg|1714609800|reels",
                     "log 7|a.jpg|cap a.jpg|2024-05-01T20:30:00-04:00|post-a.jpg|scheduled",
                     "progress 1 / 3 | 0.333333 | 33%",
                     "sleep 2",
                     "status primary: Scheduling 2/3: b.jpg...",
                     "pending 7|b.jpg|cap b.jpg|2024-05-02T20:30:00-04:00",
                     "sent b.jpg at 2024-05-01T16:00:00Z",
                     "post 123456|token|<folder>/b.jpg|cap b.jpg|1714696200|reels",
                     "log 7|b.jpg|cap b.jpg|2024-05-02T20:30:00-04:00|null|failed",
                     "progress 1 / 3 | 0.666667 | 67%",
                     "sleep 2",
                     "status primary: Scheduling 3/3: c.jpg...",
                     "pending 7|c.jpg|cap c.jpg|2024-05-03T20:30:00-04:00",
                     "sent c.jpg at 2024-05-01T16:00:00Z",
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

    // `logged` lists the files whose outcome must reach the post log, and `progress` is the last
    // progress line of the run. Empty strings in `failing` and `cancel_during` mean that no upload
    // fails and that Cancel is not pressed.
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
        // Cancel does not break off the upload it falls into. b.jpg is finished, logged and
        // counted, and the run stops before c.jpg, so the bar ends at 2 of 5, or 40%.
        QTest::newRow("cancel during item 2 of 5")
            << 5 << ""
            << ""
            << "b.jpg" << QStringList{"a.jpg", "b.jpg"} << "progress 2 / 5 | 0.4 | 40%"
            << "summary orange: Cancelled. 2 scheduled before stopping.";
        // With b.jpg failed and Cancel pressed during c.jpg, all three items are dealt with and
        // the bar is full. The summary still reports the cancel, with the two scheduled items, and
        // leaves out the failure.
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
        // 99 letters and the emoji make 100 characters but 101 UTF-16 units. The whole emoji has
        // to survive and "tail" has to go; a cut at 100 units would leave half of a surrogate pair
        // at the end.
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

        // first() requires `items` to be no larger than the list, so a row with more than five
        // items needs more names here.
        const QStringList names =
            QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}.first(items);
        Run run;
        if (!failing.isEmpty())
            run.upload_errors.insert(failing, error);
        run.cancel_during = cancel_during;
        run.run(run.batch(names));

        // A log line reads "log 7|a.jpg|cap a.jpg|...", so field 1 between the bars is the file
        // name; field 0 is "log 7".
        QStringList logged_names;
        for (const QString& line : run.lines_starting(QStringLiteral("log ")))
            logged_names << line.section(QLatin1Char('|'), 1, 1);
        QCOMPARE(logged_names, logged);
        QCOMPARE(run.lines_starting(QStringLiteral("post ")).size(), logged.size());
        QCOMPARE(run.lines_starting(QStringLiteral("progress ")).constLast(), progress);
        // The end of a run has a fixed order: buttons released, then the summary, then the freshly
        // read page. The cancel flag has to be down again too, including in the rows where it was
        // raised.
        QCOMPARE(run.timeline.mid(run.timeline.size() - 3),
                 (QStringList{"buttons idle", summary, "page 7: Cats"}));
        QVERIFY(!run.busy.load());
        QVERIFY(!run.cancel.load());
    }

    // Eight items give eighths, which a double holds exactly, so half percents are true ties. The
    // expected texts round them to the even number: 12.5 gives 12%, 37.5 gives 38%, 62.5 gives 62%
    // and 87.5 gives 88%. The third item fails, so the label stays at 2 / 8 while the fraction
    // rises to 0.375.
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
        // Keeps only posts and waits, in order. The full text of a wait is kept, so a wrong length
        // fails just as a wrong place does. Two items must give "post", "sleep 2", "post".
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

    // `last` is the final line of the timeline. It differs between the rows because the page is
    // read again after the summary, and that read can fail as well.
    void an_item_whose_outcome_cannot_be_logged_stops_the_run_there_data() {
        QTest::addColumn<QString>("upload_error");
        QTest::addColumn<QString>("log_refusal");
        QTest::addColumn<bool>("page_exists");
        QTest::addColumn<QString>("page_read_failure");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("last");

        // The upload itself succeeded, so the summary names the post id for the user to find it,
        // yet b.jpg is not among the scheduled: only a.jpg counts. The deleted Page is read back
        // as empty, hence "page 7: none" at the end.
        QTest::newRow("Page removed during the run")
            << ""
            << "FOREIGN KEY constraint failed" << false << ""
            << "summary red: Stopped at b.jpg: it was scheduled as post post-b.jpg, but the post "
               "log could not be written (FOREIGN KEY constraint failed). 1 scheduled, 0 failed."
            << "page 7: none";
        // Here the upload failed and so did the log. The item is not counted as failed either,
        // since that count stands for logged failures. Reading the page throws too, so no page
        // line follows and the summary is the last line.
        QTest::newRow("database stays locked after a failed upload")
            << "E"
            << "database is locked" << true << "database is locked"
            << "summary red: Stopped at b.jpg: its failed upload could not be written to the post "
               "log (database is locked). 1 scheduled, 0 failed."
            << "summary red: Stopped at b.jpg: its failed upload could not be written to the post "
               "log (database is locked). 1 scheduled, 0 failed.";
    }

    // A second item whose outcome cannot be logged stops the run there: its pending row stays
    // as it is (never removed, so the file is not posted twice), the third item is never tried,
    // and the run still ends as every run does.
    void an_item_whose_outcome_cannot_be_logged_stops_the_run_there() {
        QFETCH(QString, upload_error);
        QFETCH(QString, log_refusal);
        QFETCH(bool, page_exists);
        QFETCH(QString, page_read_failure);
        QFETCH(QString, summary);
        QFETCH(QString, last);

        Run run;
        const QList<BatchItem> items = run.batch({"a.jpg", "b.jpg", "c.jpg"});
        if (!upload_error.isEmpty())
            run.upload_errors.insert(QStringLiteral("b.jpg"), upload_error);
        run.log_refusals.insert(QStringLiteral("b.jpg"), log_refusal);
        run.page_exists = page_exists;
        run.page_read_failure = page_read_failure;
        run.run(items);

        // Two rows and two posts belong to a.jpg and b.jpg. The single log line is that of a.jpg,
        // because settling b.jpg throws before its line is added.
        QCOMPARE(run.lines_starting(QStringLiteral("pending ")).size(), 2);
        QCOMPARE(run.lines_starting(QStringLiteral("post ")).size(), 2);
        QCOMPARE(run.lines_starting(QStringLiteral("log ")).size(), 1);
        QVERIFY(run.lines_starting(QStringLiteral("remove ")).isEmpty());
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

    // `how` picks the way b.jpg goes wrong. In the first two rows the runner must notice before
    // writing a row, so b_lines is empty. In the third the file is there at first and only the
    // upload cannot read it, so the row already written has to be removed again.
    void skipped_files_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("b_lines"); // b.jpg's own calls
        QTest::newRow("deleted before its turn") << "missing" << QStringList{};
        QTest::newRow("a folder in its place") << "folder" << QStringList{};
        QTest::newRow("unreadable during its upload")
            << "unreadable"
            << QStringList{"pending 7|b.jpg|cap b.jpg|2024-05-02T20:30:00-04:00",
                           "sent b.jpg at 2024-05-01T16:00:00Z",
                           "post 123456|token|<folder>/b.jpg|cap b.jpg|1714696200|reels",
                           "remove b.jpg"};
    }

    // A file that is gone or cannot be read is skipped with no row, and the run goes on; the
    // summary counts it.
    void skipped_files() {
        QFETCH(QString, how);
        QFETCH(QStringList, b_lines);
        Run run;
        // For "folder" the file is left out as well, because the directory made below needs its
        // name to be free. That row shows that a path which merely exists is not enough.
        const QList<BatchItem> items =
            run.batch({"a.jpg", "b.jpg", "c.jpg"},
                      how == "unreadable" ? QStringList{} : QStringList{"b.jpg"});
        if (how == "folder")
            QVERIFY(QDir(run.folder.path()).mkdir(QStringLiteral("b.jpg")));
        if (how == "unreadable")
            run.upload_faults.insert(QStringLiteral("b.jpg"),
                                     {{QStringLiteral("Photo upload failed: Cannot read file"),
                                       records::UploadFault::FileUnreadable, false}});
        run.run(items);

        // Status lines are left out because the runner announces b.jpg before it looks at the
        // file, so that line appears in all three rows.
        QStringList b_calls;
        for (const QString& line : run.timeline)
            if (line.contains(QLatin1String("b.jpg")) && !line.startsWith(QLatin1String("status")))
                b_calls << line;
        QCOMPARE(b_calls, b_lines);
        QCOMPARE(run.lines_starting(QStringLiteral("log ")).size(), 2);
        // A skipped item moves the bar but not the count: a.jpg and c.jpg are scheduled, so the
        // last line says 2 / 3 with a full bar.
        QCOMPARE(run.lines_starting(QStringLiteral("progress ")).constLast(),
                 QStringLiteral("progress 2 / 3 | 1 | 100%"));
        QCOMPARE(run.timeline.mid(run.timeline.size() - 2, 1),
                 QStringList{"summary orange: Done! 2 scheduled, 1 skipped."});
    }

    void passing_faults_data() {
        // The two failures have the same kind and differ in the last value, which says whether the
        // post may have been made in spite of the error. That value decides between trying again
        // and leaving the row to wait.
        const records::UploadFailure passing{QStringLiteral("Feed post failed: HTTP 503"),
                                             records::UploadFault::Passing, false};
        const records::UploadFailure unsure{QStringLiteral("Feed post failed: timed out"),
                                            records::UploadFault::Passing, true};
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<QStringList>("found_by_check");
        QTest::addColumn<QString>("check_failure");
        QTest::addColumn<QStringList>("b_lines");
        QTest::addColumn<QString>("summary");

        const QString pending =
            QStringLiteral("pending 7|b.jpg|cap b.jpg|2024-05-02T20:30:00-04:00");
        const QString sent = QStringLiteral("sent b.jpg at 2024-05-01T16:00:00Z");
        const QString post =
            QStringLiteral("post 123456|token|<folder>/b.jpg|cap b.jpg|1714696200|reels");
        const QString ended = QStringLiteral("ended b.jpg at 2024-05-01T16:00:00Z");
        const QString logged =
            QStringLiteral("log 7|b.jpg|cap b.jpg|2024-05-02T20:30:00-04:00|post-b.jpg|scheduled");
        // One fault uses up the first try and the second succeeds. The pending row is written
        // once, but the "sent" time is set again before each try.
        QTest::newRow("succeeds on the second try")
            << Faults{passing} << QStringList{} << ""
            << QStringList{pending, sent, post, "sleep 5", sent, post, logged}
            << "summary green: Done! 3 scheduled.";
        QTest::newRow("succeeds on the third try")
            << Faults{passing, passing} << QStringList{} << ""
            << QStringList{pending, sent,       post, "sleep 5", sent,
                           post,    "sleep 30", sent, post,      logged}
            << "summary green: Done! 3 scheduled.";
        // The third failure is the last, with no further wait. As none of the tries can have made
        // a post, the row is removed, and the run stops without trying c.jpg. The summary counts
        // a.jpg alone and 0 failed.
        QTest::newRow("never succeeds: no row, the run stops")
            << Faults{passing, passing, passing} << QStringList{} << ""
            << QStringList{pending, sent,       post, "sleep 5", sent,
                           post,    "sleep 30", sent, post,      "remove b.jpg"}
            << "summary red: Stopped at b.jpg: it failed 3 times: Feed post failed: HTTP 503. 1 "
               "scheduled, 0 failed.";
        // The row is neither settled nor removed: "ended" takes the place of the log line. The
        // item counts as waiting, not as failed, and the green summary turns orange.
        QTest::newRow("may have posted: never sent again, the run goes on")
            << Faults{unsure} << QStringList{} << "" << QStringList{pending, sent, post, ended}
            << "summary orange: Done! 2 scheduled, 1 waiting for Facebook's confirmation.";
        // The check confirms the row, so the waiting item moves over to the scheduled ones: 2 and
        // 1 make 3, and the summary is green with no word of waiting.
        QTest::newRow("may have posted, and Facebook shows it by the end of the run")
            << Faults{unsure} << QStringList{"b.jpg"} << ""
            << QStringList{pending, sent, post, ended} << "summary green: Done! 3 scheduled.";
        QTest::newRow("may have posted after a passing fault")
            << Faults{passing, unsure} << QStringList{} << ""
            << QStringList{pending, sent, post, "sleep 5", sent, post, ended}
            << "summary orange: Done! 2 scheduled, 1 waiting for Facebook's confirmation.";
        // found_by_check does name b.jpg, but the check throws before it can return anything. The
        // failure must not stop the run or change the counts, so the item is still reported as
        // waiting.
        QTest::newRow("may have posted, the check cannot be made")
            << Faults{unsure} << QStringList{"b.jpg"} << "database is locked"
            << QStringList{pending, sent, post, ended}
            << "summary orange: Done! 2 scheduled, 1 waiting for Facebook's confirmation.";
    }

    // Passing faults that cannot have made the post are met with the same item again after 5
    // and 30 seconds. One after which Facebook may have made it is never sent again in the run:
    // its row waits for Facebook's word, and the run goes on.
    void passing_faults() {
        QFETCH(Faults, faults);
        QFETCH(QStringList, found_by_check);
        QFETCH(QString, check_failure);
        QFETCH(QStringList, b_lines);
        QFETCH(QString, summary);
        Run run;
        run.upload_faults.insert(QStringLiteral("b.jpg"), faults);
        run.found_by_check = found_by_check;
        run.check_failure = check_failure;
        run.run(run.batch({"a.jpg", "b.jpg", "c.jpg"}));

        // b.jpg's part is cut out by position, because the "sleep" lines between its tries carry
        // no file name. It ends at the item's progress line, or at "buttons idle" when the run
        // stopped and the item has no progress line. Without the status line, indexOf gives -1 and
        // the part starts at 0, so the comparison fails.
        const qsizetype from =
            run.timeline.indexOf(QStringLiteral("status primary: Scheduling 2/3: b.jpg...")) + 1;
        QStringList b_calls;
        for (qsizetype i = from; i < run.timeline.size(); ++i) {
            const QString& line = run.timeline[i];
            if (line.startsWith(QLatin1String("progress")) ||
                line.startsWith(QLatin1String("buttons")))
                break;
            b_calls << line;
        }
        QCOMPARE(b_calls, b_lines);
        QVERIFY(run.timeline.contains(summary));
        // c.jpg must be the last file posted, unless the run stopped at b.jpg.
        QCOMPARE(run.lines_starting(QStringLiteral("post "))
                     .constLast()
                     .contains(QLatin1String("c.jpg")),
                 !summary.contains(QLatin1String("Stopped")));
        // Facebook is asked once, after the last item, and only about rows left waiting.
        const bool waited = b_lines.contains(QStringLiteral("ended b.jpg at 2024-05-01T16:00:00Z"));
        QCOMPARE(run.lines_starting(QStringLiteral("check ")),
                 waited ? QStringList{"check 7|token"} : QStringList{});
        if (waited)
            QVERIFY(run.timeline.indexOf(QStringLiteral("check 7|token")) >
                    run.timeline.indexOf(QRegularExpression(QStringLiteral("^post .*c\\.jpg"))));
    }

    // The media id Facebook gives before the post is asked for is kept first; when it cannot be
    // kept, the post is not asked for and the run stops with the row pending.
    void the_media_id_is_kept_before_the_post_is_asked_for() {
        Run run;
        run.media_ids.insert(QStringLiteral("a.jpg"), QStringLiteral("PHOTO_A"));
        run.run(run.batch({"a.jpg"}));
        // mid(1, 4) skips the opening status line. The order shown is the rule: row written, try
        // marked as sent, media id kept, and only then the post.
        QCOMPARE(run.timeline.mid(1, 4),
                 (QStringList{"pending 7|a.jpg|cap a.jpg|2024-05-01T20:30:00-04:00",
                              "sent a.jpg at 2024-05-01T16:00:00Z", "media a.jpg|PHOTO_A",
                              "post 123456|token|<folder>/a.jpg|cap a.jpg|1714609800|reels"}));

        // Keeping the id throws inside the upload call, and the runner has to turn that into a
        // stop. The row is not removed, and b.jpg is not tried, since no "post" line appears at
        // all.
        Run refused;
        refused.media_ids.insert(QStringLiteral("a.jpg"), QStringLiteral("PHOTO_A"));
        refused.media_id_refusal = QStringLiteral("disk I/O error");
        refused.run(refused.batch({"a.jpg", "b.jpg"}));
        QVERIFY(refused.lines_starting(QStringLiteral("post ")).isEmpty());
        QVERIFY(refused.lines_starting(QStringLiteral("remove ")).isEmpty());
        QVERIFY(refused.timeline.contains(
            QStringLiteral("summary red: Stopped at a.jpg: the upload stopped unexpectedly (disk "
                           "I/O error). 0 scheduled, 0 failed.")));
    }

    // The two rows reach the same summary by different ways: a refusal by Facebook in the middle
    // of the run, and an empty token before the first item. In the second row the fault prepared
    // for b.jpg is never met.
    void the_connection_expired_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("posted");
        QTest::newRow("Facebook refuses the token") << TOKEN << QStringList{"a.jpg", "b.jpg"};
        QTest::newRow("no token stored") << QString() << QStringList{};
    }

    // Code 190 stops the run at once, with no row for the item; a Page without a token never
    // uploads.
    void the_connection_expired() {
        QFETCH(QString, token);
        QFETCH(QStringList, posted);
        Run run;
        run.token = token;
        run.upload_faults.insert(QStringLiteral("b.jpg"),
                                 {{QStringLiteral("Feed post failed: {...190...}"),
                                   records::UploadFault::ConnectionExpired, false}});
        run.run(run.batch({"a.jpg", "b.jpg", "c.jpg"}));
        // Field 2 of a post line is the path, such as "<folder>/b.jpg". b.jpg is among the posted
        // names because the try was made before it was refused; its row is then removed, while
        // a.jpg stays scheduled.
        QStringList posted_names;
        for (const QString& line : run.lines_starting(QStringLiteral("post ")))
            posted_names << QFileInfo(line.section(QLatin1Char('|'), 2, 2)).fileName();
        QCOMPARE(posted_names, posted);
        QCOMPARE(run.lines_starting(QStringLiteral("remove ")),
                 posted.isEmpty() ? QStringList{} : QStringList{"remove b.jpg"});
        QCOMPARE(run.timeline.mid(run.timeline.size() - 2, 1),
                 QStringList{"summary red: The Page's connection expired: reconnect it."});
    }

    // Nothing is uploaded without its row: a post log that cannot be written stops the run
    // before the first upload.
    void no_upload_without_its_row() {
        Run run;
        run.pending_refusal = QStringLiteral("disk I/O error");
        run.run(run.batch({"a.jpg", "b.jpg"}));
        QVERIFY(run.lines_starting(QStringLiteral("post ")).isEmpty());
        // The summary is the line before the last, as the page line still follows it. The stop
        // counts as neither scheduled nor failed.
        QCOMPARE(run.timeline.mid(run.timeline.size() - 2, 1),
                 QStringList{"summary red: Stopped at a.jpg: the post log could not be written "
                             "(disk I/O error). 0 scheduled, 0 failed."});
    }

    // A Cancel pressed during the upload of the item the run then stops at: both flags end up
    // clear and the stop is what the user is told.
    void stop_outranks_cancel() {
        Run run;
        run.cancel_during = QStringLiteral("a.jpg");
        run.log_refusals.insert(QStringLiteral("a.jpg"), QStringLiteral("disk I/O error"));
        run.run(run.batch({"a.jpg", "b.jpg"}));
        // The upload of a.jpg succeeds and raises the cancel flag on the way, then settling its
        // row throws. If Cancel won, the user would read "Cancelled" and not learn that the post
        // exists without a log entry.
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
        // The whole timeline is these three lines, so not even a status line for the first item is
        // shown. The reason thrown by the store is quoted in brackets after the advice.
        QCOMPARE(run.timeline,
                 (QStringList{"buttons idle",
                              "summary red: Unlock the system credential store to schedule (The "
                              "system credential store could not be used to read the page token: "
                              "it is locked)",
                              "page 7: Cats"}));
        QVERIFY(!run.busy.load());
    }

    // begin_run must raise `busy` and clear a cancel left over from before, which would otherwise
    // stop the new run at once. When a run is already going on it returns false and leaves the
    // flag alone, so a pending Cancel is not lost.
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

        // Before the first item the bar shows 0 of the batch size, in the same form as the
        // progress lines of a run.
        QCOMPARE(describe(scheduling::initial_progress(12)),
                 QStringLiteral("progress 0 / 12 | 0 | 0%"));
    }
};

// Makes a main() with a QCoreApplication, so the tests run without a display. The .moc file has to
// be included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(RunnerTest)
#include "runner_test.moc"
