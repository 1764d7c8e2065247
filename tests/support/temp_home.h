#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace test_support {

// A fresh temporary folder that stands in for the user's home for as long as the object lives:
// HOME and APPDATA point at it, so the data folder, Desktop and every path derived from the home
// folder land inside it. The previous values are restored on destruction.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    // A path inside the temporary home.
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old_home;
    QByteArray m_old_appdata;
    bool m_had_home;
    bool m_had_appdata;
};

// Writes a file (creating parent folders) and returns its path.
QString write_file(const QString& path, const QByteArray& content);

} // namespace test_support
