// The rules of a snake's life, the same in the offline world and on the game
// server: size from length, speeds, the boost blend and its cost, the reach
// of the mouth, the collision radius and the displayed length. Each number
// is named once here; the world and the server apply them to their own
// records.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/angles.hpp"

namespace rules {

// ---- size ----
// Body width of a snake of scale 1, world units (lsz = 29 x sc).
constexpr double kBodyWidth = 29;
// The scale of a snake of sct body points: grows by 1 every 106 points past 2, at most 6.
inline double scale(double sct) { return std::min(6.0, 1 + (sct - 2) / 106.0); }
inline double scale13(double sc) { return std::pow(sc, 1.3); }
inline double bodyWidth(double sc) { return kBodyWidth * sc; }
// Turning slows as a snake grows: 1 at scale 1, 0.13 at scale 7.
inline double turnFactor(double sc) {
    double t = (7 - sc) / 6;
    return 0.13 + 0.87 * t * t;
}
// Speed without boost, from the set-up message's base_speed and speed_per_scale.
inline double normalSpeed(double base_speed, double speed_per_scale, double sc) { return base_speed + speed_per_scale * sc; }

// ---- motion ----
// Distance between the head and the newest body point at which a point is
// laid; also the cap of one step's head travel.
constexpr double kPointSpacing = 42;

// ---- boost ----
// The blend 0..1 rises by 0.015 and falls by 0.02 per frame unit, both slowed
// by 1 + 0.305 (sc - 1); it stops rising once past 0.9999.
constexpr double kBoostRise = 0.015;
constexpr double kBoostFall = 0.02;
constexpr double kBoostFull = 0.9999;
inline double boostDamp(double sc) { return 1 + 0.305 * (sc - 1); }
inline double boostRise(double amount, double frame_ticks, double sc) {
    return std::min(1.0, amount + kBoostRise * frame_ticks / boostDamp(sc));
}
inline double boostFall(double amount, double frame_ticks, double sc) {
    return std::max(0.0, amount - kBoostFall * frame_ticks / boostDamp(sc));
}
// Speed at a boost blend: from the normal speed toward boost_speed.
inline double boostedSpeed(double normal, double boost_speed, double amount) { return normal + (boost_speed - normal) * amount; }

// Boosting costs fullness every 150 ms: 0.16 of the growth multiplier. A
// small food (size 3 + r^2.5) drops at the tail while the snake has more
// than 2 points or at least 0.14 fullness. Fullness below 0 buys itself back
// with a tail point (+0.999999999); a snake of 2 points stops boosting.
constexpr double kBoostStepMs = 150;
constexpr double kBoostCost = 0.16;
constexpr double kBoostDropFam = 0.14;
constexpr double kTailRefund = 0.999999999;
constexpr int32_t kMinBoostPoints = 2;
inline double boostDropSize(double r) { return 3 + std::pow(r, 2.5); }

// ---- eating ----
// The mouth sits this far ahead of the head.
inline double mouthReach(double lsz, double sp) { return (0.36 * lsz + 31) * sp / 4.8; }
// A food is eaten within a box of 70 sc13 and a radius of 40 sqrt(sc13) of the mouth.
inline double eatBox(double sc13) { return 70 * sc13; }
inline double eatRadius2(double sc13) { return 1600 * sc13; }
inline bool inMouth(double dx, double dy, double sc13) {
    double box = eatBox(sc13);
    return std::fabs(dx) < box && std::fabs(dy) < box && dx * dx + dy * dy < eatRadius2(sc13);
}
// Fullness gained from a food of size sz.
inline double foodGrowth(double fmlt, double sz) { return fmlt * sz * sz * 25 / 7845; }
// Index into the growth table: int(sct + fam), within 0..max_points - 1.
inline size_t growthIndex(double sct, double fam, double max_points) {
    double top = std::max(0.0, max_points - 1);
    double v = sct + fam;
    if (!(v < top)) return static_cast<size_t>(top);
    return v > 0 ? static_cast<size_t>(v) : 0;
}

// ---- collisions ----
// The head tip sits half a body width ahead of the head; it hits another
// snake's head or body point within 0.975 of that snake's half width, tested
// only within a gate of 29 (sc + other sc).
inline double tipReach(double sc) { return sc * kBodyWidth / 2; }
inline double hitRadius(double other_sc) { return 0.975 * other_sc * kBodyWidth / 2; }
inline double hitGate(double sc, double other_sc) { return kBodyWidth * (sc + other_sc); }

// ---- displayed length ----
// The length figure of a snake with sct live points and fullness fam:
// (growth_needed[sct] + fam / growth_factors[sct] - 1) x 15 - 5, as a real; the count is held
// within the table. 0 without a table.
inline double lengthValue(const std::vector<double>& growth_needed, const std::vector<double>& growth_factors, int64_t sct,
                          double fam) {
    if (growth_needed.empty() || growth_factors.empty()) return 0;
    size_t top = std::min(growth_needed.size(), growth_factors.size()) - 1;
    auto i = static_cast<size_t>(std::clamp<int64_t>(sct, 0, static_cast<int64_t>(top)));
    return (growth_needed[i] + fam / growth_factors[i] - 1) * 15 - 5;
}
// A real as a whole number toward zero, held within 32 bits (a value that is
// not a number reads as the lowest).
inline int32_t wholeLength(double v) {
    if (!(v > INT32_MIN)) return INT32_MIN;
    if (v >= INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}
// The displayed length: the value cut toward zero.
inline int32_t displayedLength(const std::vector<double>& growth_needed, const std::vector<double>& growth_factors, int64_t sct,
                               double fam) {
    return wholeLength(lengthValue(growth_needed, growth_factors, sct, fam));
}

// ---- leaderboard ----
// Opacity of leaderboard row n (from 1) that is not the player's own: from
// about 0.76 in row 1 down to 0.18 in row 10. The player's row is 1.
inline double rowAlpha(double n) {
    double t = 1 - n / 10;
    return 0.9 * (0.2 + 0.8 * t * t);
}

}  // namespace rules
