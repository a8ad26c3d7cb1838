#pragma once
// Small meshes with hand-set interface points for the mesh view's tests, and the projection the
// view uses, to find where a model point lands on the screen.
#include <array>
#include <memory>
#include <vector>

#include "Capture.h"
#include "MeshFixtures.h"
#include "TetMesh.h"
#include "vec3.h"

namespace RivelTest {

// A mesh with its adjacency built (faces, half-faces, half-edges); the build's report is swallowed.
inline std::unique_ptr<Rivel::TetMesh> withAdjacency(std::unique_ptr<Rivel::TetMesh> mesh) {
    capture([&] {
        mesh->constructFaces();
        mesh->constructBottomUpIncidences(false);
    });
    return mesh;
}

// The unit cube in five tets (MeshFixtures.h), with adjacency.
inline std::unique_ptr<Rivel::TetMesh> cube(std::array<int, 5> materials) {
    return withAdjacency(fiveTetCube(materials.data()));
}

// Hand-set interface points; the mesh owns them (its `interfacePoints`), as it owns the mesher's.
// A cut at fraction t from vertex a to vertex b, shared by both half-edges of the edge.
inline Rivel::Vertex* addCut(Rivel::TetMesh& mesh, int a, int b, double t) {
    Rivel::HalfEdge* h = mesh.halfEdges.at({a, b});
    auto* v = new Rivel::Vertex(2);
    v->order = 1;
    v->pos = mesh.verts[size_t(a)]->pos + t * (mesh.verts[size_t(b)]->pos - mesh.verts[size_t(a)]->pos);
    h->cut = h->mate->cut = v;
    mesh.interfacePoints.push_back(v);
    return v;
}
inline Rivel::Vertex* addPoint(Rivel::TetMesh& mesh, int order, const Rivel::vec3& pos) {
    auto* v = new Rivel::Vertex(2);
    v->order = order;
    v->pos = pos;
    mesh.interfacePoints.push_back(v);
    return v;
}

// Column-order 4x4 products as OpenGL applies them.
using Mat4 = std::array<double, 16>;
inline Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) r[size_t(4 * j + i)] += a[size_t(i + 4 * k)] * b[size_t(4 * j + k)];
    return r;
}
inline Mat4 frustum(double l, double r, double b, double t, double n, double f) {
    Mat4 m{};
    m[0] = 2 * n / (r - l);
    m[5] = 2 * n / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    m[11] = -1;
    m[14] = -2 * f * n / (f - n);
    return m;
}
inline Mat4 fromFloats(const float* m) {
    Mat4 r;
    for (size_t i = 0; i < 16; ++i) r[i] = m[i];
    return r;
}
inline Mat4 translation(const Rivel::vec3& v) {
    Mat4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, v.x, v.y, v.z, 1};
    return m;
}
// Pixel (x to the right, y downwards) of a model point under M, in a W x H image; z is clip w.
inline Rivel::vec3 toPixel(const Mat4& M, const Rivel::vec3& p, int W, int H) {
    double c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = M[size_t(r)] * p.x + M[size_t(4 + r)] * p.y + M[size_t(8 + r)] * p.z + M[size_t(12 + r)];
    return Rivel::vec3((c[0] / c[3] + 1) * 0.5 * W, (1 - c[1] / c[3]) * 0.5 * H, c[3]);
}

} // namespace RivelTest

#include "../lib/MesherFixtures.h"
#include "RivelMesher.h"
#include "Volume.h"

// ---- what a window shows, read from an image of it

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "MeshBuffers.h"

namespace RivelTest {

// A cube volume of side `side` holding a ball of material 1 (radius r about the centre) in
// material 0, with a constant sizing grid: input for the mesher's stages.
struct BallVolume {
    BallVolume(int side, double r, float sizing)
        : box(Rivel::vec3(0, 0, 0), Rivel::vec3(side, side, side)),
          outside(box, [=](const Rivel::vec3& p) { return Rivel::length(p - box.center()) - r; }),
          inside(box, [=](const Rivel::vec3& p) { return r - Rivel::length(p - box.center()); }),
          sizingGrid(side, side, side, sizing), volume({&outside, &inside}, side, side, side) {
        volume.setSizingField(sizingGrid.field.get());
    }
    Rivel::BoundingBox box;
    FunctionField outside, inside;
    FloatGrid sizingGrid;
    Rivel::Volume volume;
};

// Runs the mesher's stages 1 to `last` quietly (stage 7 is skipped when it cannot run yet) and
// returns the mesh, which the caller then owns.
inline std::unique_ptr<Rivel::TetMesh> runStages(Rivel::RivelMesher& mesher, int last) {
    Rivel::TetMesh* mesh = nullptr;
    capture([&] {
        mesh = mesher.createBackgroundMesh();
        if (last >= 2) mesher.buildAdjacency();
        if (last >= 3) mesher.sampleVolume();
        if (last >= 4) mesher.computeAlphas();
        if (last >= 5) mesher.computeInterfaces();
        if (last >= 6) mesher.generalizeTets();
        if (last >= 7) mesher.snapsAndWarp();
        if (last >= 8) mesher.stencilTets();
    });
    return std::unique_ptr<Rivel::TetMesh>(mesh);
}

} // namespace RivelTest

namespace RivelTest {

inline MeshBuffers::Rgba pixel(const QImage& image, const Rivel::vec3& at) {
    QColor c = image.pixelColor(int(at.x), int(at.y));
    return {std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()), std::uint8_t(c.alpha())};
}

inline bool near(const MeshBuffers::Rgba& a, const MeshBuffers::Rgba& b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

inline MeshBuffers::Rgba colorBytes(int label) {
    const float* c = MeshBuffers::colorForLabel(label);
    return {MeshBuffers::channelByte(c[0]), MeshBuffers::channelByte(c[1]), MeshBuffers::channelByte(c[2]),
            255};
}

// Every boundary face that turns towards the eye shows its tet's colour at its centre, in an image
// of the W x H view.
inline void expectFacesAtTheirCentres(const QImage& image, const Rivel::TetMesh& mesh,
                                      const Mat4& modelViewProjection, const Rivel::vec3& eyeInModel, int W,
                                      int H, int& checked) {
    for (const Rivel::Face* f : mesh.faces) {
        int side = f->tets[0] >= 0 ? 0 : 1;
        if (f->tets[1 - side] >= 0) continue; // interior
        Rivel::vec3 outward = side == 0 ? f->normal : -1 * f->normal;
        Rivel::vec3 centre = (mesh.verts[size_t(f->verts[0])]->pos + mesh.verts[size_t(f->verts[1])]->pos +
                              mesh.verts[size_t(f->verts[2])]->pos) /
                             3.0;
        if (dot(outward, eyeInModel - centre) <= 1e-9) continue;
        Rivel::vec3 at = toPixel(modelViewProjection, centre, W, H);
        int material = mesh.tets[size_t(f->tets[side])]->material;
        SCOPED_TRACE("face with tet " + std::to_string(f->tets[side]));
        EXPECT_TRUE(near(pixel(image, at), colorBytes(material % 4)))
            << "at " << at.x << "," << at.y << ": " << int(pixel(image, at).r) << " "
            << int(pixel(image, at).g) << " " << int(pixel(image, at).b);
        ++checked;
    }
}

} // namespace RivelTest
