// The whole pipeline on analytic volumes: the finished mesh is positive, fills the box, is
// conforming and closed, and each material fills about the volume of its shape; a planar interface
// is meshed exactly; the one-call entry function gives what the eight stages give one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "PipelineFixtures.h"
#include "Rivel.h"

using namespace Rivel;
using RivelTest::AnalyticVolume;
using RivelTest::capture;
using RivelTest::Field;
using RivelTest::inspectMesh;

namespace {

const double PI = 3.14159265358979323846;

double ballVolume(double r) {
    return 4.0 / 3.0 * PI * r * r * r;
}

struct Ball {
    vec3 c;
    double r;
    double signedDistance(const vec3& p) const { return length(p - c) - r; }
};

// Material 0 around the balls, material i + 1 inside ball i. The balls may touch but not overlap.
std::vector<Field> ballsInABox(const std::vector<Ball>& balls) {
    std::vector<Field> fields;
    fields.push_back([balls](const vec3& p) {
        double d = 1e300;
        for (const Ball& b : balls) d = std::min(d, b.signedDistance(p));
        return d;
    });
    for (const Ball& b : balls) fields.push_back([b](const vec3& p) { return -b.signedDistance(p); });
    return fields;
}

// Finer lattice cells near the balls' surfaces, coarser away from them.
std::function<float(const vec3&)> sizingNear(const std::vector<Ball>& balls, float finest, float coarsest) {
    return [balls, finest, coarsest](const vec3& p) {
        double d = 1e300;
        for (const Ball& b : balls) d = std::min(d, std::fabs(b.signedDistance(p)));
        return float(std::min<double>(coarsest, finest + d));
    };
}

struct Result {
    std::unique_ptr<TetMesh> mesh;
    RivelTest::MeshReport report;
};

Result meshOf(const AnalyticVolume& av) {
    Result r;
    capture([&] { r.mesh.reset(createMeshFromVolume(av.volume.get(), false)); });
    if (!r.mesh) return r;
    r.report = inspectMesh(*r.mesh, av.box);
    return r;
}

// The dihedral angles, reported; only a sane floor is asserted.
void reportAngles(TetMesh& mesh, const std::string& name) {
    capture([&] { mesh.computeAngles(); });
    std::printf("%s: %zu tets, %zu vertices, dihedral angles %.4f to %.4f degrees\n", name.c_str(),
                mesh.tets.size(), mesh.verts.size(), mesh.min_angle, mesh.max_angle);
    EXPECT_GT(mesh.min_angle, 1e-3);
    EXPECT_LT(mesh.max_angle, 180.0);
}

struct Shape {
    const char* name;
    int side;
    std::vector<Field> fields;
    std::function<float(const vec3&)> sizing;
    std::vector<double> volumes; // analytic, per material
    double tolerance;            // relative, per material
};

// The mesh of a shape: sound, and each material within `tolerance` (relative) of its analytic
// volume; the measured errors and the dihedral angles are printed.
void expectShape(const Shape& shape) {
    AnalyticVolume av(shape.side, shape.fields, shape.sizing);
    Result r = meshOf(av);
    ASSERT_NE(r.mesh, nullptr);
    RivelTest::expectSoundMesh(r.report, av.cubeVolume());
    for (size_t m = 0; m < shape.volumes.size(); ++m) {
        double measured = r.report.materialVolume[int(m)];
        double error = (measured - shape.volumes[m]) / shape.volumes[m];
        std::printf("%s: material %zu volume %.3f, analytic %.3f, relative error %+.5f\n", shape.name, m,
                    measured, shape.volumes[m], error);
        EXPECT_LT(std::fabs(error), shape.tolerance) << "material " << m;
    }
    reportAngles(*r.mesh, shape.name);
}

const double BOX16 = 16.0 * 16 * 16;

} // namespace

// Surfaces resolved by lattice cells of about one unit: the curved interfaces cost a percent or
// two of a ball's volume.
TEST(PipelineAnalytic, SphereInABox) {
    const Ball sphere{{8.13, 7.87, 8.21}, 5.3};
    expectShape({"sphere in a box",
                 16,
                 ballsInABox({sphere}),
                 sizingNear({sphere}, 1, 4),
                 {BOX16 - ballVolume(sphere.r), ballVolume(sphere.r)},
                 0.02});
}

TEST(PipelineAnalytic, TwoTouchingSpheres) {
    const Ball a{{5.6, 8.05, 7.93}, 3.5}, b{a.c + 6.5 * normalize(vec3(1, 0.1, -0.05)), 3};
    expectShape({"two touching spheres",
                 16,
                 ballsInABox({a, b}),
                 sizingNear({a, b}, 1, 4),
                 {BOX16 - ballVolume(a.r) - ballVolume(b.r), ballVolume(a.r), ballVolume(b.r)},
                 0.03});
}

TEST(PipelineAnalytic, ThreeTouchingSpheres) {
    const Ball p{{5.07, 6.1, 8.03}, 3}, q{p.c + vec3(6, 0, 0), 3}, s{p.c + vec3(3, 3 * std::sqrt(3.0), 0), 3};
    expectShape({"three touching spheres",
                 16,
                 ballsInABox({p, q, s}),
                 sizingNear({p, q, s}, 1, 4),
                 {BOX16 - 3 * ballVolume(3), ballVolume(3), ballVolume(3), ballVolume(3)},
                 0.03});
}

// Two materials split by a slanted plane that misses every lattice vertex: every vertex between
// the materials ends on the plane, and material 0 fills exactly the part of the box below it.
TEST(PipelineAnalytic, PlanarSlabIsMeshedExactly) {
    const int side = 16;
    const double k = 11.4321; // x + 0.3 y + 0.2 z = k crosses the cube away from its x faces
    auto plane = [k](const vec3& p) { return p.x + 0.3 * p.y + 0.2 * p.z - k; };
    // A flat interface has no medial axis, so the sizing field is supplied.
    AnalyticVolume av(side, {[plane](const vec3& p) { return -plane(p); }, plane}, 2.0f);
    Result r = meshOf(av);
    ASSERT_NE(r.mesh, nullptr);
    RivelTest::expectSoundMesh(r.report, av.cubeVolume());

    std::map<const Vertex*, std::set<int>> materialsAt;
    for (const Tet* t : r.mesh->tets)
        for (const Vertex* v : t->verts) materialsAt[v].insert(t->material);
    size_t interfaceVerts = 0;
    double worst = 0;
    for (const auto& entry : materialsAt) {
        if (entry.second.size() < 2) continue;
        ++interfaceVerts;
        worst = std::max(worst, std::fabs(plane(entry.first->pos)) / length(vec3(1, 0.3, 0.2)));
    }
    std::printf("planar slab: %zu interface vertices, farthest %.3g from the plane\n", interfaceVerts, worst);
    EXPECT_GT(interfaceVerts, 0u);
    EXPECT_LT(worst, 1e-5); // the fields' single precision
    const double below = side * side * k - 0.25 * side * side * side;
    std::printf("planar slab: material 0 volume %.6f, exact %.6f, off by %.2g of the box\n",
                r.report.materialVolume[0], below,
                std::fabs(r.report.materialVolume[0] - below) / av.cubeVolume());
    EXPECT_NEAR(r.report.materialVolume[0], below, 1e-6 * av.cubeVolume());
    reportAngles(*r.mesh, "planar slab");
}

namespace {
// Four materials meeting at one point c: below z = c.z material 0 (x < c.x) and 1 (x > c.x), above
// it material 2 (y < c.y) and 3 (y > c.y).
std::vector<Field> fourAtAPoint(const vec3& c) {
    return {[c](const vec3& p) { return std::min(c.z - p.z, c.x - p.x); },
            [c](const vec3& p) { return std::min(c.z - p.z, p.x - c.x); },
            [c](const vec3& p) { return std::min(p.z - c.z, c.y - p.y); },
            [c](const vec3& p) { return std::min(p.z - c.z, p.y - c.y); }};
}
} // namespace

TEST(PipelineAnalytic, FourMaterialsMeetingAtAPoint) {
    const double L = 16;
    const vec3 c(8.0123, 7.9877, 8.0311);
    AnalyticVolume av(int(L), fourAtAPoint(c), 2.0f);
    Result r = meshOf(av);
    ASSERT_NE(r.mesh, nullptr);
    RivelTest::expectSoundMesh(r.report, av.cubeVolume());
    const double volumes[4] = {c.x * L * c.z, (L - c.x) * L * c.z, L * c.y * (L - c.z),
                               L * (L - c.y) * (L - c.z)};
    for (int m = 0; m < 4; ++m) {
        double error = (r.report.materialVolume[m] - volumes[m]) / volumes[m];
        std::printf("four materials: material %d volume %.3f, analytic %.3f, relative error %+.5f\n", m,
                    r.report.materialVolume[m], volumes[m], error);
        EXPECT_LT(std::fabs(error), 0.01) << "material " << m;
    }
    reportAngles(*r.mesh, "four materials");
}

// The one-call entry function and the facade's eight stages, run one at a time, give the same
// vertices and tets in the same order.
TEST(PipelineAnalytic, OneCallEqualsTheEightStagesOneByOne) {
    const Ball a{{5.6, 8.05, 7.93}, 3.5}, b{a.c + 6.5 * normalize(vec3(1, 0.1, -0.05)), 3};
    AnalyticVolume av(16, ballsInABox({a, b}), sizingNear({a, b}, 2, 4));
    std::unique_ptr<TetMesh> once;
    capture([&] { once.reset(createMeshFromVolume(av.volume.get(), false)); });
    ASSERT_NE(once, nullptr);

    RivelMesher mesher(av.volume.get());
    std::unique_ptr<TetMesh> staged;
    auto out = capture([&] {
        staged.reset(mesher.createBackgroundMesh());
        mesher.buildAdjacency();
        mesher.sampleVolume();
        mesher.computeAlphas();
        mesher.computeInterfaces();
        mesher.generalizeTets();
        mesher.snapsAndWarp();
        mesher.stencilTets();
    });
    ASSERT_TRUE(mesher.stencilsDone());
    EXPECT_NE(out.out.find("Generalizing Tets... done.\n"), std::string::npos);
    EXPECT_NE(out.out.find("Filling in Stencils...\n"), std::string::npos);

    ASSERT_EQ(staged->verts.size(), once->verts.size());
    ASSERT_EQ(staged->tets.size(), once->tets.size());
    for (size_t i = 0; i < once->verts.size(); ++i)
        ASSERT_EQ(staged->verts[i]->pos, once->verts[i]->pos) << i;
    for (size_t i = 0; i < once->tets.size(); ++i) {
        const Tet *s = staged->tets[i], *o = once->tets[i];
        for (int k = 0; k < 4; ++k) ASSERT_EQ(s->verts[k]->index, o->verts[k]->index) << i;
        ASSERT_EQ(s->material, o->material) << i;
        ASSERT_EQ(s->parent, o->parent) << i;
    }
}
