// How the work behind a page panel and the log window grows with the Page: the folder scan, the
// "not yet posted" count, the log window's read and the upcoming posts' read, at 1,000 files /
// 1,000 log rows, 20,000 / 100,000 and 200,000 / 1,000,000 (arguments: files, rows), printed as
// a table; and the Page's logged names as a set against the bare read of the same names. The
// data is real: files in a folder, rows in a database (see fixtures.h), made once in a temporary
// folder; nothing here needs the credential store.
//
// Goals: the scan within 2x the bare typed listing at 200,000 files; the count under 100 ms at
// 200,000 files and 1,000,000 rows; get_posted_filenames within 1.5x the bare read at 100,000
// rows, both the usual read (a result row per name) and the way it reads itself (an aggregate
// function handed each name).

#include <dirent.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include "database/database.h"
#include "fixtures.h"
#include "media/media.h"
#include "scheduling/planner.h"
#include "summary.h"

namespace {

struct Size {
    long files;
    long rows;
};
constexpr Size SIZES[] = {{1'000, 1'000}, {20'000, 100'000}, {200'000, 1'000'000}};

struct Fixture {
    bench::Scratch home{"scale"};
    QString folders[std::size(SIZES)];
    qint64 pages[std::size(SIZES)] = {};

    Fixture() {
        for (size_t i = 0; i < std::size(SIZES); ++i) {
            const long step = SIZES[i].rows / SIZES[i].files;
            folders[i] = home.path(QStringLiteral("media%1").arg(i));
            pages[i] = qint64(i + 1);
            if (home.reused)
                continue;
            bench::make_folder(folders[i], SIZES[i].files, step);
            bench::make_logged_page("Page " + std::to_string(i), folders[i], SIZES[i].rows, step);
        }
        home.done();
    }

    size_t index(const benchmark::State& state) const {
        for (size_t i = 0; i < std::size(SIZES); ++i)
            if (SIZES[i].files == state.range(0) && SIZES[i].rows == state.range(1))
                return i;
        bench::fail("unknown size");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void five(benchmark::internal::Benchmark* b) {
    bench::five_runs(b);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const Size& size : SIZES)
        b->Args({size.files, size.rows});
    bench::five_runs(b);
}

// Every media file of the folder, as the page panel lists it.
void BM_Scan(benchmark::State& state) {
    Fixture& f = fixture();
    const QString& folder = f.folders[f.index(state)];
    for (auto _ : state) {
        const QStringList names = media::get_media_in_folder(folder);
        if (names.size() != state.range(0))
            state.SkipWithError("wrong number of files");
    }
}
BENCHMARK(BM_Scan)->Apply(sizes);

// The floor of a scan: one directory read that looks at each entry's type and keeps nothing.
void BM_BareTypedListing(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray folder = QFile::encodeName(f.folders[f.index(state)]);
    for (auto _ : state) {
        DIR* dir = opendir(folder.constData());
        long regular = 0;
        while (const dirent* entry = readdir(dir))
            regular += entry->d_type == DT_REG;
        closedir(dir);
        if (regular != state.range(0))
            state.SkipWithError("wrong number of files");
    }
}
BENCHMARK(BM_BareTypedListing)->Apply(sizes);

// The page panel's "not yet posted" count: the logged names read in order and merged with the
// listing, which is made once beforehand or, `with_scan`, every time, for what the count costs the
// panel in all.
void count_unposted(benchmark::State& state, bool with_scan) {
    Fixture& f = fixture();
    const size_t i = f.index(state);
    const QStringList made = media::get_media_in_folder(f.folders[i]);
    for (auto _ : state) {
        const QStringList listing = with_scan ? media::get_media_in_folder(f.folders[i]) : made;
        const auto unposted =
            scheduling::unposted_files(listing, f.pages[i], &database::read_logged_names);
        if (unposted.size() != bench::unposted_count(state.range(0)))
            state.SkipWithError("wrong count");
    }
}

void BM_UnpostedCount(benchmark::State& state) {
    count_unposted(state, false);
}
BENCHMARK(BM_UnpostedCount)->Apply(sizes);

void BM_ScanAndUnpostedCount(benchmark::State& state) {
    count_unposted(state, true);
}
BENCHMARK(BM_ScanAndUnpostedCount)->Apply(sizes);

// The log window's read: the newest 500 rows.
void BM_LogRead(benchmark::State& state) {
    Fixture& f = fixture();
    const size_t i = f.index(state);
    for (auto _ : state) {
        const auto rows = database::get_post_log(f.pages[i], 500);
        if (rows.size() != std::min<qsizetype>(500, state.range(1)))
            state.SkipWithError("wrong number of rows");
    }
}
BENCHMARK(BM_LogRead)->Apply(sizes);

// The upcoming posts' read. Every row of the fixture is scheduled for 1 May 2024 at 15:45 UTC:
// read from the day after, nothing lies ahead and the (page_id, scheduled_time) index leaves the
// rows unread; read from the morning before, all of them lie ahead and the read stops at its
// bound of 1,000.
void upcoming_read(benchmark::State& state, const QDateTime& now, qsizetype expected) {
    Fixture& f = fixture();
    const size_t i = f.index(state);
    for (auto _ : state) {
        const auto rows = database::get_upcoming_posts(
            f.pages[i], now, {QStringLiteral("scheduled"), QStringLiteral("pending")}, 1000);
        if (rows.size() != std::min<qsizetype>(expected, state.range(1) - state.range(1) / 50))
            state.SkipWithError("wrong number of rows");
    }
}
void BM_UpcomingReadNothingAhead(benchmark::State& state) {
    upcoming_read(state, QDateTime(QDate(2024, 5, 2), QTime(12, 0), Qt::UTC), 0);
}
BENCHMARK(BM_UpcomingReadNothingAhead)->Apply(sizes);
void BM_UpcomingReadAllAhead(benchmark::State& state) {
    upcoming_read(state, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC), 1000);
}
BENCHMARK(BM_UpcomingReadAllAhead)->Apply(sizes);

// --- the logged names as a set, against the bare read
// ---------------------------------------------

constexpr size_t HUNDRED_THOUSAND = 1; // SIZES[1]: 100,000 rows

void BM_GetPostedFilenames(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const database::NameSet names = database::get_posted_filenames(f.pages[HUNDRED_THOUSAND]);
        if (names.size() != SIZES[HUNDRED_THOUSAND].rows)
            state.SkipWithError("wrong number of names");
    }
}
BENCHMARK(BM_GetPostedFilenames)->Apply(five);

// The floor: the same names through the SQLite C API, connection included, each name's bytes
// touched and nothing kept. The query is the cheapest that yields them: straight off the index,
// without DISTINCT (the log holds each name once).
void BM_BareNameRead(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray path = database::db_path().toUtf8();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, "SELECT image_filename FROM post_log WHERE page_id = ?", -1, &query,
                           nullptr);
        sqlite3_bind_int64(query, 1, f.pages[HUNDRED_THOUSAND]);
        long count = 0;
        long bytes = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(query, 0);
            bytes += sqlite3_column_bytes(query, 0) + text[0];
            ++count;
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
        if (count != SIZES[HUNDRED_THOUSAND].rows)
            state.SkipWithError("wrong number of names");
    }
}
BENCHMARK(BM_BareNameRead)->Apply(five);

// The floor of the way get_posted_filenames reads: the same names handed to an aggregate function
// of the C API while SQLite walks the index, each name's bytes touched and nothing kept.
void BM_BareNameWalk(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray path = database::db_path().toUtf8();
    struct Walk {
        long count = 0;
        long bytes = 0;
    };
    const auto step = [](sqlite3_context* context, int, sqlite3_value** values) {
        auto* walk = static_cast<Walk*>(sqlite3_user_data(context));
        const auto* text = sqlite3_value_text(values[0]);
        walk->bytes += sqlite3_value_bytes(values[0]) + text[0];
        ++walk->count;
    };
    const auto finish = [](sqlite3_context* context) { sqlite3_result_null(context); };
    for (auto _ : state) {
        Walk walk;
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_create_function_v2(db, "walk", 1, SQLITE_UTF8, &walk, nullptr, step, finish,
                                   nullptr);
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, "SELECT walk(image_filename) FROM post_log WHERE page_id = ?", -1,
                           &query, nullptr);
        sqlite3_bind_int64(query, 1, f.pages[HUNDRED_THOUSAND]);
        sqlite3_step(query);
        sqlite3_finalize(query);
        sqlite3_close(db);
        benchmark::DoNotOptimize(walk.bytes);
        if (walk.count != SIZES[HUNDRED_THOUSAND].rows)
            state.SkipWithError("wrong number of names");
    }
}
BENCHMARK(BM_BareNameWalk)->Apply(five);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv,
                                 {{"BM_Scan/200000/1000000", "BM_BareTypedListing/200000/1000000"},
                                  {"BM_Scan/20000/100000", "BM_BareTypedListing/20000/100000"},
                                  {"BM_GetPostedFilenames", "BM_BareNameRead"},
                                  {"BM_GetPostedFilenames", "BM_BareNameWalk"}});
}
