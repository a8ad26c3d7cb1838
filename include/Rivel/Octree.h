#pragma once
#include <list>
#include <vector>

#include "BoundingBox.h"

namespace Rivel {

// The 18 neighbour directions of a cell: rows 0-5 the faces, rows 6-17 the edges. The opposite of
// a direction reverses all three signs; the balancing code relies on this order.
extern const int DIR_OFFSETS[18][3];

// One octree cell. Level 12 is the root, level 0 the finest; a cell of level L has location codes
// that are multiples of 2^L. A cell owns its children.
class OTCell {
public:
    OTCell();
    ~OTCell();
    OTCell(const OTCell&) = delete;
    OTCell& operator=(const OTCell&) = delete;

    // Tests slot 0 only: cells made by subdivide get all eight children at once.
    bool hasChildren() const { return children[0] != nullptr; }
    // Creates every empty child slot; nothing for a level-0 cell.
    void subdivide();
    // This cell's slot in its parent, from its own codes; 0 for the root.
    int index() const;

    int xLocCode, yLocCode, zLocCode;
    int level;
    int depths[18];
    int domainClass;
    OTCell* parent;
    OTCell* children[8]; // slot x + 2y + 4z; owned
    BoundingBox bounds;
    double minLFS;
};

// A pointer octree over a cube whose cells also carry location codes, so a cell and its neighbours
// are found by a walk from the root.
class Octree {
public:
    explicit Octree(const BoundingBox& box);
    ~Octree();
    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;

    OTCell* root() const { return m_root; }

    // The level-0 cell holding the codes; null outside 0..maxCode or where the tree is coarser.
    OTCell* getCell(int x, int y, int z) const;
    OTCell* getNeighbor(const OTCell* cell, int dir) const;
    // The first cell on the walk whose level is not above `level`; null outside the code range,
    // for a direction outside 0..17, or where the walk meets an empty slot first.
    OTCell* getNeighborAtLevel(const OTCell* cell, int dir, int level) const;
    // Depth-first listing of leaves in slot order; empty slots are skipped.
    void getLeavesUnderCell(OTCell* cell, std::vector<OTCell*>& leaves);
    std::vector<OTCell*> getAllLeaves();
    std::list<OTCell*> collectChildrenAtLevel(OTCell* cell, unsigned int level) const;
    // Creates the missing cells on the path (codes, level and parent only; empty boxes).
    OTCell* addCellAtLevel(int x, int y, int z, unsigned int level);
    OTCell* getCellAtLevel(int x, int y, int z, unsigned int level) const;

    const int nLevels;
    const int rootLevel;
    const int maxVal;
    const int maxCode;
    BoundingBox bounds;

private:
    // Walks down from the root towards `stopLevel`; returns null at an empty slot.
    OTCell* walk(int x, int y, int z, int stopLevel) const;

    OTCell* m_root;
};

} // namespace Rivel
