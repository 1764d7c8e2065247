// Storage benchmarks: folder scan, posted-file lookup, upcoming posts of a long log, Page listing
// with sealed tokens, captions merge. The Page listing needs the credential store, so run this
// inside a keyring session.

#include <dirent.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "captions/captions.h"
#include "database/database.h"
#include "database/sqlite.h"
#include "database/token_seal.h"
#include "media/media.h"
#include "records/caption_map.h"

namespace {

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

// --- folder scan ------------------------------------------------------------------------------

const QString& media_folder() {
    static const QString folder = [] {
        const QString path = scratch().filePath(QStringLiteral("media"));
        QDir().mkpath(path);
        for (int i = 0; i < 20000; ++i) {
            const char* suffix = i % 4 == 0 ? "mp4" : i % 4 == 1 ? "txt" : "jpg";
            write(QDir(path).filePath(QStringLiteral("clip_%1.%2")
                                          .arg(i, 5, 10, QChar(u'0'))
                                          .arg(QLatin1String(suffix))),
                  {});
        }
        return path;
    }();
    return folder;
}

void BM_get_media_in_folder(benchmark::State& state) {
    const QString folder = media_folder();
    for (auto _ : state) {
        const QStringList names = media::get_media_in_folder(folder);
        benchmark::DoNotOptimize(names.size());
    }
}
BENCHMARK(BM_get_media_in_folder)->MinTime(1)->Unit(benchmark::kMillisecond);

// The floor: one directory read that looks at each entry's type, nothing else.
void BM_bare_directory_listing(benchmark::State& state) {
    const QByteArray folder = QFile::encodeName(media_folder());
    for (auto _ : state) {
        DIR* dir = opendir(folder.constData());
        long regular = 0;
        while (const dirent* entry = readdir(dir))
            regular += entry->d_type == DT_REG;
        closedir(dir);
        benchmark::DoNotOptimize(regular);
    }
}
BENCHMARK(BM_bare_directory_listing)->MinTime(1)->Unit(benchmark::kMillisecond);

// --- database -----------------------------------------------------------------------------------

constexpr char POSTED_QUERY[] = "SELECT DISTINCT image_filename FROM post_log WHERE page_id = 1";

void prepare_database() {
    static bool done = false;
    if (done)
        return;
    done = true;
    database::set_db_path(scratch().filePath(QStringLiteral("tandrel.db")));
    database::init_db();
    database::detail::Connection db(database::db_path());
    db.begin();
    for (int i = 0; i < 500; ++i) {
        db.prepare("INSERT INTO pages (name, fb_page_id, page_token) VALUES (?, ?, ?)")
            .bind(1, QStringLiteral("Page %1").arg(i))
            .bind(2, QString::number(100000 + i))
            .bind(3,
                  database::detail::seal_token(
                      QStringLiteral("EAAGm0PX4ZCpsBA%1ZDZD").arg(i, 180, 10, QChar(u'7')), i == 0))
            .run();
    }
    for (int i = 0; i < 100000; ++i) {
        db.prepare("INSERT INTO post_log (page_id, image_filename, caption, scheduled_time, "
                   "fb_post_id, status) VALUES (1, ?, 'A caption', '2024-05-01T11:45:00-04:00', "
                   "'123_456', 'scheduled')")
            .bind(1, QStringLiteral("image_%1.jpg").arg(i, 6, 10, QChar(u'0')))
            .run();
    }
    db.commit();
}

void BM_get_posted_filenames(benchmark::State& state) {
    prepare_database();
    for (auto _ : state) {
        const QSet<QString> names = database::get_posted_filenames(1);
        if (names.size() != 100000)
            state.SkipWithError("wrong row count");
    }
}
// Enough runs to see the steady state, where the allocator no longer asks the system for pages.
BENCHMARK(BM_get_posted_filenames)->MinTime(2)->Unit(benchmark::kMillisecond);

// A Page with 1,000,000 log rows over the two years before 1 May 2024 and 60 rows after it: the
// upcoming posts are read through the (page_id, scheduled_time) index, not the whole log.
void BM_get_upcoming_posts_million_rows(benchmark::State& state) {
    static const bool ready = [] {
        database::set_db_path(scratch().filePath(QStringLiteral("upcoming.db")));
        database::init_db();
        database::detail::Connection db(database::db_path());
        db.begin();
        db.prepare("INSERT INTO pages (name, fb_page_id, page_token) VALUES ('Big', '1', 'x')")
            .run();
        const QDateTime start(QDate(2022, 5, 1), QTime(9, 0), Qt::OffsetFromUTC, -4 * 3600);
        for (int i = 0; i < 1'000'060; ++i) {
            // Every row a little over a minute after the one before; the last 60 lie ahead.
            const QDateTime when = i < 1'000'000 ? start.addSecs(qint64(i) * 63)
                                                 : QDateTime(QDate(2024, 5, 2), QTime(9, 0),
                                                             Qt::OffsetFromUTC, -4 * 3600)
                                                       .addSecs(qint64(i - 1'000'000) * 3600);
            db.prepare("INSERT INTO post_log (page_id, image_filename, caption, scheduled_time, "
                       "fb_post_id, status) VALUES (1, ?, 'A caption', ?, '123_456', "
                       "'scheduled')")
                .bind(1, QStringLiteral("image_%1.jpg").arg(i, 7, 10, QChar(u'0')))
                .bind(2, when.toString(Qt::ISODate))
                .run();
        }
        db.commit();
        return true;
    }();
    database::set_db_path(scratch().filePath(QStringLiteral("upcoming.db")));
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    for (auto _ : state) {
        const auto rows = database::get_upcoming_posts(1, now, {QStringLiteral("scheduled")}, 1000);
        if (!ready || rows.size() != 60)
            state.SkipWithError("wrong row count");
    }
    database::set_db_path(scratch().filePath(QStringLiteral("tandrel.db")));
}
BENCHMARK(BM_get_upcoming_posts_million_rows)->Unit(benchmark::kMillisecond);

// The same query in the sqlite3 shell, timed by the shell itself (".timer on"), so that starting
// the process is not counted.
void BM_sqlite3_shell_same_query(benchmark::State& state) {
    prepare_database();
    constexpr int runs = 10;
    QByteArray script = ".timer on\n";
    for (int i = 0; i < runs; ++i)
        script += QByteArray(".once /dev/null\n") + POSTED_QUERY + ";\n";
    const QRegularExpression timing(QStringLiteral("Run Time: real ([0-9.]+)"));
    for (auto _ : state) {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {database::db_path()});
        shell.write(script);
        shell.closeWriteChannel();
        shell.waitForFinished(-1);
        double total = 0;
        int seen = 0;
        auto matches = timing.globalMatch(QString::fromUtf8(shell.readAllStandardOutput()));
        while (matches.hasNext()) {
            total += matches.next().captured(1).toDouble();
            ++seen;
        }
        if (seen != runs) {
            state.SkipWithError("the sqlite3 shell gave no timing");
            break;
        }
        state.SetIterationTime(total / runs);
    }
}
BENCHMARK(BM_sqlite3_shell_same_query)->UseManualTime()->Unit(benchmark::kMillisecond);

// Listing leaves the tokens sealed; unsealing one costs the key's one round trip, then none.
void BM_get_all_pages_sealed(benchmark::State& state) {
    prepare_database();
    for (auto _ : state) {
        const auto pages = database::get_all_pages();
        if (pages.size() != 500 || database::unseal_token(pages.first()).isEmpty())
            state.SkipWithError("tokens were not unsealed");
    }
}
BENCHMARK(BM_get_all_pages_sealed)->Unit(benchmark::kMillisecond);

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
    for (int i = 0; i < 10000; ++i)
        entries.emplace(QStringLiteral("new_%1.jpg").arg(i),
                        QStringLiteral("A new title | number %1 with a bar").arg(i));
    const QString file = QDir(folder).filePath(records::CAPTIONS_FILE);
    for (auto _ : state) {
        state.PauseTiming();
        write(file, existing);
        state.ResumeTiming();
        captions::merge_captions_file(folder, entries);
    }
}
BENCHMARK(BM_merge_captions_file)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the credential store's client needs one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
