// Prey online: the server's prey as the client reads them. A player's client
// hears of the prey in its sectors, follows their turns, sees its snake eat
// one (and grow by a food of the prey's size), and lets go of those that
// leave its sectors.
#include <gtest/gtest.h>

#include <cmath>

#include "server/sv_world.hpp"
#include "support/game_fixture.hpp"

namespace {

struct PreyGame {
    sv::World w;
    GameFixture g;
    int slot = -1;
    double now = 0;

    static sv::Config config() {
        sv::Config c;
        c.bots = 0;
        c.grd = 4000;
        c.seed = 4;
        c.prey_density = 0;           // only the test's own prey
        c.food_density = 1 << 30;     // nothing else to eat
        return c;
    }
    PreyGame() : w(config()) {
        std::vector<uint8_t> setup;
        slot = w.login(0, "hunter", 0, setup);
        g.m.gotMessage(setup.data(), setup.size());
    }
    sv::Player& me() { return w.players[static_cast<size_t>(slot)]; }
    // One tick, and its messages to the client.
    void step() {
        now += w.cfg.tick_ms;
        g.fp.now_ms += w.cfg.tick_ms;  // the client's clock runs with the server's
        w.tick(now);
        deliver();
    }
    void deliver() {
        w.flush(now);
        auto& out = me().out;
        for (size_t i = 0; i + 2 <= out.size();) {
            size_t len = (size_t{out[i]} << 8) | out[i + 1];
            g.m.gotMessage(out.data() + i + 2, len);
            i += 2 + len;
        }
        out.clear();
    }
    // Prey new in a player's sectors are looked for every fourth tick.
    void stepUntilSeen(int32_t id) {
        for (int i = 0; i < 4 && !clientPrey(id); ++i) step();
    }
    const Prey* clientPrey(int32_t id) {
        for (int32_t i = 0; i <= g.m.preys_cm1; ++i) {
            if (g.m.preys[static_cast<size_t>(i)]->id == id) return g.m.preys[static_cast<size_t>(i)].get();
        }
        return nullptr;
    }
};

}  // namespace

TEST(ServerPrey, TheClientSeesPreyTurnAndGetEaten) {
    PreyGame t;
    sv::Snake& s = *t.me().snake;
    t.step();
    // Ahead of the snake's head, swimming the other way.
    sv::Prey* y = t.w.addPrey(s.xx + 300, s.yy + 200, 1.0, 5.5, 12, 3);
    ASSERT_NE(y, nullptr);
    y->wang = 2.0;  // mid-turn toward larger angles
    y->dir = 2;
    t.stepUntilSeen(y->id);
    const Prey* c = t.clientPrey(y->id);
    ASSERT_NE(c, nullptr);
    // "y" writes positions in fifths and angles in 2pi / 16777215.
    EXPECT_NEAR(c->xx, y->xx, 0.1);
    EXPECT_NEAR(c->yy, y->yy, 0.1);
    EXPECT_EQ(c->dir, 2);
    EXPECT_NEAR(c->ang, y->ang, 1e-6);
    EXPECT_NEAR(c->wang, 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(c->sp, 5.5);
    EXPECT_DOUBLE_EQ(c->sz, 12);
    EXPECT_EQ(c->cv, 3);

    // A turn: the client gets the new heading and the position, in thirds ("j").
    y->next_turn_ms = t.now;
    t.step();
    ASSERT_NE(y->dir, 0);
    EXPECT_EQ(c->dir, y->dir);
    EXPECT_NEAR(c->wang, y->wang, 1e-6);
    EXPECT_NEAR(c->ang, y->ang, 1e-6);
    EXPECT_NEAR(c->xx, y->xx, 1.5 + c->sp * (t.g.m.etm / 8) / 4 * t.g.m.lag_mult);
    EXPECT_NEAR(c->yy, y->yy, 1.5 + c->sp * (t.g.m.etm / 8) / 4 * t.g.m.lag_mult);

    // Held still where the mouth will be after the next move: eaten.
    y->sp = 0;
    y->next_turn_ms = 1e18;
    double ahead = s.sp * t.w.cfg.tick_ms / 8 / 4 + (0.36 * s.lsz + 31) * s.sp / 4.8;
    y->xx = s.xx + std::cos(s.ang) * ahead;
    y->yy = s.yy + std::sin(s.ang) * ahead;
    int32_t id = y->id;
    double fam0 = s.fam;
    size_t i = static_cast<size_t>(std::min<double>(static_cast<double>(s.pts.size()) + s.fam, 410));
    double gain = t.w.fmlts[i] * 12 * 12 * 25 / 7845;  // a food of size 12
    t.step();
    EXPECT_EQ(t.w.findPrey(id), nullptr);
    EXPECT_NEAR(s.fam, fam0 + gain, 1e-9);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->eaten);
    ASSERT_NE(c->eaten_by, nullptr);
    EXPECT_EQ(c->eaten_by->id, s.id);
}

TEST(ServerPrey, PreyOutsideThePlayersSectorsAreNeitherSentNorKept) {
    PreyGame t;
    sv::Snake& s = *t.me().snake;
    t.step();
    // One in the player's sectors, one far beyond them (3 sectors of 480 on each side are known).
    sv::Prey* near = t.w.addPrey(s.xx + 200, s.yy, 0, 0, 8, 1);
    double fx = s.xx < 4000 ? s.xx + 2500 : s.xx - 2500;
    sv::Prey* far = t.w.addPrey(fx, s.yy, 0, 0, 8, 1);
    for (int i = 0; i < 4; ++i) t.step();
    EXPECT_NE(t.clientPrey(near->id), nullptr);
    EXPECT_EQ(t.clientPrey(far->id), nullptr);
    EXPECT_EQ(t.g.m.preys_cm1, 0);
    // The near one swims off out of the player's sectors: the client lets it go.
    near->xx = fx;
    t.step();
    EXPECT_EQ(t.clientPrey(near->id), nullptr);
    EXPECT_EQ(t.g.m.preys_cm1, -1);
}

TEST(ServerPrey, TheArenaKeepsItsPreyAndTheyStayInside) {
    sv::Config c;
    c.bots = 0;
    c.grd = 4000;
    c.seed = 6;
    sv::World w(c);
    // Two per 480 x 480 sector: pi 4000^2 / 115200 of them.
    size_t want = static_cast<size_t>(3.141592653589793 * 4000 * 4000 / 115200);
    EXPECT_EQ(w.preys.size(), want);
    double now = 0;
    for (int t = 0; t < 1500; ++t) {  // a minute
        now += c.tick_ms;
        w.tick(now);
        w.flush(now);
    }
    EXPECT_EQ(w.preys.size(), want);
    for (auto& y : w.preys) EXPECT_LT(std::hypot(y->xx - 4000, y->yy - 4000), 4000 * 0.98);
}
