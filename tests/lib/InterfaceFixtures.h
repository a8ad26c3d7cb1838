#pragma once
// Small hand-built lattices for the interface stage's tests: a few tets over given positions,
// with adjacency, labels sampled from a volume (or set by hand) and the alphas of stage 4.
#include <array>
#include <cmath>
#include <vector>

#include "Capture.h"
#include "RivelMesherImp.h"

namespace RivelTest {

struct MicroLattice {
    MicroLattice(const Rivel::Volume* volume, const std::vector<Rivel::vec3>& positions,
                 const std::vector<std::array<int, 4>>& tets)
        : imp(volume) {
        auto* mesh = new Rivel::TetMesh();
        for (const Rivel::vec3& p : positions) {
            auto* v = new Rivel::Vertex();
            v->pos = p;
            verts.push_back(v);
        }
        for (const auto& t : tets) mesh->createTet(verts[t[0]], verts[t[1]], verts[t[2]], verts[t[3]], 0);
        // The mesher owns the mesh (never handed out) and frees it with itself.
        imp.m_backgroundMesh = mesh;
        imp.m_backgroundMeshCreated = true;
        capture([&] {
            mesh->constructFaces();
            mesh->constructBottomUpIncidences(false);
            imp.m_adjacencyBuilt = true;
            imp.sampleVolume(false);
            imp.computeAlphas(false);
        });
    }

    // Labels by vertex, in the order the positions were given.
    void setLabels(const std::vector<int>& labels) {
        for (size_t i = 0; i < labels.size(); ++i) verts[i]->label = std::uint8_t(labels[i]);
    }

    Rivel::TetMesh& mesh() { return *imp.m_backgroundMesh; }
    Rivel::Tet* tet(size_t i) { return mesh().tets[i]; }
    // The half-edge from vertex i to vertex j (position order).
    Rivel::HalfEdge* edge(size_t i, size_t j) {
        return mesh().halfEdges.at({verts[i]->index, verts[j]->index});
    }
    // The half-face of tet t opposite its vertex slot i.
    Rivel::HalfFace* face(size_t t, int i) { return mesh().halfFaceOf(tet(t), i); }

    Captured computeInterfaces(bool verbose) {
        return capture([&] { imp.computeInterfaces(verbose); });
    }

    Rivel::RivelMesherImp imp;
    std::vector<Rivel::Vertex*> verts;
};

inline bool finite(const Rivel::vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Barycentric weights of p in triangle ABC (p projected onto its plane): {wA, wB, wC}.
inline std::array<double, 3> barycentric(const Rivel::vec3& A, const Rivel::vec3& B, const Rivel::vec3& C,
                                         const Rivel::vec3& p) {
    const Rivel::vec3 n = cross(B - A, C - A);
    const double area = dot(n, n);
    const double wA = dot(n, cross(C - B, p - B)) / area;
    const double wB = dot(n, cross(A - C, p - C)) / area;
    return {wA, wB, 1 - wA - wB};
}

// Distance of p from the plane of triangle ABC.
inline double distanceToPlane(const Rivel::vec3& A, const Rivel::vec3& B, const Rivel::vec3& C,
                              const Rivel::vec3& p) {
    return std::fabs(dot(normalize(cross(B - A, C - A)), p - A));
}

} // namespace RivelTest
