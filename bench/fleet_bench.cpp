// The fleet's registry against a real redis-server (skipped without one):
//
//   BM_RegistryListRebuild/N   one read of N registered arenas (SCAN, MGET,
//                              parsing) and the server list built from them
//   BM_FleetDirectory/N        building the list alone, from N arenas in memory
//   BM_RegistryPerTick/N       the registry's work on the server's loop for an
//                              arena of 1,000 players (renewing its key each
//                              second, reading N arenas each second), as CPU
//                              ms per 40 ms tick: the loop's CPU with it
//                              (cpu_ms_per_tick), without it
//                              (loop_alone_ms_per_tick), and the difference
//                              (registry_ms_per_tick)
//
//   taskset -c 10 ./build/kriddle_bench --benchmark_filter='Registry|FleetDirectory'
#include <benchmark/benchmark.h>
#include <time.h>

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/sv_registry.hpp"
#include "support/redis_server.hpp"

namespace {

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::vector<sv::ArenaInfo> fleetOf(int n) {
    std::vector<sv::ArenaInfo> out;
    for (int i = 0; i < n; ++i)
        out.push_back({"10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1", 7000 + i % 3000,
                       (i * 37) % 250, 250, i % 8});
    return out;
}

// A redis-server holding n arenas (for the length of the process).
RedisServer* redisWith(int n) {
    static RedisServer redis;
    static int held = -1;
    if (!RedisServer::available()) return nullptr;
    if (redis.pid < 0 && !redis.start()) return nullptr;
    if (held != n) {
        redis.command([](redisContext* c) { return static_cast<redisReply*>(redisCommand(c, "FLUSHALL")); });
        timeval tv{5, 0};
        redisContext* c = redisConnectWithTimeout("127.0.0.1", redis.port, tv);
        for (const auto& a : fleetOf(n))
            redisAppendCommand(c, "SET %s %s PX %d", sv::arenaKey(a).c_str(), sv::arenaValue(a).c_str(), 3600000);
        for (int i = 0; i < n; ++i) {
            void* r = nullptr;
            if (redisGetReply(c, &r) == REDIS_OK) freeReplyObject(r);
        }
        redisFree(c);
        held = n;
    }
    return &redis;
}

void BM_RegistryListRebuild(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    RedisServer* redis = redisWith(n);
    if (!redis) {
        state.SkipWithError("no redis-server here");
        return;
    }
    asio::io_context io;
    sv::RegistryOptions o;
    o.host = "127.0.0.1";
    o.port = redis->port;
    o.read_list = true;
    o.renew_ms = 3600000;  // reads only when asked
    sv::Registry reg(io, o);
    std::string list;
    bool done = false;
    reg.on_period = [&] {
        list = sv::fleetDirectory(reg.arenas(), {}, 0);
        done = true;
    };
    reg.start();
    while (!done) io.run_one();  // the first read, made on connecting
    size_t listed = 0;
    for (auto _ : state) {
        done = false;
        reg.refresh();
        while (!done) io.run_one();
        listed = reg.arenas().size();
    }
    state.counters["arenas"] = static_cast<double>(listed);
    state.counters["list_bytes"] = static_cast<double>(list.size());
    if (listed != static_cast<size_t>(n)) state.SkipWithError("not every arena was read");
}
BENCHMARK(BM_RegistryListRebuild)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FleetDirectory(benchmark::State& state) {
    auto arenas = fleetOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(sv::fleetDirectory(arenas, {}, 7));
}
BENCHMARK(BM_FleetDirectory)->Arg(1000)->Unit(benchmark::kMicrosecond);

// CPU ms of the loop's thread over `secs` of 40 ms ticks handing the player
// count over, with the registry (n arenas read each second; -1: no registry).
double loopCpuMs(int n, int port, double secs, uint64_t* renewals) {
    asio::io_context io;
    std::unique_ptr<sv::Registry> reg;
    std::string list;
    if (n >= 0) {
        sv::RegistryOptions o;
        o.host = "127.0.0.1";
        o.port = port;
        o.read_list = n > 0;
        reg = std::make_unique<sv::Registry>(io, o);
        reg->setArena({"10.200.0.1", 9000, 1000, 2000, 1});
        reg->on_period = [&] { list = sv::fleetDirectory(reg->arenas(), {}, 0); };
        reg->start();
    }
    asio::steady_timer tick(io);
    std::function<void()> next = [&] {
        tick.expires_after(std::chrono::milliseconds(40));
        tick.async_wait([&](const asio::error_code& ec) {
            if (ec) return;
            if (reg) reg->setPlayers(1000);
            next();
        });
    };
    next();
    double c0 = threadCpuMs();
    io.run_for(std::chrono::microseconds(static_cast<int64_t>(secs * 1e6)));
    double cpu = threadCpuMs() - c0;
    if (renewals && reg) *renewals = reg->registrations();
    benchmark::DoNotOptimize(list);
    return cpu;
}

void BM_RegistryPerTick(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    RedisServer* redis = redisWith(n);
    if (!redis) {
        state.SkipWithError("no redis-server here");
        return;
    }
    const double secs = 10, ticks = secs * 1000 / 40;
    double with = 0, without = 0;
    uint64_t renewals = 0;
    for (auto _ : state) {
        without = loopCpuMs(-1, 0, secs, nullptr);
        with = loopCpuMs(n, redis->port, secs, &renewals);
    }
    state.counters["cpu_ms_per_tick"] = with / ticks;
    state.counters["loop_alone_ms_per_tick"] = without / ticks;
    state.counters["registry_ms_per_tick"] = (with - without) / ticks;
    state.counters["renewals_per_s"] = static_cast<double>(renewals) / secs;
}
BENCHMARK(BM_RegistryPerTick)->Arg(0)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
