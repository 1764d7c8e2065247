/*
 * Writes text through C stdio, flushed because piped stdout is usually block-buffered.
 */
#include "common/console.h"

#include <cstdio>

namespace common {

void console_line(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace common
