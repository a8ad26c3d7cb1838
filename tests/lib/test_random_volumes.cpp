// Seeded random volumes through the one-call mesher: whatever the box, the materials and the
// sizing field, meshing ends with a closed mesh that fills the cube. Each failure names its case in
// one line that the long benchmark run (bench_random_volumes --case) reproduces.
#include <gtest/gtest.h>

#include "Capture.h"
#include "RandomVolumes.h"

using namespace RivelTest;

namespace {

// Small boxes keep a few hundred cases within seconds under the sanitizers. Hostile sizes are
// zero, negative, infinite or NaN, but never tiny: a tiny size asks for a lattice near the memory's
// limit (the lattice test refuses one beyond it).
CaseLimits ciLimits() {
    CaseLimits limits;
    limits.maxSide = 4;
    limits.minSize = 1;
    limits.tinySizes = false;
    return limits;
}

// Every mesh: every material of at least a voxel kept, every tet positive, no face folded.
Invariants ciInvariants() {
    Invariants inv;
    inv.positiveTets = true;
    return inv;
}

void runSeeds(std::uint64_t first, std::uint64_t count, const CaseLimits& limits = ciLimits()) {
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const RandomCase c = RandomCase::draw(seed, limits);
        CaseFindings f;
        capture([&] { f = meshAndCheck(c, ciInvariants()); });
        for (const auto& [what, measure] : f.failures)
            ADD_FAILURE() << what << " (" << measure << "): " << c.describe();
    }
}

} // namespace

// Shards, so that CTest runs them side by side.
TEST(RandomVolumes, Seeds1To40) {
    runSeeds(1, 40);
}
TEST(RandomVolumes, Seeds41To80) {
    runSeeds(41, 40);
}
TEST(RandomVolumes, Seeds81To120) {
    runSeeds(81, 40);
}
TEST(RandomVolumes, Seeds121To160) {
    runSeeds(121, 40);
}
TEST(RandomVolumes, Seeds161To200) {
    runSeeds(161, 40);
}

// Boxes up to 6 voxels a side, where snap and warp once left flat or inverted tets and folded
// faces (seeds 37 and 43 of these).
TEST(RandomVolumes, SidesUpTo6Seeds31To50) {
    CaseLimits limits = ciLimits();
    limits.maxSide = 6;
    runSeeds(31, 20, limits);
}
