#pragma once

class QCoreApplication;

namespace common {

// The environment variable that asks a program for the time of its first frame.
inline constexpr char FIRST_FRAME_VARIABLE[] = "TANDREL_FIRST_FRAME";

// For start-up measurements: when FIRST_FRAME_VARIABLE is set and not empty, prints one line on
// standard output once the first frame of any window has been painted and handed to the display,
//   first-frame <monotonic clock, ns> <this process's CPU time, all threads, ns>
// ahead of any work queued from that frame. With the value "quit" the process then ends at once
// (exit code 0), so that what runs up to the first frame can be counted apart from what follows.
// Without the variable this does nothing beyond reading it; on systems without POSIX clocks it does
// nothing at all.
void report_first_frame_when_asked(QCoreApplication& application);

} // namespace common
