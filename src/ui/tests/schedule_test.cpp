// "Schedule Next Batch" and Cancel driven through the page panel: the real planner, the real
// confirmation answered by a timer, the runner on its worker posting to a loopback Graph server,
// and the post log in a real database. Needs the credential store (adding a Page seals its token).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include <httplib.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "app_fixture.h"
#include "database/sqlite.h"
#include "database/token_seal.h"
#include "records/page.h"
#include "scheduling/runner.h"
#include "support/temp_home.h"
#include "ui/kit.h"
#include "ui/theme.h"
#include "ui/thumbnails.h"
#include "ui/widgets.h"
#include "ui/wiring.h"
#include "ui_test_support.h"

using ui::Theme;

namespace {

// 08:00 in New York, on the same calendar date in every zone from UTC-12 to UTC+11, so the date
// entry (today's local date) reads 2024-05-01 wherever the test runs.
const QDateTime NOW(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// The test's clock: NOW, moved on by the test.
std::atomic<qint64> g_seconds_on{0};
QDateTime test_clock() {
    return NOW.addSecs(g_seconds_on.load());
}

QDateTime new_york(int day, int hour, int minute) {
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute), Qt::OffsetFromUTC, -4 * 3600);
}

// A Graph API that answers photo uploads and feed posts, records them, and can hold the upload of
// a named file until the test lets it go.
class Graph {
public:
    struct Feed {
        QString scheduled_publish_time;
        QString attached_media;
        QString message;
        QString access_token;
    };
    // How a feed post is met: answered, or carried out and its answer lost (the connection drops,
    // or the sender is gone while Facebook holds the request). A post that is made shows in the
    // live list of scheduled posts `delay` seconds after it was carried out.
    struct FeedPlan {
        enum Kind { Answer, Drop, Hold } kind = Answer;
        bool made = true;
        qint64 delay = 0;
    };
    struct Made {
        QString id;
        QString photo_id;
        QString message;
        qint64 scheduled_ts = 0;
        QDateTime visible_from;
    };

    void install(test_support::LoopbackServer& server) {
        server.on(QStringLiteral("POST"), QStringLiteral("/[^/]+/photos"),
                  [this](const httplib::Request& req, httplib::Response& res) {
                      const QString name =
                          QString::fromStdString(req.get_file_value("source").filename);
                      std::unique_lock lock(m_mutex);
                      m_uploads << name;
                      m_changed.notify_all();
                      m_changed.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return !m_held.contains(name); });
                      res.set_content("{\"id\":\"photo-" + name.toStdString() + "\"}",
                                      "application/json");
                  });
        server.on(
            QStringLiteral("POST"), QStringLiteral("/[^/]+/feed"),
            [this](const httplib::Request& req, httplib::Response& res) {
                const auto param = [&req](const char* key) {
                    return QString::fromStdString(req.get_param_value(key));
                };
                std::unique_lock lock(m_mutex);
                if (!m_feed_failures.isEmpty()) {
                    const auto [status, body] = m_feed_failures.takeFirst();
                    res.status = status;
                    res.set_content(body.toStdString(), "application/json");
                    return;
                }
                const FeedPlan plan =
                    m_feed_plans.isEmpty() ? FeedPlan{} : m_feed_plans.takeFirst();
                m_feeds.append({param("scheduled_publish_time"), param("attached_media[0]"),
                                param("message"), param("access_token")});
                const QString id = QStringLiteral("post-%1").arg(m_feeds.size());
                m_changed.notify_all();
                if (plan.kind == FeedPlan::Hold)
                    m_changed.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return !m_held.contains(QStringLiteral("feed")); });
                if (plan.made) {
                    const QJsonObject media =
                        QJsonDocument::fromJson(param("attached_media[0]").toUtf8()).object();
                    m_made.append({id, media.value(QStringLiteral("media_fbid")).toString(),
                                   param("message"), param("scheduled_publish_time").toLongLong(),
                                   test_clock().addSecs(plan.delay)});
                }
                if (plan.kind == FeedPlan::Drop) {
                    // The headers promise a body that never comes: the connection closes.
                    res.set_content_provider(
                        1000, "application/json",
                        [](size_t, size_t, httplib::DataSink&) { return false; });
                    return;
                }
                res.set_content("{\"id\":\"" + id.toStdString() + "\"}", "application/json");
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/[^/]+/scheduled_posts"),
                  [this](const httplib::Request& req, httplib::Response& res) {
                      std::unique_lock lock(m_mutex);
                      m_listing_tokens
                          << QString::fromStdString(req.get_header_value("Authorization"));
                      m_changed.notify_all();
                      m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
                          return !m_held.contains(QStringLiteral("listing"));
                      });
                      if (!m_live) {
                          res.status = m_listing.first;
                          res.set_content(m_listing.second.toStdString(), "application/json");
                          return;
                      }
                      QJsonArray data;
                      for (const Made& post : m_made) {
                          if (post.visible_from > test_clock())
                              continue;
                          const QJsonObject target{{QStringLiteral("id"), post.photo_id}};
                          const QJsonObject attachment{{QStringLiteral("target"), target}};
                          data.append(QJsonObject{
                              {QStringLiteral("id"), post.id},
                              {QStringLiteral("scheduled_publish_time"), post.scheduled_ts},
                              {QStringLiteral("message"), post.message},
                              {QStringLiteral("attachments"),
                               QJsonObject{{QStringLiteral("data"), QJsonArray{attachment}}}}});
                      }
                      res.set_content(QJsonDocument(QJsonObject{{QStringLiteral("data"), data}})
                                          .toJson()
                                          .toStdString(),
                                      "application/json");
                  });
    }

    // The next feed posts are met as planned, one plan each, before they are answered well again.
    void plan_feeds(const QList<FeedPlan>& plans) {
        std::lock_guard lock(m_mutex);
        m_feed_plans = plans;
    }
    // The list of scheduled posts shows the posts made, as Facebook would.
    void list_live() {
        std::lock_guard lock(m_mutex);
        m_live = true;
    }
    // The posts made for the photo of `name`.
    int posts_of(const QString& name) const {
        std::lock_guard lock(m_mutex);
        return int(std::ranges::count_if(
            m_made, [&](const Made& m) { return m.photo_id == QStringLiteral("photo-") + name; }));
    }

    // The next feed posts answer these, one each, before they are answered well again.
    void fail_feeds(const QList<QPair<int, QByteArray>>& replies) {
        std::lock_guard lock(m_mutex);
        m_feed_failures = replies;
    }
    // What the list of scheduled posts answers.
    void list_scheduled(int status, const QByteArray& body) {
        std::lock_guard lock(m_mutex);
        m_listing = {status, body};
    }
    // The Authorization header of each request for the list, in order.
    QStringList listing_requests() const {
        std::lock_guard lock(m_mutex);
        return m_listing_tokens;
    }

    void hold(const QString& name) {
        std::lock_guard lock(m_mutex);
        m_held.insert(name);
    }
    void release(const QString& name) {
        std::lock_guard lock(m_mutex);
        m_held.remove(name);
        m_changed.notify_all();
    }
    void release_all() {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        m_changed.notify_all();
    }
    QStringList uploads() const {
        std::lock_guard lock(m_mutex);
        return m_uploads;
    }
    QList<Feed> feeds() const {
        std::lock_guard lock(m_mutex);
        return m_feeds;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QSet<QString> m_held;
    QStringList m_uploads;
    QList<Feed> m_feeds;
    QList<QPair<int, QByteArray>> m_feed_failures;
    QPair<int, QByteArray> m_listing{200, "{\"data\": []}"};
    QStringList m_listing_tokens;
    QList<FeedPlan> m_feed_plans;
    QList<Made> m_made;
    bool m_live = false;
};

// Answers every question that opens with `answer` and records its title and text, so a test can
// also show that no question was asked: the batch confirmation (after unticking the rows named,
// if any) and plain question boxes alike.
class Questions {
public:
    explicit Questions(QMessageBox::StandardButton answer, QList<int> untick = {})
        : m_answer(answer), m_untick(std::move(untick)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (!ready())
                return;
            if (auto* dialog = ui_test::open_confirmation()) {
                asked << dialog->windowTitle() + u'|' + dialog->message();
                QStringList names;
                const QAbstractItemModel* model = dialog->items_view()->model();
                for (int row = 0; row < model->rowCount(); ++row)
                    names << model->index(row, 0).data().toString();
                items << names;
                ui_test::answer_confirmation(dialog, m_answer == QMessageBox::Yes, m_untick);
                answered << dialog->message();
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked << box->windowTitle() + u'|' + box->text();
            box->button(m_answer)->click();
        });
        m_timer.start();
    }
    void answer_with(QMessageBox::StandardButton answer) { m_answer = answer; }
    // Holds the answer until `ready` says so.
    void wait_for(std::function<bool()> ready) { m_ready = std::move(ready); }

    QStringList asked;
    QStringList answered;     // the confirmation's text when it was answered
    QList<QStringList> items; // the file names the confirmation listed

private:
    bool ready() const { return !m_ready || m_ready(); }

    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
    QList<int> m_untick;
    std::function<bool()> m_ready;
};

// The window over a database with Pages whose folder holds a.jpg, b.jpg and c.png, the Graph API
// on the fixture's loopback server, the clock at NOW and pauses recorded instead of waited.
struct ScheduleFixture {
    AppFixture f;
    Graph graph;
    QString folder;
    std::mutex pause_mutex;
    QList<double> pauses;

    ScheduleFixture() {
        graph.install(f.server);
        folder = f.home.filePath(QStringLiteral("media"));
        for (const char* name : {"a.jpg", "b.jpg", "c.png"})
            test_support::write_file(QDir(folder).filePath(QLatin1String(name)), "image bytes");
        g_seconds_on = 0;
        common::set_clock_function(&test_clock);
        // This run of the program began an hour ago.
        common::set_process_start(NOW.addSecs(-3600));
        common::set_sleep_function([this](double seconds) {
            std::lock_guard lock(pause_mutex);
            pauses << seconds;
        });
    }

    ~ScheduleFixture() {
        // Whatever a failed check left behind: the run finishes before the window goes.
        graph.release_all();
        if (f.app && !wait_for_end())
            qFatal("a run did not end");
        common::set_sleep_function({});
        common::set_process_start({});
    }

    qint64 add_page(const QString& name, const QString& caption_mode = QStringLiteral("auto")) {
        database::NewPageOptions options;
        options.image_folder = folder;
        options.caption_mode = caption_mode;
        options.timezone = QStringLiteral("America/New_York");
        return AppFixture::add(name, {}, options);
    }

    ui::App& open_on(qint64 page_id) {
        ui::App& app = f.open();
        f.page_button(page_id)->click();
        return app;
    }

    // Presses "Schedule Next Batch" on the panel shown. Its worker reads the token and checks
    // unconfirmed posts before the planning goes on.
    void press() { f.app->schedule_btn->click(); }
    // The same, and waits until whatever the press started has ended.
    bool press_and_wait() {
        press();
        return wait_for_end();
    }

    // Waits until every run started has handed over its last report.
    bool wait_for_end() { return ui_test::workers_ended(); }

    // Waits until the upload of `name` reached the server; the reports the runner handed over
    // before it are then queued, and are shown.
    bool wait_for_upload(const QString& name) {
        if (!QTest::qWaitFor([&] { return graph.uploads().contains(name); }, 20000))
            return false;
        QCoreApplication::processEvents();
        return true;
    }

    QString status() const { return f.app->status_label->text(); }
    QColor status_color() const { return ui::label_color(f.app->status_label); }
};

// As another process: runs a batch of a.jpg for the Page of TANDREL_TEST_PAGE against the Graph
// API at TANDREL_TEST_GRAPH, on the test's clock moved on by TANDREL_TEST_SECONDS_ON. With
// `crash_at_settle`, it ends the process between Facebook's answer and the update of the item's
// row, as a crash or a closed window does; otherwise it runs until it is killed.
int run_as_other_process(bool crash_at_settle) {
    g_seconds_on = qEnvironmentVariable("TANDREL_TEST_SECONDS_ON").toLongLong();
    common::set_clock_function(&test_clock);
    database::set_db_path(qEnvironmentVariable("TANDREL_TEST_DB"));
    const QString graph = qEnvironmentVariable("TANDREL_TEST_GRAPH");
    const auto page = database::get_page(qEnvironmentVariable("TANDREL_TEST_PAGE").toLongLong());
    if (!page)
        return 2;
    const scheduling::RunInputs inputs{
        *page,
        {{QStringLiteral("a.jpg"), QStringLiteral("A caption"), new_york(1, 11, 45)}},
        page->image_folder,
        page->media_mode};
    scheduling::RunOperations operations = ui::app_run_operations({graph, graph});
    if (crash_at_settle)
        operations.settle = [](const records::PostLogEntry&) { std::_Exit(0); };
    std::atomic<bool> busy{true};
    std::atomic<bool> cancel{false};
    scheduling::run_schedule(inputs, operations, busy, cancel, [](const scheduling::RunEvent&) {});
    return 3;
}

// Starts run_as_other_process in a new process over the fixture's database and Graph API.
void start_other_process(QProcess& other, const QString& graph, qint64 page_id, const char* mode,
                         qint64 seconds_on) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TANDREL_TEST_DB"), database::db_path());
    env.insert(QStringLiteral("TANDREL_TEST_GRAPH"), graph);
    env.insert(QStringLiteral("TANDREL_TEST_PAGE"), QString::number(page_id));
    env.insert(QStringLiteral("TANDREL_TEST_SECONDS_ON"), QString::number(seconds_on));
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(), {QLatin1String(mode)});
}

} // namespace

class ScheduleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three photos from question to log rows: the settings saved first, the question's text, the
    // uploads in order with their times, a pause between items, the rows and the closing state.
    void a_confirmed_batch_is_posted_logged_and_summed_up() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        ui::App& app = s.open_on(id);
        app.days_var->choose(QStringLiteral("2"));
        Questions questions(QMessageBox::Yes);

        s.press();
        QVERIFY(s.wait_for_end());

        QCOMPARE(questions.asked,
                 QStringList{QStringLiteral("Confirm Scheduling|Schedule 3 posts over 2 days?\n\n"
                                            "First post: May 01 at 11:45 AM\n"
                                            "Last post: May 02 at 11:45 AM")});
        QCOMPARE(database::get_page(id)->days_out, 2); // saved before planning

        const QList<QDateTime> times{new_york(1, 11, 45), new_york(1, 20, 30), new_york(2, 11, 45)};
        const QStringList files{"a.jpg", "b.jpg", "c.png"};
        QCOMPARE(s.graph.uploads(), files);
        const QList<Graph::Feed> feeds = s.graph.feeds();
        QCOMPARE(feeds.size(), 3);
        // Newest first in the log.
        const QList<records::PostLogEntry> rows = database::get_post_log(id);
        QCOMPARE(rows.size(), 3);
        for (int k = 0; k < 3; ++k) {
            const records::PostLogEntry& row = rows.at(2 - k);
            QCOMPARE(feeds[k].scheduled_publish_time, QString::number(times[k].toSecsSinceEpoch()));
            QCOMPARE(feeds[k].attached_media,
                     QStringLiteral("{\"media_fbid\": \"photo-%1\"}").arg(files[k]));
            QCOMPARE(feeds[k].access_token, QStringLiteral("good-token"));
            QCOMPARE(row.image_filename, files[k]);
            QCOMPARE(row.status, QStringLiteral("scheduled"));
            QCOMPARE(row.fb_post_id.value_or(QString()), QStringLiteral("post-%1").arg(k + 1));
            QCOMPARE(row.scheduled_time, times[k].toString(Qt::ISODate));
            QCOMPARE(row.caption.value_or(QString()), feeds[k].message);
            QVERIFY(!feeds[k].message.isEmpty()); // auto mode: a generic caption
        }
        QCOMPARE(s.pauses, (QList<double>{2.0, 2.0}));

        QCOMPARE(s.status(), QStringLiteral("Done! 3 scheduled."));
        QCOMPARE(s.status_color(), Theme::ACCENT_GREEN);
        QCOMPARE(app.progress_label->text(), QStringLiteral("3 / 3"));
        QCOMPARE(app.progress_pct_label->text(), QStringLiteral("100%"));
        QCOMPARE(ui::fraction_of(app.progress_bar), 1.0);
        QVERIFY(app.schedule_btn->isEnabled());
        QCOMPARE(app.schedule_btn->text(), QStringLiteral("Schedule Next Batch"));
        QVERIFY(!app.schedule_cancel_btn->isEnabled());
        QVERIFY(!app.schedule_cancel_btn->property("running").toBool());
        QVERIFY(!app._scheduling.load());
        QVERIFY(!app._schedule_cancel.load());
        QCOMPARE(app.selected_page->id, id);

        // Every file now has a row: the next press refuses.
        QVERIFY(s.press_and_wait());
        QCOMPARE(s.status(), QStringLiteral("No new files to post!"));
        // No row was left unconfirmed, so Facebook was never asked for its list.
        QVERIFY(s.graph.listing_requests().isEmpty());
        QCOMPARE(questions.asked.size(), 1);
    }

    // The running state while the first upload is under way, and a second press meanwhile, which
    // neither saves nor asks nor shows anything.
    void a_press_during_a_run_does_nothing() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        ui::App& app = s.open_on(id);
        Questions questions(QMessageBox::Yes);
        s.graph.hold(QStringLiteral("a.jpg"));
        s.press();
        QVERIFY(s.wait_for_upload(QStringLiteral("a.jpg")));

        QVERIFY(!app.schedule_btn->isEnabled());
        QCOMPARE(app.schedule_btn->text(), QStringLiteral("Scheduling..."));
        QVERIFY(app.schedule_cancel_btn->isEnabled());
        QVERIFY(app.schedule_cancel_btn->property("running").toBool());
        QCOMPARE(app.progress_label->text(), QStringLiteral("0 / 3"));
        QCOMPARE(ui::label_color(app.progress_label), Theme::TEXT_PRIMARY);
        QCOMPARE(app.progress_pct_label->text(), QStringLiteral("0%"));
        QCOMPARE(ui::fraction_of(app.progress_bar), 0.0);
        QCOMPARE(s.status(), QStringLiteral("Scheduling 1/3: a.jpg..."));
        QCOMPARE(s.status_color(), Theme::TEXT_PRIMARY);

        const QString stored_before = database::get_page(id)->start_date.value_or(QString());
        app.start_date_var->setText(QStringLiteral("2024-06-01"));
        app.days_var->choose(QStringLiteral("3"));
        app._schedule_batch(); // the button is disabled; the handler itself must refuse too
        QCOMPARE(database::get_page(id)->start_date.value_or(QString()), stored_before);
        QCOMPARE(database::get_page(id)->days_out, 30);
        QCOMPARE(s.status(), QStringLiteral("Scheduling 1/3: a.jpg..."));
        QCOMPARE(questions.asked.size(), 1);

        s.graph.release_all();
        QVERIFY(s.wait_for_end());
        QCOMPARE(s.graph.uploads().size(), 3);
        QCOMPARE(s.status(), QStringLiteral("Done! 3 scheduled."));
    }

    // Declining keeps what Save Settings stored and posts and logs nothing.
    void answering_no_posts_nothing() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        ui::App& app = s.open_on(id);
        app.days_var->choose(QStringLiteral("5"));
        Questions questions(QMessageBox::No);

        QVERIFY(s.press_and_wait());

        QCOMPARE(questions.asked.size(), 1);
        QVERIFY(questions.asked[0].startsWith(QStringLiteral("Confirm Scheduling|")));
        QVERIFY(!app._scheduling.load());
        QCOMPARE(database::get_page(id)->days_out, 5);
        QCOMPARE(s.status(), QStringLiteral("Settings saved!"));
        QCOMPARE(s.status_color(), Theme::ACCENT_GREEN);
        QVERIFY(app.schedule_btn->isEnabled());
        QVERIFY(!app.schedule_cancel_btn->isEnabled());
        QCOMPARE(app.progress_label->text(), QStringLiteral("Ready"));
        QVERIFY(s.graph.uploads().isEmpty());
        QVERIFY(database::get_post_log(id).isEmpty());
    }

    // Two of five items unticked: the other three go out at the slots the question showed them
    // at, only they are logged, and the next batch offers the two again.
    void unticked_items_are_neither_posted_nor_logged() {
        ScheduleFixture s;
        for (const char* name : {"d.jpg", "e.jpg"})
            test_support::write_file(QDir(s.folder).filePath(QLatin1String(name)), "image bytes");
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        ui::App& app = s.open_on(id);
        app.days_var->choose(QStringLiteral("3"));
        Questions questions(QMessageBox::Yes, {1, 3});

        QVERIFY(s.press_and_wait());

        QCOMPARE(questions.items.value(0),
                 (QStringList{"a.jpg", "b.jpg", "c.png", "d.jpg", "e.jpg"}));
        QVERIFY(questions.asked.value(0).contains(QStringLiteral("Schedule 5 posts over 3 days?")));
        QCOMPARE(questions.answered, QStringList{QStringLiteral("Schedule 3 posts over 3 days?\n\n"
                                                                "First post: May 01 at 11:45 AM\n"
                                                                "Last post: May 03 at 11:45 AM")});
        QCOMPARE(s.graph.uploads(), (QStringList{"a.jpg", "c.png", "e.jpg"}));
        const QList<records::PostLogEntry> rows = database::get_post_log(id);
        QCOMPARE(rows.size(), 3);
        const QList<QDateTime> times{new_york(1, 11, 45), new_york(2, 11, 45), new_york(3, 11, 45)};
        const QStringList files{"a.jpg", "c.png", "e.jpg"};
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(rows.at(2 - k).image_filename, files[k]);
            QCOMPARE(rows.at(2 - k).scheduled_time, times[k].toString(Qt::ISODate));
        }
        QCOMPARE(s.status(), QStringLiteral("Done! 3 scheduled."));
        QCOMPARE(app.progress_label->text(), QStringLiteral("3 / 3"));

        questions.answer_with(QMessageBox::No);
        QVERIFY(s.press_and_wait());
        QCOMPARE(questions.items.value(1), (QStringList{"b.jpg", "d.jpg"}));
    }

    // A thumbnail worker stuck on its first picture: the question opens all the same, the event
    // loop keeps turning while it is open, and the batch goes out before any thumbnail is made.
    void a_slow_thumbnail_worker_never_holds_up_the_question() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        ui::App& app = s.open_on(id);
        // Let go when the test ends, however it ends, so the worker can finish.
        struct Release {
            std::promise<void> promise;
            ~Release() { promise.set_value(); }
        } release;
        std::shared_future<void> released = release.promise.get_future().share();
        // Shared with the worker, which goes on after the test's own variables are gone.
        const auto started = std::make_shared<std::atomic<int>>(0);
        app.thumbnails().set_maker(
            [released, started](const QString& path, ui::ThumbnailCache& cache) {
                ++*started;
                released.wait();
                return ui::make_thumbnail(path, cache);
            });
        int beats = 0;
        QTimer beat;
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&beats] { ++beats; });
        beat.start();
        int beats_at_open = -1;
        Questions questions(QMessageBox::Yes);
        questions.wait_for([&] {
            if (!ui_test::open_confirmation())
                return false;
            if (beats_at_open < 0)
                beats_at_open = beats;
            return started->load() > 0 && beats >= beats_at_open + 20;
        });

        s.press();
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), QStringLiteral("Done! 3 scheduled."), 20000);

        QCOMPARE(questions.asked.size(), 1);
        QCOMPARE(started->load(), 1); // still on its first picture
        QCOMPARE(s.graph.uploads().size(), 3);
    }

    // A refused save leaves its message and the planner goes on with the settings last stored.
    void a_refused_save_plans_with_the_stored_settings() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        ui::App& app = s.open_on(id);
        while (!app._time_entries.isEmpty())
            app._remove_time_row(app._time_entries.first().row);
        Questions questions(QMessageBox::No);

        QVERIFY(s.press_and_wait());

        QCOMPARE(s.status(), QStringLiteral("Add at least one post time"));
        QCOMPARE(s.status_color(), Theme::ACCENT_ORANGE);
        // The stored 11:45 and 20:30 over the stored 45 days, from the stored start date.
        QCOMPARE(questions.asked.size(), 1);
        QVERIFY(questions.asked[0].contains(QStringLiteral("Schedule 3 posts over 2 days?")));
        QCOMPARE(database::get_page(id)->days_out, 45);
    }

    void refusals_are_orange_data() {
        QTest::addColumn<QString>("folder");     // "" keeps the fixture's folder
        QTest::addColumn<QStringList>("logged"); // rows before the press, "name:status"
        QTest::addColumn<QString>("start_date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no folder") << QStringLiteral("<empty>") << QStringList{} << QString()
                                   << QStringLiteral("Set a valid media folder first");
        QTest::newRow("folder gone") << QStringLiteral("gone") << QStringList{} << QString()
                                     << QStringLiteral("Set a valid media folder first");
        QTest::newRow("every file logged, some failed")
            << QString() << QStringList{"a.jpg:scheduled", "b.jpg:failed", "c.png:failed"}
            << QString() << QStringLiteral("No new files to post!");
        QTest::newRow("start date a year back")
            << QString() << QStringList{} << QStringLiteral("2023-05-01")
            << QStringLiteral("No future time slots available. Check start date.");
    }
    void refusals_are_orange() {
        QFETCH(QString, folder);
        QFETCH(QStringList, logged);
        QFETCH(QString, start_date);
        QFETCH(QString, expected);
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        for (const QString& row : logged)
            database::log_post(id, row.section(u':', 0, 0), QString(),
                               QStringLiteral("2024-04-01T11:45:00-04:00"), std::nullopt,
                               row.section(u':', 1));
        ui::App& app = s.open_on(id);
        if (folder == QLatin1String("<empty>"))
            app.folder_var->setText(QString());
        else if (!folder.isEmpty())
            app.folder_var->setText(s.f.home.filePath(folder));
        if (!start_date.isEmpty())
            app.start_date_var->setText(start_date);
        Questions questions(QMessageBox::No);

        QVERIFY(s.press_and_wait());

        QCOMPARE(s.status(), expected);
        QCOMPARE(s.status_color(), Theme::ACCENT_ORANGE);
        QVERIFY(questions.asked.isEmpty());
        QVERIFY(!app._scheduling.load());
        QVERIFY(app.schedule_btn->isEnabled());
        QVERIFY(s.graph.uploads().isEmpty());
    }

    // Stored values that cannot be used end the planning in red, naming what is wrong.
    void unusable_stored_values_are_red_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // the start of the status line
        QTest::addColumn<QString>("names");    // what the line must name
        QTest::newRow("unknown zone")
            << QStringLiteral("timezone") << QStringLiteral("Mars/Olympus_Mons")
            << QStringLiteral("Unknown time zone") << QStringLiteral("\"Mars/Olympus_Mons\"");
        // No time row can show them, so the save refuses and the stored text is planned with.
        QTest::newRow("post times out of range")
            << QStringLiteral("post_times") << QStringLiteral("[[25, 0]]")
            << QStringLiteral("Stored post times cannot be used") << QStringLiteral("[[25, 0]]");
        QTest::newRow("captions.txt not readable")
            << QStringLiteral("caption_mode") << QStringLiteral("file")
            << QStringLiteral("Cannot read captions.txt") << QStringLiteral("captions.txt");
    }
    void unusable_stored_values_are_red() {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(QString, names);
        ScheduleFixture s;
        test_support::write_file(QDir(s.folder).filePath(QStringLiteral("captions.txt")),
                                 "a.jpg|\xff\xfe broken\n");
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        database::update_page(id, {{column, value}});
        s.open_on(id);
        Questions questions(QMessageBox::No);

        QVERIFY(s.press_and_wait());

        QVERIFY2(s.status().startsWith(expected), qPrintable(s.status()));
        QVERIFY2(s.status().contains(names), qPrintable(s.status()));
        QCOMPARE(s.status_color(), Theme::ACCENT_RED);
        QVERIFY(questions.asked.isEmpty());
        QVERIFY(!s.f.app->_scheduling.load());
        QVERIFY(s.graph.uploads().isEmpty());
    }

    // Cancel during the second upload: that item is finished and logged, the third is never
    // attempted, and the summary counts what was scheduled.
    void cancel_stops_before_the_next_item() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        ui::App& app = s.open_on(id);
        Questions questions(QMessageBox::Yes);
        s.graph.hold(QStringLiteral("b.jpg"));
        s.press();
        QVERIFY(s.wait_for_upload(QStringLiteral("b.jpg")));

        app.schedule_cancel_btn->click();
        QCOMPARE(s.status(), QStringLiteral("Cancelling..."));
        QCOMPARE(s.status_color(), Theme::ACCENT_ORANGE);
        QVERIFY(!app.schedule_cancel_btn->isEnabled());
        QVERIFY(!app.schedule_cancel_btn->property("running").toBool());

        s.graph.release_all();
        QVERIFY(s.wait_for_end());
        QCOMPARE(s.graph.uploads(), (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(database::get_post_log(id).size(), 2);
        QCOMPARE(s.status(), QStringLiteral("Cancelled. 2 scheduled before stopping."));
        QCOMPARE(s.status_color(), Theme::ACCENT_ORANGE);
        QCOMPARE(app.progress_label->text(), QStringLiteral("2 / 3"));
        QCOMPARE(app.progress_pct_label->text(), QStringLiteral("67%"));
        QVERIFY(app.schedule_btn->isEnabled());
        QVERIFY(!app._schedule_cancel.load());
    }

    // The Page is removed while its first upload is under way: that post is not logged, nothing
    // further is posted, and the red summary shows on the panel of the Page selected since.
    void a_page_removed_mid_run_ends_in_red() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        const qint64 other = s.add_page(QStringLiteral("Dogs"));
        ui::App& app = s.open_on(id);
        Questions questions(QMessageBox::Yes);
        s.graph.hold(QStringLiteral("a.jpg"));
        s.press();
        QVERIFY(s.wait_for_upload(QStringLiteral("a.jpg")));

        s.f.part<QPushButton>(QStringLiteral("remove_page_btn"))->click(); // answered Yes
        QVERIFY(!database::get_page(id));
        QVERIFY(!app.selected_page);
        s.f.page_button(other)->click();

        s.graph.release_all();
        QVERIFY(s.wait_for_end());
        QCOMPARE(s.graph.uploads(), QStringList{"a.jpg"});
        QCOMPARE(s.graph.feeds().size(), 1);
        QVERIFY(database::get_post_log(id).isEmpty());
        QVERIFY2(s.status().startsWith(QStringLiteral("Stopped at a.jpg:")),
                 qPrintable(s.status()));
        QCOMPARE(s.status_color(), Theme::ACCENT_RED);
        QVERIFY(!app._scheduling.load());
        QVERIFY(app.schedule_btn->isEnabled());
        QCOMPARE(app.selected_page->id, other);
    }

    // Another Page selected mid-run gets the run's later reports; its Cancel stays disabled, and
    // it stays the selected Page when the run's Page is read again at the end.
    void another_page_selected_mid_run_shows_the_later_updates() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        const qint64 other = s.add_page(QStringLiteral("Dogs"));
        ui::App& app = s.open_on(id);
        Questions questions(QMessageBox::Yes);
        s.graph.hold(QStringLiteral("a.jpg"));
        s.graph.hold(QStringLiteral("b.jpg"));
        s.press();
        QVERIFY(s.wait_for_upload(QStringLiteral("a.jpg")));

        s.f.page_button(other)->click();
        QCOMPARE(app.selected_page->id, other);
        QCOMPARE(s.status(), QStringLiteral("Ready"));
        QVERIFY(app.schedule_btn->isEnabled());
        QVERIFY(!app.schedule_cancel_btn->isEnabled());

        s.graph.release(QStringLiteral("a.jpg"));
        QVERIFY(s.wait_for_upload(QStringLiteral("b.jpg")));
        QCOMPARE(app.progress_label->text(), QStringLiteral("1 / 3"));
        QCOMPARE(app.progress_pct_label->text(), QStringLiteral("33%"));
        QCOMPARE(s.status(), QStringLiteral("Scheduling 2/3: b.jpg..."));
        QVERIFY(!app.schedule_cancel_btn->isEnabled());

        s.graph.release_all();
        QVERIFY(s.wait_for_end());
        QCOMPARE(s.status(), QStringLiteral("Done! 3 scheduled."));
        QCOMPARE(s.status_color(), Theme::ACCENT_GREEN);
        QCOMPARE(app.progress_label->text(), QStringLiteral("3 / 3"));
        QVERIFY(!app.schedule_cancel_btn->isEnabled());
        QCOMPARE(app.selected_page->id, other);
        QCOMPARE(app.selected_page->name, QStringLiteral("Dogs"));
        QCOMPARE(database::get_post_log(id).size(), 3);
        QVERIFY(database::get_post_log(other).isEmpty());
    }

    // While a tool panel is shown the run's reports are dropped; the Page selected again before
    // the run ends gets the rest.
    void a_tool_panel_shown_mid_run_drops_updates() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        ui::App& app = s.open_on(id);
        Questions questions(QMessageBox::Yes);
        s.graph.hold(QStringLiteral("a.jpg"));
        s.graph.hold(QStringLiteral("b.jpg"));
        s.press();
        QVERIFY(s.wait_for_upload(QStringLiteral("a.jpg")));

        app._scraper_btn->click();
        s.graph.release(QStringLiteral("a.jpg"));
        QVERIFY(s.wait_for_upload(QStringLiteral("b.jpg")));
        QVERIFY(!app.status_label && !app.progress_label && !app.schedule_btn);
        for (const QLabel* label : app.right_content()->findChildren<QLabel*>()) {
            QVERIFY2(!label->text().contains(QStringLiteral("Scheduling")) &&
                         !label->text().contains(QStringLiteral("1 / 3")),
                     qPrintable(label->text()));
        }

        s.f.page_button(id)->click();
        QCOMPARE(app.progress_label->text(), QStringLiteral("Ready")); // nothing was kept
        s.graph.release_all();
        QVERIFY(s.wait_for_end());
        QCOMPARE(s.status(), QStringLiteral("Done! 3 scheduled."));
        QCOMPARE(app.progress_label->text(), QStringLiteral("3 / 3"));
        QCOMPARE(app.progress_pct_label->text(), QStringLiteral("100%"));
        QVERIFY(app.schedule_btn->isEnabled());
    }

    void a_crash_after_the_upload_is_settled_with_facebook_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<qint64>("started"); // seconds ago; the other process ran 5 s earlier
        QTest::addColumn<QString>("row");    // a.jpg's row afterwards; empty when there is none
        QTest::addColumn<int>("offered");    // files the next batch offers
        // 11:45 in New York on May 1, with the caption of the upload.
        const QByteArray found = "{\"data\": [{\"id\": \"post-1\", \"scheduled_publish_time\": "
                                 "1714578300, \"message\": \"A caption\"}]}";
        const QByteArray none = "{\"data\": []}";
        QTest::newRow("Facebook has the post")
            << 200 << found << qint64(0) << QStringLiteral("scheduled post-1") << 2;
        QTest::newRow("Facebook has none yet, started again seconds later")
            << 200 << none << qint64(0) << QStringLiteral("pending -") << 2;
        QTest::newRow("Facebook has none, ten minutes after the start")
            << 200 << none << qint64(601) << QString() << 3;
        QTest::newRow("Facebook cannot be asked")
            << 500 << QByteArray("{}") << qint64(601) << QStringLiteral("pending -") << 2;
    }

    // Another process posted a.jpg and ended before it could record Facebook's answer: its row
    // stays pending, and the next press first settles it with Facebook's list of scheduled posts,
    // showing that it does so, while further presses do nothing. Facebook's silence proves the
    // post was never made only once ten minutes have passed since this program started.
    void a_crash_after_the_upload_is_settled_with_facebook() {
        QFETCH(int, status);
        QFETCH(QByteArray, listed);
        QFETCH(qint64, started);
        QFETCH(QString, row);
        QFETCH(int, offered);
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));

        QProcess other;
        start_other_process(other, s.f.server.base_url(), id, "--crash-after-upload", -started - 5);
        QVERIFY(other.waitForFinished(60000));
        QCOMPARE(other.exitCode(), 0);
        QCOMPARE(s.graph.uploads(), QStringList{"a.jpg"});
        QCOMPARE(s.graph.feeds().size(), 1);
        const auto before = database::get_post_log(id);
        QCOMPARE(before.size(), 1);
        QCOMPARE(before[0].status, QStringLiteral("pending"));

        // This program started after the other one ended.
        common::set_process_start(NOW.addSecs(-started));
        s.graph.list_scheduled(status, listed);
        s.graph.hold(QStringLiteral("listing"));
        ui::App& app = s.open_on(id);
        Questions questions(QMessageBox::No);
        s.press();
        QVERIFY(QTest::qWaitFor([&] { return !s.graph.listing_requests().isEmpty(); }, 20000));
        QTRY_COMPARE(s.status(), QStringLiteral("Checking unconfirmed posts with Facebook..."));
        QCOMPARE(s.status_color(), Theme::TEXT_PRIMARY);
        QVERIFY(!app.schedule_btn->isEnabled());
        app._schedule_batch(); // meanwhile a press does nothing
        s.graph.release(QStringLiteral("listing"));
        QVERIFY(s.wait_for_end());

        QCOMPARE(s.graph.listing_requests(), QStringList{"OAuth good-token"});
        QStringList rows;
        for (const auto& entry : database::get_post_log(id))
            rows << entry.status + u' ' + entry.fb_post_id.value_or(QStringLiteral("-"));
        QCOMPARE(rows, row.isEmpty() ? QStringList{} : QStringList{row});
        QCOMPARE(questions.asked.size(), 1);
        QVERIFY2(questions.asked[0].startsWith(
                     QStringLiteral("Confirm Scheduling|Schedule %1 posts").arg(offered)),
                 qPrintable(questions.asked[0]));
        QVERIFY(app.schedule_btn->isEnabled());
        QVERIFY(!app._scheduling.load());
        QCOMPARE(s.graph.uploads(), QStringList{"a.jpg"});
    }

    void a_post_facebook_answers_late_is_never_sent_twice_data() {
        QTest::addColumn<bool>("made");
        QTest::addColumn<qint64>("delay"); // seconds after the request until Facebook shows it
        QTest::addColumn<QString>("summary");
        QTest::newRow("carried out 62 seconds after the time-out")
            << true << qint64(62)
            << QStringLiteral("Done! 2 scheduled, 1 waiting for Facebook's confirmation.");
        QTest::newRow("the reply dropped after the post was made")
            << true << qint64(0) << QStringLiteral("Done! 3 scheduled.");
        QTest::newRow("never carried out")
            << false << qint64(0)
            << QStringLiteral("Done! 2 scheduled, 1 waiting for Facebook's confirmation.");
    }

    // The feed post of a.jpg gets no answer. The file is not sent again while Facebook may still
    // carry the request out; later checks confirm it, or, ten minutes after the request ended,
    // prove it never made, and only then is a.jpg offered again. Either way it is posted once.
    void a_post_facebook_answers_late_is_never_sent_twice() {
        QFETCH(bool, made);
        QFETCH(qint64, delay);
        QFETCH(QString, summary);
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        s.graph.list_live();
        s.graph.plan_feeds({{Graph::FeedPlan::Drop, made, delay}});
        s.open_on(id);
        Questions questions(QMessageBox::Yes);
        QVERIFY(s.press_and_wait());
        QCOMPARE(s.status(), summary);
        QCOMPARE(s.graph.feeds().size(), 3);

        // Seconds later, a minute later, and just before the ten minutes: nothing to post.
        for (const qint64 seconds : {5, 70, 600}) {
            g_seconds_on = seconds;
            QVERIFY(s.press_and_wait());
            QCOMPARE(s.status(), QStringLiteral("No new files to post!"));
        }
        QCOMPARE(s.graph.feeds().size(), 3);
        QCOMPARE(s.graph.posts_of(QStringLiteral("a.jpg")), made ? 1 : 0);

        g_seconds_on = 602;
        QVERIFY(s.press_and_wait());
        if (made) {
            QCOMPARE(s.status(), QStringLiteral("No new files to post!"));
        } else {
            QCOMPARE(questions.items.constLast(), QStringList{"a.jpg"});
            QCOMPARE(s.status(), QStringLiteral("Done! 1 scheduled."));
        }
        QCOMPARE(s.graph.posts_of(QStringLiteral("a.jpg")), 1);
        QStringList rows;
        for (const auto& entry : database::get_post_log(id))
            if (entry.image_filename == u"a.jpg")
                rows << entry.status;
        QCOMPARE(rows, QStringList{"scheduled"});
    }

    // With the window open, a row waiting for Facebook is settled without a press: asked about
    // at start, then again once Facebook's silence proves the post was never made, when it goes
    // and its file is offered again.
    void waiting_rows_are_settled_while_the_window_is_open() {
        ScheduleFixture s;
        s.f.check_pending_posts = true;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        s.graph.list_live();
        const qint64 a = database::log_pending_post(id, QStringLiteral("a.jpg"), QString(),
                                                    new_york(2, 11, 45).toString(Qt::ISODate));
        database::mark_upload_ended(a, NOW.addSecs(-120));

        ui::App& app = s.open_on(id);
        QTRY_VERIFY(app.pending_check_at().has_value());
        QCOMPARE(*app.pending_check_at(), NOW.addSecs(481));
        QCOMPARE(s.graph.listing_requests().size(), 1);
        QCOMPARE(database::get_post_log(id).size(), 1);

        g_seconds_on = 481;
        app.check_pending_posts(); // as the timer does then
        QTRY_VERIFY(database::get_post_log(id).isEmpty());
        QVERIFY(s.wait_for_end());
        QCOMPARE(s.graph.listing_requests().size(), 2);
        QTRY_VERIFY(!app.pending_check_at().has_value());
    }

    void a_kill_during_the_feed_post_never_doubles_it_data() {
        QTest::addColumn<bool>("made");
        QTest::newRow("Facebook finishes the request a minute later") << true;
        QTest::newRow("Facebook never finishes it") << false;
    }

    // Another process is killed while Facebook holds its feed post of a.jpg; this one starts
    // seconds later. a.jpg is not offered while Facebook may still make the post, is confirmed
    // by its photo once Facebook shows it, or is offered again ten minutes after the start.
    void a_kill_during_the_feed_post_never_doubles_it() {
        QFETCH(bool, made);
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        s.graph.list_live();
        s.graph.hold(QStringLiteral("feed"));
        s.graph.plan_feeds({{Graph::FeedPlan::Hold, made, 60}});

        QProcess other;
        start_other_process(other, s.f.server.base_url(), id, "--run-until-killed", -10);
        QVERIFY(QTest::qWaitFor([&] { return !s.graph.feeds().isEmpty(); }, 20000));
        other.kill();
        QVERIFY(other.waitForFinished(20000));
        QCOMPARE(other.exitStatus(), QProcess::CrashExit);
        const auto pending = database::get_pending_posts(id);
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].media_id.value_or("-"), QStringLiteral("photo-a.jpg"));
        QVERIFY(!pending[0].request_ended_at.isValid());

        common::set_process_start(NOW);
        s.open_on(id);
        Questions questions(QMessageBox::No);
        QVERIFY(s.press_and_wait());
        QCOMPARE(questions.items.constLast(), (QStringList{"b.jpg", "c.png"}));
        s.graph.release(QStringLiteral("feed")); // Facebook carries the request out now, or not

        g_seconds_on = 90;
        QVERIFY(s.press_and_wait());
        QCOMPARE(questions.items.constLast(), (QStringList{"b.jpg", "c.png"}));
        const auto rows = database::get_post_log(id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].status, made ? QStringLiteral("scheduled") : QStringLiteral("pending"));

        g_seconds_on = 601;
        questions.answer_with(QMessageBox::Yes);
        QVERIFY(s.press_and_wait());
        const QStringList offered =
            made ? QStringList{"b.jpg", "c.png"} : QStringList{"a.jpg", "b.jpg", "c.png"};
        QCOMPARE(questions.items.constLast(), offered);
        QCOMPARE(s.graph.posts_of(QStringLiteral("a.jpg")), 1);
    }

    void passing_faults_are_tried_again_data() {
        QTest::addColumn<int>("status"); // what the feed posts of a.jpg are answered with
        QTest::addColumn<int>("faults"); // how many times
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QList<double>>("pauses");
        QTest::addColumn<int>("checks");  // questions to Facebook's list of scheduled posts
        QTest::addColumn<int>("offered"); // files the next batch offers
        QTest::newRow("a rate limit that passes")
            << 429 << 1 << QStringLiteral("Done! 3 scheduled.") << Theme::ACCENT_GREEN
            << QStringList{"a.jpg", "b.jpg", "c.png"} << QList<double>{5, 2, 2} << 0 << 0;
        QTest::newRow("a rate limit that stays")
            << 429 << 3
            << QStringLiteral("Stopped at a.jpg: it failed 3 times: Feed post failed: HTTP 429. 0 "
                              "scheduled, 0 failed.")
            << Theme::ACCENT_RED << QStringList{} << QList<double>{5, 30} << 0 << 3;
        // A server fault may have made the post: the item is not sent again, and waits.
        QTest::newRow("a server fault")
            << 503 << 1
            << QStringLiteral("Done! 2 scheduled, 1 waiting for Facebook's confirmation.")
            << Theme::ACCENT_ORANGE << QStringList{"a.jpg?", "b.jpg", "c.png"}
            << QList<double>{2, 2} << 1 << 0;
    }

    // A passing fault that cannot have made the post is met with the same item again after 5
    // and 30 seconds; one that stays stops the run with no row, and the file is offered again.
    // One that may have made the post leaves the row waiting for Facebook, and the file is not
    // offered again meanwhile.
    void passing_faults_are_tried_again() {
        QFETCH(int, status);
        QFETCH(int, faults);
        QFETCH(QString, summary);
        QFETCH(QColor, color);
        QFETCH(QStringList, logged);
        QFETCH(QList<double>, pauses);
        QFETCH(int, checks);
        QFETCH(int, offered);
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        s.open_on(id);
        s.graph.fail_feeds(QList<QPair<int, QByteArray>>(faults, {status, QByteArray()}));
        Questions questions(QMessageBox::Yes);
        QVERIFY(s.press_and_wait());

        QCOMPARE(s.status(), summary);
        QCOMPARE(s.status_color(), color);
        QStringList names;
        for (const auto& entry : database::get_post_log(id))
            names.prepend(entry.image_filename + (entry.status == u"scheduled" ? "" : "?"));
        QCOMPARE(names, logged);
        QCOMPARE(s.pauses, pauses);
        QCOMPARE(s.graph.listing_requests().size(), checks);

        // The next batch offers every file that got no row.
        questions.answer_with(QMessageBox::No);
        QVERIFY(s.press_and_wait());
        if (offered) {
            QCOMPARE(questions.asked.size(), 2);
            QVERIFY(questions.asked[1].startsWith(
                QStringLiteral("Confirm Scheduling|Schedule %1 posts").arg(offered)));
        } else {
            QCOMPARE(s.status(), QStringLiteral("No new files to post!"));
        }
    }

    // Facebook refuses the Page's token (code 190): the run stops at once, with no row.
    void an_expired_connection_stops_the_run() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        s.open_on(id);
        s.graph.fail_feeds({{400, "{\"error\": {\"message\": \"Error validating access token\", "
                                  "\"type\": \"OAuthException\", \"code\": 190}}"}});
        Questions questions(QMessageBox::Yes);
        QVERIFY(s.press_and_wait());
        QCOMPARE(s.status(), QStringLiteral("The Page's connection expired: reconnect it."));
        QCOMPARE(s.status_color(), Theme::ACCENT_RED);
        QCOMPARE(s.graph.uploads(), QStringList{"a.jpg"});
        QVERIFY(database::get_post_log(id).isEmpty());
        QVERIFY(s.pauses.isEmpty());
    }

    // A token the credential store cannot give back is refused before anything is planned.
    void a_token_that_cannot_be_read_refuses_in_red() {
        ScheduleFixture s;
        const qint64 id = s.add_page(QStringLiteral("Cats"));
        {
            database::detail::Connection db(database::db_path());
            db.prepare("UPDATE pages SET page_token = ? WHERE id = ?")
                .bind(1, QLatin1String(database::detail::SEALED_MARKER) +
                             QString::fromLatin1(QByteArray(80, '\x11').toBase64()))
                .bind(2, id)
                .run();
        }
        ui::App& app = s.open_on(id);
        Questions questions(QMessageBox::Yes);
        QVERIFY(s.press_and_wait());
        QVERIFY2(s.status().startsWith(
                     QStringLiteral("Unlock the system credential store to schedule (The system "
                                    "credential store could not be used to read the page token")),
                 qPrintable(s.status()));
        QCOMPARE(s.status_color(), Theme::ACCENT_RED);
        QVERIFY(questions.asked.isEmpty());
        QVERIFY(s.graph.uploads().isEmpty());
        QVERIFY(!app._scheduling.load());
        QVERIFY(app.schedule_btn->isEnabled());
    }

    // A Page in mode "both" with three videos: the vertical clip goes as a reel; the landscape
    // clip of 2:14, refused as a reel, goes to the videos endpoint once the user takes "Post as a
    // video instead"; the copy cut short stays unticked, is not uploaded and gets no log row, so
    // the next batch offers it again.
    void a_refused_reel_may_go_as_a_video() {
        ScheduleFixture s;
        const QString videos = s.f.home.filePath(QStringLiteral("videos"));
        QDir().mkpath(videos);
        for (const char* name : {"vertical_20s.mp4", "landscape_2m14s.mp4", "truncated.mp4"})
            QVERIFY(QFile::copy(QStringLiteral(TEST_VIDEOS "/") + QLatin1String(name),
                                QDir(videos).filePath(QLatin1String(name))));
        database::NewPageOptions options;
        options.image_folder = videos;
        options.timezone = QStringLiteral("America/New_York");
        const qint64 id = AppFixture::add(QStringLiteral("Clips"), {}, options);
        database::update_page(id, {{QStringLiteral("media_mode"), records::media_mode::BOTH}});

        std::mutex mutex;
        QStringList to_videos;
        QStringList reel_phases;
        int raw_uploads = 0;
        s.f.server.on(QStringLiteral("POST"), QStringLiteral("/[^/]+/videos"),
                      [&](const httplib::Request& req, httplib::Response& res) {
                          std::lock_guard lock(mutex);
                          to_videos
                              << QString::fromStdString(req.get_file_value("source").filename);
                          res.set_content("{\"id\":\"video-1\"}", "application/json");
                      });
        s.f.server.on(
            QStringLiteral("POST"), QStringLiteral("/[^/]+/video_reels"),
            [&](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex);
                reel_phases << QString::fromStdString(req.get_param_value("upload_phase"));
                res.set_content("{\"video_id\":\"reel-1\",\"success\":true}", "application/json");
            });
        s.f.server.on(QStringLiteral("POST"), QStringLiteral("/reel-1"),
                      [&](const httplib::Request&, httplib::Response& res) {
                          std::lock_guard lock(mutex);
                          ++raw_uploads;
                          res.set_content("{\"success\":true}", "application/json");
                      });

        ui::App& app = s.open_on(id);
        app.days_var->choose(QStringLiteral("2"));
        // Waits for the checks, takes the offer of the landscape clip, then says Yes.
        QStringList shown;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            ui::BatchConfirmDialog* dialog = ui_test::open_confirmation();
            if (!dialog || dialog->items_model()->checking() > 0)
                return;
            answer.stop();
            shown << dialog->message();
            QListView* view = dialog->items_view();
            for (int row = 0; row < view->model()->rowCount(); ++row)
                if (dialog->items_model()->item(row).filename == u"landscape_2m14s.mp4")
                    view->setCurrentIndex(view->model()->index(row, 0));
            dialog->offer_button()->click();
            shown << dialog->message();
            dialog->yes_button()->click();
        });
        answer.start();

        QVERIFY(s.press_and_wait());
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].startsWith(QStringLiteral("Schedule 1 posts")), qPrintable(shown[0]));
        QVERIFY(shown[0].endsWith(QStringLiteral("2 posts are left unticked for the reasons in "
                                                 "orange.")));
        QVERIFY2(shown[1].startsWith(QStringLiteral("Schedule 2 posts")), qPrintable(shown[1]));
        {
            std::lock_guard lock(mutex);
            QCOMPARE(to_videos, QStringList{"landscape_2m14s.mp4"});
            QCOMPARE(reel_phases, (QStringList{"start", "finish"}));
            QCOMPARE(raw_uploads, 1);
        }
        QStringList logged;
        for (const records::PostLogEntry& row : database::get_post_log(id))
            logged << row.image_filename + u'=' + row.status + u'=' +
                          row.fb_post_id.value_or(QString());
        logged.sort();
        QCOMPARE(logged, (QStringList{"landscape_2m14s.mp4=scheduled=video-1",
                                      "vertical_20s.mp4=scheduled=reel-1"}));
        QCOMPARE(s.status(), QStringLiteral("Done! 2 scheduled."));
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--crash-after-upload")
        return run_as_other_process(true);
    if (argc > 1 && QByteArray(argv[1]) == "--run-until-killed")
        return run_as_other_process(false);
    ScheduleTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "schedule_test.moc"
