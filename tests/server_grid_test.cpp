// The server's grid of snakes against looking at every snake: on random
// crowded worlds, each player is shown the same snakes and every head tip
// touches the same bodies as a brute-force search finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "server/sv_world.hpp"

namespace {

// The cell column or row of a coordinate, within the arena's square of `n` cells of side `cell`.
int cellIndex(double v, double cell, int n) { return std::clamp(static_cast<int>(std::floor(v / cell)), 0, n - 1); }

// A snake is seen when its head or a body point lies in a cell that the
// square of half side `half` around the view centre touches.
std::vector<int32_t> bruteView(const sv::World& w, const sv::Player& p, double half) {
    int n = w.gn;
    double c = w.cell_size;
    int x1 = cellIndex(p.vx - half, c, n), x2 = cellIndex(p.vx + half, c, n);
    int y1 = cellIndex(p.vy - half, c, n), y2 = cellIndex(p.vy + half, c, n);
    auto inside = [&](double x, double y) {
        int cx = cellIndex(x, c, n), cy = cellIndex(y, c, n);
        return cx >= x1 && cx <= x2 && cy >= y1 && cy <= y2;
    };
    std::vector<int32_t> ids;
    for (auto& s : w.snakes) {
        if (s->dead) continue;
        bool seen = inside(s->xx, s->yy);
        for (const sv::Pt& q : s->pts) seen = seen || inside(q.x, q.y);
        if (seen) ids.push_back(s->id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The tip's path T1-T2 of `s` touches another live snake when its head or a
// body point P is within the gate 29 (sc + other sc) of T2 on both axes and
// closer than 0.975 x 29 / 2 x other sc to the path.
bool bruteTouches(const sv::World& w, const sv::Snake& s, double t1x, double t1y, double t2x, double t2y) {
    auto d2 = [&](double px, double py) {
        double dx = t2x - t1x, dy = t2y - t1y, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? std::clamp(((px - t1x) * dx + (py - t1y) * dy) / l2, 0.0, 1.0) : 0.0;
        double qx = t1x + dx * t - px, qy = t1y + dy * t - py;
        return qx * qx + qy * qy;
    };
    for (auto& op : w.snakes) {
        const sv::Snake& o = *op;
        if (&o == &s || o.dead) continue;
        double gate = 29 * (s.sc + o.sc), r = 0.975 * 29 / 2 * o.sc;
        auto hit = [&](double px, double py) {
            return std::max(std::fabs(px - t2x), std::fabs(py - t2y)) < gate && d2(px, py) < r * r;
        };
        if (hit(o.xx, o.yy)) return true;
        for (const sv::Pt& q : o.pts) {
            if (hit(q.x, q.y)) return true;
        }
    }
    return false;
}

}  // namespace

TEST(ServerGrid, ViewsAndCollisionsMatchLookingAtEverySnake) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        sv::Config cfg;
        cfg.bots = 0;
        cfg.arena_radius = 5000;
        cfg.seed = seed;
        cfg.view_radius = 900;
        sv::World w(cfg);
        std::mt19937 rng(seed);
        auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        // A crowd of wandering snakes, short and long, and players among them.
        // Some boost: they lose tail points on ticks when they lay none, and
        // the grid's runs of a body must follow that as well as a laid point.
        for (int i = 0; i < 120; ++i) {
            double a = uni(0, 6.283), d = uni(0, 3500);
            sv::Snake* s = w.addSnake(5000 + std::cos(a) * d, 5000 + std::sin(a) * d, uni(0, 6.283),
                                      static_cast<int32_t>(uni(2, i % 4 == 0 ? 300 : 40)), i % 9, "", -1);
            s->accelerating = i % 3 == 0;
        }
        std::vector<int> slots;
        std::vector<uint8_t> setup;
        for (int i = 0; i < 12; ++i) slots.push_back(w.login(i, "p" + std::to_string(i), 0, setup));

        size_t views = 0, touching = 0, tips = 0;
        double now = 0;
        for (int t = 0; t < 25; ++t) {
            now += cfg.tick_ms;
            for (int slot : slots) {
                uint8_t h = static_cast<uint8_t>(rng() % 251), b = rng() % 4 == 0 ? 253 : 254;
                w.clientMessage(slot, &h, 1, now);
                w.clientMessage(slot, &b, 1, now);
            }
            w.tick(now);
            w.flush(now);
            if (t == 20) {  // snakes born since the grid was built are found too
                for (int i = 0; i < 10; ++i) w.addSnake(uni(2000, 8000), uni(2000, 8000), uni(0, 6.283), 30, 1, "", -1);
            }
            for (auto& p : w.players) {
                if (!p.active) continue;
                EXPECT_EQ(w.snakesInView(p, false), bruteView(w, p, cfg.view_radius)) << "seed " << seed << " tick " << t;
                EXPECT_EQ(w.snakesInView(p, true), bruteView(w, p, cfg.view_radius + 400)) << "seed " << seed;
                views += bruteView(w, p, cfg.view_radius).size();
            }
            // Tips near random body points and heads of other snakes.
            for (int k = 0; k < 200; ++k) {
                const sv::Snake& s = *w.snakes[rng() % w.snakes.size()];
                const sv::Snake& o = *w.snakes[rng() % w.snakes.size()];
                if (s.dead || o.dead) continue;
                const sv::Pt& q = o.pts[rng() % o.pts.size()];
                double t2x = q.x + uni(-60, 60), t2y = q.y + uni(-60, 60);
                double t1x = t2x + uni(-120, 120), t1y = t2y + uni(-120, 120);  // up to a fast snake's step
                bool want = bruteTouches(w, s, t1x, t1y, t2x, t2y);
                EXPECT_EQ(w.touches(s, t1x, t1y, t2x, t2y), want) << "seed " << seed << " tick " << t;
                touching += want;
                ++tips;
            }
        }
        // The cases were not all empty or all hits.
        EXPECT_GT(views, 100u);
        EXPECT_GT(touching, tips / 10);
        EXPECT_LT(touching, tips * 9 / 10);
    }
}

// A player joins where no snake is within 400 units on either axis, even when
// a long body's bounding box covers the whole inner arena where players start.
TEST(ServerGrid, PlayersStartClearOfEveryBody) {
    sv::Config cfg;
    cfg.bots = 0;
    cfg.arena_radius = 5000;
    cfg.seed = 4;
    sv::World w(cfg);
    // A frame of points 42 apart around the square 2500..7500, held still.
    sv::Snake* f = w.addSnake(2500, 2500, 0, 2, 0, "frame", -1);
    ASSERT_NE(f, nullptr);
    f->frozen = true;
    f->pts.clear();
    for (double x = 2500; x < 7500; x += 42) f->pts.push_back({x, 2500});
    for (double y = 2500; y < 7500; y += 42) f->pts.push_back({7500, y});
    for (double x = 7500; x > 2500; x -= 42) f->pts.push_back({x, 7500});
    for (double y = 7500; y > 2530; y -= 42) f->pts.push_back({2500, y});
    f->xx = 2500;
    f->yy = 2530;  // the head closes the frame, nearer than a point spacing to the last point
    w.tick(cfg.tick_ms);
    w.flush(cfg.tick_ms);
    std::vector<uint8_t> setup;
    std::vector<sv::Pt> heads;
    for (int i = 0; i < 20; ++i) {
        int slot = w.login(1, "p", cfg.tick_ms, setup);
        ASSERT_GE(slot, 0);
        const sv::Snake& s = *w.players[static_cast<size_t>(slot)].snake;
        auto far = [&](double x, double y) { return std::max(std::fabs(x - s.xx), std::fabs(y - s.yy)) >= 400; };
        for (const sv::Pt& q : f->pts) ASSERT_TRUE(far(q.x, q.y)) << "join " << i << " at " << s.xx << "," << s.yy;
        ASSERT_TRUE(far(f->xx, f->yy));
        for (const sv::Pt& h : heads) EXPECT_TRUE(far(h.x, h.y)) << "join " << i;  // earlier players, born since the build
        heads.push_back({s.xx, s.yy});
    }
}
