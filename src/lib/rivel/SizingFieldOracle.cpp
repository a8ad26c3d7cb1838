#include "SizingFieldOracle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "Parallel.h"
#include "ScalarField.h"
#include "Util.h"

namespace Rivel {

namespace {

// Side of the root cube exactly as Rivel::Octree computes it, so both trees match cell for cell.
double cubeSideOf(const BoundingBox& box) {
    return double(float(std::max(box.size.z, std::max(box.size.y, box.size.x))));
}
} // namespace

SizingFieldOracle::SizingFieldOracle(AbstractScalarField* field, const BoundingBox& bounds)
    : SizingFieldOracle(field, bounds, Limits()) {}

SizingFieldOracle::SizingFieldOracle(AbstractScalarField* field, const BoundingBox& bounds,
                                     const Limits& limits)
    : m_bounds(bounds), m_sizingField(field), m_limits(limits) {
    if (m_sizingField) createOctree();
}

SizingFieldOracle::SizingFieldOracle(const SizingFieldOracle& whole, int)
    : m_bounds(whole.m_bounds), m_sizingField(whole.m_sizingField), m_limits(whole.m_limits),
      m_fallbackSize(whole.m_fallbackSize), m_rootSize(whole.m_rootSize),
      m_hasVoxelSize(whole.m_hasVoxelSize), m_voxelSize(whole.m_voxelSize), m_voxelSide(whole.m_voxelSide),
      m_domainEnd(whole.m_domainEnd), m_cornerCache(whole.m_cornerCache), m_voxelLevel(whole.m_voxelLevel) {}

SizingFieldOracle::~SizingFieldOracle() {}

vec3 SizingFieldOracle::wholeVoxels(const vec3& p) const {
    const double v = m_voxelSide;
    // A box of n voxels is n times the side, which the quotient may put just below n.
    auto whole = [v](double c) {
        int n = int(c / v);
        if (double(n + 1) * v <= c) ++n;
        return double(n) * v;
    };
    return vec3(whole(p.x), whole(p.y), whole(p.z));
}

bool SizingFieldOracle::isBuiltFor(const AbstractScalarField* field, const BoundingBox& bounds) const {
    return hasTree() && field == m_builtField && bounds.origin == m_builtBounds.origin &&
           bounds.size == m_builtBounds.size;
}

void SizingFieldOracle::createOctree() {
    if (!m_sizingField) return;
    m_cells.clear();
    m_classes.clear();
    const auto* grid = dynamic_cast<const ScalarField<float>*>(m_sizingField);
    m_hasVoxelSize = grid != nullptr;
    m_voxelSize = grid ? double(float(grid->scale().x)) : 0.0;
    m_rootSize = cubeSideOf(m_bounds);
    m_builtField = m_sizingField;
    m_builtBounds = m_bounds;
    m_fallbackSize = m_limits.voxelSize > 0 ? m_limits.voxelSize : m_hasVoxelSize ? m_voxelSize : 1.0;
    m_voxelSide = m_limits.voxelSide > 0 && std::isfinite(m_limits.voxelSide) ? m_limits.voxelSide : 1.0;
    m_domainEnd = wholeVoxels(m_bounds.maxCorner());
    m_invalidValues = 0;
    m_valueCells = 0;
    m_exhausted = false;

    m_cells.push_back(Cell{float(NoLimit), 0});
    m_classes.push_back(0);
    // The level at which the voxel rule stops splitting: cell sides halve exactly from the root's.
    m_voxelLevel = -1;
    if (m_hasVoxelSize) {
        int level = RootLevel;
        for (double side = m_rootSize; level > 0 && side > m_voxelSize; side *= 0.5) --level;
        m_voxelLevel = level;
        m_cornerCache.assign(size_t(CacheSide) * CacheSide * CacheSide, CachedCorner{vec3(), 0.0, 0});
        m_cacheBlock = 0;
    }
    double value = buildTree();
    std::vector<CachedCorner>().swap(m_cornerCache);
    m_cells[0].minLFS = float(value);
    // A zero, negative or missing size would refine without end.
    if (m_invalidValues > 0)
        std::cerr << "Sizing field: " << m_invalidValues
                  << " values read are not finite and positive; each counts as the voxel size "
                  << m_fallbackSize << "." << std::endl;
    std::cout << "MinSF = " << value << std::endl;
}

double SizingFieldOracle::sizeAt(const vec3& point) {
    const double v = m_sizingField->valueAt(point);
    if (v > 0 && std::isfinite(v)) return v;
    ++m_invalidValues;
    return m_fallbackSize;
}

double SizingFieldOracle::cornerValue(const vec3& point, int cornerX, int cornerY, int cornerZ) {
    // Corner codes relative to the block, in voxel-size cells: 0 .. CacheLeaves.
    const int i = (cornerX - m_blockX) >> m_voxelLevel, j = (cornerY - m_blockY) >> m_voxelLevel,
              k = (cornerZ - m_blockZ) >> m_voxelLevel;
    CachedCorner& c =
        m_cornerCache[size_t(i) + size_t(CacheSide) * (size_t(j) + size_t(CacheSide) * size_t(k))];
    // The same bits give the same value; any other point is sampled afresh.
    if (c.block == m_cacheBlock && c.point.x == point.x && c.point.y == point.y && c.point.z == point.z &&
        std::signbit(c.point.x) == std::signbit(point.x) &&
        std::signbit(c.point.y) == std::signbit(point.y) && std::signbit(c.point.z) == std::signbit(point.z))
        return c.value;
    c.point = point;
    c.value = sizeAt(point);
    c.block = m_cacheBlock;
    return c.value;
}

double SizingFieldOracle::sampleLeaf(const vec3& o, double s, int level, int x, int y, int z) {
    // Sizes are sampled at voxel centres: every point moves by half a voxel.
    const vec3 shift(0.5 * m_voxelSide, 0.5 * m_voxelSide, 0.5 * m_voxelSide);
    const vec3 corners[8] = {o,
                             o + vec3(s, 0, 0),
                             o + vec3(0, s, 0),
                             o + vec3(0, 0, s),
                             o + vec3(s, s, 0),
                             o + vec3(0, s, s),
                             o + vec3(s, 0, s),
                             o + vec3(s, s, s)};
    // [corner]: its offset in cells, in the order above.
    constexpr int OFFSETS[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                   {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    const bool cached = m_cacheBlock != 0 && level == m_voxelLevel;
    const int step = 1 << level;
    auto sample = [&](int i) {
        const vec3 p = corners[i] + shift;
        if (!cached) return sizeAt(p);
        return cornerValue(p, x + OFFSETS[i][0] * step, y + OFFSETS[i][1] * step, z + OFFSETS[i][2] * step);
    };
    double m = sample(0);
    for (int i = 1; i < 8; ++i) m = std::min(m, sample(i));
    // The voxel centre nearest the far corner, when it lies in the cell.
    vec3 far = o + vec3(s, s, s);
    vec3 ninth = wholeVoxels(far) + shift;
    if (BoundingBox(o, vec3(s, s, s)).contains(ninth)) m = std::min(m, sizeAt(ninth));
    return m;
}

double SizingFieldOracle::buildTree() {
    const vec3& o = m_bounds.origin;
    const double s = m_rootSize;
    const vec3& E = m_domainEnd;
    // The root's eight subtrees apart, when the voxel rule splits the root and no block of cached
    // corners spans two of them (each subtree keeps its own cache).
    const bool inside = !(o.x >= E.x || o.y >= E.y || o.z >= E.z);
    const bool blocksBelow = m_voxelLevel < 0 || m_voxelLevel + CacheLevels < RootLevel;
    if (m_limits.threads <= 1 || !inside || !m_hasVoxelSize || !(s > m_voxelSize) || !blocksBelow)
        return adaptCell(0, o, s, RootLevel, 0, 0, 0);

    const vec3 far = o + vec3(s, s, s);
    m_classes[0] = (far.x <= E.x && far.y <= E.y && far.z <= E.z) ? 1 : 3;
    std::unique_ptr<SizingFieldOracle> parts[8];
    for (auto& part : parts) {
        part.reset(new SizingFieldOracle(*this, 0));
        part->m_cells.push_back(Cell{float(NoLimit), 0});
        part->m_classes.push_back(0);
    }
    const double h = 0.5 * s;
    const int b = RootLevel - 1;
    double values[8];
    parallelFor(0, 8, m_limits.threads, [&](size_t i) {
        const vec3 co = o + vec3((i & 1) * h, ((i >> 1) & 1) * h, ((i >> 2) & 1) * h);
        values[i] =
            parts[i]->adaptCell(0, co, h, b, int(i & 1) << b, int((i >> 1) & 1) << b, int((i >> 2) & 1) << b);
    });
    size_t valueCells = 0;
    bool exhausted = false;
    for (const auto& part : parts) {
        valueCells += part->m_valueCells;
        exhausted = exhausted || part->m_exhausted;
    }
    // Which cells the limit leaves unsplit depends on the order of the whole build: build it in
    // that order.
    if (exhausted || valueCells > m_limits.maxCells) return adaptCell(0, o, s, RootLevel, 0, 0, 0);

    // The subtrees join the tree: child i of the root is part i's first cell, the rest of part i
    // follows the eight children, its child indices shifted.
    m_valueCells = valueCells;
    m_cells[0].firstChild = 1;
    for (int i = 0; i < 8; ++i) {
        m_cells.push_back(Cell{float(NoLimit), 0});
        m_classes.push_back(0);
    }
    double value = NoLimit;
    for (int i = 0; i < 8; ++i) {
        SizingFieldOracle& part = *parts[i];
        const std::uint32_t shift = std::uint32_t(m_cells.size()) - 1;
        auto moved = [shift](std::uint32_t child) { return child == 0 ? 0 : child + shift; };
        m_cells[size_t(1 + i)] = Cell{float(values[i]), moved(part.m_cells.front().firstChild)};
        m_classes[size_t(1 + i)] = part.m_classes.front();
        m_invalidValues += part.m_invalidValues;
        part.m_cells.pop_front();
        part.m_classes.pop_front();
        // Taken from the front as they are copied, so that the part's blocks go as the tree's grow.
        while (!part.m_cells.empty()) {
            m_cells.push_back(Cell{part.m_cells.front().minLFS, moved(part.m_cells.front().firstChild)});
            m_classes.push_back(part.m_classes.front());
            part.m_cells.pop_front();
            part.m_classes.pop_front();
        }
        value = std::min(value, values[i]);
    }
    dropUnreachedChildren(0, 1, s, value);
    return value;
}

double SizingFieldOracle::adaptCell(std::uint32_t cell, const vec3& o, double s, int level, int x, int y,
                                    int z) {
    const vec3& E = m_domainEnd;
    if (o.x >= E.x || o.y >= E.y || o.z >= E.z) {
        m_classes[cell] = 2;
        m_cells[cell].minLFS = float(NoLimit);
        return NoLimit;
    }
    vec3 far = o + vec3(s, s, s);
    m_classes[cell] = (far.x <= E.x && far.y <= E.y && far.z <= E.z) ? 1 : 3;

    bool split = level > 0 && m_hasVoxelSize && s > m_voxelSize;
    if (!split) {
        double m = sampleLeaf(o, s, level, x, y, z);
        if (s <= m || level == 0) {
            m_cells[cell].minLFS = float(m);
            return m;
        }
        // A split that the values ask for; past the limit the cell stays a leaf.
        if (m_valueCells >= m_limits.maxCells) {
            m_exhausted = true;
            m_cells[cell].minLFS = float(m);
            return m;
        }
        m_valueCells += 8;
    }

    // A block of voxel-size leaves starts: its corners are sampled afresh.
    if (m_voxelLevel >= 0 && level == m_voxelLevel + CacheLevels) {
        ++m_cacheBlock;
        m_blockX = x;
        m_blockY = y;
        m_blockZ = z;
    }

    // Split: eight consecutive children, child i at o + (bit0, bit1, bit2) of i times half.
    std::uint32_t first = std::uint32_t(m_cells.size());
    for (int i = 0; i < 8; ++i) {
        m_cells.push_back(Cell{float(NoLimit), 0});
        m_classes.push_back(0);
    }
    m_cells[cell].firstChild = first;
    double h = 0.5 * s;
    const int b = level - 1;
    double value = NoLimit;
    for (int i = 0; i < 8; ++i) {
        vec3 co = o + vec3((i & 1) * h, ((i >> 1) & 1) * h, ((i >> 2) & 1) * h);
        double v = adaptCell(first + std::uint32_t(i), co, h, level - 1, x | ((i & 1) << b),
                             y | (((i >> 1) & 1) << b), z | (((i >> 2) & 1) << b));
        m_cells[first + std::uint32_t(i)].minLFS = float(v);
        value = std::min(value, v);
    }
    m_cells[cell].minLFS = float(value);
    dropUnreachedChildren(cell, first, s, value);
    return value;
}

void SizingFieldOracle::dropUnreachedChildren(std::uint32_t cell, std::uint32_t first, double side,
                                              double value) {
    // The mesher splits a cell while its side exceeds the value it reads, in single precision.
    if (!m_limits.onlyCellsTheLatticeReaches || side > double(float(value))) return;
    m_cells.resize(first);
    m_classes.resize(first);
    m_cells[cell].firstChild = 0;
}

std::uint32_t SizingFieldOracle::find(int x, int y, int z, int level) const {
    if (m_cells.empty()) return NoCell;
    std::uint32_t cell = 0;
    int cellLevel = RootLevel;
    while (cellLevel > level) {
        std::uint32_t first = m_cells[cell].firstChild;
        if (first == 0) return NoCell; // the tree ends above the level asked for
        cell = first + std::uint32_t(slotOf(x, y, z, cellLevel - 1));
        --cellLevel;
    }
    return cell;
}

double SizingFieldOracle::getMinLFS(int x, int y, int z, int level) const {
    std::uint32_t cell = find(x, y, z, level);
    return cell == NoCell ? NoLimit : double(m_cells[cell].minLFS);
}

size_t SizingFieldOracle::latticeLeafCount() const {
    if (m_cells.empty()) return 0;
    // (cell, side, level): cells of the oracle's tree that the mesher reaches.
    struct Reached {
        std::uint32_t cell;
        double side;
        int level;
    };
    std::vector<Reached> stack{{0, m_rootSize, RootLevel}};
    size_t leaves = 0;
    while (!stack.empty()) {
        const Reached r = stack.back();
        stack.pop_back();
        if (r.level == 0 || !(r.side > double(m_cells[r.cell].minLFS))) {
            ++leaves;
            continue;
        }
        const std::uint32_t first = m_cells[r.cell].firstChild;
        // Below an oracle leaf every lookup answers no limit: the eight children stay leaves.
        if (first == 0) {
            leaves += 8;
            continue;
        }
        for (std::uint32_t i = 0; i < 8; ++i) stack.push_back({first + i, 0.5 * r.side, r.level - 1});
    }
    return leaves;
}

bool SizingFieldOracle::isLeaf(int x, int y, int z, int level) const {
    std::uint32_t cell = find(x, y, z, level);
    return cell != NoCell && m_cells[cell].firstChild == 0;
}

int SizingFieldOracle::domainClass(int x, int y, int z, int level) const {
    std::uint32_t cell = find(x, y, z, level);
    return cell == NoCell ? 0 : int(m_classes[cell]);
}

// ---- diagnostics

void SizingFieldOracle::sanityTest1() const {
    if (!m_cells.empty()) recurseCheck1(0, 0, 0, 0, RootLevel);
    std::cout << "Sanity Check for Octree Consistency Passed!" << std::endl;
}

void SizingFieldOracle::recurseCheck1(std::uint32_t cell, int x, int y, int z, int level) const {
    std::uint32_t first = m_cells[cell].firstChild;
    if (first == 0) return;
    if (find(x, y, z, level) != cell) {
        std::cout << "bad cell query in sizing field oracle sanity check 1" << std::endl;
        std::exit(1);
    }
    int equal = 0, smaller = 0;
    for (int i = 0; i < 8; ++i) {
        float c = m_cells[first + std::uint32_t(i)].minLFS;
        if (c == m_cells[cell].minLFS) ++equal;
        if (c < m_cells[cell].minLFS) ++smaller;
    }
    if (equal == 0) {
        std::cout << "PROBLEM! A Cell's minLFS is not one of it's children" << std::endl;
        std::exit(1);
    }
    if (smaller > 0) {
        std::cout << "PROBLEM! A Cell's child has a smaller LFS" << std::endl;
        std::exit(1);
    }
    int b = level - 1;
    for (int i = 0; i < 8; ++i)
        recurseCheck1(first + std::uint32_t(i), x | ((i & 1) << b), y | (((i >> 1) & 1) << b),
                      z | (((i >> 2) & 1) << b), b);
}

void SizingFieldOracle::sanityTest2() const {
    if (!m_cells.empty() && m_sizingField) recurseCheck2(0, m_builtBounds.origin, m_rootSize, RootLevel);
    std::cout << "Sanity Check for Octree Consistency Passed!" << std::endl;
}

void SizingFieldOracle::recurseCheck2(std::uint32_t cell, const vec3& o, double s, int level) const {
    const float value = m_cells[cell].minLFS;
    int equal = 0, smaller = 0;
    double smallest = -1;
    // Voxel centres from the one at the cell's minimum corner to the last whole voxel.
    const double u = m_voxelSide;
    const vec3 far = wholeVoxels(o + vec3(s, s, s));
    for (int k = int(o.z / u); (k + 0.5) * u < far.z; ++k)
        for (int j = int(o.y / u); (j + 0.5) * u < far.y; ++j)
            for (int i = int(o.x / u); (i + 0.5) * u < far.x; ++i) {
                double v = m_sizingField->valueAt((i + 0.5) * u, (j + 0.5) * u, (k + 0.5) * u);
                if (float(v) == value) ++equal;
                if (float(v) < value) ++smaller;
                if (smallest < 0 || v < smallest) smallest = v;
            }
    if (equal == 0) {
        std::cout << "PROBLEM! At depth " << level << ", A Cell's minLFS is not conatined within its bounds"
                  << std::endl;
        std::cout << "MinLFS = " << value << std::endl;
        std::cout << "MinFound = " << smallest << std::endl;
        std::exit(1);
    }
    if (smaller > 0) {
        std::cout << "PROBLEM! A Cell bounds a region with a smaller LFS than its minLFS" << std::endl;
        std::exit(1);
    }
    std::uint32_t first = m_cells[cell].firstChild;
    if (first == 0) return;
    double h = 0.5 * s;
    for (int i = 0; i < 8; ++i)
        recurseCheck2(first + std::uint32_t(i), o + vec3((i & 1) * h, ((i >> 1) & 1) * h, ((i >> 2) & 1) * h),
                      h, level - 1);
}

void SizingFieldOracle::printTree(int minimumLevel) const {
    if (!m_cells.empty()) printCell(0, RootLevel, minimumLevel);
}

void SizingFieldOracle::printCell(std::uint32_t cell, int level, int minimumLevel) const {
    if (level < minimumLevel) return;
    std::cout << std::string(size_t(RootLevel - level), '\t') << m_cells[cell].minLFS << std::endl;
    std::uint32_t first = m_cells[cell].firstChild;
    if (first == 0) return;
    for (int i = 0; i < 8; ++i) printCell(first + std::uint32_t(i), level - 1, minimumLevel);
}

} // namespace Rivel
