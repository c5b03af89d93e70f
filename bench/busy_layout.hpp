// The layout of the busy offline scene that the benchmarks (native and in
// the browser) share: 14 long bots, each coiled in a spiral of its own on a
// grid around the player, and food topped up to 150. Needs only a started
// offline game.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "core/main.hpp"

namespace busy {

inline void layBusyScene(Main& m, int points) {
    const double b = 60 / (2 * M_PI);  // 60 units between the turns of a coil
    int k = 0;
    for (int gy = 0; gy < 4; ++gy) {
        for (int gx = 0; gx < 4; ++gx) {
            if ((gx == 1 || gx == 2) && gy == 1) continue;  // room for the player
            double cx = m.arena_radius - 1350 + 900 * gx, cy = m.arena_radius - 1350 + 900 * gy;
            Body pts;
            double th = 0;
            for (int i = 0; i < points; ++i) {
                th = std::sqrt(2 * (50 + 24.0 * i) / b);
                pts.push(cx + b * th * std::cos(th), cy + b * th * std::sin(th));
            }
            th = std::sqrt(2 * (50 + 24.0 * points) / b);
            auto s = m.newSnake(100 + k, cx + b * th * std::cos(th), cy + b * th * std::sin(th), k, th + M_PI / 2,
                                &pts);
            s->speed = m.base_speed;
            s->speed_turn_factor = std::min(1.0, s->speed / m.speed_turn_divisor);
            s->cowardice = 200;
            m.refreshSize(*s);
            s->separation = s->target_separation;
            m.updateLength(*s);
            k++;
        }
    }
    while (m.last_food < 149) {
        double a = m.platform.random() * 2 * M_PI, d = 200 + 1200 * m.platform.random();
        m.newFood(std::floor(m.arena_radius + d * std::cos(a)), std::floor(m.arena_radius + d * std::sin(a)), 8, false, 1);
    }
}

}  // namespace busy
