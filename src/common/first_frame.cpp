#include "common/first_frame.h"

#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace common {
namespace {

long long clock_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// Watches every event of the application for the first paint. The widgets of a frame are all
// painted, and the frame handed to the display, in one pass of the event loop: a zero-time task
// queued from the first paint runs right after that pass.
class FirstFrameWatch final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                const long long wall = clock_ns(CLOCK_MONOTONIC);
                const long long cpu = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
                std::printf("first-frame %lld %lld\n", wall, cpu);
                std::fflush(stdout);
                QCoreApplication::instance()->removeEventFilter(this);
                deleteLater();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

void report_first_frame_when_asked(QCoreApplication& application) {
    if (qEnvironmentVariableIsEmpty(FIRST_FRAME_VARIABLE))
        return;
    application.installEventFilter(new FirstFrameWatch(&application));
}

} // namespace common
