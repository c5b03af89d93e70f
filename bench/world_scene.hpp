// The crowded world the drawing benchmarks share, on FakePlatform (no GPU):
// 60 snakes of 250 points, either coiled inside the view or crossing it in
// straight lines, 3000 settled food over 40 cells, 150 food growing in or
// flying to a mouth, 50 prey, and one cell rebuilt every frame as if a food
// had left it.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/game_fixture.hpp"

namespace world_scene {

constexpr double kCx = 20000, kCy = 20000;  // the view, well inside the arena

// A snake of `points` points 24 apart laid in a serpentine of rows of
// `per_row` points, `gap` apart, its head at the start of the first row.
inline std::shared_ptr<Snake> coiled(Main& m, int32_t id, double x0, double y0, int points, int per_row, double gap,
                              int32_t skin) {
    Body pts;
    for (int i = points - 1; i >= 0; --i) {  // oldest first
        int row = i / per_row, col = i % per_row;
        double x = row % 2 == 0 ? x0 - 24.0 * (col + 1) : x0 - 24.0 * (per_row - col);
        pts.push(x, y0 + gap * row);
    }
    auto s = m.newSnake(id, x0, y0, skin, 0, &pts);
    s->nick = "A long nickname no " + std::to_string(id);
    m.refreshSize(*s);
    s->separation = s->target_separation;
    s->birth_fade = 1;
    s->target_length = s->drawn_length = s->live_points;
    return s;
}

// A snake of `points` points 24 apart in a straight line behind its head,
// heading +x.
inline std::shared_ptr<Snake> straight(Main& m, int32_t id, double x0, double y0, int points, int32_t skin) {
    return coiled(m, id, x0, y0, points, points, 0, skin);  // one row
}

struct Scene {
    GameFixture g;
    Main& m = g.m;
    int frame_no = 0;

    // coiled: every snake lies wholly inside the view; otherwise the snakes
    // cross the view in straight lines 6000 units long, mostly outside it.
    explicit Scene(bool coil) {
        m.arena_radius = 40000;
        m.arena_edge = 0.98 * m.arena_radius;
        m.setMaxPoints(411);
        m.render.login_layer.visible = false;  // faded out, as in a game
        // 59 snakes coiled across the view, then the player's in its middle
        // (made last, so drawn on top).
        for (int k = 0; k < 59; ++k) {
            std::shared_ptr<Snake> s;
            if (coil) {
                s = coiled(m, 10 + k, kCx + 900 - (k / 10) * 30, kCy - 600 + (k % 10) * 40, 250, 75, 200, k % 39);
            } else {
                s = straight(m, 10 + k, kCx + 1000 + (k % 7) * 200, kCy - 580 + k * 20, 250, k % 39);
            }
            if (k % 6 == 0) s->drawn_speed = s->glow_start_speed + 2;  // some boost, for the glow
        }
        m.snake = coiled(m, 1, kCx, kCy, 250, 37, 60, 9);
        // 3000 settled food over 8 x 5 cells around the view.
        const double x0 = std::floor((kCx - 1920) / m.sector_size) * m.sector_size;
        const double y0 = std::floor((kCy - 1200) / m.sector_size) * m.sector_size;
        for (int i = 0; i < 3000; ++i) {
            int cell = i % 40;
            double x = x0 + (cell % 8) * 480 + std::fmod(i * 37.0, 470) + 5;
            double y = y0 + (cell / 8) * 480 + std::fmod(i * 53.0, 470) + 5;
            auto f = m.newFood(x, y, 5 + i % 10, false, i);
            f->cell_x = static_cast<int32_t>(x / m.sector_size);
            f->cell_y = static_cast<int32_t>(y / m.sector_size);
            f->grow_progress = 1;
            f->scale = f->last_scale = 1;
            m.render.joinCellBatch(*f);
        }
        // 150 food in motion: half growing in, half flying to a mouth.
        for (int i = 0; i < 150; ++i) {
            auto f = m.newFood(kCx - 600 + i * 8, kCy + 200, 8, i % 2 == 0, i);
            f->cell_x = static_cast<int32_t>(f->x / m.sector_size);
            f->cell_y = static_cast<int32_t>(f->y / m.sector_size);
            if (i % 2) {
                f->grow_progress = 1;
                f->eaten = true;
                f->eater = m.snakes[static_cast<size_t>(i % 60)];
            } else {
                f->grow_progress = 0.3;
            }
        }
        for (int i = 0; i < 50; ++i)
            m.newPrey(i, kCx - 500 + i * 20, kCy - 300, 10, i, 0, 0.5, 0.5, 0);
    }

    // One frame of the food and prey passes and the renderer, at a frame
    // step so small that nothing finishes growing or flying.
    void frame() {
        m.clock.frame_ticks = 1e-6;
        m.clock.whole_ticks = 0;
        // A food left one of the cells: its batch is rebuilt this frame.
        FoodBatch& b = *m.food_batches[static_cast<size_t>(frame_no++ % 40)];
        b.regenerating = true;
        m.movePreys(m.clock);
        m.render.animateFoods();
        m.redraw();
    }
};

}  // namespace world_scene
