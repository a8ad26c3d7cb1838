// The background octree, its balance and the BCC lattice over it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Capture.h"
#include "MesherFixtures.h"
#include "Octree.h"
#include "RivelMesherImp.h"
#include "Util.h"
#include "Volume.h"

using namespace Rivel;
using RivelTest::FloatGrid;
using RivelTest::inspectLattice;

namespace {

// Builds the lattice over a hand-made tree, as stage 1 does after refining and balancing. The
// mesher keeps the mesh: it was never handed out.
TetMesh* latticeOver(RivelMesherImp& m, Octree* tree) {
    m.m_tree = tree;
    m.m_backgroundMesh = new TetMesh();
    m.createBackgroundVerts();
    m.createBackgroundTets();
    m.emptyVertexMap();
    return m.m_backgroundMesh;
}

void expectConforming(const TetMesh& mesh, const BoundingBox& cube) {
    auto r = inspectLattice(mesh, cube);
    EXPECT_EQ(r.nonPositive, 0u);
    EXPECT_EQ(r.hangingFaces, 0u);
    EXPECT_EQ(r.overfullFaces, 0u);
    double side = cube.size.x;
    EXPECT_NEAR(r.volume, side * side * side, 1e-9 * side * side * side);
}

// Every pair of leaves that share a face or an edge differs by at most one level: an independent
// geometric check, not the balance's own criterion.
size_t twoLevelJumps(Octree& tree) {
    std::vector<OTCell*> leaves = tree.getAllLeaves();
    size_t jumps = 0;
    for (size_t i = 0; i < leaves.size(); ++i)
        for (size_t j = i + 1; j < leaves.size(); ++j) {
            const BoundingBox &a = leaves[i]->bounds, &b = leaves[j]->bounds;
            int overlapping = 0, touching = 0;
            for (int axis = 0; axis < 3; ++axis) {
                double lo = std::max(a.origin[axis], b.origin[axis]);
                double hi = std::min(a.maxCorner()[axis], b.maxCorner()[axis]);
                if (hi > lo)
                    ++overlapping;
                else if (hi == lo)
                    ++touching;
            }
            bool shareFaceOrEdge = overlapping + touching == 3 && overlapping >= 1 && touching >= 1;
            if (shareFaceOrEdge && std::abs(leaves[i]->level - leaves[j]->level) > 1) ++jumps;
        }
    return jumps;
}

// Refines the cells on the path to the cell of `level` holding the codes.
void refinePath(Octree& tree, int x, int y, int z, int level) {
    OTCell* cell = tree.root();
    while (cell->level > level) {
        cell->subdivide();
        int b = cell->level - 1;
        cell = cell->children[((x >> b) & 1) + 2 * ((y >> b) & 1) + 4 * ((z >> b) & 1)];
    }
}

const BoundingBox CUBE16(vec3(0, 0, 0), vec3(16, 16, 16));

} // namespace

TEST(MesherLattice, SingleLeafGivesTwelveTetsOverNineVertices) {
    RivelMesherImp m;
    TetMesh* mesh = latticeOver(m, new Octree(CUBE16));
    EXPECT_EQ(mesh->tets.size(), 12u);
    EXPECT_EQ(mesh->verts.size(), 9u);
    for (const Tet* t : mesh->tets) EXPECT_EQ(t->material, 5); // all split along a diagonal
    // Face -x first, split along the diagonal the root's slot gives.
    const vec3 expected[5] = {{8, 8, 8}, {0, 0, 0}, {0, 16, 0}, {0, 16, 16}, {0, 0, 16}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mesh->verts[size_t(i)]->pos, expected[i]) << i;
    EXPECT_TRUE(mesh->verts[0]->isCenter);
    EXPECT_EQ(mesh->tets[1]->verts[0], mesh->verts[0]);
    EXPECT_EQ(mesh->tets[1]->verts[3], mesh->verts[1]);
    expectConforming(*mesh, CUBE16);
    EXPECT_TRUE(m.m_vertexMap.empty());
}

TEST(MesherLattice, EightLeavesGive144TetsOver47Vertices) {
    RivelMesherImp m;
    Octree* tree = new Octree(CUBE16);
    tree->root()->subdivide();
    TetMesh* mesh = latticeOver(m, tree);
    EXPECT_EQ(mesh->tets.size(), 144u);
    EXPECT_EQ(mesh->verts.size(), 47u);
    size_t acrossShared = 0;
    for (const Tet* t : mesh->tets) acrossShared += t->material == 0;
    EXPECT_EQ(acrossShared, 12u * 8u); // every shared face split at its centre, both sides
    expectConforming(*mesh, CUBE16);
}

TEST(MesherLattice, LeafBesideFinerLeavesSharesEveryTriangle) {
    RivelMesherImp m;
    Octree* tree = new Octree(CUBE16);
    tree->root()->subdivide();
    tree->root()->children[0]->subdivide();
    TetMesh* mesh = latticeOver(m, tree);
    size_t towardsFiner = 0;
    for (const Tet* t : mesh->tets) towardsFiner += t->material == 4;
    EXPECT_EQ(towardsFiner, 3u * 8u); // three leaves face the split one, eight tets per face
    expectConforming(*mesh, CUBE16);
}

TEST(MesherLattice, OnePassCanLeaveAJumpRepeatedBalanceLeavesNone) {
    // One path refined to level 8: a split late in the pass unbalances a coarser leaf that the
    // pass had already tested.
    RivelMesherImp once;
    once.m_tree = new Octree(CUBE16);
    refinePath(*once.m_tree, 512, 1024, 1536, 8);
    once.balanceOctreePass();
    EXPECT_GT(twoLevelJumps(*once.m_tree), 0u);
    TetMesh* broken = nullptr;
    RivelTest::capture([&] { broken = latticeOver(once, once.m_tree); });
    EXPECT_GT(inspectLattice(*broken, CUBE16).hangingFaces, 0u);

    RivelMesherImp m;
    Octree* tree = new Octree(CUBE16);
    refinePath(*tree, 512, 1024, 1536, 8);
    m.m_tree = tree;
    m.balanceOctreeNew();
    EXPECT_EQ(twoLevelJumps(*tree), 0u);
    EXPECT_EQ(m.balanceOctreePass(), 0);
    TetMesh* mesh = latticeOver(m, tree);
    expectConforming(*mesh, CUBE16);
}

TEST(MesherLattice, BalanceThatNeedsOnePassIsUnchangedByRepeating) {
    RivelMesherImp a, b;
    a.m_tree = new Octree(CUBE16);
    b.m_tree = new Octree(CUBE16);
    refinePath(*a.m_tree, 0, 0, 0, 9);
    refinePath(*b.m_tree, 0, 0, 0, 9);
    a.balanceOctreePass();
    b.balanceOctreeNew();
    EXPECT_EQ(a.m_tree->getAllLeaves().size(), b.m_tree->getAllLeaves().size());
    EXPECT_EQ(twoLevelJumps(*a.m_tree), 0u);
}

TEST(MesherLattice, FuzzRandomRefinementsBalanceToConformingLattices) {
    std::mt19937 rng(20130704);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        RivelMesherImp m;
        Octree* tree = new Octree(CUBE16);
        m.m_tree = tree;
        // A few random paths, each to a random depth within five levels of the root.
        std::uniform_int_distribution<int> code(0, 4095), level(7, 11), paths(1, 4);
        for (int p = paths(rng); p > 0; --p) refinePath(*tree, code(rng), code(rng), code(rng), level(rng));
        m.balanceOctreeNew();
        ASSERT_EQ(twoLevelJumps(*tree), 0u);
        TetMesh* mesh = latticeOver(m, tree);
        auto r = inspectLattice(*mesh, CUBE16);
        EXPECT_EQ(r.nonPositive, 0u);
        EXPECT_EQ(r.hangingFaces, 0u);
        EXPECT_EQ(r.overfullFaces, 0u);
        EXPECT_NEAR(r.volume, 4096.0, 1e-9);
    }
}

TEST(MesherLattice, HeightForPathSeesGrandchildrenOnTheSideOnly) {
    Octree tree(CUBE16);
    OTCell* root = tree.root();
    EXPECT_EQ(heightForPath(root, 0, 0), 1);
    root->subdivide();
    EXPECT_EQ(heightForPath(root, 0, 0), 2);
    root->children[1]->subdivide(); // on the +x side only
    EXPECT_EQ(heightForPath(root, 0, 0), 2);
    EXPECT_EQ(heightForPath(root, 1, 0), 3);
    EXPECT_EQ(heightForPath(root, 7, 0), 3); // edge (+x, -y) holds child 1
    EXPECT_EQ(heightForPath(root, 8, 0), 2); // edge (-x, +y) does not
    root->children[1]->children[0]->subdivide();
    EXPECT_EQ(heightForPath(root, 1, 0), 3); // looks no deeper than two levels
}

TEST(MesherLattice, EdgeNeighbourWithGrandchildrenSplitsTheLeaf) {
    // Root child 0's leaf (4..8, 4..8, 0..4) touches root child 3's cell (8..12, 8..12, 0..4)
    // along the edge x = y = 8 only; that cell's child on the edge is split again.
    RivelMesherImp m;
    Octree* tree = new Octree(CUBE16);
    m.m_tree = tree;
    OTCell* root = tree->root();
    root->subdivide();
    root->children[0]->subdivide();
    root->children[3]->subdivide();
    root->children[3]->children[0]->subdivide();
    root->children[3]->children[0]->children[0]->subdivide();
    m.balanceOctreeNew();
    EXPECT_EQ(twoLevelJumps(*tree), 0u);
    TetMesh* mesh = latticeOver(m, tree);
    expectConforming(*mesh, CUBE16);
}

TEST(MesherLattice, PositionMapFindsWithinToleranceAndCreatesOnlyWhenAsked) {
    RivelMesherImp m;
    EXPECT_EQ(m.vertexForPosition(vec3(1, 2, 3), false), nullptr);
    Vertex* v = m.vertexForPosition(vec3(1, 2, 3), true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->index, -1);
    EXPECT_EQ(v->membership, nullptr);
    EXPECT_EQ(m.vertexForPosition(vec3(1 + 1e-9, 2, 3 - 2e-9), false), v);
    EXPECT_NE(m.vertexForPosition(vec3(1 + 1e-6, 2, 3), true), v);
    // The warp map is consulted first.
    m.setWarpForPosition(vec3(5, 5, 5), vec3(1, 2, 3));
    EXPECT_EQ(m.vertexForPosition(vec3(5, 5, 5), false), v);
    EXPECT_EQ(m.warpForPosition(vec3(5, 5, 5)), vec3(1, 2, 3));
    EXPECT_EQ(m.warpForPosition(vec3(6, 5, 5)), vec3(-1, -1, -1));
    m.emptyVertexMap(); // frees both: neither belongs to a mesh
    EXPECT_TRUE(m.m_vertexMap.empty());
}

// ---- refinement against the oracle, through stage 1

namespace {
struct SizedVolume {
    SizedVolume(vec3 size, float sizing, double scale = 1.0)
        : material(BoundingBox(vec3(0, 0, 0), size), [](const vec3&) { return 1.0; }),
          sizingGrid(int(size.x / scale), int(size.y / scale), int(size.z / scale), sizing, scale),
          volume({&material}, int(size.x), int(size.y), int(size.z)) {
        volume.setSizingField(sizingGrid.field.get());
    }
    RivelTest::FunctionField material;
    FloatGrid sizingGrid;
    Volume volume;
};
} // namespace

TEST(MesherLattice, CellsSplitWhileLargerThanTheSizing) {
    struct Case {
        const char* name;
        float sizing;
        size_t leaves;
    };
    const Case cases[] = {
        {"sizing above the cube", 100.0f, 1},
        {"sizing equal to the cube: not split", 16.0f, 1},
        {"one split", 8.0f, 8},
        {"two splits", 5.0f, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SizedVolume sv(vec3(16, 16, 16), c.sizing);
        RivelMesherImp m(&sv.volume);
        TetMesh* mesh = nullptr;
        RivelTest::capture([&] { mesh = m.createBackgroundMesh(); });
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(m.m_tree->getAllLeaves().size(), c.leaves);
        expectConforming(*mesh, m.m_tree->bounds);
        EXPECT_EQ(m.m_sizingOracle, nullptr); // freed once the tree is refined
    }
}

TEST(MesherLattice, CellsOutsideTheDomainStayCoarse) {
    // A flat 16 x 16 x 5.7 volume: the cube reaches to z = 16, and cells from z = 5 up lie
    // outside the truncated domain box.
    SizedVolume sv(vec3(16, 16, 5.7), 2.0f);
    RivelMesherImp m(&sv.volume);
    RivelTest::capture([&] { m.createBackgroundMesh(); });
    for (OTCell* leaf : m.m_tree->getAllLeaves()) {
        if (leaf->bounds.origin.z >= 5) {
            // Refined only as far as the balance asks (the cells it splits stay unclassified).
            EXPECT_GE(leaf->bounds.size.x, 2.0) << leaf->bounds.origin.toString();
        } else if (leaf->bounds.maxCorner().z <= 5) {
            EXPECT_EQ(leaf->bounds.size.x, 2.0);
            EXPECT_EQ(leaf->domainClass, 1);
        }
    }
    expectConforming(*m.m_backgroundMesh, m.m_tree->bounds);
}

// A size that is not finite and positive counts as the volume's voxel size, with one warning line
// per build: the spacing of its first material's grid, or one unit for a field without voxels.
TEST(MesherLattice, InvalidSizesCountAsTheVolumesVoxelSize) {
    const BoundingBox box(vec3(0, 0, 0), vec3(16, 16, 16));
    RivelTest::FunctionField analytic(box, [](const vec3&) { return 1.0; });
    FloatGrid voxels(8, 8, 8, 1.0f, 2.0); // spacing 2 over the same box
    struct Case {
        const char* name;
        AbstractScalarField* material;
        size_t leaves;
        const char* voxel;
    };
    const Case cases[] = {{"analytic material", &analytic, 4096, "1"},
                          {"grid of spacing 2", voxels.field.get(), 512, "2"}};
    for (const Case& c : cases)
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.0f}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << bad);
            FloatGrid sizing(16, 16, 16, bad);
            Volume volume({c.material}, 16, 16, 16);
            volume.setSizingField(sizing.field.get());
            RivelMesherImp m(&volume);
            auto out = RivelTest::capture([&] { m.createBackgroundMesh(); });
            ASSERT_NE(m.m_tree, nullptr);
            EXPECT_EQ(m.m_tree->getAllLeaves().size(), c.leaves);
            const std::vector<std::string> lines = RivelTest::linesOf(out.err);
            ASSERT_EQ(lines.size(), 1u) << out.err;
            EXPECT_NE(lines[0].find("each counts as the voxel size " + std::string(c.voxel) + "."),
                      std::string::npos);
        }
}

// Sizes that ask for more lattice than memory holds are refused with one line, before any of it is
// built, instead of refining to the octree's last level. The limit is set low here, so that the
// refusal comes as soon as it would for sizes that ask for gigabytes.
TEST(MesherLattice, LatticeBeyondItsLimitIsRefusedBeforeItIsBuilt) {
    struct Case {
        const char* name;
        float sizing;
        bool refused;
        const char* begins;
    };
    // 512 cells of side 2 fit within 1000; 4096 of side 1 do not, nor does refinement without end.
    const Case cases[] = {
        {"within", 2.0f, false, ""},
        {"beyond", 1.0f, true,
         "Cannot create background mesh: its lattice would have 4.1e+03 cells (about 9.83e+04 tets,"},
        {"far beyond", 1e-30f, true, "Cannot create background mesh: its lattice would have more than "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SizedVolume sv(vec3(16, 16, 16), c.sizing);
        RivelMesherImp m(&sv.volume);
        m.m_maxLatticeCells = 1000;
        TetMesh* mesh = nullptr;
        auto out = RivelTest::capture([&] { mesh = m.createBackgroundMesh(); });
        EXPECT_EQ(mesh == nullptr, c.refused);
        EXPECT_EQ(m.m_backgroundMeshCreated, !c.refused);
        EXPECT_EQ(m.m_tree == nullptr, c.refused);
        if (!c.refused) {
            EXPECT_EQ(out.err, "");
            continue;
        }
        const std::vector<std::string> lines = RivelTest::linesOf(out.err);
        ASSERT_EQ(lines.size(), 1u) << out.err;
        EXPECT_EQ(lines[0].rfind(c.begins, 0), 0u) << lines[0];
        EXPECT_NE(
            lines[0].find("more than the 1e+03 cells that this mesher may make; raise the size multiplier "
                          "of the sizing field."),
            std::string::npos)
            << lines[0];
        EXPECT_EQ(out.out.find("Background mesh contains"), std::string::npos);
    }
}

// Under a limit on the process's address space (as batch systems set with ulimit -v) the memory it
// can get is what is left of that limit, however much the machine has: a lattice beyond it is
// refused with the memory line, never ended by a failed allocation. In a child process, which
// alone takes the limit.
TEST(MesherLattice, AnAddressSpaceLimitBoundsTheMemoryALatticeMayTake) {
    EXPECT_EXIT(
        {
            // The soft limit: the process's present size and a gigabyte.
            std::ifstream status("/proc/self/status");
            std::string key;
            size_t kB = 0;
            while (status >> key && !(key == "VmSize:" && status >> kB)) {
            }
            const size_t margin = size_t(1) << 30;
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(kB * 1024 + margin);
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
                std::exit(0); // cannot here
            if (kB == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::exit(4);
            const size_t left = addressSpaceLeftBytes();
            if (left > margin || left < margin / 2) std::exit(5);
            if (availableMemoryBytes() > margin) std::exit(6);

            SizedVolume sv(vec3(16, 16, 16), 1e-30f);
            RivelMesherImp m(&sv.volume);
            TetMesh* mesh = nullptr;
            auto out = RivelTest::capture([&] { mesh = m.createBackgroundMesh(); });
            const bool refused =
                mesh == nullptr && out.err.find("GB of available memory hold") != std::string::npos;
            std::exit(refused ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
}

// The lattice build checks the oracle's cell count, taken before balancing, at 24 tets a cell.
// Balancing around a tiny size adds cells (40 tets a counted cell with hostile sizes, which then ran
// out of a 4 GB address space in adjacency): the tets are checked again before adjacency, against
// the same budget.
TEST(MesherLattice, ALatticeBeyondTheBudgetInTetsGoesNoFurtherThanItsBuild) {
    const int n = 16;
    RivelTest::FunctionField material(BoundingBox(vec3(0, 0, 0), vec3(n, n, n)),
                                      [](const vec3&) { return 1.0; });
    FloatGrid sizing(n, n, n, [](int i, int j, int k) { return i + j + k == 0 ? 0.01f : 8.0f; });
    Volume volume({&material}, n, n, n);
    volume.setSizingField(sizing.field.get());
    // The cells the build counts: the smallest budget it takes.
    auto builds = [&](size_t budget, size_t* tets) {
        RivelMesherImp m(&volume);
        m.m_maxLatticeCells = budget;
        TetMesh* mesh = nullptr;
        RivelTest::capture([&] { mesh = m.createBackgroundMesh(); });
        if (mesh && tets) *tets = mesh->tets.size();
        return mesh != nullptr;
    };
    size_t tets = 0, lo = 1, hi = 1 << 20;
    ASSERT_TRUE(builds(hi, &tets));
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (builds(mid, nullptr))
            hi = mid;
        else
            lo = mid + 1;
    }
    const size_t cells = lo;
    ASSERT_GT(tets, 24 * cells) << "balancing adds too few cells here to show the fault";
    for (size_t budget : {cells, tets / 24 + 1}) {
        SCOPED_TRACE(budget);
        RivelMesherImp m(&volume);
        m.m_maxLatticeCells = budget;
        TetMesh* mesh = nullptr;
        auto out = RivelTest::capture([&] {
            mesh = m.createBackgroundMesh();
            m.buildAdjacency(false);
        });
        ASSERT_NE(mesh, nullptr) << out.err;
        const bool fits = tets <= 24 * budget;
        EXPECT_EQ(m.m_adjacencyBuilt, fits);
        EXPECT_EQ(out.err.find("Cannot mesh the background lattice: its ") != std::string::npos, !fits)
            << out.err;
    }
}

TEST(MesherLattice, TetrahedraOfARefinedLatticeArePositiveAndTileTheCube) {
    // Sizing that shrinks towards one corner: many levels side by side.
    const int n = 16;
    RivelTest::FunctionField material(BoundingBox(vec3(0, 0, 0), vec3(n, n, n)),
                                      [](const vec3&) { return 1.0; });
    FloatGrid sizing(n, n, n, [](int i, int j, int k) { return 0.6f + 0.5f * float(i + j + k); });
    Volume volume({&material}, n, n, n);
    volume.setSizingField(sizing.field.get());
    RivelMesherImp m(&volume);
    RivelTest::capture([&] { m.createBackgroundMesh(); });
    EXPECT_GT(m.m_tree->getAllLeaves().size(), 50u);
    EXPECT_EQ(twoLevelJumps(*m.m_tree), 0u);
    expectConforming(*m.m_backgroundMesh, m.m_tree->bounds);
}

// Stage 1 finds its lattice vertices by exact position on an octree at the origin, and writes the
// leaves' tets down on its threads before it makes them in leaf order; through the tolerance map
// (which a warp entry forces) the tets are made one leaf after another. Every way gives the same
// vertices and tets, in the same order, over more leaves than one round of the parallel build.
TEST(MesherLattice, ExactPositionsOnAnyThreadsAndTheToleranceMapBuildTheSameLattice) {
    auto build = [](bool throughToleranceMap, int threads, size_t& leaves) {
        RivelMesherImp m;
        m.m_threadCount = threads;
        Octree* tree = new Octree(BoundingBox(vec3(0, 0, 0), vec3(7, 7, 7)));
        std::mt19937 random(7);
        std::vector<OTCell*> cells{tree->root()};
        for (int i = 0; i < 330; ++i) {
            OTCell* c = cells[random() % cells.size()];
            if (c->hasChildren() || c->level < 6) continue;
            c->subdivide();
            for (OTCell* child : c->children) cells.push_back(child);
        }
        m.m_tree = tree;
        RivelTest::capture([&] { m.balanceOctreeNew(); });
        leaves = tree->getAllLeaves().size();
        if (throughToleranceMap) m.m_warpMap[vec3(-5, -5, -5)] = vec3(-5, -5, -5);
        TetMesh* mesh = latticeOver(m, tree);
        m.m_warpMap.clear();
        std::vector<double> dump;
        for (const Vertex* v : mesh->verts)
            dump.insert(dump.end(), {v->pos.x, v->pos.y, v->pos.z, double(v->isCenter)});
        for (const Tet* t : mesh->tets) {
            for (const Vertex* v : t->verts) dump.push_back(v ? v->index : -1);
            dump.push_back(t->material);
        }
        return dump;
    };
    size_t leaves = 0;
    const std::vector<double> tolerant = build(true, 1, leaves);
    EXPECT_GT(leaves, 4096u);
    for (int threads : {1, 5}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(build(false, threads, leaves) == tolerant);
    }
}
