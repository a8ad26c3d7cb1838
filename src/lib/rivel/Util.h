#pragma once
#include <cstddef>

#include "BoundingBox.h"
#include "vec3.h"

namespace Rivel {

// Bit b of an octree location code; a code acts through its low bits, whatever its range.
inline int bitOf(int code, int b) {
    return int(unsigned(code) >> unsigned(b)) & 1;
}

// The child slot (x + 2y + 4z) that bit b of three location codes picks.
inline int slotOf(int x, int y, int z, int b) {
    return bitOf(x, b) + 2 * bitOf(y, b) + 4 * bitOf(z, b);
}

// The far corner of a domain box, each coordinate truncated toward zero.
inline vec3 truncatedFarCorner(const BoundingBox& box) {
    const vec3 m = box.maxCorner();
    return vec3(double(int(m.x)), double(int(m.y)), double(int(m.z)));
}

// Bytes of memory this process can still get: what the system reports available, within the limit
// of the process's control group and what is left of its address-space limit; 0 when none of them
// can be read.
size_t availableMemoryBytes();

// What is left of the process's address-space limit (its soft limit less its present size), or
// NO_ADDRESS_SPACE_LIMIT when it has none.
constexpr size_t NO_ADDRESS_SPACE_LIMIT = ~size_t(0);
size_t addressSpaceLeftBytes();

// 2^n: exact from a table for -13..20; for -20..-14 the table's six-digit decimals;
// beyond, by repeated doubling or halving.
double pow2(int n);

} // namespace Rivel
