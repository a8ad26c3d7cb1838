#include "Allocations.h"

#include <atomic>

// The sanitizer runtime's own interface; weak, so that a build without it still links.
extern "C" {
size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
}

namespace RivelTest {

namespace {

std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void onMalloc(const volatile void*, size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void*) {}

// Hooks cannot be removed once installed, so they are installed once and switched on and off.
bool hooksInstalled() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    return installed;
}

} // namespace

bool Allocations::available() {
    return __sanitizer_get_current_allocated_bytes && hooksInstalled();
}

size_t Allocations::liveBytes() {
    return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
}

size_t Allocations::largestDuring(const std::function<void()>& call) {
    const bool hooks = hooksInstalled();
    largest = 0;
    watching = hooks;
    call();
    watching = false;
    return largest;
}

} // namespace RivelTest
