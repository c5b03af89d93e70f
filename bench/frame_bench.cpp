/*
 * Times game frames run without input and averages the heap allocations made per frame.
 */
#include <benchmark/benchmark.h>

#include "alloc_counter.hpp"
#include "support/game_fixture.hpp"

static void BM_IdleFrame(benchmark::State& state) {
    GameFixture g;
    for (int i = 0; i < 120; ++i) g.frame(16.6);  // warm up pools and batches
    // Zeroed after the warm-up, so allocations that fill the pools don't raise the average.
    alloc_counter::reset();
    size_t frames = 0;
    for (auto _ : state) {
        g.frame(16.6);
        frames++;
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(alloc_counter::count()) / static_cast<double>(frames));
}
BENCHMARK(BM_IdleFrame);

BENCHMARK_MAIN();
