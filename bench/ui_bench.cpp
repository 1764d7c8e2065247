// Interface timings on the offscreen platform: the main window's start-up against a bare window,
// the page panel of a large Page with its badge served from the cache, the post log window, and
// the confirmation of a batch of 1,000 items.
// Run inside a keyring session (tokens are sealed), e.g. with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/startup.h"
#include "common/seams.h"
#include "database/database.h"
#include "scheduling/planner.h"
#include "ui/app.h"
#include "ui/confirm_dialog.h"
#include "ui/log_window.h"
#include "ui/thumbnails.h"
#include "ui/workers.h"

namespace {

// Nothing listens on port 1, so the update check ends at once without reaching out.
ui::AppOptions offline_options() {
    ui::AppOptions options;
    options.backend_url = QStringLiteral("http://127.0.0.1:1");
    options.endpoints.graph_base = QStringLiteral("http://127.0.0.1:1");
    return options;
}

struct Fixture {
    QTemporaryDir home;
    QString folder;
    qint64 big_page = 0;
    qint64 log_page = 0; // exactly 500 post-log rows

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
        database::NewPageOptions options;
        options.image_folder = folder;
        big_page = database::add_page(QStringLiteral("Big Page"), QStringLiteral("fb-big"),
                                      QStringLiteral("token"), options);
        log_page = database::add_page(QStringLiteral("Log Page"), QStringLiteral("fb-log"),
                                      QStringLiteral("token"));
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
        for (int i = 0; i < 500; ++i) {
            const QByteArray name = QStringLiteral("clip_%1.mp4").arg(i).toUtf8();
            sqlite3_bind_int64(st, 1, log_page);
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

// Start-up as the user sees it: a fresh process of this program, from its start until its first
// window is shown, in one of the two modes of child_main().
void run_child(benchmark::State& state, const char* mode) {
    fixture(); // the child opens the prepared database through HOME
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
        if (!child.waitForFinished(30000) || child.exitCode() != 0)
            state.SkipWithError("child failed");
    }
}

void BM_StartupBareWindow(benchmark::State& state) {
    run_child(state, "--child-bare");
}
BENCHMARK(BM_StartupBareWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupMainWindow(benchmark::State& state) {
    run_child(state, "--child-main");
}
BENCHMARK(BM_StartupMainWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_PagePanelLargePage(benchmark::State& state) {
    Fixture& f = fixture();
    ui::App app(offline_options());
    app.show();
    (void)QTest::qWaitForWindowExposed(&app);
    const auto page = database::get_page(f.big_page);
    // The badge comes from the cache.
    app._token_cache[page->fb_page_id] = {true, common::now()};
    for (auto _ : state) {
        app.selected_page = page;
        app._build_page_panel(*page);
        QCoreApplication::processEvents(); // layout and first paint
    }
    if (app.findChild<QLabel*>(QStringLiteral("counts_line"))->text() !=
        QStringLiteral("20000 files (15000 photos, 5000 videos), 5000 not yet posted"))
        state.SkipWithError("unexpected counts line");
}
BENCHMARK(BM_PagePanelLargePage)->Unit(benchmark::kMillisecond);

void BM_LogWindow500Rows(benchmark::State& state) {
    Fixture& f = fixture();
    ui::App app(offline_options());
    const auto page = database::get_page(f.log_page);
    for (auto _ : state) {
        auto* window = new ui::LogWindow(&app, *page);
        window->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (window->rows().size() != 500)
            state.SkipWithError("expected 500 rows");
        delete window;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LogWindow500Rows)->Unit(benchmark::kMillisecond);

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
        auto* dialog = new ui::BatchConfirmDialog(nullptr, scheduling::CONFIRM_TITLE, batch, folder,
                                                  &scheduling::confirm_message, &thumbnails);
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

// The child of the start-up benchmarks: the same steps as the application's own start (the
// database is prepared, then the main window is shown), or a bare window with one label.
int child_main(int argc, char** argv, const QString& mode) {
    QApplication application(argc, argv);
    std::unique_ptr<QWidget> window;
    if (mode == QLatin1String("--child-main")) {
        if (app::prepare_database())
            return 2;
        window = std::make_unique<ui::App>(offline_options());
    } else {
        window = std::make_unique<QWidget>();
        auto* label = new QLabel(QStringLiteral("Hello"), window.get());
        label->move(10, 10);
        window->resize(960, 700);
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 3;
    QCoreApplication::processEvents();
    std::fflush(stdout);
    std::_Exit(0);
}

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]).startsWith("--child-"))
        return child_main(argc, argv, QString::fromLatin1(argv[1]));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
