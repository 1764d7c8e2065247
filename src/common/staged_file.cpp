#include "common/staged_file.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace common {

StagedFile::StagedFile(QString destination) : m_destination(std::move(destination)) {}

StagedFile::~StagedFile() {
    if (!m_committed)
        discard();
}

bool StagedFile::open() {
    const QFileInfo info(m_destination);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString hex = QStringLiteral("%1").arg(random(), 8, 16, QChar(u'0'));
        m_file.setFileName(
            info.dir().filePath(QStringLiteral(".%1.%2.part").arg(info.fileName(), hex)));
        // NewOnly fails on any name that exists, a link included. Unbuffered: a failure shows
        // at the write that meets it, with its cause.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (m_file.error() != QFileDevice::OpenError || !info.dir().exists())
            break;
    }
    fail_from_file();
    // The name may be another's file: discard() must not remove it.
    m_file.setFileName(QString());
    return false;
}

bool StagedFile::write(const char* data, qint64 size) {
    // A write cut short is tried again for the rest: only a write that moves nothing tells why
    // (Qt leaves the error unset on a short write).
    for (qint64 done = 0; done < size;) {
        const qint64 wrote = m_file.write(data + done, size - done);
        if (wrote <= 0)
            return fail_from_file();
        done += wrote;
    }
    return true;
}

bool StagedFile::commit(bool sync) {
    if (!m_file.flush())
        return fail_from_file();
    if (sync) {
#if defined(Q_OS_WIN)
        const bool synced = ::_commit(m_file.handle()) == 0;
#else
        const bool synced = ::fsync(m_file.handle()) == 0;
#endif
        if (!synced) {
            const int cause = errno;
            m_error = QString::fromStdString(std::generic_category().message(cause));
            m_disk_full = cause == ENOSPC;
            return false;
        }
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return fail_from_file();
    std::error_code ec;
    // Replaces an existing destination in one step on every platform.
    std::filesystem::rename(m_file.fileName().toStdWString(), m_destination.toStdWString(), ec);
    if (ec) {
        m_error = QString::fromStdString(ec.message());
        m_disk_full = ec == std::errc::no_space_on_device;
        return false;
    }
    m_committed = true;
    return true;
}

void StagedFile::discard() {
    m_file.close();
    if (!m_file.fileName().isEmpty())
        QFile::remove(m_file.fileName());
}

QString StagedFile::error_string() const {
    return m_error;
}

bool StagedFile::fail_from_file() {
    m_error = m_file.errorString();
    // Qt reports a write that found no space left on the device as a resource error.
    m_disk_full = m_file.error() == QFileDevice::ResourceError;
    return false;
}

} // namespace common
