// Operations of the creator that no pass calls: records, the feature-grid lookup, 3 x 3 matrices and
// the curvature estimate, the range-minimum tree, and the logarithmic value transforms.
#include "SizingFieldCreator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace Rivel {

QueueIndex SizingFieldCreator::make_index(int x, int y, int z) {
    return QueueIndex{x, y, z, 0.0};
}

Triple SizingFieldCreator::make_triple(int x, int y, int z) {
    return Triple{x, y, z};
}

// Extents are read from the first column, which relies on a rectangular grid such as init builds.
// On an empty grid they come out as 0, so every index is refused and no missing element is read.
bool SizingFieldCreator::exists(QueueIndex& index, VoxelMesh& grid) {
    const size_t w = grid.m_known.size();
    const size_t h = w ? grid.m_known[0].size() : 0;
    const size_t d = h ? grid.m_known[0][0].size() : 0;
    return index.x >= 0 && index.y >= 0 && index.z >= 0 && size_t(index.x) < w && size_t(index.y) < h &&
           size_t(index.z) < d;
}

// Trilinear interpolation in the feature grid, with coordinates counted in grid indices. There is
// no range check: floor and ceil of each coordinate must lie within the grid. At x = 2.25 the
// layers are 2 and 3 and the upper weight is 0.25, so the result takes 0.75 of layer 2 and 0.25 of
// layer 3.
double SizingFieldCreator::valueAt(double x, double y, double z) const {
    const double c[3] = {x, y, z};
    int lo[3], hi[3];
    double upperWeight[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = int(std::floor(c[a]));
        hi[a] = int(std::ceil(c[a]));
        // On an integer coordinate both layers are the same one.
        upperWeight[a] = hi[a] == lo[a] ? 0.0 : (c[a] - lo[a]) / double(hi[a] - lo[a]);
    }
    const auto& v = m_featureMesh.m_values;
    auto alongX = [&](int j, int k) {
        return (1.0 - upperWeight[0]) * v[lo[0]][j][k] + upperWeight[0] * v[hi[0]][j][k];
    };
    auto alongY = [&](int k) {
        return (1.0 - upperWeight[1]) * alongX(lo[1], k) + upperWeight[1] * alongX(hi[1], k);
    };
    return (1.0 - upperWeight[2]) * alongY(lo[2]) + upperWeight[2] * alongY(hi[2]);
}

// Coordinates are in samples. The result is positive where labelA has the larger value, negative
// where labelB has, and zero on the interface between them.
double SizingFieldCreator::Fval(const Volume* volume, double x, double y, double z, int labelA,
                                int labelB) const {
    return interfaceValue(volume, x, y, z, labelA, labelB);
}

// One-sided slope along x only, in the field's own coordinates, taken on the side with the smaller
// value as differenceQuotient does. With a = 1, c = 2 and b = 4 the field falls along x, so the
// result is (1 - 2) / 0.25 = -4.
double SizingFieldCreator::Gradval(double x, double y, double z, ScalarField<float>* field, int /*unused*/) {
    const double a = field->valueAt(x + 0.25, y, z);
    const double b = field->valueAt(x - 0.25, y, z);
    const double c = field->valueAt(x, y, z);
    if (b > a) return (a - c) / 0.25;
    return (b - c) / (-0.25);
}

// Inverts a into b by cofactors. When the determinant is below the absolute threshold it returns
// false and leaves b untouched. The two matrices must not overlap, because a is still read while b
// is being written.
bool SizingFieldCreator::find_inv(vec3* a, vec3* b) {
    auto m = [a](int r, int c) { return a[r][c]; };
    const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                       m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                       m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    if (std::fabs(det) < 1e-10) return false;
    // b_ij is the cofactor of a_ji over the determinant.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Taking the indices cyclically builds the cofactor's sign in, so no alternating
            // factor is needed. For i = 0, j = 1 the rows are 2, 0 and the columns 1, 2, which
            // gives the negated minor.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            b[i][j] = (m(r0, c0) * m(r1, c1) - m(r0, c1) * m(r1, c0)) / det;
        }
    return true;
}

double SizingFieldCreator::trace(vec3* a) {
    return a[0].x + a[1].y + a[2].z;
}

double SizingFieldCreator::fnorm(vec3* a) {
    double sum = 0.0;
    for (int r = 0; r < 3; ++r) sum += a[r].x * a[r].x + a[r].y * a[r].y + a[r].z * a[r].z;
    return std::sqrt(sum);
}

void SizingFieldCreator::mult(vec3* a, vec3* b, vec3* c) {
    vec3 product[3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) product[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    // Through a copy, so that c may be a or b.
    for (int i = 0; i < 3; ++i) c[i] = product[i];
}

// Estimates the interface's smaller radius of curvature, in samples, from the gradient and Hessian
// of the difference between the two labels' values. The gradient at the point must not be zero,
// since its length is a divisor.
double SizingFieldCreator::curvature(const Volume* volume, double x, double y, double z, int labelA,
                                     int labelB) {
    auto gradient = [&](const vec3& q, int axis) {
        return Gradval(volume, q.x, q.y, q.z, labelA, labelB, axis);
    };
    const vec3 q(x, y, z);
    const vec3 g(gradient(q, 0), gradient(q, 1), gradient(q, 2));
    const double L = length(g);
    const vec3 n = g / L;

    const vec3 unit[3] = {vec3::unitX, vec3::unitY, vec3::unitZ};
    vec3 H[3];
    for (int j = 0; j < 3; ++j) {
        // Column j is the gradient's change over one whole sample, so no division follows. The
        // side is chosen by the same rule as in differenceQuotient.
        const bool forward = Fval(volume, x + unit[j].x, y + unit[j].y, z + unit[j].z, labelA, labelB) <
                             Fval(volume, x - unit[j].x, y - unit[j].y, z - unit[j].z, labelA, labelB);
        for (int i = 0; i < 3; ++i)
            H[i][j] = forward ? gradient(q + unit[j], i) - gradient(q, i)
                              : gradient(q, i) - gradient(q - unit[j], i);
    }

    // The Hessian projected onto the interface's tangent plane, per unit of gradient.
    vec3 P[3];
    // P removes the component along the normal: for n = (0, 0, 1) it is diag(1, 1, 0).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) P[i][j] = (i == j ? 1.0 : 0.0) - n[i] * n[j];
    vec3 G[3];
    mult(H, P, G);
    mult(P, G, G);
    for (int i = 0; i < 3; ++i) G[i] *= -1.0 / L;

    const double t = trace(G), f = fnorm(G);
    // For principal curvatures 0.5 and 0.25, t = 0.75 and f * f = 0.3125, so the root is 0.25,
    // their difference. Then k = 1, twice the larger one, and the result is 2 = 1 / 0.5.
    const double k = t + std::sqrt(2.0 * f * f - t * t);
    return std::fabs(2.0 / k);
}

namespace {

// Bounds are inclusive, so equal ones hold one sample and only a lower bound above its upper one
// means empty.
bool emptyBox(const FeatureOctant* node) {
    return node->x0 > node->x1 || node->y0 > node->y1 || node->z0 > node->z1;
}

// Nodes come from malloc with indeterminate pointers; a leaf must null them before search_size or
// freeFeatureOctantChildren follows them.
void clearChildren(FeatureOctant* node) {
    for (FeatureOctant*& child : node->children) child = nullptr;
}

} // namespace

// Builds the tree below node and stores in each node the minimum over its box. The caller sets
// node's box, which must lie within both grids, and later releases the children with
// freeFeatureOctantChildren. Existing children are overwritten without being freed.
double SizingFieldCreator::compute_size(VoxelMesh& values, VoxelMesh& mask, FeatureOctant* node, int depth) {
    if (emptyBox(node)) {
        clearChildren(node);
        node->value = 1e10;
        return node->value;
    }
    if (node->x0 == node->x1 && node->y0 == node->y1 && node->z0 == node->z1) {
        clearChildren(node);
        // A sample with a non-zero mask counts as 1e10, so it does not lower a minimum.
        node->value = mask.m_values[node->x0][node->y0][node->z0] == 0.0
                          ? values.m_values[node->x0][node->y0][node->z0]
                          : 1e10;
        return node->value;
    }
    // The lower half keeps the middle sample: 0..4 splits into 0..2 and 3..4. An axis of one
    // sample, 3..3, gives 3..3 and the empty 4..3.
    const int mx = int(std::floor((node->x0 + node->x1) / 2.0));
    const int my = int(std::floor((node->y0 + node->y1) / 2.0));
    const int mz = int(std::floor((node->z0 + node->z1) / 2.0));
    // Child i takes the upper half of x, y and z where OCTANT_UPPER[i] says so.
    constexpr bool OCTANT_UPPER[8][3] = {{false, false, false}, {true, false, false}, {true, true, false},
                                         {false, true, false},  {false, false, true}, {true, false, true},
                                         {true, true, true},    {false, true, true}};
    double minimum = 1e10;
    for (int i = 0; i < 8; ++i) {
        FeatureOctant* child = static_cast<FeatureOctant*>(std::malloc(sizeof(FeatureOctant)));
        node->children[i] = child;
        if (!child) continue;
        child->x0 = OCTANT_UPPER[i][0] ? mx + 1 : node->x0;
        child->x1 = OCTANT_UPPER[i][0] ? node->x1 : mx;
        child->y0 = OCTANT_UPPER[i][1] ? my + 1 : node->y0;
        child->y1 = OCTANT_UPPER[i][1] ? node->y1 : my;
        child->z0 = OCTANT_UPPER[i][2] ? mz + 1 : node->z0;
        child->z1 = OCTANT_UPPER[i][2] ? node->z1 : mz;
        minimum = std::min(minimum, compute_size(values, mask, child, depth + 1));
    }
    node->value = minimum;
    return minimum;
}

// Minimum over the inclusive box lo..hi, which must lie within node's box. A query of 1..3 on an
// axis split into 0..2 and 3..4 becomes 1..2 and 3..3.
double SizingFieldCreator::search_size(VoxelMesh& unused, const Triple& lo, const Triple& hi,
                                       FeatureOctant* node) {
    if (lo.x == node->x0 && lo.y == node->y0 && lo.z == node->z0 && hi.x == node->x1 && hi.y == node->y1 &&
        hi.z == node->z1)
        return node->value;
    double minimum = 1e10;
    for (FeatureOctant* child : node->children) {
        if (!child || emptyBox(child)) continue;
        if (hi.x < child->x0 || lo.x > child->x1 || hi.y < child->y0 || lo.y > child->y1 ||
            hi.z < child->z0 || lo.z > child->z1)
            continue;
        // Clipping turns a query that covers a child into exactly that child's box, so the
        // recursion stops there with the stored value.
        const Triple clippedLo{std::max(lo.x, child->x0), std::max(lo.y, child->y0),
                               std::max(lo.z, child->z0)};
        const Triple clippedHi{std::min(hi.x, child->x1), std::min(hi.y, child->y1),
                               std::min(hi.z, child->z1)};
        minimum = std::min(minimum, search_size(unused, clippedLo, clippedHi, child));
    }
    return minimum;
}

// Frees everything below node but not node itself, which stays the caller's. Nulling the pointers
// makes a repeated call harmless.
void SizingFieldCreator::freeFeatureOctantChildren(FeatureOctant* node) {
    for (FeatureOctant*& child : node->children) {
        if (!child) continue;
        freeFeatureOctantChildren(child);
        std::free(child);
        child = nullptr;
    }
}

// Maps 1 to 1, 10 to 2 and 0.1 to 0, in place. A sample listed twice would be transformed twice,
// so the list must hold each one once.
void takeTheLog(VoxelMesh& grid, std::vector<Triple>& samples) {
    for (const Triple& t : samples) {
        double& value = grid.m_values[t.x][t.y][t.z];
        if (std::isnan(value)) {
            std::cerr << "NAN in takeTheLog()" << std::endl;
            std::exit(-1);
        }
        value = std::log10(value) + 1.0;
    }
}

// Inverse of takeTheLog, mapping 2 back to 10, but applied to the whole grid, so every value must
// already be on the logarithmic scale.
void exponentiate(VoxelMesh& grid) {
    const size_t w = grid.sizeX(), h = grid.sizeY(), d = grid.sizeZ();
    for (size_t x = 0; x < w; ++x)
        for (size_t y = 0; y < h; ++y)
            for (size_t z = 0; z < d; ++z) {
                double& value = grid.m_values[x][y][z];
                if (std::isnan(value)) {
                    std::cerr << "NAN in exponentiate()" << std::endl;
                    std::cout << "pow(10," << value << ") = " << std::pow(10.0, value) << std::endl;
                    std::exit(-1);
                }
                value = std::pow(10.0, value - 1.0);
            }
}

} // namespace Rivel
