// Angle helpers of the whole game: the offline world, the client's
// per-frame code, the message fields and the game server.
#pragma once

#include <cmath>

namespace rules {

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

}  // namespace rules
