#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "fingerprint/fingerprint.h"
#include "records/fingerprint.h"

namespace fingerprint {

// A file of a batch that looks like something before it.
struct Lookalike {
    qsizetype item = 0; // its position in the batch
    // What it looks like: a post of the Page, or else an earlier file of the batch.
    std::optional<records::PostedFingerprint> post;
    qsizetype earlier_item = -1;
    bool same_bytes = false; // it holds the very bytes of the earlier file of the batch
    int distance = 0;        // bits between the perceptual fingerprints
};

struct LookalikeOptions {
    int threshold = NEAR_THRESHOLD;
    // Files fingerprinted before their findings are handed over.
    qsizetype round = 12;
    // Asked between rounds; once it answers true nothing more is read or handed over.
    std::function<bool()> cancelled = {};
};

// Fingerprints the files of a batch (full paths, in batch order; from the cache where it can) and
// hands over, round by round as their fingerprints are made, each file that
// - is a photo within the threshold of one of `posts` (the closest; the latest of equally close
//   ones), or else
// - is a photo within the threshold of an earlier file of the batch (the first such), or holds
//   the same bytes as an earlier file of the batch (any media).
// Neither search compares a file with each post or each earlier file: both go through a
// NearIndex. Blocks until done; call it on a worker.
void find_lookalikes(const QStringList& paths, const QList<records::PostedFingerprint>& posts,
                     const LookalikeOptions& options,
                     const std::function<void(const Lookalike&)>& found);

// A file that shows what a post showed, to put its thumbnail beside the reason: `preferred` (the
// post's file where it was) when it still holds those bytes, else another file the fingerprint
// cache knows with those bytes that is still there. Empty when there is none.
QString file_with_content(const QByteArray& exact, const QString& preferred);

} // namespace fingerprint
