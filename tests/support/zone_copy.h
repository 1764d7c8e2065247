#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace test_support {

// A zone file of the system's zone database (/usr/share/zoneinfo) copied to a temporary folder,
// and the name that reaches the copy from the database ("../../../tmp/.../Berlin"): a stored zone
// name that leads out of the database. The name is empty when the system has no such zone file.
class ZoneCopy {
public:
    explicit ZoneCopy(const QString& zone) {
        const QDir database(QStringLiteral("/usr/share/zoneinfo"));
        const QString copy = m_dir.filePath(QFileInfo(zone).fileName());
        if (database.exists(zone) && QFile::copy(database.filePath(zone), copy))
            m_name = database.relativeFilePath(copy);
    }

    const QString& name() const { return m_name; }

private:
    QTemporaryDir m_dir;
    QString m_name;
};

} // namespace test_support
