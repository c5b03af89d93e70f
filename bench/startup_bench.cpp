// Start-up cost of the atlas on FakePlatform (no GPU): every picture, the
// glyphs and the packing, and the whole of rootCreated around them.
#include <benchmark/benchmark.h>

#include "core/shell.hpp"
#include "core/main.hpp"
#include "platform/fake_platform.hpp"
#include "support/game_fixture.hpp"

// Times deliver_root() alone: building the fixture, addedToStage() and install() must come first,
// so they run with the clock paused, on a new Unbuilt for each iteration.
static void BM_RootCreated(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto u = std::make_unique<Unbuilt>();
        u->shell.addedToStage();
        u->shell.install(u->m);
        state.ResumeTiming();
        u->fp.deliver_root();
        benchmark::DoNotOptimize(u->m.screens.built_game);
        state.PauseTiming();
        // Destroyed here while the clock is paused; left to the end of the scope, u would be torn
        // down after ResumeTiming() and its cost counted.
        u.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RootCreated)->Unit(benchmark::kMillisecond);

// The pictures, the glyphs and the packing, as rootCreated runs them.
static void BM_ArtGlyphsAndPacking(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto u = std::make_unique<Unbuilt>();
        state.ResumeTiming();
        // Sheet 0 is requested inside the timed part here, while the two narrower benchmarks below
        // request it before their clock starts.
        u->m.render.ensureSheet(0);
        u->m.render.startTextures();
        u->m.render.makeArtTextures();
        u->m.render.makeGlyphs();
        u->m.render.finishTextures(u->m.screens.game_scale);
        // Reading the size through DoNotOptimize makes the compiler treat the result as used.
        benchmark::DoNotOptimize(u->m.render.sheet_textures.size());
        state.PauseTiming();
        u.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ArtGlyphsAndPacking)->Unit(benchmark::kMillisecond);

static void BM_ArtPicturesOnly(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto u = std::make_unique<Unbuilt>();
        u->m.render.ensureSheet(0);
        state.ResumeTiming();
        // Runs without startTextures() or finishTextures(), so their cost stays out of this
        // figure.
        u->m.render.makeArtTextures();
        state.PauseTiming();
        u.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ArtPicturesOnly)->Unit(benchmark::kMillisecond);

static void BM_Glyphs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto u = std::make_unique<Unbuilt>();
        u->m.render.ensureSheet(0);
        // Called while paused, so work gameFont() does here is not charged to makeGlyphs().
        u->m.render.gameFont();
        state.ResumeTiming();
        u->m.render.makeGlyphs();
        state.PauseTiming();
        u.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Glyphs)->Unit(benchmark::kMillisecond);
