/*
 * Treats a list of scalar fields as the materials of one box, each material being an index into
 * that list. Sampling goes through the vec3 overload of valueAt, which maps volume coordinates
 * onto the field's own box, and maxAt compares those samples to pick a material. The field
 * pointers are borrowed: copies of a volume share them, and the destructor deletes none.
 */
#include "Volume.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Rivel {

namespace {

// A box side truncated to an int, held to the range of int: a field's box may be larger than any
// int (or undefined), and converting such a double is undefined behaviour.
int truncatedSide(double side) {
    // NaN must be caught first: it fails both comparisons below and would reach the cast.
    if (std::isnan(side)) return 0;
    if (side >= double(INT_MAX)) return INT_MAX;
    if (side <= double(INT_MIN)) return INT_MIN;
    return int(side);
}

} // namespace

Volume::Volume() : m_sizingField(nullptr) {}

Volume::Volume(const Volume& other)
    : m_materials(other.m_materials), m_sizingField(other.m_sizingField), m_bounds(other.m_bounds) {}

Volume& Volume::operator=(const Volume& other) {
    m_bounds = other.m_bounds;
    m_sizingField = other.m_sizingField;
    m_materials = other.m_materials;
    return *this;
}

// A side given as 0 takes the first field's side, truncated, so 12.7 becomes 12; without fields it
// stays 0.
Volume::Volume(const std::vector<AbstractScalarField*>& fields, int w, int h, int d)
    : m_materials(fields), m_sizingField(nullptr) {
    m_bounds.size = vec3(w, h, d);
    if (!fields.empty()) {
        vec3 first = fields[0]->bounds().size;
        if (w == 0) w = truncatedSide(first.x);
        if (h == 0) h = truncatedSide(first.y);
        if (d == 0) d = truncatedSide(first.z);
        m_bounds.size = vec3(w, h, d);
    }
}

// Zero sides are filled in through the reference, so the caller's vector changes too; fractions
// are kept here.
Volume::Volume(const std::vector<AbstractScalarField*>& fields, vec3& size)
    : m_materials(fields), m_sizingField(nullptr) {
    if (!fields.empty()) {
        vec3 first = fields[0]->bounds().size;
        if (size.x == 0.0) size.x = first.x;
        if (size.y == 0.0) size.y = first.y;
        if (size.z == 0.0) size.z = first.z;
    }
    m_bounds.size = size;
}

Volume::~Volume() {}

void Volume::setSize(int w, int h, int d) { m_bounds.size = vec3(w, h, d); }

float Volume::valueAt(const vec3& p, int material) const {
    if (material < 0 || material >= numberOfMaterials() || !m_materials[material]) return 0.0f;
    const vec3& S = m_bounds.size;
    const vec3 B = m_materials[material]->bounds().size;
    // Axes scale separately: with a volume side of 10 and a field side of 20, x = 5 samples the
    // field at 10.
    vec3 q((p.x / S.x) * B.x, (p.y / S.y) * B.y, (p.z / S.z) * B.z);
    return float(m_materials[material]->valueAt(q));
}

float Volume::valueAt(float x, float y, float z, int material) const {
    return valueAt(vec3(double(x), double(y), double(z)), material);
}

int Volume::maxAt(const vec3& p) const {
    if (numberOfMaterials() < 1) return 0;
    float best = valueAt(p, 0);
    int result = 0;
    if (numberOfMaterials() < 2) return 0;
    for (int i = 1; i < numberOfMaterials(); ++i) {
        float v = valueAt(p, i);
        // Strictly greater, so a tie keeps the lower index.
        if (v > best) {
            result = i;
            best = v;
        }
    }
    return result;
}

int Volume::maxAt(float x, float y, float z) const { return maxAt(vec3(double(x), double(y), double(z))); }

void Volume::addMaterial(AbstractScalarField* field) {
    if (std::find(m_materials.begin(), m_materials.end(), field) == m_materials.end())
        m_materials.push_back(field);
}

void Volume::removeMaterial(AbstractScalarField* field) {
    // Later fields move down, so their material indices change.
    m_materials.erase(std::remove(m_materials.begin(), m_materials.end(), field), m_materials.end());
}

} // namespace Rivel
