// Small geometry helpers of the offline world's rules (one copy per file that
// includes this: internal linkage).
#pragma once

#include <algorithm>
#include <cmath>

#include "rules/angles.hpp"
#include "world/records.hpp"

namespace {

using rules::kPi;
using rules::kTwoPi;
using rules::wrapAngle;
using rules::angleDiff;

// The larger of |dx| and |dy|.
inline double chebyshev(double dx, double dy) { return std::max(std::fabs(dx), std::fabs(dy)); }

// Take a food out of the cell batch it is drawn in, marking the batch for
// rebuilding.
inline void leaveBatch(Food& f) {
    if (!f.batch) return;
    f.batch->regenerating = true;
    f.batch->count--;
    f.batch = nullptr;
}

}  // namespace
