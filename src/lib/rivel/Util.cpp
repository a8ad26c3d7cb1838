#include "Util.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace Rivel {

namespace {
// Indexed by n + 20 for n in -20..20; the entries below 2^-13 are the six-digit decimals
// that the octree's callers have always seen.
constexpr double POW2_TABLE[41] = {
    9.53674e-7, 1.90735e-6, 3.8147e-6, 7.62939e-6, 1.52588e-5, 3.05176e-5, 6.10352e-5, 1.0 / 8192, 1.0 / 4096,
    1.0 / 2048, 1.0 / 1024, 1.0 / 512, 1.0 / 256,  1.0 / 128,  1.0 / 64,   1.0 / 32,   1.0 / 16,   1.0 / 8,
    1.0 / 4,    1.0 / 2,    1.0,       2,          4,          8,          16,         32,         64,
    128,        256,        512,       1024,       2048,       4096,       8192,       16384,      32768,
    65536,      131072,     262144,    524288,     1048576};
} // namespace

double pow2(int n) {
    if (n >= -20 && n <= 20) return POW2_TABLE[n + 20];
    double v = 1.0;
    // Once the double range is left the value stays at infinity or zero.
    if (n > 20)
        for (long long i = 0; i < n && v != HUGE_VAL; ++i) v *= 2.0;
    else
        for (long long i = 0; i < -(long long)n && v != 0.0; ++i) v *= 0.5;
    return v;
}

size_t addressSpaceLeftBytes() {
    size_t soft = NO_ADDRESS_SPACE_LIMIT;
    std::ifstream limits("/proc/self/limits");
    std::string line;
    while (std::getline(limits, line)) {
        // "Max address space   <soft> <hard> bytes"; a limit reads "unlimited" when there is none.
        const std::string key = "Max address space";
        if (line.rfind(key, 0) != 0) continue;
        std::istringstream fields(line.substr(key.size()));
        size_t bytes = 0;
        if (fields >> bytes) soft = bytes;
        break;
    }
    if (soft == NO_ADDRESS_SPACE_LIMIT) return soft;
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kB = 0;
    while (status >> key) {
        if (key == "VmSize:" && status >> kB) return soft > kB * 1024 ? soft - kB * 1024 : 0;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return soft;
}

size_t availableMemoryBytes() {
    size_t available = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    size_t kB = 0;
    while (meminfo >> key >> kB) {
        if (key == "MemAvailable:") {
            available = kB * 1024;
            break;
        }
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    // A control group's limit reads "max" when there is none.
    std::ifstream limitFile("/sys/fs/cgroup/memory.max"), usageFile("/sys/fs/cgroup/memory.current");
    size_t limit = 0, usage = 0;
    if (limitFile >> limit && usageFile >> usage) {
        const size_t left = limit > usage ? limit - usage : 0;
        available = available ? std::min(available, left) : left;
    }
    // A limit on the process's address space (ulimit -v, as batch systems set one): beyond what is
    // left of it an allocation fails however much the system has.
    const size_t addressSpace = addressSpaceLeftBytes();
    if (addressSpace != NO_ADDRESS_SPACE_LIMIT)
        available = available ? std::min(available, addressSpace) : addressSpace;
    return available;
}

} // namespace Rivel
