#include "common/paths.h"

#include <QCoreApplication>
#include <QDir>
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
    return QDir(QFileInfo(exe).absolutePath()).filePath(QStringLiteral("assets"));
}

void set_assets_dir(const QString& path) {
    assets_override() = path;
}

} // namespace common
