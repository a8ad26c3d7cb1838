/*
 * Turns volumes into tetrahedral meshes and resamples fields onto regular grids. Meshing runs a
 * temporary mesher to the end and hands out its mesh only if the stencil stage finished. Both
 * conversions first size a grid from the source's bounds, then evaluate the source at cell centres
 * into a new array. They return null for a null source or a grid too large to address.
 */
#include "Rivel.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "RivelMesher.h"

namespace Rivel {

const std::string VersionNumber = "2.0";
const std::string VersionDate = "July 4, 2013";
// Built from the two strings above, which must stay before it: initialization within a source file
// follows definition order.
const std::string Version = "Version " + VersionNumber + " " + VersionDate;

TetMesh* createMeshFromVolume(const Volume* volume, bool verbose) {
    RivelMesher mesher(volume);
    mesher.createTetMesh(verbose);
    // An unfinished lattice is not a result; the mesher frees what it never handed out.
    return mesher.stencilsDone() ? mesher.getTetMesh() : nullptr;
}

namespace {
// Samples along one axis of a box side: the size truncated, none below 1 (or for NaN).
int samplesAlong(double size) {
    // Written as a negation so that NaN also gives 0. A side of 2.7 gives 2 samples, one of 0.9
    // none.
    if (!(size >= 1)) return 0;
    // Converting a double beyond the range of int is undefined, so large sizes are clamped first.
    if (size >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(size);
}

struct GridSize {
    int nx = 0, ny = 0, nz = 0;
    size_t count = 0;
};

// The grid of a box, or false when its sample array could not be addressed.
template <typename T> bool gridOf(const BoundingBox& box, GridSize& g) {
    g.nx = samplesAlong(box.size.x);
    g.ny = samplesAlong(box.size.y);
    g.nz = samplesAlong(box.size.z);
    const size_t limit = std::numeric_limits<size_t>::max() / sizeof(T);
    size_t xy = size_t(g.nx) * size_t(g.ny); // both below 2^31: no overflow
    // Dividing the limit avoids the overflow that multiplying by nz could cause; the test on nz
    // prevents a division by zero. An empty grid passes and has count 0.
    if (g.nz > 0 && xy > limit / size_t(g.nz)) {
        std::cerr << "Cannot convert field: a grid of " << g.nx << " x " << g.ny << " x " << g.nz
                  << " samples is too large." << std::endl;
        return false;
    }
    g.count = xy * size_t(g.nz);
    return true;
}

template <typename T> ScalarField<T>* resample(AbstractScalarField* field) {
    if (!field) return nullptr;
    const BoundingBox box = field->bounds();
    GridSize g;
    if (!gridOf<T>(box, g)) return nullptr;
    T* data = new T[g.count];
    size_t n = 0;
    // The sample order is x fastest, then y, then z; the first sample is taken at (0.5, 0.5, 0.5).
    for (int k = 0; k < g.nz; ++k)
        for (int j = 0; j < g.ny; ++j)
            for (int i = 0; i < g.nx; ++i) data[n++] = T(field->valueAt(i + 0.5, j + 0.5, k + 0.5));
    auto* grid = new ScalarField<T>(data, g.nx, g.ny, g.nz);
    // The sample counts were truncated, so the source's box is set explicitly: a side of 2.7 keeps
    // that length with 2 samples.
    grid->setBounds(box);
    return grid;
}
} // namespace

Volume* createFloatFieldVolumeFromVolume(Volume* volume) {
    if (!volume) return nullptr;
    GridSize g;
    // Checked once before anything is allocated, since every material gets a grid of this same
    // size.
    if (!gridOf<float>(volume->bounds(), g)) return nullptr;
    std::vector<AbstractScalarField*> fields;
    for (int m = 0; m < volume->numberOfMaterials(); ++m) {
        float* data = new float[g.count];
        size_t n = 0;
        for (int k = 0; k < g.nz; ++k)
            for (int j = 0; j < g.ny; ++j)
                for (int i = 0; i < g.nx; ++i)
                    data[n++] = volume->valueAt(float(i + 0.5), float(j + 0.5), float(k + 0.5), m);
        auto* grid = new ScalarField<float>(data, g.nx, g.ny, g.nz);
        AbstractScalarField* source = volume->m_materials[size_t(m)];
        // A null material still gets a grid, named with the suffix alone.
        grid->name = (source ? source->name : std::string()) + "_asFloat";
        fields.push_back(grid);
    }
    Volume* result = new Volume(fields, 0, 0, 0);
    result->setName(volume->name());
    return result;
}

ScalarField<float>* createFloatFieldFromScalarField(AbstractScalarField* field) {
    return resample<float>(field);
}

ScalarField<double>* createDoubleFieldFromScalarField(AbstractScalarField* field) {
    return resample<double>(field);
}

} // namespace Rivel
