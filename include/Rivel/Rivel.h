#pragma once
#include <string>

#include "ScalarField.h"
#include "TetMesh.h"
#include "Volume.h"

namespace Rivel {

extern const std::string VersionNumber; // "2.0"
extern const std::string VersionDate;   // "July 4, 2013"
extern const std::string Version;       // "Version 2.0 July 4, 2013"

// Runs all eight mesher stages on the volume and returns the finished mesh, which the caller
// owns; null when a stage could not complete (its line on standard error says why). A volume
// without a sizing field receives the one the mesher computes; neither owns it.
TetMesh* createMeshFromVolume(const Volume* volume, bool verbose);

// Resample at voxel centres (i + 0.5, j + 0.5, k + 0.5), x fastest, into grids of the source box's
// size truncated per axis. The caller owns what they return, sample arrays included. A grid too
// large to address is refused with a line on standard error (null).
//
// One float grid per material, named after its source with "_asFloat", in a new volume with the
// source's name and no sizing field; a volume without materials gives a volume without fields.
Volume* createFloatFieldVolumeFromVolume(Volume* volume);
// The new grid takes the source's box, origin included.
ScalarField<float>* createFloatFieldFromScalarField(AbstractScalarField* field);
ScalarField<double>* createDoubleFieldFromScalarField(AbstractScalarField* field);

} // namespace Rivel
