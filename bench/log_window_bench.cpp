// The post log window of a Page whose log holds 1,000 rows, 100,000 or 1,000,000: from the start
// of its construction (the read of the newest 500 rows included) to its first painted frame, on
// the GUI thread, the way "View Log" opens it. Goal: under 30 ms at 1,000,000 rows. Run with
// QT_QPA_PLATFORM=offscreen; nothing here needs the credential store (the Pages' tokens are plain).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>

#include "database/database.h"
#include "fixtures.h"
#include "summary.h"
#include "ui/app.h"
#include "ui/log_window.h"

namespace {

constexpr long ROWS[] = {1'000, 100'000, 1'000'000};

struct Fixture {
    bench::Scratch home{"log_window"};

    Fixture() {
        if (!home.reused)
            for (const long rows : ROWS)
                bench::make_logged_page("Page of " + std::to_string(rows), QString(), rows, 1);
        home.done();
    }
    static qint64 page_id(long rows) {
        return qint64(std::find(std::begin(ROWS), std::end(ROWS), rows) - std::begin(ROWS)) + 1;
    }
};

// Notes the first paint of a widget.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void BM_LogWindow(benchmark::State& state) {
    static Fixture fixture;
    ui::AppOptions offline; // nothing listens on port 1: the update check ends at once
    offline.backend_url = QStringLiteral("http://127.0.0.1:1");
    offline.endpoints.graph_base = QStringLiteral("http://127.0.0.1:1");
    ui::App app(offline);
    app.show();
    if (!QTest::qWaitForWindowExposed(&app))
        state.SkipWithError("main window not shown");
    const auto page = database::get_page(Fixture::page_id(long(state.range(0))));
    for (auto _ : state) {
        auto* window = new ui::LogWindow(&app, *page);
        PaintWatch watch;
        window->installEventFilter(&watch);
        window->show();
        QElapsedTimer waited;
        waited.start();
        while (!watch.painted && waited.elapsed() < 5000)
            QCoreApplication::processEvents();
        state.PauseTiming();
        if (!watch.painted)
            state.SkipWithError("log window not painted");
        if (window->rows().size() != std::min<qsizetype>(500, state.range(0)))
            state.SkipWithError("wrong number of rows");
        delete window;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LogWindow)
    ->Arg(ROWS[0])
    ->Arg(ROWS[1])
    ->Arg(ROWS[2])
    ->Apply([](benchmark::internal::Benchmark* b) { bench::five_runs(b); });

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
