#pragma once
// What a finished mesh must be, measured from its tets alone, independently of the stages' own
// bookkeeping. Free of the test framework, so that the benchmark programs can use it too.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "TetMesh.h"

namespace RivelTest {

struct MeshReport {
    size_t tets = 0;
    size_t nonPositive = 0;
    double minVolume = 1e300;
    double volume = 0;
    std::map<int, double> materialVolume;
    size_t overfullFaces = 0;    // faces with three or more tets
    size_t foldedFaces = 0;      // faces whose two tets lie on the same side of them
    size_t openFaces = 0;        // faces with one tet that do not lie on the cube's boundary
    size_t listFaults = 0;       // vertex list and incidence lists that disagree with the tets
    size_t nonFiniteCorners = 0; // tet corners at a position that is not finite
};

inline MeshReport inspectMesh(const Rivel::TetMesh& mesh, const Rivel::BoundingBox& cube) {
    MeshReport r;
    // Each tet face as its sorted corners, with the tet's vertex off it; equal keys side by side
    // after sorting are one face.
    using Key = std::array<const Rivel::Vertex*, 3>;
    std::vector<std::pair<Key, const Rivel::Vertex*>> keys;
    keys.reserve(4 * mesh.tets.size());
    static const int FACES[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    for (size_t i = 0; i < mesh.tets.size(); ++i) {
        const Rivel::Tet* t = mesh.tets[i];
        ++r.tets;
        const double v = t->volume();
        if (!(v > 0)) ++r.nonPositive;
        r.minVolume = std::min(r.minVolume, v);
        r.volume += v;
        r.materialVolume[t->material] += v;
        if (t->index != int(i)) ++r.listFaults;
        for (int k = 0; k < 4; ++k) {
            const int* f = FACES[k];
            Key key = {t->verts[f[0]], t->verts[f[1]], t->verts[f[2]]};
            std::sort(key.begin(), key.end());
            keys.emplace_back(key, t->verts[k]);
        }
        for (const Rivel::Vertex* x : t->verts)
            if (!std::isfinite(x->pos.x) || !std::isfinite(x->pos.y) || !std::isfinite(x->pos.z))
                ++r.nonFiniteCorners;
        for (const Rivel::Vertex* x : t->verts)
            if (x->parent || x->index < 0 || size_t(x->index) >= mesh.verts.size() ||
                mesh.verts[size_t(x->index)] != x || std::count(x->tets.begin(), x->tets.end(), t) != 1)
                ++r.listFaults;
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // On the cube's boundary up to the rounding of a point interpolated along a boundary edge.
    const double tolerance = 1e-12 * std::max({cube.size.x, cube.size.y, cube.size.z});
    const Rivel::vec3 lo = cube.minCorner(), hi = cube.maxCorner();
    // The side of a face's plane a point lies on, the same for every tet at the face.
    auto side = [](const Key& f, const Rivel::Vertex* p) {
        return Rivel::dot(Rivel::cross(f[1]->pos - f[0]->pos, f[2]->pos - f[0]->pos), p->pos - f[0]->pos);
    };
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && keys[j].first == keys[i].first) ++j;
        if (j - i >= 3) ++r.overfullFaces;
        if (j - i == 2) {
            const double a = side(keys[i].first, keys[i].second), b = side(keys[i].first, keys[i + 1].second);
            if ((a > 0 && b > 0) || (a < 0 && b < 0)) ++r.foldedFaces;
        }
        if (j - i == 1) {
            bool onBoundary = false;
            for (std::uint64_t axis = 0; axis < 3; ++axis)
                for (double plane : {lo[axis], hi[axis]}) {
                    bool all = true;
                    for (const Rivel::Vertex* v : keys[i].first)
                        all = all && std::fabs(v->pos[axis] - plane) <= tolerance;
                    onBoundary = onBoundary || all;
                }
            if (!onBoundary) ++r.openFaces;
        }
        i = j;
    }
    // Every listed vertex is used, and its incident list holds exactly the tets that use it.
    std::vector<size_t> uses(mesh.verts.size(), 0);
    for (const Rivel::Tet* t : mesh.tets)
        for (const Rivel::Vertex* x : t->verts)
            if (x->index >= 0 && size_t(x->index) < uses.size()) ++uses[size_t(x->index)];
    for (size_t i = 0; i < mesh.verts.size(); ++i)
        if (mesh.verts[i]->index != int(i) || uses[i] == 0 || uses[i] != mesh.verts[i]->tets.size())
            ++r.listFaults;
    return r;
}

} // namespace RivelTest
