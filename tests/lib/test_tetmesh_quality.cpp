#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <set>

#include "Allocations.h"
#include "Capture.h"
#include "MeshFixtures.h"
#include "PipelineFixtures.h"
#include "RivelMesher.h"
#include "TetMesh.h"

using namespace Rivel;
using namespace RivelTest;

namespace {

const double ACOS_THIRD_DEGREES = std::acos(1.0 / 3) * 180 / M_PI; // 70.5287...

// The bad-tet report leaves standard output in fixed notation; later tests want it back.
void restoreCout() {
    std::cout.unsetf(std::ios::floatfield);
    std::cout.precision(6);
}

// After a removal: tets numbered by position, incident lists and neighbour slots only name
// remaining tets, and the adjacency is that of the remaining tets.
void expectConsistentAfterRemoval(TetMesh& mesh, size_t vertexCount) {
    EXPECT_EQ(mesh.verts.size(), vertexCount); // vertices are never removed
    std::set<const Tet*> alive(mesh.tets.begin(), mesh.tets.end());
    for (size_t j = 0; j < mesh.tets.size(); ++j) {
        const Tet* t = mesh.tets[j];
        EXPECT_EQ(t->index, int(j));
        for (int i = 0; i < 4; ++i) {
            if (!t->tets[i]) continue;
            EXPECT_TRUE(alive.count(t->tets[i]));
            bool mutual = false;
            for (const Tet* back : t->tets[i]->tets) mutual |= back == t;
            EXPECT_TRUE(mutual);
        }
    }
    size_t incidences = 0;
    for (const Vertex* v : mesh.verts)
        for (const Tet* t : v->tets) {
            EXPECT_TRUE(alive.count(t));
            ++incidences;
        }
    EXPECT_EQ(incidences, 4 * mesh.tets.size());
    EXPECT_EQ(mesh.halfFaceCount(), 4 * mesh.tets.size());
    size_t faceSlots = 0;
    for (const Face* f : mesh.faces) {
        for (int s = 0; s < 2; ++s) {
            if (f->tets[s] < 0) continue;
            ASSERT_LT(size_t(f->tets[s]), mesh.tets.size());
            EXPECT_EQ(mesh.tets[size_t(f->tets[s])]->faces[f->faceIndex[s]], f);
            ++faceSlots;
        }
    }
    EXPECT_EQ(faceSlots, 4 * mesh.tets.size());
}

std::unique_ptr<TetMesh> cubeWithAdjacency(const int materials[5]) {
    auto mesh = fiveTetCube(materials);
    capture([&] {
        mesh->constructFaces();
        mesh->constructBottomUpIncidences(false);
    });
    return mesh;
}

} // namespace

TEST(Angles, RegularTetHasTheShortenedConstantsAngleEverywhere) {
    auto mesh = meshOf({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}, {{{0, 1, 2, 3}, 0}});
    const Tet* t = mesh->tets[0];
    const float lo = t->minAngle(), hi = t->maxAngle();
    // The shortened constant puts the angle a hair below the exact value, within a float step.
    EXPECT_LE(double(lo), ACOS_THIRD_DEGREES + 4e-6);
    EXPECT_NEAR(double(lo), ACOS_THIRD_DEGREES, 8e-6);
    EXPECT_EQ(lo, hi);
    EXPECT_EQ(mesh->computeAngles(), double(hi));
    EXPECT_EQ(mesh->min_angle, double(lo));
    EXPECT_EQ(mesh->max_angle, double(hi));
    EXPECT_FALSE(mesh->tets[0]->bad);
}

TEST(Angles, RightCornerTetAndASnappedVertex) {
    // Right angles along the three edges at the corner, acos(1/sqrt(3)) along the slanted face.
    auto mesh = meshOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {5, 5, 5}}, {{{0, 1, 2, 4}, 0}});
    mesh->verts[4]->parent = mesh->verts[3]; // the tet is measured at its roots
    const Tet* t = mesh->tets[0];
    EXPECT_NEAR(t->maxAngle(), 90.0, 1e-4);
    EXPECT_NEAR(t->minAngle(), std::acos(1 / std::sqrt(3.0)) * 180 / M_PI, 1e-4);
    EXPECT_NEAR(mesh->computeAngles(), 90.0, 1e-4);
}

TEST(Angles, FlatTetsAreFlaggedOnceAndReported) {
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {2, 2, 0}},
                       {{{0, 1, 2, 4}, 0}, {{0, 1, 2, 3}, 0}, {{0, 1, 3, 5}, 0}});
    mesh->verts[1]->order = 1;
    mesh->verts[2]->order = 2;
    mesh->verts[3]->order = 3;
    mesh->verts[2]->exterior = 1;
    Captured io = capture([&] { mesh->computeAngles(); });
    restoreCout();
    EXPECT_EQ(linesOf(io.out),
              (std::vector<std::string>{
                  "bad tet, vert orders { 0, 1, 2, 3 } ",
                  "\t vertex positions: {0.000 0.000 0.000, 1.000 0.000 0.000, 0.000 1.000 0.000, "
                  "1.000 1.000 0.000} ",
                  "\t exterior?: {0, 0, 1, 0} ",
              }));
    EXPECT_FALSE(mesh->tets[0]->bad);
    EXPECT_TRUE(mesh->tets[1]->bad);
    EXPECT_FALSE(mesh->tets[2]->bad); // a later flat tet no longer raises the maximum
    EXPECT_EQ(mesh->max_angle, 180.0);
    // Opposite normals give a tiny negative angle through the shortened constant.
    EXPECT_LT(mesh->min_angle, 0.0);
    EXPECT_GT(mesh->min_angle, -1e-6);
    // A second call recomputes the extremes and keeps the flag.
    capture([&] { mesh->computeAngles(); });
    restoreCout();
    EXPECT_TRUE(mesh->tets[1]->bad);
    EXPECT_EQ(mesh->max_angle, 180.0);
}

TEST(Angles, EmptyMeshGives180And0) {
    TetMesh mesh;
    EXPECT_EQ(mesh.computeAngles(), 0.0);
    EXPECT_EQ(mesh.min_angle, 180.0);
    EXPECT_EQ(mesh.max_angle, 0.0);
    EXPECT_EQ(mesh.small_angle_tets, 0u);
}

TEST(Angles, TetsWithAnAngleBelowFiveDegreesAreCounted) {
    // A regular tet, a right corner tet, a sliver whose apex lies 0.025 above its unit base
    // (angles down to 4.8 degrees along it) and a flat tet; then the sliver raised to 9.5.
    auto mesh = meshOf({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                        {0, 0, 1}, {0.3, 0.3, 0.025}, {1, 1, 0}},
                       {{{0, 1, 2, 3}, 0}, {{5, 6, 7, 4}, 0}, {{4, 5, 6, 8}, 0}, {{4, 5, 6, 9}, 0}});
    capture([&] { mesh->computeAngles(); });
    EXPECT_EQ(mesh->small_angle_tets, 2u);
    mesh->verts[8]->pos.z = 0.05;
    capture([&] { mesh->computeAngles(); });
    EXPECT_EQ(mesh->small_angle_tets, 1u);
    EXPECT_GT(mesh->tets[2]->minAngle(), 5.0f);
}

TEST(Angles, AgreeWithTetGenOnItsOwnMesh) {
    if (!haveProgram("tetgen")) GTEST_SKIP() << "tetgen is not installed: no independent dihedral angles";
    const std::string base = dataDir() + "/tetgen-two-cubes/two-cubes.1";
    const std::string dir = scratchDir("tetgen-angles");
    ASSERT_EQ(runCommand("cp '" + base + ".node' '" + base + ".ele' '" + dir + "/'"), 0);
    std::string out;
    runCommand("cd '" + dir + "' && tetgen -rNEFV two-cubes.1", &out);
    const size_t at = out.find("Smallest dihedral:");
    ASSERT_NE(at, std::string::npos) << out;
    double smallest = 0, largest = 0;
    ASSERT_EQ(
        std::sscanf(out.c_str() + at, "Smallest dihedral: %lf | Largest dihedral: %lf", &smallest, &largest),
        2);

    TetMesh* raw = nullptr;
    capture([&] { raw = TetMesh::createFromNodeElePair(base + ".node", base + ".ele"); });
    std::unique_ptr<TetMesh> mesh(raw);
    ASSERT_TRUE(mesh);
    mesh->computeAngles();
    // TetGen prints five or so significant digits.
    EXPECT_NEAR(mesh->min_angle, smallest, 1e-3);
    EXPECT_NEAR(mesh->max_angle, largest, 1e-3);
    for (const Tet* t : mesh->tets) {
        EXPECT_GE(t->minAngle(), float(mesh->min_angle));
        EXPECT_LE(t->maxAngle(), float(mesh->max_angle));
    }
}

// Every case leaves the remaining tets connected: the adjacency walk builds one component only.
TEST(Removal, EachOperationCountsReportsAndRebuilds) {
    struct Case {
        const char* name;
        int materials[5];
        std::function<void(TetMesh&)> prepare;
        std::function<void(TetMesh&)> remove;
        size_t removed;
        const char* message;
    };
    BoundingBox cornerBox(vec3(0.5, 0.5, 0.5), vec3(0.5, 0.5, 0.5));
    Vertex genuineCut, snappedCut, lattice;
    genuineCut.order = 1;
    snappedCut.order = 1;
    snappedCut.parent = &lattice; // its root is a lattice vertex: order 0
    auto setCut = [](TetMesh& m, int a, int b, Vertex* cut) {
        m.halfEdges.at({a, b})->cut = cut;
        m.halfEdges.at({b, a})->cut = cut;
    };
    const Case cases[] = {
        {"external, one corner tet",
         {0, 0, 0, 0, 0},
         [](TetMesh& m) {
             for (int k : {0, 1, 3, 5}) m.verts[size_t(k)]->exterior = 1;
         },
         [](TetMesh& m) { m.removeExternalTets(); },
         1,
         "Removed 1 external tets from mesh."},
        {"external, all",
         {0, 0, 0, 0, 0},
         [](TetMesh& m) {
             for (Vertex* v : m.verts) v->exterior = 1;
         },
         [](TetMesh& m) { m.removeExternalTets(); },
         5,
         "Removed 5 external tets from mesh."},
        {"locked",
         {0, 0, 0, 0, 0},
         [&](TetMesh& m) {
             setCut(m, 5, 7, &genuineCut);
             setCut(m, 2, 6, &snappedCut);
         },
         [](TetMesh& m) { m.removeLockedTets(); },
         1,
         "Removed 1 locked tets from mesh."},
        {"material 1",
         {1, 0, 1, 2, 0},
         [](TetMesh&) {},
         [](TetMesh& m) { m.removeMaterial(1); },
         2,
         "Removed 2 material 1 tets from mesh."},
        {"unset material",
         {0, 1, 2, -1, 1},
         [](TetMesh&) {},
         [](TetMesh& m) { m.removeMaterial(-1); },
         1,
         "Removed 1 material -1 tets from mesh."},
        {"material 255 never matches",
         {-1, -1, -1, -1, -1},
         [](TetMesh&) {},
         [](TetMesh& m) { m.removeMaterial(255); },
         0,
         "Removed 0 material 255 tets from mesh."},
        {"outside a box holding one corner",
         {0, 0, 0, 0, 0},
         [](TetMesh&) {},
         [&](TetMesh& m) { m.removeOutsideBox(cornerBox); },
         4,
         "Removed 4 tets from outside the bounds: [[0.5, 0.5, 0.5] to [1, 1, 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = cubeWithAdjacency(c.materials);
        c.prepare(*mesh);
        Captured io = capture([&] { c.remove(*mesh); });
        const std::vector<std::string> lines = linesOf(io.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.message);
        EXPECT_EQ(io.err, "");
        EXPECT_EQ(mesh->tets.size(), 5 - c.removed);
        expectConsistentAfterRemoval(*mesh, 8);
    }
}

TEST(Removal, TheBoxRemovalRebuildsVerboselyAndKeepsTetsThatTouchIt) {
    const int materials[5] = {0, 1, 2, 3, 4};
    auto mesh = cubeWithAdjacency(materials);
    BoundingBox box(vec3(0.5, 0.5, 0.5), vec3(0.5, 0.5, 0.5));
    Captured io = capture([&] { mesh->removeOutsideBox(box); });
    EXPECT_NE(io.out.find("constructing bottom up incidences\n"), std::string::npos);
    // Only the tet at corner 7 (1,1,1), on the box's maximum corner, is kept.
    ASSERT_EQ(mesh->tets.size(), 1u);
    EXPECT_EQ(int(mesh->tets[0]->material), 3);
    EXPECT_EQ(mesh->faces.size(), 4u);
}

TEST(Removal, EmptiedMeshRebuildsEmptyAdjacencyAndStaysUsable) {
    const int materials[5] = {2, 2, 2, 2, 2};
    auto mesh = cubeWithAdjacency(materials);
    capture([&] { mesh->removeMaterial(2); });
    EXPECT_TRUE(mesh->tets.empty());
    EXPECT_TRUE(mesh->faces.empty());
    EXPECT_TRUE(mesh->halfEdges.empty());
    for (const Vertex* v : mesh->verts) {
        EXPECT_TRUE(v->tets.empty());
        EXPECT_TRUE(v->halfEdges.empty());
    }
    // A second removal on the empty mesh is harmless too.
    Captured io = capture([&] { mesh->removeExternalTets(); });
    EXPECT_EQ(linesOf(io.out).back(), "Removed 0 external tets from mesh.");
    EXPECT_EQ(mesh->computeAngles(), 0.0);
}

TEST(Removal, RepeatedCleanUpOfAMesherMeshHoldsNoMoreMemory) {
    if (!RivelTest::Allocations::available())
        GTEST_SKIP() << "needs the sanitizer build's allocator statistics";
    // A ball in a cube that is no power of two wide, so the lattice reaches outside it.
    const vec3 centre(2.5, 2.5, 2.5);
    AnalyticVolume ball(5, {[&](const vec3& p) { return 1.5 - length(p - centre); },
                            [&](const vec3& p) { return length(p - centre) - 1.5; }},
                        1.0f);
    RivelMesher mesher(ball.volume.get());
    capture([&] { mesher.createTetMesh(false); });
    ASSERT_TRUE(mesher.stencilsDone());
    std::unique_ptr<TetMesh> owned(mesher.getTetMesh()); // handed out: ours to free
    TetMesh& mesh = *owned;
    auto liveNow = [] { return static_cast<long long>(RivelTest::Allocations::liveBytes()); };

    // The first command frees what it takes out; its rebuild keeps the lattice's half-edges and
    // half-faces, which the interface points link into. Every repeat replaces only its own
    // rebuild, so the heap stays as the first command left it (or shrinks, as tets go).
    struct Command {
        const char* name;
        std::function<void()> run;
    };
    const Command commands[] = {{"remove external tets", [&] { mesh.removeExternalTets(); }},
                                {"remove locked tets", [&] { mesh.removeLockedTets(); }}};
    const size_t tetsBefore = mesh.tets.size();
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        capture(c.run);
        const long long first = liveNow();
        for (int i = 1; i <= 5; ++i) {
            capture(c.run);
            EXPECT_LT(liveNow(), first + 1024) << "repeat " << i;
        }
    }
    EXPECT_LT(mesh.tets.size(), tetsBefore); // the commands did take tets out
    capture([&] { owned.reset(); });
}

TEST(Removal, RemoveTetUnlinksOnlyThatTet) {
    // The second tet repeats vertex 0: it leaves that vertex's list once per slot.
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}, 0}});
    Tet* repeated = new Tet(mesh->verts[0], mesh->verts[0], mesh->verts[1], mesh->verts[2], 0);
    repeated->index = 1;
    mesh->tets.push_back(repeated);
    ASSERT_EQ(mesh->verts[0]->tets.size(), 3u);
    auto next = mesh->removeTet(mesh->tets.begin() + 1);
    EXPECT_EQ(next, mesh->tets.end());
    delete repeated; // removeTet hands the tet back to the caller
    EXPECT_EQ(mesh->verts[0]->tets, std::vector<Tet*>{mesh->tets[0]});
    EXPECT_EQ(mesh->verts[1]->tets, std::vector<Tet*>{mesh->tets[0]});
    EXPECT_EQ(mesh->tets[0]->index, 0);

    Tet* first = mesh->tets[0];
    mesh->removeTet(0); // the int overload does nothing
    EXPECT_EQ(mesh->tets.size(), 1u);
    EXPECT_EQ(mesh->tets[0], first);
}
