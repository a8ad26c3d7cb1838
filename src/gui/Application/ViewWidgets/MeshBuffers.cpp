/*
 * Turns a tet mesh and the view options into flat arrays for drawing, keeping no state between
 * calls. buildViewBuffers is the entry for a whole view: the mesher's progress selects either the
 * finished-mesh path (outputFaceTaken, then outputFaceColor) or the lattice path, and the cuts are
 * added beside the faces. Both face paths share the clipping tests faceBeyond and faceCrossing and
 * write through appendCorner, which keeps positions, normals and colours in step. The star and
 * polytope functions near the end serve single vertices, edges or faces and rely on the mesh's
 * half-edge and half-face adjacency.
 */
#include "MeshBuffers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <unordered_set>

using Rivel::Face;
using Rivel::HalfEdge;
using Rivel::HalfFace;
using Rivel::Tet;
using Rivel::TetMesh;
using Rivel::vec3;
using Rivel::Vertex;

const float color_for_label[7][4] = {
    {0.0f, 174.0f / 255.0f, 239.0f / 255.0f, 1.0f},
    {0.0f, 166.0f / 255.0f, 81.0f / 255.0f, 1.0f},
    {1.0f, 242.0f / 255.0f, 0.0f, 1.0f},
    {237.0f / 255.0f, 28.0f / 255.0f, 36.0f / 255.0f, 1.0f},
    {1.0f, 0.0f, 1.0f, 1.0f},
    {0.5f, 1.0f, 0.5f, 1.0f},
    {1.0f, 0.5f, 0.5f, 1.0f},
};

namespace MeshBuffers {

namespace {

// Must equal the row count of color_for_label, because colorForLabel wraps by it: a larger number
// would read past the table.
constexpr int kColorRows = 7;
// The lattice's grey for faces whose tet has no material yet, and the finished mesh's grey for a
// side without a tet (or with no material).
constexpr Rgba kLatticeGrey = {229, 229, 229, 255};
constexpr float kNeutralGrey[3] = {0.9f, 0.9f, 0.9f};

// Null covers both an index outside the list and an empty slot, so callers need a single test.
const Vertex* vertexAt(const TetMesh& mesh, int index) {
    return index >= 0 && size_t(index) < mesh.verts.size() ? mesh.verts[size_t(index)] : nullptr;
}

// An index such as -1 gives null, which the callers read as "no tet on this side".
const Tet* tetAt(const TetMesh& mesh, int index) {
    return index >= 0 && size_t(index) < mesh.tets.size() ? mesh.tets[size_t(index)] : nullptr;
}

// A face record whose vertex indices do not all name vertices of the list is not drawn.
bool cornersOf(const TetMesh& mesh, const Face& f, const Vertex* corners[3]) {
    // On failure the array is filled only up to the failing corner, so callers must not read it
    // after a false result.
    for (int j = 0; j < 3; ++j)
        if (!(corners[j] = vertexAt(mesh, f.verts[j]))) return false;
    return true;
}

// The result is 0, 1 or 2; exactly 1 marks a face of the outer boundary.
int tetCount(const TetMesh& mesh, const Face& f) {
    return (tetAt(mesh, f.tets[0]) ? 1 : 0) + (tetAt(mesh, f.tets[1]) ? 1 : 0);
}

// Grows all three arrays by one vertex. FaceBuffer's accessors index them by 3 * vertex and 4 *
// vertex, so an insertion into one array alone would shift the colours or normals of later
// vertices.
void appendCorner(FaceBuffer& b, const vec3& p, const vec3& n, Rgba c) {
    b.positions.insert(b.positions.end(), {float(p.x), float(p.y), float(p.z)});
    b.normals.insert(b.normals.end(), {float(n.x), float(n.y), float(n.z)});
    b.colors.insert(b.colors.end(), {c.r, c.g, c.b, c.a});
}

Rgba bytesOf(const float* c) {
    return {channelByte(c[0]), channelByte(c[1]), channelByte(c[2]), 255};
}

// appendFaceCorners follows these pointers unchecked, so this test has to come before it.
bool completeFace(const HalfFace* f) {
    return f && f->halfEdges[0] && f->halfEdges[1] && f->halfEdges[2] && f->halfEdges[0]->vertex &&
           f->halfEdges[1]->vertex && f->halfEdges[2]->vertex;
}

void appendFaceCorners(std::vector<vec3>& out, const HalfFace* f) {
    for (int j = 0; j < 3; ++j) out.push_back(f->halfEdges[j]->vertex->rootPos());
}

} // namespace

// The C++ remainder keeps the sign of the dividend, hence the second reduction: -1 gives -1 + 7 =
// 6, while 9 gives 2 + 7 = 9 and then 2.
const float* colorForLabel(int label) {
    return color_for_label[((label % kColorRows) + kColorRows) % kColorRows];
}

// The range tests come before the cast because converting an out-of-range double to a byte is
// undefined. 174/255 becomes about 174.001 and gives 174; 0.5 becomes 127.501 and gives 127.
std::uint8_t channelByte(double c) {
    if (!(c > 0)) return 0; // also NaN
    if (c >= 1) return 255;
    // The tables hold k/255 in single precision, which can land a hair below k; the small lift
    // keeps those at k and still truncates a true half (0.5 * 255) down.
    return std::uint8_t(c * 255.0 + 1e-3);
}

std::array<float, 3> qualityColor(const Tet& tet) {
    float x = tet.minAngle() / 90.0f;
    // No tet has a smallest dihedral angle above 90 degrees: a value outside [0, 1] (or NaN) comes
    // from a degenerate tet, which counts as the worst.
    if (!(x >= 0.0f && x <= 1.0f)) x = 0.0f;
    // 0 degrees gives (1, 0.3, 0), 45 degrees (0.65, 0.65, 0) and 90 degrees (0.3, 1, 0).
    return {0.3f * x + (1.0f - x), 0.3f * (1.0f - x) + x, 0.0f};
}

// ---- clipping

bool pointBeyond(const Options& o, const vec3& p) {
    if (!o.clippingOn) return false;
    vec3 n(o.clipPlane[0], o.clipPlane[1], o.clipPlane[2]);
    // The tolerance keeps points on the plane on the near side: for the plane (1, 0, 0, 2), x =
    // 2.00005 is not beyond, x = 2.001 is.
    return dot(n, p) - double(o.clipPlane[3]) > 0.0001;
}

bool faceBeyond(const TetMesh& mesh, const Face& f, const Options& o) {
    if (!o.clippingOn) return false;
    for (int j = 0; j < 3; ++j) {
        const Vertex* v = vertexAt(mesh, f.verts[j]);
        // A corner that names no vertex is passed over, so it cannot make the face count as
        // beyond.
        if (v && pointBeyond(o, v->rootPos())) return true;
    }
    return false;
}

bool faceCrossing(const TetMesh& mesh, const Face& f, const Options& o) {
    if (!o.clippingOn || faceBeyond(mesh, f, o)) return false;
    for (int side = 0; side < 2; ++side) {
        const Tet* t = tetAt(mesh, f.tets[side]);
        if (!t) continue;
        // The face's own corners are already known to be on the near side, so a hit normally comes
        // from the tet's opposite vertex: the plane cuts that tet, and this face is part of the
        // surface that clipping lays open.
        for (const Vertex* v : t->verts)
            if (v && pointBeyond(o, v->rootPos())) return true;
    }
    return false;
}

// ---- faces

FaceBuffer buildBackgroundFaces(const TetMesh& mesh, const Options& o, LatticeColors colors) {
    FaceBuffer b;
    for (const Face* f : mesh.faces) {
        const Vertex* corners[3];
        if (!f || !cornersOf(mesh, *f, corners)) continue;
        if (faceBeyond(mesh, *f, o)) continue;
        // With clipping off faceCrossing is false and just the boundary faces pass. With clipping
        // on, interior faces beside a cut tet pass too; without them the clipped lattice would
        // look hollow.
        if (tetCount(mesh, *f) != 1 && !faceCrossing(mesh, *f, o)) continue;

        Rgba faceColor = kLatticeGrey;
        if (colors == LatticeColors::ByTetMaterial) {
            const Tet* t = tetAt(mesh, f->tets[0]);
            if (!t) t = tetAt(mesh, f->tets[1]);
            // The modulo limits the lattice to the first four rows, so material 5 takes row 1. The
            // sign test is needed because -1 % 4 stays -1, which colorForLabel would wrap to row 6
            // instead of leaving the face grey.
            if (t && t->material >= 0) faceColor = bytesOf(colorForLabel(t->material % 4));
        }
        for (int j = 0; j < 3; ++j) {
            // After sampling each corner shows the label of the vertex the face lists, not its root.
            Rgba c = colors == LatticeColors::ByVertexLabel ? bytesOf(colorForLabel(corners[j]->label))
                                                            : faceColor;
            appendCorner(b, corners[j]->rootPos(), f->normal, c);
        }
    }
    return b;
}

bool outputFaceTaken(const TetMesh& mesh, const Face& f, const Options& o) {
    const Tet* first = tetAt(mesh, f.tets[0]);
    const Tet* second = tetAt(mesh, f.tets[1]);
    // Missing sides get two different negative numbers, so they match neither each other nor a
    // material that is set.
    const int m1 = first ? int(first->material) : -1;
    const int m2 = second ? int(second->material) : -2;
    const bool oneTet = (first != nullptr) != (second != nullptr);
    // A boundary face counts as having the same material on both sides, so surfaces-only mode does
    // not show it merely for lying on the boundary.
    const bool same = oneTet || (first && second && m1 == m2);
    auto isFlagged = [&](int m) {
        return m >= 0 && size_t(m) < o.materialFaceFlags.size() && o.materialFaceFlags[size_t(m)];
    };
    const bool flagged = (first && isFlagged(m1)) || (second && isFlagged(m2));
    // A boundary face of material 2 has m1 = 2 and m2 = -2 and is therefore an interface as soon
    // as material 2 is flagged. An interface is taken in each of the branches below.
    const bool interface = m1 != m2 && flagged;

    // Past the clipping plane only flagged interfaces remain, so a chosen material keeps its
    // surface while the rest is cut away.
    if (faceBeyond(mesh, f, o)) return interface;
    // These faces are exposed by the boundary or by clipping. Between two tets of material 1, a
    // crossing face is drawn normally but dropped in surfaces-only mode.
    if (oneTet || faceCrossing(mesh, f, o)) return o.showSurfacesOnly ? (same ? interface : true) : true;
    // Interior faces away from the plane are hidden from outside, so they need a reason to be
    // drawn: differing sides in surfaces-only mode, a flagged interface otherwise.
    return o.showSurfacesOnly ? !same : interface;
}

Rgba outputFaceColor(const TetMesh& mesh, const Face& f, bool byQuality) {
    std::array<float, 3> side[2];
    bool has[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        const Tet* t = tetAt(mesh, f.tets[k]);
        if (!t) continue;
        has[k] = true;
        if (byQuality) {
            side[k] = qualityColor(*t);
        } else {
            // A tet without a material shows the neutral grey.
            const float* c = t->material >= 0 ? colorForLabel(t->material) : kNeutralGrey;
            side[k] = {c[0], c[1], c[2]};
        }
    }
    if (!has[0] && !has[1])
        side[0] = side[1] = {kNeutralGrey[0], kNeutralGrey[1], kNeutralGrey[2]};
    else if (!has[0])
        side[0] = side[1];
    else if (!has[1])
        side[1] = side[0];
    // Materials 0 and 3 mix to red (0 + 237) / 2 = 118.5, green (174 + 28) / 2 = 101 and blue (239
    // + 36) / 2 = 137.5, stored as (118, 101, 137).
    return {channelByte((double(side[0][0]) + side[1][0]) * 0.5),
            channelByte((double(side[0][1]) + side[1][1]) * 0.5),
            channelByte((double(side[0][2]) + side[1][2]) * 0.5), 255};
}

FaceBuffer buildOutputFaces(const TetMesh& mesh, const Options& o) {
    FaceBuffer b;
    for (const Face* f : mesh.faces) {
        const Vertex* corners[3];
        if (!f || !cornersOf(mesh, *f, corners) || !outputFaceTaken(mesh, *f, o)) continue;
        Rgba c = outputFaceColor(mesh, *f, o.colorByQuality);
        for (const Vertex* v : corners) appendCorner(b, v->rootPos(), f->normal, c);
    }
    return b;
}

// ---- cuts

CutBuffer buildCuts(const TetMesh& mesh, bool withViolations) {
    CutBuffer b;
    // Each edge yields one point: its two half-edges are marked here, never in the mesh, so the
    // mesher's own marks stay as its stages left them.
    std::unordered_set<const HalfEdge*> done;
    for (const auto& entry : mesh.halfEdges) {
        const HalfEdge* h = entry.second;
        if (!h || !h->cut || h->cut->root()->order != Rivel::ORDER_CUT || done.count(h)) continue;
        const vec3& p = h->cut->rootPos();
        b.points.insert(b.points.end(), {float(p.x), float(p.y), float(p.z)});
        if (withViolations && h->cut->violating && h->cut->closestGeometry) {
            // A cut's closest geometry is the lattice vertex it lies near.
            const vec3& q = static_cast<const Vertex*>(h->cut->closestGeometry)->rootPos();
            b.segments.insert(b.segments.end(),
                              {float(p.x), float(p.y), float(p.z), float(q.x), float(q.y), float(q.z)});
        }
        // Marking happens only once a point is written: a half-edge without a usable cut leaves
        // its mate free to supply the point when the loop reaches it.
        done.insert(h);
        if (h->mate) done.insert(h->mate);
    }
    return b;
}

ViewBuffers buildViewBuffers(const TetMesh* mesh, const Options& o, const Progress& progress) {
    ViewBuffers v;
    if (!mesh) return v;
    v.hasMesh = true;
    v.output = progress.stencilled;
    v.withCuts = progress.interfaces;
    // The finished mesh takes precedence: once stencilled is set, sampled no longer matters.
    v.faces = v.output ? buildOutputFaces(*mesh, o)
                       : buildBackgroundFaces(*mesh, o,
                                              progress.sampled ? LatticeColors::ByVertexLabel
                                                               : LatticeColors::ByTetMaterial);
    if (v.withCuts) v.cuts = buildCuts(*mesh, !v.output);
    v.vertexCount = int(mesh->verts.size());
    v.halfEdgeCount = int(mesh->halfEdges.size());
    // Each tet has four half-faces, so 10 tets allow the numbers 0 to 39 in faceStar.
    v.halfFaceCount = 4 * int(mesh->tets.size());
    return v;
}

// ---- overlays

Polytope violationPolytope(TetMesh& mesh, int vertexIndex) {
    Polytope p;
    if (vertexIndex < 0 || size_t(vertexIndex) >= mesh.verts.size()) return p;
    Vertex* v = mesh.verts[size_t(vertexIndex)];
    const vec3 rv = v->rootPos();
    for (Tet* t : v->tets) {
        // The half-faces of a tet exist only for tets of the last adjacency build.
        const bool held = mesh.hasHalfFaces(t);
        std::vector<vec3> corners;
        if (held) {
            // An edge may come in either direction, hence the two branches; the alpha used belongs
            // to the half-edge that leaves v. With alpha 0.25 on an edge of length 4, the corner
            // lies 1 away from v.
            for (HalfEdge* e : mesh.edgesAroundTet(t)) {
                if (!e || !e->mate || !e->vertex || !e->mate->vertex) continue;
                const Vertex* from = e->mate->vertex; // a half-edge leaves its mate's target
                if (from == v)
                    corners.push_back(rv + double(e->alpha) * (e->vertex->rootPos() - rv));
                else if (e->vertex == v)
                    corners.push_back(rv + double(e->mate->alpha) * (from->rootPos() - rv));
            }
        }
        // Any other count would break the three-corners-per-triangle layout, so the tet is
        // recorded as skipped and adds no corner.
        if (corners.size() == 3)
            p.corners.insert(p.corners.end(), corners.begin(), corners.end());
        else
            p.skippedTets.push_back(t);
    }
    return p;
}

Star vertexStar(TetMesh& mesh, int vertexIndex) {
    Star s;
    if (vertexIndex < 0 || size_t(vertexIndex) >= mesh.verts.size() || !mesh.verts[size_t(vertexIndex)])
        return s;
    Vertex* v = mesh.verts[size_t(vertexIndex)];
    s.valid = true;
    s.points.push_back(v->rootPos());
    // Incomplete faces are passed over without making the star invalid.
    for (HalfFace* f : mesh.facesAroundVertex(v))
        if (completeFace(f)) appendFaceCorners(s.triangles, f);
    return s;
}

Star edgeStar(TetMesh& mesh, int edgePosition) {
    Star s;
    if (edgePosition < 0 || size_t(edgePosition) >= mesh.halfEdges.size()) return s;
    // The map is walked from its beginning, so the cost grows with the position, and a position
    // keeps its meaning only while the map's keys stay the same.
    HalfEdge* h = std::next(mesh.halfEdges.begin(), edgePosition)->second;
    if (!h || !h->vertex || !h->mate || !h->mate->vertex) return s;
    s.valid = true;
    s.lines = {h->vertex->rootPos(), h->mate->vertex->rootPos()};
    std::vector<HalfFace*> faces = mesh.facesAroundEdge(h);
    for (HalfFace* f : faces)
        if (completeFace(f)) appendFaceCorners(s.triangles, f);
    // The tets around the edge, as their four triangles (0,1,2), (1,2,3), (2,3,0), (3,0,1).
    static constexpr int TET_TRIANGLES[4][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}};
    for (HalfFace* f : faces) {
        // Each half-face leads to the tet that owns it, which adds 4 triangles, or 12 points; one
        // without an owner adds nothing.
        const Tet* t = mesh.tetOwningHalfFace(f);
        if (!t) continue;
        for (const auto& tri : TET_TRIANGLES)
            for (int k : tri) s.tetTriangles.push_back(t->verts[k]->rootPos());
    }
    return s;
}

Star faceStar(TetMesh& mesh, int halfFace) {
    Star s;
    if (halfFace < 0 || size_t(halfFace) >= mesh.halfFaceCount() || !mesh.halfFaces) return s;
    HalfFace* g = &mesh.halfFaces[size_t(halfFace)];
    if (!completeFace(g)) return s;
    s.valid = true;
    appendFaceCorners(s.triangles, g);
    // A half-face and its mate are the two sides of one face, so up to two tets are outlined, and
    // a boundary face gets one.
    const Tet* around[2] = {mesh.tetOwningHalfFace(g), mesh.tetOwningHalfFace(g->mate)};
    for (const Tet* t : around) {
        if (!t) continue;
        for (const auto& e : Rivel::TET_EDGE_VERTS) {
            s.lines.push_back(t->verts[e[0]]->rootPos());
            s.lines.push_back(t->verts[e[1]]->rootPos());
        }
    }
    return s;
}

std::array<vec3, 4> clippingQuad(const float clipPlane[4], const Rivel::BoundingBox& dataBounds) {
    const vec3 n(clipPlane[0], clipPlane[1], clipPlane[2]);
    const double d = clipPlane[3];
    const vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    // A tangent from the axis least aligned with the normal (the first axis counts signed).
    vec3 t = cross(n, X);
    double m = dot(n, X);
    // For n = (1, 0, 0) both this test and the next succeed: t becomes (0, 0, 1), then (0, -1, 0),
    // and u ends as (0, 0, -1).
    if (m >= std::abs(dot(n, Y))) {
        t = cross(n, Y);
        m = std::abs(dot(n, Y));
    }
    if (m >= std::abs(dot(n, Z))) t = cross(n, Z);
    const vec3 u = cross(n, t);
    const vec3 s = dataBounds.size, c = dataBounds.center();
    // For an axis normal the offset counts from the low side of the bounds: along x, f.x = c.x -
    // s.x / 2 + d, so d = 0 lies on the lower bound and d = s.x on the upper.
    const vec3 f = c - 0.5 * vec3(n.x * s.x, n.y * s.y, n.z * s.z) + d * n;
    const double a = std::trunc(0.6 * s.x), b = std::trunc(0.6 * s.y);
    // The corners run around the outline, so they can be drawn as one quad. A size of 10 gives a
    // half-extent of 6 and thus a side of 12.
    return {f + a * t + b * u, f - a * t + b * u, f - a * t - b * u, f + a * t - b * u};
}

} // namespace MeshBuffers
