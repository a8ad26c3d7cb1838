#pragma once
// Stages whose elements are computed independently but whose results must be committed as a
// sequential loop commits them (allocations, appends, indices, console lines in element order):
// each block of elements is computed in parallel into results, then committed in index order on
// the calling thread. Only one block's results are held at a time.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "Parallel.h"

namespace Rivel {

// compute(i, result) for every i in [0, count) in parallel, then commit(i, result) in index order,
// a block at a time. compute must fill the whole result and write nothing that another element's
// compute reads.
template <class Result, class Compute, class Commit>
void computeThenCommit(size_t count, int threads, Compute&& compute, Commit&& commit,
                       size_t block = size_t(1) << 16) {
    std::vector<Result> results(std::min(count, block));
    for (size_t begin = 0; begin < count; begin += block) {
        const size_t end = std::min(count, begin + block);
        parallelFor(begin, end, threads, [&](size_t i) { compute(i, results[i - begin]); }, 512);
        for (size_t i = begin; i < end; ++i) commit(i, results[i - begin]);
    }
}

} // namespace Rivel
