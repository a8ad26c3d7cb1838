// Second-order fast marching on a VoxelMesh: every distance and grading pass of the creator.
//
// The loop is the one of the nested-vector grid, step for step: the same pushes and pops in the
// same order, the same updates in the same floating-point operations. What differs is where the
// data lives while it runs: the marched values in one bricked array that also tells which samples
// are known, and a queue whose heap is laid out for the cache. A grid of a few million samples
// otherwise spends most of its time waiting for memory.
#include "SizingFieldCreator.h"

#include "Parallel.h"
#include "SizingFieldFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <vector>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Rivel {

namespace {

// Blocks of at least 2 MB start on a 2 MB boundary and are offered to the system as huge pages; a
// smaller block is a plain 64-byte aligned one.
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

void* allocateLarge(std::size_t bytes) {
    const std::size_t alignment = bytes >= HUGE_PAGE ? HUGE_PAGE : 64;
    void* block = ::operator new(bytes, std::align_val_t(alignment));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (alignment == HUGE_PAGE) madvise(block, bytes & ~(HUGE_PAGE - 1), MADV_HUGEPAGE);
#endif
    return block;
}

void freeLarge(void* block, std::size_t bytes) {
    ::operator delete(block, std::align_val_t(bytes >= HUGE_PAGE ? HUGE_PAGE : 64));
}

// A vector-like array of trivially copyable values on allocateLarge's blocks.
template <typename T> class LargeArray {
public:
    LargeArray(std::size_t count, T value) : m_count(count), m_data(static_cast<T*>(allocateLarge(bytes()))) {
        std::fill(m_data, m_data + count, value);
    }
    ~LargeArray() { freeLarge(m_data, bytes()); }
    LargeArray(const LargeArray&) = delete;
    LargeArray& operator=(const LargeArray&) = delete;
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    const T* data() const { return m_data; }

private:
    std::size_t bytes() const { return std::max<std::size_t>(m_count, 1) * sizeof(T); }
    std::size_t m_count;
    T* m_data;
};

// An entry of the marching queue: the sample as an index into the working array.
template <typename Index> struct QueueEntry {
    double dist;
    Index sample;
};

// The marching queue: a binary heap that hands out the smallest `dist` first and leaves every entry
// where libstdc++'s std::push_heap and std::pop_heap leave it under std::priority_queue with
// CompareDist, so entries of equal `dist` leave it in the order the marching has always seen.
// Only the storage and the walk differ: one 16-byte slot per entry, entry k in slot k + 1 of a
// 64-byte aligned block, so that the two children of an entry share half a cache line and its
// eight great-grandchildren two whole ones, fetched three levels ahead on the way down; and a pop
// walks down only as far as the entry it places goes. The block lies on huge pages where the
// system offers them: the walk down a large heap touches a page per level. The child to follow is
// chosen without a branch.
template <typename Index> class MarchingQueue {
public:
    MarchingQueue() = default;
    ~MarchingQueue() { release(); }
    MarchingQueue(const MarchingQueue&) = delete;
    MarchingQueue& operator=(const MarchingQueue&) = delete;

    bool empty() const { return m_size == 0; }
    QueueEntry<Index> top() const { return QueueEntry<Index>{m_slot[1].dist, m_slot[1].sample}; }
    // The entry that becomes the top after the next pop, when nothing is pushed before it: one of
    // the top's two children. Its sample's cells can be fetched early.
    Index next() const {
        if (m_size < 3) return m_size == 2 ? m_slot[2].sample : m_slot[1].sample;
        return m_slot[3].dist > m_slot[2].dist ? m_slot[2].sample : m_slot[3].sample;
    }

    void push(double dist, Index sample) {
        if (m_size == m_capacity) grow();
        siftUp(std::ptrdiff_t(m_size), dist, sample);
        ++m_size;
    }

    void pop() {
        const std::ptrdiff_t len = std::ptrdiff_t(m_size) - 1;
        // The last entry fills the hole that the top leaves.
        if (len > 0) siftDownFromTop(len, m_slot[len + 1].dist, m_slot[len + 1].sample);
        --m_size;
    }

private:
    struct Slot {
        double dist;
        Index sample;
    };
    static_assert(sizeof(Slot) == 16, "one entry a slot of 16 bytes");
    static constexpr std::size_t LINE = 64;

    // Moves parents down from `hole` while they are later than the entry, then puts it there.
    // Entry k is s[k]: the slots shifted by one.
    void siftUp(std::ptrdiff_t hole, double dist, Index sample) {
        Slot* s = m_slot + 1;
        std::ptrdiff_t parent = (hole - 1) / 2;
        while (hole > 0 && s[parent].dist > dist) {
            s[hole] = s[parent];
            hole = parent;
            parent = (hole - 1) / 2;
        }
        s[hole] = Slot{dist, sample};
    }

    // The hole at the top walks down along the earlier children (the right one on a tie) for as
    // long as that child is not later than the entry, and the entry takes the hole. This is where
    // std::__adjust_heap puts it: that walks the hole down to a leaf and lets the entry rise
    // again while its parent is later, which moves the entries below this point up and back down
    // to where they were; the lower levels, which the cache holds least, are not read at all.
    void siftDownFromTop(std::ptrdiff_t len, double dist, Index sample) {
        Slot* s = m_slot + 1;
        std::ptrdiff_t hole = 0;
        while (2 * hole + 2 < len) {
            // Two levels below the children: entries 8 hole + 7 .. 8 hole + 14, two lines.
            if (8 * hole + 14 < len) {
                __builtin_prefetch(s + 8 * hole + 7);
                __builtin_prefetch(s + 8 * hole + 11);
            }
            std::ptrdiff_t child = 2 * hole + 2;
            child -= std::ptrdiff_t(s[child].dist > s[child - 1].dist);
            if (s[child].dist > dist) break;
            s[hole] = s[child];
            hole = child;
        }
        // The last entry with one child only.
        if (2 * hole + 2 == len && !(s[2 * hole + 1].dist > dist)) {
            s[hole] = s[2 * hole + 1];
            hole = 2 * hole + 1;
        }
        s[hole] = Slot{dist, sample};
    }

    void grow() {
        const std::size_t capacity = m_capacity ? 2 * m_capacity : 4096;
        const std::size_t bytes = (capacity + 1) * sizeof(Slot);
        Slot* slots = static_cast<Slot*>(allocateLarge(bytes));
        if (m_size) std::memcpy(slots + 1, m_slot + 1, m_size * sizeof(Slot));
        release();
        m_slot = slots;
        m_bytes = bytes;
        m_capacity = capacity;
    }

    void release() {
        if (m_slot) freeLarge(m_slot, m_bytes);
        m_slot = nullptr;
    }

    Slot* m_slot = nullptr; // slot 0 unused
    std::size_t m_bytes = 0;
    std::size_t m_size = 0, m_capacity = 0;
};

// Where the marching loop keeps a grid's samples: small bricks (8 samples a side, 4 on an axis of
// at most 4 framed samples), bricks and the samples inside them x fastest, framed by one sample on
// every side so that a step to a neighbour, or two steps along an axis from an inside sample, stays
// in the array. A marching front touches a few bricks where a row-major array of a large grid
// spreads it over a page per row. Coordinates here are framed: 0 is the frame, 1 the grid's first
// sample.
class BrickLayout {
public:
    BrickLayout(std::size_t w, std::size_t h, std::size_t d) {
        const std::size_t framed[3] = {w + 2, h + 2, d + 2};
        std::size_t bricks[3], shift = 0;
        for (int a = 0; a < 3; ++a) {
            const std::size_t bits = framed[a] <= 4 ? 2 : 3;
            m_shift[a] = shift;
            m_mask[a] = (std::size_t(1) << bits) - 1;
            m_unit[a] = std::size_t(1) << shift;
            bricks[a] = (framed[a] + m_mask[a]) >> bits;
            shift += bits;
        }
        const std::size_t brick = std::size_t(1) << shift;
        const std::size_t brickStride[3] = {brick, brick * bricks[0], brick * bricks[0] * bricks[1]};
        for (int a = 0; a < 3; ++a) {
            // From the last sample of a brick along the axis to the first of the next brick.
            m_jump[a] = brickStride[a] - (m_mask[a] << m_shift[a]);
            m_offsets[a].resize(framed[a]);
            for (std::size_t c = 0; c < framed[a]; ++c)
                m_offsets[a][c] = brickStride[a] * (c / (m_mask[a] + 1)) + ((c & m_mask[a]) << m_shift[a]);
        }
        m_size = brickStride[2] * bricks[2];
    }

    std::size_t size() const { return m_size; }
    std::size_t index(std::size_t fx, std::size_t fy, std::size_t fz) const {
        return m_offsets[0][fx] + m_offsets[1][fy] + m_offsets[2][fz];
    }
    std::size_t plus(std::size_t i, int axis) const {
        return ((i >> m_shift[axis]) & m_mask[axis]) != m_mask[axis] ? i + m_unit[axis] : i + m_jump[axis];
    }
    std::size_t minus(std::size_t i, int axis) const {
        return ((i >> m_shift[axis]) & m_mask[axis]) != 0 ? i - m_unit[axis] : i - m_jump[axis];
    }

private:
    std::size_t m_shift[3], m_mask[3], m_unit[3], m_jump[3];
    std::vector<std::size_t> m_offsets[3];
    std::size_t m_size;
};

// The marching loop. One 64-bit word per sample holds its marched value once it is known, and
// until then one of two bit patterns: a sample not yet reached, or the frame. The update reads
// values of known samples only, so unknown samples need no value here: the grid keeps theirs.
// Both patterns are signalling NaNs that no arithmetic produces, and they are only ever compared
// as integers. Seeds, asked about only for a second-order term, are one bit each.
template <typename Index> class Marcher {
public:
    Marcher(VoxelMesh& grid, const BrickLayout& layout, double speed, int threads)
        : m_grid(grid), m_layout(layout), m_speed(speed), m_w(grid.sizeX()), m_h(grid.sizeY()),
          m_d(grid.sizeZ()), m_cells(layout.size(), FRAME), m_seeds((layout.size() + 63) / 64, 0) {
        parallelFor(
            0, m_w, threads,
            [this](std::size_t x) {
                for (std::size_t y = 0; y < m_h; ++y)
                    for (std::size_t z = 0; z < m_d; ++z) m_cells[sampleOf(x, y, z)] = UNREACHED;
            },
            4);
    }

    void march(const std::vector<Triple>& seeds) {
        MarchingQueue<Index> queue;
        for (const Triple& s : seeds) {
            const std::size_t i = sampleOf(std::size_t(s.x), std::size_t(s.y), std::size_t(s.z));
            m_seeds[i / 64] |= std::uint64_t(1) << (i % 64);
            queue.push(m_grid.m_values[std::size_t(s.x)][std::size_t(s.y)][std::size_t(s.z)], Index(i));
        }

        while (!queue.empty()) {
            const QueueEntry<Index> e = queue.top();
            if (known(e.sample)) {
                queue.pop();
                continue;
            }
            setValue(e.sample, e.dist);
            prefetchAround(queue.next());
            // The six face neighbours, always visited in this order: -x, +x, -y, +y, -z, +z.
            for (int axis = 0; axis < 3; ++axis) {
                const std::size_t n[2] = {m_layout.minus(e.sample, axis), m_layout.plus(e.sample, axis)};
                for (const std::size_t neighbour : n)
                    if (m_cells[neighbour] == UNREACHED) queue.push(update(neighbour), Index(neighbour));
            }
            // The smallest entry leaves now: e, unless a neighbour just queued below e.dist, whose
            // entry then goes instead while e's is discarded as known when it surfaces again.
            queue.pop();
        }
    }

    // Reached samples become known with their marched values; the others unknown with the values
    // they had.
    void store(int threads) const {
        // Slices of x apart: each grid row, flags included, is one slice's alone.
        parallelFor(
            0, m_w, threads, [this](std::size_t x) { storeSlice(x); }, 4);
    }

private:
    void storeSlice(std::size_t x) const {
        for (std::size_t y = 0; y < m_h; ++y) {
            std::vector<double>& row = m_grid.m_values[x][y];
            std::vector<bool>& flags = m_grid.m_known[x][y];
            for (std::size_t z = 0; z < m_d; ++z) {
                const std::size_t i = sampleOf(x, y, z);
                const bool reached = known(i);
                if (reached) row[z] = value(i);
                flags[z] = reached;
            }
        }
    }

    // 0x7ff4... : signalling NaNs with a payload of their own.
    static constexpr std::uint64_t UNREACHED = 0x7ff4000000000001ull;
    static constexpr std::uint64_t FRAME = 0x7ff4000000000002ull;

    std::size_t sampleOf(std::size_t x, std::size_t y, std::size_t z) const {
        return m_layout.index(x + 1, y + 1, z + 1);
    }
    // The lines the settling of sample i reads: its own and its neighbours' across y and z (those
    // across x share its line mostly).
    void prefetchAround(std::size_t i) const {
        const std::uint64_t* c = m_cells.data();
        __builtin_prefetch(c + i);
        for (int axis = 1; axis < 3; ++axis) {
            __builtin_prefetch(c + m_layout.minus(i, axis));
            __builtin_prefetch(c + m_layout.plus(i, axis));
        }
    }
    bool known(std::size_t i) const { return m_cells[i] - UNREACHED > FRAME - UNREACHED; }
    bool isSeed(std::size_t i) const { return (m_seeds[i / 64] >> (i % 64)) & 1; }
    double value(std::size_t i) const {
        double v;
        std::memcpy(&v, &m_cells[i], sizeof v);
        return v;
    }
    void setValue(std::size_t i, double v) { std::memcpy(&m_cells[i], &v, sizeof v); }

    // The larger root of sum weight * (u - T)^2 = (1/speed)^2 over the axes with a known side.
    double update(std::size_t n) const {
        double u = solve(n, false);
        if (std::isnan(u)) u = solve(n, true);
        if (std::isnan(u)) {
            std::cout << "Problem with proceed" << std::endl;
            // A NaN would break the heap order; the one-axis value from the smallest neighbour keeps it.
            u = oneAxisValue(n);
        }
        return u;
    }

    // The sample one step upwind along an axis, or n itself when neither neighbour is known. On
    // equal values the negative side is taken; `positive` tells which side it is.
    std::size_t upwind(std::size_t n, int axis, bool& positive) const {
        const std::size_t m1 = m_layout.minus(n, axis), p1 = m_layout.plus(n, axis);
        const bool minusKnown = known(m1);
        const bool plusKnown = known(p1);
        positive = plusKnown && (!minusKnown || value(m1) > value(p1));
        if (positive) return p1;
        return minusKnown ? m1 : n;
    }

    double solve(std::size_t n, bool firstOrderOnly) const {
        double a = 0.0, b = 0.0, c = -1.0 / (m_speed * m_speed);
        for (int axis = 0; axis < 3; ++axis) {
            bool positive;
            const std::size_t one = upwind(n, axis, positive);
            if (one == n) continue;
            const std::size_t two = positive ? m_layout.plus(one, axis) : m_layout.minus(one, axis);
            const double t1 = value(one);
            // Next to a seed the first-order term is kept: a seed's value is not a marched one.
            if (!firstOrderOnly && known(two) && value(two) < t1 && !isSeed(one)) {
                const double t = (4.0 * t1 - value(two)) * (1.0 / 3.0);
                a += 2.25;
                b += -4.5 * t;
                c += 2.25 * t * t;
            } else {
                a += 1.0;
                b += -2.0 * t1;
                c += t1 * t1;
            }
        }
        return (std::sqrt(b * b - 4.0 * a * c) - b) / (2.0 * a);
    }

    double oneAxisValue(std::size_t n) const {
        double smallest = HUGE_VAL;
        for (int axis = 0; axis < 3; ++axis) {
            bool positive;
            const std::size_t one = upwind(n, axis, positive);
            if (one == n) continue;
            if (value(one) < smallest) smallest = value(one);
        }
        return smallest + 1.0 / m_speed;
    }

    VoxelMesh& m_grid;
    const BrickLayout& m_layout;
    double m_speed;
    std::size_t m_w, m_h, m_d;
    LargeArray<std::uint64_t> m_cells;
    LargeArray<std::uint64_t> m_seeds;
};

template <typename Index>
void march(VoxelMesh& grid, const BrickLayout& layout, const std::vector<Triple>& seeds, double speed,
           BackgroundGridFile* reader, int threads) {
    Marcher<Index> marcher(grid, layout, speed, threads);
    marcher.march(seeds);
    if (reader) reader->join();
    marcher.store(threads);
}

void proceedWith(VoxelMesh& grid, const std::vector<Triple>& seeds, double speed, BackgroundGridFile* reader,
                 int threads) {
    // Rows of flags apart: each is its x slice's alone.
    parallelFor(
        0, grid.m_known.size(), threads,
        [&grid](size_t x) {
            for (auto& row : grid.m_known[x]) row.assign(row.size(), false);
        },
        4);
    if (grid.sizeX() == 0 || grid.sizeY() == 0 || grid.sizeZ() == 0) {
        if (reader) reader->join();
        return;
    }

    const BrickLayout layout(grid.sizeX(), grid.sizeY(), grid.sizeZ());
    // Four-byte sample indices keep the queue small wherever they reach.
    if (layout.size() <= std::numeric_limits<std::uint32_t>::max())
        march<std::uint32_t>(grid, layout, seeds, speed, reader, threads);
    else
        march<std::size_t>(grid, layout, seeds, speed, reader, threads);
}

} // namespace

void SizingFieldCreator::proceed(VoxelMesh& grid, std::vector<Triple>& seeds, double speed,
                                 double /*unused*/) {
    proceedWith(grid, seeds, speed, nullptr, 1);
}

void proceedBeside(VoxelMesh& grid, const std::vector<Triple>& seeds, double speed,
                   BackgroundGridFile& reader, int threads) {
    proceedWith(grid, seeds, speed, &reader, threads);
}

void proceedOn(VoxelMesh& grid, const std::vector<Triple>& seeds, double speed, int threads) {
    proceedWith(grid, seeds, speed, nullptr, threads);
}

} // namespace Rivel
