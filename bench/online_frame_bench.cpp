// Whole online frames, measured as one: a recorded server stream decoded
// frame by frame, then the frame itself through Main::frame on FakePlatform (motion,
// food and prey, the world drawn; no GPU). Three crowded scenes:
//
//   0  100 snakes of 1000 points crossing the view in straight lines
//   1  100 snakes of 1000 points all coiled inside the view
//   2  60 snakes of 300 points on a grid around the player
//
// Every snake turns a little and lays a head point every fourth frame (and
// drops its tail, so its length holds); 1000 food lie around the view, 30
// prey move. The game is built afresh for each run and warmed up with the
// stream's first 60 frames; the next 600 are timed, one per iteration.
//
// Counters: the renderer's part alone (redraw once more per frame, timed
// apart), the quads it lays, a tight reference loop writing as many quads
// into a vertex array measured in the same run, and a hash of every snake
// vertex of every timed frame (vertex_hash: equal between two builds that
// draw the same pictures).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "support/game_fixture.hpp"
#include "support/msg_writer.hpp"

namespace {

using server_messages::Bytes;
using server_messages::Msg;

constexpr double kCx = 20000, kCy = 20000;  // the player's head at the start
constexpr int kWarm = 60, kTimed = 600;

struct Frame {
    Bytes bytes;
    std::vector<size_t> ends;
};

struct Stream {
    std::vector<Bytes> start;
    std::vector<Frame> frames;
};

// A frame's first message says the server waited a frame's time since the
// last one; the rest of the frame's messages came with it (waited 0), so the
// stream runs on time.
void put(Frame& f, const Msg& m) {
    size_t at = f.bytes.size();
    f.bytes.insert(f.bytes.end(), m.b.begin(), m.b.end());
    uint32_t waited = f.ends.empty() ? 17 : 0;
    f.bytes[at] = static_cast<uint8_t>(waited >> 8);
    f.bytes[at + 1] = static_cast<uint8_t>(waited & 255);
    f.ends.push_back(f.bytes.size());
}

Bytes onTime(Bytes b) {
    b[0] = b[1] = 0;
    return b;
}

int stepByte(double d) { return static_cast<int>(std::lround(127 + 2 * d)); }

// A snake added from its tail at (tx, ty) along `steps` (units, each within
// 63 of the last point), its head 10 past the newest point along `ang`.
server_messages::SnakeDesc snakeAlong(uint32_t id, double tx, double ty, const std::vector<std::pair<double, double>>& steps,
                           double ang, double& hx, double& hy) {
    server_messages::SnakeDesc s;
    s.id = id;
    s.tx = tx;
    s.ty = ty;
    s.ang = s.wang = ang;
    s.nick = "A crowded nickname " + std::to_string(id);
    double x = tx, y = ty;
    for (auto [dx, dy] : steps) {
        int bx = stepByte(dx), by = stepByte(dy);
        s.steps.push_back({bx, by});
        x += (bx - 127) / 2.0;
        y += (by - 127) / 2.0;
    }
    hx = s.x = x + std::cos(ang) * 10;
    hy = s.y = y + std::sin(ang) * 10;
    return s;
}

Stream makeScene(int scene) {
    Stream st;
    st.start.push_back(server_messages::setup(8, 40000).b);
    struct Head { uint32_t id; double x, y, a; };
    std::vector<Head> heads;
    auto add = [&](uint32_t id, double tx, double ty, const std::vector<std::pair<double, double>>& steps, double a) {
        double hx = 0, hy = 0;
        st.start.push_back(server_messages::snakeAdd(snakeAlong(id, tx, ty, steps, a, hx, hy)).b);
        heads.push_back({id, hx, hy, a});
    };
    const int snakes = scene == 2 ? 60 : 100, points = scene == 2 ? 300 : 1000;
    for (int k = 0; k < snakes; ++k) {
        auto id = static_cast<uint32_t>(k + 1);
        std::vector<std::pair<double, double>> steps;
        if (scene == 0) {
            // Straight lines 24 apart, heading right or left, heads spread
            // from the view out to 20000 units away; the player's in the middle.
            double dir = k % 2 == 0 ? 1 : -1;
            double off = k == 0 ? 0 : 1000 + (k * 613) % 20000;
            double hx = kCx + dir * off, y = k == 0 ? kCy : kCy - 500 + (k * 10) % 1000;
            for (int i = 1; i < points; ++i) steps.push_back({24 * dir, 0});
            add(id, hx - dir * 24 * (points - 1), y, steps, dir > 0 ? 0 : server_messages::kPi2 / 2);
        } else if (scene == 1) {
            // A serpentine of rows 25 points wide, 30 apart, inside the view.
            double x0 = kCx - 900 + (k % 10) * 60, y0 = kCy - 560 + (k / 10) * 12;
            for (int i = 1; i < points; ++i) {
                int row = i / 25;
                if (i % 25 == 0) {
                    steps.push_back({0, 30});
                } else {
                    steps.push_back({row % 2 == 0 ? 24 : -24, 0});
                }
            }
            add(id, x0, y0, steps, 0);
        } else {
            // A grid 10 wide, 700 apart, each snake along its own angle.
            double a = k * 0.37;
            double x0 = kCx - 3500 + (k % 10) * 700, y0 = kCy - 2100 + (k / 10) * 700;
            for (int i = 1; i < points; ++i) steps.push_back({std::cos(a) * 10, std::sin(a) * 10});
            add(id, x0, y0, steps, a);
        }
    }
    for (int i = 0; i < 1000; ++i)
        st.start.push_back(server_messages::food('b', static_cast<uint32_t>(i % 9), static_cast<uint32_t>(kCx - 1500 + (i * 37) % 3000),
                                      static_cast<uint32_t>(kCy - 900 + (i * 53) % 1800), 20)
                               .b);
    for (int k = 0; k < 30; ++k)
        st.start.push_back(
            server_messages::preyAdd(static_cast<uint32_t>(k), static_cast<uint32_t>(k % 9), kCx - 600 + k * 40, kCy - 300, 3, 1, 1, 1, 4).b);

    for (int fr = 0; fr < kWarm + kTimed; ++fr) {
        Frame f;
        for (Head& h : heads) {
            int k = static_cast<int>(h.id) - 1;
            // Coiled snakes turn in circles; the others wave gently.
            h.a += scene == 1 ? 0.06 : 0.004 * std::sin(fr * 0.05 + k);
            if ((k + fr) % 5 != 0) {
                auto v = static_cast<uint32_t>(std::fmod(h.a + 20 * server_messages::kPi2, server_messages::kPi2) / server_messages::kPi2 * 256) & 255;
                put(f, std::move(Msg('e', 16).u16(h.id).u8(v).u8(v).u8(99)));
            }
            if ((k + fr) % 4 == 0) {
                int dx = static_cast<int>(std::lround(std::cos(h.a) * 42)), dy = static_cast<int>(std::lround(std::sin(h.a) * 42));
                h.x += dx;
                h.y += dy;
                put(f, std::move(Msg('G', 16).u16(h.id).u8(static_cast<uint32_t>(dx + 128)).u8(static_cast<uint32_t>(dy + 128))));
                put(f, server_messages::tail(h.id));
            }
        }
        for (int k = 0; k < 30; ++k)
            put(f, std::move(Msg('j', 16).u16(static_cast<uint32_t>(k)).u16(static_cast<uint32_t>(kCx - 600 + k * 40 + fr % 7))
                                 .u16(static_cast<uint32_t>(kCy - 300)).ang24(1).u16(4000)));
        if (fr % 20 == 0) put(f, Msg('p', 16));
        st.frames.push_back(std::move(f));
    }
    return st;
}

const Stream& scene(int k) {
    static const Stream s[3] = {makeScene(0), makeScene(1), makeScene(2)};
    return s[k];
}

void decode(Main& m, const Frame& f) {
    size_t at = 0;
    for (size_t e : f.ends) {
        m.net.handleMessage(f.bytes.data() + at, e - at);
        at = e;
    }
}

// The reference: `quads` quads of one image turned and scaled, written into
// a vertex array as tightly as plain C++ allows. Returns ns per quad.
double referenceQuads(size_t quads) {
    struct In { float x, y, s, cs, sn; uint32_t col; };
    std::vector<In> in(quads);
    for (size_t i = 0; i < quads; ++i) {
        float a = static_cast<float>(i) * 0.01f;
        in[i] = {static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0.6f, std::cos(a), std::sin(a),
                 0xff808080u};
    }
    std::vector<gfx::Vertex> out(quads * 4);
    const float x0 = -32, y0 = -32, x1 = 32, y1 = 32, u0 = 0.1f, v0 = 0.2f, u1 = 0.3f, v1 = 0.4f;
    double best = 1e30;
    for (int rep = 0; rep < 20; ++rep) {
        auto t0 = std::chrono::steady_clock::now();
        gfx::Vertex* v = out.data();
        for (const In& q : in) {
            float a = q.cs * q.s, c = -q.sn * q.s, b = -c, d = a;
            v[0] = {a * x0 + c * y0 + q.x, b * x0 + d * y0 + q.y, u0, v0, q.col};
            v[1] = {a * x1 + c * y0 + q.x, b * x1 + d * y0 + q.y, u1, v0, q.col};
            v[2] = {a * x1 + c * y1 + q.x, b * x1 + d * y1 + q.y, u1, v1, q.col};
            v[3] = {a * x0 + c * y1 + q.x, b * x0 + d * y1 + q.y, u0, v1, q.col};
            v += 4;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
    }
    return best / static_cast<double>(std::max<size_t>(quads, 1));
}

void onlineFrame(benchmark::State& state, bool cull, bool runs = true) {
    const Stream& st = scene(static_cast<int>(state.range(0)));
    GameFixture g;
    Main& m = g.m;
    m.render.body_cull = cull;
    m.render.walk_runs = runs;
    m.render.login_layer.visible = false;  // faded out, as in a game
    for (const Bytes& b : st.start) {
        Bytes t = onTime(b);
        m.net.handleMessage(t.data(), t.size());
    }
    auto frame = [&](const Frame& f) {
        decode(m, f);
        g.fp.now_ms += 1000.0 / 60;
        m.frame();
    };
    size_t fr = 0;
    for (; fr < kWarm; ++fr) frame(st.frames[fr]);
    double draw_ns = 0;
    size_t quads = 0, drawn = 0, frames = 0;
    uint64_t vhash = 1469598103934665603ull;
    for (auto _ : state) {
        frame(st.frames[fr++ % st.frames.size()]);
        state.PauseTiming();
        // Drawn again as right after the motion pass (no point has moved).
        m.motion_live = true;
        auto t0 = std::chrono::steady_clock::now();
        m.redraw();
        draw_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        quads += m.render.snake_batch.numQuads() + m.render.snake_add_batch.numQuads();
        for (const gfx::Batch* b : {&m.render.snake_batch, &m.render.snake_add_batch}) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(b->verts.data());
            for (size_t k = 0, e = b->numQuads() * 4 * sizeof(gfx::Vertex); k < e; ++k)
                vhash = (vhash ^ bytes[k]) * 1099511628211ull;
        }
        for (auto& s : m.snakes) drawn += s->in_view;
        frames++;
        state.ResumeTiming();
    }
    double f = static_cast<double>(std::max<size_t>(frames, 1));
    double q = static_cast<double>(quads) / f;
    double ref = referenceQuads(static_cast<size_t>(q));
    size_t pts = 0;
    for (auto& s : m.snakes) pts += s->points.size();
    state.counters["draw_us"] = draw_ns / f / 1000;
    state.counters["snake_quads"] = q;
    state.counters["ref_us"] = ref * q / 1000;
    state.counters["draw_x_ref"] = draw_ns / f / (ref * q);
    state.counters["snakes_drawn"] = static_cast<double>(drawn) / f;
    state.counters["snakes"] = static_cast<double>(m.snakes.size());
    state.counters["points"] = static_cast<double>(pts);
    state.counters["vertex_hash"] = static_cast<double>(vhash >> 16);  // 48 bits: exact in a double
}
void BM_OnlineFrame(benchmark::State& state) { onlineFrame(state, true); }
BENCHMARK(BM_OnlineFrame)->Arg(0)->Arg(1)->Arg(2)->Iterations(kTimed)->Unit(benchmark::kMicrosecond);

// The same frames with every segment of a walked body placed (no run of the
// body skipped for lying outside the view): what the culling saves.
void BM_OnlineFramePlainWalk(benchmark::State& state) { onlineFrame(state, false); }
BENCHMARK(BM_OnlineFramePlainWalk)->Arg(0)->Arg(1)->Arg(2)->Iterations(kTimed)->Unit(benchmark::kMicrosecond);

// The same frames with the body walked point by point (no run's samples
// worked out ahead of the walk through them): what the walk by runs saves.
void BM_OnlineFramePointWalk(benchmark::State& state) { onlineFrame(state, true, false); }
BENCHMARK(BM_OnlineFramePointWalk)->Arg(0)->Arg(1)->Arg(2)->Iterations(kTimed)->Unit(benchmark::kMicrosecond);

}  // namespace
