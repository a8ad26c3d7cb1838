// The library's entry functions: one-call meshing, the float and double converters, the version
// strings.
#include <gtest/gtest.h>

#include <memory>

#include "Capture.h"
#include "MesherFixtures.h"
#include "Rivel.h"
#include "RivelMesher.h"

using namespace Rivel;
using RivelTest::FloatGrid;
using RivelTest::FunctionField;

namespace {
// A value that tells every sample point apart.
double probe(const vec3& p) {
    // Each coordinate lands in its own decimal digits, so a wrong index or swapped axis changes
    // the value. For (2.5, 1.5, 0.5) the sum is 2.5 + 150 + 5000 = 5152.5.
    return p.x + 100 * p.y + 10000 * p.z;
}

// The sample array is released on its own, and data() has to be read before the grid object goes.
// A null grid is accepted, so a failed conversion can be passed in as well.
template <typename T> void freeGrid(ScalarField<T>* grid) {
    if (!grid) return;
    delete[] grid->data();
    delete grid;
}
} // namespace

TEST(Entry, VersionStrings) {
    EXPECT_EQ(VersionNumber, "2.0");
    EXPECT_EQ(VersionDate, "July 4, 2013");
    EXPECT_EQ(Version, "Version 2.0 July 4, 2013");
}

TEST(Entry, ConvertersSampleVoxelCentresOfTheTruncatedBox) {
    // The x size of 10.9 is cut to 10 samples, not rounded to 11.
    FunctionField field(BoundingBox(vec3(0, 0, 0), vec3(10.9, 4, 3)), probe);
    ScalarField<float>* f = createFloatFieldFromScalarField(&field);
    ScalarField<double>* d = createDoubleFieldFromScalarField(&field);
    EXPECT_EQ(f->dataBounds().size, vec3(10, 4, 3));
    EXPECT_EQ(d->dataBounds().size, vec3(10, 4, 3));
    // Index 12 in a 10 x 4 x 3 grid is i = 2, j = 1, k = 0, because x runs fastest: 0 * 40 + 1 *
    // 10 + 2. Adding half a voxel to each index gives the point (2.5, 1.5, 0.5).
    EXPECT_EQ(f->data()[12], float(probe(vec3(2.5, 1.5, 0.5))));
    EXPECT_EQ(d->data()[12], probe(vec3(2.5, 1.5, 0.5)));
    // The last sample, index 119, is voxel (9, 3, 2).
    EXPECT_EQ(f->data()[10 * 4 * 3 - 1], float(probe(vec3(9.5, 3.5, 2.5))));
    EXPECT_EQ(f->bounds().size, vec3(10.9, 4, 3)); // the source's box, not the grid's
    EXPECT_EQ(f->name, "");
    freeGrid(f);
    freeGrid(d);
}

TEST(Entry, FieldConverterSamplesFromZeroAndKeepsTheSourceOrigin) {
    std::vector<vec3> seen;
    // The box starts at x = 5, and the callback records the points it is asked for, which shows
    // the coordinates the converter passes.
    FunctionField field(BoundingBox(vec3(5, 0, 0), vec3(2, 1, 1)), [&seen](const vec3& p) {
        seen.push_back(p);
        return 1.0;
    });
    ScalarField<float>* f = createFloatFieldFromScalarField(&field);
    // The points begin at 0.5, not at 5.5, and there is exactly one call per voxel, in x order.
    EXPECT_EQ(seen, (std::vector<vec3>{{0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}}));
    EXPECT_EQ(f->bounds().origin, vec3(5, 0, 0));
    freeGrid(f);
}

TEST(Entry, BoxesBelowOneSampleOrTooLargeToAddressGiveNoSamples) {
    // A y size of 0.9 is cut to 0, so the grid exists but holds 4 * 0 * 3 = 0 samples. This is a
    // valid result, unlike the null pointer for the huge box below.
    FunctionField thin(BoundingBox(vec3(0, 0, 0), vec3(4, 0.9, 3)), probe);
    ScalarField<float>* f = createFloatFieldFromScalarField(&thin);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dataBounds().size, vec3(4, 0, 3));
    freeGrid(f);

    // Each side still fits a 32-bit int, but the product, 8e27, is beyond a 64-bit count.
    FunctionField huge(BoundingBox(vec3(0, 0, 0), vec3(2e9, 2e9, 2e9)), probe);
    auto out = RivelTest::capture([&] { EXPECT_EQ(createFloatFieldFromScalarField(&huge), nullptr); });
    EXPECT_NE(out.err.find("too large"), std::string::npos) << out.err;
}

TEST(Entry, VolumeConverterMakesOneNamedFloatGridPerMaterial) {
    const BoundingBox box(vec3(0, 0, 0), vec3(3, 2, 2));
    FunctionField a(box, probe, "a"),
        b(
            box, [](const vec3&p) { return -p.x; }, "b"),
        c(
            box, [](const vec3&p) { return p.z * p.z; }, "c");
    FloatGrid sizing(3, 2, 2, 1.0f);
    Volume volume({&a, &b, &c}, 0, 0, 0);
    volume.setName("Three");
    volume.setSizingField(sizing.field.get());
    Volume* converted = createFloatFieldVolumeFromVolume(&volume);
    ASSERT_EQ(converted->numberOfMaterials(), 3);
    EXPECT_EQ(converted->name(), "Three");
    // The sizing field set on the source is not carried over to the converted volume.
    EXPECT_EQ(converted->getSizingField(), nullptr);
    EXPECT_EQ(converted->bounds().size, vec3(3, 2, 2));
    const char* names[3] = {"a_asFloat", "b_asFloat", "c_asFloat"};
    for (int m = 0; m < 3; ++m) {
        auto* grid = dynamic_cast<ScalarField<float>*>(converted->m_materials[size_t(m)]);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->name, names[m]);
        // The sample of (i, j, k) at k * 6 + j * 3 + i.
        EXPECT_EQ(grid->data()[1 * 6 + 1 * 3 + 2], volume.valueAt(2.5f, 1.5f, 1.5f, m));
        // The grids are freed here, before the volume that points to them, so the test depends on
        // the volume's destructor leaving its materials alone.
        freeGrid(grid);
    }
    delete converted;
}

TEST(Entry, VolumeWithoutMaterialsGivesAVolumeWithoutFields) {
    Volume volume;
    volume.setName("Empty");
    Volume* converted = createFloatFieldVolumeFromVolume(&volume);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->numberOfMaterials(), 0);
    EXPECT_EQ(converted->name(), "Empty");
    delete converted;
    // A null source gives null, whereas a volume with no materials gives a real, empty volume.
    EXPECT_EQ(createFloatFieldVolumeFromVolume(nullptr), nullptr);
}

TEST(Entry, OneCallMeshingMatchesTheMesherAndReturnsOnlyFinishedMeshes) {
    const BoundingBox box(vec3(0, 0, 0), vec3(4, 4, 4));
    // The two fields are exact negatives of each other: 1.5 and -1.5 at the centre, and both zero
    // on the sphere of radius 1.5 where the materials meet.
    FunctionField inside(box, [](const vec3& p) { return 1.5 - length(p - vec3(2, 2, 2)); });
    FunctionField outside(box, [](const vec3& p) { return length(p - vec3(2, 2, 2)) - 1.5; });
    FloatGrid sizing(4, 4, 4, 1.0f);
    Volume volume({&inside, &outside}, 0, 0, 0);
    volume.setSizingField(sizing.field.get());

    RivelMesher mesher(&volume);
    // This direct run supplies both the reference mesh and the reference output for the loop
    // below.
    auto direct = RivelTest::capture([&] { mesher.createTetMesh(false); });
    // Every stage runs on this volume.
    ASSERT_TRUE(mesher.stencilsDone()) << direct.err;
    const TetMesh* reference = mesher.getTetMesh();
    ASSERT_NE(reference, nullptr);
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        TetMesh* mesh = nullptr;
        auto out = RivelTest::capture([&] { mesh = createMeshFromVolume(&volume, verbose); });
        // Both verbose settings must print exactly what the direct run printed with false.
        EXPECT_EQ(out.err, direct.err);
        EXPECT_EQ(out.out, direct.out);
        ASSERT_NE(mesh, nullptr);
        // The same mesh: the same vertices, tets and materials in the same order.
        ASSERT_EQ(mesh->verts.size(), reference->verts.size());
        // The sizes are asserted rather than expected, since the loops below index both meshes
        // with the same counter.
        ASSERT_EQ(mesh->tets.size(), reference->tets.size());
        for (size_t i = 0; i < mesh->verts.size(); ++i)
            EXPECT_EQ(mesh->verts[i]->rootPos(), reference->verts[i]->rootPos()) << "vertex " << i;
        for (size_t j = 0; j < mesh->tets.size(); ++j) {
            EXPECT_EQ(mesh->tets[j]->material, reference->tets[j]->material) << "tet " << j;
            // A value of 1 on each tet shows that the returned mesh went through stenciling.
            EXPECT_EQ(mesh->tets[j]->stenciled, 1);
            // Corners are compared by index, as the two meshes hold separate vertex objects.
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(mesh->tets[j]->verts[k]->index, reference->tets[j]->verts[k]->index);
        }
        delete mesh;
    }
    // The mesher's mesh is deleted by the test, and only after the loop, because reference points
    // to it.
    delete mesher.getTetMesh();
}
