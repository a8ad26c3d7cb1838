#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Octree.h"

using namespace Rivel;

TEST(Octree, RootIsTheCubeOfTheLargestSide) {
    Octree tree(BoundingBox(vec3(5, 5, 5), vec3(2, 1, 3)));
    EXPECT_EQ(tree.root()->bounds.origin, vec3(5, 5, 5));
    EXPECT_EQ(tree.root()->bounds.size, vec3(3, 3, 3));
    EXPECT_EQ(tree.root()->level, 12);
    EXPECT_EQ(tree.maxVal, 4096);
    EXPECT_EQ(tree.maxCode, 4095);
    Octree rounded(BoundingBox(vec3(), vec3(0.1, 0.1, 0.1)));
    EXPECT_EQ(rounded.bounds.size.x, double(0.1f));
}

TEST(Octree, SubdivideCodesBoxesAndSlots) {
    Octree tree(BoundingBox(vec3(1, 2, 3), vec3(8, 8, 8)));
    OTCell* root = tree.root();
    root->subdivide();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        OTCell* c = root->children[i];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->level, 11);
        EXPECT_EQ(c->xLocCode, (i & 1) * 2048);
        EXPECT_EQ(c->yLocCode, ((i >> 1) & 1) * 2048);
        EXPECT_EQ(c->zLocCode, ((i >> 2) & 1) * 2048);
        EXPECT_EQ(c->index(), i);
        EXPECT_EQ(c->parent, root);
        EXPECT_EQ(c->bounds.size, vec3(4, 4, 4));
    }
    EXPECT_EQ(root->children[5]->bounds.origin, vec3(5, 2, 7));
    EXPECT_EQ(root->index(), 0);
    OTCell* first = root->children[0];
    root->subdivide();
    EXPECT_EQ(root->children[0], first);
}

TEST(Octree, LookupsAlongCodes) {
    Octree tree(BoundingBox(vec3(), vec3(1, 1, 1)));
    // Refine down to level 0 at the far corner.
    OTCell* c = tree.root();
    while (c->level > 0) {
        c->subdivide();
        c = c->children[7];
    }
    EXPECT_EQ(tree.getCell(4095, 4095, 4095), c);
    EXPECT_EQ(tree.getCell(4096, 0, 0), nullptr);
    EXPECT_EQ(tree.getCell(-1, 0, 0), nullptr);
    EXPECT_EQ(tree.getCell(0, 0, 0), nullptr); // the tree is coarse there
    EXPECT_EQ(tree.getNeighbor(c, 1), nullptr);
    EXPECT_EQ(tree.getNeighborAtLevel(c, 1, 0), nullptr);
    OTCell* left = tree.getNeighborAtLevel(c, 0, 0);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->xLocCode, 4094);
    EXPECT_EQ(tree.getNeighborAtLevel(left, 1, 0), c);
    EXPECT_EQ(tree.getNeighbor(left, 1), c);
    // Coarser than the asked level there.
    EXPECT_EQ(tree.getNeighborAtLevel(tree.root()->children[7], 0, 11), tree.root()->children[6]);
    EXPECT_EQ(tree.getNeighborAtLevel(tree.root()->children[7]->children[0], 0, 10), nullptr);
    // Directions outside the table and negative levels give null.
    EXPECT_EQ(tree.getNeighborAtLevel(c, 18, 0), nullptr);
    EXPECT_EQ(tree.getNeighborAtLevel(c, -1, 0), nullptr);
    EXPECT_EQ(tree.getNeighbor(c, 99), nullptr);
    EXPECT_EQ(tree.getNeighborAtLevel(left, 0, -1), nullptr);
    EXPECT_EQ(tree.getNeighborAtLevel(left, 0, 13), tree.root());
    // Cells of level L next to x code 0 in direction 0.
    EXPECT_EQ(tree.getNeighborAtLevel(tree.root()->children[0], 0, 11), nullptr);
}

TEST(Octree, CellAtLevelAndAddCell) {
    Octree tree(BoundingBox(vec3(), vec3(1, 1, 1)));
    EXPECT_EQ(tree.getCellAtLevel(0, 0, 0, 12), tree.root());
    EXPECT_EQ(tree.getCellAtLevel(0, 0, 0, 20), tree.root());
    EXPECT_EQ(tree.getCellAtLevel(0, 0, 0, 11), nullptr);
    OTCell* leaf = tree.addCellAtLevel(4095, 0, 0, 0);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->level, 0);
    EXPECT_FALSE(tree.root()->hasChildren()); // the path runs through slot 1
    int created = 0;
    int expectX[12] = {2048, 3072, 3584, 3840, 3968, 4032, 4064, 4080, 4088, 4092, 4094, 4095};
    for (OTCell* c = tree.root()->children[1]; c; c = c->children[1]) {
        SCOPED_TRACE(created);
        ASSERT_LT(created, 12);
        EXPECT_EQ(c->xLocCode, expectX[created]);
        EXPECT_EQ(c->yLocCode, 0);
        EXPECT_EQ(c->zLocCode, 0);
        EXPECT_EQ(c->bounds.size, vec3(0, 0, 0));
        ++created;
    }
    EXPECT_EQ(created, 12);
    EXPECT_EQ(tree.getCellAtLevel(4095, 0, 0, 0), leaf);
    EXPECT_EQ(tree.addCellAtLevel(4095, 0, 0, 0), leaf);
    // Partly filled cells: listings skip the empty slots.
    std::vector<OTCell*> leaves = tree.getAllLeaves();
    EXPECT_EQ(leaves.size(), 1u);
}

TEST(Octree, ListingsInSlotOrder) {
    Octree tree(BoundingBox(vec3(), vec3(1, 1, 1)));
    EXPECT_EQ(tree.getAllLeaves(), std::vector<OTCell*>{tree.root()});
    EXPECT_EQ(tree.collectChildrenAtLevel(tree.root(), 12), std::list<OTCell*>{tree.root()});
    EXPECT_TRUE(tree.collectChildrenAtLevel(nullptr, 3).empty());
    tree.root()->subdivide();
    std::vector<OTCell*> kids(tree.root()->children, tree.root()->children + 8);
    EXPECT_EQ(tree.getAllLeaves(), kids);
    std::list<OTCell*> at11 = tree.collectChildrenAtLevel(tree.root(), 11);
    EXPECT_EQ(std::vector<OTCell*>(at11.begin(), at11.end()), kids);
    EXPECT_TRUE(tree.collectChildrenAtLevel(tree.root()->children[0], 12).empty());
    tree.root()->children[3]->subdivide();
    EXPECT_EQ(tree.getAllLeaves().size(), 15u);
    EXPECT_EQ(tree.collectChildrenAtLevel(tree.root(), 10).size(), 8u);
}

namespace {
// The 18 neighbour directions, rows 0 to 5 the faces and 6 to 17 the edges, written out here and
// not read from the library's table.
const int DIRECTIONS[18][3] = {{-1, 0, 0},  {1, 0, 0},  {0, -1, 0},  {0, 1, 0},  {0, 0, -1},  {0, 0, 1},
                               {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0},  {1, 1, 0},  {-1, 0, -1}, {1, 0, -1},
                               {-1, 0, 1},  {1, 0, 1},  {0, -1, -1}, {0, 1, -1}, {0, -1, 1},  {0, 1, 1}};

// Every cell of a tree split at random: `attempts` times a cell made so far is picked, and a leaf
// that `splits(cell, rng)` accepts is subdivided.
template <class Splits>
std::vector<OTCell*> splitAtRandom(Octree& tree, unsigned seed, int attempts, Splits splits) {
    std::mt19937 rng(seed);
    std::vector<OTCell*> cells{tree.root()};
    for (int n = 0; n < attempts; ++n) {
        OTCell* c = cells[rng() % cells.size()];
        if (c->hasChildren() || !splits(c, rng)) continue;
        c->subdivide();
        for (OTCell* k : c->children) cells.push_back(k);
    }
    return cells;
}
} // namespace

TEST(Octree, DirectionTableRowsAndOppositePairs) {
    for (int d = 0; d < 18; ++d)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(DIR_OFFSETS[d][c], DIRECTIONS[d][c]) << "row " << d << " axis " << c;
    // Balancing pairs each direction with its opposite, the row with every sign reversed.
    const int opposite[9][2] = {{0, 1},   {2, 3},   {4, 5},   {6, 9},  {7, 8},
                                {10, 13}, {11, 12}, {14, 17}, {15, 16}};
    for (const auto& pair : opposite)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(DIR_OFFSETS[pair[0]][c], -DIR_OFFSETS[pair[1]][c]) << pair[0] << " and " << pair[1];
}

TEST(Octree, RandomNeighboursAgreeWithGeometry) {
    // Every face/edge neighbour found by code arithmetic touches the cell and has the same size.
    Octree tree(BoundingBox(vec3(), vec3(16, 16, 16)));
    const std::vector<OTCell*> cells =
        splitAtRandom(tree, 7, 300, [](const OTCell* c, std::mt19937&) { return c->level > 6; });
    for (OTCell* c : cells)
        for (int d = 0; d < 18; ++d) {
            OTCell* n = tree.getNeighborAtLevel(c, d, c->level);
            if (!n || n->level != c->level) continue;
            vec3 expected = c->bounds.origin +
                            vec3(DIRECTIONS[d][0], DIRECTIONS[d][1], DIRECTIONS[d][2]) * c->bounds.size.x;
            EXPECT_EQ(n->bounds.origin, expected);
        }
}

TEST(Octree, NeighbourAtLevelIsTheCellTheWalkFromTheRootFinds) {
    // Uneven random refinement; every cell, every direction, levels around its own.
    Octree tree(BoundingBox(vec3(), vec3(16, 16, 16)));
    const std::vector<OTCell*> cells = splitAtRandom(tree, 11, 2000, [](const OTCell* c, std::mt19937& rng) {
        return c->level > 0 && (c->level >= 5 || rng() % 4 == 0);
    });
    // The cell of the walk from the root along the codes: the first one whose level is not above
    // `level`; null where a slot is empty or the position lies outside the cube.
    auto fromRoot = [&](const OTCell* c, int d, int level) -> OTCell* {
        const int step = 1 << c->level;
        const int p[3] = {c->xLocCode + DIRECTIONS[d][0] * step, c->yLocCode + DIRECTIONS[d][1] * step,
                          c->zLocCode + DIRECTIONS[d][2] * step};
        for (int q : p)
            if (q < 0 || q > 4095) return nullptr;
        OTCell* at = tree.root();
        while (at && at->level > level) {
            const int b = at->level - 1;
            at = at->children[((p[0] >> b) & 1) + 2 * ((p[1] >> b) & 1) + 4 * ((p[2] >> b) & 1)];
        }
        return at;
    };
    size_t found = 0, missing = 0;
    for (const OTCell* c : cells)
        for (int d = 0; d < 18; ++d)
            for (int level : {c->level, c->level - 1, c->level + 1, c->level + 3, 0, 12, 13}) {
                if (level < 0) continue;
                OTCell* expected = fromRoot(c, d, level);
                ASSERT_EQ(tree.getNeighborAtLevel(c, d, level), expected) << c->level << " " << d << " " << level;
                ++(expected ? found : missing);
            }
    EXPECT_GT(found, 10000u);
    EXPECT_GT(missing, 10000u);
}
