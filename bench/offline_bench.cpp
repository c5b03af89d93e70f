// The offline game, whole frames through Main::frame: a busy scene (the player, 14
// long bots, about 150 food) with the 100 ms tick, the bots' threat scans and
// the collision sweep; and a 20-minute game for memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "alloc_counter.hpp"
#include "busy_scene.hpp"

namespace {

using namespace busy;

// Peak and current resident set of this process, kB (0 where unknown).
void rss(double& peak_kb, double& now_kb) {
    peak_kb = now_kb = 0;
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") in >> peak_kb;
        if (key == "VmRSS:") in >> now_kb;
    }
}

// The player's game is over (its death screen is up or the login is back).
bool gameOver(const Main& m) { return !m.playing || m.screens.death_time != -1 || !m.snake || m.snake->dead; }

// Steady frames of the busy scene. A frame in which the player dies ends the
// game (the death screen, then the login and an empty world): it is left
// out, and the scene is built and warmed up again outside the measurement.
// Every steady frame is counted: the first after a new scene as well.
void BM_OfflineBusyFrame(benchmark::State& state) {
    const int body = static_cast<int>(state.range(0));
    long n = 0;
    OfflineFixture g;
    const Main& m = g.m;
    warmBusyScene(g, body, n);
    size_t frames = 0, points = 0, snakes = 0, foods = 0, allocs = 0, restarts = 0;
    for (auto _ : state) {
        if (gameOver(m)) {
            // The death screen runs its course; then the same game (its pools
            // kept) plays the scene again.
            state.PauseTiming();
            while (m.playing || m.screens.death_time != -1) gameFrame(g, n++, 16.7);
            warmBusyScene(g, body, n);
            restarts++;
            state.ResumeTiming();
        }
        size_t a0 = alloc_counter::count();
        gameFrame(g, n++, 16.7);
        size_t a1 = alloc_counter::count();
        if (gameOver(m)) continue;  // the dying frame
        allocs += a1 - a0;
        frames++;
        snakes += m.snakes.size();
        foods += m.foods.size();
        for (const auto& s : m.snakes) points += s->points.size();
    }
    double f = static_cast<double>(std::max<size_t>(frames, 1));
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / f;
    state.counters["snakes"] = static_cast<double>(snakes) / f;
    state.counters["points"] = static_cast<double>(points) / f;
    state.counters["foods"] = static_cast<double>(foods) / f;
    state.counters["restarts"] = static_cast<double>(restarts);
}
BENCHMARK(BM_OfflineBusyFrame)->Arg(150)->Arg(300)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// Twenty minutes of frames at 60 a second: the player circles, dies and
// plays again once the login is back; bots are born, eat, boost and die.
void BM_OfflineTwentyMinutes(benchmark::State& state) {
    for (auto _ : state) {
        OfflineFixture g;
        Main& m = g.m;
        g.fp.rng.seed(static_cast<uint64_t>(state.range(0)));
        g.start();
        double peak2 = 0, now2 = 0, peak20 = 0, now20 = 0;
        size_t allocs_after_2 = 0;
        int games = 1;
        const long total = 72000, two = 7200;
        for (long i = 0; i < total; ++i) {
            gameFrame(g, i, 1000.0 / 60);
            // Back at the login once the death screen has faded: play again.
            if (!m.playing && m.screens.death_time == -1) {
                m.startSinglePlayer();
                games++;
            }
            if (i + 1 == two) {
                rss(peak2, now2);
                allocs_after_2 = alloc_counter::count();
            }
        }
        rss(peak20, now20);
        state.counters["rss_peak_kb_2min"] = peak2;
        state.counters["rss_peak_kb_20min"] = peak20;
        state.counters["rss_kb_2min"] = now2;
        state.counters["rss_kb_20min"] = now20;
        state.counters["games"] = games;
        state.counters["allocs_per_frame_after_2min"] =
            static_cast<double>(alloc_counter::count() - allocs_after_2) / static_cast<double>(total - two);
    }
}
BENCHMARK(BM_OfflineTwentyMinutes)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
