#pragma once
// The heap as the sanitizer's allocator counts it: the bytes live now, and the largest single
// allocation made while a call runs. Available only in the sanitizer build (the test build);
// elsewhere `available()` is false and the figures are 0.
#include <cstddef>
#include <functional>

namespace RivelTest {

struct Allocations {
    static bool available();
    // Bytes allocated and not yet freed, all threads.
    static size_t liveBytes();
    // The largest block that `call` (or anything it calls, Teem included) allocated.
    static size_t largestDuring(const std::function<void()>& call);
};

} // namespace RivelTest
