// What the fleet's day's longest costs an arena of 1,000 players: the
// records' pump on the server's loop with a live PostgreSQL connection (per
// 40 ms tick), and a record heard from another arena, told to every player.
//
//   ./build/kriddle_bench --benchmark_filter=Records
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/sv_records.hpp"
#include "server/sv_world.hpp"
#include "support/postgres_server.hpp"

namespace {

constexpr int kPlayers = 1000;

std::unique_ptr<sv::World> crowd() {
    sv::Config c;
    c.arena_radius = 16000;
    c.bots = 0;
    c.max_players = kPlayers;
    c.seed = 3;
    auto w = std::make_unique<sv::World>(c);
    std::vector<uint8_t> setup;
    for (int i = 0; i < kPlayers; ++i) w->login(0, "p" + std::to_string(i), 0, setup);
    for (auto& p : w->players) p.out.clear();
    return w;
}

// The pump's time over one tick of the server's loop, the connection up and idle
// (its heartbeat included), and once with a record to store each tick.
void RecordsPumpPerTick(benchmark::State& state) {
    static PostgresServer pg;
    if (!pg.ok()) {
        state.SkipWithError(pg.why_not.c_str());
        return;
    }
    bool storing = state.range(0) != 0;
    auto w = crowd();
    asio::io_context io;
    sv::FleetRecords rec(io, *w, pg.url(), {});
    std::string err;
    if (!rec.start(err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    for (int i = 0; i < 250 && !rec.connected(); ++i) io.run_for(std::chrono::milliseconds(20));
    if (!rec.connected()) {
        state.SkipWithError("no connection");
        return;
    }
    io.run_for(std::chrono::milliseconds(200));
    double us0 = rec.pumpMicros();
    int32_t parts = 10;
    for (auto _ : state) {
        if (storing) {
            sv::Longest l{w->today(), ++parts, 0, "bench", ""};
            ++w->title;
            w->longest = l;
            if (w->on_longest) w->on_longest(l);
        }
        io.run_for(std::chrono::milliseconds(40));
    }
    state.counters["records_us_per_tick"] =
        benchmark::Counter((rec.pumpMicros() - us0) / static_cast<double>(state.iterations()));
    rec.stop();
}
BENCHMARK(RecordsPumpPerTick)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMillisecond);

// Another arena's record: every one of the 1,000 players is told.
void RecordsHeardToEveryPlayer(benchmark::State& state) {
    auto w = crowd();
    sv::Longest l{w->today(), 500, 0.5, "elsewhere", "a message from another arena"};
    for (auto _ : state) {
        w->takeLongest(l, true);
        for (auto& p : w->players) {
            p.out.clear();
            p.first_msg = SIZE_MAX;
        }
    }
}
BENCHMARK(RecordsHeardToEveryPlayer)->Unit(benchmark::kMicrosecond);

}  // namespace
