// The mesh view's builders, without GL: which faces are taken, their colours, the cut points and
// violation segments, the violation polytopes, the stars and the clipping quad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "MeshBuffers.h"
#include "MeshViewFixtures.h"

using namespace RivelTest;
using namespace MeshBuffers;
using Rivel::vec3;

namespace {

Rgba bytes(int label) {
    const float* c = colorForLabel(label);
    return {channelByte(c[0]), channelByte(c[1]), channelByte(c[2]), 255};
}

const Rgba kGrey229 = {229, 229, 229, 255};

std::set<int> cornersOf(const Rivel::Face& f) {
    return {f.verts[0], f.verts[1], f.verts[2]};
}

int tetsOf(const Rivel::Face& f) {
    return (f.tets[0] >= 0) + (f.tets[1] >= 0);
}

// The faces of the mesh's list in order, as corner sets, for which `taken` holds.
std::vector<std::set<int>> facesWhere(const Rivel::TetMesh& mesh,
                                      const std::function<bool(const Rivel::Face&)>& taken) {
    std::vector<std::set<int>> out;
    for (const Rivel::Face* f : mesh.faces)
        if (taken(*f)) out.push_back(cornersOf(*f));
    return out;
}

// The corner sets of a buffer's triangles, by matching positions to the mesh's vertices.
std::vector<std::set<int>> facesIn(const FaceBuffer& b, const Rivel::TetMesh& mesh) {
    std::vector<std::set<int>> out;
    for (int v = 0; v < b.vertexCount(); v += 3) {
        std::set<int> corners;
        for (int j = 0; j < 3; ++j)
            for (const Rivel::Vertex* x : mesh.verts)
                if (Rivel::length(x->rootPos() - b.positionOf(v + j)) < 1e-6) corners.insert(x->index);
        out.push_back(corners);
    }
    return out;
}

Options clippedBy(vec3 n, float d) {
    Options o;
    o.clippingOn = true;
    o.clipPlane[0] = float(n.x);
    o.clipPlane[1] = float(n.y);
    o.clipPlane[2] = float(n.z);
    o.clipPlane[3] = d;
    return o;
}

} // namespace

TEST(MeshViewColors, TableIndicesWrapAndChannelsTruncate) {
    struct Case {
        int label, row;
    };
    for (Case c : {Case{0, 0}, Case{6, 6}, Case{7, 0}, Case{8, 1}, Case{13, 6}, Case{-1, 6}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(colorForLabel(c.label), color_for_label[c.row]);
    }
    EXPECT_EQ(bytes(0), (Rgba{0, 174, 239, 255}));
    EXPECT_EQ(bytes(1), (Rgba{0, 166, 81, 255}));
    EXPECT_EQ(bytes(2), (Rgba{255, 242, 0, 255}));
    EXPECT_EQ(bytes(3), (Rgba{237, 28, 36, 255}));
    EXPECT_EQ(bytes(5), (Rgba{127, 255, 127, 255}));
    EXPECT_EQ(channelByte(0.9), 229);
    EXPECT_EQ(channelByte(std::nan("")), 0);
    EXPECT_EQ(channelByte(1.5), 255);
    EXPECT_EQ(channelByte(-0.5), 0);
}

TEST(MeshViewClipping, PointsFacesAndCrossingTets) {
    Options o = clippedBy(vec3(1, 0, 0), 5);
    EXPECT_FALSE(pointBeyond(o, vec3(5.00005, 0, 0)));
    EXPECT_TRUE(pointBeyond(o, vec3(5.0002, 0, 0)));
    o.clippingOn = false;
    EXPECT_FALSE(pointBeyond(o, vec3(100, 0, 0)));

    // Only corner 1 = (1, 0, 0) lies beyond; it belongs to tet 0 alone. The faces at corner 1 are
    // beyond; tet 0's face opposite it is crossing, the first tet of the list like any other.
    auto mesh = cube({0, 1, 2, 3, 1});
    Options c = clippedBy(vec3(1, -1, -1), 0.5f);
    for (const Rivel::Face* f : mesh->faces) {
        bool atCorner1 = cornersOf(*f).count(1) > 0;
        SCOPED_TRACE(::testing::PrintToString(cornersOf(*f)));
        EXPECT_EQ(faceBeyond(*mesh, *f, c), atCorner1);
        EXPECT_EQ(faceCrossing(*mesh, *f, c), cornersOf(*f) == std::set<int>({0, 3, 5}));
    }
}

TEST(MeshViewBackgroundFaces, BoundaryOrNearSideAndCrossing) {
    auto mesh = cube({0, 1, 2, 3, 1});
    FaceBuffer plain = buildBackgroundFaces(*mesh, Options(), LatticeColors::ByTetMaterial);
    EXPECT_EQ(facesIn(plain, *mesh), facesWhere(*mesh, [](const Rivel::Face& f) { return tetsOf(f) == 1; }));
    EXPECT_EQ(plain.vertexCount(), 36);
    EXPECT_EQ(plain.normals.size(), plain.positions.size());

    FaceBuffer clipped =
        buildBackgroundFaces(*mesh, clippedBy(vec3(1, -1, -1), 0.5f), LatticeColors::ByTetMaterial);
    EXPECT_EQ(facesIn(clipped, *mesh), facesWhere(*mesh, [](const Rivel::Face& f) {
                  std::set<int> c = cornersOf(f);
                  return c.count(1) == 0 && (tetsOf(f) == 1 || c == std::set<int>({0, 3, 5}));
              }));
}

TEST(MeshViewBackgroundFaces, ColoursBeforeAndAfterSampling) {
    {
        SCOPED_TRACE("lattice before sampling");
        auto mesh = cube({-1, -1, -1, -1, -1});
        FaceBuffer b = buildBackgroundFaces(*mesh, Options(), LatticeColors::ByTetMaterial);
        ASSERT_EQ(b.vertexCount(), 36);
        for (int v = 0; v < b.vertexCount(); ++v) EXPECT_EQ(b.colorOf(v), kGrey229);
    }
    {
        SCOPED_TRACE("imported mesh: material modulo 4");
        auto mesh = cube({4, 5, 2, 3, 0});
        FaceBuffer b = buildBackgroundFaces(*mesh, Options(), LatticeColors::ByTetMaterial);
        int v = 0;
        for (const Rivel::Face* f : mesh->faces) {
            if (tetsOf(*f) != 1) continue;
            int material = mesh->tets[size_t(f->tets[f->tets[0] >= 0 ? 0 : 1])]->material;
            for (int j = 0; j < 3; ++j, ++v) EXPECT_EQ(b.colorOf(v), bytes(material % 4));
        }
        EXPECT_EQ(v, b.vertexCount());
    }
    {
        SCOPED_TRACE("after sampling: each corner its own vertex's label, at its root's place");
        auto mesh = cube({0, 0, 0, 0, 0});
        for (Rivel::Vertex* x : mesh->verts) x->label = std::uint8_t(x->index % 2);
        mesh->verts[7]->parent = mesh->verts[6]; // vertex 7 snapped onto vertex 6
        FaceBuffer b = buildBackgroundFaces(*mesh, Options(), LatticeColors::ByVertexLabel);
        int v = 0;
        for (const Rivel::Face* f : mesh->faces) {
            if (tetsOf(*f) != 1) continue;
            for (int j = 0; j < 3; ++j, ++v) {
                const Rivel::Vertex* x = mesh->verts[size_t(f->verts[j])];
                EXPECT_EQ(b.colorOf(v), bytes(x->index % 2));
                EXPECT_LT(Rivel::length(b.positionOf(v) - (x->index == 7 ? mesh->verts[6]->pos : x->pos)),
                          1e-9);
            }
        }
        mesh->verts[7]->parent = nullptr;
    }
}

TEST(MeshViewOutputFaces, FlagsSurfacesOnlyAndClipping) {
    // Tets 0..3 at the corners with materials 0, 1, 2, 1; the centre tet 4 has material 1. The
    // interior faces join the centre to each corner tet: 0|1 and 2|1 are interfaces, 1|1 twice not.
    auto mesh = cube({0, 1, 2, 1, 1});
    auto between = [&](int a, int b) {
        return [&mesh, a, b](const Rivel::Face& f) {
            if (tetsOf(f) != 2) return false;
            int m1 = mesh->tets[size_t(f.tets[0])]->material, m2 = mesh->tets[size_t(f.tets[1])]->material;
            return (m1 == a && m2 == b) || (m1 == b && m2 == a);
        };
    };
    auto boundaryOf = [&](int m) {
        return [&mesh, m](const Rivel::Face& f) {
            return tetsOf(f) == 1 && mesh->tets[size_t(f.tets[f.tets[0] >= 0 ? 0 : 1])]->material == m;
        };
    };
    auto boundary = [](const Rivel::Face& f) { return tetsOf(f) == 1; };
    using Pick = std::function<bool(const Rivel::Face&)>;
    auto any = [](std::vector<Pick> picks) {
        return Pick([picks](const Rivel::Face& f) {
            return std::any_of(picks.begin(), picks.end(), [&](const Pick& p) { return p(f); });
        });
    };
    struct Case {
        const char* name;
        bool surfacesOnly;
        std::vector<bool> flags;
        Pick expected;
    };
    const Case cases[] = {
        {"no flags: the boundary", false, {}, boundary},
        {"material 2 flagged", false, {false, false, true}, any({boundary, between(2, 1)})},
        {"material 1 flagged", false, {false, true}, any({boundary, between(0, 1), between(2, 1)})},
        {"surfaces only, no flags: the interfaces", true, {}, any({between(0, 1), between(2, 1)})},
        {"surfaces only, material 2: its boundary too",
         true,
         {false, false, true},
         any({boundaryOf(2), between(0, 1), between(2, 1)})},
        {"surfaces only, all flagged",
         true,
         {true, true, true},
         any({boundary, between(0, 1), between(2, 1)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        o.showSurfacesOnly = c.surfacesOnly;
        o.materialFaceFlags = c.flags;
        EXPECT_EQ(facesIn(buildOutputFaces(*mesh, o), *mesh), facesWhere(*mesh, c.expected));
    }

    // Clipped: the faces at corner 1 are beyond and show only as flagged interfaces (none is
    // interior); tet 0's face opposite corner 1 crosses and shows although 0|1 is not flagged.
    Options o = clippedBy(vec3(1, -1, -1), 0.5f);
    EXPECT_EQ(facesIn(buildOutputFaces(*mesh, o), *mesh), facesWhere(*mesh, [](const Rivel::Face& f) {
                  std::set<int> c = cornersOf(f);
                  return c.count(1) == 0 && (tetsOf(f) == 1 || c == std::set<int>({0, 3, 5}));
              }));
}

TEST(MeshViewOutputFaces, ColoursMeanOfBothSidesAndQuality) {
    auto mesh = cube({0, 1, 2, 3, 1});
    Options o;
    o.materialFaceFlags = {true, true, true, true};
    FaceBuffer b = buildOutputFaces(*mesh, o);
    int v = 0;
    for (const Rivel::Face* f : mesh->faces) {
        int m[2];
        for (int k = 0; k < 2; ++k) m[k] = f->tets[k] >= 0 ? mesh->tets[size_t(f->tets[k])]->material : -1;
        if (m[0] < 0) m[0] = m[1];
        if (m[1] < 0) m[1] = m[0];
        if (m[0] == m[1] && tetsOf(*f) == 2) continue; // not built
        Rgba expected = m[0] == m[1] ? bytes(m[0]) : Rgba{};
        if (m[0] != m[1]) {
            const float* a = colorForLabel(m[0]);
            const float* c = colorForLabel(m[1]);
            expected = {channelByte((a[0] + c[0]) * 0.5), channelByte((a[1] + c[1]) * 0.5),
                        channelByte((a[2] + c[2]) * 0.5), 255};
        }
        for (int j = 0; j < 3; ++j, ++v) EXPECT_EQ(b.colorOf(v), expected);
    }
    EXPECT_EQ(v, b.vertexCount());

    // The face between materials 0 and 1 is #00aaa0.
    for (const Rivel::Face* f : mesh->faces)
        if (tetsOf(*f) == 2 &&
            mesh->tets[size_t(f->tets[0])]->material + mesh->tets[size_t(f->tets[1])]->material == 1) {
            EXPECT_EQ(outputFaceColor(*mesh, *f, false), (Rgba{0, 170, 160, 255}));
        }

    // Quality on and off again gives back the very same colours.
    o.colorByQuality = true;
    FaceBuffer quality = buildOutputFaces(*mesh, o);
    EXPECT_NE(quality.colors, b.colors);
    EXPECT_EQ(quality.positions, b.positions);
    o.colorByQuality = false;
    EXPECT_EQ(buildOutputFaces(*mesh, o).colors, b.colors);

    // A side without a material shows the neutral grey; a face record without tets is grey.
    auto unset = cube({-1, 0, 0, 0, 0});
    for (const Rivel::Face* f : unset->faces)
        if (tetsOf(*f) == 1 && unset->tets[size_t(f->tets[f->tets[0] >= 0 ? 0 : 1])]->material < 0) {
            EXPECT_EQ(outputFaceColor(*unset, *f, false), kGrey229);
        }
    Rivel::Face lone;
    EXPECT_EQ(outputFaceColor(*unset, lone, false), kGrey229);
}

TEST(MeshViewOutputFaces, QualityColourRunsFromRedToGreen) {
    // A corner tet (smallest dihedral angle acos(1/sqrt 3)) against a flat one in the plane of
    // their shared face, whose angle is 0: the flat tet is red (1, 0.3, 0).
    auto mesh = withAdjacency(meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0}},
                                     {{{0, 1, 2, 3}, 0}, {{1, 2, 3, 4}, 1}}));
    const Rivel::Tet& corner = *mesh->tets[0];
    const Rivel::Tet& flat = *mesh->tets[1];
    float x = corner.minAngle() / 90.0f;
    EXPECT_NEAR(corner.minAngle(), std::acos(1 / std::sqrt(3.0)) * 180 / M_PI, 1e-3);
    std::array<float, 3> q = qualityColor(corner);
    EXPECT_FLOAT_EQ(q[0], 0.3f * x + (1 - x));
    EXPECT_FLOAT_EQ(q[1], 0.3f * (1 - x) + x);
    EXPECT_EQ(q[2], 0.0f);
    std::array<float, 3> red = qualityColor(flat);
    EXPECT_FLOAT_EQ(red[0], 1.0f);
    EXPECT_FLOAT_EQ(red[1], 0.3f);
    for (const Rivel::Face* f : mesh->faces)
        if (tetsOf(*f) == 2) {
            EXPECT_EQ(outputFaceColor(*mesh, *f, true),
                      (Rgba{channelByte((q[0] + 1.0) * 0.5), channelByte((q[1] + 0.3) * 0.5), 0, 255}));
        }
}

TEST(MeshViewFaces, EmptyAndDamagedMeshesGiveWhatTheyHold) {
    Rivel::TetMesh empty;
    EXPECT_EQ(buildBackgroundFaces(empty, Options(), LatticeColors::ByTetMaterial).vertexCount(), 0);
    EXPECT_EQ(buildOutputFaces(empty, Options()).vertexCount(), 0);
    EXPECT_EQ(buildCuts(empty, true).cutCount(), 0);

    // A face record naming a vertex or a tet past the lists is not drawn and reads nothing there.
    auto mesh = cube({0, 1, 2, 3, 1});
    auto* bad = new Rivel::Face();
    bad->verts[0] = 0, bad->verts[1] = 1, bad->verts[2] = 99;
    bad->tets[0] = 0;
    mesh->faces.push_back(bad);
    auto* farTet = new Rivel::Face();
    farTet->verts[0] = 0, farTet->verts[1] = 1, farTet->verts[2] = 2;
    farTet->tets[0] = 42;
    mesh->faces.push_back(farTet);
    Options all;
    all.showSurfacesOnly = true;
    EXPECT_EQ(buildBackgroundFaces(*mesh, Options(), LatticeColors::ByTetMaterial).vertexCount(), 36);
    FaceBuffer out = buildOutputFaces(*mesh, all);
    EXPECT_EQ(out.colorOf(out.vertexCount() - 1), kGrey229); // the tetless record, grey
}

TEST(MeshViewCuts, OnePointPerEdgeAtItsRootAndViolationSegments) {
    auto mesh = cube({0, 1, 2, 3, 1});
    Rivel::Vertex* a = addCut(*mesh, 0, 1, 0.25);
    Rivel::Vertex* b = addCut(*mesh, 0, 3, 0.5);
    Rivel::Vertex* onVertex = addCut(*mesh, 0, 2, 0.5);
    onVertex->parent = mesh->verts[2]; // snapped onto a lattice vertex: no longer a cut
    Rivel::Vertex* onCut = addCut(*mesh, 1, 5, 0.5);
    onCut->parent = a; // snapped onto another cut: shows at that cut's place
    b->violating = 1;
    b->closestGeometry = mesh->verts[3];
    // The mesher's marks stay as they are.
    for (auto& e : mesh->halfEdges) e.second->evaluated = 1;

    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        CutBuffer c = buildCuts(*mesh, true);
        ASSERT_EQ(c.cutCount(), 3);
        std::vector<vec3> points;
        for (int i = 0; i < 3; ++i)
            points.push_back(vec3(c.points[3 * i], c.points[3 * i + 1], c.points[3 * i + 2]));
        EXPECT_EQ(std::count(points.begin(), points.end(), a->pos), 2);
        EXPECT_EQ(std::count(points.begin(), points.end(), b->pos), 1);
        ASSERT_EQ(c.segmentCount(), 1);
        EXPECT_EQ(vec3(c.segments[0], c.segments[1], c.segments[2]), b->pos);
        EXPECT_EQ(vec3(c.segments[3], c.segments[4], c.segments[5]), mesh->verts[3]->pos);
        EXPECT_EQ(buildCuts(*mesh, false).segmentCount(), 0);
    }
    for (auto& e : mesh->halfEdges) EXPECT_EQ(e.second->evaluated, 1);
}

TEST(MeshViewPolytopes, OneTriangleAlongTheAlphasOfEachIncidentTet) {
    auto mesh = cube({0, 1, 2, 3, 1});
    // Alphas differ by direction, so a corner that took the wrong half-edge's would show.
    for (auto& e : mesh->halfEdges) e.second->alpha = e.first.first < e.first.second ? 0.25f : 0.5f;
    for (Rivel::Vertex* v : mesh->verts) {
        SCOPED_TRACE(v->index);
        Polytope p = violationPolytope(*mesh, v->index);
        EXPECT_TRUE(p.skippedTets.empty());
        ASSERT_EQ(p.corners.size(), 3 * v->tets.size());
        for (const vec3& corner : p.corners) {
            bool onAnEdge = false;
            for (Rivel::HalfEdge* h : v->halfEdges) {
                vec3 expected = v->pos + double(h->alpha) * (h->vertex->pos - v->pos);
                onAnEdge |= Rivel::length(corner - expected) < 1e-9;
            }
            EXPECT_TRUE(onAnEdge);
        }
    }
    EXPECT_TRUE(violationPolytope(*mesh, -1).corners.empty());
    EXPECT_TRUE(violationPolytope(*mesh, 8).corners.empty());

    // A tet listed at a vertex it does not hold, and one made after the adjacency build (no
    // half-faces), are left out and named; the vertex's other tets still give their triangles.
    Rivel::Vertex* v0 = mesh->verts[0];
    size_t own = v0->tets.size();
    Rivel::Tet* foreign = mesh->tets[3]; // tet 3 does not hold vertex 0
    v0->tets.push_back(foreign);
    Rivel::Tet* late = mesh->createTet(mesh->verts[0], mesh->verts[1], mesh->verts[2], mesh->verts[4], 0);
    Polytope p = violationPolytope(*mesh, 0);
    EXPECT_EQ(p.corners.size(), 3 * own);
    EXPECT_EQ(p.skippedTets, (std::vector<const Rivel::Tet*>{foreign, late}));
}

TEST(MeshViewStars, VertexEdgeAndFaceNeighbourhoods) {
    auto mesh = cube({0, 1, 2, 3, 1});
    auto asSets = [&](const std::vector<vec3>& triangles) {
        std::vector<std::set<int>> out;
        FaceBuffer b;
        for (const vec3& p : triangles)
            b.positions.insert(b.positions.end(), {float(p.x), float(p.y), float(p.z)});
        out = facesIn(b, *mesh);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto sorted = [](std::vector<std::set<int>> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    for (int i : {0, 3, 7}) {
        SCOPED_TRACE(i);
        Star s = vertexStar(*mesh, i);
        ASSERT_TRUE(s.valid);
        EXPECT_EQ(s.points, std::vector<vec3>{mesh->verts[size_t(i)]->pos});
        EXPECT_EQ(asSets(s.triangles),
                  sorted(facesWhere(*mesh, [i](const Rivel::Face& f) { return cornersOf(f).count(i) > 0; })));
    }

    // The first entry of the half-edge map, in key order.
    auto first = mesh->halfEdges.begin();
    int a = first->first.first, b = first->first.second;
    Star e = edgeStar(*mesh, 0);
    ASSERT_TRUE(e.valid);
    EXPECT_EQ(e.lines, (std::vector<vec3>{mesh->verts[size_t(b)]->pos, mesh->verts[size_t(a)]->pos}));
    EXPECT_EQ(asSets(e.triangles), sorted(facesWhere(*mesh, [&](const Rivel::Face& f) {
                  return cornersOf(f).count(a) && cornersOf(f).count(b);
              })));
    // Each tet at the edge as its four triangles (a tet may come twice: once from each side's list).
    std::set<std::set<int>> drawnTets, tetsAtEdge;
    ASSERT_EQ(e.tetTriangles.size() % 12, 0u);
    for (size_t k = 0; k < e.tetTriangles.size(); k += 12) {
        std::vector<vec3> block(e.tetTriangles.begin() + long(k), e.tetTriangles.begin() + long(k + 12));
        std::set<int> corners;
        for (const auto& tri : asSets(block)) corners.insert(tri.begin(), tri.end());
        drawnTets.insert(corners);
    }
    for (const Rivel::Tet* t : mesh->tets) {
        std::set<int> c = {t->verts[0]->index, t->verts[1]->index, t->verts[2]->index, t->verts[3]->index};
        if (c.count(a) && c.count(b)) tetsAtEdge.insert(c);
    }
    EXPECT_EQ(drawnTets, tetsAtEdge);

    // Half-face 4*4 + 0: face 0 of the centre tet, shared with a corner tet; half-face 0 of tet 0
    // (opposite corner 1) is shared too; a boundary half-face has one tet.
    Star inner = faceStar(*mesh, 16);
    ASSERT_TRUE(inner.valid);
    const Rivel::Tet* centre = mesh->tets[4];
    EXPECT_EQ(asSets(inner.triangles),
              (std::vector<std::set<int>>{
                  {centre->verts[1]->index, centre->verts[2]->index, centre->verts[3]->index}}));
    EXPECT_EQ(inner.lines.size(), 24u);
    int boundaryHalfFace = -1;
    for (size_t h = 0; h < mesh->halfFaceCount(); ++h)
        if (!mesh->halfFaces[h].mate) boundaryHalfFace = int(h);
    ASSERT_GE(boundaryHalfFace, 0);
    EXPECT_EQ(faceStar(*mesh, boundaryHalfFace).lines.size(), 12u);

    for (int bad : {-1, 8, 1000}) EXPECT_FALSE(vertexStar(*mesh, bad).valid);
    EXPECT_FALSE(edgeStar(*mesh, int(mesh->halfEdges.size())).valid);
    EXPECT_FALSE(edgeStar(*mesh, -1).valid);
    EXPECT_FALSE(faceStar(*mesh, 20).valid);
    EXPECT_FALSE(faceStar(*mesh, -1).valid);
    auto noAdjacency = fiveTetCube(std::array<int, 5>{0, 0, 0, 0, 0}.data());
    EXPECT_FALSE(faceStar(*noAdjacency, 0).valid);
    EXPECT_FALSE(edgeStar(*noAdjacency, 0).valid);
    EXPECT_TRUE(vertexStar(*noAdjacency, 0).triangles.empty());
}

TEST(MeshViewClippingQuad, CentredOnThePlaneInsideTheDataBox) {
    const float plane[4] = {0, 0, 1, 2};
    auto q = clippingQuad(plane, Rivel::BoundingBox(vec3(0, 0, 0), vec3(10, 20, 4)));
    vec3 centre = 0.25 * (q[0] + q[1] + q[2] + q[3]);
    EXPECT_EQ(centre, vec3(5, 10, 2));
    // Half extents 6 along t = (-1, 0, 0) and 12 along u = (0, -1, 0).
    EXPECT_EQ(q[0], vec3(5 - 6, 10 - 12, 2));
    EXPECT_EQ(q[2], vec3(5 + 6, 10 + 12, 2));
    struct Case {
        vec3 n, t, u;
    };
    for (const Case& c : {Case{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, Case{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
                          Case{{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}}) {
        const float p[4] = {float(c.n.x), float(c.n.y), float(c.n.z), 0};
        auto r = clippingQuad(p, Rivel::BoundingBox(vec3(0, 0, 0), vec3(10, 10, 10)));
        EXPECT_EQ(r[0] - r[1], 12.0 * c.t);
        EXPECT_EQ(r[1] - r[2], 12.0 * c.u);
    }
}
