#include "ui/workers.h"

#include <thread>

#include <QCoreApplication>
#include <QMetaObject>

namespace ui {
namespace {

// Touched on the GUI thread only: raised when a worker starts, lowered by its last task.
int g_running = 0;

} // namespace

namespace detail {

void queue_on_gui(std::function<void()> task) {
    // Every task goes to the one application object, so they all run in the order posted.
    QCoreApplication* instance = QCoreApplication::instance();
    if (!instance)
        return;
    QMetaObject::invokeMethod(instance, std::move(task), Qt::QueuedConnection);
}

void start_detached(std::function<void()> body) {
    ++g_running;
    std::thread([body = std::move(body)] {
        body();
        queue_on_gui([] { --g_running; });
    }).detach();
}

} // namespace detail

int running_workers() {
    return g_running;
}

} // namespace ui
