/*
 * Builds small volumes of two materials over cubes of side 31, 32 or 64, and takes them apart
 * again. Five builders pair a constant 0 with a torus and add a sizing grid, while the torus
 * builder samples a torus and its inverse into grids and sets no sizing. Fields go into a volume
 * as raw pointers, so whatever is passed to volumeOf has to be on the heap and outlive the
 * builder. deleteTestVolume is the counterpart that frees volume and fields together.
 */
#include "TestVolumes.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>

#include "AnalyticFields.h"
#include "ConstantField.h"
#include "InverseField.h"
#include "Rivel.h"
#include "ScalarField.h"

using Rivel::BoundingBox;
using Rivel::vec3;

namespace TestData {

float randf() {
    return float(double(std::rand()) * (1.0 / 2147483648.0));
}

namespace {

BoundingBox cube(double side) {
    return BoundingBox(vec3(0, 0, 0), vec3(side, side, side));
}

// A new side^3 float grid whose sample (x, y, z) is value(x, y, z); it owns its samples.
template <typename Value> Rivel::ScalarField<float>* gridOf(int side, Value value) {
    // Each factor is widened first, so the product is formed in size_t and not in int.
    float* samples = new float[size_t(side) * size_t(side) * size_t(side)];
    size_t i = 0;
    // x runs fastest, then y, then z: with side 31, sample (1, 2, 3) lands at 1 + 31 * (2 + 31 *
    // 3) = 2946.
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) samples[i++] = value(x, y, z);
    return new Rivel::ScalarField<float>(samples, side, side, side);
}

Rivel::Volume* volumeOf(Rivel::AbstractScalarField* a, Rivel::AbstractScalarField* b, const char* name,
                        Rivel::AbstractScalarField* sizing) {
    auto* volume = new Rivel::Volume({a, b}, 0, 0, 0);
    volume->setName(name);
    volume->setSizingField(sizing);
    return volume;
}

// The slice volumes: constant 0 ("background") and a small torus ("torus") in a 31^3 box.
Rivel::Volume* sliceVolume(const char* name, Rivel::ScalarField<float>* sizing) {
    const BoundingBox box = cube(31);
    auto* background = new Rivel::ConstantField<float>(0.0f, box);
    background->name = "background";
    auto* torus = new TorusField(vec3(15, 15, 15), 6, 2.5f, box);
    torus->name = "torus";
    return volumeOf(background, torus, name, sizing);
}

} // namespace

TestVolume torusData() {
    std::cout << "Loading "
              << "Torus Data" << std::endl;
    const BoundingBox box = cube(64);
    TorusField torus(vec3(32, 32, 32), 12, 5, box);
    torus.name = "Torus";
    // The inverse and the volume hold addresses of locals, so the declaration order matters:
    // destruction runs backwards and each goes before what it points to.
    Rivel::InverseScalarField inverse(&torus);
    inverse.name = "InverseTorus";
    Rivel::Volume analytic({&torus, &inverse}, 0, 0, 0);
    // The formulas are sampled into grids; only the grids live on.
    TestVolume made;
    made.volume = Rivel::createFloatFieldVolumeFromVolume(&analytic);
    if (made.volume) made.volume->setName("Torus Data");
    return made;
}

TestVolume constantFieldTest() {
    const BoundingBox box = cube(32);
    // This field dies with the function, so the volume gets a heap grid made from it instead.
    Rivel::ConstantField<float> five(5.0f, box);
    TestVolume made;
    made.volume =
        volumeOf(new Rivel::ConstantField<float>(0.0f, box), new TorusField(vec3(16, 16, 16), 6, 2.5f, box),
                 "Constant Field Test", Rivel::createFloatFieldFromScalarField(&five));
    // Printed after building, because the line takes the name from the finished volume.
    std::cout << "Loading "
              << "Constant Field Test"
              << " = " << made.volume->name() << std::endl;
    return made;
}

TestVolume slice2D() {
    std::cout << "Loading "
              << "2D-Constant" << std::endl;
    Rivel::ScalarField<float>* sizing = gridOf(31, [](int, int, int z) { return z == 15 ? 2.0f : 1e8f; });
    sizing->name = "constant-plane";
    TestVolume made;
    made.volume = sliceVolume("2D-Constant", sizing);
    // The same pointer is also the volume's sizing field, so once it is registered it must be in
    // `keep` when the volume is deleted.
    made.listed.push_back(sizing);
    return made;
}

TestVolume variableSlice2D() {
    std::cout << "Loading "
              << "2D Constant Field Test" << std::endl;
    TestVolume made;
    // The 3.0 makes the division floating point. Sizes run from 1.1 at x = 0 to about 4.0 at x =
    // 30, the last sample.
    made.volume = sliceVolume("2D Constant Field Test", gridOf(31, [](int x, int, int z) {
                                  return z == 15 ? float(1.1 + 3.0 * x / 31.0) : 1e8f;
                              }));
    return made;
}

TestVolume oldData() {
    std::cout << "Loading Old Test Data" << std::endl;
    const BoundingBox box = cube(64);
    // Both ends count, so three indices per axis pass and 27 samples get the fine size.
    auto patch = [](int c) { return c >= 10 && c <= 12; };
    Rivel::ScalarField<float>* sizing =
        gridOf(64, [&](int x, int y, int z) { return patch(x) && patch(y) && patch(z) ? 0.4f : 16.0f; });
    TestVolume made;
    made.volume = volumeOf(new Rivel::ConstantField<float>(0.0f, box),
                           new TorusField(vec3(32, 32, 32), 12, 5, box), "Sphere Data", sizing);
    return made;
}

TestVolume smoothDensities() {
    const BoundingBox box = cube(64);
    // Half the distance to the nearer point, clamped to 2..16: the floor holds within 4 units of a
    // point, the ceiling from 32 units on. At (8, 8, 18) the halves are 5 and about 28.2, giving
    // 5.
    Rivel::ScalarField<float>* sizing = gridOf(64, [](int x, int y, int z) {
        const vec3 p(x, y, z);
        const float d1 = float(length(p - vec3(8, 8, 8)) / 2);
        const float d2 = float(length(p - vec3(32, 53, 42)) / 2);
        return std::max(2.0f, std::min(16.0f, std::min(d1, d2)));
    });
    TestVolume made;
    made.volume = volumeOf(new Rivel::ConstantField<float>(0.0f, box),
                           new TorusField(vec3(32, 32, 32), 12, 5, box), "Smooth Densities", sizing);
    return made;
}

void deleteTestVolume(Rivel::Volume* volume, const std::vector<Rivel::AbstractScalarField*>& keep) {
    if (!volume) return;
    // A set, so that a field used twice, say as material and as sizing, is deleted once.
    std::set<Rivel::AbstractScalarField*> fields(volume->m_materials.begin(), volume->m_materials.end());
    // Fetched while the volume still exists; a null sizing field is skipped in the loop.
    fields.insert(volume->getSizingField());
    delete volume;
    for (Rivel::AbstractScalarField* f : fields) {
        if (!f || std::find(keep.begin(), keep.end(), f) != keep.end()) continue;
        // Every grid a builder makes owns its samples; the analytic fields have none.
        if (auto* grid = dynamic_cast<Rivel::ScalarField<float>*>(f)) delete[] grid->data();
        // Goes last, since the sample pointer is read from the field itself.
        delete f;
    }
}

} // namespace TestData
