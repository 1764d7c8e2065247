#pragma once

#include <functional>

#include <QDateTime>

// The one seam for pauses and clocks. Production code pauses with sleep_seconds() and reads the
// time with now(); tests install replacements so that no test waits for a real pause and every
// time rule can be tested at its boundary.
//
// Replacements are installed before the code under test starts its threads and removed after;
// the seam itself is not synchronised.
namespace common {

using SleepFunction = std::function<void(double seconds)>;
using ClockFunction = std::function<QDateTime()>;

// Pauses the calling thread (or calls the installed replacement).
void sleep_seconds(double seconds);

// The current time (UTC), or what the installed clock says.
QDateTime now();

// Installs a replacement; an empty function restores the real one.
void set_sleep_function(SleepFunction fn);
void set_clock_function(ClockFunction fn);

// When this program took hold of its data folder, one program at a time: no earlier run of it
// on the same folder is alive after this instant. Invalid until the program (or a test) sets it,
// and whenever the hold could not be taken.
QDateTime process_start();
void set_process_start(const QDateTime& start);

} // namespace common
