// Prey online: the server's prey as the client reads them. A player's client
// hears of the prey in its sectors, follows their turns, sees its snake eat
// one (and grow by a food of the prey's size), and lets go of those that
// leave its sectors.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "rules/rules.hpp"
#include "server/sv_world.hpp"
#include "support/game_fixture.hpp"

namespace {

struct PreyGame {
    sv::World w;
    GameFixture g;
    int slot = -1;
    double now = 0;

    static sv::Config config(int32_t prey_density) {
        sv::Config c;
        c.bots = 0;
        c.arena_radius = 4000;
        c.seed = 4;
        c.prey_density = prey_density;  // 0: only the test's own prey
        c.food_density = 1 << 30;       // nothing else to eat
        return c;
    }
    explicit PreyGame(int32_t prey_density = 0) : w(config(prey_density)) {
        std::vector<uint8_t> setup;
        slot = w.login(0, "hunter", 0, setup);
        g.m.net.handleMessage(setup.data(), setup.size());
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
            g.m.net.handleMessage(out.data() + i + 2, len);
            i += 2 + len;
        }
        out.clear();
    }
    // Prey new in a player's sectors are looked for every fourth tick.
    void stepUntilSeen(int32_t id) {
        for (int i = 0; i < 4 && !clientPrey(id); ++i) step();
    }
    const Prey* clientPrey(int32_t id) {
        for (int32_t i = 0; i <= g.m.last_prey; ++i) {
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
    EXPECT_NEAR(c->x, y->xx, 0.1);
    EXPECT_NEAR(c->y, y->yy, 0.1);
    EXPECT_EQ(c->turn_direction, 2);
    EXPECT_NEAR(c->heading, y->ang, 1e-6);
    EXPECT_NEAR(c->wanted_heading, 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(c->speed, 5.5);
    EXPECT_DOUBLE_EQ(c->size, 12);
    EXPECT_EQ(c->colour, 3);

    // A turn: the client gets the new heading and the position, in thirds ("j").
    y->next_turn_ms = t.now;
    t.step();
    ASSERT_NE(y->dir, 0);
    EXPECT_EQ(c->turn_direction, y->dir);
    EXPECT_NEAR(c->wanted_heading, y->wang, 1e-6);
    EXPECT_NEAR(c->heading, y->ang, 1e-6);
    EXPECT_NEAR(c->x, y->xx, 1.5 + c->speed * (t.g.m.clock.lateness / 8) / 4 * t.g.m.clock.lag_factor);
    EXPECT_NEAR(c->y, y->yy, 1.5 + c->speed * (t.g.m.clock.lateness / 8) / 4 * t.g.m.clock.lag_factor);

    // Held still where the mouth will be after the next move: eaten.
    y->sp = 0;
    y->next_turn_ms = 1e18;
    double ahead = s.sp * t.w.cfg.tick_ms / 8 / 4 + (0.36 * s.lsz + 31) * s.sp / 4.8;
    y->xx = s.xx + std::cos(s.ang) * ahead;
    y->yy = s.yy + std::sin(s.ang) * ahead;
    int32_t id = y->id;
    double fam0 = s.fam;
    size_t i = static_cast<size_t>(std::min<double>(static_cast<double>(s.pts.size()) + s.fam, 410));
    double gain = t.w.growth_factors[i] * 12 * 12 * 25 / 7845;  // a food of size 12
    t.step();
    EXPECT_EQ(t.w.findPrey(id), nullptr);
    EXPECT_NEAR(s.fam, fam0 + gain, 1e-9);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->eaten);
    ASSERT_NE(c->eater, nullptr);
    EXPECT_EQ(c->eater->id, s.id);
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
    EXPECT_EQ(t.g.m.last_prey, 0);
    // The near one swims off out of the player's sectors: the client lets it go.
    near->xx = fx;
    t.step();
    EXPECT_EQ(t.clientPrey(near->id), nullptr);
    EXPECT_EQ(t.g.m.last_prey, -1);
}

// A player circling the arena's middle for a minute, through the arena's own
// prey: after every tick its client holds exactly the prey of the sectors the
// player knows, however they came and went (born, swum in or out, eaten, or
// the player's sectors moving on).
TEST(ServerPrey, TheClientHoldsExactlyThePreyOfItsSectors) {
    PreyGame t(115200);
    sv::Snake& s = *t.me().snake;
    int sector_moves = 0, gained = 0, lost = 0;
    std::set<int32_t> before;
    int32_t csx = -1, csy = -1;
    for (int tick = 0; tick < 1500; ++tick) {
        if (tick % 10 == 0) {  // toward a point ahead on a circle of 1,500 around the middle
            double a = std::atan2(s.yy - 4000, s.xx - 4000) + 0.6;
            double to = std::atan2(4000 + std::sin(a) * 1500 - s.yy, 4000 + std::cos(a) * 1500 - s.xx);
            long h = std::lround(to / (2 * 3.141592653589793) * 251) % 251;
            uint8_t b = static_cast<uint8_t>(h < 0 ? h + 251 : h);
            t.w.clientMessage(t.slot, &b, 1, t.now);
        }
        t.step();
        ASSERT_FALSE(s.dead);
        std::set<int32_t> server, client;
        for (const auto& y : t.w.preys) {
            if (t.me().known_sectors[static_cast<size_t>(y->sector)]) server.insert(y->id);
        }
        for (int32_t i = 0; i <= t.g.m.last_prey; ++i) {
            const Prey& c = *t.g.m.preys[static_cast<size_t>(i)];
            if (c.eaten) continue;
            client.insert(c.id);
            const sv::Prey* y = t.w.findPrey(c.id);
            ASSERT_NE(y, nullptr) << "tick " << tick << ": the client holds prey " << c.id << " the server has not";
            EXPECT_DOUBLE_EQ(c.size, std::round(y->sz * 5) / 5);  // size x 5 on one byte
        }
        ASSERT_EQ(client, server) << "tick " << tick;
        for (int32_t id : server) gained += !before.count(id);
        for (int32_t id : before) lost += !server.count(id);
        before = server;
        sector_moves += t.me().csx != csx || t.me().csy != csy;
        csx = t.me().csx;
        csy = t.me().csy;
    }
    // The circle is 9,400 units long: the player crossed many sectors, and prey came and went.
    EXPECT_GT(sector_moves, 10);
    EXPECT_GT(gained, 100);
    EXPECT_GT(lost, 100);
}

// A prey that swims into the player's sectors and is eaten there in the same
// tick: the client hears nothing of it (an eaten prey is never added).
TEST(ServerPrey, APreyEatenAsItCrossesIntoThePlayersSectorsIsNeverAdded) {
    PreyGame t;
    sv::Snake& me = *t.me().snake;
    me.frozen = true;
    t.step();
    // The player knows 3 sectors of 480 on each side of its own: x from (csx + 4) x 480 on is beyond.
    double edge = (t.me().csx + 4) * 480.0;
    ASSERT_LT(edge + 500, 8000 * 0.98);
    sv::Prey* y = t.w.addPrey(edge + 1, me.yy, 3.14159265358979, 5, 10, 2);  // 6.25 units a tick toward smaller x
    ASSERT_NE(y, nullptr);
    y->next_turn_ms = 1e18;
    int32_t id = y->id;
    // A frozen snake whose mouth is where the prey will be after its move, inside the player's sectors.
    sv::Snake* o = t.w.addSnake(edge + 300, me.yy + 2000, 0, 5, 1, "eater", -1);
    ASSERT_NE(o, nullptr);
    o->frozen = true;
    o->xx = y->xx - 6.25 - rules::mouthReach(o->lsz, o->sp);
    o->yy = y->yy;
    t.step();
    EXPECT_EQ(t.w.findPrey(id), nullptr) << "eaten";
    EXPECT_EQ(t.clientPrey(id), nullptr);
    t.step();
    EXPECT_EQ(t.clientPrey(id), nullptr);
}

TEST(ServerPrey, TheArenaKeepsItsPreyAndTheyStayInside) {
    sv::Config c;
    c.bots = 0;
    c.arena_radius = 4000;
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

namespace {

// Turning on the server: a snake turns toward its wanted heading by
// 0.033 x frame_ticks x scang x spang a tick, a prey by 0.028 x frame_ticks (frame_ticks: the tick
// in 8 ms units), each stopping on the heading it wants. A snake's heading
// is then held on the 256 steps of a turn it is sent in: within half a step.
TEST(ServerTurning, SnakesAndPreyTurnAtTheirOwnRateAndStopOnTheirHeading) {
    PreyGame t;
    const double frame_ticks = t.w.cfg.tick_ms / 8;
    sv::Snake& s = *t.me().snake;
    sv::Prey& y = *t.w.addPrey(t.w.cfg.arena_radius, t.w.cfg.arena_radius - 1000, 0, 5, 10, 1);
    y.next_turn_ms = 1e18;  // no heading of its own choosing meanwhile
    struct Case { double ang, wang; int32_t dir; int sign; bool stops; };
    const Case cases[] = {
        {0, 1.0, 2, +1, false},   // toward larger angles
        {1.0, 0, 1, -1, false},   // toward smaller
        {0, 0.01, 2, +1, true},   // a step past the heading stops on it
        {0.01, 6.28, 1, -1, true},  // ... across 0 as well
    };
    for (const Case& c : cases) {
        s.ang = y.ang = c.ang;
        s.wang = y.wang = c.wang;
        s.dir = y.dir = c.dir;
        t.step();
        if (c.stops) {
            EXPECT_EQ(s.ang, c.wang) << c.ang;
            EXPECT_EQ(s.dir, 0) << c.ang;
            EXPECT_EQ(y.ang, c.wang) << c.ang;
            EXPECT_EQ(y.dir, 0) << c.ang;
        } else {
            EXPECT_NEAR(s.ang, c.ang + c.sign * 0.033 * frame_ticks * s.scang * s.spang, rules::kPi / 256) << c.ang;
            EXPECT_EQ(s.dir, c.dir) << c.ang;
            EXPECT_NEAR(y.ang, c.ang + c.sign * 0.028 * frame_ticks, 1e-12) << c.ang;
            EXPECT_EQ(y.dir, c.dir) << c.ang;
        }
    }
}

}  // namespace
