/*
 * Settles how many threads run and how many chunks a range is cut into.
 */
#include "Parallel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Rivel {

int resolveThreadCount(int requested) {
    if (requested > 0) return requested;
    if (const char* text = std::getenv("RIVEL_THREADS")) {
        char* rest = nullptr;
        errno = 0;
        long n = std::strtol(text, &rest, 10);
        // Anything but a whole positive count (empty, "0", "four", "4x") leaves the default.
        if (errno == 0 && rest != text && *rest == '\0' && n > 0) return int(std::min<long>(n, INT_MAX));
    }
    // hardware_concurrency may return 0 when the count is unknown.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

Chunks::Chunks(size_t begin, size_t end, int threads, size_t minChunk) : m_begin(begin) {
    m_size = end > begin ? end - begin : 0;
    // Rounding down keeps chunks at least minChunk long: 10 indices with minChunk 3 and 8 threads
    // give 3 chunks, starting at 0, 3 and 6.
    size_t most = m_size / std::max<size_t>(minChunk, 1);
    count = int(std::max<size_t>(1, std::min<size_t>(size_t(std::max(threads, 1)), most)));
    if (m_size == 0) count = 0;
}

} // namespace Rivel
