#pragma once
// Analytic indicator fields and helpers shared by the sizing tests.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "InverseField.h"
#include "SizingFieldCreator.h"
#include "Volume.h"

namespace SizingTest {

using Rivel::BoundingBox;
using Rivel::vec3;

// Signed distance to the surface of a ball, positive inside.
class BallField : public Rivel::AbstractScalarField {
public:
    BallField(const vec3& centre, double radius, const vec3& box)
        : m_centre(centre), m_radius(radius), m_box(box) {}
    double valueAt(double x, double y, double z) const override {
        return m_radius - Rivel::L2(vec3(x, y, z) - m_centre);
    }
    BoundingBox bounds() const override {
        BoundingBox b;
        b.size = m_box;
        return b;
    }

private:
    vec3 m_centre;
    double m_radius;
    vec3 m_box;
};

// Signed distance to a slab lo <= x <= hi, positive inside.
class SlabField : public Rivel::AbstractScalarField {
public:
    SlabField(double lo, double hi, const vec3& box) : m_lo(lo), m_hi(hi), m_box(box) {}
    double valueAt(double x, double, double) const override { return std::min(x - m_lo, m_hi - x); }
    BoundingBox bounds() const override {
        BoundingBox b;
        b.size = m_box;
        return b;
    }

private:
    double m_lo, m_hi;
    vec3 m_box;
};

// A two-material volume: the given field and its negation, over the field's box.
struct TwoMaterials {
    explicit TwoMaterials(Rivel::AbstractScalarField* inside)
        : inside(inside), outside(inside),
          volume(std::vector<Rivel::AbstractScalarField*>{inside, &outside}, int(inside->bounds().size.x),
                 int(inside->bounds().size.y), int(inside->bounds().size.z)) {}
    std::unique_ptr<Rivel::AbstractScalarField> inside;
    Rivel::InverseScalarField outside;
    Rivel::Volume volume;
};

// The returned field owns neither itself nor its samples: the caller frees both.
struct OwnedField {
    explicit OwnedField(Rivel::ScalarField<float>* f) : field(f) {}
    ~OwnedField() {
        if (!field) return;
        float* samples = field->data();
        delete field;
        delete[] samples;
    }
    OwnedField(const OwnedField&) = delete;
    OwnedField& operator=(const OwnedField&) = delete;
    Rivel::ScalarField<float>* field;
};

} // namespace SizingTest
