#pragma once
#include <string>

#include "ScalarField.h"
#include "TetMesh.h"
#include "Volume.h"

namespace Rivel {

extern const std::string VersionNumber; // "2.0"
extern const std::string VersionDate;   // "July 4, 2013"
extern const std::string Version;       // "Version 2.0 July 4, 2013"

// Runs all eight mesher stages on the volume and returns the finished mesh; null when a stage
// could not complete (its line on standard error says why).
// Ownership: the caller owns the mesh. A volume without a sizing field receives the one the mesher
// computes; that ScalarField<float> and its sample array are the caller's too (the volume owns no
// field).
TetMesh* createMeshFromVolume(const Volume* volume, bool verbose);

// Resample at voxel centres (i + 0.5, j + 0.5, k + 0.5), x fastest, into grids of the source box's
// size truncated per axis. A grid too large to address is refused with a line on standard error
// (null).
//
// One float grid per material, named after its source with "_asFloat", in a new volume with the
// source's name and no sizing field; a volume without materials gives a volume without fields.
// Ownership: the caller owns the volume, each of its fields and each field's sample array.
Volume* createFloatFieldVolumeFromVolume(Volume* volume);
// The new grid takes the source's box, origin included.
// Ownership: the caller owns the grid and its sample array.
ScalarField<float>* createFloatFieldFromScalarField(AbstractScalarField* field);
// As the float form. Ownership: the caller owns the grid and its sample array.
ScalarField<double>* createDoubleFieldFromScalarField(AbstractScalarField* field);

} // namespace Rivel
