// The busy offline scene the benchmarks share: the player among 14 long bots
// coiled around it and about 150 food, played through oef on FakePlatform.
#pragma once

#include <cmath>

#include "support/offline_fixture.hpp"

namespace busy {

// The player steered the way a finger circling slowly would.
inline void steerPlayer(Main& m, long frame) {
    if (m.snake && !m.snake->dead && frame % 60 == 0) {
        m.snake->wang = std::fmod(m.snake->ang + 0.5, 2 * M_PI);
        m.snake->dir = 2;
    }
}

// 14 bots of `points` points, each coiled in a spiral of its own on a grid
// around the player (inside the simulation rectangle), and food topped up to
// 150.
inline void busyScene(OfflineFixture& g, int points) {
    Main& m = g.m;
    g.start();
    g.frame(16.7);  // the renderer places the view and the simulation rectangle
    const double b = 60 / (2 * M_PI);  // 60 units between the turns of a coil
    int k = 0;
    for (int gy = 0; gy < 4; ++gy) {
        for (int gx = 0; gx < 4; ++gx) {
            if ((gx == 1 || gx == 2) && gy == 1) continue;  // room for the player
            double cx = m.grd - 1350 + 900 * gx, cy = m.grd - 1350 + 900 * gy;
            std::vector<std::unique_ptr<SnakePoint>> pts;
            double th = 0;
            for (int i = 0; i < points; ++i) {
                th = std::sqrt(2 * (50 + 24.0 * i) / b);
                auto p = m.takePoint();
                p->xx = cx + b * th * std::cos(th);
                p->yy = cy + b * th * std::sin(th);
                pts.push_back(std::move(p));
            }
            th = std::sqrt(2 * (50 + 24.0 * points) / b);
            auto s = m.newSnake(100 + k, cx + b * th * std::cos(th), cy + b * th * std::sin(th), k, th + M_PI / 2,
                                std::move(pts));
            s->sp = m.nsp1;
            s->spang = std::min(1.0, s->sp / m.spangdv);
            s->cowardice = 200;
            m.refreshSize(*s);
            s->sep = s->wsep;
            m.snl(*s);
            k++;
        }
    }
    while (m.foods_cm1 < 149) {
        double a = m.plat->random() * 2 * M_PI, d = 200 + 1200 * m.plat->random();
        m.newFood(std::floor(m.grd + d * std::cos(a)), std::floor(m.grd + d * std::sin(a)), 8, false, 1);
    }
}

// One frame of the game as the platform's loop runs it, with the player's
// finger moving.
inline void gameFrame(OfflineFixture& g, long n, double ms) {
    steerPlayer(g.m, n);
    g.frame(ms);
}

// A busy scene warmed up: 300 frames fill the pools and lists.
inline void warmBusyScene(OfflineFixture& g, int points, long& n) {
    busyScene(g, points);
    for (long k = 0; k < 300; ++k) gameFrame(g, n++, 16.7);
}

}  // namespace busy
