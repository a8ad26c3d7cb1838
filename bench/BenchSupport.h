// What the benchmark programs share: memory figures of /proc/self/status, and a guard that keeps
// the library's console lines out of the benchmark's table.
#pragma once

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// Swallows the console and notes when each line began to be written.
class LineClock : public std::streambuf {
public:
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<std::string, Clock::time_point>> lines;

    // When the first line that starts with `prefix` began; `fallback` when there is none.
    Clock::time_point at(const std::string& prefix, Clock::time_point fallback) const {
        for (const auto& [line, time] : lines)
            if (line.rfind(prefix, 0) == 0) return time;
        return fallback;
    }

protected:
    // Called as a line begins, before its first character.
    virtual void lineBegins() {}
    // Called as a line ends, after it joined `lines`.
    virtual void lineEnded() {}

    int overflow(int c) override {
        if (c == EOF) return 0;
        if (m_line.empty()) {
            m_start = Clock::now();
            lineBegins();
        }
        if (c == '\n') {
            lines.emplace_back(m_line, m_start);
            m_line.clear();
            lineEnded();
        } else {
            m_line.push_back(char(c));
        }
        return c;
    }

private:
    std::string m_line;
    Clock::time_point m_start;
};

} // namespace RivelBench
