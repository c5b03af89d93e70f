// The world's invariant check: a sound world passes, and each broken
// invariant is named.
#include <gtest/gtest.h>

#include <functional>

#include "support/game_fixture.hpp"

namespace {

// Two snakes of three points, two foods settled in the
// batch of cell (2, 3), one food still growing in, one prey.
struct CheckWorld : GameFixture {
    // m.snakes holds the same snakes, so a change made through a or b is a change to the world
    // under check.
    std::shared_ptr<Snake> a, b;
    // Made in this order, they are foods 0, 1 and 2 of the expected messages.
    std::shared_ptr<Food> f1, f2, f3;

    // For snakeOf(5, 1000) the points lie at x 1000, 1042 and 1084 and the head at 1100, 16 beyond
    // the newest point.
    std::shared_ptr<Snake> snakeOf(int32_t id, double x) {
        Body pts;
        for (int i = 0; i < 3; ++i) pts.push(x + 42 * i, 1000);
        return m.newSnake(id, x + 100, 1000, 0, 0, &pts);
    }

    // The cell is set before the food joins a batch, since the batch is chosen by cell. The
    // division drops the remainder: with sectors of 480, x 970 gives cell 2 and y 1450 gives cell
    // 3.
    std::shared_ptr<Food> settled(double x, double y) {
        auto f = m.newFood(x, y, 5, false, 3);
        f->cell_x = static_cast<int32_t>(x) / m.sector_size;
        f->cell_y = static_cast<int32_t>(y) / m.sector_size;
        f->grow_progress = 1;
        m.render.joinCellBatch(*f);
        return f;
    }

    CheckWorld() {
        m.setMaxPoints(411);
        a = snakeOf(5, 1000);
        b = snakeOf(6, 3000);
        f1 = settled(2 * 480 + 10, 3 * 480 + 10);
        f2 = settled(2 * 480 + 50, 3 * 480 + 70);
        f3 = m.newFood(100, 100, 5, false, 1);
        m.newPrey(9, 500, 500, 4, 2, 0, 0, 0, 1);
    }
};

TEST(WorldCheck, ASoundWorldPasses) {
    CheckWorld g;
    EXPECT_EQ(g.m.validateWorld(), "");
    // A snake dropped by the server and one dying still hold sound worlds.
    g.m.dropLiveSnake(*g.b);
    // The snake left the map before its id changes: an entry 6 that held snake -1234 would itself
    // be a breach.
    g.b->id = -1234;
    g.b->dead = true;
    // The food leaves its batch before it leaves the world; otherwise the batch of cell 2,3 would
    // count 2 foods and hold 1.
    g.m.render.unbatchFood(*g.f1);
    g.m.removeFood(0);
    EXPECT_EQ(g.m.validateWorld(), "");
    for (int i = 0; i < 120; ++i) g.frame(16);  // the fixture checks after each frame
    EXPECT_EQ(g.m.validateWorld(), "");
    g.m.resetGame();
    EXPECT_EQ(g.m.validateWorld(), "");
}

// Each case breaks one invariant, expects the words that name it, then mends
// what would otherwise be freed twice when the game goes.
struct Breach {
    const char* what;
    std::function<void(CheckWorld&)> harm;
    // Null when the game can go with the harm still in place.
    std::function<void(CheckWorld&)> mend;
    // Searched for as a substring, so a case may give just the words that single out its breach.
    const char* named;
};

TEST(WorldCheck, EachBrokenInvariantIsNamed) {
    const Breach cases[] = {
        {"more corrections than a point has room for", [](CheckWorld& g) { g.a->points[1].correction_count = 100; },
         [](CheckWorld& g) { g.a->points[1].correction_count = 0; }, "snake 5: a point's corrections beyond its room"},
        {"a correction of no laid move", [](CheckWorld& g) { g.b->points[0].correction_count = 1; },
         [](CheckWorld& g) { g.b->points[0].correction_count = 0; }, "snake 6: a correction of no laid move"},
        {"more live points than points", [](CheckWorld& g) { g.a->live_points = 4; }, nullptr,
         "snake 5 counts 4 live points of 3"},
        {"a dying point behind a live one", [](CheckWorld& g) { g.a->points[2].dying = true; }, nullptr,
         "snake 5 has a dying point after a live one"},
        {"foods_cm1 one short", [](CheckWorld& g) { g.m.last_food = 1; }, nullptr, "foods_cm1 1 with 3 foods"},
        {"preys_cm1 one over", [](CheckWorld& g) { g.m.last_prey = 1; }, nullptr, "preys_cm1 1 with 1 preys"},
        {"a batch counting a food it lost", [](CheckWorld& g) { g.f1->batch->count++; }, nullptr,
         "the batch of cell 2,3 counts 3 foods but holds 2"},
        {"a food taken out without its batch knowing", [](CheckWorld& g) { g.f2->batch = nullptr; }, nullptr,
         "counts 2 foods but holds 1"},
        {"a food in the batch of another cell", [](CheckWorld& g) { g.f2->cell_x = 4; }, nullptr,
         "food 1 of cell 4,3 sits in the batch of cell 2,3"},
        {"a food in a free batch", [](CheckWorld& g) { g.f1->batch->used = false; }, nullptr,
         "food 0 sits in a free batch"},
        {"a food in a batch the world does not have",
         [](CheckWorld& g) {
             // Static, so that the pointer left in f3 stays valid after this lambda returns, until
             // the mend clears it.
             static FoodBatch stray;
             g.f3->batch = &stray;
         },
         [](CheckWorld& g) { g.f3->batch = nullptr; }, "food 2 refers to a batch not in food_batches"},
        {"an os entry under another id", [](CheckWorld& g) { g.a->id = 8; }, nullptr, "os entry 5 holds snake 8"},
        {"an os entry for a snake out of play",
         [](CheckWorld& g) { g.m.snakes.erase(g.m.snakes.begin()); }, nullptr, "holds a snake not in snakes"},
        {"a snake in play and in the pool", [](CheckWorld& g) { g.m.snake_pool.push_back(g.a); }, nullptr,
         "snake 5 is in play and in snake_pool"},
        {"a snake twice in play", [](CheckWorld& g) { g.m.snakes.push_back(g.b); },
         [](CheckWorld& g) { g.m.snakes.pop_back(); }, "snake 6 is twice in snakes"},
        {"a spare body list holding a point",
         [](CheckWorld& g) {
             g.m.spare_bodies.emplace_back();
             g.m.spare_bodies.back().push(1, 2);
         },
         nullptr, "a spare body list still holds points"},
    };
    for (const Breach& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case keeps one breach from hiding another, and the check before the
        // harm shows that the message comes from the harm alone.
        CheckWorld g;
        ASSERT_EQ(g.m.validateWorld(), "");
        c.harm(g);
        EXPECT_NE(g.m.validateWorld().find(c.named), std::string::npos) << g.m.validateWorld();
        if (c.mend) c.mend(g);
        g.m.check_world = false;  // what is left broken goes with the game
    }
}

TEST(WorldCheckDeathTest, AFrameOnABrokenWorldStops) {
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement, instead of going on from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CheckWorld g;
    g.f1->batch->count++;
    // The frame runs in the child only: the batch counts 3 and holds 2, so it dies with this text
    // on stderr. The parent's world stays broken without having run a frame, which is why its
    // check is turned off next.
    EXPECT_DEATH(g.frame(16), "world: the batch of cell 2,3 counts 3 foods but holds 2");
    g.m.check_world = false;
}

}  // namespace
