// The grow-in curve food and prey fade in along.
#pragma once

#include <cmath>

#include "rules/angles.hpp"

// Smooth step of [0, 1] onto [0, 1].
inline double easeStep(double t) { return 0.5 * (1 - std::cos(rules::kPi * t)); }

// The grow-in scale at progress t: the ease applied once, then two thirds
// of the way toward applying it twice.
inline double growIn(double t) {
    double r = easeStep(t);
    r += (easeStep(r) - r) * 0.66;
    return r;
}
