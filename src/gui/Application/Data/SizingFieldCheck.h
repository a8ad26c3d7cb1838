#pragma once
#include <string>

namespace Rivel {
class AbstractScalarField;
class Volume;
} // namespace Rivel

// Why a field cannot be the volume's sizing field; empty when it can. The lattice build reads a
// sizing field as a float voxel grid and refines until its cells are no larger than every sample
// and than the grid's spacing, so a grid without samples, a sample that is no finite positive size
// (it would never let the build end) or a spacing below a tenth of the volume's voxel (it would
// refine far below anything the volume resolves) is refused. One rule for every way a sizing
// field reaches a volume: File > Import Sizing Field and a drop on a volume's sizing tile.
std::string sizingFieldRefusal(const Rivel::AbstractScalarField* field, const Rivel::Volume& volume);
