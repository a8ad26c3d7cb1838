// The finished mesh on small volumes that once came out with flat, inverted or folded tets: every
// tet positive, no face with both its tets on one side, closed, filling the cube, and the lattice
// vertices outside the volume's box kept out of it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PipelineFixtures.h"
#include "RandomVolumes.h"
#include "Rivel.h"

using namespace Rivel;
using RivelTest::capture;

namespace {

// Labels drawn per voxel from a seeded generator (the raw output of std::mt19937, the same on
// every platform), one indicator field per material, smoothed `blur` times by a 3 x 3 x 3 box
// filter; a constant sizing field.
struct LabelVolume {
    LabelVolume(int nx, int ny, int nz, int materials, float size, unsigned seed, int blur)
        : n(size_t(nx) * size_t(ny) * size_t(nz)), samples(size_t(materials), std::vector<float>(n, 0.0f)),
          sizingSamples(n, size) {
        std::mt19937 draw(seed);
        for (size_t i = 0; i < n; ++i) samples[draw() % unsigned(materials)][i] = 1;
        auto at = [nx, ny](int x, int y, int z) { return size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z)); };
        for (int pass = 0; pass < blur; ++pass)
            for (std::vector<float>& f : samples) {
                std::vector<float> smooth(n);
                for (int z = 0; z < nz; ++z)
                    for (int y = 0; y < ny; ++y)
                        for (int x = 0; x < nx; ++x) {
                            double sum = 0;
                            int count = 0;
                            for (int k = std::max(z - 1, 0); k <= std::min(z + 1, nz - 1); ++k)
                                for (int j = std::max(y - 1, 0); j <= std::min(y + 1, ny - 1); ++j)
                                    for (int i = std::max(x - 1, 0); i <= std::min(x + 1, nx - 1); ++i) {
                                        sum += f[at(i, j, k)];
                                        ++count;
                                    }
                            smooth[at(x, y, z)] = float(sum / count);
                        }
                f = smooth;
            }
        std::vector<AbstractScalarField*> list;
        for (std::vector<float>& f : samples) {
            fields.push_back(std::make_unique<ScalarField<float>>(f.data(), nx, ny, nz));
            list.push_back(fields.back().get());
        }
        volume = std::make_unique<Volume>(list, nx, ny, nz);
        sizing = std::make_unique<ScalarField<float>>(sizingSamples.data(), nx, ny, nz);
        volume->setSizingField(sizing.get());
    }

    size_t n;
    std::vector<std::vector<float>> samples;
    std::vector<float> sizingSamples;
    std::vector<std::unique_ptr<ScalarField<float>>> fields;
    std::unique_ptr<ScalarField<float>> sizing;
    std::unique_ptr<Volume> volume;
};

// Meshes a case line as the long random-volume run prints it; every failure class it finds fails
// the test.
RivelTest::CaseFindings meshCaseLine(const char* line, const RivelTest::Invariants& invariants) {
    RivelTest::RandomCase rc;
    RivelTest::CaseFindings f;
    if (!RivelTest::RandomCase::parse(line, rc)) {
        ADD_FAILURE() << "unreadable case " << line;
        return f;
    }
    capture([&] { f = RivelTest::meshAndCheck(rc, invariants); });
    EXPECT_TRUE(f.meshed);
    for (const auto& [what, measure] : f.failures) ADD_FAILURE() << what << " (" << measure << ")";
    return f;
}

} // namespace

TEST(MesherValidity, VolumesThatOnceFlattenedOrInvertedTetsGiveASoundMesh) {
    struct Case {
        const char* what; // what the mesh once held
        int nx, ny, nz, materials;
        float size;
        unsigned seed;
        int blur;
    };
    const Case cases[] = {
        {"exterior vertices warped onto the box face, 4 flat tets", 5, 3, 2, 2, 1.0f, 1, 0},
        {"triples on their quadruples' staged place without merging, 4 flat tets", 3, 3, 3, 4, 0.75f, 45, 0},
        {"a quadruple left on a face of its tet, 4 flat tets", 6, 6, 6, 4, 1.5f, 6, 0},
        {"2 tets inverted by a warp that kept its lattice tets positive", 5, 5, 5, 4, 1.0f, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelVolume lv(c.nx, c.ny, c.nz, c.materials, c.size, c.seed, c.blur);
        std::unique_ptr<TetMesh> mesh;
        RivelTest::Captured out = capture([&] { mesh.reset(createMeshFromVolume(lv.volume.get(), false)); });
        ASSERT_NE(mesh, nullptr);
        EXPECT_NE(out.out.find("TetMesh IS VALID!"), std::string::npos);

        const double side = std::max({c.nx, c.ny, c.nz});
        const BoundingBox cube(vec3(0, 0, 0), vec3(side, side, side));
        RivelTest::expectSoundMesh(RivelTest::inspectMesh(*mesh, cube), side * side * side);

        // Outside the box, or at most on it: the exterior never reaches into the volume.
        size_t exteriorInside = 0;
        for (const Vertex* v : mesh->verts) {
            const vec3& p = v->pos;
            exteriorInside += v->exterior && p.x > 0 && p.y > 0 && p.z > 0 && p.x < c.nx && p.y < c.ny && p.z < c.nz;
        }
        EXPECT_EQ(exteriorInside, 0u);
    }
}

TEST(MesherValidity, RandomVolumesThatOnceFlattenedATetGiveASoundMesh) {
    // Cases as the long random-volume run prints them, shrunk while they kept failing.
    struct Case {
        const char* what; // what the mesh once held
        const char* line;
    };
    const Case cases[] = {
        {"a cut on an interior vertex of the box face merged into an exterior vertex, 1 flat tet",
         "seed=118903769701792 size=7x16x6 materials=2 pattern=sheets noise=0.05 ties=0 absent=0 "
         "sizing=random value=1.81852 tiny=1"},
        {"cuts on an interior vertex of the box face left apart from it by a visit taken back, 4 flat tets",
         "seed=36880274678747 size=8x1x8 materials=5 pattern=sheets noise=0.2 ties=0 absent=0 "
         "sizing=hostile value=3.79962 tiny=1"},
        {"stencil rows flat before a warp and turned over by it, 2 inverted tets and 6 folded faces",
         "seed=116384828824007 size=1x8x8 materials=4 pattern=checkerboard noise=0 ties=0 absent=0 "
         "sizing=hostile value=7.4003 tiny=1"},
        {"a triple beside its edge's cut on the box face, whose merge the quadruple that followed it "
         "onto the box face undid, 4 flat tets",
         "seed=110205289319650 size=7x7x14 materials=4 pattern=smoothed noise=0 ties=0 absent=0 "
         "sizing=computed value=1.77595 tiny=1"},
    };
    RivelTest::Invariants invariants;
    invariants.positiveTets = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RivelTest::CaseFindings f = meshCaseLine(c.line, invariants);
        EXPECT_EQ(f.report.nonPositive, 0u);
        EXPECT_EQ(f.report.foldedFaces, 0u);
    }
}

// Cases as the long random-volume run prints them, shrunk while they kept failing: regions that
// hold no sample off their interface, at sizes of one voxel. One CTest test a row, side by side.
struct ThinRegionCase {
    const char* name;
    const char* what; // what the mesh once did with it
    const char* line;
};
const ThinRegionCase THIN_REGION_CASES[] = {
    {"LowPlateau", "a plateau of 2 x 2 x 2 voxels barely above its background (2.25 voxels), lost",
     "seed=140636025011225 size=8x8x7 materials=6 pattern=blobs noise=0.05 ties=0 absent=0 "
     "sizing=computed value=2 tiny=1"},
    {"PlateauOnTheBoxFace", "a plateau of 2 x 2 voxels on the box face (1.25 voxels), lost",
     "seed=216733110534368 size=16x16x2 materials=3 pattern=blobs noise=0 ties=1 absent=0 "
     "sizing=computed value=4.58921 tiny=1"},
    {"HalfVoxelSheet", "a sheet half a voxel thick (8 voxels), 27 % kept",
     "seed=93634777409634 size=4x4x4 materials=2 pattern=sheets noise=0 ties=0 absent=0 "
     "sizing=computed value=2 tiny=1"},
    {"MostlyOneSampleThick", "a sheet one sample thick at most of its samples, 85 % off",
     "seed=148976999116723 size=7x7x7 materials=6 pattern=sheets noise=0.01 ties=0 absent=0 "
     "sizing=computed value=7.62436 tiny=1"},
    {"SheetsInAFlatBox", "sheets one sample thick in a flat box, one 68 % off",
     "seed=35037765185299 size=16x3x6 materials=5 pattern=sheets noise=0 ties=0 absent=0 "
     "sizing=computed value=3.69679 tiny=1"},
};

class ThinRegions : public ::testing::TestWithParam<ThinRegionCase> {};

TEST_P(ThinRegions, OfAVoxelOrMoreKeepTheirMaterialOnTheComputedSizingField) {
    const ThinRegionCase& c = GetParam();
    SCOPED_TRACE(c.what);
    RivelTest::Invariants invariants;
    invariants.positiveTets = true;
    invariants.volumeTolerance = 0.5;
    const RivelTest::CaseFindings f = meshCaseLine(c.line, invariants);
    // Every material's regions of a voxel or more keep at least half their volume.
    for (size_t m = 0; m + 1 < f.resolvable.size(); ++m) {
        if (f.resolvable[m] < 1) continue;
        const auto meshed = f.report.materialVolume.find(int(m));
        EXPECT_GE(meshed == f.report.materialVolume.end() ? 0.0 : meshed->second, 0.5 * f.resolvable[m])
            << "material " << m << " of " << f.resolvable[m] << " voxels";
    }
}

INSTANTIATE_TEST_SUITE_P(MesherValidity, ThinRegions, ::testing::ValuesIn(THIN_REGION_CASES),
                         [](const ::testing::TestParamInfo<ThinRegionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MesherValidity, RemovingTheExternalTetsLeavesExactlyTheVolumesBox) {
    // A ball through the top face of a 12 x 12 x 5 box: the lattice's cube reaches 7 units above
    // the box, and the ball's interface meets the box face there.
    const BoundingBox box(vec3(0, 0, 0), vec3(12, 12, 5));
    const vec3 c(6.1, 5.9, 4.2);
    RivelTest::FunctionField ball(box, [c](const vec3& p) { return 3.3 - length(p - c); });
    RivelTest::FunctionField rest(box, [c](const vec3& p) { return length(p - c) - 3.3; });
    Volume volume({&ball, &rest}, 12, 12, 5);
    RivelTest::FloatGrid sizing(12, 12, 5, 1.5f);
    volume.setSizingField(sizing.field.get());
    std::unique_ptr<TetMesh> mesh;
    capture([&] { mesh.reset(createMeshFromVolume(&volume, false)); });
    ASSERT_NE(mesh, nullptr);
    const BoundingBox cube(vec3(0, 0, 0), vec3(12, 12, 12));
    RivelTest::expectSoundMesh(RivelTest::inspectMesh(*mesh, cube), 12.0 * 12 * 12);

    RivelTest::Captured out = capture([&] { mesh->removeExternalTets(); });
    EXPECT_NE(out.out.find(" external tets from mesh."), std::string::npos);
    // What is left is closed on the box's faces and fills the box exactly, with no exterior tet.
    // (The removal keeps the vertices that only removed tets used.)
    RivelTest::MeshReport r = RivelTest::inspectMesh(*mesh, box);
    EXPECT_EQ(r.nonPositive, 0u);
    EXPECT_NEAR(r.volume, 12.0 * 12 * 5, 1e-9 * 12 * 12 * 5);
    EXPECT_EQ(r.overfullFaces, 0u);
    EXPECT_EQ(r.foldedFaces, 0u);
    EXPECT_EQ(r.openFaces, 0u);
    EXPECT_EQ(r.materialVolume.count(2), 0u);
    size_t outside = 0;
    for (const Tet* t : mesh->tets)
        for (const Vertex* v : t->verts) outside += v->pos.z > 5 + 1e-9;
    EXPECT_EQ(outside, 0u);
    // The ball keeps its volume in the box, less the cap above the box, up to the resolution of
    // lattice cells 1.5 units wide.
    const double R = 3.3, cap = R - (5 - c.z);
    const double inBox = 4.0 / 3.0 * M_PI * R * R * R - M_PI * cap * cap * (3 * R - cap) / 3;
    EXPECT_NEAR(r.materialVolume[0], inBox, 0.08 * inBox);
}
