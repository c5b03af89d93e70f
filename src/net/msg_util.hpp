// Scales and limits shared by the server message handlers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace msgs {

constexpr double kPi2 = 6.283185307179586;

// Angles: u8 * 2pi / 256, u16 * 2pi / 65535, u24 * 2pi / 16777215.
inline double ang8(uint32_t v) { return v * kPi2 / 256; }
inline double ang16(uint32_t v) { return v * kPi2 / 65535; }
inline double ang24(uint32_t v) { return v * kPi2 / 16777215; }
// Fractions 0..1: u24 / 16777215.
inline double frac24(uint32_t v) { return v / 16777215.0; }
// An ASCII digit field: the byte minus 48.
inline int32_t digit(uint32_t v) { return static_cast<int32_t>(v) - 48; }

// The world holds at most this much of what the server adds. No real game
// comes near them; a hostile stream must not grow the world without end.
constexpr int32_t kMaxFoods = 65536;
constexpr int32_t kMaxPreys = 4096;
// Body points of one snake; older points beyond it are dropped. Real
// servers build their growth table for a few hundred points (411 as a rule,
// 4000 at most for ours), so no real snake comes near it, and whatever the
// set-up message says, one new head point moves at most this many points.
constexpr size_t kBodyCap = 4096;

// Signed difference a - b moved into (-pi, pi].
inline double angDiff(double a, double b) {
    double d = std::fmod(a - b, kPi2);
    if (d < 0) d += kPi2;
    if (d > kPi2 / 2) d -= kPi2;
    return d;
}

}  // namespace msgs
