// Soak: an hour of game time of the offline game, run as fast as the machine
// goes on FakePlatform with the clock advanced by hand at 60 frames a second.
// The game starts the way `kriddle --play offline` starts it; the player's
// finger circles slowly, and after each death the offline button is tapped
// again 3 s later. Once a game minute the resident set and the live objects
// (snakes, points, foods, prey, the point pool, segment records, food cell
// batches and the drawing batches' capacities) are sampled.
//
// Counters: the peak resident set at the end of the warm-up (5 game minutes)
// and at the end, the growth between them, and the largest of each count.
// KRIDDLE_SOAK_MINUTES sets the game time (default 60); KRIDDLE_SOAK_CSV names
// a file for the samples, one line a minute.
//
//   build/kriddle_bench --benchmark_filter=BM_SoakOffline
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "alloc_counter.hpp"
#include "core/kriddle_v2.hpp"
#include "core/main.hpp"
#include "platform/fake_platform.hpp"

namespace {

struct Sample {
    double minute = 0;
    double rss_kb = 0, peak_kb = 0;
    double snakes = 0, points = 0, foods = 0, preys = 0;
    double pool_held = 0, pool_slots = 0, segs = 0, cells = 0;
    double batch_quads_cap = 0;  // vertex capacity of every drawing batch, in quads
    double allocs = 0;           // allocations since the previous sample
    double games = 0;
};

void rss(double& peak_kb, double& now_kb) {
    peak_kb = now_kb = 0;
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") in >> peak_kb;
        if (key == "VmRSS:") in >> now_kb;
    }
}

double batchCap(const gfx::Batch& b) { return static_cast<double>(b.verts.capacity()) / 4; }

Sample sample(Main& m, double minute, int games) {
    Sample s;
    s.minute = minute;
    rss(s.peak_kb, s.rss_kb);
    s.snakes = static_cast<double>(m.snakes.size());
    for (const auto& sn : m.snakes) s.points += static_cast<double>(sn->pts.size());
    s.foods = m.foods_cm1 + 1;
    s.preys = m.preys_cm1 + 1;
    s.pool_held = m.points_dp.end_pos;
    s.pool_slots = m.points_dp.len;
    s.segs = static_cast<double>(m.segs.size());
    s.cells = static_cast<double>(m.food_batches.size());
    for (const gfx::Batch* b : {&m.snake_batch, &m.snake_add_batch, &m.moving_food_batch, &m.arrow_batch,
                                &m.arrow_add_batch, &m.highscore_batch, &m.length_batch, &m.victor_batch})
        s.batch_quads_cap += batchCap(*b);
    for (const auto& fb : m.food_batches) s.batch_quads_cap += batchCap(fb->batch);
    s.games = games;
    return s;
}

// The game as the executable starts it with --play offline, on a hand clock.
struct SoakGame {
    FakePlatform fp;
    KriddleV2 shell{fp};
    std::unique_ptr<Main> m;
    explicit SoakGame(uint64_t seed) : fp(seed) {
        shell.options.play = "offline";
        shell.addedToStage();
        m = std::make_unique<Main>(fp, shell, true, false, true);
        shell.install(*m);
        fp.deliver_root();
    }
    void frame(double ms) {
        fp.now_ms += ms;
        fp.run_due();
        fp.deliver_root();
        m->oef();
    }
};

void BM_SoakOffline(benchmark::State& state) {
    double minutes = 60;
    if (const char* e = std::getenv("KRIDDLE_SOAK_MINUTES")) minutes = std::max(1.0, std::atof(e));
    const char* csv_path = std::getenv("KRIDDLE_SOAK_CSV");
    const double warm_minutes = std::min(5.0, minutes);
    for (auto _ : state) {
        SoakGame g(static_cast<uint64_t>(state.range(0)));
        Main& m = *g.m;
        if (!m.single_player || !m.snake) {
            state.SkipWithError("--play offline did not start an offline game");
            return;
        }
        const long per_minute = 3600;
        const long total = static_cast<long>(minutes * per_minute);
        const double frame_ms = 1000.0 / 60;
        int games = 1;
        std::vector<Sample> samples;
        samples.push_back(sample(m, 0, games));
        alloc_counter::reset();
        Sample warm, most;
        for (long i = 0; i < total; ++i) {
            // A finger circling slowly.
            if (m.snake && !m.snake->dead && i % 60 == 0) {
                m.snake->wang = std::fmod(m.snake->ang + 0.5, 2 * M_PI);
                m.snake->dir = 2;
            }
            g.frame(frame_ms);
            if (m.snake && m.snake->dead && m.ctm - m.dead_mtm > 3000) {
                m.startSinglePlayer();  // the offline play button again
                games++;
            }
            if ((i + 1) % per_minute == 0) {
                Sample s = sample(m, static_cast<double>(i + 1) / per_minute, games);
                s.allocs = static_cast<double>(alloc_counter::count());
                alloc_counter::reset();
                samples.push_back(s);
                if (s.minute == warm_minutes) warm = s;
                most.snakes = std::max(most.snakes, s.snakes);
                most.points = std::max(most.points, s.points);
                most.foods = std::max(most.foods, s.foods);
                most.preys = std::max(most.preys, s.preys);
                most.pool_slots = std::max(most.pool_slots, s.pool_slots);
                most.segs = std::max(most.segs, s.segs);
                most.cells = std::max(most.cells, s.cells);
                most.batch_quads_cap = std::max(most.batch_quads_cap, s.batch_quads_cap);
            }
        }
        const Sample& last = samples.back();
        state.counters["game_minutes"] = minutes;
        state.counters["games"] = games;
        state.counters["rss_peak_kb_warm"] = warm.peak_kb;
        state.counters["rss_peak_kb_end"] = last.peak_kb;
        state.counters["rss_peak_growth_kb"] = last.peak_kb - warm.peak_kb;
        state.counters["rss_kb_warm"] = warm.rss_kb;
        state.counters["rss_kb_end"] = last.rss_kb;
        state.counters["snakes_max"] = most.snakes;
        state.counters["points_max"] = most.points;
        state.counters["foods_max"] = most.foods;
        state.counters["preys_max"] = most.preys;
        state.counters["pool_slots_warm"] = warm.pool_slots;
        state.counters["pool_slots_end"] = last.pool_slots;
        state.counters["segs_warm"] = warm.segs;
        state.counters["segs_end"] = last.segs;
        state.counters["cells_warm"] = warm.cells;
        state.counters["cells_end"] = last.cells;
        state.counters["batch_quads_cap_warm"] = warm.batch_quads_cap;
        state.counters["batch_quads_cap_end"] = last.batch_quads_cap;
        double late_allocs = 0;
        for (const Sample& s : samples)
            if (s.minute > warm_minutes) late_allocs += s.allocs;
        state.counters["allocs_per_frame_after_warm"] =
            minutes > warm_minutes ? late_allocs / ((minutes - warm_minutes) * per_minute) : 0;

        if (csv_path && *csv_path) {
            std::FILE* f = std::fopen(csv_path, "w");
            if (f) {
                std::fprintf(f, "minute,rss_kb,peak_kb,snakes,points,foods,preys,pool_held,pool_slots,segs,cells,"
                                "batch_quads_cap,allocs,games\n");
                for (const Sample& s : samples)
                    std::fprintf(f, "%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g\n", s.minute, s.rss_kb, s.peak_kb,
                                 s.snakes, s.points, s.foods, s.preys, s.pool_held, s.pool_slots, s.segs, s.cells,
                                 s.batch_quads_cap, s.allocs, s.games);
                std::fclose(f);
            }
        }
    }
}
BENCHMARK(BM_SoakOffline)->Arg(7)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
