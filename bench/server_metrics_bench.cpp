// What the metrics cost the server's one thread, against the tick they ride
// on, at 1,000 players: a real server's connections with no socket
// (Conn::tap) that log in, steer and ping, and its world ticking. Three
// parts are timed on this thread's CPU clock:
//   - the tick (GameServer's step: the world, every player's messages),
//   - the metrics' share of each tick: one histogram sample, and the counts
//     of a read and of a write for every player,
//   - one scrape of /metrics (the registry brought up to date, serialized),
//     paid once per scrape interval: 15 s is 375 ticks of 40 ms.
// share_pct is the metrics' cost as a part of the tick with a scrape every
// 15 s; share_1s_scrape_pct with a scrape every second.
//
//   taskset -c 12 ./build/kriddle_bench --benchmark_filter=ServerMetrics
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstring>
#include <random>

#include "server/sv_net.hpp"

namespace {

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void feed(sv::Conn& c, const std::vector<uint8_t>& bytes) {
    std::memcpy(c.rd.data(), bytes.data(), bytes.size());
    c.onRead(asio::error_code(), bytes.size());
}

void BM_ServerMetricsCost(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int ticks = 250;
    for (auto _ : state) {
        sv::ServerConfig c;
        c.http_port = -1;
        c.world.bots = 12;
        c.world.arena_radius = 32000;
        c.world.max_players = 4000;
        c.world.seed = 3;
        c.max_per_address = 1 << 20;
        c.max_waiting = 1 << 20;
        c.flood_burst = 1e9;
        sv::GameServer::Impl srv(c);
        srv.clock_ms = 0;
        std::vector<std::vector<uint8_t>> taps(static_cast<size_t>(n));
        std::mt19937 rng(11);
        for (int i = 0; i < n; ++i) {
            srv.admit(asio::ip::tcp::socket(srv.io), sv::ConnKind::game, &taps[static_cast<size_t>(i)]);
            std::string nick = "load" + std::to_string(rng() % 1000);
            std::vector<uint8_t> login = {0, 0, 0, static_cast<uint8_t>(3 + nick.size()), 115, 8,
                                          static_cast<uint8_t>(rng() % 39)};
            login.insert(login.end(), nick.begin(), nick.end());
            feed(*srv.conns.back(), login);
        }
        double tick_ms = 0, count_ms = 0;
        for (int t = 0; t < 50 + ticks; ++t) {
            // Like players: a heading now and then, a ping every 300 ms.
            for (auto& conn : srv.conns) {
                if (conn->closed || conn->slot < 0) continue;
                if (rng() % 8 == 0) feed(*conn, {0, 1, static_cast<uint8_t>(rng() % 251)});
                if (t % 8 == 0) feed(*conn, {0, 1, 251});
            }
            srv.clock_ms += c.world.tick_ms;
            double c0 = cpuMs();
            srv.step(srv.now());
            double c1 = cpuMs();
            for (auto& tap : taps) tap.clear();
            // The metrics' part of a tick: its histogram sample, and for
            // every player the count of a read and of a write.
            srv.metrics.tickEnded((c1 - c0) / 1000, c1 - c0 > c.world.tick_ms);
            for (int i = 0; i < n; ++i) {
                srv.metrics.received(3);
                srv.metrics.sent(700);
                benchmark::ClobberMemory();  // one count per read and write, as the sockets make them
            }
            benchmark::DoNotOptimize(srv.metrics.sentBytes());
            double c2 = cpuMs();
            if (t >= 50) {
                tick_ms += c1 - c0;
                count_ms += c2 - c1;
            }
        }
        const int scrapes = 20;
        size_t bytes = 0;
        double s0 = cpuMs();
        for (int i = 0; i < scrapes; ++i) {
            sv::HttpReply r;
            srv.serve("/metrics", r);
            bytes = r.body.size();
        }
        double scrape_ms = (cpuMs() - s0) / scrapes;
        double per_tick = tick_ms / ticks, metrics_per_tick = count_ms / ticks;
        state.counters["players"] = srv.player_count;
        state.counters["tick_cpu_ms"] = per_tick;
        state.counters["metrics_per_tick_us"] = metrics_per_tick * 1000;
        state.counters["scrape_ms"] = scrape_ms;
        state.counters["scrape_bytes"] = static_cast<double>(bytes);
        state.counters["share_pct"] = 100 * (metrics_per_tick + scrape_ms / 375) / per_tick;
        state.counters["share_1s_scrape_pct"] = 100 * (metrics_per_tick + scrape_ms / 25) / per_tick;
    }
}
BENCHMARK(BM_ServerMetricsCost)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
