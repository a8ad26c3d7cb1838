#pragma once
// Fields and lattice checks shared by the mesher's tests.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AbstractScalarField.h"
#include "ScalarField.h"
#include "TetMesh.h"

namespace RivelTest {

// A field whose value is a function of the position (no voxel grid behind it).
class FunctionField : public Rivel::AbstractScalarField {
public:
    FunctionField(const Rivel::BoundingBox& box, std::function<double(const Rivel::vec3&)> f,
                  const std::string& fieldName = "")
        : m_box(box), m_f(std::move(f)) {
        name = fieldName;
    }
    using Rivel::AbstractScalarField::valueAt;
    double valueAt(double x, double y, double z) const override { return m_f(Rivel::vec3(x, y, z)); }
    Rivel::BoundingBox bounds() const override { return m_box; }

private:
    Rivel::BoundingBox m_box;
    std::function<double(const Rivel::vec3&)> m_f;
};

// A float voxel grid of w x h x d samples with its own sample array (the field only borrows it).
struct FloatGrid {
    FloatGrid(int w, int h, int d, std::function<float(int, int, int)> value, double scale = 1.0)
        : samples(size_t(w) * size_t(h) * size_t(d)) {
        for (int k = 0; k < d; ++k)
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    samples[(size_t(k) * size_t(h) + size_t(j)) * size_t(w) + size_t(i)] = value(i, j, k);
        field = std::make_unique<Rivel::ScalarField<float>>(samples.data(), w, h, d);
        if (scale != 1.0) field->setScale(Rivel::vec3(scale, scale, scale));
    }
    FloatGrid(int w, int h, int d, float value, double scale = 1.0)
        : FloatGrid(
              w, h, d, [value](int, int, int) { return value; }, scale) {}

    std::vector<float> samples;
    std::unique_ptr<Rivel::ScalarField<float>> field;
};

// What a lattice must be: positive tets that tile the cube exactly, every face shared by at most
// two tets, and only faces on the cube's boundary with a single tet.
struct LatticeReport {
    size_t tets = 0;
    size_t nonPositive = 0;
    double volume = 0;
    size_t hangingFaces = 0;  // interior faces with one tet
    size_t overfullFaces = 0; // faces with three or more tets
};

inline LatticeReport inspectLattice(const Rivel::TetMesh& mesh, const Rivel::BoundingBox& cube) {
    LatticeReport r;
    std::map<std::array<const Rivel::Vertex*, 3>, int> faceUse;
    static const int FACES[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    for (const Rivel::Tet* t : mesh.tets) {
        ++r.tets;
        double v = t->volume();
        if (!(v > 0)) ++r.nonPositive;
        r.volume += v;
        for (const auto& f : FACES) {
            std::array<const Rivel::Vertex*, 3> key = {t->verts[f[0]], t->verts[f[1]], t->verts[f[2]]};
            std::sort(key.begin(), key.end());
            ++faceUse[key];
        }
    }
    const Rivel::vec3 lo = cube.minCorner(), hi = cube.maxCorner();
    for (const auto& entry : faceUse) {
        if (entry.second >= 3) ++r.overfullFaces;
        if (entry.second != 1) continue;
        bool onBoundary = false;
        for (int axis = 0; axis < 3; ++axis) {
            for (double plane : {lo[axis], hi[axis]}) {
                bool all = true;
                for (const Rivel::Vertex* v : entry.first) all = all && v->pos[axis] == plane;
                onBoundary = onBoundary || all;
            }
        }
        if (!onBoundary) ++r.hangingFaces;
    }
    return r;
}

} // namespace RivelTest
