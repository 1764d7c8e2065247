#pragma once

#include <QString>

namespace common {

// One console line on standard output, in the system's encoding, flushed at once. The program
// keeps no log file; these lines are all it says outside its windows.
void console_line(const QString& text);

} // namespace common
