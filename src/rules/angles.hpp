// Angle helpers of the whole game: the offline world, the client's
// per-frame code, the message fields and the game server.
#pragma once

#include <cmath>
#include <cstdint>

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

// One turning step of `ang` toward `want` by `step` in the direction `dir`
// (1 toward smaller angles, 2 toward larger); any other `dir` takes `want`.
// A step that passes the wanted angle stops on it and clears `dir`. Snakes
// and prey turn so, offline and on the server alike.
inline void turnToward(double& ang, double want, int32_t& dir, double step) {
    if (dir == 1) {
        ang = wrapAngle(ang - step);
        if (angleDiff(want, ang) > 0) {
            ang = want;
            dir = 0;
        }
    } else if (dir == 2) {
        ang = wrapAngle(ang + step);
        if (angleDiff(want, ang) < 0) {
            ang = want;
            dir = 0;
        }
    } else {
        ang = want;
    }
}

}  // namespace rules
