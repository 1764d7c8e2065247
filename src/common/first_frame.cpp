#include "common/first_frame.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <QCoreApplication>
#include <QEvent>

namespace common {

#ifdef Q_OS_UNIX
namespace {

long long clock_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// Sees every event of the application before its receiver does. A window's expose paints its
// frame and hands it to the display before the expose returns, so a call queued when the expose
// arrives runs right after that frame, ahead of anything the window queues from its own expose
// or paint handlers. An expose that painted nothing leaves the report to the first paint.
class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch(QCoreApplication& application, bool quit)
        : QObject(&application), m_quit(quit) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            m_painted = true;
        if ((event->type() == QEvent::Expose || event->type() == QEvent::Paint) && !m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(
                this, [this] { report(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void report() {
        if (!m_painted) {
            m_queued = false;
            return;
        }
        const long long wall = clock_ns(CLOCK_MONOTONIC);
        const long long cpu = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        std::printf("first-frame %lld %lld\n", wall, cpu);
        std::fflush(stdout);
        if (m_quit)
            std::_Exit(0);
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
    }

    bool m_quit;
    bool m_painted = false;
    bool m_queued = false;
};

} // namespace

void report_first_frame_when_asked(QCoreApplication& application) {
    const QByteArray value = qgetenv(FIRST_FRAME_VARIABLE);
    if (value.isEmpty())
        return;
    application.installEventFilter(new FirstFrameWatch(application, value == "quit"));
}
#else
// The measurement reads POSIX clocks; elsewhere nothing is reported.
void report_first_frame_when_asked(QCoreApplication&) {}
#endif

} // namespace common
