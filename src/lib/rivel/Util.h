#pragma once

namespace Rivel {

// 2^n: exact from a table for -13..20; for -20..-14 the table's six-digit decimals;
// beyond, by repeated doubling or halving.
double pow2(int n);

} // namespace Rivel
