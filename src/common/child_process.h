#pragma once

#include <QProcess>

// The child programs the application runs (yt-dlp, the version check), tracked from their start
// until they are done, so that the application can end them all as it ends: it ends with
// std::_Exit as its window closes, which would leave them running. On Unix each child leads a
// process group of its own, so that ending it ends whatever it started in turn (yt-dlp's ffmpeg,
// for one); elsewhere a child is ended alone, through its QProcess. Any thread.
namespace common {

// One child program, tracked for as long as this object lives.
class ChildProcess {
public:
    // Starts `process` (its program, arguments and channels set; it outlives this object) unless
    // the application is ending, in which case nothing starts and refused() is true.
    explicit ChildProcess(QProcess& process);
    // Forgets the child; it is not ended.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool refused() const { return m_refused; }

    // Ends the child, with every process it started, and waits until it is gone.
    void end();

private:
    QProcess& m_process;
    qint64 m_pid = 0;
    bool m_refused = false;
};

// Ends every child running now, with every process it started, and lets no new one start. For
// the application's last moments.
void end_all_children();

} // namespace common
