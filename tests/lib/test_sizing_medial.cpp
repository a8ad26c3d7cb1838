#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <unistd.h>

#include "Capture.h"
#include "MesherFixtures.h"
#include "test_sizing_fields.h"

using namespace SizingTest;
using Rivel::SizingFieldCreator;
using Rivel::Triple;

namespace {

// Builds a creator (every pass runs in its constructor) with its console lines captured; destroying
// it is quiet too.
struct Creator {
    Creator(const Rivel::Volume& volume, double speed, double sampleFactor, int padding, bool adaptive) {
        RivelTest::capture([&] {
            creator = std::make_unique<SizingFieldCreator>(&volume, float(speed), float(sampleFactor), 1.0f,
                                                           padding, adaptive);
        });
    }
    ~Creator() {
        RivelTest::capture([this] { creator.reset(); });
    }
    SizingFieldCreator* operator->() { return creator.get(); }
    std::unique_ptr<SizingFieldCreator> creator;
};

// The samples of a float grid file that this writer made, read straight after its header.
std::vector<float> samplesOf(const std::string& path) {
    const std::string bytes = RivelTest::readFile(path);
    const size_t start = bytes.find("\n\n");
    std::vector<float> values;
    if (start == std::string::npos) return values;
    values.resize((bytes.size() - start - 2) / 4);
    std::memcpy(values.data(), bytes.data() + start + 2, values.size() * 4);
    return values;
}

class SizingMedialAxis : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = RivelTest::scratchDir(
            std::string("medial_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
};

} // namespace

// A slab ten samples thick: the ridge runs between two samples, pass 2 finds the pair, and the
// interface samples of the slab end with feature size 4.5 samples (0.5 + 4 steps). The material
// on either side has no ridge: its distance grows up to the grid's border, whose samples are its
// medial samples.
TEST_F(SizingMedialAxis, SlabOfEvenThicknessHasItsRidgePair) {
    const int W = 20, H = 20, D = 20;
    TwoMaterials slab(new SlabField(5, 15, vec3(W, H, D)));
    Creator c(slab.volume, 5, 1, 0, true);

    const double across[W] = {4.5, 3.5, 2.5, 1.5, 0.5, 0.5, 1.5, 2.5, 3.5, 4.5,
                              4.5, 3.5, 2.5, 1.5, 0.5, 0.5, 1.5, 2.5, 3.5, 4.5};
    for (int x = 0; x < W; ++x) EXPECT_NEAR(c->m_distanceMesh.m_values[x][4][4], across[x], 1e-3) << x;

    // In the slab only the pair, never on the grid's outer layer or beyond the scan of pass 2;
    // beside it the border.
    const std::vector<float> medial = samplesOf("medial.nrrd");
    ASSERT_EQ(medial.size(), size_t(W * H * D));
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool ridge = (x == 9 || x == 10) && y >= 1 && y <= H - 3 && z >= 1 && z <= D - 3;
                const float expected = ridge ? 0.5f : (x == 0 || x == W - 1) ? 0.0f : 1e10f;
                ASSERT_EQ(medial[x + W * (y + H * z)], expected) << x << " " << y << " " << z;
            }

    for (int y = 1; y <= H - 3; ++y)
        for (int z = 1; z <= D - 3; ++z) {
            EXPECT_NEAR(c->m_featureMesh.m_values[5][y][z], 4.5, 1e-9);
            EXPECT_NEAR(c->m_featureMesh.m_values[14][y][z], 4.5, 1e-9);
            // The outer interface samples lie four steps from the border.
            EXPECT_NEAR(c->m_featureMesh.m_values[4][y][z], 4.0, 1e-9);
        }
}

// Nine samples thick: a single ridge sample (second difference -2), marked by pass 1 with 0; the
// slab's interface samples end with feature size 4.
TEST_F(SizingMedialAxis, SlabOfOddThicknessHasOneRidgeSample) {
    const int W = 20, H = 20, D = 20;
    TwoMaterials slab(new SlabField(5, 14, vec3(W, H, D)));
    Creator c(slab.volume, 5, 1, 0, true);

    const std::vector<float> medial = samplesOf("medial.nrrd");
    ASSERT_EQ(medial.size(), size_t(W * H * D));
    EXPECT_EQ(medial[9 + W * (4 + H * 4)], 0.0f);
    EXPECT_EQ(medial[8 + W * (4 + H * 4)], 1e10f);
    EXPECT_EQ(medial[10 + W * (4 + H * 4)], 1e10f);
    EXPECT_NEAR(c->m_featureMesh.m_values[5][4][4], 4.0, 1e-9);
    EXPECT_NEAR(c->m_featureMesh.m_values[13][4][4], 4.0, 1e-9);
}

// The medial axis of a ball is its centre: the feature size at every interface sample inside the
// ball is the radius, within the grid's resolution, wherever the centre lies. On a sample's
// centre pass 1 finds it; on a corner of eight samples the ridge runs between samples on all
// three axes, beyond both passes, and the eight samples around the centre are the region's peak.
TEST_F(SizingMedialAxis, FeatureSizeOfABallIsItsRadius) {
    const int n = 25;
    for (double c : {12.5, 12.0})
        for (double r : {4.0, 8.0}) {
            SCOPED_TRACE(::testing::Message() << "centre " << c << ", radius " << r);
            const vec3 centre(c, c, c);
            TwoMaterials ball(new BallField(centre, r, vec3(n, n, n)));
            Creator creator(ball.volume, 5, 1, 0, true);
            int interfaceSamples = 0;
            for (int x = 0; x < n; ++x)
                for (int y = 0; y < n; ++y)
                    for (int z = 0; z < n; ++z) {
                        const double d = Rivel::L2(vec3(x + 0.5, y + 0.5, z + 0.5) - centre);
                        if (d >= r || d <= r - 1.0) continue;
                        ++interfaceSamples;
                        ASSERT_NEAR(creator->m_featureMesh.m_values[x][y][z], r, 1.5)
                            << x << " " << y << " " << z;
                    }
            EXPECT_GT(interfaceSamples, 50);
        }
}

// Where the ridge passes miss, every material region still gets a feature size from its own
// shape. Four materials meeting along a line: each quadrant's distance field has a right-angled
// crease along its diagonal, which the marching rounds off below the passes' threshold; its peak
// is the quadrant's far edge on the grid's border, so every interface sample gets a size within
// the quadrant's diagonal. A sheet two samples thick holds no sample off its interface and no
// ridge: its interface samples get two samples. One material on a flat box, bounded by the box's
// far faces only: its size comes from its thickness.
TEST_F(SizingMedialAxis, RegionsWithoutARidgeGetTheirOwnFeatureSize) {
    const int n = 16;
    const BoundingBox box(vec3(0, 0, 0), vec3(n, n, n));
    std::vector<std::unique_ptr<RivelTest::FunctionField>> fields;
    std::vector<Rivel::AbstractScalarField*> list;
    for (int q = 0; q < 4; ++q) {
        fields.push_back(std::make_unique<RivelTest::FunctionField>(box, [q](const vec3& p) {
            return std::min((q & 1) ? p.x - 8 : 8 - p.x, (q & 2) ? p.y - 8 : 8 - p.y);
        }));
        list.push_back(fields.back().get());
    }
    Rivel::Volume quadrants(list, n, n, n);
    Creator q(quadrants, 5, 1, 0, true);
    for (int z = 0; z < n; ++z)
        for (int j = 0; j < n; ++j)
            for (int i : {7, 8}) {
                EXPECT_LE(q->m_featureMesh.m_values[i][j][z], 8 * std::sqrt(2.0))
                    << i << " " << j << " " << z;
                EXPECT_LE(q->m_featureMesh.m_values[j][i][z], 8 * std::sqrt(2.0))
                    << j << " " << i << " " << z;
            }

    TwoMaterials sheet(new SlabField(7, 9, vec3(n, n, n)));
    Creator s(sheet.volume, 5, 1, 0, true);
    for (int y = 0; y < n; ++y)
        for (int z = 0; z < n; ++z) {
            ASSERT_EQ(s->m_featureMesh.m_values[7][y][z], 2.0) << y << " " << z;
            ASSERT_EQ(s->m_featureMesh.m_values[8][y][z], 2.0) << y << " " << z;
        }

    // 16 x 4 x 2 samples: the interface samples beside the face at y = 4 lie about three samples
    // from the border layer y = 0, those beside the face at z = 2 one sample from z = 0.
    RivelTest::FunctionField one(BoundingBox(vec3(0, 0, 0), vec3(n, 4, 2)), [](const vec3&) { return 1.0; });
    Rivel::Volume flat({&one}, n, 4, 2);
    Creator f(flat, 5, 1, 0, true);
    for (int x = 0; x < n; ++x) {
        EXPECT_LE(f->m_featureMesh.m_values[x][3][0], 3.0) << x;
        EXPECT_LE(f->m_featureMesh.m_values[x][1][1], 1.0) << x;
    }
}

// With the constant surface every interface sample starts at 1, so the result is 1 + d/speed
// samples, divided by the sample factor (a plane: exact).
TEST_F(SizingMedialAxis, ConstantSurfaceGradesFromOne) {
    struct PlaneField : Rivel::AbstractScalarField {
        double valueAt(double x, double, double) const override { return 5.0 - x; }
        Rivel::BoundingBox bounds() const override {
            Rivel::BoundingBox b;
            b.size = vec3(10, 10, 10);
            return b;
        }
    };
    TwoMaterials plane(new PlaneField);
    const double f = 2.0, speed = 4.0;
    OwnedField result(nullptr);
    RivelTest::capture([&] {
        result.field = SizingFieldCreator::createSizingFieldFromVolume(&plane.volume, float(speed), float(f),
                                                                       1.0f, 0, false);
    });
    ASSERT_NE(result.field, nullptr);
    const float* samples = result.field->data();
    for (int x = 0; x < 20; ++x) {
        const double d = x <= 9 ? 9 - x : x - 10;
        EXPECT_NEAR(samples[x + 20 * (1 + 20 * 2)], (1.0 + d / speed) / f, 1e-6) << x;
    }
    // No intermediate grid on this road.
    EXPECT_EQ(access("medial.nrrd", F_OK), -1);
}

TEST_F(SizingMedialAxis, PaddingMovesTheFeatureGridAndTheList) {
    TwoMaterials ball(new BallField(vec3(4, 4, 4), 2.5, vec3(8, 8, 8)));
    Creator c(ball.volume, 5, 1, 0, false);
    const int W = int(c->m_featureMesh.sizeX());

    struct Case {
        const char* name;
        double growth, offset;
        int grown, shift;
    };
    // Sample factor 1.5 with padding 1 gives growth 3 and offset 1.5: one sample in, truncated.
    const Case cases[] = {
        {"none", 0, 0, 0, 0}, {"factor 1.5, padding 1", 3, 1.5, 3, 1}, {"padding 2", 4, 2, 4, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c->m_paddedMesh.m_values.clear();
        c->m_paddedMesh.m_known.clear();
        c->m_featureMesh.m_values[2][3][4] = 42.0;
        c->m_featureMesh.m_known[2][3][4] = true;
        std::vector<Triple> list{{0, 0, 0}, {2, 3, 4}};
        c->appendPadding(vec3(k.growth, k.growth, k.growth), vec3(k.offset, k.offset, k.offset), list);
        ASSERT_EQ(int(c->m_paddedMesh.sizeX()), W + k.grown);
        EXPECT_EQ(c->m_paddedMesh.m_values[2 + k.shift][3 + k.shift][4 + k.shift], 42.0);
        EXPECT_TRUE(c->m_paddedMesh.m_known[2 + k.shift][3 + k.shift][4 + k.shift]);
        EXPECT_EQ(list[1].x, 2 + k.shift);
        EXPECT_EQ(list[1].z, 4 + k.shift);
        if (k.shift > 0) {
            EXPECT_EQ(c->m_paddedMesh.m_values[0][0][0], 1e10);
            EXPECT_FALSE(c->m_paddedMesh.m_known[0][0][0]);
        }
    }
}
