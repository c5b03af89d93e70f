// A frame of an offline game with a finger dragging the steering arrow and
// the boost button held: the touch handlers, the steering, the arrows and
// the heads-up lines. Reports the time per frame and allocations per frame.
#include <benchmark/benchmark.h>

#include <cmath>

#include "alloc_counter.hpp"
#include "support/game_fixture.hpp"

static void BM_SteeringFrame(benchmark::State& state) {
    GameFixture g;
    Main& m = g.m;
    for (int i = 0; i < 8; ++i) g.frame(16.6);
    m.input.control_mode = mode_arrow;
    m.setMaxPoints(411);
    m.arena_radius = 21600;
    m.single_player = true;
    m.snake = m.newSnake(1, m.arena_radius, m.arena_radius, 0, 0);
    m.rank = 3;
    m.snake_count = 50;
    double k = m.screens.game_scale;
    g.fp.touch_begin(1, (m.screens.half_width + m.input.boost_x) / k, (m.screens.half_height + m.input.boost_y) / k);  // boost held
    g.fp.touch_begin(2, (m.screens.half_width - 200) / k, (m.screens.half_height - 100) / k);      // the arrow's finger
    double t = 0;
    auto step = [&] {
        t += 0.05;
        g.fp.touch_move(2, (m.screens.half_width - 200 + 60 * std::cos(t)) / k, (m.screens.half_height - 100 + 60 * std::sin(t)) / k);
        m.length_lines_stale = true;  // the length lines laid every frame: the worst case
        g.frame(16.6);
    };
    for (int i = 0; i < 120; ++i) step();  // warm up pools and batches
    alloc_counter::reset();
    size_t frames = 0;
    for (auto _ : state) {
        step();
        frames++;
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(alloc_counter::count()) / static_cast<double>(frames));
}
BENCHMARK(BM_SteeringFrame);
