// Decoding a busy online game's message stream against memcpy of the same
// bytes, and the allocations per message once the game is steady.
//
// The stream is what a server sends in 30 s of a busy game (built by the
// test-side writer): 150 snakes of about 120 points, a heading update for
// most snakes every frame, a new head point for each snake every fourth
// frame, fullness updates, food appearing and being eaten, 30 prey moving,
// and a leaderboard every second. Between frames the motion pass runs
// (untimed), as it would between the packets of a real game.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "alloc_counter.hpp"
#include "support/game_fixture.hpp"
#include "support/msg_writer.hpp"

namespace {

using server_messages::Bytes;
using server_messages::Msg;

constexpr int kSnakes = 150, kPoints = 120, kPreys = 30, kFrames = 1800;

// One frame's messages, each a payload as the socket would hand it over.
struct Frame {
    Bytes bytes;                 // the payloads back to back
    std::vector<size_t> ends;    // end offset of each payload
};

struct Stream {
    std::vector<Frame> frames;
    std::vector<Bytes> start;    // set-up, snakes, prey: sent once before
    size_t bytes = 0, messages = 0;
};

void put(Frame& f, const Msg& m) {
    f.bytes.insert(f.bytes.end(), m.b.begin(), m.b.end());
    f.ends.push_back(f.bytes.size());
}

Stream makeStream() {
    Stream s;
    s.start.push_back(server_messages::setup(8).b);
    // Snakes on a grid, each heading along its own angle; their heads are
    // followed here so the new points lie on each snake's path.
    struct Path { double x, y, a; };
    std::vector<Path> paths;
    for (int k = 0; k < kSnakes; ++k) {
        double a = k * 0.37;
        double x0 = 8000 + (k % 15) * 1200, y0 = 8000 + (k / 15) * 1200;
        server_messages::SnakeDesc sp;
        sp.id = static_cast<uint32_t>(k + 1);
        sp.ang = sp.wang = a;
        sp.nick = "snake" + std::to_string(k);
        sp.tx = x0;
        sp.ty = y0;
        double dx = std::cos(a) * 10, dy = std::sin(a) * 10;
        for (int i = 1; i < kPoints; ++i)
            sp.steps.push_back({static_cast<int>(std::lround(127 + 2 * dx)), static_cast<int>(std::lround(127 + 2 * dy))});
        double ex = (std::lround(127 + 2 * dx) - 127) / 2.0, ey = (std::lround(127 + 2 * dy) - 127) / 2.0;
        Path p{x0 + ex * (kPoints - 1), y0 + ey * (kPoints - 1), a};
        sp.x = p.x + 20;
        sp.y = p.y;
        s.start.push_back(server_messages::snakeAdd(sp).b);
        paths.push_back(p);
    }
    for (int k = 0; k < kPreys; ++k)
        s.start.push_back(server_messages::preyAdd(static_cast<uint32_t>(k), static_cast<uint32_t>(k), 9000 + k * 100, 9000, 3,
                                        1, 1, 1, 4)
                              .b);

    for (int fr = 0; fr < kFrames; ++fr) {
        Frame f;
        for (int k = 0; k < kSnakes; ++k) {
            Path& p = paths[static_cast<size_t>(k)];
            auto id = static_cast<uint32_t>(k + 1);
            // A gentle wave: heading and wanted heading every frame, for
            // four snakes in five.
            if ((k + fr) % 5 != 0) {
                p.a += 0.01 * std::sin(fr * 0.05 + k);
                auto v = static_cast<uint32_t>(std::fmod(p.a + 20 * server_messages::kPi2, server_messages::kPi2) / server_messages::kPi2 * 256) & 255;
                put(f, std::move(Msg('e', 16).u16(id).u8(v).u8(v).u8(99)));
            }
            // A new head point every fourth frame, 42 ahead: relative when it fits.
            if ((k + fr) % 4 == 0) {
                double nx = p.x + std::cos(p.a) * 42, ny = p.y + std::sin(p.a) * 42;
                int dx = static_cast<int>(std::lround(nx - p.x)), dy = static_cast<int>(std::lround(ny - p.y));
                p.x += dx;
                p.y += dy;
                if (fr % 16 == 0) {
                    put(f, std::move(Msg('n', 16).u16(id).u16(static_cast<uint32_t>(p.x)).u16(static_cast<uint32_t>(p.y)).frac24(0.5)));
                    put(f, server_messages::tail(id));  // and the tail drops, so the length holds
                } else {
                    put(f, std::move(Msg('G', 16).u16(id).u8(static_cast<uint32_t>(dx + 128)).u8(static_cast<uint32_t>(dy + 128))));
                }
            }
            if ((k + fr) % 30 == 0) put(f, server_messages::fullness(id, (fr % 100) / 100.0));
        }
        // Food: a few appear, as many are eaten.
        for (int j = 0; j < 6; ++j) {
            auto x = static_cast<uint32_t>(9000 + (fr * 6 + j) % 5000), y = static_cast<uint32_t>(9000 + j * 40);
            put(f, server_messages::food('b', static_cast<uint32_t>(j), x, y, 20));
            if (fr > 0) {
                auto px = static_cast<uint32_t>(9000 + ((fr - 1) * 6 + j) % 5000);
                put(f, server_messages::eaten(px, y));
            }
        }
        for (int k = 0; k < kPreys; ++k)
            put(f, std::move(Msg('j', 16).u16(static_cast<uint32_t>(k)).u16(static_cast<uint32_t>(3000 + k * 33 + fr % 7)).u16(3000).ang24(1).u16(4000)));
        if (fr % 20 == 0) put(f, Msg('p', 16));  // the pongs keep the game at full speed
        if (fr % 60 == 0) {
            Msg l('l', 16);
            l.u8(3).u16(20).u16(kSnakes);
            for (int i = 0; i < 10; ++i) l.u16(300 - i).frac24(0.5).u8(static_cast<uint32_t>(i)).name("leader" + std::to_string(i));
            put(f, l);
        }
        s.bytes += f.bytes.size();
        s.messages += f.ends.size();
        s.frames.push_back(std::move(f));
    }
    return s;
}

const Stream& stream() {
    static const Stream s = makeStream();
    return s;
}

// Copies the stream's frames one after another into `dst`.
void copyFrames(const Stream& s, Bytes& dst) {
    size_t at = 0;
    for (const Frame& f : s.frames) {
        std::memcpy(dst.data() + at, f.bytes.data(), f.bytes.size());
        at += f.bytes.size();
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
}

// Seconds to copy the whole stream frame by frame, the best of 20 passes.
double memcpyPass(const Stream& s) {
    Bytes dst(s.bytes);
    double best = 1e9;
    for (int rep = 0; rep < 20; ++rep) {
        auto t0 = std::chrono::steady_clock::now();
        copyFrames(s, dst);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void decodeFrame(Main& m, const Frame& f) {
    size_t at = 0;
    for (size_t e : f.ends) {
        m.net.handleMessage(f.bytes.data() + at, e - at);
        at = e;
    }
}

void BM_DecodeStream(benchmark::State& state) {
    const Stream& s = stream();
    GameFixture g;
    Main& m = g.m;
    for (const Bytes& b : s.start) m.net.handleMessage(b.data(), b.size());
    // Half the snakes in view, so the smoothing paths run for them.
    for (size_t i = 0; i < m.snakes.size(); i += 2) m.snakes[i]->in_view = true;
    auto between = [&] {
        g.fp.now_ms += 16;
        m.frame();
    };
    // Warm up once through the stream: pools, point and correction lists.
    for (const Frame& f : s.frames) {
        decodeFrame(m, f);
        between();
    }
    size_t allocs = 0, msgs = 0;
    double decode_s = 0;
    for (auto _ : state) {
        for (const Frame& f : s.frames) {
            size_t before = alloc_counter::count();
            auto t0 = std::chrono::steady_clock::now();
            decodeFrame(m, f);
            decode_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            allocs += alloc_counter::count() - before;
            msgs += f.ends.size();
            state.PauseTiming();
            between();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.messages));
    state.counters["stream_MB"] = static_cast<double>(s.bytes) / 1e6;
    // How many times longer decoding takes than copying the same bytes, frame
    // by frame, measured in this same run (the target is at most 10).
    double copy_s = memcpyPass(s);
    state.counters["x_memcpy"] = decode_s / static_cast<double>(state.iterations()) / copy_s;
    state.counters["allocs_per_msg"] = static_cast<double>(allocs) / static_cast<double>(std::max<size_t>(1, msgs));
    size_t pts = 0;
    for (auto& sn : m.snakes) pts += sn->points.size();
    state.counters["snakes"] = static_cast<double>(m.snakes.size());
    state.counters["points"] = static_cast<double>(pts);
    state.counters["foods"] = m.last_food + 1;
}
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond);

// Only the steady messages (headings, relative head points, fullness, prey
// moves, pongs): these must not allocate. With argument 0 the head points
// are left out too, which shows the decoding without the body work a new
// point brings (the pull of every older point toward the head).
void BM_DecodeSteadyMessages(benchmark::State& state) {
    const bool points = state.range(0) != 0;
    const Stream& s = stream();
    GameFixture g;
    Main& m = g.m;
    for (const Bytes& b : s.start) m.net.handleMessage(b.data(), b.size());
    for (size_t i = 0; i < m.snakes.size(); i += 2) m.snakes[i]->in_view = true;
    std::vector<Frame> steady;
    for (const Frame& f : s.frames) {
        Frame o;
        size_t at = 0;
        for (size_t e : f.ends) {
            uint8_t t = f.bytes[at + 2];
            if (t == 'e' || (points && t == 'G') || t == 'j' || t == 'h' || t == 'p') {
                o.bytes.insert(o.bytes.end(), f.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               f.bytes.begin() + static_cast<std::ptrdiff_t>(e));
                o.ends.push_back(o.bytes.size());
            }
            at = e;
        }
        steady.push_back(std::move(o));
    }
    auto between = [&] {
        g.fp.now_ms += 16;
        m.frame();
    };
    for (const Frame& f : steady) {
        decodeFrame(m, f);
        between();
    }
    size_t allocs = 0, msgs = 0, bytes = 0;
    for (auto _ : state) {
        for (const Frame& f : steady) {
            size_t before = alloc_counter::count();
            decodeFrame(m, f);
            allocs += alloc_counter::count() - before;
            msgs += f.ends.size();
            bytes += f.bytes.size();
            state.PauseTiming();
            between();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(msgs));
    state.counters["allocs_per_msg"] = static_cast<double>(allocs) / static_cast<double>(std::max<size_t>(1, msgs));
}
BENCHMARK(BM_DecodeSteadyMessages)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same bytes, copied frame by frame.
void BM_MemcpyStream(benchmark::State& state) {
    const Stream& s = stream();
    Bytes dst(s.bytes);
    for (auto _ : state) {
        copyFrames(s, dst);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
    state.counters["stream_MB"] = static_cast<double>(s.bytes) / 1e6;
}
BENCHMARK(BM_MemcpyStream)->Unit(benchmark::kMillisecond);

}  // namespace
