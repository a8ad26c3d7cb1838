#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "AbstractScalarField.h"
#include "BoundingBox.h"

namespace Rivel {

// Answers how fine the mesher's lattice must be inside one of its octree cells: the smallest
// sizing value sampled in the oracle cell with the same location codes and level.
//
// The oracle's tree covers the same cube as a Rivel::Octree over the same box (side = the box's
// largest size in single precision, root level 12, codes 0..4095), so its cells match the
// mesher's cell for cell. It keeps its own compact cells instead of OTCells: it refines the whole
// box to the sizing field's voxel size, which is millions of cells, and all the mesher asks of a
// cell is its value.
class SizingFieldOracle {
public:
    // What a build may take. A sizing value that is not finite and positive counts as `voxelSize`
    // (0: the sizing grid's own voxel size, or 1 for a field without voxels). Refinement that the
    // sizing values ask for, beyond the voxel size, stops once it has made `maxCells` cells: no
    // lattice that large could be built. `voxelSide` is the volume's voxel side: the sizes are
    // sampled half a voxel in from a cell's corners, and the domain ends at the last whole voxel.
    struct Limits {
        double voxelSize = 0;
        size_t maxCells = SIZE_MAX;
        double voxelSide = 1;
        // The root's eight subtrees are built on up to this many threads; the tree is the same.
        int threads = 1;
        // Keep only the cells that the mesher's refinement reaches: the children of a cell whose
        // side is not above its value (in single precision) are dropped once that value is known.
        // Every cell the mesher asks for answers as in the whole tree; the tree holds a fraction.
        bool onlyCellsTheLatticeReaches = false;
    };

    // Builds the tree when the field is not null. The field is not owned.
    SizingFieldOracle(AbstractScalarField* field, const BoundingBox& bounds);
    SizingFieldOracle(AbstractScalarField* field, const BoundingBox& bounds, const Limits& limits);
    ~SizingFieldOracle();
    SizingFieldOracle(const SizingFieldOracle&) = delete;
    SizingFieldOracle& operator=(const SizingFieldOracle&) = delete;

    // Builds (or rebuilds) the tree over the box and prints "MinSF = " with the root's value.
    void createOctree();
    // The value of the cell with these codes and level; 1e10 where the tree has no such cell,
    // and without a tree.
    double getMinLFS(int x, int y, int z, int level) const;

    // True when the build stopped at Limits::maxCells; the tree then answers for a coarser field.
    bool exhausted() const { return m_exhausted; }
    // The leaves of the octree that the mesher refines against this tree (a cell splits while its
    // side exceeds its value in single precision), before balancing.
    size_t latticeLeafCount() const;
    // How many sizing values the last build read that were not finite and positive.
    size_t invalidValueCount() const { return m_invalidValues; }

    // Replace the field or the box; the tree is not rebuilt (see isBuiltFor).
    void setSizingField(AbstractScalarField* field) { m_sizingField = field; }
    void setBoundingBox(const BoundingBox& bounds) { m_bounds = bounds; }
    // True when the tree was built from this very field over this very box: an oracle built for
    // another field or box would refine against the wrong sizes.
    bool isBuiltFor(const AbstractScalarField* field, const BoundingBox& bounds) const;

    // Diagnostics: each failure prints its line and ends the process with code 1.
    void sanityTest1() const;
    void sanityTest2() const;
    // Depth first, one line per cell of level >= minimumLevel: (12 - level) tabs and the value.
    void printTree(int minimumLevel) const;

    // Inspection of the tree (tests, diagnostics).
    bool hasTree() const { return !m_cells.empty(); }
    bool hasCell(int x, int y, int z, int level) const { return find(x, y, z, level) != NoCell; }
    bool isLeaf(int x, int y, int z, int level) const;
    // 1 inside the domain box, 2 wholly outside, 3 straddling its far faces; 0 for no cell.
    int domainClass(int x, int y, int z, int level) const;
    size_t cellCount() const { return m_cells.size(); }
    // The side of the root cube.
    double rootSize() const { return m_rootSize; }

    static constexpr double NoLimit = 1e10;
    static constexpr int RootLevel = 12;

private:
    // One tree cell. The value is kept in single precision: the mesher compares it only after
    // converting it to float, and rounding commutes with taking minima, so no answer changes.
    struct Cell {
        float minLFS;
        std::uint32_t firstChild; // index of child 0; the eight children are consecutive; 0: leaf
    };
    static constexpr std::uint32_t NoCell = 0xffffffffu;

    // A part of `whole`'s build: its settings, no tree, no field read yet.
    SizingFieldOracle(const SizingFieldOracle& whole, int);
    // The tree from the root; its value.
    double buildTree();
    // x, y, z: the cell's location codes.
    double adaptCell(std::uint32_t cell, const vec3& origin, double size, int level, int x, int y, int z);
    double sampleLeaf(const vec3& origin, double size, int level, int x, int y, int z);
    // The sizing value at a sample point: from the corner cache when the point is a corner of
    // the current block of voxel-size leaves that was sampled before, bit for bit the same point.
    double cornerValue(const vec3& point, int cornerX, int cornerY, int cornerZ);
    // The sizing value at a point, a value that is not finite and positive replaced (and counted).
    double sizeAt(const vec3& point);
    // Drops the subtree below `cell`, whose children start at `first` and end the tree, when the
    // mesher would not split the cell (see Limits::onlyCellsTheLatticeReaches).
    void dropUnreachedChildren(std::uint32_t cell, std::uint32_t first, double side, double value);
    std::uint32_t find(int x, int y, int z, int level) const;
    void recurseCheck1(std::uint32_t cell, int x, int y, int z, int level) const;
    void recurseCheck2(std::uint32_t cell, const vec3& origin, double size, int level) const;
    void printCell(std::uint32_t cell, int level, int minimumLevel) const;

    BoundingBox m_bounds;
    AbstractScalarField* m_sizingField; // not owned
    Limits m_limits;
    double m_fallbackSize = 1;  // what an invalid sizing value counts as
    size_t m_invalidValues = 0; // read in the last build
    size_t m_valueCells = 0;    // made by splits that the values asked for, in the last build
    bool m_exhausted = false;
    // The tree: cell 0 is the root. A deque grows without copying, which keeps the peak low.
    std::deque<Cell> m_cells;
    std::deque<std::uint8_t> m_classes; // domain class per cell
    double m_rootSize = 0;
    // The voxel-size rule applies only to voxel grids of floats; other fields have no voxel size.
    bool m_hasVoxelSize = false;
    double m_voxelSize = 0;
    double m_voxelSide = 1; // of the volume: Limits::voxelSide when valid
    // The far corner of the domain box, each coordinate cut down to a whole number of voxels.
    vec3 wholeVoxels(const vec3& point) const;
    vec3 m_domainEnd; // wholeVoxels of the box's far corner, for the build
    // Leaves of voxel size share their corners with up to seven others; within one block of
    // 16 x 16 x 16 such leaves, refined one after another, each corner is sampled once.
    struct CachedCorner {
        vec3 point;
        double value;
        unsigned block; // the block it was sampled in; 0: never
    };
    static constexpr int CacheLevels = 4;                // a block is a cell this many levels up
    static constexpr int CacheLeaves = 1 << CacheLevels; // voxel-size leaves per block side
    static constexpr int CacheSide = CacheLeaves + 1;    // corners per block side
    std::vector<CachedCorner> m_cornerCache;             // CacheSide^3 while building
    unsigned m_cacheBlock = 0;                           // current block, counted from 1
    int m_voxelLevel = -1;                               // level of the voxel-size cells; -1: no cache
    int m_blockX = 0, m_blockY = 0, m_blockZ = 0;        // location codes of the current block
    // What the tree was built from.
    const AbstractScalarField* m_builtField = nullptr;
    BoundingBox m_builtBounds;
};

} // namespace Rivel
