// What the benchmark programs share: memory figures of /proc/self/status, and a guard that keeps
// the library's console lines out of the benchmark's table.
#pragma once

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace RivelBench {

// A memory figure of /proc/self/status in MB: "VmHWM" the peak resident set since the last reset,
// "VmRSS" the resident set now.
inline double statusMB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}
inline double peakMB() {
    return statusMB("VmHWM");
}
inline double residentMB() {
    return statusMB("VmRSS");
}

// Lets VmHWM start again from the current resident set.
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Swallows standard output while it lives, and standard error too when asked (the quadruple line
// goes there).
struct Quiet {
    explicit Quiet(bool alsoErrors = false)
        : out(std::cout.rdbuf(sink.rdbuf())), err(alsoErrors ? std::cerr.rdbuf(sink.rdbuf()) : nullptr) {}
    ~Quiet() {
        std::cout.rdbuf(out);
        if (err) std::cerr.rdbuf(err);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    std::ostringstream sink;
    std::streambuf* out;
    std::streambuf* err;
};

} // namespace RivelBench
