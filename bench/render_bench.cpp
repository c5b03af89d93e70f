// The world renderer with the food and prey passes on a busy scene, on the
// fake platform (no GPU): 60 snakes of 250 points coiled inside the view,
// 3000 settled food over 40 cells, 150 food growing in or flying to a mouth,
// 50 prey, and one cell rebuilt every frame as if a food had left it. Names
// are longer than a string keeps without the heap. After warm-up a frame
// should allocate nothing; the counters report the draw calls and quads the
// frame leaves for the GPU.
#include <benchmark/benchmark.h>

#include <cmath>

#include "alloc_counter.hpp"
#include "world_scene.hpp"

namespace {

using world_scene::Scene;

void BM_WorldFrame(benchmark::State& state) {
    Scene sc(state.range(0) == 1);
    for (int i = 0; i < 200; ++i) sc.frame();  // warm up: segments, batches
    alloc_counter::reset();
    size_t frames = 0;
    for (auto _ : state) {
        sc.frame();
        frames++;
    }
    size_t allocs = alloc_counter::count();
    Main& m = sc.m;
    gfx::DrawStats all = gfx::countDraws(*m.render.root_layer);
    gfx::DrawStats game = gfx::countDraws(m.render.game_layer);
    size_t drawn = 0;
    for (auto& s : m.snakes) drawn += s->in_view;
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
    state.counters["draws"] = static_cast<double>(all.draw_calls);
    state.counters["draws_world"] = static_cast<double>(game.draw_calls);
    state.counters["quads_world"] = static_cast<double>(game.quads);
    state.counters["snake_quads"] = static_cast<double>(m.render.snake_batch.numQuads());
    state.counters["snakes_drawn"] = static_cast<double>(drawn);
    state.counters["seg_pool"] = static_cast<double>(m.render.segments.size());
    state.counters["cells"] = static_cast<double>(m.food_batches.size());
}
// 1: every snake coiled wholly in view (the worst case); 0: crossing it.
BENCHMARK(BM_WorldFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
