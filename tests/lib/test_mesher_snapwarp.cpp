// Stage 7 of the mesher, snap and warp: the warp of lattice vertices onto the interface points
// that violate them, the conforming and projection of the points that follow, the degeneracy
// resolutions and the edge and face phases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Capture.h"
#include "MesherFixtures.h"
#include "PipelineFixtures.h"
#include "RivelMesherImp.h"

using namespace Rivel;
using RivelTest::capture;
using RivelTest::FloatGrid;
using RivelTest::FunctionField;

namespace {

bool isFinite(const vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Interface points made by a test: the lattice reaches them only through its pointers, so the
// test owns them.
struct PointStore {
    std::vector<std::unique_ptr<Vertex>> points;
    Vertex* make(const vec3& p, int order, int materials = 2) {
        points.push_back(std::make_unique<Vertex>(materials));
        Vertex* x = points.back().get();
        x->pos = p;
        x->order = order;
        return x;
    }
};

// A mesh built tet by tet, with adjacency and alphas of 0.4, on a mesher without a volume.
struct HandMesh : PointStore {
    HandMesh(const std::vector<vec3>& corners, const std::vector<std::array<int, 4>>& tetCorners) {
        mesh = new TetMesh();
        imp.m_backgroundMesh = mesh; // the mesher frees it
        for (const vec3& p : corners) {
            verts.push_back(new Vertex());
            verts.back()->pos = p;
        }
        for (const auto& c : tetCorners)
            mesh->createTet(verts[c[0]], verts[c[1]], verts[c[2]], verts[c[3]], 0);
        capture([&] {
            mesh->constructFaces();
            mesh->constructBottomUpIncidences(false);
        });
        for (auto& entry : mesh->halfEdges) entry.second->alpha = 0.4f;
    }
    HalfEdge* edge(int from, int to) { return mesh->halfEdges.at({verts[from]->index, verts[to]->index}); }
    Vertex* setCut(int a, int b, const vec3& p) {
        Vertex* k = make(p, 1);
        edge(a, b)->cut = edge(b, a)->cut = k;
        return k;
    }
    // The half-face of tet t opposite its corner i.
    HalfFace* face(int t, int i) { return mesh->halfFaceOf(mesh->tets[size_t(t)], i); }
    Vertex* setTriple(HalfFace* f, const vec3& p) {
        Vertex* x = make(p, 2);
        f->triple = x;
        if (f->mate) f->mate->triple = x;
        return x;
    }
    Vertex* setQuadruple(int t, const vec3& p) { return mesh->tets[size_t(t)]->quadruple = make(p, 3); }

    RivelMesherImp imp;
    TetMesh* mesh;
    std::vector<Vertex*> verts;
};

// The corner tet (0,0,0), (0,1,0), (1,0,0), (0,0,1) scaled by `side`: positive volume.
HandMesh cornerTet(double side = 1) {
    return HandMesh({vec3(0, 0, 0), vec3(0, side, 0), vec3(side, 0, 0), vec3(0, 0, side)}, {{0, 1, 2, 3}});
}

// A lattice from stages 1 to 4 of a 4-cube with cells of side 2 and two materials split by the
// plane x = c (material 0 below). Interface points are placed by the tests.
struct PlanarLattice : PointStore {
    static constexpr double c = 2.2; // a tenth of the 2-long x edges from the lattice plane x = 2
    PlanarLattice()
        : box(vec3(0, 0, 0), vec3(4, 4, 4)), m0(box, [](const vec3& p) { return c - p.x; }),
          m1(box, [](const vec3& p) { return p.x - c; }), sizing(4, 4, 4, 2.0f), volume({&m0, &m1}, 4, 4, 4),
          mesher(&volume) {
        volume.setSizingField(sizing.field.get());
        capture([&] {
            imp().createBackgroundMesh(); // not handed out: the mesher frees it
            mesher.buildAdjacency();
            mesher.sampleVolume();
            mesher.computeAlphas();
        });
    }
    RivelMesherImp& imp() { return *mesher.implementation(); }
    TetMesh& mesh() { return *imp().m_backgroundMesh; }

    // The cuts of the plane, placed exactly as the interface stage places them: at the crossing
    // of the two linear fields, marked against the end within its alpha.
    void placeCuts() {
        for (auto& entry : mesh().halfEdges) {
            HalfEdge* h = entry.second;
            Vertex* S = h->mate->vertex;
            Vertex* D = h->vertex;
            if (S->index > D->index || S->label == D->label) continue;
            double gS = S->pos.x - c, gD = D->pos.x - c;
            double t = gS / (gS - gD);
            Vertex* k = make((1 - t) * S->pos + t * D->pos, 1);
            k->membership[0] = k->membership[1] = 1;
            k->closestGeometry = t < 0.5 ? S : D;
            k->violating = t <= h->alpha || t >= double(1.0f - h->mate->alpha);
            h->cut = h->mate->cut = k;
        }
        imp().m_interfacesComputed = imp().m_generalized = true;
    }

    BoundingBox box;
    FunctionField m0, m1;
    FloatGrid sizing;
    Volume volume;
    RivelMesher mesher;
};

// Every interface point the lattice holds, and every lattice vertex.
std::vector<Vertex*> everyPoint(TetMesh& mesh) {
    std::vector<Vertex*> all(mesh.verts.begin(), mesh.verts.end());
    for (auto& entry : mesh.halfEdges)
        if (entry.second->cut) all.push_back(entry.second->cut);
    for (size_t i = 0; i < mesh.halfFaceCount(); ++i)
        if (mesh.halfFaces[i].triple) all.push_back(mesh.halfFaces[i].triple);
    for (Tet* t : mesh.tets)
        if (t->quadruple) all.push_back(t->quadruple);
    return all;
}

} // namespace

// ---- the stage on a planar interface

TEST(SnapWarpPlanar, VertexATenthOfAnEdgeFromThePlaneIsWarpedOntoIt) {
    PlanarLattice L;
    L.placeCuts();
    std::vector<vec3> before;
    std::vector<bool> violated;
    for (Vertex* v : L.mesh().verts) {
        before.push_back(v->pos);
        bool hit = false;
        for (HalfEdge* e : v->halfEdges)
            hit = hit || (e->cut && e->cut->violating && e->cut->closestGeometry == v);
        violated.push_back(hit);
    }
    // The vertices of the lattice plane x = 2 hold the 2-long x edges with the cut at a tenth.
    size_t tenth = 0;
    for (Vertex* v : L.mesh().verts) tenth += v->pos.x == 2;
    ASSERT_GT(tenth, 0u);

    auto out = capture([&] { L.mesher.snapsAndWarp(); });
    EXPECT_TRUE(L.mesher.snapsAndWarpsDone());
    EXPECT_EQ(out.err, "");

    for (size_t i = 0; i < L.mesh().verts.size(); ++i) {
        Vertex* v = L.mesh().verts[i];
        SCOPED_TRACE(before[i].toString());
        EXPECT_TRUE(v->warped);
        EXPECT_EQ(v->parent, nullptr);
        if (before[i].x == 2) {
            EXPECT_TRUE(violated[i]);
            EXPECT_NEAR(v->pos.x, PlanarLattice::c, 1e-12);
        } else if (!violated[i]) {
            EXPECT_EQ(v->pos, before[i]);
        }
    }
    // The plane stays the interface: every cut is on it, every tet still positive.
    for (auto& entry : L.mesh().halfEdges) {
        Vertex* k = entry.second->cut;
        if (k) {
            EXPECT_NEAR(k->rootPos().x, PlanarLattice::c, 1e-12);
        }
    }
    for (Tet* t : L.mesh().tets) EXPECT_GT(t->volume(), 0);
    for (Vertex* p : everyPoint(L.mesh())) EXPECT_TRUE(isFinite(p->rootPos()));
}

TEST(SnapWarpPlanar, StagePrintsItsPhaseLinesVerboseOrQuiet) {
    PlanarLattice L;
    L.placeCuts();
    const std::string count = std::to_string(L.mesh().verts.size());
    const std::string phases = "preparing to examine " + count +
                               " verts\nPhase 1 Complete\nPhase 2 Complete\n"
                               "Phase 3 Complete\n";
    EXPECT_EQ(capture([&] { L.mesher.snapsAndWarp(); }).out,
              "Beginning Snapping and Warping...\n" + phases + "Snapping/warping complete.\n");
    PlanarLattice quiet;
    quiet.placeCuts();
    EXPECT_EQ(capture([&] { quiet.imp().snapAndWarpViolations(false); }).out, phases);
    EXPECT_TRUE(quiet.imp().m_snapsAndWarpsDone);
}

TEST(SnapWarpPlanar, InterfaceStageCutsStayOnThePlaneAndTheMeshFillsTheBox) {
    // The same planar interface through the real interface and generalization stages, then the
    // stencil fill: the plane is met to float precision (the fields are sampled as floats).
    PlanarLattice L;
    capture([&] {
        L.mesher.computeInterfaces();
        L.mesher.generalizeTets();
    });
    ASSERT_TRUE(L.mesher.generalized());
    auto out = capture([&] { L.mesher.snapsAndWarp(); });
    EXPECT_EQ(out.err, "");
    for (Vertex* v : L.mesh().verts) {
        EXPECT_TRUE(isFinite(v->pos));
        if (v->pos.x > 1.9 && v->pos.x < 2.3) {
            EXPECT_NEAR(v->pos.x, PlanarLattice::c, 1e-6);
        }
    }
    for (auto& entry : L.mesh().halfEdges) {
        Vertex* k = entry.second->cut;
        if (k && k->order == 1) {
            EXPECT_NEAR(k->rootPos().x, PlanarLattice::c, 1e-6);
        }
    }
    for (Tet* t : L.mesh().tets) EXPECT_GT(t->volume(), 0);

    capture([&] { L.mesher.stencilTets(); });
    RivelTest::MeshReport r = RivelTest::inspectMesh(L.mesh(), L.box);
    RivelTest::expectSoundMesh(r, 64);
    EXPECT_NEAR(r.materialVolume[0], PlanarLattice::c * 16, 1e-6 * 64);

    // The finished mesh is no lattice any more: a second snap and warp refuses and changes nothing.
    std::vector<vec3> positions;
    for (Vertex* v : L.mesh().verts) positions.push_back(v->rootPos());
    auto again = capture([&] { L.mesher.snapsAndWarp(); });
    EXPECT_EQ(again.err, "Cannot snap and warp: the stencils of this lattice are already filled.\n");
    EXPECT_EQ(again.out, "");
    for (size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(L.mesh().verts[i]->rootPos(), positions[i]);
}

// Sides of two oblique planes through an 8-cube.
double sx(const vec3& p) {
    return 4.3 - p.x - 0.15 * p.y;
}
double sy(const vec3& p) {
    return 3.7 - p.y + 0.1 * p.x - 0.12 * p.z;
}

TEST(SnapWarpBoundary, VerticesOnTheBoxMoveOnlyAlongIt) {
    // Four materials in the quadrants of x = 4.3, y = 3.7 over an 8-cube: the interfaces reach the
    // box's faces, and so do the warps of the lattice vertices there.
    RivelTest::AnalyticVolume av(
        8,
        {[](const vec3& p) { return sx(p) + sy(p); }, [](const vec3& p) { return -sx(p) + sy(p); },
         [](const vec3& p) { return sx(p) - sy(p); }, [](const vec3& p) { return -sx(p) - sy(p); }},
        1.5f);
    RivelTest::Lattice L(av.volume.get());
    std::vector<vec3> before;
    for (Vertex* v : L.mesh->verts) before.push_back(v->pos);
    capture([&] {
        L.imp.computeInterfaces(false);
        L.imp.generalizeTets(false);
        L.imp.snapAndWarpViolations(false);
    });
    size_t moved = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const vec3& p = L.mesh->verts[i]->pos;
        if (p != before[i]) ++moved;
        for (std::uint64_t c = 0; c < 3; ++c)
            if (before[i][c] == 0 || before[i][c] == 8) {
                EXPECT_EQ(p[c], before[i][c]) << before[i].toString();
            }
    }
    EXPECT_GT(moved, 0u);
    L.stencil();
    RivelTest::expectSoundMesh(RivelTest::inspectMesh(*L.mesh, av.box), av.cubeVolume());
}

// ---- missing points and degenerate geometry

TEST(SnapWarpRobustness, MissingInterfacePointsAreSkipped) {
    // No interface point at all: nothing moves, every vertex is visited.
    PlanarLattice empty;
    empty.imp().m_interfacesComputed = empty.imp().m_generalized = true;
    std::vector<vec3> before;
    for (Vertex* v : empty.mesh().verts) before.push_back(v->pos);
    auto out = capture([&] { empty.mesher.snapsAndWarp(); });
    EXPECT_EQ(out.err, "");
    EXPECT_TRUE(empty.mesher.snapsAndWarpsDone());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(empty.mesh().verts[i]->pos, before[i]);
        EXPECT_TRUE(empty.mesh().verts[i]->warped);
    }

    // Cuts, but only some faces with triples and some tets with quadruples; a violating cut
    // that names no vertex; triples and quadruples marked against edges and faces they do not
    // hold. The stage runs through and commits only defined positions.
    PlanarLattice partial;
    partial.placeCuts();
    TetMesh& mesh = partial.mesh();
    for (size_t i = 0; i < mesh.halfFaceCount(); i += 3) {
        HalfFace* f = &mesh.halfFaces[i];
        int cuts = 0;
        vec3 sum;
        for (HalfEdge* h : f->halfEdges)
            if (h->cut) {
                ++cuts;
                sum += h->cut->pos;
            }
        if (cuts != 2 || f->triple) continue;
        Vertex* t = partial.make(sum / 2.0, 2);
        t->violating = 1;
        t->closestGeometry = f->halfEdges[0];
        f->triple = t;
        if (f->mate) f->mate->triple = t;
    }
    for (size_t i = 0; i < mesh.tets.size(); i += 2) {
        Tet* t = mesh.tets[i];
        vec3 c = 0.25 * (((t->verts[0]->pos + t->verts[1]->pos) + t->verts[2]->pos) + t->verts[3]->pos);
        t->quadruple = partial.make(c, 3);
        t->quadruple->violating = 1;
        t->quadruple->closestGeometry = mesh.halfFaceOf(t, 0);
    }
    for (auto& entry : mesh.halfEdges) {
        Vertex* k = entry.second->cut;
        if (k && k->violating) {
            k->closestGeometry = nullptr;
            break;
        }
    }
    capture([&] { partial.mesher.snapsAndWarp(); });
    EXPECT_TRUE(partial.mesher.snapsAndWarpsDone());
    for (Vertex* p : everyPoint(mesh)) EXPECT_TRUE(isFinite(p->rootPos()));
}

TEST(SnapWarpRobustness, DegenerateMovedFaceKeepsTheStagedPositionAndGoesOn) {
    HandMesh h = cornerTet();
    HalfFace* f = h.face(0, 3); // corners 0, 1, 2 in the plane z = 0
    Vertex* T = h.setTriple(f, vec3(0.3, 0.3, 0));
    // W on the line through the other two corners (0,1,0) and (1,0,0): the moved face is flat.
    const vec3 W(0.5, 0.5, 0);
    struct Case {
        const char* name;
        vec3 staged;
        vec3 expected;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"finite staged position is kept", vec3(0.25, 0.35, 0), vec3(0.25, 0.35, 0)},
        {"undefined staged position falls back to the unmoved one", vec3(nan, 0, 0), vec3(0.3, 0.3, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T->nextPos = c.staged;
        T->conformedEdge = f->halfEdges[0];
        auto out = capture([&] { h.imp.conformTriple(f, h.verts[0], W); });
        EXPECT_EQ(out.err, "Error Conforming Triple!\n");
        EXPECT_EQ(T->nextPos, c.expected);
        EXPECT_EQ(T->conformedEdge, nullptr);
    }
}

TEST(SnapWarpRobustness, DegenerateMovedTetStagesTheUnmovedQuadruple) {
    HandMesh h = cornerTet();
    Vertex* Q = h.setQuadruple(0, vec3(0.2, 0.2, 0.2));
    Q->conformedFace = h.face(0, 0);
    // W in the plane of the other three corners.
    capture([&] { h.imp.conformQuadruple(h.mesh->tets[0], h.verts[0], vec3(0, 0.5, 0.5)); });
    EXPECT_EQ(Q->nextPos, vec3(0.2, 0.2, 0.2));
    EXPECT_EQ(Q->conformedFace, nullptr);
    EXPECT_EQ(Q->conformedEdge, nullptr);
}

TEST(SnapWarpRobustness, WarpThatWouldFlattenOrInvertATetIsNotMade) {
    // Every point around an inner lattice vertex v, and one point that (artificially) pulls v
    // onto its neighbour, which flattens the tets at that edge, or past the far face of a tet.
    for (bool past : {false, true}) {
        SCOPED_TRACE(past ? "past a far face" : "onto a neighbour");
        PlanarLattice L;
        TetMesh& mesh = L.mesh();
        Vertex* v = nullptr;
        for (Vertex* p : mesh.verts)
            if (p->pos == vec3(2, 2, 2)) v = p;
        ASSERT_NE(v, nullptr);
        for (HalfEdge* e : v->halfEdges) {
            Vertex* k = L.make(0.5 * (e->vertex->pos + v->pos), 1);
            k->membership[0] = 1;
            e->cut = e->mate->cut = k;
        }
        std::vector<HalfFace*> facesAtV;
        for (Tet* t : v->tets) {
            for (int i = 0; i < 4; ++i) {
                HalfFace* f = mesh.halfFaceOf(t, i);
                if (f->triple || t->verts[i] == v) continue;
                vec3 c;
                for (HalfEdge* g : f->halfEdges) c += g->vertex->pos;
                f->triple = L.make(c / 3.0, 2);
                if (f->mate) f->mate->triple = f->triple;
                facesAtV.push_back(f);
            }
            t->quadruple = L.make(
                0.25 * (((t->verts[0]->pos + t->verts[1]->pos) + t->verts[2]->pos) + t->verts[3]->pos), 3);
        }
        Vertex* pull;
        if (past) {
            Tet* t = v->tets[0];
            int i = 0;
            while (t->verts[i] != v) ++i;
            vec3 far; // the centroid of the face opposite v, then a little beyond it
            for (HalfEdge* g : mesh.halfFaceOf(t, i)->halfEdges) far += g->vertex->pos;
            far = far / 3.0;
            pull = facesAtV[0]->triple;
            pull->pos = v->pos + 1.2 * (far - v->pos);
        } else {
            pull = v->halfEdges[0]->cut;
            pull->pos = v->halfEdges[0]->vertex->pos;
        }
        pull->violating = 1;
        pull->closestGeometry = v;
        const vec3 before = v->pos;
        auto out = capture([&] { L.imp().snapAndWarpForViolatedVertex(v); });
        EXPECT_EQ(out.err, "");
        EXPECT_EQ(v->pos, before);
        EXPECT_EQ(pull->root(), v);
        for (Tet* t : mesh.tets) EXPECT_GT(t->volume(), 0);
        for (Vertex* p : everyPoint(mesh)) EXPECT_TRUE(isFinite(p->rootPos())) << p->rootPos().toString();
    }
}

// ---- the warp point

TEST(SnapWarpVertex, WarpPointIsTheSingleQuadrupleElseTheSingleTripleElseTheMean) {
    struct Case {
        const char* name;
        int cuts, triples, quadruples;
        const char* expected; // "q", "t" or "mean"
    };
    const Case cases[] = {{"one cut", 1, 0, 0, "mean"},
                          {"one triple and two cuts", 2, 1, 0, "t"},
                          {"two triples and one cut", 1, 2, 0, "mean"},
                          {"one quadruple, a triple and cuts", 2, 1, 1, "q"},
                          {"two quadruples", 0, 0, 2, "mean"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanarLattice L;
        TetMesh& mesh = L.mesh();
        Vertex* v = nullptr;
        for (Vertex* p : mesh.verts)
            if (p->pos == vec3(2, 2, 2)) v = p;
        ASSERT_NE(v, nullptr);
        std::vector<Vertex*> pulling;
        auto violator = [&](Vertex* x) {
            x->violating = 1;
            x->closestGeometry = v;
            pulling.push_back(x);
            return x;
        };
        for (int i = 0; i < c.cuts; ++i) {
            HalfEdge* e = v->halfEdges[size_t(i)];
            e->cut = e->mate->cut = violator(L.make(v->pos + 0.1 * (e->vertex->pos - v->pos), 1));
        }
        std::vector<HalfFace*> faces = mesh.facesAroundVertex(v);
        Vertex* triple = nullptr;
        for (int i = 0; i < c.triples; ++i) {
            HalfFace* f = faces[size_t(5 * i)];
            vec3 centroid = (1.0 / 3) * ((f->halfEdges[0]->vertex->pos + f->halfEdges[1]->vertex->pos) +
                                         f->halfEdges[2]->vertex->pos);
            triple = violator(L.make(v->pos + 0.1 * (centroid - v->pos), 2));
            f->triple = triple;
            if (f->mate) f->mate->triple = triple;
        }
        Vertex* quadruple = nullptr;
        for (int i = 0; i < c.quadruples; ++i) {
            Tet* t = v->tets[size_t(3 * i)];
            vec3 centroid =
                0.25 * (((t->verts[0]->pos + t->verts[1]->pos) + t->verts[2]->pos) + t->verts[3]->pos);
            t->quadruple = quadruple = violator(L.make(v->pos + 0.1 * (centroid - v->pos), 3));
        }
        vec3 mean;
        for (Vertex* x : pulling) mean += x->pos;
        mean = mean / double(pulling.size());
        const vec3 expected = std::string(c.expected) == "q"   ? quadruple->pos
                              : std::string(c.expected) == "t" ? triple->pos
                                                               : mean;
        capture([&] { L.imp().snapAndWarpForViolatedVertex(v); });
        EXPECT_EQ(v->pos, expected);
        for (Vertex* x : pulling) EXPECT_EQ(x->root(), v);
    }
}

TEST(SnapWarpVertex, VertexWithoutViolationStaysButIsMarkedVisited) {
    PlanarLattice L;
    L.placeCuts();
    for (Vertex* v : L.mesh().verts) {
        if (v->pos.x != 0) continue;
        vec3 before = v->pos;
        capture([&] { L.imp().snapAndWarpForViolatedVertex(v); });
        EXPECT_EQ(v->pos, before);
        EXPECT_TRUE(v->warped);
    }
}

// ---- conforming and projecting

TEST(SnapWarpConform, QuadrupleKeepsItsPlaceInTheMovedTetOrIsPinned) {
    // v = corner 0 moves from the origin to W. The quadruple is given by its coordinates in the
    // moved tet: it stays where it is, or is pinned onto the face or edge whose coordinates lie
    // below 0.001.
    const vec3 W(-0.1, -0.1, -0.1);
    const vec3 X[4] = {W, vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, 1)};
    struct Case {
        const char* name;
        double l[4];
        int face;    // the corner opposite the face it is pinned to, or -1
        int edge[2]; // the corners of the edge it is pinned to, or -1
    };
    const Case cases[] = {{"inside", {0.25, 0.25, 0.25, 0.25}, -1, {-1, -1}},
                          {"at the face opposite v", {0.0004, 0.3, 0.3, 0.3996}, 0, {-1, -1}},
                          {"at two faces", {0.4, 0.0005, 0.0002, 0.5993}, -1, {0, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMesh h = cornerTet();
        const vec3 P = c.l[0] * X[0] + c.l[1] * X[1] + c.l[2] * X[2] + c.l[3] * X[3];
        Vertex* Q = h.setQuadruple(0, P);
        h.imp.conformQuadruple(h.mesh->tets[0], h.verts[0], W);
        EXPECT_EQ(Q->pos, P); // staged only
        const vec3 next = Q->nextPos;
        EXPECT_EQ(Q->conformedFace, c.face >= 0 ? h.face(0, c.face) : nullptr);
        if (c.face == 0) {
            EXPECT_NEAR(next.x + next.y + next.z, 1, 1e-12);
            EXPECT_GT(std::abs(P.x + P.y + P.z - 1), 1e-5); // it was not on it
        } else if (c.edge[0] >= 0) {
            ASSERT_NE(Q->conformedEdge, nullptr);
            Vertex* a = Q->conformedEdge->vertex;
            Vertex* b = Q->conformedEdge->mate->vertex;
            Vertex* x = h.verts[size_t(c.edge[0])];
            Vertex* y = h.verts[size_t(c.edge[1])];
            EXPECT_TRUE((a == x && b == y) || (a == y && b == x));
            EXPECT_NEAR(length(cross(next - W, X[3] - W)), 0, 1e-12); // on the moved edge
        } else {
            EXPECT_EQ(Q->conformedEdge, nullptr);
            EXPECT_NEAR(length(next - P), 0, 1e-12);
        }
    }
}

TEST(SnapWarpConform, TripleStagedAcrossTheFarEdgeIsPinnedOntoIt) {
    HandMesh h = cornerTet();
    HalfFace* f = h.face(0, 3); // corners 0, 1, 2 in z = 0
    Vertex* T = h.setTriple(f, vec3(0.2, 0.2, 0));
    T->nextPos = vec3(0.7, 0.6, 0); // beyond the edge from (0,1,0) to (1,0,0)
    capture([&] { h.imp.conformTriple(f, h.verts[0], vec3(0.05, 0.05, 0)); });
    ASSERT_NE(T->conformedEdge, nullptr);
    HalfEdge* e = T->conformedEdge;
    EXPECT_TRUE((e->vertex == h.verts[1] && e->mate->vertex == h.verts[2]) ||
                (e->vertex == h.verts[2] && e->mate->vertex == h.verts[1]));
    EXPECT_NEAR(T->nextPos.x + T->nextPos.y, 1.0, 1e-12); // on that edge
    EXPECT_EQ(T->nextPos.z, 0);
}

TEST(SnapWarpConform, ProjectCutStaysOnTheStretchedEdgeWhateverItsLength) {
    // Corner tet of side L; the cut of edge (0, 2) along x and the interface triangles at that
    // edge lie in the plane x = a·L. Vertex 2 moves to W.
    struct Case {
        const char* name;
        double side, a;
        vec3 W;
        bool clampedToW;
    };
    const Case cases[] = {
        {"5 long, the cut 4 units from the fixed end", 5, 0.8, vec3(4.9, 0.05, 0), false},
        {"0.5 long, the interface beyond the moved end", 0.5, 0.96, vec3(0.4, 0.005, 0), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMesh h = cornerTet(c.side);
        const double x = c.a * c.side;
        h.setCut(0, 2, vec3(x, 0, 0));
        // Edge (0, 2) is edge (0,2) of the tet: its faces are those opposite corners 1 and 3.
        h.setTriple(h.face(0, 3), vec3(x, 0.02 * c.side, 0));
        h.setTriple(h.face(0, 1), vec3(x, 0, 0.02 * c.side));
        h.setQuadruple(0, vec3(x, 0.01 * c.side, 0.01 * c.side));
        vec3 p = h.imp.projectCut(h.edge(2, 0), h.mesh->tets[0], h.verts[2], c.W);
        const vec3 dir = normalize(c.W);
        EXPECT_NEAR(length(cross(p, dir)), 0, 1e-12); // on the stretched edge's line
        if (c.clampedToW) {
            EXPECT_NEAR(length(p - c.W), 0, 1e-12);
        } else {
            EXPECT_NEAR(p.x, x, 1e-12); // where the line meets the interface
            EXPECT_GT(length(p), 1.0);
        }
    }
}

TEST(SnapWarpConform, ProjectCutOnAnEdgeAcrossTheXAxisKeepsItsParameter) {
    // The edge runs along y, so the moved direction has no x component; the cut's x differs
    // from the fixed end's by rounding only. With no interface triangle the cut stays put.
    HandMesh h({vec3(0.1, 0, 0), vec3(0.1, 5, 0), vec3(5.1, 0, 0), vec3(0.1, 0, 5)}, {{0, 1, 2, 3}});
    const double t = 0.3;
    const vec3 cut = (1 - t) * h.verts[0]->pos + t * h.verts[1]->pos;
    ASSERT_NE(cut.x, h.verts[0]->pos.x);
    h.setCut(0, 1, cut);
    vec3 p = h.imp.projectCut(h.edge(1, 0), h.mesh->tets[0], h.verts[1], vec3(0.1, 4.9, 0));
    EXPECT_EQ(p, cut);
}

TEST(SnapWarpConform, ProjectCutWithoutInnerTetOrWithAnExteriorEnd) {
    HandMesh h = cornerTet(2);
    h.setCut(0, 2, vec3(0.6, 0, 0)); // 30 % from the fixed end 0
    const vec3 W(1.8, 0.2, 0);
    vec3 p = h.imp.projectCut(h.edge(2, 0), nullptr, h.verts[2], W);
    EXPECT_NEAR(length(p - 0.3 * W), 0, 1e-12);
    h.verts[0]->exterior = 1;
    EXPECT_EQ(h.imp.projectCut(h.edge(2, 0), nullptr, h.verts[2], W), vec3(0.6, 0, 0));
}

// The star of a vertex: the octahedron of the unit points on the axes around the centre (vertex 0),
// cut into its eight positive tets. Tet 0 is the corner tet of the positive axes, (0,0,0), (0,1,0),
// (1,0,0), (0,0,1), whose faces opposite corners 1 and 3 lie in y = 0 and z = 0.
HandMesh starOfVertex() {
    const std::vector<vec3> corners = {vec3(0, 0, 0),  vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0),
                                       vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1)};
    std::vector<std::array<int, 4>> tets;
    for (int sz : {1, -1})
        for (int sy : {1, -1})
            for (int sx : {1, -1}) {
                const int x = sx > 0 ? 1 : 2, y = sy > 0 ? 3 : 4, z = sz > 0 ? 5 : 6;
                if (sx * sy * sz > 0)
                    tets.push_back({0, y, x, z});
                else
                    tets.push_back({0, x, y, z});
            }
    return HandMesh(corners, tets);
}

// A visit of the centre in which the triple of face f, at W, violates it and pulls it there.
void pullCentre(HandMesh& h, HalfFace* f, const vec3& W) {
    Vertex* pull = h.setTriple(f, W);
    pull->violating = 1;
    pull->closestGeometry = h.verts[0];
    capture([&] { h.imp.snapAndWarpForViolatedVertex(h.verts[0]); });
    ASSERT_EQ(h.verts[0]->pos, W);
}

TEST(SnapWarpFollowers, TripleFollowsTheQuadrupleConformedToItsFaceOrToAnEdgeOfIt) {
    // The triple of tet 0's face z = 0 and the tet's quadruple lie on that face: the quadruple is
    // conformed to the moved face (or to its edge between the x and y corners), and the triple
    // takes the same place (and edge) rather than a projection of its own.
    struct Case {
        const char* name;
        vec3 quadruple;
        bool onEdge;
    };
    const Case cases[] = {{"on the face", vec3(0.35, 0.4, 0), false},
                          {"on its far edge", vec3(0.5, 0.5, 0), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMesh h = starOfVertex();
        for (Tet* t : h.mesh->tets) EXPECT_GT(t->volume(), 0);
        HalfFace* f = h.face(0, 3); // corners 0, 3, 1
        Vertex* T = h.setTriple(f, vec3(0.3, 0.3, 0));
        Vertex* Q = h.setQuadruple(0, c.quadruple);
        pullCentre(h, h.face(0, 1), vec3(0, 0, 0.1)); // tet 0's face y = 0
        if (c.onEdge) {
            ASSERT_NE(Q->conformedEdge, nullptr);
            EXPECT_EQ(T->conformedEdge, Q->conformedEdge);
            EXPECT_EQ(Q->rootPos(), c.quadruple); // the far edge did not move
        } else {
            EXPECT_TRUE(Q->conformedFace == f || Q->conformedFace == f->mate);
            EXPECT_EQ(T->conformedEdge, nullptr);
            // On the moved face z = 0.1 (1 - x - y).
            EXPECT_NEAR(Q->rootPos().z, 0.1 * (1 - Q->rootPos().x - Q->rootPos().y), 1e-12);
        }
        EXPECT_EQ(T->rootPos(), Q->rootPos());
    }
}

TEST(SnapWarpFollowers, CutFollowsTheTripleConformedToItsEdge) {
    // The centre moves along the y axis to (0, -0.1, 0). The triple of tet 0's face z = 0 lies a
    // hair from the edge from the centre to (0, 1, 0) and is pinned onto it; the edge's cut takes
    // the triple's place, half way along, not a projection of its own (it would stay at 0.3).
    HandMesh h = starOfVertex();
    HalfFace* f = h.face(0, 3); // corners 0, 3, 1
    Vertex* T = h.setTriple(f, vec3(0.0004, 0.5, 0));
    Vertex* K = h.setCut(0, 3, vec3(0, 0.3, 0));
    pullCentre(h, h.face(2, 3), vec3(0, -0.1, 0)); // corners 0, 1, 4 in z = 0
    ASSERT_NE(T->conformedEdge, nullptr);
    EXPECT_TRUE(T->conformedEdge == h.edge(0, 3) || T->conformedEdge == h.edge(3, 0));
    EXPECT_EQ(T->nextPos.x, 0);
    EXPECT_EQ(T->nextPos.z, 0);
    EXPECT_NEAR(T->nextPos.y, 0.5, 0.01);
    EXPECT_EQ(K->rootPos(), T->nextPos);
}

TEST(SnapWarpConform, ProjectTripleAlongItsQuadruplesLineOntoTheMovedFace) {
    // Corner 0 of the face z = 0 moves to W = (0, 0, 0.2): the moved face is z = 0.2 (1 - x - y).
    HandMesh h = cornerTet();
    HalfFace* f = h.face(0, 3); // corners 0, 1, 2
    h.setTriple(f, vec3(0.25, 0.25, 0));
    const vec3 W(0, 0, 0.2);
    struct Case {
        const char* name;
        vec3 quadruple, expected;
    };
    const Case cases[] = {
        {"the line from the triple through the quadruple", vec3(0.25, 0.25, 0.3), vec3(0.25, 0.25, 0.1)},
        {"a quadruple on the triple", vec3(0.25, 0.25, 0.000001), vec3(0.25, 0.25, 0)},
        {"a line along the moved face", vec3(0.375, 0.125, 0), vec3(0.25, 0.25, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vertex* q = h.make(c.quadruple, 3);
        const vec3 p = h.imp.projectTriple(f, q, h.verts[0], W);
        EXPECT_NEAR(length(p - c.expected), 0, 1e-12) << p.toString();
    }
}

TEST(SnapWarpConform, InnerTetOfAnEdgeIsTheFirstWhoseHitLiesAwayFromTheCut) {
    // Two tets on the edge from a = (0,0,0) to b = (0,0,2), folded onto each other: the ray from
    // the edge's midpoint towards W = (1, 0, 1) leaves one at (0.5, 0, 1) and the other at (0.75,
    // 0, 1). A hit at the cut does not choose a tet while another tet has a hit away from it.
    const std::vector<vec3> corners = {vec3(0, 0, 0), vec3(0, 0, 2), vec3(1, -1, 0), vec3(1, 1, 0),
                                       vec3(2, 1, 0)};
    struct Case {
        const char* name;
        vec3 cut;
        int expected; // the tet
    };
    const Case cases[] = {{"the cut where the first tet is left", vec3(0.5, 0, 1), 1},
                          {"the cut where the second tet is left", vec3(0.75, 0, 1), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMesh h(corners, {{0, 1, 2, 3}, {0, 1, 2, 4}});
        h.setCut(0, 1, c.cut);
        EXPECT_EQ(h.imp.getInnerTet(h.edge(0, 1), h.verts[0], vec3(1, 0, 1)),
                  h.mesh->tets[size_t(c.expected)]);
    }
}

TEST(SnapWarpConform, ProjectCutMeetsOnlyTheInterfaceTrianglesAtTheCut) {
    // The cut of the edge from corner 0 to corner 2 (along x) sits at x = 0.5 with the triangles
    // of its two triples and the quadruple; corner 2 moves to W. The stretched edge misses those
    // triangles but crosses the triangle of another cut and triple: the cut still goes where the
    // stretched edge comes nearest its own triangles.
    HandMesh h = cornerTet();
    Vertex* K = h.setCut(0, 2, vec3(0.5, 0, 0));
    Vertex* T13 = h.setTriple(h.face(0, 3), vec3(0.5, 0.1, 0)); // corners 0, 1, 2
    Vertex* T11 = h.setTriple(h.face(0, 1), vec3(0.5, 0, 0.1)); // corners 0, 2, 3
    Vertex* Q = h.setQuadruple(0, vec3(0.5, 0.05, 0.05));
    Vertex* far = h.setCut(2, 3, vec3(0.7, 0, 0.3));
    Vertex* T10 = h.setTriple(h.face(0, 0), vec3(0.6, 0.3, 0.1)); // corners 1, 2, 3
    const vec3 W(0.9, 0.2, 0.2);
    const vec3 dir = normalize(W);
    vec3 crossing;
    float dist = 1;
    ASSERT_TRUE(triangle_intersect(far, T10, Q, vec3(), dir, crossing, dist, 0));
    ASSERT_LT(dist, 1e-9); // the stretched edge passes through that triangle
    // Where the stretched edge comes nearest the triangles at the cut.
    vec3 expected;
    float best = 10000;
    for (Vertex* R : {T13, T11}) {
        vec3 hit;
        ASSERT_TRUE(triangle_intersect(K, R, Q, vec3(), dir, hit, dist, 0));
        if (dist < best) {
            best = dist;
            expected = hit;
        }
    }
    ASSERT_GT(best, 0.01f);
    const vec3 p = h.imp.projectCut(h.edge(2, 0), h.mesh->tets[0], h.verts[2], W);
    EXPECT_EQ(p, expected);
    EXPECT_GT(length(p - crossing), 0.05);
    EXPECT_NEAR(length(cross(p, dir)), 0, 1e-12);
}

TEST(SnapWarpConform, InnerTetOfABoundaryFaceIsItsOnlyTet) {
    HandMesh h = cornerTet();
    HalfFace* f = h.face(0, 2);
    h.setTriple(f, vec3(0.2, 0, 0.2));
    EXPECT_EQ(h.imp.getInnerTet(f, h.verts[0], vec3(-1, -1, -1)), h.mesh->tets[0]);
}

// ---- degeneracies and the edge and face phases

TEST(SnapWarpDegeneracies, TripleWithTwoCutsOnTheVertexAndQuadrupleWithThreeTriples) {
    HandMesh h = cornerTet();
    Vertex* v = h.verts[0];
    Vertex* k01 = h.setCut(0, 1, vec3(0, 0.5, 0));
    Vertex* k02 = h.setCut(0, 2, vec3(0.5, 0, 0));
    Vertex* k03 = h.setCut(0, 3, vec3(0, 0, 0.5));
    h.setCut(1, 2, vec3(0.5, 0.5, 0));
    Vertex* t3 = h.setTriple(h.face(0, 3), vec3(0.3, 0.3, 0)); // corners 0, 1, 2
    Vertex* t2 = h.setTriple(h.face(0, 2), vec3(0, 0.3, 0.3)); // corners 0, 1, 3
    Vertex* q = h.setQuadruple(0, vec3(0.25, 0.25, 0.25));
    k01->parent = v;
    k02->parent = v;
    h.imp.resolveDegeneraciesAroundVertex(v);
    EXPECT_EQ(t3->root(), v);  // two of its cuts on v
    EXPECT_EQ(t2->root(), t2); // only one
    EXPECT_EQ(k03->root(), k03);
    EXPECT_EQ(q->root(), q); // one triple on v is not three

    // Three triples on v merge the quadruple, and with it everything of the tet at v.
    Vertex* t1 = h.setTriple(h.face(0, 1), vec3(0.3, 0, 0.3)); // corners 0, 2, 3
    t1->parent = v;
    t2->parent = v;
    h.imp.resolveDegeneraciesAroundVertex(v);
    EXPECT_EQ(q->root(), v);
    EXPECT_EQ(k03->root(), v);
    EXPECT_EQ(h.edge(1, 2)->cut->root()->order, 1); // not at v: stays
}

TEST(SnapWarpDegeneracies, EdgePhaseMergesTriplesAndQuadruplesAroundTheCut) {
    // Two tets on the face (0, 1, 2); their shared edge (0, 1) holds cut K. Of tet 0 the faces
    // at the edge are "shared" and "top" (0, 1, 3), of tet 1 "shared" and "bottom" (0, 1, 4).
    struct Points {
        Vertex *K, *Ts, *Tt, *Tb, *q0;
    };
    auto build = [](HandMesh& h) {
        EXPECT_GT(h.mesh->tets[0]->volume(), 0);
        EXPECT_GT(h.mesh->tets[1]->volume(), 0);
        Points p;
        p.K = h.setCut(0, 1, vec3(0, 0.5, 0));
        p.Ts = h.setTriple(h.face(0, 3), vec3(0.1, 0.5, 0));
        p.Tt = h.setTriple(h.face(0, 2), vec3(0, 0.5, 0.1));
        p.Tb = h.setTriple(h.face(1, 1), vec3(0, 0.5, -0.1));
        p.q0 = h.setQuadruple(0, vec3(0.1, 0.4, 0.1));
        return p;
    };
    const std::vector<vec3> corners = {vec3(0, 0, 0), vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, 1),
                                       vec3(0, 0, -1)};
    const std::vector<std::array<int, 4>> tets = {{0, 1, 2, 3}, {0, 2, 1, 4}};
    {
        SCOPED_TRACE("a triple violating the edge, then a quadruple with two triples on the cut");
        HandMesh h(corners, tets);
        Points p = build(h);
        Vertex* q1 = h.setQuadruple(1, vec3(0.1, 0.4, -0.1));
        p.Ts->violating = 1;
        p.Ts->closestGeometry = h.edge(0, 1);
        p.Tt->parent = p.K;
        capture([&] { h.imp.snapAndWarpForViolatedEdge(h.edge(1, 0)); });
        EXPECT_EQ(p.Ts->root(), p.K);
        EXPECT_EQ(p.q0->root(), p.K); // its faces at the edge are both on K now
        EXPECT_EQ(q1->root(), q1);    // only one of its triples is on K
        EXPECT_EQ(p.Tb->root(), p.Tb);
    }
    {
        SCOPED_TRACE("a quadruple on the cut takes its faces, and the walk goes on into the neighbour");
        HandMesh h(corners, tets);
        Points p = build(h);
        h.mesh->tets[1]->quadruple = p.Ts; // borrowed: the neighbour's quadruple is the shared triple
        p.q0->parent = p.K;
        capture([&] { h.imp.snapAndWarpForViolatedEdge(h.edge(1, 0)); });
        EXPECT_EQ(p.Ts->root(), p.K);
        EXPECT_EQ(p.Tt->root(), p.K);
        EXPECT_EQ(p.Tb->root(), p.K);
        EXPECT_EQ(h.mesh->tets[1]->quadruple->root(), p.K);
    }
}

TEST(SnapWarpDegeneracies, EdgePhaseSnapsATripleAtTheFirstHalfOfTheEdgeItViolates) {
    // The triple of face 2-0-3 lies against edge 0-2 and names its face's half-edge 2->0; the
    // edge's other half, 0->2, comes first in key order, before 0->3, whose resolution around
    // vertex 3 would take the triple (two of its face's cuts are vertex 3): the cut of 0-2 takes it.
    HandMesh h = cornerTet();
    const vec3 middle = 0.5 * (h.verts[0]->pos + h.verts[2]->pos);
    Vertex* K = h.setCut(0, 2, middle);
    for (int end : {0, 2}) h.edge(end, 3)->cut = h.edge(3, end)->cut = h.verts[3];
    Vertex* T = h.setTriple(h.face(0, 1), middle + 0.01 * (h.verts[3]->pos - middle));
    capture([&] { h.imp.snapAndWarpEdgeViolations(false); });
    ASSERT_EQ(T->closestGeometry, h.edge(2, 0));
    EXPECT_EQ(T->root(), K);
}

TEST(SnapWarpDegeneracies, FacePhaseFindsNothingUnlessAQuadrupleNamesTheFace) {
    HandMesh h = cornerTet();
    HalfFace* f = h.face(0, 3);
    Vertex* T = h.setTriple(f, vec3(0.3, 0.3, 0));
    Vertex* q = h.setQuadruple(0, vec3(0.3, 0.3, 0.01));
    q->violating = 1;
    q->closestGeometry = h.verts[0]; // a vertex, as every test marks it
    capture([&] { h.imp.snapAndWarpFaceViolations(false); });
    EXPECT_EQ(q->parent, nullptr);
    q->closestGeometry = f;
    capture([&] { h.imp.snapAndWarpForViolatedFace(f); });
    EXPECT_EQ(q->root(), T);
}

TEST(SnapWarpDegeneracies, FacePhaseMergesAQuadrupleLyingOnAFaceIntoItsTriple) {
    // Within a thousandth of the tet's height of face 3 (z = 0), and farther from the others.
    HandMesh h = cornerTet();
    Vertex* T = h.setTriple(h.face(0, 3), vec3(0.3, 0.3, 0));
    Vertex* q = h.setQuadruple(0, vec3(0.3, 0.3, 0.0005));
    capture([&] { h.imp.snapAndWarpFaceViolations(false); });
    EXPECT_EQ(q->root(), T);
}

namespace {

// Two balls of two materials in a third on an adaptive lattice: warps, re-tests and merges in
// every phase.
std::unique_ptr<RivelTest::AnalyticVolume> twoBalls(float sizing = 1.5f) {
    const vec3 a(3.3, 4.1, 4.2), b(4.9, 3.8, 3.9);
    return std::make_unique<RivelTest::AnalyticVolume>(
        8,
        std::vector<RivelTest::Field>{
            [a](const vec3& p) { return 2.2 - length(p - a); }, [b](const vec3& p) { return 2.0 - length(p - b); },
            [a, b](const vec3& p) { return std::min(length(p - a) - 2.2, length(p - b) - 2.0); }},
        sizing);
}

// The order and position of the root of every interface point the lattice holds, in holder
// order, then the lattice vertices' positions.
std::vector<std::pair<int, vec3>> rootsOf(RivelTest::Lattice& L) {
    std::vector<std::pair<int, vec3>> roots;
    auto add = [&roots](Vertex* p) {
        if (p) roots.emplace_back(p->root()->order, p->rootPos());
    };
    for (auto& entry : L.mesh->halfEdges) add(entry.second->cut);
    for (size_t i = 0; i < L.mesh->halfFaceCount(); ++i) add(L.mesh->halfFaces[i].triple);
    for (Tet* t : L.mesh->tets) add(t->quadruple);
    for (Vertex* v : L.mesh->verts) add(v);
    return roots;
}

// The same lattice run by a phase (a) and element by element without its shortcuts (b) ends
// with every point on the same root at the same place; returns how many differ from `before`.
size_t expectSameRoots(RivelTest::Lattice& a, RivelTest::Lattice& b,
                       const std::vector<std::pair<int, vec3>>& before) {
    const auto ra = rootsOf(a), rb = rootsOf(b);
    EXPECT_EQ(ra.size(), rb.size());
    EXPECT_EQ(ra.size(), before.size());
    size_t changed = 0;
    for (size_t i = 0; i < ra.size() && i < rb.size() && i < before.size(); ++i) {
        EXPECT_EQ(ra[i].first, rb[i].first);
        EXPECT_EQ(ra[i].second, rb[i].second);
        changed += ra[i] != before[i];
    }
    return changed;
}

void interfacesAndGeneralization(RivelTest::Lattice& L) {
    capture([&] {
        L.imp.computeInterfaces(false);
        L.imp.generalizeTets(false);
    });
}

} // namespace

TEST(SnapWarpVertex, PhaseVisitsOnlyVerticesThatAViolatorNames) {
    // Phase 1 passes over the vertices that no violating point names, as it begins or after a
    // warp's re-test marked one. Against the same lattice visiting every vertex in full, every
    // point ends on the same root at the same place. The finer lattice has vertices whose only
    // violator a re-test marked.
    auto va = twoBalls(0.8f), vb = twoBalls(0.8f);
    RivelTest::Lattice A(va->volume.get()), B(vb->volume.get());
    interfacesAndGeneralization(A);
    interfacesAndGeneralization(B);
    const auto before = rootsOf(A);
    capture([&] { A.imp.snapAndWarpVertexViolations(false); });
    capture([&] {
        for (Vertex* v : B.mesh->verts) B.imp.snapAndWarpForViolatedVertex(v);
    });
    EXPECT_GT(expectSameRoots(A, B, before), 0u); // the phase had work to do
}

TEST(SnapWarpDegeneracies, EdgePhaseSkipsOnlyResolutionsThatWouldFindNothing) {
    // Phase 2 passes over vertices already resolved since the last snap. Against the same
    // lattice resolved at every call, every point ends on the same root.
    auto upToPhase1 = [](RivelTest::Lattice& L) {
        interfacesAndGeneralization(L);
        capture([&] { L.imp.snapAndWarpVertexViolations(false); });
    };
    auto va = twoBalls(), vb = twoBalls();
    RivelTest::Lattice A(va->volume.get()), B(vb->volume.get());
    upToPhase1(A);
    upToPhase1(B);
    const auto beforePhase2 = rootsOf(A);
    capture([&] { A.imp.snapAndWarpEdgeViolations(false); });
    for (size_t i = 0; i < B.mesh->halfFaceCount(); ++i) {
        HalfFace* f = &B.mesh->halfFaces[i];
        if (f->triple && f->triple->root()->order == 2) B.imp.checkIfTripleViolatesEdges(f);
    }
    for (auto& entry : B.mesh->halfEdges) B.imp.snapAndWarpForViolatedEdge(entry.second);
    EXPECT_GT(expectSameRoots(A, B, beforePhase2), 0u); // the phase had work to do
}
