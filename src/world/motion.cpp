// Snake motion: every frame each snake turns toward its wanted heading,
// moves its head, eases what is drawn of it and retires its faded tail; the
// offline game lays its body points (layPoint) between the head's move and
// the rest.
#include <cmath>
#include <utility>

#include "core/clock.hpp"
#include "world/world.hpp"
#include "rules/rules.hpp"
#include "world/ease_ring.hpp"

using rules::angleDiff;

namespace {

// Move v toward target by at most step, stopping on it.
void approach(double& v, double target, double step) {
    if (v < target) {
        v = std::min(target, v + step);
    } else if (v > target) {
        v = std::max(target, v - step);
    }
}

}  // namespace

// The world's motion pass: every snake, the newest first, moves its head and
// then eases, fades and ages what is drawn of it. (The offline game runs
// the same steps with its own between them: see the frame loop's moveSnakes.)
void World::moveWorldSnakes(const Clock& clock) {
    beginMotion();
    for (int64_t i = static_cast<int64_t>(snakes.size()) - 1; i >= 0; --i) {
        Snake& s = *snakes[static_cast<size_t>(i)];
        endMotion(static_cast<size_t>(i), moveHead(s, clock), clock);
    }
}

void World::beginMotion() { ++motion_pass; }

int64_t World::moveHead(Snake& s, const Clock& clock) {
    {
        // 1. This frame's turn step and head travel.
        double mang = snake_turn_rate * clock.frame_ticks * s.size_turn_factor * s.speed_turn_factor;
        double csp = std::min(s.speed * clock.frame_ticks / 4, static_cast<double>(s.max_step));

        // 2. Drawn speed and length.
        if (!s.dead) {
            if (s.in_view) {
                approach(s.drawn_speed, s.speed, 0.3 * clock.frame_ticks);
                if (s.drawn_speed > s.glow_start_speed) s.glow_phase += (s.drawn_speed - s.glow_start_speed) * clock.frame_ticks * 0.021;
                lengthRing(s).drain(clock.whole_ticks);
                s.drawn_length = s.target_length + s.length_offset;
            } else {
                s.drawn_length = s.target_length;
            }
        }

        // 3. Turning toward the wanted heading, dead or alive.
        rules::turnToward(s.heading, s.wanted_heading, s.turn_direction, mang);

        // 4. The eyes blend back from the laying direction.
        if (s.head_settle != 1) s.head_settle = std::min(1.0, s.head_settle + 0.03 * clock.frame_ticks);

        // 5. The head looks from the newest point to the head, at first along
        //    the step in which that point was laid.
        if (!s.points.empty()) {
            const SnakePoint p = std::as_const(s.points).back();
            double dx = (s.x + s.offset_x) - (p.x + p.offset_x) + p.step_x * (1 - s.head_settle);
            double dy = (s.y + s.offset_y) - (p.y + p.offset_y) + p.step_y * (1 - s.head_settle);
            s.wanted_head_angle = std::atan2(dy, dx);
        }

        // 6. The drawn head angle turns toward it at 0.1 rad per tick.
        if (!s.dead && s.head_angle != s.wanted_head_angle) {
            double d = angleDiff(s.wanted_head_angle, s.head_angle);
            if (d < 0) {
                s.head_turn_direction = 1;
            } else if (d > 0) {
                s.head_turn_direction = 2;
            }
        }
        if (s.head_turn_direction == 1 || s.head_turn_direction == 2) rules::turnToward(s.head_angle, s.wanted_head_angle, s.head_turn_direction, 0.1 * clock.frame_ticks);

        // 7. The newest point before any is laid this frame.
        int64_t last = static_cast<int64_t>(s.points.size()) - 1;

        // 8. The head moves on.
        if (!s.dead) {
            int k = angleIndex(s.heading);
            s.x += tables.cosines[static_cast<size_t>(k)] * csp;
            s.y += tables.sines[static_cast<size_t>(k)] * csp;
            s.travel += csp / rules::kPointSpacing;
        }

        return last;
    }
}

void World::endMotion(size_t index, int64_t last, const Clock& clock) {
    const int64_t i = static_cast<int64_t>(index);
    Snake& s = *snakes[index];
    {
        // 9. (Offline, the head's collision tests and the laying of a point
        //    come between moveHead and this.)

        if (clock.whole_ticks >= 1) {
            // 10.1 Faded tail points leave the body and go back to the pool.
            //      Dying points lead the body (retireTail marks the oldest
            //      live one): only that run is read, from its newest point
            //      down, as a look at every point would.
            int64_t dy = 0;
            const uint8_t* dying = s.points.dyings();
            while (dy <= last && dying[dy]) ++dy;
            for (int64_t j = dy - 1; j >= 0; --j) {
                double& da = s.points.dyingProgresses()[j];
                da += 0.0015 * clock.frame_ticks;
                if (da > 1) {
                    s.points.erase(static_cast<size_t>(j));
                    last--;
                }
            }

            // 10.2 Point corrections age and fade through tables.heading_ease (see
            //      Body::age). Every point's drawn position is noted on the
            //      way, for the drawing of this frame (see Snake::dxy).
            size_t np = s.points.size();
            if (s.drawn_points.size() < 2 * np) s.drawn_points.resize(2 * np);
            double* dxy = s.drawn_points.data();
            const double* px = s.points.xs();
            const double* py = s.points.ys();
            const double* pfx = s.points.offsetXs();
            const double* pfy = s.points.offsetYs();
            for (size_t j = static_cast<size_t>(last + 1); j < np; ++j) {  // laid this frame, not aged
                dxy[2 * j] = px[j] + pfx[j];
                dxy[2 * j + 1] = py[j] + pfy[j];
            }
            s.drawn_points_pass = motion_pass;
            s.points.age(clock.whole_ticks, clock.whole_half_ticks, LookupTables::kHeadingEaseSlots, tables.heading_ease.data(), static_cast<size_t>(last + 1), dxy);
        }

        // 11. The pupils drift toward where the snake looks.
        {
            int k = angleIndex(s.eye_angle);
            approach(s.pupil_x, s.pupil_travel * tables.cosines[static_cast<size_t>(k)], clock.frame_ticks / 6);
            approach(s.pupil_y, s.pupil_travel * tables.sines[static_cast<size_t>(k)], clock.frame_ticks / 6);
        }

        // 12. The head and heading rings drain.
        if (clock.whole_ticks >= 1) {
            headRing(s).drain(clock.whole_ticks);
            headingRing(s).drain(clock.whole_ticks);
        }

        // 13. Fading in after birth, out after death.
        if (s.dead) {
            s.death_fade += 0.02 * clock.frame_ticks;
            if (s.death_fade >= 1) {
                // Faded out: the record and its points are kept for later snakes.
                poolSnake(std::move(snakes[static_cast<size_t>(i)]));
                snakes.erase(snakes.begin() + i);
            }
        } else if (s.birth_fade != 1) {
            s.birth_fade = std::min(1.0, s.birth_fade + 0.015 * clock.frame_ticks);
        }
    }
}

// Lay a point at the head once it is a laying distance from the newest
// point `last`: the snake grows by a point or retires its tail, and the older
// points are pulled together behind the new one.
void World::layPoint(Snake& s, int32_t last) {
    if (last < 0 || last >= static_cast<int32_t>(s.points.size())) return;
    const double qx = s.points.xs()[last], qy = s.points.ys()[last];

    // 1, 2. Distance from the head to the newest point.
    double dx = s.x - qx, dy = s.y - qy;
    double ax = std::fabs(dx), ay = std::fabs(dy);
    double d;
    if (ax < 15 && ay < 15 && tables.cell_distances.size() == 65536) {
        d = tables.cell_distances[static_cast<size_t>(static_cast<int>(16 * ay) * 256 + static_cast<int>(16 * ax))];
    } else {
        d = std::sqrt(dx * dx + dy * dy);
    }
    if (!(d >= lay_distance)) return;

    // 3. Fullness buys a point; otherwise the tail gives one up.
    bool grew = false;
    if (s.fullness >= 1) {
        s.fullness -= 1;
        s.live_points += 1;
        grew = true;
    } else {
        retireTail(s);
    }

    // 4. The new point, at the head.
    {
        SnakePoint p = s.points[s.points.push(s.x, s.y)];
        p.step_x = p.x - qx;
        p.step_y = p.y - qy;
    }

    // 5. Tightening: from the third-newest point back, each point is pulled
    //    toward the one after it, by tightening/4, tightening/2, 3 tightening/4 and then tightening.
    int64_t a = static_cast<int64_t>(s.points.size()) - 3;
    if (a >= 1) {
        double* xs = s.points.xs();
        double* ys = s.points.ys();
        double f = 0;
        int n = 0;
        uint16_t move = s.in_view ? s.points.moveFor(2) : 0;
        // Each step pulls toward the point moved just before it: that one's
        // new place is carried along rather than read back.
        double ax = xs[a], ay = ys[a];
        for (int64_t j = a - 1; j >= 0; --j) {
            if (++n <= 4) f = tightening * n / 4;
            double ox = xs[j], oy = ys[j];
            double nx = ox + (ax - ox) * f, ny = oy + (ay - oy) * f;
            xs[j] = nx;
            ys[j] = ny;
            if (s.in_view) s.points.addCorrection(static_cast<size_t>(j), ox - nx, oy - ny, move);
            ax = nx;
            ay = ny;
        }
        s.points.moved();
    }

    // 6, 7. Size, and length when the snake grew.
    refreshSize(s);
    if (grew) updateLength(s);

    // 8. The head's phase restarts; drawn, it eases down from where it was.
    double c = s.travel;
    s.travel = 0;
    if (s.in_view) headRing(s).spread(head_chl, 1 - c, tables.position_ease);

    // 9. The eyes look along the step just laid.
    s.head_settle = 0;
}
