#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <QPointer>

namespace ui {

// The one way between a worker and the GUI thread. A worker is a detached thread started with
// spawn_worker; it touches no widget and hands every change back with post_to_gui. Nothing waits
// for a worker: closing the main window ends the process, whatever a worker is doing.

namespace detail {
void queue_on_gui(std::function<void()> task);
void start_detached(std::function<void()> body);
} // namespace detail

// Runs `task` on the GUI thread after every task posted before it, unless the object `guard`
// watches is gone by then. Safe to call from any thread.
template <typename T> void post_to_gui(const QPointer<T>& guard, std::function<void()> task) {
    detail::queue_on_gui([guard, task = std::move(task)] {
        if (guard)
            task();
    });
}

// Starts `body` on a detached worker thread and hands it `guard`, the object it reports to,
// through which it posts. Called on the GUI thread, where the guard is taken.
template <typename T>
void spawn_worker(QPointer<T> guard,
                  std::type_identity_t<std::function<void(const QPointer<T>&)>> body) {
    detail::start_detached([guard = std::move(guard), body = std::move(body)] { body(guard); });
}

// The workers started and not yet ended (GUI thread). A worker ends with one last task of its
// own, so when the count is back where it was, every task that the worker posted has run or
// been dropped. Tests wait on it; the program itself never does.
int running_workers();

} // namespace ui
