/*
 * Settles where the per-user data lives, claims that folder for one process and prepares the
 * database in it. Locking and database preparation both go through _get_data_dir, so whichever
 * runs first creates the folder, and each call closes it to other users again. The lock lasts as
 * long as the returned InstanceLock, so the caller has to keep that object alive while it uses the
 * database. A folder that cannot be created gives a null lock here and an error text from
 * prepare_database.
 */
#include "app/startup.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "common/console.h"
#include "common/errors.h"
#include "common/paths.h"
#include "database/database.h"

namespace app {
namespace {

QString data_dir_path() {
    const QString home = QDir::homePath();
#if defined(Q_OS_MACOS)
    return QDir(home).filePath(QStringLiteral("Library/Application Support/Tandrel"));
#elif defined(Q_OS_WIN)
    const QString appdata = qEnvironmentVariable("APPDATA");
    // An unset and an empty APPDATA both read as empty, so either one puts the folder directly
    // under the home folder.
    return QDir(appdata.isEmpty() ? home : appdata).filePath(QStringLiteral("Tandrel"));
#else
    return QDir(home).filePath(QStringLiteral(".tandrel"));
#endif
}

} // namespace

QString _get_data_dir() {
    const QString path = data_dir_path();
    // A plain file at this path is not a folder either, so it goes on to the creation below, which
    // then fails with the system's reason.
    if (!QFileInfo(path).isDir()) {
        // The reason is the one of the call that failed, kept in its own error code: errno is
        // overwritten by whatever the library does next.
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), error);
        if (error)
            throw std::runtime_error("Cannot create data folder " + path.toStdString() + ": " +
                                     error.message());
    }
    // Closed before anything is written into it.
    common::restrict_to_owner(path);
    return path;
}

InstanceLock::InstanceLock(const QString& data_dir) {
    const QString path = QDir(data_dir).filePath(QStringLiteral("tandrel.lock"));
#if defined(Q_OS_WIN)
    // A handle that shares nothing: a second open fails until the first process ends.
    HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, because a later system call may replace it. m_handle is still INVALID
        // here, so held() stays false on both branches.
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION)
            m_taken_elsewhere = true;
        else
            m_error = QStringLiteral("Cannot open %1 (error %2)")
                          .arg(QDir::toNativeSeparators(path))
                          .arg(code);
        return;
    }
    m_handle = reinterpret_cast<long long>(handle);
#else
    // O_CLOEXEC matters for the lock: flock belongs to the open file, which an inherited
    // descriptor would share, so a child program that outlived this process would keep the folder
    // taken.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error =
            QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    // LOCK_NB makes a taken lock fail at once instead of waiting for the other process to end. A
    // second InstanceLock on the same folder within one process is refused too, since each opens
    // the file anew.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno and turn a taken lock into an error.
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            m_taken_elsewhere = true;
        else
            m_error = QStringLiteral("Cannot lock %1: %2")
                          .arg(path, QString::fromLocal8Bit(strerror(code)));
        return;
    }
    m_handle = fd;
#endif
}

InstanceLock::~InstanceLock() {
    // A lock that was taken elsewhere or failed has nothing to close. For a held one, closing
    // releases the lock and leaves tandrel.lock on disk: the file's presence alone means nothing.
    if (!held())
        return;
#if defined(Q_OS_WIN)
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
#else
    ::close(int(m_handle));
#endif
}

std::unique_ptr<InstanceLock> lock_data_folder() {
    QString data_dir;
    try {
        data_dir = _get_data_dir();
    } catch (const std::exception&) {
        return nullptr; // reported by prepare_database, which needs the folder too
    }
    auto lock = std::make_unique<InstanceLock>(data_dir);
    if (lock->taken_elsewhere())
        common::console_line(ALREADY_RUNNING_TEXT);
    return lock;
}

std::optional<QString> prepare_database() {
    QString error;
    try {
        // A data folder that cannot be created is reported like a failed initialisation.
        database::set_db_path(QDir(_get_data_dir()).filePath(QStringLiteral("tandrel.db")));
        // The path has to be set first, so that the schema is prepared in the data folder's file.
        database::init_db();
        return std::nullopt;
    } catch (const std::exception& e) {
        error = common::error_text(e);
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    // Reached only after an exception, since success returns inside the try block.
    common::console_line(QStringLiteral("[error] Database init failed: %1").arg(error));
    return error;
}

} // namespace app
