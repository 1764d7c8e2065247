/*
 * Answers a batch of fingerprint requests from the database cache where it can and reads the rest.
 * One lookup covers all paths; entries that fit are copied into `results`, and the other positions
 * go into `to_read`, which the threads work through by a shared counter. The threads have to be
 * joined before the fresh results are collected and stored. Database errors are swallowed, so a
 * broken cache costs time but never a result.
 */
#include "fingerprint/cache.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QFileInfo>

#include "database/database.h"
#include "media/media.h"

namespace fingerprint {
namespace {

const QString STOPPED_TEXT = QStringLiteral("Stopped");

// Whether a cached entry describes the file as it stands now and holds what is asked.
bool fits(const records::FileFingerprint& cached, const QFileInfo& info, Depth depth) {
    if (cached.size != info.size() ||
        cached.modified_ms != info.lastModified().toMSecsSinceEpoch() || cached.exact.isEmpty())
        return false;
    // fingerprint_file leaves `perceptual_done` false for a name that is no image, so without the
    // last test a video would be read again at every perceptual request.
    return depth == Depth::Exact || cached.perceptual_done || !media::is_image(info.fileName());
}

int thread_count(int asked) {
    if (asked > 0)
        return asked;
    // hardware_concurrency may answer 0 when the count is unknown; the floor of two covers that.
    return std::max(2, int(std::thread::hardware_concurrency()));
}

} // namespace

QList<FingerprintResult> fingerprint_files(const QStringList& paths, const BatchOptions& options) {
    // A vector, which the reading threads write each at its own place without any locking.
    std::vector<FingerprintResult> results(size_t(paths.size()), std::unexpected(STOPPED_TEXT));
    const bool cache = !database::db_path().isEmpty();

    QList<std::optional<records::FileFingerprint>> cached;
    if (cache) {
        try {
            cached = database::find_cached_fingerprints(paths);
        } catch (const database::DatabaseError&) {
            cached.clear();
        }
    }

    std::vector<qsizetype> to_read;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // `cached` is empty without a database or after an error, hence the bounds test.
        if (i < cached.size() && cached[i]) {
            const QFileInfo info(paths[i]);
            if (info.isFile() && fits(*cached[i], info, options.depth)) {
                results[size_t(i)] = *cached[i];
                continue;
            }
        }
        to_read.push_back(i);
    }

    // Each thread takes the next file not yet taken.
    std::atomic<size_t> next = 0;
    const auto work = [&] {
        for (;;) {
            // Called from several threads at once, so the callback must bear that.
            if (options.cancelled && options.cancelled())
                return;
            const size_t k = next.fetch_add(1);
            if (k >= to_read.size())
                return;
            const qsizetype i = to_read[k];
            results[size_t(i)] = fingerprint_file(paths[i], options.depth);
        }
    };
    // Three files on eight cores give three threads, the caller being one of them.
    const int threads = std::min<int>(thread_count(options.threads), int(to_read.size()));
    if (threads <= 1) {
        work();
    } else {
        // Leaving this block joins the pool, so `results` is complete below.
        std::vector<std::jthread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
    }

    if (cache) {
        QList<QPair<QString, records::FileFingerprint>> fresh;
        for (const qsizetype i : to_read)
            if (results[size_t(i)])
                fresh.append({paths[i], *results[size_t(i)]});
        try {
            database::store_cached_fingerprints(fresh);
        } catch (const database::DatabaseError&) {
            // Read again next time.
        }
    }
    return QList<FingerprintResult>(results.begin(), results.end());
}

FingerprintResult fingerprint_cached(const QString& path, Depth depth) {
    return fingerprint_files({path}, {.depth = depth, .threads = 1}).constFirst();
}

} // namespace fingerprint
