// Stage 7 is not part of this build yet. It says so and sets no status flag, so that nothing
// reports work as done that was not done.
#include <iostream>

#include "RivelMesherImp.h"

namespace Rivel {

void RivelMesherImp::snapAndWarpViolations(bool) {
    if (!stageInputsReady(7)) return;
    std::cerr << "Snap and warp is not available in this build" << std::endl;
}

} // namespace Rivel
