/*
 * Checks a candidate in three steps and returns the reason of the first one that fails, worded as
 * a clause to follow the caller's own text. The test for a grid with samples comes first because
 * the sample loop and the spacing test read that grid.
 */
#include "SizingFieldCheck.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "ScalarField.h"
#include "Volume.h"

namespace {

// The voxel of a volume in its own box units: the finest spacing of its first grid material (1
// for a volume of analytic fields).
double voxelOf(const Rivel::Volume& volume) {
    // The first float grid decides, even if a later one is finer: a scale of (0.5, 0.5, 2) gives
    // 0.5.
    for (Rivel::AbstractScalarField* m : volume.m_materials)
        if (auto* grid = dynamic_cast<const Rivel::ScalarField<float>*>(m)) {
            const Rivel::vec3& s = grid->scale();
            return std::min(s.x, std::min(s.y, s.z));
        }
    return 1;
}

} // namespace

std::string sizingFieldRefusal(const Rivel::AbstractScalarField* candidate, const Rivel::Volume& volume) {
    auto* field = dynamic_cast<const Rivel::ScalarField<float>*>(candidate);
    const Rivel::vec3 size = field ? field->dataBounds().size : Rivel::vec3(0, 0, 0);
    // Written as a negated "greater than zero" so that an undefined size is refused too, before
    // the casts below.
    if (!field || !field->data() || !(size.x > 0 && size.y > 0 && size.z > 0))
        return "it is not a float voxel grid with samples";
    const size_t w = size_t(size.x), h = size_t(size.y), d = size_t(size.z);
    const float* samples = field->data();
    for (size_t i = 0; i < w * h * d; ++i)
        if (!std::isfinite(samples[i]) || !(samples[i] > 0)) {
            std::ostringstream why;
            // Samples run along x first, then y, then z: with w = 4 and h = 3, index 17 is sample
            // (1, 1, 1).
            why << "sample (" << i % w << ", " << i / w % h << ", " << i / (w * h) << ") is " << samples[i]
                << ", not a finite positive size";
            return why.str();
        }
    // For a voxel of 1 the limit is 0.1, less the small tolerance: a spacing of 0.1 passes and
    // 0.09 is refused.
    const double finest = 0.1 * voxelOf(volume);
    const Rivel::vec3& spacing = field->scale();
    for (double s : {spacing.x, spacing.y, spacing.z})
        // Written spacings carry six digits: 0.1 stands for a tenth.
        if (s < finest * (1 - 1e-6)) {
            std::ostringstream why;
            why << "its spacing " << s << " is finer than a tenth of the volume's voxel (" << finest << ")";
            return why.str();
        }
    return "";
}
