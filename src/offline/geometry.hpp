// Small geometry helpers of the offline world's rules (one copy per file that
// includes this: internal linkage).
#pragma once

#include <algorithm>
#include <cmath>

#include "world/records.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// An angle brought into [0, 2pi).
inline double wrapAngle(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    if (a >= kTwoPi) a = 0;  // a tiny negative that rounded up to 2pi
    return a;
}

// The signed difference a - b, in (-pi, pi].
inline double angleDiff(double a, double b) {
    double d = wrapAngle(a - b);
    if (d > kPi) d -= kTwoPi;
    return d;
}

// The larger of |dx| and |dy|.
inline double chebyshev(double dx, double dy) { return std::max(std::fabs(dx), std::fabs(dy)); }

// Take a food out of the cell batch it is drawn in, marking the batch for
// rebuilding.
inline void leaveBatch(Food& f) {
    if (!f.food_batch) return;
    f.food_batch->regenerating = true;
    f.food_batch->count--;
    f.food_batch = nullptr;
}

}  // namespace
