// Storage benchmarks: Page listing with sealed tokens, captions merge. The Page listing needs the
// credential store, so run this inside a keyring session. The folder scan and the post log at
// growing sizes are scale_bench's.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "captions/captions.h"
#include "database/database.h"
#include "database/sqlite.h"
#include "database/token_seal.h"
#include "records/caption_map.h"
#include "summary.h"

namespace {

// Apply() takes a plain function returning void, while five_runs returns the benchmark and has a
// second, defaulted parameter, so it cannot be passed directly.
void five(benchmark::internal::Benchmark* b) {
    bench::five_runs(b);
}

// Created on first use and shared by the database and captions benchmarks; the directory is
// deleted when the static is destroyed at exit.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

void write(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
}

// --- database -----------------------------------------------------------------------------------

void prepare_database() {
    // The library calls a benchmark function several times, for its repetitions and while it
    // settles the iteration count. Without this guard each call would insert another 500 rows and
    // the size check would fail.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The path has to be set before init_db, so that the tables are created in the scratch
    // directory.
    database::set_db_path(scratch().filePath(QStringLiteral("tandrel.db")));
    database::init_db();
    database::detail::Connection db(database::db_path());
    db.begin();
    for (int i = 0; i < 500; ++i) {
        // The number is padded on the left with sevens to 180 characters, so row 5 gets 179 sevens
        // and then a 5, which keeps all tokens equally long.
        db.prepare("INSERT INTO pages (name, fb_page_id, page_token) VALUES (?, ?, ?)")
            .bind(1, QStringLiteral("Page %1").arg(i))
            .bind(2, QString::number(100000 + i))
            .bind(3,
                  database::detail::seal_token(
                      QStringLiteral("EAAGm0PX4ZCpsBA%1ZDZD").arg(i, 180, 10, QChar(u'7')), i == 0))
            .run();
    }
    db.commit();
}

// Listing leaves the tokens sealed; unsealing one costs the key's one round trip, then none.
void BM_get_all_pages_sealed(benchmark::State& state) {
    prepare_database();
    for (auto _ : state) {
        const auto pages = database::get_all_pages();
        if (pages.size() != 500 || database::unseal_token(pages.first()).isEmpty())
            state.SkipWithError("tokens were not unsealed");
    }
}
BENCHMARK(BM_get_all_pages_sealed)->Apply(five);

// --- captions -----------------------------------------------------------------------------------

void BM_merge_captions_file(benchmark::State& state) {
    const QString folder = scratch().filePath(QStringLiteral("captions"));
    QDir().mkpath(folder);
    QByteArray existing;
    for (int i = 0; i < 10000; ++i)
        existing += QStringLiteral("old_%1.jpg|An older title number %1 from the listing\n")
                        .arg(i)
                        .toUtf8();
    records::CaptionMap entries;
    // No new_ name matches an old_ line, so the two sets of 10,000 are disjoint. The bar inside
    // each title is also the character that separates name from title in the file.
    for (int i = 0; i < 10000; ++i)
        entries.emplace(QStringLiteral("new_%1.jpg").arg(i),
                        QStringLiteral("A new title | number %1 with a bar").arg(i));
    const QString file = QDir(folder).filePath(records::CAPTIONS_FILE);
    for (auto _ : state) {
        // Each iteration must start from the same 10,000 lines, not from the previous merge's
        // result; restoring them is kept out of the timing.
        state.PauseTiming();
        write(file, existing);
        state.ResumeTiming();
        captions::merge_captions_file(folder, entries);
    }
}
BENCHMARK(BM_merge_captions_file)->Apply(five);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the credential store's client needs one
    return bench::run_benchmarks(argc, argv);
}
