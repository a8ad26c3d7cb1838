/*
 * Stores a sparse tree of cubic cells addressed by integer location codes. A cell at level L spans
 * 2^L code units per axis, and each step down picks a child slot from the next lower bit of the x,
 * y and z codes. Lookups, neighbour searches and insertion all follow that rule, so codes, levels
 * and slots must stay consistent. The root owns the whole tree through the child pointers; cells
 * returned by the queries are borrowed.
 */
#include "Octree.h"

#include <algorithm>

#include "Util.h"

namespace Rivel {

// Indexed by direction: 0 to 5 are the face neighbours, 6 to 17 the edge neighbours. Diagonal
// corner neighbours have no entry.
const int DIR_OFFSETS[18][3] = {
    {-1, 0, 0},  {1, 0, 0},  {0, -1, 0},  {0, 1, 0},  {0, 0, -1}, {0, 0, 1},
    {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0},  {1, 1, 0},  {-1, 0, -1}, {1, 0, -1},
    {-1, 0, 1},  {1, 0, 1},  {0, -1, -1}, {0, 1, -1}, {0, -1, 1},  {0, 1, 1}};

OTCell::OTCell() : domainClass(0), parent(nullptr), children{} {}

// Deletes the whole subtree, but does not clear the parent's pointer to this cell.
OTCell::~OTCell() {
    for (OTCell* child : children) delete child;
}

// Creates the missing children only, so a repeated call keeps existing ones and their subtrees. A
// level 0 cell cannot be split.
void OTCell::subdivide() {
    if (level <= 0) return;
    int L = level - 1;
    vec3 half = 0.5 * bounds.size;
    for (int i = 0; i < 8; ++i) {
        if (children[i]) continue;
        OTCell* c = new OTCell();
        c->level = L;
        // Bits 0, 1 and 2 of the slot choose the upper half in x, y and z. In a level 3 cell with
        // x code 8, child 1 has L = 2 and x code 8 | 4 = 12.
        int bx = i & 1, by = (i >> 1) & 1, bz = (i >> 2) & 1;
        c->xLocCode = xLocCode | (bx << L);
        c->yLocCode = yLocCode | (by << L);
        c->zLocCode = zLocCode | (bz << L);
        c->parent = this;
        c->bounds.size = half;
        c->bounds.origin = bounds.origin + vec3(bx * half.x, by * half.y, bz * half.z);
        children[i] = c;
    }
}

int OTCell::index() const {
    if (!parent) return 0;
    // The bit at the cell's own level is the one that chose its slot in the parent; the root has
    // no such bit.
    return slotOf(xLocCode, yLocCode, zLocCode, level);
}

Octree::Octree(const BoundingBox& box)
    : nLevels(13), rootLevel(12), maxVal(int(pow2(12))), maxCode(int(pow2(12)) - 1) {
    // The longest side, rounded to float precision, serves all three axes, so that every cell
    // split from the root is a cube.
    double s = double(float(std::max(box.size.z, std::max(box.size.y, box.size.x))));
    bounds = BoundingBox(box.origin, vec3(s, s, s));
    m_root = new OTCell();
    m_root->level = rootLevel;
    m_root->xLocCode = m_root->yLocCode = m_root->zLocCode = 0;
    m_root->bounds = bounds;
}

Octree::~Octree() { delete m_root; }

OTCell* Octree::walk(int x, int y, int z, int stopLevel) const {
    OTCell* cell = m_root;
    // b stays one below the cell's level, since both drop by one per step. A missing child ends
    // the walk with null.
    int b = rootLevel - 1;
    while (cell && cell->level > stopLevel && b >= 0) {
        cell = cell->children[slotOf(x, y, z, b)];
        --b;
    }
    return cell;
}

OTCell* Octree::getCell(int x, int y, int z) const {
    if (x < 0 || y < 0 || z < 0 || x > maxCode || y > maxCode || z > maxCode) return nullptr;
    OTCell* cell = walk(x, y, z, 0);
    return (cell && cell->level == 0) ? cell : nullptr;
}

OTCell* Octree::getNeighbor(const OTCell* cell, int dir) const {
    if (!cell || dir < 0 || dir > 17) return nullptr;
    // Adding one cell width to a code gives the neighbour's lowest corner: a level 2 cell at x = 4
    // looks at 8 or 0. The lookup itself accepts level 0 cells only.
    int step = 1 << cell->level;
    return getCell(cell->xLocCode + DIR_OFFSETS[dir][0] * step, cell->yLocCode + DIR_OFFSETS[dir][1] * step,
                   cell->zLocCode + DIR_OFFSETS[dir][2] * step);
}

OTCell* Octree::getNeighborAtLevel(const OTCell* cell, int dir, int level) const {
    if (!cell || dir < 0 || dir > 17 || level < 0) return nullptr;
    int step = 1 << cell->level;
    int x = cell->xLocCode + DIR_OFFSETS[dir][0] * step;
    int y = cell->yLocCode + DIR_OFFSETS[dir][1] * step;
    int z = cell->zLocCode + DIR_OFFSETS[dir][2] * step;
    if (x < 0 || y < 0 || z < 0 || x > maxCode || y > maxCode || z > maxCode) return nullptr;
    // The walk from the root first passes the cell's lowest ancestor that holds the position: up
    // to it through the parents, then down along the codes, is the same walk without its top.
    const OTCell* top = cell;
    // Two codes lie in the same cell of level L when they agree in all bits from L up. Going from
    // x = 3 to x = 4, the codes differ until the level 3 ancestor, where (0 ^ 4) >> 3 is 0.
    while (top->parent && ((top->xLocCode ^ x) | (top->yLocCode ^ y) | (top->zLocCode ^ z)) >> top->level)
        top = top->parent;
    // Taken when the parent chain ends without reaching a cell that holds the position.
    if (((top->xLocCode ^ x) | (top->yLocCode ^ y) | (top->zLocCode ^ z)) >> top->level) return walk(x, y, z, level);
    // Where the walk stops above that ancestor: at the ancestor of the level asked for.
    if (top->level <= level) {
        while (top->parent && top->parent->level <= level) top = top->parent;
        // A level at or above the root's gives the root.
        return const_cast<OTCell*>(top);
    }
    OTCell* at = const_cast<OTCell*>(top);
    while (at && at->level > level) at = at->children[slotOf(x, y, z, at->level - 1)];
    return at;
}

void Octree::getLeavesUnderCell(OTCell* cell, std::vector<OTCell*>& leaves) {
    if (!cell) return;
    // A cell without children is a leaf whatever its level, so leaves can differ in size.
    if (!cell->hasChildren()) {
        leaves.push_back(cell);
        return;
    }
    for (OTCell* child : cell->children)
        if (child) getLeavesUnderCell(child, leaves);
}

std::vector<OTCell*> Octree::getAllLeaves() {
    std::vector<OTCell*> leaves;
    getLeavesUnderCell(m_root, leaves);
    return leaves;
}

std::list<OTCell*> Octree::collectChildrenAtLevel(OTCell* cell, unsigned int level) const {
    std::list<OTCell*> cells;
    if (!cell) return cells;
    unsigned int cellLevel = unsigned(cell->level);
    if (cellLevel == level) {
        cells.push_back(cell);
    } else if (cellLevel > level) {
        // Absent children add an empty list, and splice moves the nodes instead of copying them;
        // the result follows slot order.
        for (OTCell* child : cell->children) cells.splice(cells.end(), collectChildrenAtLevel(child, level));
    }
    return cells;
}

// Creates only the cells missing on the path, without their siblings, and returns the existing
// cell when the path is complete. Codes must lie in 0 to maxCode, as no range check is made.
OTCell* Octree::addCellAtLevel(int x, int y, int z, unsigned int level) {
    OTCell* cell = m_root;
    int b = rootLevel - 1;
    while (unsigned(cell->level) > level && b >= 0) {
        int slot = slotOf(x, y, z, b);
        OTCell* child = cell->children[slot];
        if (!child) {
            child = new OTCell();
            child->level = cell->level - 1;
            int L = child->level;
            // Each new cell adds just its own level's bit to its parent's code: for x = 5 the
            // codes at levels 2, 1 and 0 are 4, 4 and 5.
            unsigned mask = 1u << unsigned(L);
            child->xLocCode = cell->xLocCode | int(unsigned(x) & mask);
            child->yLocCode = cell->yLocCode | int(unsigned(y) & mask);
            child->zLocCode = cell->zLocCode | int(unsigned(z) & mask);
            child->parent = cell;
            cell->children[slot] = child;
        }
        cell = child;
        --b;
    }
    return cell;
}

OTCell* Octree::getCellAtLevel(int x, int y, int z, unsigned int level) const {
    OTCell* cell = m_root;
    int b = rootLevel - 1;
    while (cell && unsigned(cell->level) > level && b >= 0) {
        cell = cell->children[slotOf(x, y, z, b)];
        --b;
    }
    return cell;
}

} // namespace Rivel
