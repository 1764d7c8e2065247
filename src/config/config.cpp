#include "config/config.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/paths.h"

namespace config {
namespace {

QString data_dir_path() {
    const QString home = QDir::homePath();
#if defined(Q_OS_MACOS)
    return QDir(home).filePath(QStringLiteral("Library/Application Support/Tandrel"));
#elif defined(Q_OS_WIN)
    const QString appdata = qEnvironmentVariable("APPDATA");
    return QDir(appdata.isEmpty() ? home : appdata).filePath(QStringLiteral("Tandrel"));
#else
    return QDir(home).filePath(QStringLiteral(".tandrel"));
#endif
}

} // namespace

QString _get_data_dir() {
    const QString path = data_dir_path();
    // The folder holds the database with every Page's sealed token and the post log: it is
    // created for the owner alone, and one left open by an older version is closed again.
    if (!QFileInfo(path).isDir()) {
        const QFileInfo info(path);
        const bool made =
            QDir().mkpath(info.absolutePath()) &&
            QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!made && !QFileInfo(path).isDir()) {
            // QDir gives no reason; the C library's errno of the failed mkdir does.
            const int err = errno;
            throw std::runtime_error("Cannot create data folder " + path.toStdString() + ": " +
                                     (err ? std::strerror(err) : "unknown error"));
        }
    }
    common::restrict_to_owner(path);
    return path;
}

} // namespace config
