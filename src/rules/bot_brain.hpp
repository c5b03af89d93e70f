// The bots' steering brain: the decisions the offline world's bots
// (offline/bots.cpp, once per offline tick) and the game server's bots
// (server/sv_bots.cpp, once its clock has moved 100 ms) take alike; both
// steer every 100 ms or so. Each side finds its
// own threat and food (the worlds store snakes and food differently) and
// hands what it found to these steps; the steps hold the timings, chances
// and headings, and draw their random numbers in the same order on both
// sides.
//
// A tick of one bot, on both sides:
//   1. the nearest body point of another snake within the threat range
//      (cowardice, doubled while boosting; Chebyshev distance) is a threat;
//      seeing one puts the next choice of food 1 to 1.5 s off (afterThreat);
//   2. with no threat, the side to veer to flips every 2 s (flipVeerSide);
//   3. a food target is chosen now and then and held 3 to 3.5 s (afterTarget);
//   4. a bot of more than 10 points may turn on a player (mayTurnViolent, 0.3
//      a tick once the world allows it); the longer that player, the sooner
//      the next bot may (violenceAllowedAfter); it lasts 4 to 11.5 s
//      (violenceEnds);
//   5. a bot of more than 10 points may get excited: a boost of 0.5 to 3.5 s
//      (excite);
//   6. it boosts while hunting or excited;
//   7. it flees a threat veering 0.26 rad to its side (fleeHeading), else
//      hunts the point 95 ahead of its victim's head (huntHeading), else
//      heads for its food;
//   8. it turns toward that heading on the shorter side (turnShorterWay).
//
// Where the two bots differ, and why:
//   - Threat scan. Offline every point of every other snake (at most 15
//     snakes) is looked at, newest first down to the first dying point, and
//     the player's two newest points never count: that is the offline
//     game's rule. The server looks up the points in the threat range
//     through its sector grid (it holds thousands of snakes), and any other
//     snake's point counts.
//   - Food target. Offline it is the nearest food of the whole (small) world
//     not being eaten, chosen again when its time is up or someone is eating
//     it; its place is kept when the food has gone. On the server it is the
//     nearest food within two sectors, dropped as soon as that food is gone
//     from its sector and chosen again when there is none or its time is up.
//   - Victim. Offline there is one player: the bot turns on it when the
//     player's snake has more than 7 points, and the flag `violent` names it.
//     On the server the bot turns on the first player within 900 units with
//     more than 7 points, kept by id, and calms down early when that player
//     leaves.
//   - Excitement chance: 0.001 a steering offline (about one burst a bot in
//     100 s), 0.01 on the server (one in 10 s). The two were tuned apart and
//     each side keeps its own figure: the chance is an argument.
//   - Which bots. Offline every snake but the player's is steered, dead
//     ones still fading too; the server steers its live bots that are not
//     held in place (`frozen`, for tests and tools).
//   - Sizes. Offline a bot's size is its live point count `sct` (its tail
//     may hold dying points); on the server it is its body's point count.
//   - Where to go when nothing else applies, and the edge. Offline a bot
//     heads for the player's head (the world is the player's surroundings;
//     bots far from it are culled), or keeps its heading when there is no
//     player's snake; nothing steers it from the arena edge, beyond which
//     it dies. On the server a bot beyond 0.85 of the
//     arena radius first turns back toward the centre, and otherwise
//     wanders (its heading plus up to 0.3 rad either way).
//   - The wanted heading. Offline it is brought into [0, 2pi) and becomes
//     `wang` and the eyes' `eang`; on the server it is put on the 256-step
//     grid the players are told it in, and becomes `wang`.
#pragma once

#include <cmath>
#include <cstdint>

#include "rules/angles.hpp"

namespace rules::bot {

constexpr double kVeer = 0.26;             // rad, off the straight line away from a threat
constexpr double kVeerFlipMs = 2000;       // the veer side flips this often with no threat
constexpr double kHuntLead = 95;           // units ahead of the victim's head
constexpr double kViolenceChance = 0.3;    // a tick, once allowed
constexpr double kOfflineExcitement = 0.001;  // a tick, offline
constexpr double kServerExcitement = 0.01;    // a tick, on the server
constexpr int32_t kMinPoints = 10;         // a bot must be longer to hunt or get excited
constexpr int32_t kMinVictimPoints = 7;    // a victim must be longer

// A threat seen at `now`: when the bot may next choose a food (1 to 1.5 s on).
inline double afterThreat(double now, double random) { return now + 1000 + static_cast<int32_t>(random * 500); }

// A food just chosen at `now`: how long it is held (3 to 3.5 s).
inline double afterTarget(double now, double random) { return now + 3000 + static_cast<int32_t>(random * 500); }

// With no threat, the side to veer to (1 or 2) flips once kVeerFlipMs has
// passed since the last flip; a new bot's side 0 becomes 1. (The side is
// kept as a whole number on the server, as a real in the client's records.)
template <class Side>
inline void flipVeerSide(bool threat, double now, double& last_flip, Side& side) {
    if (threat || !(now - last_flip > kVeerFlipMs)) return;
    last_flip = now;
    side = side == 1 ? 2 : 1;
}

// Whether a bot turns on a victim this tick: `able` when the bot (and, where
// the victim is known beforehand, the victim) is long enough. A random
// number is drawn only when able and allowed.
template <class Random>
inline bool mayTurnViolent(bool able, double now, double allowed_after, Random&& random) {
    return able && now > allowed_after && random() < kViolenceChance;
}

// After a bot turns on a victim of `victim_points`: no other bot may until
// this time; the longer the victim, the sooner.
inline double violenceAllowedAfter(double now, double victim_points) {
    return now + 16000 - 25 * (victim_points - kMinVictimPoints);
}

// When a hunt that begins at `now` ends (4 to 11.5 s).
inline double violenceEnds(double now, double random) { return now + 4000 + std::floor(random * 7500); }

// Excitement: an excited bot calms down once `now` is past `ends`; a calm
// one that is `able` (long enough) gets excited with `chance` a tick, for
// 0.5 to 3.5 s.
template <class Random>
inline void excite(bool& excited, double& ends, double now, bool able, double chance, Random&& random) {
    if (excited) {
        if (now > ends) excited = false;
    } else if (able && random() < chance) {
        excited = true;
        ends = now + 500 + std::floor(random() * 3000);
    }
}

// Away from the threat at (tx, ty), veering to `side` (1: +kVeer, else -kVeer).
inline double fleeHeading(double x, double y, double tx, double ty, double side) {
    return std::atan2(y - ty, x - tx) + (side == 1 ? kVeer : -kVeer);
}

// Toward the point kHuntLead ahead of the victim's head at (vx, vy), heading `va`.
inline double huntHeading(double x, double y, double vx, double vy, double va) {
    return std::atan2(vy + std::sin(va) * kHuntLead - y, vx + std::cos(va) * kHuntLead - x);
}

// The turn toward `heading` on the shorter side: `dir` 1 toward smaller
// angles, 2 toward larger, and `wang` the heading; false, and nothing
// changed, when the bot already heads there.
inline bool turnShorterWay(double heading, double ang, int32_t& dir, double& wang) {
    double v = angleDiff(heading, ang);
    if (v == 0) return false;
    dir = v < 0 ? 1 : 2;
    wang = heading;
    return true;
}

}  // namespace rules::bot
