// Interface timings: the main window built and shown in a running process, the GUI thread's
// share of a page click on a large Page (20,000 files, 100,000 log rows, a captions.txt of 100,000
// lines) with the token checked against a loopback server, and the confirmation of a batch of
// 1,000 items. The post log window is log_window_bench's; start-up as a whole process is
// startup_bench's. Run inside a keyring session (tokens are sealed), with
// QT_QPA_PLATFORM=offscreen or under Xvfb.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "common/seams.h"
#include "database/database.h"
#include "scheduling/planner.h"
#include "ui/app.h"
#include "ui/confirm_dialog.h"
#include "ui/thumbnails.h"
#include "ui/workers.h"

namespace {

// Nothing listens on port 1, so the update check ends at once without reaching out; it still
// sets up the TLS library first, as the real https address does.
ui::AppOptions offline_options() {
    ui::AppOptions options;
    options.backend_url = QStringLiteral("https://127.0.0.1:1");
    options.endpoints.graph_base = QStringLiteral("http://127.0.0.1:1");
    return options;
}

struct Fixture {
    QTemporaryDir home;
    QString folder;
    qint64 big_page = 0;

    Fixture() {
        qputenv("HOME", home.path().toUtf8());
        database::set_db_path(home.filePath(QStringLiteral("tandrel.db")));
        database::init_db();
        for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"})
            database::add_page(QString::fromLatin1(name), QStringLiteral("fb-") + name,
                               QStringLiteral("token"));

        // A Page whose folder holds 20,000 media files and whose log holds 100,000 rows.
        folder = home.filePath(QStringLiteral("media"));
        QDir().mkpath(folder);
        for (int i = 0; i < 20000; ++i) {
            QFile f(QStringLiteral("%1/img_%2.%3")
                        .arg(folder)
                        .arg(i, 5, 10, QLatin1Char('0'))
                        .arg(i % 4 == 0 ? QStringLiteral("mp4") : QStringLiteral("jpg")));
            f.open(QIODevice::WriteOnly);
        }
        // captions.txt of 100,000 lines.
        {
            QFile captions(folder + QStringLiteral("/captions.txt"));
            captions.open(QIODevice::WriteOnly);
            QByteArray text;
            for (int i = 0; i < 100000; ++i)
                text += QStringLiteral("img_%1.jpg|A caption for picture number %2\n")
                            .arg(i, 6, 10, QLatin1Char('0'))
                            .arg(i)
                            .toUtf8();
            captions.write(text);
        }
        database::NewPageOptions options;
        options.image_folder = folder;
        big_page = database::add_page(QStringLiteral("Big Page"), QStringLiteral("fb-big"),
                                      QStringLiteral("token"), options);
        sqlite3* db = nullptr;
        sqlite3_open(database::db_path().toUtf8().constData(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO post_log (page_id, image_filename, caption, scheduled_time, "
            "fb_post_id, status) VALUES (?, ?, 'caption', "
            "'2024-05-01T11:45:00-04:00', '123_456', 'scheduled')",
            -1, &st, nullptr);
        for (int i = 0; i < 100000; ++i) {
            const QByteArray name =
                QStringLiteral("img_%1.jpg").arg(i, 5, 10, QLatin1Char('0')).toUtf8();
            sqlite3_bind_int64(st, 1, big_page);
            sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The window alone, in a running process (theme, sidebar, Page list, empty state).
void BM_MainWindowInProcess(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        ui::App app(offline_options());
        app.show();
        if (!QTest::qWaitForWindowExposed(&app))
            state.SkipWithError("window not exposed");
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_MainWindowInProcess)->Unit(benchmark::kMillisecond);

// Answers every debug_token request with a valid token, on 127.0.0.1.
class TokenServer {
public:
    TokenServer() {
        m_server.Get("/debug_token", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"data":{"is_valid":true}})", "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TokenServer() {
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// CPU time of the calling thread, in milliseconds: on a loaded machine the wall time of GUI work
// also counts the time other processes held the core.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A click on a Page's row of the sidebar, as the user makes it.
void click_page(ui::App& app, qint64 id) {
    ui::PageListView* list = app.page_listbox;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->row_rect(id).center());
}

// A click on the large Page's button, as the user makes it: the time the GUI thread is busy
// (the click itself, then every task, layout and paint until the panel's last answer is shown),
// not the time the workers take. Argument 0: the token's cache entry is missing, so its check runs
// against the loopback server; 1: the cache answers. Counters: the click alone, the longest
// single stretch of GUI work, the GUI thread's CPU time in that work, and the wall time until
// every answer was shown.
void BM_PageClickGuiThread(benchmark::State& state) {
    Fixture& f = fixture();
    const bool cache_hit = state.range(0) == 1;
    TokenServer server;
    ui::AppOptions options = offline_options();
    options.endpoints.graph_base = server.url();
    ui::App app(options);
    app.show();
    (void)QTest::qWaitForWindowExposed(&app);
    (void)QTest::qWaitFor([] { return ui::running_workers() == 0; }, 10000);
    const QString expected =
        QStringLiteral("20000 files (15000 photos, 5000 videos), 5000 not yet posted");

    // The GUI thread works from each wake-up of its event loop until the loop is about to wait
    // again; in between it is idle, whatever the workers do.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QEventLoop loop;
    QElapsedTimer slice;
    double slice_cpu = 0;
    qint64 busy = 0, longest = 0;
    double cpu = 0;
    auto end_slice = [&] {
        if (!slice.isValid())
            return;
        const qint64 ns = slice.nsecsElapsed();
        busy += ns;
        longest = std::max(longest, ns);
        cpu += thread_cpu_ms() - slice_cpu;
        slice.invalidate();
    };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, [&] {
        if (slice.isValid())
            return;
        slice.start();
        slice_cpu = thread_cpu_ms();
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        end_slice();
        if (ui::running_workers() == 0)
            loop.quit(); // every answer has been shown, and painted
    });

    double click_ms = 0, longest_ms = 0, answers_ms = 0, cpu_ms = 0;
    for (auto _ : state) {
        app._token_cache.clear();
        if (cache_hit)
            app._token_cache[QStringLiteral("fb-big")] = {true, common::now()};
        busy = longest = 0;
        cpu = 0;
        QElapsedTimer wall;
        wall.start();
        slice.start();
        slice_cpu = thread_cpu_ms();
        click_page(app, f.big_page);
        click_ms += slice.nsecsElapsed() / 1e6;
        end_slice();
        loop.exec();
        answers_ms += wall.nsecsElapsed() / 1e6;
        cpu_ms += cpu;
        longest_ms = std::max(longest_ms, longest / 1e6);
        state.SetIterationTime(busy / 1e9);
    }
    auto* counts = app.findChild<QLabel*>(QStringLiteral("counts_line"));
    auto* badge = app.findChild<QLabel*>(QStringLiteral("token_badge_text"));
    if (!counts || counts->text() != expected || !badge ||
        badge->text() != QStringLiteral("  Connected  "))
        state.SkipWithError("unexpected panel");
    const double n = double(state.iterations());
    state.counters["click_ms"] = click_ms / n;
    state.counters["longest_ms"] = longest_ms;
    state.counters["answers_ms"] = answers_ms / n;
    state.counters["gui_cpu_ms"] = cpu_ms / n;
}
BENCHMARK(BM_PageClickGuiThread)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// A batch of 1,000 photos (800 x 600 JPEGs) from opening the question to its first paint. The
// thumbnails are made on workers meanwhile and are not waited for; between runs the dialog goes
// and its workers finish untimed.
void BM_ConfirmDialog1000Items(benchmark::State& state) {
    Fixture& f = fixture();
    const QString folder = f.home.filePath(QStringLiteral("batch"));
    QDir().mkpath(folder);
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(QColor(200, 120, 40));
    const QString first = QDir(folder).filePath(QStringLiteral("photo_0000.jpg"));
    photo.save(first);
    QList<scheduling::BatchItem> batch;
    const QDateTime start(QDate(2030, 5, 1), QTime(11, 45), Qt::OffsetFromUTC, -4 * 3600);
    for (int i = 0; i < 1000; ++i) {
        const QString name = QStringLiteral("photo_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (i > 0)
            QFile::copy(first, QDir(folder).filePath(name));
        batch.append({name, QStringLiteral("Caption number %1 of the batch").arg(i),
                      start.addSecs(qint64(i) * 12 * 3600)});
    }
    ui::ThumbnailService thumbnails(f.home.filePath(QStringLiteral("thumbnail-cache")));
    for (auto _ : state) {
        auto* dialog = new ui::BatchConfirmDialog(
            nullptr, scheduling::CONFIRM_TITLE, batch, folder,
            [](const QList<scheduling::BatchItem>& items) {
                return scheduling::confirm_message(items);
            },
            &thumbnails);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog))
            state.SkipWithError("dialog not exposed");
        QCoreApplication::processEvents(); // layout and first paint
        state.PauseTiming();
        if (dialog->items_model()->rowCount() != 1000)
            state.SkipWithError("expected 1000 items");
        delete dialog;
        (void)QTest::qWaitFor([] { return ui::running_workers() == 0; }, 60000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConfirmDialog1000Items)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
