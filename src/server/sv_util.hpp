// Small helpers of the server's world files: the message field encoders
// under short names, distances, and the skin's leaderboard colour.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "protocol/messages.hpp"
#include "rules/angles.hpp"
#include "rules/rules.hpp"

namespace sv {

using protocol::encAng24;
using protocol::encAng8;
using protocol::encFrac24;
using protocol::encPos24;
using protocol::encSpeed16;
using protocol::encSpeed8;
using protocol::kTwoPi;

using rules::kPointSpacing;  // distance between the head and the newest point at which a point is laid
// Farthest apart two neighbouring body points may be laid: a step of the
// added-snake message carries at most 63.5 units on each axis, in halves,
// and a laid point is rounded to whole units (half a unit on each axis).
constexpr double kMaxBodyStep = 63;

using rules::angleDiff;
using rules::wrapAngle;

inline double cheb(double ax, double ay, double bx, double by) {
    return std::max(std::fabs(ax - bx), std::fabs(ay - by));
}

// Squared distance from P to the segment A-B.
inline double segDist2(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
    double qx = ax + dx * t - px, qy = ay + dy * t - py;
    return qx * qx + qy * qy;
}

// The first colour of each skin's pattern: the snake's colour on the leaderboard.
inline int32_t skinColour(int32_t skin) {
    static const int8_t first[30] = {7, 9, 11, 7, 14, 9, 0, 15, 9, 7, 9, 3, 3, 5, 16,
                                     23, 21, 24, 25, 18, 11, 10, 10, 20, 12, 7, 7, 16, 22, 18};
    if (skin > 38) skin %= 8;
    if (skin >= 9) return first[skin - 9];
    return skin % 9;
}

}  // namespace sv
