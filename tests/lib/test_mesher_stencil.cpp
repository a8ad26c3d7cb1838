// The stencil fill: every generalized lattice tet with a real cut becomes the stencil tets over its
// fifteen points, each labelled with the material of the lattice vertex it touches; the others stay
// whole. Checked by geometry: positive tets that fill each lattice tet exactly, a conforming closed
// mesh, interfaces where the fields cross.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "PipelineFixtures.h"

using namespace Rivel;
using RivelTest::AnalyticVolume;
using RivelTest::Field;
using RivelTest::inspectMesh;
using RivelTest::Lattice;
using RivelTest::linesOf;

namespace {

const double CUBE = 512; // every volume here is the cube of side 8

// Material 0 below the slanted plane x + 0.3 y + 0.2 z = 4.4321, material 1 above. The plane misses
// every lattice vertex (coordinates are multiples of 1/2) and the cube's x faces, so material 0
// fills 64 * 4.4321 - 128.
double slant(const vec3& p) {
    return p.x + 0.3 * p.y + 0.2 * p.z - 4.4321;
}
std::vector<Field> slantedPlane() {
    return {[](const vec3& p) { return -slant(p); }, [](const vec3& p) { return slant(p); }};
}

// The material that fills most of a tet and its share, counted on a fine grid of points in it.
std::pair<int, double> fillingMaterial(const Tet& t, const Volume& volume) {
    std::map<int, int> votes;
    const int n = 16;
    int points = 0;
    const vec3 o = t.verts[0]->pos, a = t.verts[1]->pos - o, b = t.verts[2]->pos - o, c = t.verts[3]->pos - o;
    for (int i = 0; i < n; ++i)
        for (int j = 0; i + j < n; ++j)
            for (int k = 0; i + j + k < n; ++k) {
                const vec3 p = o + ((i + 0.25) / n) * a + ((j + 0.25) / n) * b + ((k + 0.25) / n) * c;
                ++votes[volume.bounds().contains(p) ? volume.maxAt(p) : volume.numberOfMaterials()];
                ++points;
            }
    const auto best = std::max_element(votes.begin(), votes.end(),
                                       [](const auto& x, const auto& y) { return x.second < y.second; });
    return {best->first, double(best->second) / points};
}

std::vector<Field> nearestSeed(const std::vector<vec3>& seeds) {
    std::vector<Field> fields;
    for (const vec3& s : seeds) fields.push_back([s](const vec3& p) { return -length(p - s); });
    return fields;
}

float gradedSizing(const vec3& p) {
    return p.x < 3 ? 1.0f : 2.0f;
}

struct LatticeTetRecord {
    double volume;
    Vertex* verts[4];
};

std::vector<LatticeTetRecord> recordLattice(const TetMesh& mesh) {
    std::vector<LatticeTetRecord> records;
    for (const Tet* t : mesh.tets)
        records.push_back({t->volume(), {t->verts[0], t->verts[1], t->verts[2], t->verts[3]}});
    return records;
}

// Each final tet holds the lattice vertex whose label it took: one of its parent's vertices.
bool labelledByOwnLatticeVertex(const Tet* t, const LatticeTetRecord& parent) {
    for (const Vertex* v : t->verts)
        for (const Vertex* p : parent.verts)
            if (v == p && v->label == std::uint8_t(t->material)) return true;
    return false;
}

} // namespace

TEST(MesherStencil, SingleMaterialKeepsEveryTetWhole) {
    AnalyticVolume av(8, {[](const vec3&) { return 1.0; }}, gradedSizing);
    Lattice lat(av.volume.get());
    lat.imp.m_interfacesComputed = true;
    lat.generalize();
    auto before = recordLattice(*lat.mesh);
    const size_t vertexCount = lat.mesh->verts.size();
    auto out = lat.stencil(true);
    EXPECT_EQ(out.err, "");
    EXPECT_TRUE(lat.imp.m_stencilsDone);
    EXPECT_EQ(lat.imp.m_tetMesh, lat.mesh);

    TetMesh& mesh = *lat.mesh;
    ASSERT_EQ(mesh.tets.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const Tet* t = mesh.tets[i];
        EXPECT_TRUE(std::equal(t->verts, t->verts + 4, before[i].verts));
        EXPECT_EQ(t->material, 0);
        EXPECT_EQ(t->parent, int(i));
        EXPECT_TRUE(t->stenciled);
    }
    EXPECT_EQ(mesh.verts.size(), vertexCount);
    RivelTest::expectSoundMesh(inspectMesh(mesh, av.box), CUBE);

    // The stage's lines, around the validity report of the face build.
    auto lines = linesOf(out.out);
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines.front(), "Filling in Stencils...");
    const std::vector<std::string> tail(lines.end() - 8, lines.end());
    const std::vector<std::string> expected = {"repurposed " + std::to_string(before.size()) + " old tets.",
                                               "created 0 new tets.",
                                               "vert count: " + std::to_string(vertexCount),
                                               "tet  count: " + std::to_string(before.size()),
                                               "Worst Angles: " + std::to_string(mesh.small_angle_tets) +
                                                   " tets below 5 degrees",
                                               "\tmin: " + tail[5].substr(6),
                                               "\tmax: " + tail[6].substr(6),
                                               " done."};
    EXPECT_EQ(tail, expected);
    EXPECT_NE(out.out.find("TetMesh IS VALID!"), std::string::npos);
    EXPECT_GT(mesh.min_angle, 1.0);
    EXPECT_LT(mesh.max_angle, 179.0);
}

TEST(MesherStencil, CutTetsAreFilledExactlyByPositiveStencilTets) {
    struct Case {
        const char* name;
        std::vector<Field> fields;
    };
    const Case cases[] = {
        {"two materials, slanted plane", slantedPlane()},
        {"three materials", nearestSeed({{2.13, 2.31, 4.27}, {5.91, 2.43, 3.52}, {3.84, 6.17, 4.71}})},
        {"four materials at a point",
         nearestSeed({{2.13, 2.31, 2.22}, {5.91, 2.43, 2.52}, {3.84, 6.17, 2.71}, {4.12, 4.23, 6.34}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticVolume av(8, c.fields, gradedSizing);
        Lattice lat(av.volume.get());
        lat.setInterfacesByHand();
        lat.generalize();
        auto before = recordLattice(*lat.mesh);
        auto out = lat.stencil();
        EXPECT_EQ(out.err, "");
        EXPECT_EQ(out.out.find("Failed Generalization"), std::string::npos);

        TetMesh& mesh = *lat.mesh;
        auto report = inspectMesh(mesh, av.box);
        RivelTest::expectSoundMesh(report, CUBE);
        EXPECT_GT(mesh.tets.size(), before.size());

        std::vector<double> filled(before.size(), 0.0);
        size_t wrongLabel = 0;
        for (const Tet* t : mesh.tets) {
            ASSERT_GE(t->parent, 0);
            ASSERT_LT(size_t(t->parent), before.size());
            filled[size_t(t->parent)] += t->volume();
            if (!labelledByOwnLatticeVertex(t, before[size_t(t->parent)])) ++wrongLabel;
        }
        EXPECT_EQ(wrongLabel, 0u);
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_NEAR(filled[i], before[i].volume, 1e-12 * CUBE) << "lattice tet " << i;
        for (size_t m = 0; m < c.fields.size(); ++m) EXPECT_GT(report.materialVolume[int(m)], 0.0) << m;
    }
}

// Two materials with linear fields: every cut lies on the plane, so every stencil tet lies on its
// material's side and the material volumes are exact to the fields' single precision.
TEST(MesherStencil, PlanarInterfaceIsExact) {
    AnalyticVolume av(8, slantedPlane(), gradedSizing);
    Lattice lat(av.volume.get());
    lat.setInterfacesByHand();
    lat.generalize();
    lat.stencil();
    TetMesh& mesh = *lat.mesh;
    const double floatTolerance = 1e-5; // field values reach 8, held in floats
    size_t wrongSide = 0;
    for (const Tet* t : mesh.tets)
        for (const Vertex* v : t->verts) {
            double s = slant(v->pos);
            if (v->order == 1) {
                EXPECT_NEAR(s, 0.0, floatTolerance);
            }
            if ((t->material == 0 && s > floatTolerance) || (t->material == 1 && s < -floatTolerance))
                ++wrongSide;
        }
    EXPECT_EQ(wrongSide, 0u);
    auto report = inspectMesh(mesh, av.box);
    const double below = 64 * 4.4321 - 128;
    EXPECT_NEAR(report.materialVolume[0], below, 1e-6 * CUBE);
    EXPECT_NEAR(report.materialVolume[1], CUBE - below, 1e-6 * CUBE);
}

// The lattice tets keep their places, the new tets follow lattice tet by lattice tet, and the
// vertices enter the list in the order the tets first use them.
TEST(MesherStencil, FinalListsFollowTheWalk) {
    AnalyticVolume av(
        8, nearestSeed({{2.13, 2.31, 2.22}, {5.91, 2.43, 2.52}, {3.84, 6.17, 2.71}, {4.12, 4.23, 6.34}}),
        2.0f);
    Lattice lat(av.volume.get());
    lat.setInterfacesByHand();
    lat.generalize();
    const size_t latticeCount = lat.mesh->tets.size();
    lat.stencil();
    TetMesh& mesh = *lat.mesh;
    std::vector<const Tet*> walk;
    for (size_t i = 0; i < latticeCount; ++i) {
        EXPECT_EQ(mesh.tets[i]->parent, int(i));
        walk.push_back(mesh.tets[i]);
        for (size_t j = latticeCount; j < mesh.tets.size(); ++j)
            if (mesh.tets[j]->parent == int(i)) walk.push_back(mesh.tets[j]);
    }
    for (size_t j = latticeCount + 1; j < mesh.tets.size(); ++j)
        ASSERT_LE(mesh.tets[j - 1]->parent, mesh.tets[j]->parent);
    ASSERT_EQ(walk.size(), mesh.tets.size());
    std::vector<const Vertex*> firstUse;
    std::set<const Vertex*> seen;
    for (const Tet* t : walk)
        for (const Vertex* v : t->verts)
            if (seen.insert(v).second) firstUse.push_back(v);
    EXPECT_TRUE(std::equal(firstUse.begin(), firstUse.end(), mesh.verts.begin(), mesh.verts.end()));
}

// Two materials with every real cut snapped onto its nearer end, as if every cut violated: the
// rows through the snapped points collapse and drop out, each lattice tet goes whole to one side,
// the snapped points leave the vertex list (the mesh still frees them) and the lattice stays
// filled.
TEST(MesherStencil, SnappedPointsCollapseTheirRows) {
    AnalyticVolume av(8, slantedPlane(), gradedSizing);
    Lattice lat(av.volume.get());
    lat.setInterfacesByHand();
    lat.generalize();
    for (auto& entry : lat.mesh->halfEdges) {
        HalfEdge* e = entry.second;
        Vertex* cut = e->cut;
        if (cut->order != 1 || cut->parent) continue;
        const vec3 &a = e->mate->vertex->pos, &b = e->vertex->pos;
        cut->parent = length(cut->pos - a) < length(cut->pos - b) ? e->mate->vertex : e->vertex;
    }
    auto before = recordLattice(*lat.mesh);
    auto out = lat.stencil();
    EXPECT_EQ(out.err, "");
    TetMesh& mesh = *lat.mesh;
    RivelTest::expectSoundMesh(inspectMesh(mesh, av.box), CUBE);
    ASSERT_EQ(mesh.tets.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const Tet* t = mesh.tets[i];
        std::set<const Vertex*> now(t->verts, t->verts + 4), was(before[i].verts, before[i].verts + 4);
        EXPECT_EQ(now, was) << "lattice tet " << i;
        EXPECT_NEAR(t->volume(), before[i].volume, 1e-12);
    }
    for (const Vertex* v : mesh.verts) EXPECT_EQ(v->order, 0);
}

TEST(MesherStencil, MissingPointsAreReportedAndTheTetStaysWhole) {
    AnalyticVolume av(8, slantedPlane(), 2.0f);
    Lattice lat(av.volume.get());
    TetMesh& mesh = *lat.mesh;
    lat.setInterfacesByHand();
    lat.generalize();
    // A tet with three real cuts, at its first vertex, loses one face's triple, on both sides of
    // the face.
    Tet* target = nullptr;
    int face = -1;
    for (Tet* t : mesh.tets) {
        int real = 0;
        for (HalfEdge* e : mesh.edgesAroundTet(t)) real += e->cut->order == 1;
        if (real != 3 || t->verts[0]->label == t->verts[1]->label) continue;
        for (int k = 0; k < 4 && face < 0; ++k)
            if (mesh.halfFaceOf(t, k)->mate) face = k;
        target = t;
        break;
    }
    ASSERT_NE(target, nullptr);
    HalfFace* f = mesh.halfFaceOf(target, face);
    f->triple = f->mate->triple = nullptr;
    Tet* neighbour = mesh.tetOfHalfFace(f->mate);
    const Vertex* kept[4] = {target->verts[0], target->verts[1], target->verts[2], target->verts[3]};
    const int neighbourFace = int(mesh.halfFaceNumber(f->mate) % 4);
    int neighbourCuts = 0;
    for (HalfEdge* e : mesh.edgesAroundTet(neighbour)) neighbourCuts += e->cut->order == 1;

    auto out = lat.stencil();
    EXPECT_EQ(out.out.substr(0, 44), "Failed Generalization\nFailed Generalization\n");
    auto expectedFor = [](int cuts, int missing) {
        if (cuts == 0) return std::string();
        std::string s = "Skipping ungeneralized tet with " + std::to_string(cuts) + " cuts.\n";
        if (cuts == 3) s += "Missing Triple T" + std::to_string(missing + 1) + "\n";
        return s;
    };
    bool targetFirst = target->index < neighbour->index;
    std::string expected = targetFirst ? expectedFor(3, face) + expectedFor(neighbourCuts, neighbourFace)
                                       : expectedFor(neighbourCuts, neighbourFace) + expectedFor(3, face);
    EXPECT_EQ(out.err, expected);
    EXPECT_TRUE(std::equal(target->verts, target->verts + 4, kept));
    // Its first vertex lies alone across the plane: it takes the side that holds most of it.
    const auto [filling, share] = fillingMaterial(*target, *av.volume);
    ASSERT_GT(share, 0.6);
    EXPECT_EQ(target->material, filling);
}

TEST(MesherStencil, QuietStageMeasuresNoAngles) {
    AnalyticVolume av(8, slantedPlane(), 2.0f);
    Lattice lat(av.volume.get());
    lat.setInterfacesByHand();
    lat.generalize();
    lat.mesh->min_angle = -1;
    lat.mesh->max_angle = -2;
    auto out = lat.stencil(false);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(out.out.find("Filling in Stencils"), std::string::npos);
    EXPECT_EQ(out.out.find("repurposed"), std::string::npos);
    EXPECT_NE(out.out.find("TetMesh IS VALID!"), std::string::npos);
    EXPECT_EQ(lat.mesh->min_angle, -1);
    EXPECT_EQ(lat.mesh->max_angle, -2);
    EXPECT_TRUE(lat.imp.m_stencilsDone);
}

TEST(MesherStencil, SecondRunIsRefused) {
    AnalyticVolume av(8, slantedPlane(), 2.0f);
    Lattice lat(av.volume.get());
    lat.setInterfacesByHand();
    lat.generalize();
    lat.stencil();
    const size_t tets = lat.mesh->tets.size(), verts = lat.mesh->verts.size();
    auto out = lat.stencil(true);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "Cannot stencil tets: the stencils of this lattice are already filled.\n");
    EXPECT_EQ(lat.mesh->tets.size(), tets);
    EXPECT_EQ(lat.mesh->verts.size(), verts);
}

// A tet whose interface points all lie on one of its vertices: every row collapses. It stays whole,
// with its vertices in the mesh, instead of dropping out of every list.
TEST(MesherStencil, TetWhoseRowsAllCollapseStaysWhole) {
    Vertex* v[4];
    const vec3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto* mesh = new TetMesh();
    for (int i = 0; i < 4; ++i) {
        v[i] = new Vertex();
        v[i]->pos = corners[i];
        v[i]->label = std::uint8_t(i == 0 ? 1 : 0);
    }
    mesh->createTet(v[0], v[1], v[3], v[2], 5); // positive
    RivelTest::capture([&] {
        mesh->constructFaces();
        mesh->constructBottomUpIncidences(false);
    });
    Tet* t = mesh->tets[0];
    Vertex* apex = t->verts[0];
    for (HalfEdge* e : mesh->edgesAroundTet(t)) {
        auto* cut = new Vertex(2);
        cut->order = 1;
        cut->parent = apex;
        e->cut = e->mate->cut = cut;
        mesh->interfacePoints.push_back(cut);
    }
    for (HalfFace* f : mesh->facesAroundTet(t)) f->triple = apex;
    t->quadruple = apex;

    AnalyticVolume av(1, {[](const vec3&) { return 0.0; }, [](const vec3&) { return 0.0; }}, 1.0f);
    RivelMesher mesher(av.volume.get());
    RivelMesherImp& imp = *mesher.implementation();
    imp.m_backgroundMesh = mesh; // the mesher's: never handed out
    imp.m_backgroundMeshCreated = imp.m_adjacencyBuilt = imp.m_samplingDone = imp.m_alphasComputed = true;
    imp.m_interfacesComputed = imp.m_generalized = true;
    auto out = RivelTest::capture([&] { imp.stencilBackgroundTets(true); });
    EXPECT_EQ(out.err, "Every stencil tet of tet 0 collapsed; it stays whole.\n");
    EXPECT_NE(out.out.find("repurposed 1 old tets.\ncreated 0 new tets.\nvert count: 4\ntet  count: 1\n"),
              std::string::npos);
    // Material 0 fills it (equal fields give the lower index), whatever its first vertex says.
    EXPECT_EQ(t->material, 0);
    EXPECT_EQ(mesh->verts.size(), 4u);
    for (Vertex* x : mesh->verts) EXPECT_EQ(x->tets, std::vector<Tet*>{t});
}
