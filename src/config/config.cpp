#include "config/config.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <QDir>
#include <QFileInfo>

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
    if (QFileInfo(path).isDir())
        return path;
    if (!QDir().mkpath(path)) {
        // QDir gives no reason; the C library's errno of the failed mkdir does.
        const int err = errno;
        throw std::runtime_error("Cannot create data folder " + path.toStdString() + ": " +
                                 (err ? std::strerror(err) : "unknown error"));
    }
    return path;
}

} // namespace config
