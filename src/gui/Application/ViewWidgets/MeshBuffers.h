#pragma once
// What the mesh view draws, computed from a mesh and the view options alone: the face triangles
// with colours and normals, the cut points, the violation segments, the violation polytopes, the
// star highlights and the clipping quad. The window only uploads and draws these arrays; the SVG
// snapshot takes its faces from the same functions.
#include <array>
#include <cstdint>
#include <vector>

#include "BoundingBox.h"
#include "TetMesh.h"
#include "vec3.h"

// Material colours (red, green, blue, alpha), indexed by material label. Labels past the last
// row wrap around (colorForLabel).
extern const float color_for_label[7][4];

namespace MeshBuffers {

// The part of the window's state that decides which faces are built and how they are coloured.
struct Options {
    bool clippingOn = false;
    float clipPlane[4] = {0, 0, 0, 0}; // normal x, y, z and offset d: p is beyond when n.p - d > 0.0001
    bool showSurfacesOnly = false;
    bool colorByQuality = false;
    std::vector<bool> materialFaceFlags; // a material without an entry counts as not flagged
};

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Three vertices per face, faces in the order of the mesh's face list.
struct FaceBuffer {
    std::vector<float> positions;     // x, y, z per vertex (root positions)
    std::vector<std::uint8_t> colors; // r, g, b, a per vertex
    std::vector<float> normals;       // the face normal, per vertex
    int vertexCount() const { return int(positions.size() / 3); }
    Rgba colorOf(int vertex) const {
        const std::uint8_t* c = &colors[4 * size_t(vertex)];
        return {c[0], c[1], c[2], c[3]};
    }
    Rivel::vec3 positionOf(int vertex) const {
        const float* p = &positions[3 * size_t(vertex)];
        return Rivel::vec3(p[0], p[1], p[2]);
    }
};

struct CutBuffer {
    std::vector<float> points;   // x, y, z per cut
    std::vector<float> segments; // two ends of x, y, z per violation segment
    int cutCount() const { return int(points.size() / 3); }
    int segmentCount() const { return int(segments.size() / 6); }
};

// The row of color_for_label for any label: indices past the end wrap, negative ones too.
const float* colorForLabel(int label);
// A colour channel in [0, 1] as a byte, truncated as the colour tables are meant (0.5 gives 127).
std::uint8_t channelByte(double c);
// Red for flat tets through green for right angles: x = minAngle / 90, (0.3x + 1 - x, 0.3(1 - x) + x, 0).
std::array<float, 3> qualityColor(const Rivel::Tet& tet);

// ---- clipping
bool pointBeyond(const Options& o, const Rivel::vec3& p);
// A face is beyond when one of its corners (root positions) is.
bool faceBeyond(const Rivel::TetMesh& mesh, const Rivel::Face& f, const Options& o);
// Not beyond, but one of its tets has a vertex beyond.
bool faceCrossing(const Rivel::TetMesh& mesh, const Rivel::Face& f, const Options& o);

// ---- faces
enum class LatticeColors {
    ByTetMaterial, // before sampling: the material of the face's first tet modulo 4, grey when unset
    ByVertexLabel, // after sampling: each corner the colour of its own vertex's label
};
// The lattice while the mesher cuts it, and every mesh of a window without a mesher: the outer
// boundary, or with clipping the near-side boundary and the faces whose tets reach beyond.
FaceBuffer buildBackgroundFaces(const Rivel::TetMesh& mesh, const Options& o, LatticeColors colors);
// Whether the finished mesh shows this face (clipping, "Faces" flags, surfaces only).
bool outputFaceTaken(const Rivel::TetMesh& mesh, const Rivel::Face& f, const Options& o);
// The mean of the colours of the face's two sides (a missing side takes the other's colour).
Rgba outputFaceColor(const Rivel::TetMesh& mesh, const Rivel::Face& f, bool byQuality);
FaceBuffer buildOutputFaces(const Rivel::TetMesh& mesh, const Options& o);

// ---- cuts
// One point per edge whose cut (followed to its root) is a cut; with `withViolations` also a
// segment from each violating cut to the lattice vertex it violates.
CutBuffer buildCuts(const Rivel::TetMesh& mesh, bool withViolations);

// ---- a whole view

// How far a mesher has cut the mesh that a window shows; a window without a mesher shows a plain
// mesh as a lattice not yet sampled.
struct Progress {
    bool sampled = false;    // lattice faces in their vertices' label colours
    bool interfaces = false; // cut points (and, on the lattice, violation segments)
    bool stencilled = false; // the finished mesh's faces
};

// Everything a window uploads for its mesh, built from the mesh, the options and the mesher's
// progress alone, so that it may be built away from the GUI thread while nothing changes the mesh.
struct ViewBuffers {
    bool hasMesh = false;
    bool output = false; // the finished mesh's faces; otherwise the lattice's
    bool withCuts = false;
    FaceBuffer faces;
    CutBuffer cuts; // with the violation segments on a lattice
    // The mesh's list sizes, which bound the window's star indices.
    int vertexCount = 0, halfEdgeCount = 0, halfFaceCount = 0;
};
// Null gives the buffers of no mesh.
ViewBuffers buildViewBuffers(const Rivel::TetMesh* mesh, const Options& o, const Progress& progress);

// ---- overlays
// The violation polytope of vertex `vertexIndex`: one triangle per incident tet, its corners
// moved from the vertex along its three edges by their alphas. Tets that do not have exactly
// three edges at the vertex (or whose half-faces the mesh does not hold) are left out and listed.
struct Polytope {
    std::vector<Rivel::vec3> corners; // three per triangle
    std::vector<const Rivel::Tet*> skippedTets;
};
Polytope violationPolytope(Rivel::TetMesh& mesh, int vertexIndex);

// The highlight of one vertex, edge or face and its neighbourhood. `valid` is false when the
// index names nothing in the mesh; then everything else is empty.
struct Star {
    bool valid = false;
    std::vector<Rivel::vec3> points;       // the vertex of a vertex star
    std::vector<Rivel::vec3> lines;        // two per segment: the edge, or the tet edges of a face star
    std::vector<Rivel::vec3> triangles;    // three per face: faces around the vertex or edge, or the face
    std::vector<Rivel::vec3> tetTriangles; // three per triangle: the tets around an edge, outlined
};
Star vertexStar(Rivel::TetMesh& mesh, int vertexIndex);
// `edgePosition` counts the half-edge map's entries in key order.
Star edgeStar(Rivel::TetMesh& mesh, int edgePosition);
// `halfFace` is the half-face number 4t + i.
Star faceStar(Rivel::TetMesh& mesh, int halfFace);

// The translucent quad shown at the clipping plane while a slider is dragged, inside `dataBounds`.
std::array<Rivel::vec3, 4> clippingQuad(const float clipPlane[4], const Rivel::BoundingBox& dataBounds);

} // namespace MeshBuffers
