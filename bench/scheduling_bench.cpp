// Planning a large batch: 10,000 unposted files against 100,000 logged names, 30 days of 24 post
// times. The goal is well under 100 ms per plan, since it runs on the GUI thread.
#include <benchmark/benchmark.h>

#include <random>

#include <QTemporaryDir>

#include "records/caption_map.h"
#include "records/page.h"
#include "scheduling/planner.h"

namespace {

struct Fixture {
    QTemporaryDir folder;
    records::Page page;
    QStringList listing;
    QSet<QString> posted;

    Fixture() {
        page.id = 1;
        page.image_folder = folder.path();
        page.timezone = QStringLiteral("America/New_York");
        page.start_date = QStringLiteral("2024-05-02");
        page.days_out = 30;
        QString times = QStringLiteral("[");
        for (int h = 0; h < 24; ++h)
            times += QStringLiteral("%1[%2, 15]").arg(h == 0 ? "" : ", ").arg(h);
        page.post_times = times + QLatin1Char(']');

        // Logged and unposted names interleave in the listing, as in a folder that has been
        // posted from for a long time.
        for (int i = 0; i < 110'000; ++i) {
            const QString name = QStringLiteral("img_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
            listing << name;
            if (i % 11 != 0)
                posted.insert(name);
        }
    }

    scheduling::PlanSources sources(scheduling::CaptionFunction caption) const {
        scheduling::PlanSources s;
        s.list_media = [this](const QString&, const QString&) { return listing; };
        s.posted_filenames = [this](qint64) { return posted; };
        s.load_captions = [](const QString&) { return records::CaptionMap{}; };
        s.get_caption = std::move(caption);
        return s;
    }
};

void run(benchmark::State& state, const scheduling::CaptionFunction& caption) {
    static const Fixture fixture;
    const auto sources = fixture.sources(caption);
    const QDateTime now(QDate(2024, 5, 1), QTime(16, 0), Qt::UTC);
    for (auto _ : state) {
        auto plan = scheduling::plan_batch(fixture.page, now, QDate(2024, 5, 1), sources);
        if (!plan || plan->batch.size() != 720)
            state.SkipWithError("unexpected plan");
        benchmark::DoNotOptimize(plan);
    }
}

void BM_PlanTrivialCaptions(benchmark::State& state) {
    run(state,
        [](const QString&, const QString&, const records::CaptionMap*) { return QString(); });
}
BENCHMARK(BM_PlanTrivialCaptions)->Unit(benchmark::kMillisecond);

// Draws from a list and never repeats the caption handed out just before, like the real choice.
void BM_PlanDrawnCaptions(benchmark::State& state) {
    QStringList pool;
    for (int i = 0; i < 114; ++i)
        pool << QStringLiteral("Generic caption number %1").arg(i);
    std::mt19937 random(42);
    QString last;
    run(state, [&](const QString&, const QString&, const records::CaptionMap*) {
        QString chosen;
        do {
            chosen = pool.at(static_cast<qsizetype>(random() % pool.size()));
        } while (chosen == last);
        last = chosen;
        return chosen;
    });
}
BENCHMARK(BM_PlanDrawnCaptions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
