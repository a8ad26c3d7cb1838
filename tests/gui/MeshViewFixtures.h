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

// Interface points that belong to no mesh list: the test owns them.
struct InterfacePoints {
    std::vector<std::unique_ptr<Rivel::Vertex>> points;

    // A cut at fraction t from vertex a to vertex b, shared by both half-edges of the edge.
    Rivel::Vertex* addCut(Rivel::TetMesh& mesh, int a, int b, double t) {
        Rivel::HalfEdge* h = mesh.halfEdges.at({a, b});
        auto v = std::make_unique<Rivel::Vertex>(2);
        v->order = 1;
        v->pos = mesh.verts[size_t(a)]->pos + t * (mesh.verts[size_t(b)]->pos - mesh.verts[size_t(a)]->pos);
        h->cut = h->mate->cut = v.get();
        points.push_back(std::move(v));
        return points.back().get();
    }
    Rivel::Vertex* addPoint(int order, const Rivel::vec3& pos) {
        auto v = std::make_unique<Rivel::Vertex>(2);
        v->order = order;
        v->pos = pos;
        points.push_back(std::move(v));
        return points.back().get();
    }
};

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
    for (int r = 0; r < 4; ++r) c[r] = M[size_t(r)] * p.x + M[size_t(4 + r)] * p.y + M[size_t(8 + r)] * p.z + M[size_t(12 + r)];
    return Rivel::vec3((c[0] / c[3] + 1) * 0.5 * W, (1 - c[1] / c[3]) * 0.5 * H, c[3]);
}

} // namespace RivelTest
