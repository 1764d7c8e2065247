// Planning a Page's next batch as "Schedule Next Batch" does, with the application's own sources:
// a real folder of 110,000 media files, 100,000 of them in a real post log of 100,000 rows (the
// other 10,000 interleaved among them), 30 days of 24 post times, hence 720 slots, 684 of them
// inside Facebook's 29-day window, with 30 reels at most (the rest wait). With generic
// captions, and with captions from a captions.txt of 110,000 lines. Goal: under 60 ms per plan
// (made on the batch's worker, never on the GUI thread). Nothing here needs the credential store.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "captions/captions.h"
#include "fixtures.h"
#include "records/modes.h"
#include "records/page.h"
#include "scheduling/planner.h"
#include "summary.h"
#include "ui/wiring.h"

namespace {

constexpr long FILES = 110'000;

struct Fixture {
    bench::Scratch home{"scheduling"};
    records::Page page;

    Fixture() {
        const QString folder = home.path(QStringLiteral("media"));
        if (!home.reused) {
            bench::make_folder(folder, FILES, 1);
            bench::make_logged_page("Big Page", folder, FILES, 1, true);
            // A title per file, as the scrapers write them.
            QByteArray captions;
            for (long i = 0; i < FILES; ++i)
                captions += QByteArray::fromStdString(bench::file_name(i, 1)) +
                            "|A title found for this image, number " + QByteArray::number(i) +
                            "\r\n";
            QFile file(QDir(folder).filePath(records::CAPTIONS_FILE));
            if (!file.open(QIODevice::WriteOnly) || file.write(captions) != captions.size())
                bench::fail("cannot write captions.txt");
        }
        home.done();
        page = *database::get_page(1);
        page.days_out = 30;
        page.media_mode = records::media_mode::BOTH;
        QString times = QStringLiteral("[");
        for (int h = 0; h < 24; ++h)
            times += QStringLiteral("%1[%2, 15]").arg(h == 0 ? "" : ", ").arg(h);
        page.post_times = times + QLatin1Char(']');
    }
};

void run(benchmark::State& state, const QString& caption_mode) {
    static Fixture fixture;
    records::Page page = fixture.page;
    page.caption_mode = caption_mode;
    const auto sources = ui::app_plan_sources();
    const QDateTime now(QDate(2024, 5, 1), QTime(16, 0), Qt::UTC);
    for (auto _ : state) {
        const auto plan = scheduling::plan_batch(page, now, QDate(2024, 5, 1), sources);
        if (!plan || plan->batch.size() != 684 || plan->notes.size() != 2 ||
            plan->batch.constFirst().filename != QStringLiteral("img_0000000_new.mp4") ||
            plan->batch.constLast().filename != QStringLiteral("img_0009581_new.jpg"))
            state.SkipWithError("unexpected plan");
    }
}

void BM_PlanGenericCaptions(benchmark::State& state) {
    run(state, records::caption_mode::AUTO);
}
BENCHMARK(BM_PlanGenericCaptions)->Apply([](benchmark::internal::Benchmark* b) {
    bench::five_runs(b);
});

void BM_PlanCaptionsFile(benchmark::State& state) {
    run(state, records::caption_mode::FILE);
}
BENCHMARK(BM_PlanCaptionsFile)->Apply([](benchmark::internal::Benchmark* b) {
    bench::five_runs(b);
});

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
