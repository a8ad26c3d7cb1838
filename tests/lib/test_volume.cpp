/*
 * Checks how a volume built from stub scalar fields takes its size, scales coordinates, chooses
 * the winning material and manages its field list, and how an inverse field negates its source.
 * The stubs have values known in closed form, so the expected results can be worked out by hand. A
 * volume is handed bare pointers to them, and each test keeps its fields as locals beside it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "InverseField.h"
#include "Volume.h"

using namespace Rivel;

namespace {
// A field given by a function of position over a fixed box.
class FunctionField : public AbstractScalarField {
public:
    FunctionField(BoundingBox box, double (*f)(double, double, double)) : m_box(box), m_f(f) {}
    double valueAt(double x, double y, double z) const override { return m_f(x, y, z); }
    BoundingBox bounds() const override { return m_box; }

private:
    BoundingBox m_box;
    double (*m_f)(double, double, double);
};

class ConstantValue : public AbstractScalarField {
public:
    ConstantValue(double v, vec3 size = vec3(10, 10, 10)) : m_v(v), m_size(size) {}
    double valueAt(double, double, double) const override { return m_v; }
    BoundingBox bounds() const override { return BoundingBox(vec3(), m_size); }

private:
    double m_v;
    vec3 m_size;
};

// The weights give each axis its own decimal place, so swapped coordinates show up: (1, 2, 3)
// gives 321, while (2, 1, 3) would give 312.
double sumXYZ(double x, double y, double z) { return x + 10 * y + 100 * z; }
} // namespace

TEST(Volume, SizeFromFirstFieldAndCarriedPoints) {
    FunctionField a(BoundingBox(vec3(0, 0, 0), vec3(10, 10, 10)), sumXYZ);
    FunctionField b(BoundingBox(vec3(0, 0, 0), vec3(10, 10, 10)), sumXYZ);
    Volume v({&a, &b}, 0, 0, 0);
    EXPECT_EQ(v.bounds().size, vec3(10, 10, 10));
    EXPECT_EQ(v.bounds().origin, vec3(0, 0, 0));
    EXPECT_FLOAT_EQ(v.valueAt(vec3(1, 2, 3), 1), float(sumXYZ(1, 2, 3)));

    // The field's own origin plays no part: the volume's box maps onto [0, field size].
    FunctionField offset(BoundingBox(vec3(5, 5, 5), vec3(10, 10, 10)), sumXYZ);
    Volume big({&offset}, 100, 100, 100);
    // 50 of 100 is halfway, which lands at 5 in a field 10 wide: 5 + 50 + 500 = 555. Adding the
    // field's origin would read at 10 and give 1110.
    EXPECT_FLOAT_EQ(big.valueAt(vec3(50, 50, 50), 0), float(sumXYZ(5, 5, 5)));
    EXPECT_FLOAT_EQ(big.valueAt(50.0f, 50.0f, 50.0f, 0), float(sumXYZ(5, 5, 5)));
}

TEST(Volume, ConstructorSizeRules) {
    FunctionField f(BoundingBox(vec3(0, 0, 0), vec3(10.7, 20.2, 30.9)), sumXYZ);
    // A zero dimension is taken from the field and cut to a whole number, 10.7 to 10 and 30.9 to
    // 30; the nonzero 64 stands.
    Volume v({&f}, 0, 64, 0);
    EXPECT_EQ(v.bounds().size, vec3(10, 64, 30));
    vec3 size(0, 5.5, 0);
    // The vector form keeps fractions and also writes the filled-in dimensions back into the
    // caller's vector, so `size` has to be a named variable that is checked afterwards.
    Volume w({&f}, size);
    EXPECT_EQ(w.bounds().size, vec3(10.7, 5.5, 30.9));
    EXPECT_EQ(size, vec3(10.7, 5.5, 30.9));
    Volume empty(std::vector<AbstractScalarField*>{}, 8, 9, 10);
    EXPECT_EQ(empty.bounds().size, vec3(8, 9, 10));
    EXPECT_EQ(empty.numberOfMaterials(), 0);

    // A box beyond int, or undefined, is held to int's range rather than converted undefinedly.
    FunctionField odd(BoundingBox(vec3(0, 0, 0), vec3(1e30, std::nan(""), -1e30)), sumXYZ);
    Volume held({&odd}, 0, 0, 0);
    // 1e30 stops at INT_MAX, -1e30 at INT_MIN, and NaN, which has no nearest int, becomes 0.
    EXPECT_EQ(held.bounds().size, vec3(INT_MAX, 0, INT_MIN));
}

TEST(Volume, MaxAtLowestIndexWinsTies) {
    struct Case {
        const char* name;
        std::vector<double> values;
        int expected;
    };
    // In "float tie" the second value is larger as a double, but 1e-12 is far below float's step
    // near 1, so both round to 1.0f and index 0 wins.
    const Case cases[] = {
        {"tie", {0.5, 0.5}, 0},
        {"later tie", {0.2, 0.7, 0.7}, 1},
        {"single", {-3}, 0},
        {"nan never wins", {0.1, std::nan("")}, 0},
        {"float tie", {1.0, 1.0 + 1e-12}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ConstantValue> fields;
        for (double x : c.values) fields.emplace_back(x);
        // Pointers are collected only once `fields` is full, because growing the vector may move
        // its elements and leave earlier pointers dangling.
        std::vector<AbstractScalarField*> ptrs;
        for (auto& f : fields) ptrs.push_back(&f);
        Volume v(ptrs, 0, 0, 0);
        EXPECT_EQ(v.maxAt(vec3(1, 1, 1)), c.expected);
        EXPECT_EQ(v.maxAt(1.0f, 1.0f, 1.0f), c.expected);
    }
}

TEST(Volume, OutOfRangeMaterialsReadNothing) {
    ConstantValue a(2.0);
    Volume v({&a}, 0, 0, 0);
    EXPECT_EQ(v.valueAt(vec3(1, 1, 1), 1), 0.0f);
    EXPECT_EQ(v.valueAt(vec3(1, 1, 1), -1), 0.0f);
    Volume none;
    // Index 0 is also the answer when there are no materials, so it does not prove that a material
    // exists.
    EXPECT_EQ(none.maxAt(vec3(1, 1, 1)), 0);
    EXPECT_EQ(none.valueAt(vec3(1, 1, 1), 0), 0.0f);
}

TEST(Volume, MaterialListAndCopies) {
    ConstantValue a(1), b(2), c(3), sizing(4);
    Volume v({&a, &b, &c}, 0, 0, 0);
    // Adding a field already in the list changes nothing, and neither does removing one that is
    // not there.
    v.addMaterial(&a);
    EXPECT_EQ(v.numberOfMaterials(), 3);
    ConstantValue absent(0);
    v.removeMaterial(&absent);
    EXPECT_EQ(v.numberOfMaterials(), 3);
    v.removeMaterial(&b);
    ASSERT_EQ(v.numberOfMaterials(), 2);
    // Removal keeps the order and closes the gap, so c moves from index 2 to 1; material indices
    // held from before a removal may then name another field.
    EXPECT_EQ(v.m_materials[0], &a);
    EXPECT_EQ(v.m_materials[1], &c);
    v.setName("Volume");
    v.setSizingField(&sizing);
    Volume copy(v);
    EXPECT_EQ(copy.name(), "");
    // The lists hold pointers, so equal lists mean that both volumes share the same field objects.
    EXPECT_EQ(copy.m_materials, v.m_materials);
    EXPECT_EQ(copy.getSizingField(), &sizing);
    EXPECT_EQ(copy.bounds().size, v.bounds().size);
    Volume assigned;
    assigned.setName("mine");
    assigned = v;
    // Assignment takes over the materials but leaves the target its own name.
    EXPECT_EQ(assigned.name(), "mine");
    EXPECT_EQ(assigned.m_materials, v.m_materials);
    v.setSizingField(nullptr);
    EXPECT_EQ(v.getSizingField(), nullptr);
}

TEST(InverseScalarField, NegatesItsSource) {
    ConstantValue a(2.5, vec3(3, 4, 5));
    InverseScalarField inv(&a);
    EXPECT_EQ(inv.valueAt(1, 1, 1), -2.5);
    EXPECT_EQ(inv(1, 1, 1), -2.5);
    EXPECT_EQ(inv.valueAt(vec3(1, 1, 1)), -2.5);
    EXPECT_EQ(inv.bounds().size, vec3(3, 4, 5));
    EXPECT_EQ(inv.name, "");
    ConstantValue zero(0.0);
    inv.setField(&zero);
    // Negating 0.0 gives -0.0, which compares equal to 0.0, so only the sign bit tells negation
    // from subtracting from zero.
    EXPECT_TRUE(std::signbit(inv.valueAt(0, 0, 0)));
    InverseScalarField orphan(nullptr);
    EXPECT_EQ(orphan.valueAt(1, 2, 3), 0.0);
    EXPECT_EQ(orphan.bounds().size, vec3(0, 0, 0));
}
