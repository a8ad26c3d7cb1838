#pragma once
#include <cstddef>

namespace Rivel {

// Bytes of memory this process can still get: what the system reports available, within the limit
// of the process's control group; 0 when neither can be read.
size_t availableMemoryBytes();

// 2^n: exact from a table for -13..20; for -20..-14 the table's six-digit decimals;
// beyond, by repeated doubling or halving.
double pow2(int n);

} // namespace Rivel
