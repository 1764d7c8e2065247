/*
 * Finds the files of a batch that resemble an earlier post or an earlier file, and finds a file on
 * disk that still holds given bytes. Each round is fingerprinted as a whole and then walked in
 * batch order; a photo is searched for in `history`, then in `batch`, and only then added to
 * `batch`, so it cannot match itself. Those indexes and `first_with_bytes` outlive the rounds,
 * which lets a file match one from a round long past.
 */
#include "fingerprint/lookalikes.h"

#include <algorithm>

#include <QFileInfo>
#include <QHash>

#include "database/database.h"
#include "fingerprint/cache.h"
#include "fingerprint/near_index.h"

namespace fingerprint {

void find_lookalikes(const QStringList& paths, const QList<records::PostedFingerprint>& posts,
                     const LookalikeOptions& options,
                     const std::function<void(const Lookalike&)>& found) {
    std::vector<quint64> post_words;
    post_words.reserve(size_t(posts.size()));
    // A post without a perceptual word still takes a place, because a position in `history` is
    // used directly as an index into `posts`.
    for (const records::PostedFingerprint& post : posts)
        post_words.push_back(post.perceptual.value_or(0));
    const NearIndex history(std::move(post_words));

    // The batch's photos so far, and which batch position each index entry stands for.
    NearIndex batch;
    std::vector<qsizetype> batch_items;
    QHash<QByteArray, qsizetype> first_with_bytes;

    const qsizetype round = std::max<qsizetype>(1, options.round);
    for (qsizetype start = 0; start < paths.size(); start += round) {
        if (options.cancelled && options.cancelled())
            return;
        const QStringList chunk = paths.mid(start, round);
        const QList<FingerprintResult> results = fingerprint_files(
            chunk, {.depth = Depth::Perceptual, .threads = 0, .cancelled = options.cancelled});
        // Asked again because a stop during the round leaves some results as errors; the round is
        // dropped whole.
        if (options.cancelled && options.cancelled())
            return;
        for (qsizetype k = 0; k < results.size(); ++k) {
            const qsizetype item = start + k;
            if (!results[k])
                continue;
            const records::FileFingerprint& fp = *results[k];
            Lookalike look;
            look.item = item;
            if (fp.perceptual) {
                const quint64 word = *fp.perceptual;
                // With threshold 10 and posts 4, 2 and 2 bits away, `best` goes 11, 4, 2, 2 and
                // the third post is kept.
                int best = options.threshold + 1;
                for (const qsizetype p : history.within(word, options.threshold)) {
                    const int d = distance(word, history.at(p));
                    // Posts come in scheduled-time order: a later one of the same distance wins.
                    if (d <= best) {
                        best = d;
                        look.post = posts.at(p);
                        look.distance = d;
                    }
                }
                if (!look.post) {
                    const auto earlier = batch.within(word, options.threshold);
                    if (!earlier.empty()) {
                        // Index positions count photos only, so they are turned back into batch
                        // positions.
                        look.earlier_item = batch_items[size_t(earlier.front())];
                        look.distance = distance(word, batch.at(earlier.front()));
                    }
                }
                batch.add(word);
                batch_items.push_back(item);
            }
            const auto same = first_with_bytes.constFind(fp.exact);
            // Equal bytes outrank a merely similar earlier photo and replace it, but never a
            // matching post.
            if (!look.post && same != first_with_bytes.cend()) {
                look.earlier_item = same.value();
                look.same_bytes = true;
                look.distance = 0;
            }
            if (same == first_with_bytes.cend())
                first_with_bytes.insert(fp.exact, item);
            if (look.post || look.earlier_item >= 0)
                found(look);
        }
    }
}

QString file_with_content(const QByteArray& exact, const QString& preferred) {
    const auto holds = [&exact](const QString& path) {
        if (!QFileInfo(path).isFile())
            return false;
        const auto fp = fingerprint_cached(path, Depth::Exact);
        return fp && fp->exact == exact;
    };
    if (!preferred.isEmpty() && holds(preferred))
        return preferred;
    QStringList known;
    try {
        if (!database::db_path().isEmpty())
            known = database::cached_paths_with(exact);
    } catch (const database::DatabaseError&) {
    }
    // A cache entry may be out of date, so each path is checked against the file itself before it
    // is returned.
    for (const QString& path : std::as_const(known))
        if (path != preferred && holds(path))
            return path;
    return {};
}

} // namespace fingerprint
