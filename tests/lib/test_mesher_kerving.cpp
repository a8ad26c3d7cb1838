// The topological kerving pipeline: its own generalization rules, the stencil fill over the
// topological cuts, the reset that leaves a fresh lattice, and the vertex copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "Capture.h"
#include "InterfaceFixtures.h"
#include "LayerFixtures.h"
#include "MesherFixtures.h"

using namespace Rivel;
using RivelTest::AnalyticMesher;
using RivelTest::capture;
using RivelTest::FunctionField;
using RivelTest::linesOf;
using RivelTest::MicroLattice;

namespace {

// One unit tet of a single material, ready for the topological generalization; cuts and triples
// are placed by hand.
struct OneTet {
    // The tet's corners are the origin and the three unit points, and its single material has the
    // value 1 everywhere, so no material boundary crosses it and any cut in a test is one placed
    // by hand.
    OneTet()
        : box(vec3(0, 0, 0), vec3(1, 1, 1)), m0(box, [](const vec3&) { return 1.0; }), volume({&m0}, 0, 0, 0),
          L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}}}) {
        // Nothing computes interfaces here, so the flag that says they are in place is set by hand
        // before generalize() runs.
        L.imp.m_interfacesComputed = true;
    }
    // A point of the given order owned by the mesh.
    Vertex* point(const vec3& p, int order) {
        Vertex* x = L.imp.newInterfacePoint();
        x->pos = p;
        x->order = order;
        return x;
    }
    // Puts an order 1 point at the middle of the edge and hangs it on both half-edges, so the same
    // cut is found from either direction. For example, cut(1, 3) joins (1, 0, 0) and (0, 0, 1) and
    // lies at (0.5, 0, 0.5).
    Vertex* cut(int a, int b) {
        Vertex* c = point(0.5 * (L.verts[size_t(a)]->pos + L.verts[size_t(b)]->pos), 1);
        L.edge(size_t(a), size_t(b))->cut = L.edge(size_t(b), size_t(a))->cut = c;
        return c;
    }
    RivelTest::Captured generalize() {
        return capture([&] { L.imp.generalizeTopologicalTets(false); });
    }
    Tet* tet() { return L.tet(0); }

    // The order of these members matters: m0 is built from box, volume takes the address of m0,
    // and L takes the address of volume. Members are constructed in the order of declaration and
    // destroyed in reverse, so each outlives those that point to it.
    BoundingBox box;
    FunctionField m0;
    Volume volume;
    MicroLattice L;
};

TEST(KervingGeneralize, AnUncutTetTakesItsLowestIndexedVertices) {
    OneTet T;
    const auto out = T.generalize();
    EXPECT_EQ(out.out + out.err, "");
    EXPECT_TRUE(T.L.imp.m_generalized);
    for (int i = 0; i < 4; ++i) {
        HalfFace* f = T.L.face(0, i);
        Vertex* K[3];
        HalfEdge* e[3];
        T.L.mesh().getAdjacencyListsForFace(f, K, e);
        Vertex* lowest = K[0];
        for (Vertex* k : K)
            if (k->index < lowest->index) lowest = k;
        EXPECT_EQ(f->triple, lowest) << "face " << i;
    }
    for (auto& entry : T.L.mesh().halfEdges) {
        HalfEdge* h = entry.second;
        // An edge without a real cut takes its end with the lower index, and both half-edges must
        // name that same vertex.
        EXPECT_EQ(h->cut, h->vertex->index < h->mate->vertex->index ? h->vertex : h->mate->vertex);
    }
    // The quadruple is compared with the triple of face 0, which is the lowest of that face's
    // three vertices and not necessarily the lowest of the tet's four.
    EXPECT_EQ(T.tet()->quadruple, T.L.face(0, 0)->triple);
}

TEST(KervingGeneralize, ATetWithOneRealCutTakesItAsQuadruple) {
    OneTet T;
    Vertex* c = T.cut(1, 3);
    T.generalize();
    EXPECT_EQ(T.tet()->quadruple, c);
    // The two faces at that edge take the cut as triple; the others a vertex.
    int takers = 0;
    for (int i = 0; i < 4; ++i) takers += T.L.face(0, i)->triple == c;
    EXPECT_EQ(takers, 2);
}

TEST(KervingGeneralize, ThreeCutsWithoutASharedTripleLeaveNoQuadrupleAndAReport) {
    OneTet T;
    // The cuts form the path 0-1-2-3, and the report expected below names them c1, c4 and c6.
    T.cut(0, 1);
    T.cut(1, 2);
    T.cut(2, 3);
    // Four different triples, already in place.
    for (int i = 0; i < 4; ++i)
        T.L.face(0, i)->triple = T.point(vec3(0.2, 0.2, 0.2) + 0.1 * i * vec3::unitX, 2);
    const auto out = T.generalize();
    EXPECT_EQ(T.tet()->quadruple, nullptr);
    EXPECT_EQ(out.err, "Generalization Failed!!\nproblem tet contains 3 cuts.\n"
                       "v1, v2, v3, v4, c1, c4, c6, t1, t1, t1, t1, \n");
    // The stage counts as done even though a tet was left without a quadruple. Failure shows only
    // in the report and in the null pointer.
    EXPECT_TRUE(T.L.imp.m_generalized);
}

TEST(KervingGeneralize, AFaceWithThreeRealCutsAndNoTripleLeavesItsTetWhole) {
    OneTet T;
    // Face 3 (vertices 0, 1, 2) has all three edges cut.
    T.cut(0, 1);
    T.cut(1, 2);
    T.cut(0, 2);
    // Two streams are checked: the face without a triple is announced on standard output, the tet
    // that fails because of it on standard error.
    const auto out = T.generalize();
    EXPECT_EQ(out.out, "got a 3-cuts but no triple case\n");
    EXPECT_EQ(T.L.face(0, 3)->triple, nullptr);
    EXPECT_EQ(T.tet()->quadruple, nullptr);
    EXPECT_EQ(linesOf(out.err).at(0), "Generalization Failed!!");
    EXPECT_EQ(linesOf(out.err).at(1), "problem tet contains 3 cuts.");
    ASSERT_TRUE(T.L.imp.m_generalized);

    // The stencil fill reports the missing points and keeps the lattice tet as it was.
    Vertex* before[4];
    // The pointers are copied first because the fill works on the mesh in place, and T.tet()
    // afterwards shows only the result.
    for (int k = 0; k < 4; ++k) before[k] = T.tet()->verts[k];
    const auto fill = capture([&] { T.L.imp.stencilBackgroundTets(false); });
    EXPECT_TRUE(T.L.imp.m_stencilsDone);
    ASSERT_EQ(T.L.mesh().tets.size(), 1u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(T.tet()->verts[k], before[k]);
    EXPECT_NE(fill.err.find("Skipping ungeneralized tet with 3 cuts."), std::string::npos) << fill.err;
    // The message counts from one, so T4 is face 3, the face with three cuts.
    EXPECT_NE(fill.err.find("Missing Triple T4"), std::string::npos) << fill.err;
}

TEST(KervingGeneralize, AnExistingQuadrupleIsKept) {
    OneTet T;
    Vertex* q = T.point(vec3(0.25, 0.25, 0.25), 3);
    T.tet()->quadruple = q;
    // Without the quadruple set above, this single cut would be taken instead, as in the test with
    // one real cut.
    T.cut(0, 1);
    T.generalize();
    EXPECT_EQ(T.tet()->quadruple, q);
}

// ---- the whole pipeline

struct StencilReport {
    double volume = 0;
    // Starts at 0 and is only ever lowered, so it stays 0 unless some tet has a negative volume.
    double mostNegative = 0;
    bool distinctVertices = true;
    std::set<int> materials;
};

// Sums the volumes and keeps the lowest one apart, since a correct total alone could hide an
// inverted tet whose loss is made up elsewhere. Vertices are compared by pointer over the six
// pairs of a tet, so two different vertices at one position still count as distinct.
StencilReport inspect(const TetMesh& mesh) {
    StencilReport r;
    for (const Tet* t : mesh.tets) {
        const double v = t->volume();
        r.volume += v;
        r.mostNegative = std::min(r.mostNegative, v);
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                r.distinctVertices = r.distinctVertices && t->verts[i] != t->verts[j];
        r.materials.insert(t->material);
    }
    return r;
}

TEST(Kerving, ASmallVolumeWithAThinLayerRunsToTheEndAndLeavesAFreshLattice) {
    AnalyticMesher M(vec3(8, 8, 8), RivelTest::layerFields(4.5));
    const size_t latticeTets = M.mesh().tets.size();
    // An exit on the way would end this test program.
    const auto out = capture([&] { M.imp().topologicalKerving(); });

    EXPECT_NE(out.out.find("Building Adjacency..."), std::string::npos);
    EXPECT_NE(out.out.find("Computing Topological Cuts... done. ["), std::string::npos);
    EXPECT_NE(out.out.find("Generalizing Tets... done."), std::string::npos);
    EXPECT_NE(out.out.find("Filling in Stencils..."), std::string::npos);

    // Only the first flag stands; the output mesh pointer remains set by the fill.
    RivelMesherImp& imp = M.imp();
    EXPECT_TRUE(imp.m_backgroundMeshCreated);
    EXPECT_FALSE(imp.m_adjacencyBuilt || imp.m_samplingDone || imp.m_alphasComputed ||
                 imp.m_interfacesComputed || imp.m_generalized || imp.m_snapsAndWarpsDone ||
                 imp.m_stencilsDone || imp.m_completed);
    EXPECT_EQ(imp.m_tetMesh, imp.m_backgroundMesh);

    TetMesh& mesh = M.mesh();
    EXPECT_GT(mesh.tets.size(), latticeTets);
    const StencilReport r = inspect(mesh);
    EXPECT_NEAR(r.volume, 8.0 * 8 * 8, 1e-9);
    // Flat tets of zero volume pass; the small margin only absorbs rounding.
    EXPECT_GE(r.mostNegative, -1e-12);
    EXPECT_TRUE(r.distinctVertices);
    for (int m : r.materials) {
        EXPECT_GE(m, 0);
        EXPECT_LE(m, 2);
    }

    // The cuts became vertices inside the layer; every vertex is a plain one again.
    int inLayer = 0;
    for (Vertex* v : mesh.verts) {
        EXPECT_EQ(v->order, 0);
        EXPECT_EQ(v->parent, nullptr);
        EXPECT_TRUE(v->halfEdges.empty());
        EXPECT_FALSE(v->violating || v->warped || v->topologyFlag);
        EXPECT_EQ(v->nextPos, v->pos);
        // The material is asked of the fields at the vertex's position, not read from its label.
        inLayer += M.volume->maxAt(v->pos) == 2;
    }
    EXPECT_GT(inLayer, 10);
    for (Tet* t : mesh.tets) {
        // A leftover quadruple would matter to a later run, because generalizeTopologicalTets
        // keeps one that is already set.
        EXPECT_EQ(t->quadruple, nullptr);
        EXPECT_EQ(t->stenciled, 0);
    }
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t countOccurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Kerving, FacesCutOnAllThreeEdgesAreReportedAndTheirTetsStayWhole) {
    // Materials 1 to 3 are the Voronoi regions of three sites around a vertical line; material 0 is
    // a thin layer along their borders, so that faces with three labels get three cuts.
    const vec3 centre(4.0, 4.1, 0);
    std::vector<vec3> sites;
    for (int k = 0; k < 3; ++k) {
        const double a = 2 * M_PI * k / 3 + 0.3;
        sites.push_back(centre + 2.0 * vec3(std::cos(a), std::sin(a), 0));
    }
    // The value is minus the horizontal distance to the site, so the nearest site has the greatest
    // value. Leaving z out makes the borders vertical planes.
    auto region = [sites](const vec3& p, int k) { return -length(vec3(p.x, p.y, 0) - sites[size_t(k)]); };
    auto layer = [region](const vec3& p) {
        double f[3] = {region(p, 0), region(p, 1), region(p, 2)};
        // After the ascending sort f[2] belongs to the nearest site and f[1] to the second. The
        // layer beats f[2] where 0.4 * (f[2] - f[1]) < 0.03, that is where the two distances
        // differ by less than 0.075. On a border with both at -2 it gives -1.97 and wins; with -1
        // and -2 it gives -1.37 and loses to -1.
        std::sort(f, f + 3);
        return 0.6 * f[2] + 0.4 * f[1] + 0.03;
    };
    // The position in this list is the material's label, so the layer must come first to be
    // material 0.
    AnalyticMesher M(vec3(8, 8, 8), {layer, [region](const vec3& p) { return region(p, 0); },
                                     [region](const vec3& p) { return region(p, 1); },
                                     [region](const vec3& p) { return region(p, 2); }});
    const auto out = capture([&] { M.imp().topologicalKerving(); });

    const size_t threeCuts = countOccurrences(out.out, "got a 3-cuts but no triple case\n");
    const size_t failed = countOccurrences(out.err, "Generalization Failed!!\n");
    // Both counts must be above zero, or the comparison of skipped with failed tets below could
    // hold with nothing to compare.
    EXPECT_GT(threeCuts, 0u);
    EXPECT_GT(failed, 0u);
    // Every tet left without a quadruple is kept whole by the fill.
    EXPECT_EQ(countOccurrences(out.err, "Skipping ungeneralized tet with "), failed);
    EXPECT_TRUE(M.imp().m_backgroundMeshCreated);
    EXPECT_FALSE(M.imp().m_stencilsDone);
    const StencilReport r = inspect(M.mesh());
    // The tets kept whole still fill their own space, so the total remains that of the cube, 512.
    EXPECT_NEAR(r.volume, 8.0 * 8 * 8, 1e-9);
    EXPECT_GE(r.mostNegative, -1e-12);
    EXPECT_TRUE(r.distinctVertices);
}

TEST(Kerving, TheKervedMeshCanBeMeshedAgainByTheEightStages) {
    AnalyticMesher M(vec3(8, 8, 8), RivelTest::layerFields(4.5));
    capture([&] { M.imp().topologicalKerving(); });
    ASSERT_TRUE(M.imp().m_backgroundMeshCreated);
    // Stages 2 to 8 on the kerved mesh: the layer's vertices now carry its material.
    capture([&] {
        // Kerving leaves just the background mesh flag set, so the stages start at adjacency and
        // run in their usual order, each on the results of those before it.
        RivelMesherImp& imp = M.imp();
        imp.buildAdjacency(false);
        imp.sampleVolume(false);
        imp.computeAlphas(false);
        imp.computeInterfaces(false);
        imp.generalizeTets(false);
        imp.snapAndWarpViolations(false);
        imp.stencilBackgroundTets(false);
    });
    ASSERT_TRUE(M.imp().m_stencilsDone);
    const StencilReport r = inspect(M.mesh());
    // The tolerance is wider than the 1e-9 used after kerving alone, as snapping and warping move
    // vertices in between.
    EXPECT_NEAR(r.volume, 8.0 * 8 * 8, 1e-6);
    EXPECT_TRUE(r.distinctVertices);
    EXPECT_EQ(r.materials.count(2), 1u);
}

TEST(Kerving, WithoutABackgroundMeshItRefuses) {
    const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
    FunctionField m0(box, [](const vec3&) { return 1.0; });
    Volume volume({&m0}, 0, 0, 0);
    RivelMesherImp imp(&volume);
    const auto out = capture([&] { imp.topologicalKerving(); });
    // Standard output stays empty, so the refusal comes before the first progress line, "Building
    // Adjacency...".
    EXPECT_EQ(out.out, "");
    EXPECT_NE(out.err, "");
    EXPECT_FALSE(imp.m_backgroundMeshCreated);
}

// ---- copies

TEST(VertexCopies, ACopyHasTheRootsPlaceAndOrderButItsOwnLabel) {
    Vertex lattice;
    lattice.pos = vec3(1, 2, 3);
    lattice.order = 0;
    lattice.label = 4;
    Vertex cut(3);
    // Position and order differ from those of the parent, so the checks below can tell which of
    // the two vertices each value came from.
    cut.pos = vec3(9, 9, 9);
    cut.order = 1;
    cut.label = 2;
    cut.parent = &lattice;

    // The caller owns the copy. Place and order come from the parent, the label from the cut
    // itself, and the copy has no parent of its own.
    std::unique_ptr<Vertex> copy(vertexCopy(&cut));
    EXPECT_EQ(copy->pos, vec3(1, 2, 3));
    EXPECT_EQ(copy->order, 0);
    EXPECT_EQ(copy->label, 2);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->membership, nullptr);
    EXPECT_EQ(copy->index, -1);
    EXPECT_TRUE(copy->halfEdges.empty());
}

TEST(VertexCopies, CloneVertsKeepsEmptySlotsEmpty) {
    Vertex a, b;
    a.pos = vec3(1, 0, 0);
    b.pos = vec3(0, 1, 0);
    b.order = 2;
    // The empty braces set all 15 slots to null; filling only the first and the last tests both
    // ends of the array.
    Vertex* slots[15] = {};
    slots[0] = &a;
    slots[14] = &b;
    Vertex** copies = cloneVerts(slots);
    for (int i = 1; i < 14; ++i) EXPECT_EQ(copies[i], nullptr) << i;
    ASSERT_NE(copies[0], nullptr);
    ASSERT_NE(copies[14], nullptr);
    EXPECT_NE(copies[0], &a);
    EXPECT_EQ(copies[0]->pos, a.pos);
    EXPECT_EQ(copies[14]->order, 2);
    // The caller frees the copies as well as the array that holds them. Deleting the null entries
    // does nothing, so no test for them is needed.
    for (int i = 0; i < 15; ++i) delete copies[i];
    delete[] copies;
}

} // namespace
