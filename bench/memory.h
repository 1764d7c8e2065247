#pragma once

#include <fstream>
#include <string>

// Resident memory of this process as the kernel reports it (Linux), for benchmarks that bound how
// much memory a transfer may add.
namespace bench {

// A "/proc/self/status" field in KiB (e.g. "VmRSS", "VmHWM"); -1 when it cannot be read.
inline long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Resets the peak resident size (VmHWM) to the current one, so that the next reading of the peak
// shows what the measured code added.
inline void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace bench
