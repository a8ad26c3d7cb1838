#pragma once
// The synthetic volumes of the test-data dock, built from the analytic fields. Each builder
// prints its line and returns the volume together with the fields that the application lists at
// once; whoever called it registers those, and owns the rest: the volume, its materials and its
// sizing field (deleteTestVolume frees them).
#include <vector>

#include "AbstractScalarField.h"
#include "Volume.h"

namespace TestData {

struct TestVolume {
    Rivel::Volume* volume = nullptr;
    // To register with the data manager, in this order; the data manager owns them from then on.
    std::vector<Rivel::AbstractScalarField*> listed;
};

// A float in [0, 1) from rand().
float randf();

// "Torus Data": a torus and its inverse sampled into 64^3 float grids; nothing listed (loading it
// registers the materials and the volume).
TestVolume torusData();
// "Constant Field Test": constant 0 and a small torus, with a constant sizing grid of 5.
TestVolume constantFieldTest();
// "2D-Constant": a sizing grid of 2 on the slice z = 15 and 1e8 elsewhere, which is listed.
TestVolume slice2D();
// "2D Constant Field Test": the slice z = 15 sized 1.1 + 3x/31; nothing listed.
TestVolume variableSlice2D();
// "Sphere Data": 0.4 on a 3^3 patch, 16 elsewhere.
TestVolume oldData();
// "Smooth Densities": sizes growing from 2 around two points up to 16.
TestVolume smoothDensities();

// Frees the volume, its materials and its sizing field, leaving alone the fields in `keep` (those
// the data manager holds).
void deleteTestVolume(Rivel::Volume* volume, const std::vector<Rivel::AbstractScalarField*>& keep);

} // namespace TestData
