#pragma once
#include <string>
#include <vector>

#include "AbstractScalarField.h"
#include "AbstractVolume.h"

namespace Rivel {

// The meshing input: material fields in material order, an optional sizing field and a box whose
// origin is always (0, 0, 0). The volume owns none of its fields.
class Volume : public AbstractVolume {
public:
    Volume();
    // The name is not copied.
    Volume(const Volume& other);
    Volume& operator=(const Volume& other);
    // Each of w, h, d that is 0 takes the first field's box size, truncated and held to the range of
    // int (an undefined size gives 0).
    Volume(const std::vector<AbstractScalarField*>& fields, int w, int h, int d);
    // Each component of `size` that is 0 takes the first field's box size, written back into `size`.
    Volume(const std::vector<AbstractScalarField*>& fields, vec3& size);
    ~Volume() override;

    std::string name() const override { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    void setSize(int w, int h, int d);
    void setSizingField(AbstractScalarField* field) { m_sizingField = field; }
    AbstractScalarField* getSizingField() const { return m_sizingField; }
    int numberOfMaterials() const override { return int(m_materials.size()); }
    const BoundingBox& bounds() const override { return m_bounds; }

    // Material m at a point of the volume's box, carried onto the field's box by the ratio of the
    // two sizes (the field's origin is not added). An index outside the list gives 0.
    float valueAt(const vec3& p, int material) const override;
    float valueAt(float x, float y, float z, int material) const override;
    // The material with the largest value, the lowest index winning a tie; 0 without materials.
    int maxAt(const vec3& p) const;
    int maxAt(float x, float y, float z) const;

    void addMaterial(AbstractScalarField* field);
    void removeMaterial(AbstractScalarField* field);

    std::string m_name;
    std::vector<AbstractScalarField*> m_materials; // not owned
    AbstractScalarField* m_sizingField;            // not owned; for meshing a ScalarField<float>
    BoundingBox m_bounds;
};

} // namespace Rivel
