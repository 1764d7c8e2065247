#include "common/child_process.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>
#endif

namespace common {
namespace {

void end_group(qint64 pid) {
#ifdef Q_OS_UNIX
    // Never 0 or below: kill(0, ...) would reach the application's own group.
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
#else
    Q_UNUSED(pid);
#endif
}

// The children running now, by process id.
class ChildGroups {
public:
    // Whether a child may be started now; every true answer is followed by started().
    bool may_start() {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return false;
        ++m_starting;
        return true;
    }

    // `pid` 0: the start failed.
    void started(qint64 pid) {
        std::lock_guard lock(m_mutex);
        --m_starting;
        if (pid > 0) {
            if (m_closing)
                end_group(pid);
            else
                m_running.insert(pid);
        }
        m_changed.notify_all();
    }

    void finished(qint64 pid) {
        std::lock_guard lock(m_mutex);
        m_running.erase(pid);
    }

    void end_all() {
        std::unique_lock lock(m_mutex);
        m_closing = true;
        // A child being started right now is ended as soon as its start returns.
        m_changed.wait_for(lock, std::chrono::seconds(2), [this] { return m_starting == 0; });
        for (const qint64 pid : m_running)
            end_group(pid);
        m_running.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<qint64> m_running;
    int m_starting = 0;
    bool m_closing = false;
};

ChildGroups& child_groups() {
    static ChildGroups groups;
    return groups;
}

} // namespace

ChildProcess::ChildProcess(QProcess& process) : m_process(process) {
#ifdef Q_OS_UNIX
    m_process.setChildProcessModifier([] { ::setsid(); });
#endif
    if (!child_groups().may_start()) {
        m_refused = true;
        return;
    }
    m_process.start();
    m_pid = m_process.processId();
    child_groups().started(m_pid);
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0)
        child_groups().finished(m_pid);
}

void ChildProcess::end() {
    end_group(m_pid);
    m_process.kill();
    m_process.waitForFinished(-1);
}

void end_all_children() {
    child_groups().end_all();
}

} // namespace common
