// The snake motion pass (with the offline collision and edge tests of every
// head against every other body): 60 snakes of 300 points each crawling in circles in
// an offline game, in view (so every display smoothing runs), laying a point
// and retiring one every few frames. After warm-up a frame should allocate
// nothing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "alloc_counter.hpp"
#include "support/game_fixture.hpp"

namespace {

void makeCrawlers(Main& m, int snakes, int points) {
    m.setMaxPoints(411);
    m.single_player = true;
    // One snake to a row, rows 3000 apart, all well inside a large arena:
    // the offline collision and edge tests run but nothing meets anything.
    m.arena_radius = 200000;
    m.arena_edge = 0.98 * m.arena_radius;
    for (int k = 0; k < snakes; ++k) {
        double x0 = m.arena_radius - 4000, y0 = m.arena_radius + (k - snakes / 2) * 3000.0;
        Body pts;
        for (int i = 0; i < points; ++i) pts.push(x0 + i * 24, y0);
        auto s = m.newSnake(10 + k, x0 + (points - 1) * 24 + 10, y0, k, 0, &pts);
        s->speed = m.base_speed;
        s->speed_turn_factor = std::min(1.0, s->speed / m.speed_turn_divisor);
        m.refreshSize(*s);
        s->separation = s->target_separation;
        m.updateLength(*s);
        s->in_view = true;
    }
}

// Keep every snake turning toward larger angles, so it circles in place.
void steer(Main& m) {
    for (auto& s : m.snakes) {
        s->wanted_heading = std::fmod(s->heading + 1, 2 * M_PI);
        s->turn_direction = 2;
    }
}

void BM_SnakeMotion(benchmark::State& state) {
    GameFixture g;
    Main& m = g.m;
    const int snakes = static_cast<int>(state.range(0)), points = static_cast<int>(state.range(1));
    makeCrawlers(m, snakes, points);
    auto frame = [&] {
        g.fp.now_ms += 16.6;
        m.frameClock();
        steer(m);
        m.moveSnakes();
    };
    for (int i = 0; i < 600; ++i) frame();  // warm up: pools, point lists, correction lists
    size_t points_before = 0;
    for (auto& s : m.snakes) points_before += s->points.size();

    alloc_counter::reset();
    size_t frames = 0;
    for (auto _ : state) {
        frame();
        frames++;
    }
    size_t allocs = alloc_counter::count();
    size_t points_after = 0;
    for (auto& s : m.snakes) points_after += s->points.size();
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
    state.counters["allocs_total"] = static_cast<double>(allocs);
    state.counters["points"] = static_cast<double>(points_after);
    state.counters["points_drift"] = static_cast<double>(points_after) - static_cast<double>(points_before);
    state.counters["snakes"] = static_cast<double>(m.snakes.size());
}
BENCHMARK(BM_SnakeMotion)->Args({60, 300})->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnakeMotion)->Args({100, 200})->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The offline collision test alone: every snake's head tested against every
// other body once per frame, as the motion pass does. Args: snakes, points,
// layout (0: one snake to a row, rows 3000 apart, as above; 1: crowded,
// parallel bodies 80 apart in one block, so every head lies within the gate
// of several other bodies). Nothing touches anything.
void BM_OfflineCollisions(benchmark::State& state) {
    GameFixture g;
    Main& m = g.m;
    const int snakes = static_cast<int>(state.range(0)), points = static_cast<int>(state.range(1));
    const bool crowded = state.range(2) == 1;
    m.setMaxPoints(411);
    m.single_player = true;
    m.arena_radius = 200000;
    m.arena_edge = 0.98 * m.arena_radius;
    for (int k = 0; k < snakes; ++k) {
        double x0 = m.arena_radius - 4000, y0 = m.arena_radius + (k - snakes / 2) * (crowded ? 80.0 : 3000.0);
        Body pts;
        for (int i = 0; i < points; ++i) pts.push(x0 + i * 24, y0);
        auto s = m.newSnake(10 + k, x0 + (points - 1) * 24 + 10, y0, k, 0, &pts);
        m.refreshSize(*s);
    }
    size_t deaths = 0;
    for (auto _ : state) {
        for (auto& s : m.snakes) {
            s->has_last_tip = false;  // each frame's sweep is the tip alone
            m.offline.collideSnake(*s);
            deaths += s->dead;
        }
    }
    state.counters["deaths"] = static_cast<double>(deaths);
    state.counters["gate"] = 29 * 2 * m.snakes.front()->scale;
}
BENCHMARK(BM_OfflineCollisions)
    ->Args({15, 1000, 0})
    ->Args({60, 300, 0})
    ->Args({60, 1000, 0})
    ->Args({15, 1000, 1})
    ->Args({60, 300, 1})
    ->Args({60, 1000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
