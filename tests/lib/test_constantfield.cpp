/*
 * Checks a field that returns one stored number at each position tried, through both valueAt forms
 * and the call operator on the abstract base. The constant and its box live apart from the
 * inherited sample grid, which stays empty, so grid setters leave the box alone and gradients come
 * out zero. Element types are converted to double on reading. The last test places two such fields
 * in a Volume as its materials.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "ConstantField.h"
#include "Volume.h"

using namespace Rivel;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename T> double constantOf(T v) {
    std::unique_ptr<AbstractScalarField> f(new ConstantField<T>(v, 1, 1, 1));
    return f->valueAt(0.5, 0.5, 0.5);
}
} // namespace

TEST(ConstantField, SameValueEverywhereThroughEveryForm) {
    const BoundingBox box(vec3(1, 2, 3), vec3(4, 5, 6));
    ConstantField<float> f(0.25f, box);
    const AbstractScalarField& a = f;
    // The second point lies far outside the box and the third is NaN, so a bounds test or
    // arithmetic on the position would change the result.
    for (const vec3 p : {vec3(2, 3, 4), vec3(-1e6, 1e6, 0), vec3(kNaN, kNaN, kNaN)}) {
        SCOPED_TRACE(p.toString());
        EXPECT_EQ(a.valueAt(p), 0.25);
        EXPECT_EQ(a.valueAt(p.x, p.y, p.z), 0.25);
        EXPECT_EQ(a(p.x, p.y, p.z), 0.25);
    }
    EXPECT_EQ(a.bounds().origin, box.origin);
    EXPECT_EQ(a.bounds().size, box.size);
}

TEST(ConstantField, EveryElementTypeConvertsItsConstant) {
    EXPECT_EQ(constantOf<char>(char(0xFF)), -1.0);
    EXPECT_EQ(constantOf<unsigned char>(255), 255.0);
    EXPECT_EQ(constantOf<int>(-123456789), -123456789.0);
    EXPECT_EQ(constantOf<unsigned int>(4294967295u), 4294967295.0);
    EXPECT_EQ(constantOf<float>(0.1f), double(0.1f));
    EXPECT_EQ(constantOf<double>(0.1), 0.1);
    // 2^53 + 1 needs a 64-bit long and lies halfway between the doubles ...992 and ...994, so the
    // conversion must round.
    EXPECT_EQ(constantOf<long>((1L << 53) + 1), 9007199254740992.0); // ties to even
    EXPECT_EQ(constantOf<long double>(1.0L + 0x1p-60L), 1.0);
}

TEST(ConstantField, BoxIsItsOwnAndTheGridPartStaysEmpty) {
    ConstantField<long> f(3, 4, 5, 6);
    EXPECT_EQ(f.bounds().origin, vec3(0, 0, 0));
    EXPECT_EQ(f.bounds().size, vec3(4, 5, 6));
    EXPECT_EQ(f.dataBounds().size, vec3(0, 0, 0));
    EXPECT_EQ(f.data(), nullptr);
    EXPECT_TRUE(f.name.empty());

    f.setBounds(BoundingBox(vec3(9, 9, 9), vec3(1, 1, 1)));
    f.setScale(vec3(2, 2, 2));
    EXPECT_EQ(f.bounds().origin, vec3(0, 0, 0));
    EXPECT_EQ(f.bounds().size, vec3(4, 5, 6));
    EXPECT_EQ(f.valueAt(1, 1, 1), 3.0);

    f.setValue(7);
    EXPECT_EQ(f.valueAt(vec3(100, -100, 0)), 7.0);
    EXPECT_EQ(f.bounds().size, vec3(4, 5, 6));
}

TEST(ConstantField, InheritedGradientsAreZeroWithoutReadingSamples) {
    ConstantField<double> f(2.5, 3, 3, 3);
    for (const vec3 p : {vec3(1, 1, 1), vec3(-5, 40, 2)}) {
        SCOPED_TRACE(p.toString());
        EXPECT_EQ(f.FD_central_gradientAt(p), vec3(0, 0, 0)); // differentiates the constant
        EXPECT_EQ(f.gradientAt(p), vec3(0, 0, 0));            // the empty grid reads nothing
    }
}

TEST(ConstantField, StandsAsAMaterialOfAVolume) {
    ConstantField<float> low(0.25f, 8, 8, 8);
    ConstantField<unsigned char> high(200, 8, 8, 8);
    Volume volume({&low, &high}, 0, 0, 0);
    EXPECT_EQ(volume.bounds().size, vec3(8, 8, 8));
    // The result is the index of the larger material, not its value: 200 beats 0.25, so material 1
    // is expected.
    EXPECT_EQ(volume.maxAt(vec3(4, 4, 4)), 1);
    EXPECT_EQ(volume.valueAt(vec3(4, 4, 4), 0), 0.25f);
    EXPECT_EQ(volume.valueAt(vec3(4, 4, 4), 1), 200.0f);
}
