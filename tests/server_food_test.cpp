// Food that does not stay: a dead snake's food and a boost's go after their
// lifetime, told to the clients that know their sector; a sector holds a
// bounded number of foods; and over a long run of deaths the food stays bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "server/sv_world.hpp"
#include "support/game_fixture.hpp"

namespace {

using Spot = std::pair<int, int>;

// One player's client (a real Main) fed by a world.
struct FoodGame {
    sv::World w;
    GameFixture g;
    int slot = -1;
    double now = 0;

    static sv::Config config() {
        sv::Config c;
        c.bots = 0;
        c.arena_radius = 6000;
        c.seed = 8;
        c.prey_density = 0;
        c.food_density = 1 << 30;  // no food but the test's
        c.tick_ms = 40;
        c.food_life_ms = 1000;     // 25 ticks
        return c;
    }
    FoodGame() : w(config()) {
        std::vector<uint8_t> setup;
        slot = w.login(0, "watcher", 0, setup);
        g.m.net.handleMessage(setup.data(), setup.size());
        me().snake->frozen = true;  // stays where it is and eats nothing of ours
    }
    sv::Player& me() { return w.players[static_cast<size_t>(slot)]; }
    // One tick; the player's messages to the client, counting the "c" it gets without an eater.
    int step() {
        now += w.cfg.tick_ms;
        g.fp.now_ms += w.cfg.tick_ms;
        w.tick(now);
        w.flush(now);
        int gone = 0;
        auto& out = me().out;
        for (size_t i = 0; i + 2 <= out.size();) {
            size_t len = (size_t{out[i]} << 8) | out[i + 1];
            gone += len == 7 && out[i + 4] == 'c';  // time stamp, type, x, y: no eater
            g.m.net.handleMessage(out.data() + i + 2, len);
            i += 2 + len;
        }
        out.clear();
        return gone;
    }
    std::set<Spot> serverFoods() const {
        std::set<Spot> s;
        for (const auto& sec : w.sectors)
            for (const sv::Food& f : sec.foods) s.insert({f.x, f.y});
        return s;
    }
    std::set<Spot> clientFoods() {
        std::set<Spot> s;
        for (int32_t i = 0; i <= g.m.last_food; ++i) {
            const Food& f = *g.m.foods[static_cast<size_t>(i)];
            if (!f.eaten) s.insert({static_cast<int>(f.x), static_cast<int>(f.y)});
        }
        return s;
    }
    bool known(const Spot& f) {
        return me().known_sectors[static_cast<size_t>(w.sectorOf(f.first, f.second))] != 0;
    }
};

}  // namespace

// Each food lives exactly 25 ticks (1,000 ms at 40 ms); the player's client
// holds every food of its sectors and hears each one go, by a "c" without an
// eater; food beyond its sectors it never hears of. A death and a boost.
TEST(ServerFood, DeathAndBoostFoodGoAfterTheirLifetimeToThoseWhoKnowTheSector) {
    for (bool boost : {false, true}) {
        SCOPED_TRACE(boost ? "boost" : "death");
        FoodGame t;
        sv::Snake& me = *t.me().snake;
        t.step();
        // 600 units beside the frozen snake, heading its way; and 3,000 units off in x, heading
        // away: beyond the 3 sectors of 480 it knows on each side of its own.
        double nx = me.xx - std::sin(me.ang) * 600, ny = me.yy + std::cos(me.ang) * 600;
        double fx = me.xx < 6000 ? me.xx + 3000 : me.xx - 3000;
        std::vector<sv::Snake*> others;
        for (auto [x, y, a] : {std::tuple{nx, ny, me.ang}, std::tuple{fx, me.yy, fx > me.xx ? 0.0 : 3.14159}}) {
            sv::Snake* o = t.w.addSnake(x, y, a, 14, 4, "other", -1);
            ASSERT_NE(o, nullptr);
            o->frozen = true;  // not steered as a bot
            o->accelerating = boost;  // a drop every 150 ms where the tail is
            others.push_back(o);
        }
        std::map<Spot, int> born;  // tick of each food's arrival
        std::map<Spot, int> died;
        std::set<Spot> before;
        int told_gone = 0, far_foods = 0;
        for (int tick = 1; tick <= 80; ++tick) {
            if (!boost && tick == 3) {
                for (sv::Snake* o : others) t.w.killSnake(*o, true);
            }
            for (sv::Snake* o : boost ? others : std::vector<sv::Snake*>{}) {
                o->fam = 0;  // each boost step empties it and retires the tail: the drops walk up the body
                if (tick == 40) o->accelerating = false;
            }
            told_gone += t.step();
            std::set<Spot> now = t.serverFoods();
            for (const Spot& f : now) {
                if (!before.count(f)) {
                    EXPECT_FALSE(born.count(f)) << "a spot used twice";
                    born[f] = tick;
                    far_foods += !t.known(f);
                }
            }
            for (const Spot& f : before) {
                if (!now.count(f)) died[f] = tick;
            }
            before = now;
            // The client: exactly the foods of its sectors.
            std::set<Spot> mine;
            for (const Spot& f : now) {
                if (t.known(f)) mine.insert(f);
            }
            ASSERT_EQ(t.clientFoods(), mine) << "tick " << tick;
        }
        EXPECT_GT(born.size(), boost ? 12u : 30u);
        EXPECT_GT(far_foods, boost ? 6 : 15);
        EXPECT_EQ(t.w.food_count, 0u);
        for (const auto& [f, at] : born) {
            ASSERT_TRUE(died.count(f));
            EXPECT_EQ(died[f] - at, 25) << f.first << "," << f.second;
        }
        EXPECT_EQ(static_cast<size_t>(told_gone), born.size() - static_cast<size_t>(far_foods));
    }
}

// A pile of 401 points dies into a sector edge: each sector takes drops up to
// its limit of 100 foods and no more, each food told once; a full sector
// takes no more food from anyone.
TEST(ServerFood, ASectorHoldsAtMostItsLimit) {
    sv::Config cfg;
    cfg.bots = 0;
    cfg.arena_radius = 3000;
    cfg.food_density = 1 << 30;
    cfg.prey_density = 0;
    cfg.sector_food_max = 100;
    cfg.seed = 5;
    sv::World w(cfg);
    sv::Snake* s = w.addSnake(2880, 2880, 0, 2, 0, "pile", -1);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 400; ++i) s->pts.push_front(s->pts.front());  // 401 points at 2796, one at 2838
    s->lsz = 20;  // drops within 10 units of 2796, 2880 on either axis: 210 spots in sector (5, 5), 231 in (5, 6)
    w.killSnake(*s, true);
    size_t total = 0, told = 0;
    for (auto& sec : w.sectors) {
        EXPECT_LE(sec.foods.size(), 100u);
        total += sec.foods.size();
        for (size_t i = 0; i + 5 <= sec.ev.size();) {
            size_t len = (size_t{sec.ev[i]} << 8) | sec.ev[i + 1];
            told += sec.ev[i + 4] == 'b';
            i += 2 + len;
        }
    }
    // About 400 drops on each side of y 2880, far more than 100 spots: both sectors full.
    EXPECT_EQ(w.sectors[5 * static_cast<size_t>(w.ns) + 5].foods.size(), 100u);
    EXPECT_EQ(w.sectors[6 * static_cast<size_t>(w.ns) + 5].foods.size(), 100u);
    EXPECT_EQ(total, w.food_count);
    EXPECT_EQ(told, total);
    EXPECT_FALSE(w.addFood(2500, 2500, 5, 0, false));  // (5, 5): full
    EXPECT_TRUE(w.addFood(2000, 2000, 5, 0, false));   // (4, 4): empty
}

// Deaths every tick for two minutes, each of a 60-point snake somewhere in the
// arena: the food never exceeds the arena's own (its regrowth stops there)
// plus what the deaths of the last lifetime dropped, no sector passes its
// limit, and once the deaths stop, after one lifetime only the arena's own
// food is left.
TEST(ServerFood, FoodStaysBoundedOverALongRunOfDeaths) {
    sv::Config cfg;
    cfg.bots = 0;
    cfg.arena_radius = 4000;
    cfg.prey_density = 0;
    cfg.seed = 12;
    cfg.tick_ms = 40;
    cfg.food_life_ms = 2000;  // 50 ticks
    sv::World w(cfg);
    const size_t own = static_cast<size_t>(3.141592653589793 * 4000 * 4000 / cfg.food_density);
    std::mt19937 rng(3);
    std::vector<size_t> dropped;  // by tick
    double now = 0;
    size_t most = 0;
    for (int tick = 0; tick < 3000 + 50; ++tick) {
        size_t drop = 0;
        if (tick < 3000) {
            double a = (rng() % 6283) / 1000.0, d = (rng() % 3000);
            sv::Snake* s = w.addSnake(4000 + std::cos(a) * d, 4000 + std::sin(a) * d, a, 60, 1, "doomed", -1);
            ASSERT_NE(s, nullptr);
            size_t before = w.food_count;
            w.killSnake(*s, true);
            drop = w.food_count - before;
        }
        dropped.push_back(drop);
        now += cfg.tick_ms;
        w.tick(now);
        w.flush(now);
        // Dropped in the last 50 ticks, this one's included, is all that may lie beyond the arena's own.
        size_t recent = 0;
        for (size_t i = dropped.size() > 50 ? dropped.size() - 50 : 0; i < dropped.size(); ++i) recent += dropped[i];
        ASSERT_LE(w.food_count, own + recent) << "tick " << tick;
        most = std::max(most, w.food_count);
        for (const auto& sec : w.sectors) ASSERT_LE(sec.foods.size(), static_cast<size_t>(cfg.sector_food_max));
    }
    EXPECT_GT(most, own + 2000);  // the deaths did pile food up
    EXPECT_LE(w.food_count, own);
    for (const auto& sec : w.sectors) {
        for (const sv::Food& f : sec.foods) EXPECT_EQ(f.until, 0) << "a dead snake's food outlived its time";
    }
}
