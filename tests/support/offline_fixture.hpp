// The game with an offline world set up, and small hand-made snakes in it.
#pragma once

#include <cmath>

#include "support/game_fixture.hpp"

struct OfflineFixture : GameFixture {
    // Set up an offline game as the offline play button does; then, when
    // `empty` is set, take everything out of it but the world constants, so
    // a test places exactly the snakes and food it needs.
    void start(bool empty = false) {
        m.startSinglePlayer();
        if (!empty) return;
        m.snakes.clear();
        m.live_snakes.clear();
        m.snake = nullptr;
        m.foods.clear();
        m.last_food = -1;
    }

    // A snake whose head is at (hx, hy) heading `ang`, with n points behind
    // it `gap` apart (tail first), set up whole as a birth does.
    std::shared_ptr<Snake> snakeAt(int32_t id, double hx, double hy, int n, double ang = 0, double gap = 42) {
        Body pts;
        for (int k = n; k >= 1; --k) pts.push(hx - k * gap * std::cos(ang), hy - k * gap * std::sin(ang));
        auto s = m.newSnake(id, hx, hy, 0, ang, &pts);
        s->eye_angle = s->wanted_heading = ang;
        s->speed = m.base_speed;
        s->speed_turn_factor = std::min(1.0, s->speed / m.speed_turn_divisor);
        m.refreshSize(*s);
        s->separation = s->target_separation;
        m.updateLength(*s);
        return s;
    }
};
