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
        double mang = snake_turn_rate * clock.frame_ticks * s.scang * s.spang;
        double csp = std::min(s.sp * clock.frame_ticks / 4, static_cast<double>(s.lay_distance));

        // 2. Drawn speed and length.
        if (!s.dead) {
            if (s.iiv) {
                approach(s.tsp, s.sp, 0.3 * clock.frame_ticks);
                if (s.tsp > s.fsp) s.sfr += (s.tsp - s.fsp) * clock.frame_ticks * 0.021;
                lengthRing(s).drain(clock.whole_ticks);
                s.cfl = s.tl + s.fl;
            } else {
                s.cfl = s.tl;
            }
        }

        // 3. Turning toward the wanted heading, dead or alive.
        rules::turnToward(s.ang, s.wang, s.dir, mang);

        // 4. The eyes blend back from the laying direction.
        if (s.ehl != 1) s.ehl = std::min(1.0, s.ehl + 0.03 * clock.frame_ticks);

        // 5. The head looks from the newest point to the head, at first along
        //    the step in which that point was laid.
        if (!s.pts.empty()) {
            const SnakePoint p = std::as_const(s.pts).back();
            double dx = (s.xx + s.fx) - (p.x + p.offset_x) + p.step_x * (1 - s.ehl);
            double dy = (s.yy + s.fy) - (p.y + p.offset_y) + p.step_y * (1 - s.ehl);
            s.wehang = std::atan2(dy, dx);
        }

        // 6. The drawn head angle turns toward it at 0.1 rad per tick.
        if (!s.dead && s.ehang != s.wehang) {
            double d = angleDiff(s.wehang, s.ehang);
            if (d < 0) {
                s.edir = 1;
            } else if (d > 0) {
                s.edir = 2;
            }
        }
        if (s.edir == 1 || s.edir == 2) rules::turnToward(s.ehang, s.wehang, s.edir, 0.1 * clock.frame_ticks);

        // 7. The newest point before any is laid this frame.
        int64_t last = static_cast<int64_t>(s.pts.size()) - 1;

        // 8. The head moves on.
        if (!s.dead) {
            int k = angleIndex(s.ang);
            s.xx += tables.cosines[static_cast<size_t>(k)] * csp;
            s.yy += tables.sines[static_cast<size_t>(k)] * csp;
            s.chl += csp / rules::kPointSpacing;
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
            const uint8_t* dying = s.pts.dyings();
            while (dy <= last && dying[dy]) ++dy;
            for (int64_t j = dy - 1; j >= 0; --j) {
                double& da = s.pts.dyingProgresses()[j];
                da += 0.0015 * clock.frame_ticks;
                if (da > 1) {
                    s.pts.erase(static_cast<size_t>(j));
                    last--;
                }
            }

            // 10.2 Point corrections age and fade through tables.heading_ease (see
            //      Body::age). Every point's drawn position is noted on the
            //      way, for the drawing of this frame (see Snake::dxy).
            size_t np = s.pts.size();
            if (s.dxy.size() < 2 * np) s.dxy.resize(2 * np);
            double* dxy = s.dxy.data();
            const double* px = s.pts.xs();
            const double* py = s.pts.ys();
            const double* pfx = s.pts.offsetXs();
            const double* pfy = s.pts.offsetYs();
            for (size_t j = static_cast<size_t>(last + 1); j < np; ++j) {  // laid this frame, not aged
                dxy[2 * j] = px[j] + pfx[j];
                dxy[2 * j + 1] = py[j] + pfy[j];
            }
            s.dxy_pass = motion_pass;
            s.pts.age(clock.whole_ticks, clock.whole_half_ticks, LookupTables::kHeadingEaseSlots, tables.heading_ease.data(), static_cast<size_t>(last + 1), dxy);
        }

        // 11. The pupils drift toward where the snake looks.
        {
            int k = angleIndex(s.eang);
            approach(s.rex, s.pma * tables.cosines[static_cast<size_t>(k)], clock.frame_ticks / 6);
            approach(s.rey, s.pma * tables.sines[static_cast<size_t>(k)], clock.frame_ticks / 6);
        }

        // 12. The head and heading rings drain.
        if (clock.whole_ticks >= 1) {
            headRing(s).drain(clock.whole_ticks);
            headingRing(s).drain(clock.whole_ticks);
        }

        // 13. Fading in after birth, out after death.
        if (s.dead) {
            s.dead_amt += 0.02 * clock.frame_ticks;
            if (s.dead_amt >= 1) {
                // Faded out: the record and its points are kept for later snakes.
                poolSnake(std::move(snakes[static_cast<size_t>(i)]));
                snakes.erase(snakes.begin() + i);
            }
        } else if (s.alive_amt != 1) {
            s.alive_amt = std::min(1.0, s.alive_amt + 0.015 * clock.frame_ticks);
        }
    }
}

// Lay a point at the head once it is a laying distance from the newest
// point `last`: the snake grows by a point or retires its tail, and the older
// points are pulled together behind the new one.
void World::layPoint(Snake& s, int32_t last) {
    if (last < 0 || last >= static_cast<int32_t>(s.pts.size())) return;
    const double qx = s.pts.xs()[last], qy = s.pts.ys()[last];

    // 1, 2. Distance from the head to the newest point.
    double dx = s.xx - qx, dy = s.yy - qy;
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
    if (s.fam >= 1) {
        s.fam -= 1;
        s.sct += 1;
        grew = true;
    } else {
        retireTail(s);
    }

    // 4. The new point, at the head.
    {
        SnakePoint p = s.pts[s.pts.push(s.xx, s.yy)];
        p.step_x = p.x - qx;
        p.step_y = p.y - qy;
    }

    // 5. Tightening: from the third-newest point back, each point is pulled
    //    toward the one after it, by tightening/4, tightening/2, 3 tightening/4 and then tightening.
    int64_t a = static_cast<int64_t>(s.pts.size()) - 3;
    if (a >= 1) {
        double* xs = s.pts.xs();
        double* ys = s.pts.ys();
        double f = 0;
        int n = 0;
        uint16_t move = s.iiv ? s.pts.moveFor(2) : 0;
        // Each step pulls toward the point moved just before it: that one's
        // new place is carried along rather than read back.
        double ax = xs[a], ay = ys[a];
        for (int64_t j = a - 1; j >= 0; --j) {
            if (++n <= 4) f = tightening * n / 4;
            double ox = xs[j], oy = ys[j];
            double nx = ox + (ax - ox) * f, ny = oy + (ay - oy) * f;
            xs[j] = nx;
            ys[j] = ny;
            if (s.iiv) s.pts.addCorrection(static_cast<size_t>(j), ox - nx, oy - ny, move);
            ax = nx;
            ay = ny;
        }
        s.pts.moved();
    }

    // 6, 7. Size, and length when the snake grew.
    refreshSize(s);
    if (grew) updateLength(s);

    // 8. The head's phase restarts; drawn, it eases down from where it was.
    double c = s.chl;
    s.chl = 0;
    if (s.iiv) headRing(s).spread(head_chl, 1 - c, tables.position_ease);

    // 9. The eyes look along the step just laid.
    s.ehl = 0;
}
