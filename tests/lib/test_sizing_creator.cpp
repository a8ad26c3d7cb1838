#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <unistd.h>

#include "Capture.h"
#include "Rivel.h"
#include "TetMesh.h"
#include "test_sizing_fields.h"

using namespace SizingTest;
using Rivel::SizingFieldCreator;
using Rivel::Triple;

namespace {

class SizingCreator : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = RivelTest::scratchDir(
            std::string("creator_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

    // The entry with its console captured into `console`.
    Rivel::ScalarField<float>* create(const Rivel::Volume& volume, float speed, float sampleFactor,
                                      float sizing, int padding, bool adaptive) {
        Rivel::ScalarField<float>* field = nullptr;
        console = RivelTest::capture([&] {
            field = SizingFieldCreator::createSizingFieldFromVolume(&volume, speed, sampleFactor, sizing,
                                                                    padding, adaptive);
        });
        return field;
    }

    RivelTest::Captured console;
};

// The plane x = 5 between two materials, over a box whose size the test chooses.
class PlaneField : public Rivel::AbstractScalarField {
public:
    explicit PlaneField(const vec3& box) : m_box(box) {}
    double valueAt(double x, double, double) const override { return 5.0 - x; }
    BoundingBox bounds() const override {
        BoundingBox b;
        b.size = m_box;
        return b;
    }

private:
    vec3 m_box;
};

// 1 where x < 5, else 0.
class HalfField : public Rivel::AbstractScalarField {
public:
    double valueAt(double x, double, double) const override { return x < 5.0 ? 1.0 : 0.0; }
    BoundingBox bounds() const override {
        BoundingBox b;
        b.size = vec3(10, 4, 4);
        return b;
    }
};

class ConstantValue : public Rivel::AbstractScalarField {
public:
    explicit ConstantValue(double v, const vec3& box = vec3(10, 4, 4)) : m_v(v), m_box(box) {}
    double valueAt(double, double, double) const override { return m_v; }
    BoundingBox bounds() const override {
        BoundingBox b;
        b.size = m_box;
        return b;
    }

private:
    double m_v;
    vec3 m_box;
};

} // namespace

// The mesher's call: the console lines and the four intermediate files come in the documented order.
TEST_F(SizingCreator, AdaptiveRunPrintsItsPhasesInOrder) {
    TwoMaterials ball(new BallField(vec3(4.25, 4.25, 4.25), 2.5, vec3(8, 8, 8)));
    OwnedField result(create(ball.volume, 5.0f, 2.0f, 1.0f, 0, true));
    ASSERT_NE(result.field, nullptr);
    const auto lines = RivelTest::linesOf(console.out);
    const std::vector<std::string> expected = {
        "Creating sizing field at 2x resolution, with Lipschitz=0.2 and sizingFactor=1",
        "Writing file 'boundary.nrrd'",
        "\tComputing the distance transform",
        "Writing file 'boundary_field.nrrd'",
        "\tSearching for discontinuity in the distance field",
        "Writing file 'medial.nrrd'",
        "\tComputing the feature size at the boundary vertices",
        "Writing file 'feature_field.nrrd'",
        "\tComputing the sizing field in the interior vertices",
        "Sizing Field Creating! Returning it..",
        "Writing file 'sizing_field.nrrd'",
    };
    ASSERT_EQ(lines.size(), expected.size() + 3);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
    for (size_t i = expected.size(); i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("Deallocating VoxelMesh!: ", 0), 0u) << lines[i];
    EXPECT_EQ(console.err, "");
    for (const char* name :
         {"boundary.nrrd", "boundary_field.nrrd", "medial.nrrd", "feature_field.nrrd", "sizing_field.nrrd"})
        EXPECT_EQ(access(name, F_OK), 0) << name;
}

TEST_F(SizingCreator, ConstantRunWritesOnlyTheResult) {
    TwoMaterials plane(new PlaneField(vec3(10, 4, 4)));
    OwnedField result(create(plane.volume, 5.0f, 1.0f, 1.0f, 0, false));
    ASSERT_NE(result.field, nullptr);
    const auto lines = RivelTest::linesOf(console.out);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "\tComputing the sizing field in the interior vertices");
    EXPECT_EQ(lines[2], "Sizing Field Creating! Returning it..");
    EXPECT_EQ(lines[3], "Writing file 'sizing_field.nrrd'");
    EXPECT_EQ(access("boundary.nrrd", F_OK), -1);
}

// The returned field is in volume units: it samples every 1/f, starts at -padding and covers the
// volume's box; a padded grid holds the unpadded one padding*f samples in.
TEST_F(SizingCreator, FieldGeometryFollowsSampleFactorAndPadding) {
    struct Case {
        const char* name;
        float f;
        int padding;
        int w; // samples along x
    };
    const Case cases[] = {
        {"factor 1", 1.0f, 0, 10}, {"factor 2", 2.0f, 0, 20}, {"factor 2, padding 2", 2.0f, 2, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A cube: the far faces of a shorter box would be interfaces too.
        TwoMaterials plane(new PlaneField(vec3(10, 10, 10)));
        OwnedField result(create(plane.volume, 5.0f, c.f, 1.0f, c.padding, false));
        ASSERT_NE(result.field, nullptr);
        Rivel::ScalarField<float>& field = *result.field;
        const double s = 1.0 / c.f;
        EXPECT_EQ(field.scale().x, s);
        EXPECT_EQ(field.bounds().origin.x, -c.padding);
        EXPECT_EQ(field.bounds().origin.z, -c.padding);
        EXPECT_NEAR(field.bounds().size.x, c.w * s, 1e-6);
        EXPECT_EQ(field.dataBounds().size.x, c.w);
        EXPECT_EQ(field.dataBounds().size.y, int(10 * c.f + 2 * c.padding * c.f));
        // The interface samples sit next to x = 5 at a quarter (f = 2) or half (f = 1) volume unit,
        // and hold the constant surface's 1 sample, whatever the padding.
        const double nearPlane = 5.0 - 0.5 * s;
        EXPECT_NEAR(field.valueAt(nearPlane, 2.0 - 0.5 * s, 2.0 - 0.5 * s), s, 1e-6);
        EXPECT_NEAR(field.valueAt(5.0 + 0.5 * s, 2.0 - 0.5 * s, 2.0 - 0.5 * s), s, 1e-6);
        EXPECT_NEAR(field.valueAt(nearPlane - 3.0, 2.0, 2.0), s + 3.0 / 5.0, 1e-5);
    }
}

// A box of size 10.7 with sample factor 1 gives 10 samples.
TEST_F(SizingCreator, SampleCountsAreTruncated) {
    vec3 size(10.7, 4, 4);
    PlaneField material(size);
    Rivel::InverseScalarField other(&material);
    Rivel::Volume volume(std::vector<Rivel::AbstractScalarField*>{&material, &other}, size);
    OwnedField result(create(volume, 5.0f, 1.0f, 1.0f, 0, false));
    ASSERT_NE(result.field, nullptr);
    EXPECT_EQ(result.field->dataBounds().size.x, 10);
    EXPECT_EQ(result.field->dataBounds().size.y, 4);
}

// The result is graded: neighbouring samples differ by at most the Lipschitz constant times their
// distance, whatever the speed and the sample factor.
TEST_F(SizingCreator, ResultIsLipschitzGraded) {
    for (float speed : {5.0f, 1.5f})
        for (float f : {1.0f, 2.0f}) {
            SCOPED_TRACE(::testing::Message() << "speed " << speed << ", factor " << f);
            TwoMaterials ball(new BallField(vec3(6.25, 6.25, 6.25), 4, vec3(12, 12, 12)));
            OwnedField result(create(ball.volume, speed, f, 1.0f, 1, true));
            ASSERT_NE(result.field, nullptr);
            const BoundingBox box = result.field->dataBounds();
            const int W = int(box.size.x), H = int(box.size.y), D = int(box.size.z);
            const float* v = result.field->data();
            const double bound = (1.0 / speed) * (1.0 / f) * (1.0 + 1e-5);
            double smallest = 1e30;
            for (int z = 0; z < D; ++z)
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const size_t i = size_t(x) + size_t(W) * (size_t(y) + size_t(H) * size_t(z));
                        smallest = std::min(smallest, double(v[i]));
                        const size_t next[3] = {1, size_t(W), size_t(W) * size_t(H)};
                        const bool inside[3] = {x + 1 < W, y + 1 < H, z + 1 < D};
                        for (int a = 0; a < 3; ++a) {
                            if (!inside[a]) continue;
                            ASSERT_LE(std::fabs(v[i + next[a]] - v[i]), bound) << x << " " << y << " " << z;
                        }
                    }
            // Smallest near the interface, where the feature size is about the radius.
            EXPECT_NEAR(smallest, 4.0, 1.5 / f);
        }
}

// A cube whose samples all carry one label has no interface: every value is 1e10 times the
// multiplier divided by the sample factor.
TEST_F(SizingCreator, SingleLabelGivesNoLimitAnywhere) {
    ConstantValue one(1.0, vec3(10, 10, 10));
    Rivel::Volume volume(std::vector<Rivel::AbstractScalarField*>{&one}, 10, 10, 10);
    for (float multiplier : {1.0f, 0.5f}) {
        SCOPED_TRACE(multiplier);
        OwnedField result(create(volume, 5.0f, 2.0f, multiplier, 0, true));
        ASSERT_NE(result.field, nullptr);
        const float expected = float(1e10 * multiplier / 2.0f);
        for (size_t i = 0; i < 20 * 20 * 20; ++i) ASSERT_EQ(result.field->data()[i], expected) << i;
    }
}

// The mesher's lattice covers the cube on the longest side and labels everything beyond the box
// exterior: on a shorter axis the box's far face is an interface. One material on a 10 x 4 x 2 box
// is bounded by its faces at y = 4 and z = 2: the samples beside them are interface samples half a
// sample from the face, and the sizes grow from there; the face at x = 10, which the lattice does
// not pass, is no interface.
TEST_F(SizingCreator, FarFacesInsideTheLatticeCubeAreInterfaces) {
    ConstantValue one(1.0, vec3(10, 4, 2));
    Rivel::Volume volume(std::vector<Rivel::AbstractScalarField*>{&one}, 10, 4, 2);
    std::unique_ptr<SizingFieldCreator> c;
    RivelTest::capture(
        [&] { c = std::make_unique<SizingFieldCreator>(&volume, 5.0f, 2.0f, 1.0f, 0, false); });
    const auto& distance = c->m_distanceMesh.m_values;
    const auto& sizes = c->m_paddedMesh.m_values;
    EXPECT_DOUBLE_EQ(distance[5][7][1], 0.5);
    EXPECT_DOUBLE_EQ(distance[5][2][3], 0.5);
    EXPECT_EQ(distance[19][2][1], 1e10);
    // The constant road: 1 at the interface, plus a fifth per sample away from it.
    EXPECT_NEAR(sizes[5][7][3], 1.0, 1e-9);
    EXPECT_NEAR(sizes[5][0][0], 1.0 + 3.0 / 5.0, 1e-6);
    EXPECT_NEAR(sizes[19][0][0], 1.0 + 3.0 / 5.0, 1e-6);
    RivelTest::capture([&] { c.reset(); });
}

// Equal values give the lower material index: material 0 ties with material 1 on the left half and
// keeps it, so the two halves meet at x = 5.
TEST_F(SizingCreator, TieGoesToTheLowerMaterial) {
    HalfField left;
    ConstantValue one(1.0), zero(0.0);
    Rivel::Volume volume(std::vector<Rivel::AbstractScalarField*>{&left, &one, &zero}, 10, 4, 4);
    std::unique_ptr<SizingFieldCreator> c;
    RivelTest::capture(
        [&] { c = std::make_unique<SizingFieldCreator>(&volume, 5.0f, 1.0f, 1.0f, 0, false); });
    for (int x = 0; x < 10; ++x) {
        const bool interfaceSample = x == 4 || x == 5;
        EXPECT_EQ(c->m_distanceMesh.m_values[x][1][1] < 1e10, interfaceSample) << x;
    }
    RivelTest::capture([&] { c.reset(); });
}

// The multiplier scales every value, those of unreached samples included; 1 leaves them untouched.
TEST_F(SizingCreator, SizeMultiplierScalesEveryValue) {
    TwoMaterials ball(new BallField(vec3(4.25, 4.25, 4.25), 2.5, vec3(8, 8, 8)));
    OwnedField plain(create(ball.volume, 5.0f, 2.0f, 1.0f, 0, true));
    OwnedField half(create(ball.volume, 5.0f, 2.0f, 0.5f, 0, true));
    ASSERT_NE(plain.field, nullptr);
    ASSERT_NE(half.field, nullptr);
    for (size_t i = 0; i < 16 * 16 * 16; ++i)
        ASSERT_EQ(half.field->data()[i], 0.5f * plain.field->data()[i]) << i;
}

// The interface search works in sample units: it ends on the interface and returns the distance from
// the sample's centre.
TEST_F(SizingCreator, InterfaceSearchEndsOnTheInterface) {
    struct Case {
        const char* name;
        Rivel::AbstractScalarField* inside;
        float f;
        Triple sample;
    };
    const vec3 centre(6, 6, 6);
    const Case cases[] = {
        {"plane, factor 1", new PlaneField(vec3(12, 12, 12)), 1.0f, {4, 3, 3}},
        {"plane, factor 2", new PlaneField(vec3(12, 12, 12)), 2.0f, {8, 3, 3}},
        {"ball, factor 2", new BallField(centre, 3, vec3(12, 12, 12)), 2.0f, {14, 13, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoMaterials volume(c.inside);
        std::unique_ptr<SizingFieldCreator> creator;
        RivelTest::capture([&] {
            creator = std::make_unique<SizingFieldCreator>(&volume.volume, 5.0f, c.f, 1.0f, 0, false);
        });
        double x, y, z;
        const double d = creator->Newton(&volume.volume, c.sample, c.sample, 0, 1, x, y, z);
        const vec3 found(x, y, z);
        EXPECT_NEAR(c.inside->valueAt(found / c.f), 0.0, 1e-3);
        EXPECT_NEAR(d, Rivel::L2(found - vec3(c.sample.x + 0.5, c.sample.y + 0.5, c.sample.z + 0.5)), 1e-12);
        RivelTest::capture([&] { creator.reset(); });
    }
}

// Grids that cannot be built are refused with a message instead of allocating a wrong size.
TEST_F(SizingCreator, ImpossibleGridsAreRefused) {
    struct Case {
        const char* name;
        vec3 box;
        float f;
        int padding;
    };
    const Case cases[] = {
        {"no sample along x", vec3(10, 4, 4), 0.05f, 0},
        {"sample factor 0", vec3(10, 4, 4), 0.0f, 0},
        {"axis count beyond int", vec3(3e9, 4, 4), 1.0f, 0},
        {"sample count beyond the field's index", vec3(2000, 2000, 2000), 1.0f, 0},
        {"padding beyond int", vec3(10, 4, 4), 1.0f, 2000000000},
        {"negative padding", vec3(10, 4, 4), 1.0f, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vec3 size = c.box;
        PlaneField material(size);
        Rivel::InverseScalarField other(&material);
        Rivel::Volume volume(std::vector<Rivel::AbstractScalarField*>{&material, &other}, size);
        OwnedField result(create(volume, 5.0f, c.f, 1.0f, c.padding, true));
        EXPECT_EQ(result.field, nullptr);
        EXPECT_NE(console.err.find("no sizing field created"), std::string::npos) << console.err;
        EXPECT_EQ(console.out.find("Returning it"), std::string::npos);
    }
}

namespace {

// A ball in a grid of 9 x 7 x 6 voxels of 0.5 mm, given in the unit whose millimetre is `mm` units,
// and its negation as the second material. The longest side in metres, 0.0045, rounds down to the
// lattice cube's single precision; one that rounded up would leave the cube's far vertices a hair
// outside the box, exterior, and make that face an interface in metres alone.
struct VoxelBall {
    static constexpr int NX = 9, NY = 7, NZ = 6;
    explicit VoxelBall(double mm) : samples(NX * NY * NZ), grid(samples.data(), NX, NY, NZ), outside(&grid) {
        const vec3 centre(4.4, 3.6, 3.1);
        for (int z = 0; z < NZ; ++z)
            for (int y = 0; y < NY; ++y)
                for (int x = 0; x < NX; ++x)
                    samples[size_t(x) + NX * (size_t(y) + NY * size_t(z))] =
                        float(2.6 - Rivel::L2(vec3(x + 0.5, y + 0.5, z + 0.5) - centre));
        grid.setScale(vec3(0.5 * mm, 0.5 * mm, 0.5 * mm));
        vec3 size(0, 0, 0);
        volume =
            std::make_unique<Rivel::Volume>(std::vector<Rivel::AbstractScalarField*>{&grid, &outside}, size);
    }
    ~VoxelBall() { OwnedField computed(static_cast<Rivel::ScalarField<float>*>(volume->getSizingField())); }
    std::vector<float> samples;
    Rivel::ScalarField<float> grid;
    Rivel::InverseScalarField outside;
    std::unique_ptr<Rivel::Volume> volume;
};

struct Unit {
    const char* name;
    double mm; // units per millimetre
};
const Unit METRES{"metres", 1e-3}, MICROMETRES{"micrometres", 1e3};

} // namespace

// The sample factor counts samples per voxel and the padding counts voxels: one volume given in
// millimetres, metres and micrometres gets the same grid, and the same sizes in its own unit. The
// sample positions round differently in each unit, and the interface search stops once the
// materials' difference is below a thousandth, so the sizes agree to a few parts in a hundred
// thousand, not bit for bit.
TEST_F(SizingCreator, GridFollowsTheVoxelsWhateverTheUnit) {
    VoxelBall reference(1.0);
    OwnedField expected(create(*reference.volume, 5.0f, 2.0f, 1.0f, 1, true));
    ASSERT_NE(expected.field, nullptr);
    // Four samples a millimetre, and a border of one voxel, two samples.
    const int w = VoxelBall::NX * 2 + 4, h = VoxelBall::NY * 2 + 4, d = VoxelBall::NZ * 2 + 4;
    EXPECT_EQ(expected.field->dataBounds().size, vec3(w, h, d));
    EXPECT_EQ(expected.field->bounds().origin, vec3(-0.5, -0.5, -0.5));
    EXPECT_DOUBLE_EQ(expected.field->scale().x, 0.25);
    for (const Unit& unit : {METRES, MICROMETRES}) {
        SCOPED_TRACE(unit.name);
        VoxelBall ball(unit.mm);
        OwnedField result(create(*ball.volume, 5.0f, 2.0f, 1.0f, 1, true));
        ASSERT_NE(result.field, nullptr);
        EXPECT_EQ(result.field->dataBounds().size, vec3(w, h, d));
        EXPECT_NEAR(result.field->bounds().origin.y, -0.5 * unit.mm, 1e-12 * unit.mm);
        EXPECT_NEAR(result.field->scale().z, 0.25 * unit.mm, 1e-7 * unit.mm);
        for (size_t i = 0; i < size_t(w) * size_t(h) * size_t(d); ++i) {
            const double size = expected.field->data()[i] * unit.mm;
            ASSERT_NEAR(result.field->data()[i], size, 1e-4 * size) << i;
        }
    }
}

// So is the mesh made with the computed sizing field: the same tets of the same vertices and
// labels, the positions scaled. The mesher's own tolerances count voxels too: in metres its edges
// are thousandths, shorter than any fixed length of a thousandth or a hundredth.
TEST_F(SizingCreator, MeshFollowsTheVoxelsWhateverTheUnit) {
    VoxelBall reference(1.0);
    std::unique_ptr<Rivel::TetMesh> expected;
    RivelTest::capture([&] { expected.reset(Rivel::createMeshFromVolume(reference.volume.get(), false)); });
    ASSERT_NE(expected, nullptr);
    ASSERT_GT(expected->tets.size(), 1000u);
    for (const Unit& unit : {METRES, MICROMETRES}) {
        SCOPED_TRACE(unit.name);
        VoxelBall ball(unit.mm);
        std::unique_ptr<Rivel::TetMesh> mesh;
        const RivelTest::Captured console =
            RivelTest::capture([&] { mesh.reset(Rivel::createMeshFromVolume(ball.volume.get(), false)); });
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(console.err.find("Failed to find Inner Tet"), std::string::npos);
        ASSERT_EQ(mesh->verts.size(), expected->verts.size());
        ASSERT_EQ(mesh->tets.size(), expected->tets.size());
        for (size_t v = 0; v < mesh->verts.size(); ++v) {
            const vec3 p = mesh->verts[v]->pos, q = expected->verts[v]->pos * unit.mm;
            ASSERT_LE(Rivel::L2(p - q), 1e-6 * unit.mm) << "vertex " << v;
        }
        for (size_t t = 0; t < mesh->tets.size(); ++t) {
            ASSERT_EQ(mesh->tets[t]->material, expected->tets[t]->material) << "tet " << t;
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(mesh->tets[t]->verts[k]->index, expected->tets[t]->verts[k]->index) << "tet " << t;
        }
    }
}

// The passes that share their work among threads give the same field and the same five files on
// one thread as on four, for a grid volume (read directly) and an analytic one.
TEST_F(SizingCreator, OneThreadWritesWhatFourWrite) {
    VoxelBall grid(1.0);
    TwoMaterials ball(new BallField(vec3(6.25, 5.9, 6.1), 3.7, vec3(12, 12, 12)));
    const char* const files[] = {"boundary.nrrd", "boundary_field.nrrd", "medial.nrrd", "feature_field.nrrd",
                                 "sizing_field.nrrd"};
    for (const Rivel::Volume* volume : {grid.volume.get(), &ball.volume}) {
        std::vector<std::string> written[2];
        std::vector<float> samples[2];
        for (int run = 0; run < 2; ++run) {
            Rivel::ScalarField<float>* made = nullptr;
            RivelTest::capture([&] {
                made = SizingFieldCreator::createSizingFieldFromVolume(volume, 5.0f, 2.0f, 1.0f, 1, true,
                                                                       run == 0 ? 1 : 4);
            });
            OwnedField result(made);
            ASSERT_NE(result.field, nullptr);
            const BoundingBox box = result.field->dataBounds();
            samples[run].assign(result.field->data(),
                                result.field->data() + size_t(box.size.x * box.size.y * box.size.z));
            for (const char* name : files) written[run].push_back(RivelTest::readFile(name));
        }
        EXPECT_TRUE(samples[0] == samples[1]);
        for (size_t f = 0; f < 5; ++f) {
            EXPECT_FALSE(written[0][f].empty()) << files[f];
            EXPECT_TRUE(written[0][f] == written[1][f]) << files[f];
        }
    }
}
