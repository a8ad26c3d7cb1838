// Generalization: every lattice tet without a quadruple gets all fifteen stencil points, borrowed
// from its vertices and its real interface points by fixed rules; faces and tets it cannot
// complete are reported and left whole, and the process goes on.
#include <gtest/gtest.h>

#include <cmath>

#include "PipelineFixtures.h"

using namespace Rivel;
using RivelTest::AnalyticVolume;
using RivelTest::capture;
using RivelTest::Field;
using RivelTest::Lattice;
using RivelTest::linesOf;

namespace {

bool isReal(const Vertex* p, int order) {
    return p && p->root()->order == order;
}

bool hasEnd(const HalfEdge* e, const Vertex* v) {
    return e->vertex == v || e->mate->vertex == v;
}

int realCutsOf(TetMesh& mesh, Tet* t) {
    Vertex* v[4];
    HalfEdge* e[6];
    HalfFace* f[4];
    mesh.getAdjacencyListsForTet(t, v, e, f);
    int n = 0;
    for (HalfEdge* h : e) n += isReal(h->cut, 1);
    return n;
}

// Distances to four seeds: four materials that meet at one point near the cube's centre.
std::vector<Field> fourMaterials() {
    const vec3 seeds[4] = {{2.1, 2.3, 2.2}, {5.9, 2.4, 2.5}, {3.8, 6.1, 2.7}, {4.1, 4.2, 6.3}};
    std::vector<Field> fields;
    for (const vec3& s : seeds) fields.push_back([s](const vec3& p) { return -length(p - s); });
    return fields;
}

// Sizing 1 near x = 0 and 2 beyond: the lattice holds both cell sizes and the tets between them.
float gradedSizing(const vec3& p) {
    return p.x < 3 ? 1.0f : 2.0f;
}

} // namespace

TEST(MesherGeneralize, SingleMaterialBorrowsOnlyVertices) {
    AnalyticVolume av(8, {[](const vec3&) { return 1.0; }}, gradedSizing);
    Lattice lat(av.volume.get());
    lat.imp.m_interfacesComputed = true;
    auto out = lat.generalize(true);
    EXPECT_EQ(out.out, "Generalizing Tets... done.\n");
    EXPECT_EQ(out.err, "");
    EXPECT_TRUE(lat.imp.m_generalized);

    TetMesh& mesh = *lat.mesh;
    for (auto& entry : mesh.halfEdges) {
        HalfEdge* e = entry.second;
        Vertex* lower = e->vertex->index < e->mate->vertex->index ? e->vertex : e->mate->vertex;
        ASSERT_EQ(e->cut, lower);
        ASSERT_EQ(e->mate->cut, lower);
    }
    for (size_t i = 0; i < mesh.halfFaceCount(); ++i) {
        HalfFace* f = &mesh.halfFaces[i];
        Vertex* w[3];
        HalfEdge* e[3];
        mesh.getAdjacencyListsForFace(f, w, e);
        Vertex* lowest =
            *std::min_element(w, w + 3, [](Vertex* a, Vertex* b) { return a->index < b->index; });
        ASSERT_EQ(f->triple, lowest);
        if (f->mate) {
            ASSERT_EQ(f->mate->triple, lowest);
        }
    }
    for (Tet* t : mesh.tets) {
        // Face 0's triple: the lowest-indexed of vertices 1, 2 and 3.
        Vertex* lowest = std::min({t->verts[1], t->verts[2], t->verts[3]},
                                  [](Vertex* a, Vertex* b) { return a->index < b->index; });
        ASSERT_EQ(t->quadruple, lowest);
    }
}

TEST(MesherGeneralize, QuietStagePrintsNothing) {
    AnalyticVolume av(8, {[](const vec3&) { return 1.0; }}, 2.0f);
    Lattice lat(av.volume.get());
    lat.imp.m_interfacesComputed = true;
    auto out = lat.generalize(false);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");
    EXPECT_TRUE(lat.imp.m_generalized);
}

// The rules for the borrowed points, checked on every tet of lattices whose tets have from zero
// to six real cuts.
TEST(MesherGeneralize, BorrowedPointsFollowTheRules) {
    struct Case {
        const char* name;
        std::vector<Field> fields;
    };
    const Case cases[] = {
        {"slanted plane",
         {[](const vec3& p) { return 3.7 - p.x - 0.3 * p.y - 0.2 * p.z; },
          [](const vec3& p) { return p.x + 0.3 * p.y + 0.2 * p.z - 3.7; }}},
        {"four materials at a point", fourMaterials()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticVolume av(8, c.fields, gradedSizing);
        Lattice lat(av.volume.get());
        TetMesh& mesh = *lat.mesh;
        lat.setInterfacesByHand();
        std::vector<int> realCount;
        std::vector<Vertex*> quadrupleBefore;
        for (Tet* t : mesh.tets) {
            realCount.push_back(realCutsOf(mesh, t));
            quadrupleBefore.push_back(t->quadruple);
        }
        auto out = lat.generalize();
        EXPECT_EQ(out.err, "");

        std::map<int, int> seen;
        for (size_t i = 0; i < mesh.tets.size(); ++i) {
            Tet* t = mesh.tets[i];
            Vertex* v[4];
            HalfEdge* e[6];
            HalfFace* f[4];
            mesh.getAdjacencyListsForTet(t, v, e, f);
            ++seen[realCount[i]];
            for (HalfEdge* h : e) {
                ASSERT_NE(h->cut, nullptr);
                ASSERT_EQ(h->cut, h->mate->cut);
                if (!isReal(h->cut, 1)) {
                    Vertex* lower = h->vertex->index < h->mate->vertex->index ? h->vertex : h->mate->vertex;
                    ASSERT_EQ(h->cut, lower);
                }
            }
            for (HalfFace* face : f) {
                ASSERT_NE(face->triple, nullptr);
                if (face->mate) {
                    ASSERT_EQ(face->mate->triple, face->triple);
                }
                Vertex* w[3];
                HalfEdge* fe[3];
                mesh.getAdjacencyListsForFace(face, w, fe);
                int virtualCuts = 0;
                for (HalfEdge* h : fe) virtualCuts += !isReal(h->cut, 1);
                if (virtualCuts == 1) {
                    // The real cut of the face edge that meets the borrowed cut's vertex.
                    HalfEdge* borrowed =
                        *std::find_if(fe, fe + 3, [](HalfEdge* h) { return !isReal(h->cut, 1); });
                    HalfEdge* meeting = nullptr;
                    for (HalfEdge* h : fe)
                        if (h != borrowed && hasEnd(h, borrowed->cut)) meeting = h;
                    ASSERT_NE(meeting, nullptr);
                    ASSERT_EQ(face->triple, meeting->cut);
                } else if (virtualCuts == 3) {
                    ASSERT_EQ(face->triple, *std::min_element(w, w + 3, [](Vertex* a, Vertex* b) {
                                  return a->index < b->index;
                              }));
                } else {
                    ASSERT_EQ(virtualCuts, 0);
                    ASSERT_TRUE(isReal(face->triple, 2));
                }
            }
            auto heldByTwoFaces = [&](Vertex* p) {
                return std::count_if(f, f + 4, [p](HalfFace* face) { return face->triple == p; }) >= 2;
            };
            switch (realCount[i]) {
            case 6:
                ASSERT_EQ(t->quadruple, quadrupleBefore[i]);
                break;
            case 5:
                ASSERT_EQ(t->quadruple, (*std::find_if(f, f + 4, [](HalfFace* x) {
                                            return isReal(x->triple, 2);
                                        }))->triple);
                break;
            case 4:
            case 3:
                ASSERT_TRUE(isReal(t->quadruple, 1));
                ASSERT_TRUE(heldByTwoFaces(t->quadruple));
                break;
            case 0:
                ASSERT_EQ(t->quadruple, f[0]->triple);
                break;
            default:
                FAIL() << "a tet with " << realCount[i] << " real cuts";
            }
        }
        if (std::string(c.name) == "four materials at a point") {
            for (int n : {0, 3, 4, 5, 6}) EXPECT_GT(seen[n], 0) << n << " real cuts";
        } else {
            for (int n : {0, 3, 4}) EXPECT_GT(seen[n], 0) << n << " real cuts";
        }
    }
}

TEST(MesherGeneralize, TetWithQuadrupleIsLeftAlone) {
    AnalyticVolume av(8, {[](const vec3&) { return 1.0; }}, 2.0f);
    Lattice lat(av.volume.get());
    for (Tet* t : lat.mesh->tets) t->quadruple = lat.newPoint(3, vec3(1, 1, 1));
    lat.imp.m_interfacesComputed = true;
    lat.generalize();
    for (auto& entry : lat.mesh->halfEdges) ASSERT_EQ(entry.second->cut, nullptr);
    for (size_t i = 0; i < lat.mesh->halfFaceCount(); ++i) ASSERT_EQ(lat.mesh->halfFaces[i].triple, nullptr);
}

// Faces and tets that cannot be completed are reported; their tets keep no quadruple, every other
// tet is generalized and the process goes on.
TEST(MesherGeneralize, IncompleteFacesAreReportedAndTheirTetsStayWhole) {
    struct Case {
        const char* name;
        int boxHeight; // below 8 the lattice's upper vertices are exterior
        bool threeMaterials;
    };
    const Case cases[] = {{"one real cut on a face", 8, false},
                          {"one real cut on a face at the outside", 4, false},
                          {"three real cuts without a triple", 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Field> fields = {[](const vec3&) { return 1.0; }};
        if (c.threeMaterials)
            fields = {[](const vec3& p) { return -length(p - vec3(2, 2, 4)); },
                      [](const vec3& p) { return -length(p - vec3(6, 2.5, 4)); },
                      [](const vec3& p) { return -length(p - vec3(4, 6, 4)); }};
        AnalyticVolume av(8, fields, 2.0f);
        if (c.boxHeight < 8) {
            av.volume = std::make_unique<Volume>(std::vector<AbstractScalarField*>({av.materials[0].get()}),
                                                 8, 8, c.boxHeight);
            av.volume->setSizingField(av.sizingGrid.field.get());
        }
        Lattice lat(av.volume.get());
        TetMesh& mesh = *lat.mesh;

        // The broken face: its half-faces, the tets that hold it, and what the message must say.
        HalfFace* broken = nullptr;
        std::string expectedCount;
        if (c.threeMaterials) {
            lat.setInterfacesByHand();
            for (size_t i = 0; i < mesh.halfFaceCount() && !broken; ++i)
                if (isReal(mesh.halfFaces[i].triple, 2)) broken = &mesh.halfFaces[i];
            ASSERT_NE(broken, nullptr);
            broken->triple = nullptr;
            if (broken->mate) broken->mate->triple = nullptr;
            expectedCount = "0";
        } else {
            // A real cut on an edge whose ends share their label: each face at the edge has one.
            HalfEdge* edge = nullptr;
            for (auto& entry : mesh.halfEdges) {
                HalfEdge* e = entry.second;
                bool bothOutside = e->vertex->exterior && e->mate->vertex->exterior;
                if (bothOutside == (c.boxHeight < 8) && e->vertex->label == e->mate->vertex->label) {
                    edge = e;
                    break;
                }
            }
            ASSERT_NE(edge, nullptr);
            edge->cut = edge->mate->cut =
                lat.newPoint(1, 0.5 * (edge->vertex->pos + edge->mate->vertex->pos));
            lat.imp.m_interfacesComputed = true;
            broken = edge->halfFaces[0];
            expectedCount = "2";
        }
        std::set<Tet*> around;
        for (Tet* t : mesh.tetsAroundFace(broken)) around.insert(t);

        auto out = lat.generalize();
        EXPECT_TRUE(lat.imp.m_generalized);
        size_t messages = 0;
        for (const std::string& line : linesOf(out.err)) {
            if (line == "HUGE PROBLEM: virtual count = " + expectedCount)
                ++messages;
            else
                ADD_FAILURE() << "unexpected line: " << line;
        }
        EXPECT_GE(messages, 1u);
        size_t exteriorLines = linesOf(out.out).size();
        if (c.boxHeight < 8) {
            EXPECT_GT(exteriorLines, 0u);
        }
        for (const std::string& line : linesOf(out.out)) EXPECT_EQ(line, "But it's Exterior!");

        size_t withoutQuadruple = 0;
        for (Tet* t : mesh.tets) withoutQuadruple += !t->quadruple;
        EXPECT_EQ(withoutQuadruple, messages); // one message for each tet that stays whole
        for (Tet* t : around) EXPECT_EQ(t->quadruple, nullptr);
        if (c.threeMaterials) continue;
        // The stencil stage keeps them whole: the mesh stays sound.
        auto filled = lat.stencil();
        EXPECT_NE(filled.err.find("Skipping ungeneralized tet with 1 cuts."), std::string::npos);
        RivelTest::expectSoundMesh(RivelTest::inspectMesh(mesh, BoundingBox(vec3(0, 0, 0), vec3(8, 8, 8))),
                                   512);
    }
}

TEST(MesherGeneralize, TetWithoutSharedTripleIsReported) {
    // Two materials, one vertex against three: the quadruple must be a triple two faces share. The
    // tet's four vertices set beforehand as its faces' triples leave none to take.
    AnalyticVolume av(8,
                      {[](const vec3& p) { return 3.7 - p.x - 0.3 * p.y; },
                       [](const vec3& p) { return p.x + 0.3 * p.y - 3.7; }},
                      2.0f);
    Lattice lat(av.volume.get());
    TetMesh& mesh = *lat.mesh;
    lat.setInterfacesByHand();
    Tet* target = nullptr;
    for (Tet* t : mesh.tets)
        if (realCutsOf(mesh, t) == 3) {
            target = t;
            break;
        }
    ASSERT_NE(target, nullptr);
    for (int i = 0; i < 4; ++i) {
        HalfFace* f = mesh.halfFaceOf(target, i);
        f->triple = target->verts[i];
        if (f->mate) f->mate->triple = target->verts[i];
    }
    auto out = lat.generalize();
    EXPECT_TRUE(lat.imp.m_generalized);
    EXPECT_EQ(target->quadruple, nullptr);
    // Its neighbours share those faces and may fail alike: one pair of lines per tet left without
    // a quadruple, with its number of real cuts.
    std::string expected;
    for (Tet* t : mesh.tets)
        if (!t->quadruple)
            expected += "Generalization Failed!!\nproblem tet contains " +
                        std::to_string(realCutsOf(mesh, t)) + " cuts.\n";
    EXPECT_EQ(out.err, expected);
}
