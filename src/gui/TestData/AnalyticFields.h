#pragma once
// Fields given by formulas, for synthetic test volumes. Each is a float grid without samples that
// answers valueAt and bounds itself, so it stands wherever a material or sizing field is asked
// for; the grid evaluators it inherits see an empty grid. The sizing variants borrow the field
// they derive from, which must outlive them.
#include <vector>

#include "ScalarField.h"

// Positive inside a tube of radius r around the circle of radius R about `center` in the plane
// x = center.x.
class TorusField : public Rivel::ScalarField<float> {
public:
    TorusField(const Rivel::vec3& center, float R, float r, const Rivel::BoundingBox& box);
    ~TorusField() override;

    double valueAt(double x, double y, double z) const override { return valueAt(Rivel::vec3(x, y, z)); }
    double valueAt(const Rivel::vec3& p) const override;
    Rivel::BoundingBox bounds() const override { return m_box; }
    void setBounds(const Rivel::BoundingBox& box) { m_box = box; }

    // The offset p - center and the two vectors getorthobasis builds from it.
    std::vector<Rivel::vec3> tensorAt(const Rivel::vec3& p) const;

    Rivel::BoundingBox m_box;
    Rivel::vec3 m_center;
    float m_majorRadius;
    float m_minorRadius;
};

// radius - |p - center|.
class SphereField : public Rivel::ScalarField<float> {
public:
    SphereField(const Rivel::vec3& center, float radius, const Rivel::BoundingBox& box);
    ~SphereField() override;

    double valueAt(double x, double y, double z) const override { return valueAt(Rivel::vec3(x, y, z)); }
    double valueAt(const Rivel::vec3& p) const override;
    Rivel::BoundingBox bounds() const override { return m_box; }
    void setBounds(const Rivel::BoundingBox& box) { m_box = box; }

    Rivel::BoundingBox m_box;
    Rivel::vec3 m_center;
    float m_radius;
};

// The signed distance (n.p + d) / |n|, positive on the side the normal points to. Its box is
// empty until setBounds.
class PlaneField : public Rivel::ScalarField<float> {
public:
    PlaneField(double a, double b, double c, double d);     // normal (a, b, c) as given
    PlaneField(const Rivel::vec3& n, double d);             // normal normalized
    PlaneField(const Rivel::vec3& n, const Rivel::vec3& p); // through p, normal as given
    PlaneField(const Rivel::vec3& p1, const Rivel::vec3& p2, const Rivel::vec3& p3); // through three points
    ~PlaneField() override;

    double valueAt(double x, double y, double z) const override { return valueAt(Rivel::vec3(x, y, z)); }
    double valueAt(const Rivel::vec3& p) const override;
    Rivel::BoundingBox bounds() const override { return m_box; }
    void setBounds(const Rivel::BoundingBox& box) { m_box = box; }

    Rivel::BoundingBox m_box;
    Rivel::vec3 m_normal;
    double m_offset;
};

// max(|plane value|, 0.5).
class PlaneSizingField : public Rivel::ScalarField<float> {
public:
    explicit PlaneSizingField(const PlaneField* plane);
    ~PlaneSizingField() override;

    double valueAt(double x, double y, double z) const override { return valueAt(Rivel::vec3(x, y, z)); }
    double valueAt(const Rivel::vec3& p) const override;
    Rivel::BoundingBox bounds() const override { return m_plane->bounds(); }

    const PlaneField* m_plane; // not owned
};

// max(|sphere value|, 0.15 * radius).
class SphereSizingField : public Rivel::ScalarField<float> {
public:
    explicit SphereSizingField(const SphereField* sphere);
    ~SphereSizingField() override;

    double valueAt(double x, double y, double z) const override { return valueAt(Rivel::vec3(x, y, z)); }
    double valueAt(const Rivel::vec3& p) const override;
    Rivel::BoundingBox bounds() const override { return m_sphere->bounds(); }

    const SphereField* m_sphere; // not owned
};

// Sizes that grow along x and away from the middle z slab: (1 - t) c + 15 c t with c = 0.05 radius
// and t = p.x / s.x + 2 |p.z / s.z - 0.5|, s the size of the sphere's box.
class SphereVaryingField : public Rivel::ScalarField<float> {
public:
    explicit SphereVaryingField(const SphereField* sphere);
    ~SphereVaryingField() override;

    double valueAt(double x, double y, double z) const override { return valueAt(Rivel::vec3(x, y, z)); }
    double valueAt(const Rivel::vec3& p) const override;
    Rivel::BoundingBox bounds() const override { return m_sphere->bounds(); }

    const SphereField* m_sphere; // not owned
};

// A sum of 5 to 14 metaballs scattered around `center`, minus a threshold. The metaballs come from
// the standard library's rand(), which the program never seeds.
class BlobbyField : public Rivel::ScalarField<float> {
public:
    // The integer argument is not used.
    BlobbyField(const Rivel::vec3& center, float radius, int, const Rivel::BoundingBox& box);
    ~BlobbyField() override;

    double valueAt(double x, double y, double z) const override { return valueAt(Rivel::vec3(x, y, z)); }
    double valueAt(const Rivel::vec3& p) const override;
    Rivel::BoundingBox bounds() const override { return m_box; }
    void setBounds(const Rivel::BoundingBox& box) { m_box = box; }

    // The metaball kernel of one distance.
    float meta(float d) const;

    std::vector<Rivel::vec3> m_blobCenters;
    float m_strength;   // a
    float m_blobRadius; // b
    float m_threshold;
    Rivel::BoundingBox m_box;
    Rivel::vec3 m_center;
    float m_radius;
};

// Fills u and w so that v, u, w are mutually orthogonal; u has unit length, w the length of v.
void getorthobasis(Rivel::vec3& v, Rivel::vec3& u, Rivel::vec3& w);

namespace blobby {
// A float in [0, 1) from rand().
float randf();
} // namespace blobby
