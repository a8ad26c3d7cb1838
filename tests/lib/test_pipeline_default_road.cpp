// Analytic volumes that users try first, meshed on the default road: no sizing field, so the first
// stage computes one. Symmetric shapes whose ridge falls between the sizing samples, flat
// interfaces, a material one voxel thin, a box one voxel thin, materials that touch only along a
// line: every material is meshed, with about its exact volume, and the mesh is closed and fills
// the cube. With a supplied field of half the computed sizes the volumes come closer still.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Capture.h"
#include "MeshReport.h"
#include "MesherFixtures.h"
#include "Rivel.h"
#include "SizingFieldCreator.h"

using namespace Rivel;
using RivelTest::capture;
using RivelTest::FunctionField;

namespace {

const double PI = 3.14159265358979323846;

using Field = std::function<double(const vec3&)>;

struct Case {
    const char* name;
    vec3 box;
    std::vector<Field> fields;
    std::vector<double> volumes; // exact, per material
    // Largest relative volume error per material, on the default road and with half its sizes.
    double tolerance = 0.10, halfTolerance = 0.02;
    bool checkHalfSizes = true;
};

double ball(double r) {
    return 4.0 / 3.0 * PI * r * r * r;
}

// Material 0 outside the balls, material 1 + i inside ball i.
Case balls(const char* name, double side, const std::vector<std::pair<vec3, double>>& list) {
    Case c{name, vec3(side, side, side), {}, {}};
    c.fields.push_back([list](const vec3& p) {
        double d = 1e300;
        for (const auto& [centre, r] : list) d = std::min(d, length(p - centre) - r);
        return d;
    });
    double inside = 0;
    for (const auto& [centre, r] : list) inside += ball(r);
    c.volumes.push_back(side * side * side - inside);
    for (const auto& entry : list) {
        const vec3 centre = entry.first;
        const double r = entry.second;
        c.fields.push_back([centre, r](const vec3& p) { return r - length(p - centre); });
        c.volumes.push_back(ball(r));
    }
    return c;
}

// Material m owns the points where quadrant(p) == m, with the quadrants of the line x = y = c
// numbered (x > c) + 2 (y > c); `materialOf` maps them to materials.
Case quadrants(const char* name, double side, double c, const std::vector<int>& materialOf) {
    const int materials = *std::max_element(materialOf.begin(), materialOf.end()) + 1;
    Case k{name, vec3(side, side, side), {}, std::vector<double>(size_t(materials), 0.0)};
    for (int m = 0; m < materials; ++m)
        k.fields.push_back([c, m, materialOf](const vec3& p) {
            // Signed distance to the union of the material's quadrants.
            double best = -1e300;
            for (int q = 0; q < 4; ++q) {
                if (materialOf[size_t(q)] != m) continue;
                const double dx = (q & 1) ? p.x - c : c - p.x, dy = (q & 2) ? p.y - c : c - p.y;
                best = std::max(best, std::min(dx, dy));
            }
            return best;
        });
    const double lo = c, hi = side - c;
    const double area[4] = {lo * lo, hi * lo, lo * hi, hi * hi};
    for (int q = 0; q < 4; ++q) k.volumes[size_t(materialOf[size_t(q)])] += area[q] * side;
    return k;
}

std::vector<Case> cases() {
    std::vector<Case> list;
    // The ridge of a ball centred on a corner of the sizing grid's samples runs between them on all
    // three axes; so does that of a ball on a voxel centre (the grid has two samples per voxel).
    // The computed field asks for elements as large as the local feature, here the radius, and the
    // lattice's cells fall between half and all of it: a ball keeps 75 to 94 % of its volume, 94 to
    // 98 % with half the sizes, wherever its centre lies.
    for (const auto& [name, centre] : {std::pair<const char*, vec3>{"SphereOnASampleCorner", vec3(8, 8, 8)},
                                       {"SphereOnAVoxelCentre", vec3(7.5, 7.5, 7.5)},
                                       {"SphereOnASampleCentre", vec3(8.25, 8.25, 8.25)},
                                       {"SphereOffBoth", vec3(8.13, 7.87, 8.21)}}) {
        Case c = balls(name, 16, {{centre, 4.6}});
        c.tolerance = 0.27;
        c.halfTolerance = 0.07;
        list.push_back(c);
    }
    {
        const vec3 c(8, 8, 8), axes(6, 4.5, 3);
        Case e{"Ellipsoid", vec3(16, 16, 16), {}, {}};
        auto inside = [c, axes](const vec3& p) {
            const vec3 q = p - c;
            // Scaled by the smallest axis, about a distance near the surface.
            return axes.z * (1 - std::sqrt(q.x * q.x / (axes.x * axes.x) + q.y * q.y / (axes.y * axes.y) +
                                           q.z * q.z / (axes.z * axes.z)));
        };
        e.fields = {[inside](const vec3& p) { return -inside(p); }, inside};
        const double v = 4.0 / 3.0 * PI * axes.x * axes.y * axes.z;
        e.volumes = {16.0 * 16 * 16 - v, v};
        e.halfTolerance = 0.03;
        list.push_back(e);
    }
    list.push_back(balls("TwoTouchingSpheres", 10, {{vec3(2.5, 5, 5), 2.5}, {vec3(7.5, 5, 5), 2.5}}));
    list.push_back(quadrants("FourQuadrants", 16, 8, {0, 1, 2, 3}));
    list.push_back(quadrants("ThreeMaterialsTwoTouchingAlongAnEdge", 16, 8, {0, 2, 2, 1}));
    {
        // One voxel thick, its faces on voxel faces.
        Case s{"OneVoxelSlab", vec3(8, 8, 8), {}, {}};
        auto inside = [](const vec3& p) { return 0.5 - std::fabs(p.z - 3.5); };
        s.fields = {[inside](const vec3& p) { return -inside(p); }, inside};
        s.volumes = {8.0 * 8 * 7, 8.0 * 8};
        // Planar interfaces come out exact at the default sizes already; half of them would cost
        // eight times the tets.
        s.checkHalfSizes = false;
        list.push_back(s);
    }
    {
        // The box's faces at y = 1 and z = 7 lie inside the lattice's cube: interfaces with the
        // exterior.
        Case t{"ConstantOnAThinBox", vec3(15, 1, 7), {[](const vec3&) { return 1.0; }}, {105}};
        t.checkHalfSizes = false;
        list.push_back(t);
    }
    return list;
}

struct Row {
    Case shape;
    bool halfSizing; // a supplied field of half the computed sizes
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Case& c : cases()) {
        out.push_back({c, false});
        if (c.checkHalfSizes) out.push_back({c, true});
    }
    return out;
}

// Failures name the row, not its bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.shape.name << (row.halfSizing ? " with half sizes" : "");
}

class DefaultRoad : public ::testing::TestWithParam<Row> {};

TEST_P(DefaultRoad, EveryMaterialIsMeshedWithItsVolume) {
    const Row& row = GetParam();
    const Case& c = row.shape;
    const BoundingBox box(vec3(0, 0, 0), c.box);
    std::vector<std::unique_ptr<FunctionField>> fields;
    std::vector<AbstractScalarField*> list;
    for (const Field& f : c.fields) {
        fields.push_back(std::make_unique<FunctionField>(box, f));
        list.push_back(fields.back().get());
    }
    Volume volume(list, int(c.box.x), int(c.box.y), int(c.box.z));

    std::unique_ptr<ScalarField<float>> sizing;
    std::unique_ptr<TetMesh> mesh;
    capture([&] {
        if (row.halfSizing)
            sizing.reset(SizingFieldCreator::createSizingFieldFromVolume(&volume, 5.0f, 2.0f, 0.5f, 0, true));
        volume.setSizingField(sizing.get());
        mesh.reset(createMeshFromVolume(&volume, false));
    });
    // The field the mesher computed is the caller's.
    if (!row.halfSizing) sizing.reset(static_cast<ScalarField<float>*>(volume.getSizingField()));
    std::unique_ptr<float[]> samples(sizing ? sizing->data() : nullptr);
    ASSERT_NE(mesh, nullptr);

    const double side = std::max({c.box.x, c.box.y, c.box.z});
    const BoundingBox cube(vec3(0, 0, 0), vec3(side, side, side));
    const RivelTest::MeshReport r = RivelTest::inspectMesh(*mesh, cube);
    EXPECT_EQ(r.overfullFaces + r.openFaces + r.listFaults, 0u);
    EXPECT_EQ(r.nonPositive, 0u) << "smallest volume " << r.minVolume;
    EXPECT_EQ(r.foldedFaces, 0u);
    EXPECT_NEAR(r.volume, side * side * side, 1e-9 * side * side * side);

    const double tolerance = row.halfSizing ? c.halfTolerance : c.tolerance;
    for (size_t m = 0; m < c.volumes.size(); ++m) {
        const auto found = r.materialVolume.find(int(m));
        const double measured = found == r.materialVolume.end() ? 0.0 : found->second;
        const double error = (measured - c.volumes[m]) / c.volumes[m];
        std::printf("%s%s: material %zu volume %.3f of %.3f (%+.2f %%), %zu tets\n", c.name,
                    row.halfSizing ? " (half sizes)" : "", m, measured, c.volumes[m], 100 * error, r.tets);
        EXPECT_LT(std::fabs(error), tolerance) << "material " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DefaultRoad, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.shape.name) +
                                    (info.param.halfSizing ? "HalfSizes" : "");
                         });

} // namespace
