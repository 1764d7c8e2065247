/*
 * Sends pauses and clock reads through replaceable functions, falling back to the real ones while
 * none is installed. Each replacement, like the start instant, sits in a function-local static
 * built on first use, so static initialisation order does not matter.
 */
#include "common/seams.h"

#include <chrono>
#include <thread>

namespace common {
namespace {

SleepFunction& sleep_override() {
    static SleepFunction fn;
    return fn;
}

ClockFunction& clock_override() {
    static ClockFunction fn;
    return fn;
}

QDateTime& process_start_storage() {
    static QDateTime start;
    return start;
}

} // namespace

void sleep_seconds(double seconds) {
    // The replacement receives zero and negative values too; the check below guards only the real
    // sleep.
    if (const auto& fn = sleep_override()) {
        fn(seconds);
        return;
    }
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

QDateTime now() {
    if (const auto& fn = clock_override())
        return fn();
    return QDateTime::currentDateTimeUtc();
}

void set_sleep_function(SleepFunction fn) {
    sleep_override() = std::move(fn);
}
void set_clock_function(ClockFunction fn) {
    clock_override() = std::move(fn);
}

QDateTime process_start() {
    return process_start_storage();
}
void set_process_start(const QDateTime& start) {
    process_start_storage() = start;
}

} // namespace common
