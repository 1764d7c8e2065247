#pragma once

#include <expected>
#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "fingerprint/fingerprint.h"
#include "records/fingerprint.h"

// Fingerprints of many files at once, each file read at most once for as long as it stays
// unchanged: what was found is kept in the database's fingerprint cache under the file's path,
// size and modification time (when the database has been chosen; without one every file is read).
// Files are read on worker threads of their own; the call blocks until all are done, so it is
// made on a worker, never on the GUI thread.
namespace fingerprint {

using FingerprintResult = std::expected<records::FileFingerprint, QString>;

struct BatchOptions {
    Depth depth = Depth::Perceptual;
    // Threads that read and decode files: the machine's cores, two at least.
    int threads = 0;
    // Asked between files; once it answers true no further file is read, and the files not read
    // get the error text "Stopped".
    std::function<bool()> cancelled = {};
};

// The fingerprints of the files at `paths` (full paths), in the same order: from the cache where
// its entry fits the file as it stands now (and holds what `depth` asks for), else read and then
// stored. A file that cannot be read gives its error text. A cache that cannot be read or written
// is passed by: the files are then read.
QList<FingerprintResult> fingerprint_files(const QStringList& paths, const BatchOptions& options);

// The one file's fingerprints, as fingerprint_files gives them.
FingerprintResult fingerprint_cached(const QString& path, Depth depth);

} // namespace fingerprint
