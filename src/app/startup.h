#pragma once

#include <memory>
#include <optional>

#include <QString>

namespace app {

inline const QString ALREADY_RUNNING_TEXT = QStringLiteral("Tandrel is already running.");

// Keeps every other Tandrel process off a data folder for as long as it lives: an exclusive lock
// on the file "tandrel.lock" in the folder. The system lets the lock go when the process ends,
// however it ends, so a lock left by a killed process never blocks a start.
class InstanceLock {
public:
    explicit InstanceLock(const QString& data_dir);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return m_handle != INVALID; }
    // Another process holds the folder.
    bool taken_elsewhere() const { return m_taken_elsewhere; }
    // Why the lock could not be tried, when it could not (then neither held nor taken).
    const QString& error() const { return m_error; }

private:
    static constexpr long long INVALID = -1;
    long long m_handle = INVALID; // a file descriptor, or a Windows handle
    bool m_taken_elsewhere = false;
    QString m_error;
};

// The per-user data folder, created with any missing parents and closed to everyone but the
// owner (it holds the database with every Page's sealed token and the post log; one left open by
// an older version is closed again):
//   macOS:   ~/Library/Application Support/Tandrel
//   Windows: %APPDATA%\Tandrel, or ~\Tandrel when APPDATA is not set
//   others:  ~/.tandrel
// Throws std::runtime_error with the system's reason when the folder cannot be created.
QString _get_data_dir();

// Start-up's first step, before the database is touched: the data folder's lock. When another
// process holds it, prints ALREADY_RUNNING_TEXT on standard output; the caller then tells the user
// and ends with exit code 0. A folder that cannot be locked (or created) is left to the database
// step to report.
std::unique_ptr<InstanceLock> lock_data_folder();

// The start-up steps before the main window: works out the database file (the data folder,
// created when missing, joined with "tandrel.db") and prepares its schema. On any failure prints
// "[error] Database init failed: {e}" on standard output and returns {e}, the text that the error
// window shows after "Database error: ".
std::optional<QString> prepare_database();

} // namespace app
