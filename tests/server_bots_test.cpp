// The server's bots: what their shared brain decides for them in a tick.
#include <gtest/gtest.h>

#include <cmath>

#include "rules/angles.hpp"
#include "server/sv_world.hpp"

namespace {

sv::Config botArena() {
    sv::Config c;
    c.bots = 0;                   // only the test's own bots
    c.arena_radius = 4000;
    c.seed = 5;
    c.food_density = 1 << 30;     // no food: no target to choose
    c.prey_density = 0;
    return c;
}

TEST(ServerBots, ABotFleesABodyInItsThreatRangeAndPutsOffItsNextFood) {
    sv::World w(botArena());
    const double g = w.cfg.arena_radius;
    // A bot heading +x at the centre; 100 units above it (within any
    // bot's threat range of 126 or more) another bot's body along +x; a
    // third far away, with nothing to flee.
    sv::Snake* bot = w.addSnake(g, g, 0, 3, 0, "", -1);
    w.addSnake(g + 200, g + 100, 0, 8, 0, "", -1);
    sv::Snake* calm = w.addSnake(g - 2000, g - 2000, 0, 3, 0, "", -1);
    ASSERT_TRUE(bot && calm);
    const double now = 100000;  // bots steer once 100 ms have passed; veer sides flip after 2 s
    w.tick(now);
    // Fleeing puts the next choice of food 1 to 1.5 s off.
    EXPECT_GE(bot->change_target_after_mtm, now + 1000);
    EXPECT_LT(bot->change_target_after_mtm, now + 1500);
    // Away from the body above: a turn toward smaller angles, to a heading
    // below the x axis.
    EXPECT_EQ(bot->dir, 1);
    EXPECT_GT(bot->wang, rules::kPi);
    // No threat: no food choice is put off, and a new bot's veer side 0
    // becomes 1; the fleeing bot keeps its side.
    EXPECT_EQ(calm->change_target_after_mtm, 0);
    EXPECT_EQ(calm->avoidance_dir, 1);
    EXPECT_EQ(bot->avoidance_dir, 0);
}

}  // namespace
