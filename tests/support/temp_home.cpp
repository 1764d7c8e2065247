/*
 * Swaps HOME and APPDATA for a temporary folder during an object's lifetime, and separately writes
 * files for tests.
 */
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace test_support {

TempHome::TempHome()
    : m_old_home(qgetenv("HOME")), m_old_appdata(qgetenv("APPDATA")),
      m_had_home(qEnvironmentVariableIsSet("HOME")),
      m_had_appdata(qEnvironmentVariableIsSet("APPDATA")) {
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("APPDATA", m_dir.path().toLocal8Bit());
}

TempHome::~TempHome() {
    // qgetenv returns an empty array for unset and empty variables alike, so the flag decides
    // between restoring and removing.
    if (m_had_home)
        qputenv("HOME", m_old_home);
    else
        qunsetenv("HOME");
    if (m_had_appdata)
        qputenv("APPDATA", m_old_appdata);
    else
        qunsetenv("APPDATA");
}

QString write_file(const QString& path, const QByteArray& content) {
    // QFile does not create missing parent folders, so open would fail without them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write test file %s", qPrintable(path));
    f.write(content);
    return path;
}

} // namespace test_support
