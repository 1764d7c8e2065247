#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// What is known about the content of a media file, as the fingerprint cache and the post log keep
// it. Plain values, no behaviour.
namespace records {

// The fingerprints of one file as it stood at `size` bytes and modification time `modified_ms`.
struct FileFingerprint {
    qint64 size = 0;
    qint64 modified_ms = 0; // milliseconds since the Unix epoch
    QByteArray exact;       // the cryptographic hash of the bytes; empty when not yet made
    // Whether the picture was looked at: only photos are, and only when a perceptual fingerprint
    // was asked for.
    bool perceptual_done = false;
    std::optional<quint64> perceptual;
    QString reason; // why a photo that was looked at has no perceptual fingerprint

    friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

// A file posted to a Page, by what its post-log row remembers of it.
struct PostedFingerprint {
    qint64 row_id = 0;
    QString filename;       // the name it was posted under
    QString scheduled_time; // ISO 8601 with offset, as the post log stores it
    QByteArray exact;
    std::optional<quint64> perceptual;
};

} // namespace records
