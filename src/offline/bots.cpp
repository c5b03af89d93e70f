// Bot behaviour: every offline tick each bot flees the nearest body in its
// threat range, or hunts the player now and then, or heads for its chosen
// food, or else toward the player; it boosts while hunting and in short
// bursts. The turning itself is the motion pass's. The brain is shared
// with the server's bots (rules/bot_brain.hpp, which says where they differ).
#include <cmath>
#include <limits>

#include "core/clock.hpp"
#include "offline/geometry.hpp"
#include "offline/offline.hpp"
#include "rules/bot_brain.hpp"
#include "world/world.hpp"

void Offline::steerBots() {
    std::vector<std::shared_ptr<Snake>>& snakes = world.snakes;
    Snake* me = world.snake.get();
    auto random = [this] { return platform.random(); };
    for (int64_t b = static_cast<int64_t>(snakes.size()) - 1; b >= 0; --b) {
        Snake& s = *snakes[static_cast<size_t>(b)];
        if (&s == me) continue;

        // 1. Threat scan: the nearest live point of another snake within the
        //    threat range (Chebyshev), never the player's two newest points.
        double range = s.cowardice * (s.accelerating ? 2 : 1);
        bool threat = false;
        double threat_x = 0, threat_y = 0;  // the nearest threatening point
        for (int64_t o = static_cast<int64_t>(snakes.size()) - 1; o >= 0; --o) {
            const Snake& other = *snakes[static_cast<size_t>(o)];
            if (&other == &s) continue;
            int32_t k = 0;
            const double* px = other.points.xs();
            const double* py = other.points.ys();
            const uint8_t* pd = other.points.dyings();
            for (int64_t j = static_cast<int64_t>(other.points.size()) - 1; j >= 0; --j) {
                if (pd[j]) break;
                ++k;
                if (&other == me && k <= 2) continue;
                double d = chebyshev(px[j] - s.x, py[j] - s.y);
                if (d < range) {
                    if (!threat) s.target_change_time = rules::bot::afterThreat(clock.frame_time, platform.random());
                    range = d;
                    threat = true;
                    threat_x = px[j];
                    threat_y = py[j];
                }
            }
        }

        // 2. With nothing to flee, the side to veer to flips every 2 s.
        rules::bot::flipVeerSide(threat, clock.frame_time, s.avoidance_change_time, s.avoidance_direction);

        // 3. A new food target when it is time, or when someone is eating it.
        //    The target's place and its flag stay with the bot once the food
        //    has left the world.
        if (std::shared_ptr<Food> live = s.target_food.lock()) s.target_eaten = live->eaten;
        if (clock.frame_time > s.target_change_time || (s.has_target && s.target_eaten)) {
            int32_t best = -1;
            double bd = std::numeric_limits<double>::infinity();
            for (int32_t i = world.last_food; i >= 0; --i) {
                const Food& f = *world.foods[static_cast<size_t>(i)];
                if (f.eaten) continue;
                double d = chebyshev(f.x - s.x, f.y - s.y);
                if (d < bd) {
                    bd = d;
                    best = i;
                }
            }
            if (best >= 0) {
                const Food& f = *world.foods[static_cast<size_t>(best)];
                s.target_food = world.foods[static_cast<size_t>(best)];
                s.has_target = true;
                s.target_x = f.x;
                s.target_y = f.y;
                s.target_eaten = false;
                s.target_change_time = rules::bot::afterTarget(clock.frame_time, platform.random());
            }
        }

        // 4. Aggression: one bot at a time turns on a player of more than 7
        //    points; the longer the player, the sooner the next may.
        if (s.violent) {
            if (clock.frame_time > s.violence_ends) s.violent = false;
        } else if (rules::bot::mayTurnViolent(s.live_points > rules::bot::kMinPoints && me && me->live_points > rules::bot::kMinVictimPoints,
                                              clock.frame_time, violence_allowed_after, random)) {
            violence_allowed_after = rules::bot::violenceAllowedAfter(clock.frame_time, me->live_points);
            s.violent = true;
            s.violence_ends = rules::bot::violenceEnds(clock.frame_time, platform.random());
        }

        // 5. Excitement: a rare short burst of boost.
        rules::bot::excite(s.excited, s.excitement_ends, clock.frame_time, s.live_points > rules::bot::kMinPoints,
                           rules::bot::kOfflineExcitement, random);

        // 6. The boost wish.
        s.accelerating = s.violent || s.excited;

        // 7. Where to go.
        double a;
        if (threat) {
            a = rules::bot::fleeHeading(s.x, s.y, threat_x, threat_y, s.avoidance_direction);
        } else if (s.violent && me) {
            a = rules::bot::huntHeading(s.x, s.y, me->x, me->y, me->heading);
        } else if (s.has_target) {
            a = std::atan2(s.target_y - s.y, s.target_x - s.x);
        } else if (me) {
            a = std::atan2(me->y - s.y, me->x - s.x);
        } else {
            continue;
        }

        // 8. Turn toward it on the shorter side.
        a = wrapAngle(a);
        if (rules::bot::turnShorterWay(a, s.heading, s.turn_direction, s.wanted_heading)) s.eye_angle = a;
    }
}

void Offline::turnPlayer(double heading) {
    if (!world.snake) return;
    Snake& s = *world.snake;
    // The signed difference, into (-pi, pi]: the side of the shorter turn.
    double v = angleDiff(heading, s.heading);
    if (v == 0 || !std::isfinite(v)) return;
    s.turn_direction = v < 0 ? 1 : 2;
    s.wanted_heading = heading;
}
