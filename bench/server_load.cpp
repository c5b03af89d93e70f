// Load on the game server: N simulated players on loopback that steer and
// boost at random, ping every 300 ms and log in again when they die. Reports
// the server's CPU and wall time per tick against the tick's budget, and the
// bytes each player receives per second.
//
//   ./build/kriddle_bench --benchmark_filter=ServerLoad
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <chrono>
#include <cmath>
#include <ctime>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "server/sv_server.hpp"

namespace {

using asio::ip::tcp;

struct LoadClient : std::enable_shared_from_this<LoadClient> {
    asio::io_context& io;
    tcp::socket s;
    asio::steady_timer t;
    int port;
    std::mt19937& rng;
    std::array<uint8_t, 16384> rd{};
    std::vector<uint8_t> in;
    bool setup = false;  // the set-up message came: 2-byte headers from now on
    bool boost = false;
    int step = 0;
    uint64_t& bytes;
    uint64_t& deaths;
    bool stopped = false;

    LoadClient(asio::io_context& i, int p, std::mt19937& r, uint64_t& b, uint64_t& d)
        : io(i), s(i), t(i), port(p), rng(r), bytes(b), deaths(d) {}

    void start() {
        setup = false;
        in.clear();
        auto self = shared_from_this();
        s.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                        [self](const asio::error_code& ec) {
                            if (ec) return;
                            std::string nick = "load" + std::to_string(self->rng() % 1000);
                            std::vector<uint8_t> login = {0, 0, 0, static_cast<uint8_t>(3 + nick.size()), 115, 7,
                                                          static_cast<uint8_t>(self->rng() % 39)};
                            login.insert(login.end(), nick.begin(), nick.end());
                            self->write(login);
                            self->read();
                            self->tickLater();
                        });
    }
    void write(const std::vector<uint8_t>& b) {
        auto buf = std::make_shared<std::vector<uint8_t>>(b);
        asio::async_write(s, asio::buffer(*buf), [buf](const asio::error_code&, size_t) {});
    }
    void send(std::initializer_list<uint8_t> payload) {
        std::vector<uint8_t> b = {0, static_cast<uint8_t>(payload.size())};
        b.insert(b.end(), payload);
        write(b);
    }
    void read() {
        auto self = shared_from_this();
        s.async_read_some(asio::buffer(rd), [self](const asio::error_code& ec, size_t n) {
            if (ec || self->stopped) return;
            self->bytes += n;
            self->in.insert(self->in.end(), self->rd.begin(), self->rd.begin() + static_cast<ptrdiff_t>(n));
            if (self->parse()) self->read();
        });
    }
    // Cut packets; on the end of a game, log in again. False when restarting.
    bool parse() {
        size_t pos = 0;
        for (;;) {
            size_t w = setup ? 2 : 4;
            if (pos + w > in.size()) break;
            size_t len = 0;
            for (size_t i = 0; i < w; ++i) len = (len << 8) | in[pos + i];
            if (pos + w + len > in.size()) break;
            const uint8_t* m = in.data() + pos + w;
            if (len >= 3 && m[2] == 'a') setup = true;
            if (len >= 4 && m[2] == 'v' && m[3] != 2) {
                ++deaths;
                if (m[3] == 1) send({255, 118, 'g', 'g'});
                restart();
                return false;
            }
            pos += w + len;
        }
        in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(pos));
        return true;
    }
    void restart() {
        asio::error_code ec;
        s.close(ec);
        s = tcp::socket(io);
        start();
    }
    void tickLater() {
        auto self = shared_from_this();
        t.expires_after(std::chrono::milliseconds(100));
        t.async_wait([self](const asio::error_code& ec) {
            if (ec || self->stopped) return;
            self->act();
            self->tickLater();
        });
    }
    // Like a player: a heading at most every 100 ms, a boost now and then, a ping every 300 ms.
    void act() {
        if (!setup) return;
        ++step;
        if (rng() % 3 == 0) send({static_cast<uint8_t>(rng() % 251)});
        if (rng() % 20 == 0) {
            boost = !boost;
            send({static_cast<uint8_t>(boost ? 253 : 254)});
        }
        if (step % 3 == 0) send({251});
    }
    void stop() {
        stopped = true;
        asio::error_code ec;
        t.cancel();
        s.close(ec);
    }
};

void BM_ServerLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        sv::ServerConfig c;
        c.game_port = 0;
        c.ping_port = 0;
        c.http_port = -1;
        c.db_path.clear();
        c.world.bots = 12;
        c.world.arena_radius = static_cast<int32_t>(state.range(1));
        c.world.max_players = 4000;
        c.max_per_address = 1 << 20;  // every simulated player comes from 127.0.0.1
        c.max_waiting = 1 << 20;
        c.world.seed = 3;
        sv::GameServer srv(c);
        std::string err;
        if (!srv.open(err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        srv.startThread();

        asio::io_context io;
        std::mt19937 rng(11);
        uint64_t bytes = 0, deaths = 0;
        std::vector<std::shared_ptr<LoadClient>> clients;
        for (int i = 0; i < n; ++i) {
            clients.push_back(std::make_shared<LoadClient>(io, srv.gamePort(), rng, bytes, deaths));
            clients.back()->start();
        }
        std::thread th([&] { io.run_for(std::chrono::seconds(12)); });
        std::this_thread::sleep_for(std::chrono::seconds(2));  // every player logged in and streaming
        double cpu0 = srv.stats(true).thread_cpu_ms;
        uint64_t b0 = 0;
        asio::post(io, [&] { b0 = bytes; });
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(8));
        sv::TickStats st = srv.stats();
        uint64_t b1 = 0;
        std::promise<void> got;
        asio::post(io, [&] {
            b1 = bytes;
            for (auto& cl : clients) cl->stop();
            got.set_value();
        });
        got.get_future().wait();
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        th.join();
        srv.stop();

        double ticks = static_cast<double>(std::max<uint64_t>(1, st.ticks));
        state.counters["players"] = st.players;
        state.counters["tick_budget_ms"] = c.world.tick_ms;
        state.counters["cpu_ms_per_tick"] = st.cpu_ms / ticks;
        state.counters["thread_cpu_ms_per_tick"] = (st.thread_cpu_ms - cpu0) / ticks;  // with reads
        state.counters["wall_ms_per_tick"] = st.wall_ms / ticks;
        state.counters["max_tick_ms"] = st.max_ms;
        state.counters["ticks_over_budget"] = static_cast<double>(st.over_budget);
        state.counters["server_B_per_player_s"] = static_cast<double>(st.bytes_out) / std::max(1, st.players) / secs;
        state.counters["client_B_per_player_s"] = static_cast<double>(b1 - b0) / n / secs;
        state.counters["deaths"] = static_cast<double>(deaths);
    }
}
// {players, arena radius}: as crowded as 200 players in a radius of 16000,
// up to the largest arena (1,000 and 2,000 players share it); and 50 in the
// 200's arena, a sparser crowd: bytes per player follow the crowd, not the count.
BENCHMARK(BM_ServerLoad)
    ->Args({50, 8000})
    ->Args({200, 16000})
    ->Args({500, 25298})
    ->Args({1000, 32000})
    ->Args({2000, 32000})
    ->Args({50, 16000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

namespace {

// The wanted-heading byte nearest to an angle.
uint8_t headingByte(double a) {
    long h = std::lround(a / (2 * M_PI) * 251) % 251;
    return static_cast<uint8_t>(h < 0 ? h + 251 : h);
}

// Nothing of another snake, and no edge, on the way ahead along angle a.
bool clearAhead(const sv::World& w, const sv::Snake& s, double a) {
    double arena_radius = w.cfg.arena_radius;
    for (double d : {90.0, 200.0, 340.0, 500.0}) {
        double x = s.xx + std::cos(a) * d, y = s.yy + std::sin(a) * d;
        if (std::hypot(x - arena_radius, y - arena_radius) > arena_radius * 0.92 || w.touches(s, x, y, x, y)) return false;
    }
    return true;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The world alone on this thread, without sockets: N players that steer
// every 100 ms or so, boost now and then, eat, die and join again, in an
// arena that grows with them (as crowded as 200 players in a radius of
// 16000, up to the largest arena). With `long_bodies` every player joins
// 520 points long. Reckless players (`careful` 0) steer blindly and die every
// few seconds in a crowd of long bodies: the heaviest case, most of its cost
// in deaths, their food and the newcomers. Careful players look ahead and turn
// away from bodies and the edge, as people do, and live for minutes. Reports
// CPU ms per tick (the tick's simulation and every player's messages), the
// longest tick, bytes per player per second and deaths per tick.
void loadWorld(benchmark::State& state, int ticks) {
    const int n = static_cast<int>(state.range(0));
    const bool long_bodies = state.range(1) != 0;
    const bool careful = state.range(2) != 0;
    for (auto _ : state) {
        sv::Config c;
        c.bots = 12;
        c.arena_radius = static_cast<int32_t>(std::min(32000.0, 16000 * std::sqrt(n / 200.0)));
        c.max_players = 4000;
        c.seed = 3;
        sv::World w(c);
        std::mt19937 rng(11);
        std::vector<uint8_t> setup;
        auto join = [&] {
            int slot = w.login(static_cast<int32_t>(rng() % 39), "load" + std::to_string(rng() % 1000), 0, setup);
            if (slot >= 0 && long_bodies) {
                sv::Snake& s = *w.players[static_cast<size_t>(slot)].snake;
                for (int i = 0; i < 518; ++i) s.pts.push_front(s.pts.front());  // piled at the tail: it unrolls as it runs
            }
            return slot;
        };
        std::vector<int> slots;
        for (int i = 0; i < n; ++i) slots.push_back(join());
        double now = 0;
        const int warm = 50;
        size_t most_food = 0;
        double cpu = 0, worst = 0;
        uint64_t bytes = 0, deaths = 0, over = 0;
        for (int t = 0; t < warm + ticks; ++t) {
            now += c.tick_ms;
            for (int& slot : slots) {
                if (slot < 0) continue;
                sv::Player& p = w.players[static_cast<size_t>(slot)];
                if (p.state != sv::PState::playing) {
                    ++deaths;
                    w.logout(slot, now);
                    slot = join();
                    continue;
                }
                if (careful && p.snake && !clearAhead(w, *p.snake, p.snake->wang)) {
                    // Something ahead: the first clear way out, either side first.
                    double side = rng() % 2 ? 1 : -1;
                    for (double turn : {0.7, -0.7, 1.4, -1.4, 2.1, -2.1, 3.1}) {
                        double a = p.snake->wang + side * turn;
                        if (!clearAhead(w, *p.snake, a)) continue;
                        uint8_t h = headingByte(a);
                        w.clientMessage(slot, &h, 1, now);
                        break;
                    }
                } else if (rng() % 8 == 0) {
                    uint8_t h = static_cast<uint8_t>(rng() % 251);
                    if (!careful || clearAhead(w, *p.snake, h * 2 * M_PI / 251)) w.clientMessage(slot, &h, 1, now);
                }
                if (rng() % 50 == 0) {
                    uint8_t b = p.boost ? 254 : 253;
                    w.clientMessage(slot, &b, 1, now);
                }
            }
            double c0 = threadCpuMs();
            auto w0 = std::chrono::steady_clock::now();
            w.tick(now);
            w.flush(now);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
            double cms = threadCpuMs() - c0;
            for (int slot : slots) {
                if (slot < 0) continue;
                sv::Player& p = w.players[static_cast<size_t>(slot)];
                if (t >= warm) bytes += p.out.size();
                p.out.clear();
            }
            if (t < warm) continue;
            cpu += cms;
            worst = std::max(worst, ms);
            over += ms > c.tick_ms;
            most_food = std::max(most_food, w.food_count);
        }
        size_t points = 0;
        double path = 0;  // along the bodies, tail to head: what the crowd covers
        for (auto& s : w.snakes) {
            points += s->pts.size();
            for (size_t i = 1; i < s->pts.size(); ++i)
                path += std::hypot(s->pts[i].x - s->pts[i - 1].x, s->pts[i].y - s->pts[i - 1].y);
        }
        state.counters["players"] = n;
        state.counters["arena"] = c.arena_radius;
        state.counters["cpu_ms_per_tick"] = cpu / ticks;
        state.counters["max_tick_ms"] = worst;
        state.counters["ticks_over_budget"] = static_cast<double>(over);
        state.counters["B_per_player_s"] = static_cast<double>(bytes) / n / (ticks * c.tick_ms / 1000);
        state.counters["points_per_snake"] = static_cast<double>(points) / static_cast<double>(std::max<size_t>(1, w.snakes.size()));
        state.counters["body_length"] = path / static_cast<double>(std::max<size_t>(1, w.snakes.size()));
        state.counters["deaths"] = static_cast<double>(deaths);
        state.counters["foods"] = static_cast<double>(w.food_count);  // at the end
        state.counters["foods_most"] = static_cast<double>(most_food);
        state.counters["deaths_per_tick"] = static_cast<double>(deaths) / (warm + ticks);
    }
}
void BM_ServerLoadWorld(benchmark::State& state) { loadWorld(state, 250); }
// A minute: a dead snake's food lasts 20 s, so by the end the food of the
// deaths comes and goes as fast as it is dropped.
void BM_ServerLoadWorldMinute(benchmark::State& state) { loadWorld(state, 1500); }

// {players, long bodies, careful}
BENCHMARK(BM_ServerLoadWorldMinute)->Args({1000, 1, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ServerLoadWorld)
    ->ArgsProduct({{50, 200, 500, 1000, 2000}, {0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
