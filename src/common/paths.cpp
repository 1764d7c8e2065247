/*
 * Finds the assets folder and narrows file modes to their owner. A non-empty override, kept in a
 * function-local static, wins; otherwise the executable's folder goes to a search that tests the
 * disk on each call and caches nothing.
 */
#include "common/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace common {
namespace {

QString& assets_override() {
    static QString path;
    return path;
}

} // namespace

QString assets_dir() {
    if (!assets_override().isEmpty())
        return assets_override();
    // applicationFilePath() is absolute and has its links resolved on every platform.
    const QString exe = QCoreApplication::applicationFilePath();
    return assets_dir_for(QFileInfo(exe).absolutePath());
}

QString assets_dir_for(const QString& program_dir) {
    const QDir dir(program_dir);
    const QString beside = dir.filePath(QStringLiteral("assets"));
    if (QFileInfo(beside).isDir())
        return beside;
    // Set by the build from its install directories.
    const QString installed =
        QDir::cleanPath(dir.filePath(QStringLiteral(TANDREL_INSTALLED_ASSETS)));
    // cleanPath has folded the "..": from /usr/bin, "../share/tandrel/assets" becomes
    // /usr/share/tandrel/assets.
    if (QFileInfo(installed).isDir())
        return installed;
    return beside;
}

void set_assets_dir(const QString& path) {
    assets_override() = path;
}

bool restrict_to_owner(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    // A folder cannot be entered without the execute bit, hence 700 against a file's 600.
    if (info.isDir())
        owner |= QFile::ExeOwner;
    return QFile::setPermissions(path, owner);
}

} // namespace common
