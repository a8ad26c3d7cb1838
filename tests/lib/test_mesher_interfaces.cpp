// Stage 5: cuts, triples and quadruples on lattices of analytic fields, and the geometric helpers
// the triples use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "Capture.h"
#include "InterfaceFixtures.h"
#include "MesherFixtures.h"

using namespace Rivel;
using RivelTest::barycentric;
using RivelTest::capture;
using RivelTest::distanceToPlane;
using RivelTest::FloatGrid;
using RivelTest::FunctionField;
using RivelTest::linesOf;
using RivelTest::MicroLattice;

namespace {

// A volume of analytic materials over a box, with a constant sizing field that keeps the lattice
// small, meshed up to stage 4 through the facade.
struct AnalyticLattice {
    // Runs the facade's stages in the order that stage 5 needs: background mesh, adjacency,
    // sampled labels, then alphas. The volume and the mesher are handed raw pointers, while
    // ownership of the fields, the sizing grid and the volume stays in this struct. The sizing
    // field has to be set before createBackgroundMesh, since it keeps the lattice small.
    AnalyticLattice(const vec3& size, const std::vector<std::function<double(const vec3&)>>& fields,
                    float sizing = 2.0f)
        : box(vec3(0, 0, 0), size), sizingGrid(int(size.x), int(size.y), int(size.z), sizing) {
        for (const auto& f : fields) materials.emplace_back(new FunctionField(box, f));
        std::vector<AbstractScalarField*> list;
        for (auto& m : materials) list.push_back(m.get());
        volume.reset(new Volume(list, 0, 0, 0));
        volume->setSizingField(sizingGrid.field.get());
        mesher.reset(new RivelMesher(volume.get()));
        capture([&] {
            mesher->createBackgroundMesh();
            mesher->buildAdjacency();
            mesher->sampleVolume();
            mesher->computeAlphas();
        });
    }
    ~AnalyticLattice() {
        // The facade's stage 1 handed the mesh out: it is ours to free.
        TetMesh* m = mesher->getBackgroundMesh();
        // The mesh pointer is fetched while the mesher still exists. The mesher then goes first
        // and the mesh last, so nothing the mesher's destructor may look at in the mesh has been
        // freed yet.
        capture([&] {
            mesher.reset();
            delete m;
        });
    }

    // Reaches past the facade into the implementation's own mesh pointer. It can be dereferenced
    // from the end of the constructor on, because createBackgroundMesh has run by then.
    TetMesh& mesh() { return *mesher->implementation()->m_backgroundMesh; }

    // Declaration order matters here: members are destroyed in reverse, so the volume goes before
    // the fields and the sizing grid that it was given by raw pointer. Keep the owners above their
    // users when adding a member.
    BoundingBox box;
    FloatGrid sizingGrid;
    std::vector<std::unique_ptr<FunctionField>> materials;
    std::unique_ptr<Volume> volume;
    std::unique_ptr<RivelMesher> mesher;
};

// Filled in two independent ways, by walking the mesh and by parsing the verbose output, so that a
// test can compare the two.
struct Counts {
    int cuts = 0, triples = 0, quadruples = 0;
};

// The first loop has to reject outside points before the second looks for a touching face. In a
// box of 8 x 8 x 6, the point (8, 9, 3) has x on a face plane but lies beside the face, and the
// second loop alone would accept it. Both use a slack of 1e-9 for rounding.
bool onBoxBoundary(const BoundingBox& box, const vec3& p) {
    const vec3 lo = box.minCorner(), hi = box.maxCorner();
    for (int c = 0; c < 3; ++c) {
        if (p[c] < lo[c] - 1e-9 || p[c] > hi[c] + 1e-9) return false;
    }
    for (int c = 0; c < 3; ++c)
        if (std::fabs(p[c] - lo[c]) < 1e-9 || std::fabs(p[c] - hi[c]) < 1e-9) return true;
    return false;
}

// The loop includes numberOfMaterials itself because that index is the exterior label: with two
// materials, slot 2 stands for outside the box. Labels are passed as a set, so repeated labels
// collapse, and the slots not named must be zero.
void expectMembership(const Vertex* v, const std::set<int>& labels, int numberOfMaterials) {
    for (int m = 0; m <= numberOfMaterials; ++m)
        EXPECT_EQ(v->membership[m] != 0, labels.count(m) == 1) << "material " << m;
}

// What stage 5 must leave on any lattice: a cut on exactly the edges with differing labels, on
// the edge and shared by both half-edges; a triple on exactly the faces with three cuts, inside
// the face; a quadruple at the centroid of exactly the tets with six cuts.
Counts expectInterfaceInvariants(TetMesh& mesh, const Volume& volume) {
    Counts c;
    const int n = volume.numberOfMaterials();
    const float alpha = float(alpha_init);
    // The map holds both directions of an edge, so the checks before the skip below run for the
    // two half-edges and those after it run once per edge.
    for (auto& entry : mesh.halfEdges) {
        HalfEdge* h = entry.second;
        // A half-edge stores the vertex it points to; its starting vertex is found through the
        // mate.
        Vertex* S = h->mate->vertex;
        Vertex* D = h->vertex;
        EXPECT_EQ(h->cut, h->mate->cut);
        if (S->label == D->label) {
            EXPECT_EQ(h->cut, nullptr);
            continue;
        }
        // A missing cut is reported by hand and skipped, since the lines below dereference it and
        // an EXPECT would carry on into a null pointer.
        if (!h->cut) {
            ADD_FAILURE() << "no cut between labels " << int(S->label) << " and " << int(D->label);
            continue;
        }
        // Besides halving the count, this fixes the direction of the edge that is examined. S is
        // then the end whose label an interior cut must carry, so dropping the skip would make the
        // label check below fail on the reversed half-edge.
        if (entry.first.first > entry.first.second) continue; // each edge once
        ++c.cuts;
        Vertex* cut = h->cut;
        EXPECT_EQ(cut->order, 1);
        EXPECT_EQ(cut->parent, nullptr);
        EXPECT_EQ(cut->index, -1);
        expectMembership(cut, {S->label, D->label}, n);
        const bool exteriorEdge = S->exterior != D->exterior;
        // On an edge that leaves the box the fraction runs from the interior end, whichever way
        // the half-edge points; on other edges it runs from S. The closest-vertex and violation
        // checks below rely on this direction.
        Vertex* from = exteriorEdge && S->exterior ? D : S; // the fraction is measured from here
        Vertex* to = from == S ? D : S;
        const vec3 PF = from->pos, d = to->pos - from->pos;
        // Recovers the fraction by projecting the cut onto the edge. The projection ignores any
        // sideways offset, so the separate distance check below is what shows that the cut is on
        // the edge.
        const double t = dot(cut->pos - PF, d) / dot(d, d);
        EXPECT_TRUE(RivelTest::finite(cut->pos));
        EXPECT_GE(t, 0);
        EXPECT_LE(t, 1);
        EXPECT_LT(length(cut->pos - (PF + t * d)), 1e-9) << "the cut leaves its edge";
        // The exterior label equals the number of materials and is thus larger than any material's
        // label, so the minimum picks the interior end's material. Between two interior ends the
        // rule is S's label, which need not be the smaller one.
        EXPECT_EQ(cut->label, exteriorEdge ? std::min(S->label, D->label) : S->label);
        // At the middle of the edge the recomputed t can fall on either side of 0.5 through
        // rounding, so the named end is checked only away from it.
        if (std::fabs(t - 0.5) > 1e-9) {
            EXPECT_EQ(cut->closestGeometry, t < 0.5 ? from : to);
        }
        // The same caution at the two thresholds: t is recomputed here and may differ in its last
        // digits from the fraction that the stage compared. Outside these narrow bands the flag
        // must be set exactly when the cut is within alpha of either end.
        if (std::fabs(t - alpha) > 1e-9 && std::fabs(t - (1.0f - alpha)) > 1e-9) {
            EXPECT_EQ(cut->violating != 0, t < alpha || t > 1.0f - alpha) << "t = " << t;
        }
        if (exteriorEdge) {
            EXPECT_TRUE(onBoxBoundary(volume.bounds(), cut->pos)) << cut->pos.toString();
        }
    }

    for (size_t i = 0; i < mesh.halfFaceCount(); ++i) {
        HalfFace* f = &mesh.halfFaces[i];
        // Faces on the hull of the lattice have no mate; where there is one, both halves must
        // point at the same triple rather than at two equal ones.
        if (f->mate) {
            EXPECT_EQ(f->triple, f->mate->triple);
        }
        Vertex* K[3];
        HalfEdge* e[3];
        mesh.getAdjacencyListsForFace(f, K, e);
        const bool threeCuts = e[0]->cut && e[1]->cut && e[2]->cut;
        EXPECT_EQ(f->triple != nullptr, threeCuts);
        // Of two mated half-faces the one at the lower address is examined, so a shared face
        // counts once. A hull face has no mate and passes straight through.
        if (!f->triple || (f->mate && f->mate < f)) continue;
        ++c.triples;
        Vertex* T = f->triple;
        EXPECT_EQ(T->order, 2);
        EXPECT_TRUE(RivelTest::finite(T->pos));
        expectMembership(T, {K[0]->label, K[1]->label, K[2]->label}, n);
        // A face with a triple has at most one exterior corner: two would carry the same exterior
        // label, and the edge between them would then have no cut. The first one found is
        // therefore the only one.
        int outside = -1;
        for (int k = 0; k < 3 && outside < 0; ++k)
            if (K[k]->exterior) outside = k;
        if (outside >= 0) {
            // Leaves out e[outside] and averages the other two cuts. The comparison with the
            // triple is exact, so the stage must form the midpoint with arithmetic that rounds the
            // same way.
            const vec3 mid = 0.5 * (e[(outside + 1) % 3]->cut->pos + e[(outside + 2) % 3]->cut->pos);
            EXPECT_EQ(T->pos, mid);
        } else {
            // With three interior corners the position is checked in two parts: weights that are
            // not negative keep the triple within the triangle's outline, and the plane distance
            // keeps it from floating above the face.
            auto w = barycentric(K[0]->pos, K[1]->pos, K[2]->pos, T->pos);
            for (double wk : w) EXPECT_GE(wk, -1e-9);
            EXPECT_LT(distanceToPlane(K[0]->pos, K[1]->pos, K[2]->pos, T->pos), 1e-9);
        }
    }

    for (Tet* t : mesh.tets) {
        Vertex* V[4];
        HalfEdge* e[6];
        HalfFace* f[4];
        mesh.getAdjacencyListsForTet(t, V, e, f);
        // Six cuts mean that no two of the four vertices share a label, so this is the same
        // condition as four distinct labels.
        bool sixCuts = true;
        for (HalfEdge* h : e) sixCuts = sixCuts && h->cut;
        EXPECT_EQ(t->quadruple != nullptr, sixCuts);
        if (!t->quadruple) continue;
        ++c.quadruples;
        Vertex* Q = t->quadruple;
        EXPECT_EQ(Q->order, 3);
        EXPECT_EQ(Q->violating, 0);
        // The label comes from the first two vertices alone, not from all four. With labels 3, 1,
        // 0, 2 in vertex order it is min(3, 1) = 1, although 0 is present.
        EXPECT_EQ(Q->label, std::min(V[0]->label, V[1]->label));
        expectMembership(Q, {V[0]->label, V[1]->label, V[2]->label, V[3]->label}, n);
        EXPECT_LT(length(Q->pos - 0.25 * (V[0]->pos + V[1]->pos + V[2]->pos + V[3]->pos)), 1e-12);
    }
    return c;
}

// The three verbose lines' counts.
Counts countsPrinted(const std::string& out) {
    Counts c;
    auto lines = linesOf(out);
    EXPECT_EQ(lines.size(), 3u) << out;
    if (lines.size() != 3) return c;
    int* slots[3] = {&c.cuts, &c.triples, &c.quadruples};
    const char* starts[3] = {"Computing Cuts... done. [", "Computing Triples... done. [",
                             "Computing Quadruples... done. ["};
    for (int i = 0; i < 3; ++i) {
        // A search with rfind from position 0 can match only at the start, which makes this a
        // prefix test. After the prefix, atoi reads the digits and stops at the closing bracket.
        EXPECT_EQ(lines[size_t(i)].rfind(starts[i], 0), 0u) << lines[size_t(i)];
        EXPECT_EQ(lines[size_t(i)].back(), ']');
        *slots[i] = std::atoi(lines[size_t(i)].c_str() + std::strlen(starts[i]));
    }
    return c;
}

// Compares whole lines, so a line that merely contains the text is not counted.
size_t countLines(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (const auto& l : linesOf(text)) count += l == line;
    return count;
}

// Four materials whose regions meet near the box's centre: each is the negated distance to its
// own site, so the regions are the Voronoi cells of four sites.
std::vector<std::function<double(const vec3&)>> fourSites() {
    // The offsets are alternate corners of a cube around the centre, so each site is sqrt(3) away
    // from it and all four fields take the same value there. That is the point where the four
    // regions meet.
    const vec3 centre(4.3, 3.8, 4.1);
    const vec3 sites[4] = {centre + vec3(1, 1, 1), centre + vec3(1, -1, -1), centre + vec3(-1, 1, -1),
                           centre + vec3(-1, -1, 1)};
    std::vector<std::function<double(const vec3&)>> f;
    // The site is captured by value because the returned functions outlive the local array.
    for (const vec3& s : sites) f.push_back([s](const vec3& p) { return -length(p - s); });
    return f;
}

} // namespace

// ---- the stage on lattices

TEST(Interfaces, PlanarInterfaceCutsLieOnThePlane) {
    // A tilted plane between two materials in a box the lattice's cube overhangs in z.
    const vec3 n = normalize(vec3(1, 0.3, 0.2));
    // With n of unit length this is the signed distance from the plane, so the same function
    // serves as material 0, as its negation for material 1, and as the measure of error further
    // down.
    auto d = [n](const vec3& p) { return dot(n, p) - 4.1; };
    AnalyticLattice L(vec3(8, 8, 6),
                      {[d](const vec3& p) { return d(p); }, [d](const vec3& p) { return -d(p); }});
    auto out = capture([&] { L.mesher->computeInterfaces(); });
    EXPECT_TRUE(L.mesher->interfacesComputed());
    EXPECT_EQ(out.err, "");

    Counts printed = countsPrinted(out.out);
    Counts found = expectInterfaceInvariants(L.mesh(), *L.volume);
    EXPECT_EQ(printed.cuts, found.cuts);
    EXPECT_EQ(printed.triples, found.triples);
    // Two materials and the exterior give three labels at most, and a quadruple needs four
    // different ones. For the same reason a triple in this lattice needs a corner outside the box.
    EXPECT_EQ(printed.quadruples, 0);
    EXPECT_GT(found.cuts, 20);
    EXPECT_EQ(L.mesh().interfacePoints.size(), size_t(found.cuts + found.triples));

    double worst = 0;
    int interior = 0;
    for (auto& entry : L.mesh().halfEdges) {
        HalfEdge* h = entry.second;
        // Cuts on edges that leave the volume sit on the box and not on the tilted plane, so they
        // would spoil the worst distance.
        if (!h->cut || h->vertex->exterior || h->mate->vertex->exterior) continue;
        ++interior;
        worst = std::max(worst, std::fabs(d(h->cut->pos)));
    }
    // Guards the bound below: with no interior cuts the worst distance would stay 0 and the test
    // would pass without checking anything.
    EXPECT_GT(interior, 20);
    // Field values are single precision: the crossing is exact up to their rounding, relative to
    // values of the box's size.
    EXPECT_LT(worst, 8 * FLT_EPSILON) << "worst distance from the plane " << worst;
}

TEST(Interfaces, FourMaterialsMeetingAtAPointKeepEveryInvariant) {
    AnalyticLattice L(vec3(8, 8, 8), fourSites());
    auto verbose = capture([&] { L.mesher->computeInterfaces(); });
    Counts printed = countsPrinted(verbose.out);
    Counts found = expectInterfaceInvariants(L.mesh(), *L.volume);
    EXPECT_EQ(printed.cuts, found.cuts);
    EXPECT_EQ(printed.triples, found.triples);
    EXPECT_EQ(printed.quadruples, found.quadruples);
    ASSERT_GT(found.quadruples, 0);
    // Follows from counting: a tet with a quadruple has triples on its four faces, and a face is
    // shared by at most two tets, so there are at least twice as many triples as quadruples.
    ASSERT_GT(found.triples, found.quadruples);
    EXPECT_EQ(countLines(verbose.err, "computing a quadruple"), size_t(found.quadruples));
    EXPECT_EQ(linesOf(verbose.err).size(), size_t(found.quadruples));
    // No lattice tet's centroid lies in a corner region: no new quadruple violates.
    for (Tet* t : L.mesh().tets) {
        if (!t->quadruple) continue;
        // Runs the vertex check directly on each new quadruple. The earlier zero is just what the
        // stage leaves behind; this one is the outcome of the geometric test.
        L.mesher->implementation()->checkIfQuadrupleViolatesVertices(t);
        EXPECT_EQ(t->quadruple->violating, 0);
    }

    // Quiet, and again on the same lattice: the points are replaced, the same counts come out, and
    // the quadruple line is still written for each.
    auto quiet = capture([&] { L.mesher->implementation()->computeInterfaces(false); });
    // The false argument silences the three count lines on standard output but not the
    // per-quadruple line, which goes to standard error.
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(countLines(quiet.err, "computing a quadruple"), size_t(found.quadruples));
    Counts again = expectInterfaceInvariants(L.mesh(), *L.volume);
    EXPECT_EQ(again.cuts, found.cuts);
    EXPECT_EQ(again.triples, found.triples);
    EXPECT_EQ(again.quadruples, found.quadruples);
}

TEST(Interfaces, ALatticeWithoutCutsPrintsThreeZeroCounts) {
    // All fields equal: every vertex takes material 0, and nothing is cut.
    auto same = [](const vec3& p) { return std::sin(p.x) + p.y * p.z; };
    // The box fills the lattice's cube here. If any lattice vertex were outside, its exterior
    // label would differ from 0 and edges would be cut, so the zero counts depend on this size as
    // well as on the equal fields.
    AnalyticLattice L(vec3(8, 8, 8), {same, same, same});
    auto out = capture([&] { L.mesher->computeInterfaces(); });
    EXPECT_EQ(out.out, "Computing Cuts... done. [0]\nComputing Triples... done. [0]\n"
                       "Computing Quadruples... done. [0]\n");
    EXPECT_EQ(out.err, "");
    EXPECT_TRUE(L.mesh().interfacePoints.empty());
    EXPECT_TRUE(L.mesher->interfacesComputed());
}

TEST(Interfaces, AnInterfaceThroughLatticeVerticesPutsItsCutsOnThem) {
    // The plane x = 4 holds lattice vertices; they tie and take material 0.
    AnalyticLattice L(vec3(8, 8, 8),
                      {[](const vec3& p) { return 4 - p.x; }, [](const vec3& p) { return p.x - 4; }});
    capture([&] { L.mesher->implementation()->computeInterfaces(false); });
    Counts found = expectInterfaceInvariants(L.mesh(), *L.volume);
    ASSERT_GT(found.cuts, 0);
    for (auto& entry : L.mesh().halfEdges) {
        Vertex* cut = entry.second->cut;
        if (!cut) continue;
        // Exact equality is intended. A cut edge runs from a tied vertex at x = 4, where both
        // fields are 0, to one beyond it, so the crossing fraction falls on the tied end and no
        // rounding moves it.
        EXPECT_EQ(cut->pos.x, 4.0);
        // An ASSERT, because the next line casts closestGeometry to a vertex and the line after
        // reads through it.
        ASSERT_TRUE(cut->violating);
        auto* vertex = static_cast<Vertex*>(cut->closestGeometry);
        EXPECT_EQ(vertex->pos, cut->pos) << "the cut names the vertex it sits on";
    }
}

TEST(Interfaces, EdgesLeavingTheVolumeAreCutOnItsBox) {
    // A box of 4 x 4 x 2: the lattice's cube reaches z = 4, beyond the volume.
    AnalyticLattice L(vec3(4, 4, 2),
                      {[](const vec3& p) { return p.x; }, [](const vec3& p) { return 4 - p.x; }}, 1.0f);
    capture([&] { L.mesher->implementation()->computeInterfaces(false); });
    expectInterfaceInvariants(L.mesh(), *L.volume);
    int leaving = 0;
    for (auto& entry : L.mesh().halfEdges) {
        HalfEdge* h = entry.second;
        // Keeps the edges with one end inside and one outside. The cube overhangs this box in z
        // alone, so all their cuts must land on z = 2, whatever the two materials do there.
        if (!h->cut || h->vertex->exterior == h->mate->vertex->exterior) continue;
        ++leaving;
        EXPECT_NEAR(h->cut->pos.z, 2.0, 1e-12);
        EXPECT_EQ(h->cut->label, std::min(h->vertex->label, h->mate->vertex->label));
        EXPECT_EQ(h->cut->membership[2], 1) << "the exterior label";
    }
    EXPECT_GT(leaving, 0);
}

// ---- cuts on hand-built edges

TEST(Interfaces, CutOfAnEdgeLeavingTheBoxTakesTheFirstFaceItCrosses) {
    // Interior end at x = 9, exterior end at x = 11, across the face x = 10; and an end beyond two
    // faces, where the first crossing (y = 10 at fraction 0.25) wins over x = 10 at 0.5.
    const BoundingBox box(vec3(0, 0, 0), vec3(10, 10, 10));
    FunctionField m0(box, [](const vec3&) { return 1.0; });
    Volume volume({&m0}, 0, 0, 0);
    // Edge (0, 1) reaches x = 10 at (10 - 9) / 2 = 0.5. Edge (0, 4) reaches y = 10 at (10 - 5) /
    // 20 = 0.25 and x = 10 at 0.5; stopping at the later crossing would give (10, 15, 5), which is
    // outside the box. The single constant material leaves the box as the sole reason for a cut.
    MicroLattice L(&volume, {{9, 5, 5}, {11, 5, 5}, {9, 6, 5}, {9, 5, 6}, {11, 25, 5}},
                   {{{0, 1, 2, 3}}, {{0, 4, 3, 2}}});
    ASSERT_TRUE(L.verts[1]->exterior);
    L.computeInterfaces(false);
    Vertex* cut = L.edge(0, 1)->cut;
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->pos, vec3(10, 5, 5));
    EXPECT_EQ(cut->closestGeometry, L.verts[1]); // r = 0.5 names the exterior end
    EXPECT_EQ(cut->label, 0);
    EXPECT_EQ(cut->membership[0], 1);
    EXPECT_EQ(cut->membership[1], 1);
    EXPECT_FALSE(cut->violating);

    Vertex* far = L.edge(0, 4)->cut;
    ASSERT_NE(far, nullptr);
    EXPECT_NEAR(far->pos.x, 9.5, 1e-12);
    EXPECT_NEAR(far->pos.y, 10, 1e-12);
    EXPECT_EQ(far->closestGeometry, L.verts[0]);
    EXPECT_TRUE(far->violating); // r = 0.25 lies within the interior end's alpha
}

TEST(Interfaces, AnInteriorCutTakesTheLabelOfItsLowerIndexedEnd) {
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    FunctionField m0(box, [](const vec3& p) { return p.x; });
    FunctionField m1(box, [](const vec3&) { return 0.0; });
    FunctionField m2(box, [](const vec3& p) { return 2 - p.x; });
    Volume volume({&m0, &m1, &m2}, 0, 0, 0);
    // At x = 0.5 the fields are 0.5, 0 and 1.5, so vertex 0 takes label 2; at x = 3.5 they are
    // 3.5, 0 and -1.5, so vertex 1 takes label 0. Expecting 2 on the cut thus separates the rule
    // for interior edges from the minimum used at the box. The difference m2 - m0 goes from 1 to
    // -5, a fraction of 1/6, which gives 0.5 + 3 / 6 = 1.
    MicroLattice L(&volume, {{0.5, 1, 1}, {3.5, 1, 1}, {0.5, 2, 1}, {0.5, 1, 2}}, {{{0, 1, 2, 3}}});
    ASSERT_EQ(L.verts[0]->label, 2);
    ASSERT_EQ(L.verts[1]->label, 0);
    L.computeInterfaces(false);
    Vertex* cut = L.edge(0, 1)->cut;
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->label, 2);
    // m2 - m0 = 2 - 2x falls to zero at x = 1.
    EXPECT_NEAR(cut->pos.x, 1.0, 1e-6);
    EXPECT_EQ(L.edge(1, 0)->cut, cut);
    EXPECT_TRUE(L.edge(0, 1)->evaluated && L.edge(1, 0)->evaluated);
    EXPECT_EQ(L.edge(0, 2)->cut, nullptr);
    // An edge without a cut is still marked evaluated, and on both halves.
    EXPECT_TRUE(L.edge(0, 2)->evaluated && L.edge(2, 0)->evaluated);
}

TEST(Interfaces, EqualFieldsAtBothEndsGiveTheMidpointNotANumber) {
    // Labels that the fields do not support (set by hand) leave 0 / 0 for the crossing.
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    FunctionField same(box, [](const vec3&) { return 1.0; });
    Volume volume({&same, &same, &same, &same}, 0, 0, 0);
    MicroLattice L(&volume, {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}}, {{{0, 1, 2, 3}}});
    // Sampling would give all four vertices label 0 and leave nothing to cut. Setting four
    // different labels forces cuts on all six edges, triples on all four faces and a quadruple.
    L.setLabels({0, 1, 2, 3});
    auto out = L.computeInterfaces(true);
    for (auto& entry : L.mesh().halfEdges) {
        Vertex* cut = entry.second->cut;
        ASSERT_NE(cut, nullptr);
        const vec3 mid = 0.5 * (entry.second->vertex->pos + entry.second->mate->vertex->pos);
        EXPECT_EQ(cut->pos, mid);
    }
    // Every face's lifted planes coincide: each triple falls back to the mean of its cuts.
    for (int i = 0; i < 4; ++i) {
        Vertex* T = L.face(0, i)->triple;
        ASSERT_NE(T, nullptr);
        EXPECT_TRUE(RivelTest::finite(T->pos)) << T->pos.toString();
    }
    ASSERT_NE(L.tet(0)->quadruple, nullptr);
    EXPECT_TRUE(RivelTest::finite(L.tet(0)->quadruple->pos));
    EXPECT_NE(out.out.find("Computing Quadruples... done. [1]"), std::string::npos);
}

// ---- triples

namespace {

// Three linear materials equal at `meet` and only along a line through it, each largest towards
// its own corner of the face; the fourth vertex lies off the face.
struct ThreePlanes {
    // The weights 0.3, 0.3 and 0.4 add up to 1 and are positive, so `meet` lies strictly inside
    // the face.
    ThreePlanes(const vec3& k0, const vec3& k1, const vec3& k2)
        : box(vec3(0, 0, 0), vec3(6, 6, 6)), meet(0.3 * k0 + 0.3 * k1 + 0.4 * k2) {
        const vec3 corners[3] = {k0, k1, k2};
        const vec3 n = normalize(cross(k1 - k0, k2 - k0));
        // Gradients towards each corner, tilted out of the face by different amounts so that the
        // common line crosses the face obliquely.
        const double tilt[3] = {0.3, -0.2, 0.7};
        // On the face itself the tilt contributes nothing, because p - meet is perpendicular to n.
        // At its own corner a field therefore equals the corner's distance from `meet`, while the
        // other two equal that distance times the cosine of an angle and are smaller. This is what
        // makes the corner labels come out as 0, 1 and 2.
        for (int m = 0; m < 3; ++m) gradient[m] = normalize(corners[m] - meet) + tilt[m] * n;
        for (int m = 0; m < 3; ++m) {
            const vec3 g = gradient[m], c = meet;
            // The gradient and the meeting point are captured by value, so the field does not
            // refer back to loop variables that are gone when it is sampled.
            fields[m].reset(new FunctionField(box, [g, c](const vec3& p) { return dot(g, p - c); }));
        }
        volume.reset(new Volume({fields[0].get(), fields[1].get(), fields[2].get()}, 0, 0, 0));
        const vec3 apex = (k0 + k1 + k2) / 3.0 + n;
        lattice.reset(new MicroLattice(volume.get(), {k0, k1, k2, apex}, {{{0, 1, 2, 3}}}));
    }
    // The distance of p from the line where all three materials are equal.
    double distanceToCommonLine(const vec3& p) const {
        // Two materials are equal where the difference of their gradients is perpendicular to p -
        // meet. The common line is perpendicular to two such differences, so their cross product
        // gives its direction; removing that component from r leaves the distance.
        const vec3 dir = normalize(cross(gradient[0] - gradient[2], gradient[1] - gradient[2]));
        const vec3 r = p - meet;
        return length(r - dot(r, dir) * dir);
    }
    BoundingBox box;
    vec3 meet;
    vec3 gradient[3];
    std::unique_ptr<FunctionField> fields[3];
    std::unique_ptr<Volume> volume;
    std::unique_ptr<MicroLattice> lattice;
};

} // namespace

TEST(Triples, TheTripleLiesOnTheCommonLineOfThreePlanes) {
    struct Case {
        const char* name;
        vec3 k0, k1, k2;
    };
    const vec3 o(1, 1, 1);
    // The names describe the size of the components of the face's normal. For the first row the
    // cross product of the edges is (-0.6, -0.4, 4), so z dominates; for the fourth it is (8, 8,
    // 4), so x and y tie. Ties matter because a projection axis has to be chosen from these sizes.
    const Case cases[] = {
        {"z dominant", o, o + vec3(2, 0, 0.3), o + vec3(0, 2, 0.2)},
        {"y dominant", o, o + vec3(2, 0.3, 0), o + vec3(0, 0.2, 2)},
        {"x dominant", o, o + vec3(0.3, 2, 0), o + vec3(0.2, 0, 2)},
        {"x and y tie above z", o + vec3(2, 0, 0), o + vec3(0, 2, 0), o + vec3(0, 0, 4)},
        {"all three tie", o + vec3(2, 0, 0), o + vec3(0, 2, 0), o + vec3(0, 0, 2)},
        {"y and z tie above x", o + vec3(0, 2, 0), o + vec3(4, 0, 0), o + vec3(0, 0, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreePlanes t(c.k0, c.k1, c.k2);
        MicroLattice& L = *t.lattice;
        ASSERT_EQ(L.verts[0]->label, 0);
        ASSERT_EQ(L.verts[1]->label, 1);
        ASSERT_EQ(L.verts[2]->label, 2);
        auto out = L.computeInterfaces(true);
        // Without this check a fallback to the mean of the cuts could go unnoticed; the message
        // shows that the solve gave no point.
        EXPECT_EQ(out.out.find("Failed Axis"), std::string::npos);
        Vertex* T = L.face(0, 3)->triple; // the face opposite the apex
        ASSERT_NE(T, nullptr);
        EXPECT_EQ(T->order, 2);
        EXPECT_EQ(T->membership[0] + T->membership[1] + T->membership[2], 3);
        // The line meets the face at `meet`; plane coefficients are single precision.
        EXPECT_LT(t.distanceToCommonLine(T->pos), 1e-5);
        EXPECT_LT(length(T->pos - t.meet), 1e-5) << T->pos.toString() << " against " << t.meet.toString();
        EXPECT_LT(distanceToPlane(c.k0, c.k1, c.k2, T->pos), 1e-12);
        // Each field is a dot product with p - meet and so vanishes at the meeting point. This
        // tests the triple through the volume's own evaluation and not just by its coordinates.
        for (int m = 0; m < 3; ++m) EXPECT_NEAR(L.imp.m_inputVolume->valueAt(T->pos, m), 0.0f, 1e-5);
    }
}

TEST(Triples, XYAndOneMinusXMinusYMeetAtOneThird) {
    const BoundingBox box(vec3(0, 0, 0), vec3(2, 2, 2));
    FunctionField m0(box, [](const vec3& p) { return p.x; });
    FunctionField m1(box, [](const vec3& p) { return p.y; });
    FunctionField m2(box, [](const vec3& p) { return 1 - p.x - p.y; });
    Volume volume({&m0, &m1, &m2}, 0, 0, 0);
    // The first three vertices have field values (1, 0, 0), (0, 1, 0) and (0, 0, 1), so the labels
    // are 0, 1, 2. Setting x = y = 1 - x - y gives 3x = 1, and the face z = 0 must keep z exactly
    // 0.
    MicroLattice L(&volume, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0.3, 0.3, 1}}, {{{0, 1, 2, 3}}});
    L.computeInterfaces(false);
    Vertex* T = L.face(0, 3)->triple;
    ASSERT_NE(T, nullptr);
    EXPECT_NEAR(T->pos.x, 1.0 / 3, 1e-6);
    EXPECT_NEAR(T->pos.y, 1.0 / 3, 1e-6);
    EXPECT_EQ(T->pos.z, 0.0);
}

TEST(Triples, WhereTheLiftedPlanesHaveNoCommonPointTheTripleIsTheMeanOfTheCuts) {
    // Two materials crossing beneath a constant third: their lifted planes are parallel to each
    // other's difference with the third, so the solve has no point (det = 0).
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    FunctionField m0(box, [](const vec3& p) { return p.x - 0.5; });
    FunctionField m1(box, [](const vec3& p) { return 1.5 - p.x; });
    FunctionField m2(box, [](const vec3&) { return 0.6; });
    Volume volume({&m0, &m1, &m2}, 0, 0, 0);
    // All three fields depend on x alone. The pairs are equal at x = 1, x = 1.1 and x = 0.9, which
    // are parallel lines on the face and share no point. The cuts land near (1, 0.5, 1), (1.1,
    // 1.3, 1) and (0.9, 1.3, 1), so the expected mean is about (1, 1.033, 1).
    MicroLattice L(&volume, {{0.5, 0.5, 1}, {1.5, 0.5, 1}, {1, 1.5, 1}, {1, 0.8, 2}}, {{{0, 1, 2, 3}}});
    ASSERT_EQ(L.verts[0]->label, 1);
    ASSERT_EQ(L.verts[1]->label, 0);
    ASSERT_EQ(L.verts[2]->label, 2);
    auto out = L.computeInterfaces(true);
    // The face z = 1 projects along z; the process goes on past the report.
    EXPECT_NE(out.out.find("Failed Axis==3, the most likely candidate to succeeed...\n"), std::string::npos)
        << out.out;
    EXPECT_NE(out.out.find("Computing Quadruples... done. [0]\n"), std::string::npos);
    EXPECT_TRUE(L.imp.m_interfacesComputed);

    HalfFace* f = L.face(0, 3);
    ASSERT_NE(f->triple, nullptr);
    const vec3 mean =
        (f->halfEdges[0]->cut->pos + f->halfEdges[1]->cut->pos + f->halfEdges[2]->cut->pos) / 3.0;
    EXPECT_LT(length(f->triple->pos - mean), 1e-12);
    // The apex takes label 2 like vertex 2, so a face holding both has no triple, which is why a
    // null is allowed here. The face opposite vertex 2 has three labels and must also get a finite
    // point.
    for (int i = 0; i < 4; ++i)
        if (L.face(0, i)->triple) {
            EXPECT_TRUE(RivelTest::finite(L.face(0, i)->triple->pos));
        }
}

TEST(Triples, AFaceWithCornersCloserThanTheToleranceDoesNotEndTheProcess) {
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    FunctionField m0(box, [](const vec3& p) { return p.x; });
    FunctionField m1(box, [](const vec3& p) { return p.y; });
    FunctionField m2(box, [](const vec3& p) { return 3 - p.x - p.y; });
    Volume volume({&m0, &m1, &m2}, 0, 0, 0);
    MicroLattice L(&volume, {{1, 1, 1}, {1.00001, 1, 1}, {1, 2, 1}, {1, 1, 2}}, {{{0, 1, 2, 3}}});
    // Sampled labels would be 0 at both of the nearly coincident corners and leave the edge
    // between them uncut. Setting them by hand gives the face its three cuts; the repeated 0 on
    // the apex keeps the tet free of a quadruple.
    L.setLabels({0, 1, 2, 0});
    auto out = L.computeInterfaces(true);
    EXPECT_NE(out.out.find("Failed Axis==3, the most likely candidate to succeeed...\n"), std::string::npos);
    HalfFace* f = L.face(0, 3);
    ASSERT_NE(f->triple, nullptr);
    EXPECT_TRUE(RivelTest::finite(f->triple->pos)) << f->triple->pos.toString();
    EXPECT_TRUE(L.imp.m_interfacesComputed);
}

TEST(Triples, AFaceWithAnExteriorCornerTakesTheMidpointOfTheCutsThere) {
    // Face (0, 1, 2) with corner 2 above the box, shared by two tets.
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    FunctionField m0(box, [](const vec3& p) { return 2 - p.x; });
    FunctionField m1(box, [](const vec3& p) { return p.x - 2; });
    Volume volume({&m0, &m1}, 0, 0, 0);
    // The second tet lists vertices 0 and 1 the other way round, so it meets the first across face
    // (0, 1, 2) with the opposite orientation and the two half-faces become mates.
    MicroLattice L(&volume, {{1, 1, 1}, {3, 1, 1}, {2, 2, 5}, {2, 3, 1}, {2, 0, 1}},
                   {{{0, 1, 2, 3}}, {{1, 0, 2, 4}}});
    ASSERT_TRUE(L.verts[2]->exterior);
    ASSERT_EQ(L.verts[0]->label, 0);
    ASSERT_EQ(L.verts[1]->label, 1);
    auto out = L.computeInterfaces(false);
    HalfFace* f = L.face(0, 3);
    ASSERT_NE(f->mate, nullptr);
    Vertex* K[3];
    HalfEdge* e[3];
    L.mesh().getAdjacencyListsForFace(f, K, e);
    int first = -1;
    // The order in which the adjacency call returns the corners is not assumed to match the vertex
    // numbers, so the exterior corner is searched for.
    for (int k = 0; k < 3 && first < 0; ++k)
        if (K[k]->exterior) first = k;
    ASSERT_GE(first, 0);
    ASSERT_NE(f->triple, nullptr);
    EXPECT_EQ(f->triple->pos, 0.5 * (e[(first + 1) % 3]->cut->pos + e[(first + 2) % 3]->cut->pos));
    EXPECT_EQ(f->mate->triple, f->triple);
    // Slots 0 and 1 are the two materials and slot 2 is the exterior, which counts as a label of
    // its own.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f->triple->membership[k], 1);
    EXPECT_EQ(out.out.find("Failed"), std::string::npos);
}

TEST(Triples, AFaceWithTwoCutsGetsNoTriple) {
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    FunctionField m0(box, [](const vec3& p) { return p.x; });
    FunctionField m1(box, [](const vec3& p) { return 3 - p.x; });
    Volume volume({&m0, &m1}, 0, 0, 0);
    MicroLattice L(&volume, {{1, 1, 1}, {2.5, 1, 1}, {1, 2, 1}, {1, 1, 2}}, {{{0, 1, 2, 3}}});
    auto out = L.computeInterfaces(true);
    // Vertex 1 alone takes material 0, so the three edges that end there are cut. The three faces
    // around it have two cuts each, and the face opposite has none.
    EXPECT_EQ(out.out, "Computing Cuts... done. [3]\nComputing Triples... done. [0]\n"
                       "Computing Quadruples... done. [0]\n");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(L.face(0, i)->triple, nullptr);
        EXPECT_TRUE(L.face(0, i)->evaluated);
    }
}

// ---- quadruples

TEST(Quadruples, FourLabelsGiveAQuadrupleAtTheCentroid) {
    // Each material is largest at its own vertex: the labels come out 3, 1, 0, 2 in vertex order.
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    const std::vector<vec3> at = {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};
    // Material k is nearest to the vertex listed in slot k, which shuffles the labels against the
    // vertex order. With labels equal to vertex indices, a mix-up of the two would pass unseen.
    const vec3 site[4] = {at[2], at[1], at[3], at[0]};
    std::vector<std::unique_ptr<FunctionField>> m;
    for (const vec3& s : site)
        m.emplace_back(new FunctionField(box, [s](const vec3& p) { return -length(p - s); }));
    Volume volume({m[0].get(), m[1].get(), m[2].get(), m[3].get()}, 0, 0, 0);
    MicroLattice L(&volume, at, {{{0, 1, 2, 3}}});
    ASSERT_EQ(L.verts[0]->label, 3);
    ASSERT_EQ(L.verts[1]->label, 1);
    ASSERT_EQ(L.verts[2]->label, 0);
    ASSERT_EQ(L.verts[3]->label, 2);
    auto out = L.computeInterfaces(false);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "computing a quadruple\n");
    Vertex* Q = L.tet(0)->quadruple;
    ASSERT_NE(Q, nullptr);
    // The minimum of the first two vertices' labels, 3 and 1; the smallest label in the tet is 0.
    EXPECT_EQ(Q->label, 1);
    EXPECT_EQ(Q->order, 3);
    EXPECT_EQ(Q->violating, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Q->membership[k], 1);
    // Slot 4 is the exterior label, which stays clear because all four vertices are inside the
    // box.
    EXPECT_EQ(Q->membership[4], 0);
    EXPECT_EQ(Q->pos, 0.25 * (((at[0] + at[1]) + at[2]) + at[3]));
    EXPECT_TRUE(L.tet(0)->evaluated);
    for (int i = 0; i < 4; ++i) EXPECT_NE(L.face(0, i)->triple, nullptr);
}

TEST(Quadruples, ATetWithARepeatedLabelGetsNoneAndSaysNothing) {
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    FunctionField flat(box, [](const vec3&) { return 0.0; });
    Volume volume({&flat, &flat, &flat}, 0, 0, 0);
    MicroLattice L(&volume, {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}}, {{{0, 1, 2, 3}}});
    // Vertices 1 and 3 share label 1, so the edge between them has no cut. Five cuts are not
    // enough for a quadruple.
    L.setLabels({0, 1, 2, 1});
    auto out = L.computeInterfaces(false);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(L.tet(0)->quadruple, nullptr);
    EXPECT_TRUE(L.tet(0)->evaluated);
}

TEST(Quadruples, AnExteriorVertexCountsAsAFourthMaterial) {
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    FunctionField m0(box, [](const vec3& p) { return -length(p - vec3(1, 1, 1)); });
    FunctionField m1(box, [](const vec3& p) { return -length(p - vec3(3, 1, 1)); });
    FunctionField m2(box, [](const vec3& p) { return -length(p - vec3(1, 3, 1)); });
    Volume volume({&m0, &m1, &m2}, 0, 0, 0);
    MicroLattice L(&volume, {{1, 1, 1}, {3, 1, 1}, {1, 3, 1}, {1.5, 1.5, 5}}, {{{0, 1, 2, 3}}});
    ASSERT_TRUE(L.verts[3]->exterior);
    auto out = L.computeInterfaces(false);
    Vertex* Q = L.tet(0)->quadruple;
    ASSERT_NE(Q, nullptr);
    EXPECT_EQ(out.err, "computing a quadruple\n");
    // Running to 3 takes in the exterior label beside the three materials; vertex 3, at z = 5,
    // supplies it.
    for (int m = 0; m <= 3; ++m) EXPECT_EQ(Q->membership[m], 1);
    EXPECT_EQ(Q->label, 0);
}

// ---- geometric helpers

TEST(TriangleHelpers, ForcePointInTriangleDropsNegativeWeights) {
    const vec3 A(0, 0, 0), B(2, 0, 0), C(0, 2, 0);
    struct Case {
        const char* name;
        vec3 p, expected;
    };
    // The expected points come from dropping weights, not from the nearest point of the triangle.
    // For (1, -1, 0) the weights of A, B and C are 1, 0.5 and -0.5; without C, B's share is 0.5 /
    // 1.5 = 1/3, which gives x = 2/3, whereas the nearest point on AB would be (1, 0, 0).
    const Case cases[] = {
        {"inside, lifted off the plane", vec3(0.5, 0.5, 3), vec3(0.5, 0.5, 0)},
        // C's weight dropped, B's and A's (0.5 and 1) renormalised.
        {"beyond AB (C's weight negative)", vec3(1, -1, 0), vec3(2.0 / 3, 0, 0)},
        {"beyond A (two weights negative)", vec3(-1, -1, 0), A},
        {"beyond B", vec3(5, -1, 0), B},
        {"beyond C", vec3(-1, 5, 0), C},
        {"beyond BC", vec3(2, 2, 0), vec3(1, 1, 0)},
        {"on a corner", B, B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied because the helper overwrites its last argument and the table is const.
        vec3 p = c.p;
        force_point_in_triangle(A, B, C, p);
        EXPECT_LT(length(p - c.expected), 1e-12) << p.toString();
    }
}

TEST(TriangleHelpers, PlaneIntersectMeetsTheLineWithThePlaneOfThreeRoots) {
    Vertex a, b, c, snapped;
    a.pos = vec3(0, 0, 1);
    b.pos = vec3(1, 0, 2);
    c.pos = vec3(0, 1, 1);
    vec3 out(7, 7, 7);
    // The three points lie on the plane z = 1 + x, so the vertical line through x = 0.25, y = 0.5
    // meets it at z = 1.25. The starting value of 7s lies off that plane and cannot be mistaken
    // for the answer.
    ASSERT_TRUE(plane_intersect(&a, &b, &c, vec3(0.25, 0.5, 0), vec3::unitZ, out, 0.0001f));
    EXPECT_LT(length(out - vec3(0.25, 0.5, 1.25)), 1e-12);

    // Parallel to the plane: no point, and the not-a-number result is written.
    EXPECT_FALSE(plane_intersect(&a, &b, &c, vec3(0, 0, 0), normalize(vec3(1, 0, 1)), out, 0.0001f));

    // Coinciding roots and corners closer than the tolerance: refused, out untouched.
    out = vec3(7, 7, 7);
    // The parent makes `a` the root of this vertex, so two of the three roots are the same point
    // and no plane is defined, even though three separate Vertex objects are passed.
    snapped.parent = &a;
    EXPECT_FALSE(plane_intersect(&a, &b, &snapped, vec3(0, 0, 0), vec3::unitZ, out, 0.0001f));
    Vertex close;
    // An offset of 0.00005 is half the tolerance of 0.0001 passed below, so these two corners
    // count as coinciding although their roots differ.
    close.pos = b.pos + vec3(0.00005, 0, 0);
    EXPECT_FALSE(plane_intersect(&a, &b, &close, vec3(0, 0, 0), vec3::unitZ, out, 0.0001f));
    // Covers both refusals at once. The reset above is needed because the parallel case, unlike
    // these two, does write to its output before returning false.
    EXPECT_EQ(out, vec3(7, 7, 7));
}
