#pragma once

#include <QFile>
#include <QString>

namespace common {

// A file written under a temporary name beside its destination and renamed onto it once
// complete: a reader sees the old content or the new, never a part of it, and a failed write
// leaves the old. The temporary file is always created new, so neither an existing file nor a
// link planted under its name is written through; the rename replaces whatever stands at the
// destination, a symbolic link included, and never follows it. Removed unless committed.
// One thread at a time.
class StagedFile {
public:
    explicit StagedFile(QString destination);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file: ".{name}.{random}.part" in the destination's folder.
    bool open();
    bool write(const char* data, qint64 size);
    // Closes the temporary file, forces its data to disk when `sync` is set, and renames it onto
    // the destination.
    bool commit(bool sync);
    // Removes the temporary file.
    void discard();

    // The system's text for the last failure.
    QString error_string() const;
    // Whether the last failure came from a full disk.
    bool disk_full() const { return m_disk_full; }

private:
    bool fail_from_file();

    QString m_destination;
    QFile m_file;
    QString m_error;
    bool m_disk_full = false;
    bool m_committed = false;
};

} // namespace common
