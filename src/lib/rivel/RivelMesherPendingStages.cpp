// Stages 6 to 8 are not part of this build yet. Each stage says so and sets no status flag, so
// that nothing reports work as done that was not done.
#include <iostream>

#include "RivelMesherImp.h"

namespace Rivel {

namespace {
void reportUnavailable(const char* stage) {
    std::cerr << stage << " is not available in this build" << std::endl;
}
} // namespace

void RivelMesherImp::generalizeTets(bool) {
    if (!stageInputsReady(6)) return;
    reportUnavailable("Generalize tets");
}

void RivelMesherImp::snapAndWarpViolations(bool) {
    if (!stageInputsReady(7)) return;
    reportUnavailable("Snap and warp");
}

void RivelMesherImp::stencilBackgroundTets(bool) {
    if (!stageInputsReady(8)) return;
    reportUnavailable("Stencil tets");
}

} // namespace Rivel
