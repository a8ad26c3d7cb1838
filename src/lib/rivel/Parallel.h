#pragma once
// The mesher's threads: a parallel-for over an index range cut into contiguous chunks, one per
// thread. Stages compute in parallel and commit in their sequential order, so what they produce
// never depends on the number of threads.
#include <cstddef>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace Rivel {

// The number of threads for `requested`: itself when positive, else the RIVEL_THREADS environment
// variable when it holds a positive count, else the machine's cores (at least 1).
int resolveThreadCount(int requested);

// [begin, end) cut into `count` contiguous chunks of nearly equal size, chunk c before chunk c + 1.
struct Chunks {
    Chunks(size_t begin, size_t end, int threads, size_t minChunk = 1);
    size_t begin(int c) const { return m_begin + m_size * size_t(c) / size_t(count); }
    size_t end(int c) const { return begin(c + 1); }
    int count;

private:
    size_t m_begin, m_size;
};

// Runs body(chunkBegin, chunkEnd, chunk) for every chunk, the first on the calling thread, and
// returns when all have returned. A chunk whose thread cannot be started runs on the caller. An
// exception that a body throws (std::bad_alloc on a large lattice) reaches the caller once every
// chunk has ended, the first one by chunk order; escaping a thread, it would end the process.
template <class Body> void parallelChunks(const Chunks& chunks, Body&& body) {
    const size_t count = size_t(chunks.count > 0 ? chunks.count : 0);
    std::vector<std::exception_ptr> thrown(count);
    auto run = [&body, &chunks, &thrown](int c) {
        try {
            body(chunks.begin(c), chunks.end(c), c);
        } catch (...) {
            thrown[size_t(c)] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(count > 1 ? count - 1 : 0);
    for (int c = 1; c < chunks.count; ++c) {
        // A thread's own state is allocated too.
        bool started = false;
        try {
            workers.emplace_back(run, c);
            started = true;
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        if (!started) run(c);
    }
    if (chunks.count > 0) run(0);
    for (std::thread& w : workers) w.join();
    for (const std::exception_ptr& e : thrown)
        if (e) std::rethrow_exception(e);
}

// body(i) for every i in [begin, end), in chunks of at least `minChunk` indices on up to `threads`
// threads. Bodies of different indices must not write the same memory.
template <class Body>
void parallelFor(size_t begin, size_t end, int threads, Body&& body, size_t minChunk = 1) {
    parallelChunks(Chunks(begin, end, threads, minChunk), [&body](size_t b, size_t e, int) {
        for (size_t i = b; i < e; ++i) body(i);
    });
}

} // namespace Rivel
