#pragma once
// The resident memory of this process now, in MiB (VmRSS), for benchmarks
// that report how much a run grows it.
#include <fstream>
#include <string>

namespace kelmo::bench {

inline double resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace kelmo::bench
