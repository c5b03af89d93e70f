// Soak: an hour of game time of the offline game, run as fast as the machine
// goes on FakePlatform with the clock advanced by hand at 60 frames a second.
// The game starts the way `kriddle --play offline` starts it; the player's
// finger circles slowly, and after each death, once the login screen is
// back, the offline button is tapped again. Once a game minute the resident set and the live objects
// (snakes, points, foods, prey, the point pool, segment records, food cell
// batches and the drawing batches' capacities) are sampled.
//
// BM_SoakOnlineScripted is the online counterpart without a game server: a
// server written here feeds the client a busy game's messages straight into
// its dispatcher for the same game time (30 snakes circling and laying
// points, growing and shrinking, one dying and another born every 2 s, food
// appearing and eaten around the player, pongs and a leaderboard every
// second), and the same samples are taken.
//
// BM_SoakOnlineServer plays against the game server itself (in this process,
// on its own thread, with 30 of its bots): the client on the machine's clock,
// paced at 60 frames a second, so its game time is real time (default 60
// minutes, KRIDDLE_SOAK_SERVER_MINUTES). The player heads straight on, dies,
// and taps play online again once the login screen is back. The process's
// resident set includes the server's.
//
// Counters: the peak resident set at the end of the warm-up (5 game minutes)
// and at the end, the growth between them, the largest of each count, and
// the game's own allocations per frame after the warm-up (the scripted
// server's bookkeeping is left out).
// KRIDDLE_SOAK_MINUTES sets the game time (default 60); KRIDDLE_SOAK_CSV names
// a file for the samples, one line a minute.
//
//   build/kriddle_bench --benchmark_filter=BM_SoakOffline
//   build/kriddle_bench --benchmark_filter=BM_SoakOnlineScripted
//   KRIDDLE_SOAK_SERVER_MINUTES=10 build/kriddle_bench --benchmark_filter=BM_SoakOnlineServer
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "alloc_counter.hpp"
#include "core/shell.hpp"
#include "core/main.hpp"
#include "platform/fake_platform.hpp"
#include "server/sv_content.hpp"
#include "server/sv_server.hpp"
#include "support/msg_writer.hpp"
#include "support/test_main.hpp"

namespace {

struct Sample {
    double minute = 0;
    double rss_kb = 0, peak_kb = 0;
    double snakes = 0, points = 0, foods = 0, preys = 0;
    double body_kept = 0, body_room = 0, segments = 0, cells = 0;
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
    for (const auto& sn : m.snakes) s.points += static_cast<double>(sn->points.size());
    s.foods = m.last_food + 1;
    s.preys = m.last_prey + 1;
    // Room of every body, and of those kept for later snakes (the pooled
    // records' and the spare ones).
    for (const auto& sn : m.snakes) s.body_room += static_cast<double>(sn->points.capacity());
    for (const auto& sn : m.snake_pool) s.body_kept += static_cast<double>(sn->points.capacity());
    for (const auto& b : m.spare_bodies) s.body_kept += static_cast<double>(b.capacity());
    s.body_room += s.body_kept;
    s.segments = static_cast<double>(m.render.segments.size());
    s.cells = static_cast<double>(m.food_batches.size());
    for (const gfx::Batch* b : {&m.render.snake_batch, &m.render.snake_add_batch, &m.render.moving_food_batch, &m.render.arrow_batch,
                                &m.render.arrow_add_batch, &m.render.leaderboard_batch, &m.render.length_batch, &m.render.longest_batch})
        s.batch_quads_cap += batchCap(*b);
    for (const auto& fb : m.food_batches) s.batch_quads_cap += batchCap(fb->batch);
    s.games = games;
    return s;
}

// The game as the executable starts it (with --play offline for the offline
// soak), on a hand clock.
struct SoakGame {
    FakePlatform fp;
    Shell shell{fp};
    std::unique_ptr<Main> m;
    int games = 1;
    SoakGame(uint64_t seed, bool play_offline, bool real_clock = false) : fp(seed) {
        fp.real_clock = real_clock;
        if (play_offline) shell.options.play = "offline";
        shell.addedToStage();
        m = newTestMain(fp, shell);
        shell.install(*m);
        fp.deliver_root();
        frame(1000.0 / 60);  // the login screen is up: --play taps its button
    }
    void frame(double ms) {
        fp.now_ms += ms;
        fp.poll_net();
        fp.run_due();
        fp.deliver_root();
        m->frame();
    }
};

// What a soak drives each frame: `start` once, then `step` before every frame.
struct SoakScript {
    std::function<bool(SoakGame&)> start;        // false: the game did not start
    // Before frame i; returns the allocations made inside the game's own
    // calls (the script's own bookkeeping is not the game's).
    std::function<size_t(SoakGame&, long)> step;
    bool real_clock = false;  // against a real server: the machine's clock, frames paced at 60 a second
};

// Allocations made by `fn`.
template <typename F>
size_t counting(F fn) {
    size_t before = alloc_counter::count();
    fn();
    return alloc_counter::count() - before;
}

void soak(benchmark::State& state, const SoakScript& script, bool play_offline,
          const char* minutes_var = "KRIDDLE_SOAK_MINUTES") {
    double minutes = 60;
    if (const char* e = std::getenv(minutes_var)) minutes = std::max(1.0, std::atof(e));
    const char* csv_path = std::getenv("KRIDDLE_SOAK_CSV");
    const double warm_minutes = std::min(5.0, minutes);
    for (auto _ : state) {
        SoakGame g(static_cast<uint64_t>(state.range(0)), play_offline, script.real_clock);
        Main& m = *g.m;
        if (!script.start(g)) {
            state.SkipWithError("the game did not start");
            return;
        }
        const long per_minute = 3600;
        const long total = static_cast<long>(minutes * per_minute);
        const double frame_ms = 1000.0 / 60;
        std::vector<Sample> samples;
        samples.push_back(sample(m, 0, g.games));
        size_t allocs = 0;  // the game's, since the last sample
        Sample warm, most;
        for (long i = 0; i < total; ++i) {
            allocs += script.step(g, i);
            allocs += counting([&] { g.frame(frame_ms); });
            if ((i + 1) % per_minute == 0) {
                Sample s = sample(m, static_cast<double>(i + 1) / per_minute, g.games);
                s.allocs = static_cast<double>(allocs);
                allocs = 0;
                samples.push_back(s);
                if (s.minute == warm_minutes) warm = s;
                most.snakes = std::max(most.snakes, s.snakes);
                most.points = std::max(most.points, s.points);
                most.foods = std::max(most.foods, s.foods);
                most.preys = std::max(most.preys, s.preys);
                most.body_room = std::max(most.body_room, s.body_room);
                most.segments = std::max(most.segments, s.segments);
                most.cells = std::max(most.cells, s.cells);
                most.batch_quads_cap = std::max(most.batch_quads_cap, s.batch_quads_cap);
            }
        }
        const Sample& last = samples.back();
        state.counters["game_minutes"] = minutes;
        state.counters["games"] = g.games;
        state.counters["rss_peak_kb_warm"] = warm.peak_kb;
        state.counters["rss_peak_kb_end"] = last.peak_kb;
        state.counters["rss_peak_growth_kb"] = last.peak_kb - warm.peak_kb;
        state.counters["rss_kb_warm"] = warm.rss_kb;
        state.counters["rss_kb_end"] = last.rss_kb;
        state.counters["snakes_max"] = most.snakes;
        state.counters["points_max"] = most.points;
        state.counters["foods_max"] = most.foods;
        state.counters["preys_max"] = most.preys;
        state.counters["body_room_warm"] = warm.body_room;
        state.counters["body_room_end"] = last.body_room;
        state.counters["segs_warm"] = warm.segments;
        state.counters["segs_end"] = last.segments;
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
                std::fprintf(f, "minute,rss_kb,peak_kb,snakes,points,foods,preys,body_kept,body_room,segs,cells,"
                                "batch_quads_cap,allocs,games\n");
                for (const Sample& s : samples)
                    std::fprintf(f, "%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g\n", s.minute, s.rss_kb, s.peak_kb,
                                 s.snakes, s.points, s.foods, s.preys, s.body_kept, s.body_room, s.segments, s.cells,
                                 s.batch_quads_cap, s.allocs, s.games);
                std::fclose(f);
            }
        }
    }
}

void BM_SoakOffline(benchmark::State& state) {
    SoakScript script;
    script.start = [](SoakGame& g) { return g.m->single_player && g.m->snake; };
    script.step = [](SoakGame& g, long i) -> size_t {
        Main& m = *g.m;
        // A finger circling slowly.
        if (m.snake && !m.snake->dead && i % 60 == 0) {
            m.snake->wanted_heading = std::fmod(m.snake->heading + 0.5, 2 * M_PI);
            m.snake->turn_direction = 2;
        }
        // Back on the login screen after a death: the offline button again.
        if (!m.playing && m.screens.death_time == -1 && !m.screens.offline_button.disabled) {
            g.games++;
            return counting([&] { m.screens.offline_button.clicked(); });
        }
        return 0;
    };
    soak(state, script, true);
}
BENCHMARK(BM_SoakOffline)->Arg(7)->Iterations(1)->Unit(benchmark::kSecond);

// The offline game of the soak for KRIDDLE_GAME_HASH_FRAMES frames (default
// 36000, ten game minutes), every position and drawn offset of every snake
// and body point, food and prey hashed bit for bit every 600 frames. Two
// builds that move the world alike print the same hash ("world hash").
void BM_OfflineGameHash(benchmark::State& state) {
    long frames = 36000;
    if (const char* e = std::getenv("KRIDDLE_GAME_HASH_FRAMES")) frames = std::max(1L, std::atol(e));
    for (auto _ : state) {
        SoakGame g(static_cast<uint64_t>(state.range(0)), true);
        Main& m = *g.m;
        uint64_t h = 1469598103934665603ull;
        auto mix = [&](double v) {
            uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        };
        long points = 0;
        for (long i = 0; i < frames; ++i) {
            Main& mm = *g.m;
            if (mm.snake && !mm.snake->dead && i % 60 == 0) {
                mm.snake->wanted_heading = std::fmod(mm.snake->heading + 0.5, 2 * M_PI);
                mm.snake->turn_direction = 2;
            }
            if (!mm.playing && mm.screens.death_time == -1 && !mm.screens.offline_button.disabled) mm.screens.offline_button.clicked();
            g.frame(1000.0 / 60);
            if ((i + 1) % 600 != 0) continue;
            for (const auto& sp : m.snakes) {
                const Snake& s = *sp;
                for (double v : {s.x, s.y, s.offset_x, s.offset_y, s.heading, s.head_angle, s.scale, s.fullness, static_cast<double>(s.live_points)}) mix(v);
                for (const auto& p : s.points) {
                    for (double v : {p->x, p->y, p->offset_x, p->offset_y, p->dying_progress, static_cast<double>(p->dying),
                                     static_cast<double>(p->correction_count)})
                        mix(v);
                    points++;
                }
            }
            for (const auto& f : m.foods) mix(f->x), mix(f->y), mix(f->drawn_x), mix(f->drawn_y);
            for (const auto& p : m.preys) mix(p->x), mix(p->y);
        }
        std::fprintf(stderr, "world hash %016llx over %ld points\n", static_cast<unsigned long long>(h), points);
        state.counters["hash_hi"] = static_cast<double>(h >> 32);
        state.counters["hash_lo"] = static_cast<double>(h & 0xffffffffu);
    }
}
BENCHMARK(BM_OfflineGameHash)->Arg(7)->Iterations(1)->Unit(benchmark::kSecond);

// The scripted server of the online soak. Snakes circle centres of their own
// around the player's circle; every position is sent as whole units.
struct ScriptedServer {
    struct Bot {
        uint32_t id = 0;
        double cx = 0, cy = 0, r = 0, a = 0, da = 0;  // circle, angle now, angle per point
        int len = 0;                                    // points the client holds
        bool alive = true;
    };
    static constexpr double kC = 16384;  // the arena centre of the set-up's arena_radius
    static constexpr int kBots = 30, kFoods = 400;
    std::vector<Bot> bots;
    std::vector<std::pair<uint32_t, uint32_t>> foods;
    uint32_t next_id = 2;
    std::mt19937 rng{11};

    double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    size_t allocs = 0;  // made by the game's dispatcher
    void send(Main& m, const server_messages::Msg& msg) {
        allocs += counting([&] { m.net.handleMessage(msg.b.data(), msg.b.size()); });
    }

    void addSnake(Main& m, Bot& b, int n) {
        server_messages::SnakeDesc d;
        d.id = b.id;
        d.nick = "bot " + std::to_string(b.id) + " of the soak";
        d.skin = b.id % 9;
        auto at = [&](double a) { return std::pair<double, double>{std::round(b.cx + b.r * std::cos(a)),
                                                                      std::round(b.cy + b.r * std::sin(a))}; };
        double a0 = b.a - b.da * n;
        auto [tx, ty] = at(a0);
        d.tx = tx;
        d.ty = ty;
        double px = tx, py = ty;
        for (int k = 1; k < n; ++k) {
            auto [x, y] = at(a0 + b.da * k);
            int dx = static_cast<int>(std::lround(127 + 2 * (x - px))), dy = static_cast<int>(std::lround(127 + 2 * (y - py)));
            d.steps.push_back({dx, dy});
            px += (dx - 127) / 2.0;
            py += (dy - 127) / 2.0;
        }
        auto [hx, hy] = at(b.a);
        d.x = hx;
        d.y = hy;
        d.ang = d.wang = std::fmod(b.a + (b.da > 0 ? M_PI / 2 : -M_PI / 2) + 4 * M_PI, 2 * M_PI);
        send(m, server_messages::snakeAdd(d));
        b.len = n;
    }

    Bot newBot(uint32_t id, bool player) {
        Bot b;
        b.id = id;
        if (player) {
            b.cx = kC;
            b.cy = kC;
            b.r = 320;
        } else {
            double a = uni(0, 2 * M_PI), d = uni(200, 900);
            b.cx = kC + d * std::cos(a);
            b.cy = kC + d * std::sin(a);
            b.r = uni(120, 420);
        }
        b.a = uni(0, 2 * M_PI);
        b.da = (uni(0, 1) < 0.5 ? 1 : -1) * 42 / b.r;  // a point every 42 units
        return b;
    }

    void start(Main& m) {
        send(m, server_messages::setup(8));
        bots.push_back(newBot(1, true));  // the first snake is the player's
        addSnake(m, bots.back(), 40);
        for (int k = 0; k < kBots; ++k) {
            bots.push_back(newBot(next_id++, false));
            addSnake(m, bots.back(), 20 + static_cast<int>(uni(0, 100)));
        }
        for (int k = 0; k < kFoods; ++k) addFood(m);
    }

    void addFood(Main& m) {
        double a = uni(0, 2 * M_PI), d = uni(0, 900);
        auto x = static_cast<uint32_t>(kC + d * std::cos(a)), y = static_cast<uint32_t>(kC + d * std::sin(a));
        foods.push_back({x, y});
        send(m, server_messages::food('f', static_cast<uint32_t>(uni(0, 9)), x, y, static_cast<uint32_t>(uni(20, 60))));
    }

    void step(Main& m, long i) {
        if (m.clock.ping_out) send(m, server_messages::Msg('p'));
        for (size_t k = 0; k < bots.size(); ++k) {
            Bot& b = bots[k];
            if (!b.alive || (i + static_cast<long>(k)) % 4 != 0) continue;
            b.a += b.da;
            auto x = static_cast<uint32_t>(std::lround(b.cx + b.r * std::cos(b.a)));
            auto y = static_cast<uint32_t>(std::lround(b.cy + b.r * std::sin(b.a)));
            double roll = uni(0, 1);
            if (roll < 0.05 && b.len < 300) {
                send(m, server_messages::Msg('n').u16(b.id).u16(x).u16(y).frac24(uni(0, 1)));
                b.len++;
            } else {
                send(m, server_messages::point('g', b.id, x, y));
                if (roll > 0.97 && b.len > 12) {
                    send(m, server_messages::tail(b.id, uni(0, 1)));
                    b.len--;
                }
            }
        }
        // Food: two appear, two are eaten, every frame.
        for (int k = 0; k < 2; ++k) {
            addFood(m);
            auto at = static_cast<size_t>(uni(0, static_cast<double>(foods.size())));
            at = std::min(at, foods.size() - 1);
            send(m, server_messages::eaten(foods[at].first, foods[at].second, bots[1 + k].id));
            foods[at] = foods.back();
            foods.pop_back();
        }
        // Every 2 s a bot dies and another is born.
        if (i % 120 == 60) {
            size_t k = 1 + static_cast<size_t>(uni(0, kBots));
            k = std::min(k, bots.size() - 1);
            send(m, server_messages::snakeGone(bots[k].id, 1));
            bots[k] = newBot(next_id, false);
            next_id = next_id >= 65000 ? 2 : next_id + 1;
            addSnake(m, bots[k], 20 + static_cast<int>(uni(0, 100)));
        }
        // The leaderboard, once a second.
        if (i % 60 == 0) {
            server_messages::Msg l('l');
            l.u8(0).u16(17).u16(400);
            for (int k = 0; k < 10; ++k) l.u16(static_cast<uint32_t>(300 - 20 * k)).frac24(0.5).u8(k).name("leader " + std::to_string(k));
            send(m, l);
        }
    }
};

void BM_SoakOnlineScripted(benchmark::State& state) {
    auto server = std::make_shared<ScriptedServer>();
    SoakScript script;
    script.start = [server](SoakGame& g) {
        *server = ScriptedServer{};
        server->start(*g.m);
        return g.m->net.connected && g.m->playing && g.m->snake != nullptr;
    };
    script.step = [server](SoakGame& g, long i) {
        server->allocs = 0;
        server->step(*g.m, i);
        return server->allocs;
    };
    soak(state, script, false);
}
BENCHMARK(BM_SoakOnlineScripted)->Arg(7)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SoakOnlineServer(benchmark::State& state) {
    sv::ServerConfig c;
    c.game_port = 0;
    c.ping_port = 0;
    c.http_port = -1;
    c.db_path.clear();
    c.world.bots = 30;
    c.world.seed = 5;
    auto srv = std::make_shared<sv::GameServer>(c);
    std::string err;
    if (!srv->open(err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    srv->startThread();
    auto next = std::make_shared<std::chrono::steady_clock::time_point>();
    SoakScript script;
    script.real_clock = true;
    script.start = [srv, next](SoakGame& g) {
        Main& m = *g.m;
        m.net.ping_port = srv->pingPort();
        m.net.readDirectory(sv::encodeDirectory({{"127.0.0.1", srv->gamePort(), 10, 0}}, 0));
        m.screens.play_button.clicked();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m.net.connected && std::chrono::steady_clock::now() < until) {
            g.frame(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        *next = std::chrono::steady_clock::now();
        return m.net.connected && m.playing;
    };
    script.step = [next](SoakGame& g, long) -> size_t {
        Main& m = *g.m;
        // Paced like a display.
        *next += std::chrono::microseconds(16667);
        auto now = std::chrono::steady_clock::now();
        if (*next > now) std::this_thread::sleep_until(*next);
        else if (now - *next > std::chrono::milliseconds(100)) *next = now;
        if (!m.playing && m.screens.death_time == -1 && !m.screens.play_button.disabled) {
            g.games++;
            return counting([&] { m.screens.play_button.clicked(); });
        }
        return 0;
    };
    soak(state, script, false, "KRIDDLE_SOAK_SERVER_MINUTES");
    srv->stop();
}
BENCHMARK(BM_SoakOnlineServer)->Arg(7)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
