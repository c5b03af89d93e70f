// Bodies as a newcomer first hears of them: at every tick the server accepts
// and at normal and boosting speed, the client's decoded points are the
// server's points, to the half unit the added-snake message writes them in.
#include <gtest/gtest.h>

#include <cmath>

#include "server/sv_world.hpp"
#include "support/game_fixture.hpp"

namespace {

// Whole messages of an outbox, each without its 2-byte length: what the client's socket delivers.
std::vector<std::vector<uint8_t>> messages(const std::vector<uint8_t>& out) {
    std::vector<std::vector<uint8_t>> r;
    for (size_t i = 0; i + 2 <= out.size();) {
        size_t len = (size_t{out[i]} << 8) | out[i + 1];
        r.emplace_back(out.begin() + static_cast<ptrdiff_t>(i + 2), out.begin() + static_cast<ptrdiff_t>(i + 2 + len));
        i += 2 + len;
    }
    return r;
}

struct BodyRun {
    double tick_ms;
    bool boost;
    int points;  // a long snake is faster: normal speed grows with its size
};

// The runner's largest distance, on either axis, between a client's decoded
// point and the server's, after `ticks` of running and turning; -1 when the
// client has no such snake or not as many points.
double worstOffset(GameFixture& g, const BodyRun& run, int ticks) {
    sv::Config cfg;
    cfg.bots = 0;
    cfg.arena_radius = 16000;
    cfg.seed = 3;
    cfg.tick_ms = run.tick_ms;
    cfg.food_density = 1 << 30;  // nothing to eat: the length stays what the case says
    cfg.prey_density = 0;
    sv::World w(cfg);
    std::vector<uint8_t> setup;
    int a = w.login(0, "runner", 0, setup);
    sv::Snake& s = *w.players[static_cast<size_t>(a)].snake;
    // Heading toward -x from the middle, the body stretched behind it.
    s.xx = cfg.arena_radius - 4000;
    s.yy = cfg.arena_radius;
    s.ang = s.wang = 3.141592653589793;
    s.dir = 0;
    s.pts.clear();
    for (int i = run.points; i >= 1; --i) s.pts.push_back({s.xx + 42.0 * i, s.yy});
    s.fam = 0.5;
    s.accelerating = run.boost;
    double now = 0;
    for (int t = 0; t < ticks; ++t) {
        now += run.tick_ms;
        if (t % 6 == 0) {  // weave: a few degrees either side of -x
            uint8_t h = static_cast<uint8_t>(t % 12 == 0 ? 120 : 130);
            w.clientMessage(a, &h, 1, now);
        }
        if (run.boost) s.fam = 0.5;  // the boost's cost would shorten it: hold the length
        w.tick(now);
        w.flush(now);
        w.players[static_cast<size_t>(a)].out.clear();
    }
    // A newcomer right beside the runner's head.
    std::vector<uint8_t> bsetup;
    int b = w.login(0, "newcomer", 0, bsetup);
    sv::Player& pb = w.players[static_cast<size_t>(b)];
    pb.snake->xx = s.xx;
    pb.snake->yy = s.yy + 600;
    for (auto& q : pb.snake->pts) q = {pb.snake->xx + 42, pb.snake->yy};
    w.flush(now + 1);

    g.m.net.handleMessage(bsetup.data(), bsetup.size());
    for (auto& m : messages(pb.out)) g.m.net.handleMessage(m.data(), m.size());
    auto it = g.m.live_snakes.find(liveSnakeKey(s.id));
    if (it == g.m.live_snakes.end() || it->second->points.size() != s.pts.size()) return -1;
    struct Forget {  // the next case starts without this world's snakes: [ts][s][u16 id][u8 0]
        GameFixture& g;
        std::vector<int32_t> ids;
        ~Forget() {
            for (int32_t id : ids) {
                uint8_t gone[6] = {0, 0, 's', static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0};
                g.m.net.handleMessage(gone, 6);
            }
        }
    } forget{g, {s.id, pb.snake->id}};
    const auto& got = it->second->points;
    // The tail is written on a whole unit (within half a unit), every later
    // point as a step in halves from the client's copy of the one before it
    // (within a quarter).
    if (std::fabs(got[0]->x - s.pts[0].x) > 0.5 || std::fabs(got[0]->y - s.pts[0].y) > 0.5) return 98;
    double worst = 0;
    for (size_t i = 1; i < s.pts.size(); ++i) {
        worst = std::max(worst, std::fabs(got[i]->x - s.pts[i].x));
        worst = std::max(worst, std::fabs(got[i]->y - s.pts[i].y));
    }
    // The newest point sits on a whole unit and arrives exactly.
    if (got.back()->x != s.pts.back().x || got.back()->y != s.pts.back().y) return 99;
    return worst;
}

}  // namespace

TEST(ServerBodies, ANewcomerDecodesEveryPointAtEveryTickAndSpeed) {
    GameFixture g;
    for (double tick = 8; tick <= 200; tick += 3) {
        for (BodyRun run : {BodyRun{tick, false, 20}, BodyRun{tick, true, 20}, BodyRun{tick, false, 320}, BodyRun{tick, true, 320}}) {
            double off = worstOffset(g, run, 40);
            EXPECT_GE(off, 0) << "tick " << tick << (run.boost ? " boosting" : "") << ", " << run.points << " points";
            EXPECT_LE(off, 0.25) << "tick " << tick << (run.boost ? " boosting" : "") << ", " << run.points << " points";
        }
    }
}
