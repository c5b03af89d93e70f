// The offline world: set-up, food supply, bot births and culling, the
// made-up leaderboard, bot behaviour, eating, boosting and collisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "support/offline_fixture.hpp"
#include "support/test_main.hpp"

namespace {

constexpr double kPi = M_PI;

// Angle in [0, 2pi), as the steering keeps it.
double wrapped(double a) {
    a = std::fmod(a, 2 * kPi);
    return a < 0 ? a + 2 * kPi : a;
}

size_t livePoints(const Snake& s) {
    size_t n = 0;
    for (const auto& p : s.points) n += p->dying ? 0 : 1;
    return n;
}

// ---- set-up -----------------------------------------------------------------

TEST(OfflineSetUp, WorldConstantsAndThePlayersSnake) {
    OfflineFixture g;
    g.m.net.own_nick = "Kim";
    // An earlier game's leftovers go.
    auto old = g.m.newSnake(77, 5, 5, 0, 0);
    g.m.newFood(1, 1, 3, false, 0);
    // snake count 484, skin 4, heading pi/2, the name colour's three draws.
    g.fp.queue_random({0, 0.5, 0.25, 0, 0, 0});
    g.m.startSinglePlayer();
    Main& m = g.m;

    EXPECT_EQ(m.arena_radius, 21600);
    EXPECT_DOUBLE_EQ(m.arena_edge, 21168);
    EXPECT_EQ(m.sector_size, 450);
    EXPECT_EQ(m.speed_turn_divisor, 4.8);
    EXPECT_EQ(m.base_speed, 5.39);
    EXPECT_EQ(m.speed_per_scale, 0.4);
    EXPECT_EQ(m.boost_speed, 14);
    EXPECT_EQ(m.snake_turn_rate, 0.033);
    EXPECT_EQ(m.prey_turn_rate, 0.028);
    EXPECT_EQ(m.tightening, 0.43);
    EXPECT_EQ(m.max_points, 411);
    EXPECT_TRUE(m.playing);
    EXPECT_TRUE(m.single_player);
    EXPECT_EQ(m.rank, 500);
    EXPECT_EQ(m.snake_count, 484);
    EXPECT_EQ(m.screens.game_fade, 0);  // the fade into the game has started

    ASSERT_TRUE(m.snake);
    const Snake& s = *m.snake;
    EXPECT_EQ(m.live_snakes.count(liveSnakeKey(77)), 0u);
    EXPECT_EQ(m.live_snakes.at(liveSnakeKey(1)), m.snake);
    EXPECT_EQ(m.snakes.size(), 1u);
    EXPECT_EQ(s.id, 1);
    EXPECT_EQ(s.nick, "Kim");
    EXPECT_EQ(s.skin, 4);
    EXPECT_EQ(s.x, 21600);
    EXPECT_EQ(s.y, 21600);
    EXPECT_DOUBLE_EQ(s.heading, kPi / 2);
    EXPECT_DOUBLE_EQ(s.wanted_heading, kPi / 2);
    EXPECT_DOUBLE_EQ(s.eye_angle, kPi / 2);
    EXPECT_DOUBLE_EQ(m.input.arrow_angle, kPi / 2);
    EXPECT_EQ(s.speed, 5.39);
    EXPECT_EQ(s.speed_turn_factor, 1);
    EXPECT_EQ(s.fullness, 0);
    EXPECT_EQ(s.live_points, 2);
    EXPECT_EQ(s.separation, s.target_separation);
    EXPECT_EQ(m.displayedLength(s), 10);
    EXPECT_EQ(m.camera.x, 21600);
    EXPECT_EQ(m.camera.y, 21600);
    EXPECT_EQ(m.camera.last_x, 21600);
    EXPECT_EQ(m.camera.last_y, 21600);
    // Tail 84 behind the head, then 42 behind; both laid steps point back.
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_NEAR(s.points[0].x, 21600, 1e-9);
    EXPECT_NEAR(s.points[0].y, 21600 - 84, 1e-9);
    EXPECT_NEAR(s.points[1].y, 21600 - 42, 1e-9);
    for (const auto& p : s.points) {
        EXPECT_NEAR(p->step_x, 0, 1e-9);
        EXPECT_NEAR(p->step_y, -42, 1e-9);
        EXPECT_FALSE(p->dying);
    }

    // A hundred foods in the 1600 square around the head (all inside the
    // arena there), whole positions, sizes 2..16.5, slow, in their cells.
    ASSERT_EQ(m.last_food, 99);
    for (const auto& f : m.foods) {
        EXPECT_EQ(f->x, std::trunc(f->x));
        EXPECT_LE(std::fabs(f->x - 21600), 800);
        EXPECT_LE(std::fabs(f->y - 21600), 800);
        EXPECT_GE(f->size, 2);
        EXPECT_LE(f->size, 16.5);
        EXPECT_EQ(f->grow_rate, 1);
        EXPECT_LT(f->colour, 9);
        EXPECT_EQ(f->cell_x, static_cast<int32_t>(f->x / 450));
        EXPECT_EQ(f->cell_y, static_cast<int32_t>(f->y / 450));
    }
    ASSERT_TRUE(m.offline.my_entry);
    EXPECT_EQ(m.offline.my_entry->name, "Kim");
    EXPECT_EQ(m.offline.my_entry->colour, 4);
}

TEST(OfflineSetUp, SkinFromTheStoreOnlyWhenCanonical) {
    struct Case { const char* stored; bool used; int32_t skin; };
    const Case cases[] = {
        {"12", true, 12}, {"0", true, 0}, {"38", true, 38},
        {"012", false, 8}, {"12 ", false, 8}, {"-3", false, 8}, {"256", false, 8}, {"", false, 8},
    };
    for (const Case& c : cases) {
        OfflineFixture g;
        g.fp.store_map["snakercv"] = c.stored;
        // A stored skin draws no random: the next value is the heading.
        if (c.used) {
            g.fp.queue_random({0.999, 0.125});
        } else {
            g.fp.queue_random({0.999, 0.95, 0.125});
        }
        g.m.startSinglePlayer();
        EXPECT_EQ(g.m.snake_count, 515) << c.stored;
        EXPECT_EQ(g.m.snake->skin, c.skin) << c.stored;
        EXPECT_DOUBLE_EQ(g.m.snake->heading, kPi / 4) << c.stored;
        EXPECT_EQ(g.m.offline.my_entry->colour, c.skin % 9) << c.stored;
    }
}

TEST(OfflineSetUp, PlayOfflineOnTheCommandLineStartsOnceTheGameIsBuilt) {
    for (const char* play : {"offline", "online", ""}) {
        FakePlatform fp;
        Shell shell{fp};
        shell.options.play = play;
        Main m = testMain(fp, shell);
        shell.addedToStage();
        shell.install(m);
        EXPECT_FALSE(m.single_player);
        fp.deliver_root();
        // The login screen's offline button is tapped on the first frame.
        fp.now_ms += 16;
        m.frame();
        EXPECT_EQ(m.single_player, std::string(play) == "offline") << play;
        EXPECT_EQ(static_cast<bool>(m.snake), std::string(play) == "offline") << play;
    }
}

// ---- bot names and the leaderboard's entries -----------------------------------

TEST(OfflineNames, SplitAtConstructionWithFiftyTakenForTheBoard) {
    OfflineFixture g;
    const Main& m = g.m;
    ASSERT_EQ(m.offline.board_entries.size(), 51u);
    EXPECT_EQ(m.offline.board_entries.back(), m.offline.my_entry);
    EXPECT_GT(m.offline.bot_names.size(), 2300u);
    std::set<std::string> bots(m.offline.bot_names.begin(), m.offline.bot_names.end());
    for (size_t i = 0; i < 50; ++i) {
        const BoardEntry& e = *m.offline.board_entries[i];
        EXPECT_FALSE(e.name.empty());
        EXPECT_GE(e.length, 75);
        EXPECT_LE(e.length, 325);
        EXPECT_GE(e.colour, 0);
        EXPECT_LT(e.colour, 8);
    }
    for (const std::string& n : m.offline.bot_names) {
        EXPECT_FALSE(n.empty());
        EXPECT_EQ(n.find('`'), std::string::npos);
    }
    // The embedded text is the one in assets/: its first name is a bot's or
    // on the board.
    bool first_found = bots.count("MangoAlpaca") > 0;
    for (size_t i = 0; i < 50; ++i) first_found = first_found || m.offline.board_entries[i]->name == "MangoAlpaca";
    EXPECT_TRUE(first_found);
    EXPECT_EQ(m.offline.bot_names.size() + 50, 2390u);
}

// ---- food supply ------------------------------------------------------------------

TEST(OfflineFood, SpawnChanceByFoodCount) {
    struct Case { int count; double r; bool spawns; };
    const Case cases[] = {
        {20, 0.29, true}, {20, 0.31, false}, {25, 0.29, true}, {26, 0.29, false},
        {100, 0.09, true}, {100, 0.11, false}, {150, 0.05, true}, {151, 0.0, false},
    };
    for (const Case& c : cases) {
        OfflineFixture g;
        g.start();
        Main& m = g.m;
        m.foods.clear();
        m.last_food = -1;
        for (int i = 0; i < c.count; ++i) m.newFood(21600, 21600, 5, false, 0);
        // colour 0, angle 0, distance 300, size 2
        g.fp.queue_random({c.r, 0, 0, 0, 0});
        m.offline.spawnFood();
        ASSERT_EQ(m.last_food, c.spawns ? c.count : c.count - 1) << c.count << " " << c.r;
        EXPECT_EQ(g.fp.scripted.size(), c.spawns ? 0u : 4u);
        if (!c.spawns) continue;
        const Food& f = *m.foods.back();
        EXPECT_EQ(f.x, 21900);
        EXPECT_EQ(f.y, 21600);
        EXPECT_EQ(f.size, 2);
        EXPECT_EQ(f.grow_rate, 1);
        EXPECT_EQ(f.cell_x, 21900 / 450);
    }
}

TEST(OfflineFood, SpawnAroundTheHeadOutsideTheEdgeIsDropped) {
    OfflineFixture g;
    g.start();
    Main& m = g.m;
    m.snake->x = m.arena_radius + m.arena_edge - 100;
    int32_t before = m.last_food;
    // Straight out at 300: beyond the edge; no size is drawn, nothing retried.
    g.fp.queue_random({0, 0.5, 0, 0, 0.7});
    m.offline.spawnFood();
    EXPECT_EQ(m.last_food, before);
    EXPECT_EQ(g.fp.scripted.size(), 1u);
    // Straight back in at 1250: inside.
    g.fp.scripted.clear();
    g.fp.queue_random({0, 0.5, 0.5, 0.9999999, 0});
    m.offline.spawnFood();
    ASSERT_EQ(m.last_food, before + 1);
    EXPECT_NEAR(m.foods.back()->x, m.snake->x - 1250, 1.01);
}

TEST(OfflineFood, FarFoodIsRemovedFromTheWorldAndItsBatch) {
    OfflineFixture g;
    g.start(true);
    Main& m = g.m;
    m.snake = g.snakeAt(1, 10000, 10000, 2);
    struct Case { double dx, dy; bool stays; };
    const Case cases[] = {{1599, 0, true}, {1600, 0, false}, {0, -1600, false}, {-1599.5, 1599.9, true}, {-2000, 3000, false}};
    for (const Case& c : cases) m.newFood(10000 + c.dx, 10000 + c.dy, 5, false, 0);
    auto batch = std::make_unique<FoodBatch>();
    batch->used = true;
    batch->count = 2;
    m.foods[1]->batch = batch.get();
    m.foods[4]->eaten = true;
    m.food_batches.push_back(std::move(batch));
    m.offline.removeFarFood();
    ASSERT_EQ(m.last_food, 1);
    for (const auto& f : m.foods) EXPECT_LT(std::fabs(f->x - 10000), 1600);
    EXPECT_EQ(m.food_batches[0]->count, 1);
    EXPECT_TRUE(m.food_batches[0]->regenerating);
}

// ---- bot births -------------------------------------------------------------------------

struct BirthWorld : OfflineFixture {
    BirthWorld() {
        start();
        m.clock.frame_time = 5000000;
        m.offline.last_birth_time = m.clock.frame_time - 701;
    }
    // id 10, angle 0, skin 4, plain, first name, 19 points, straight.
    std::vector<double> straight19() {
        std::vector<double> r = {0, 0, 0.5, 0.5, 0, 0.5, 0.5};
        for (int i = 0; i < 19; ++i) r.push_back(0.5);
        r.insert(r.end(), {0, 0, 0, 0.5});  // name colour, cowardice 294
        return r;
    }
};
struct Births : ::testing::Test, BirthWorld {};

TEST_F(Births, BotIsLaidOutwardAndFacesThePlayer) {
    fp.queue_random(straight19());
    std::string first = m.offline.bot_names[0];
    m.offline.birthBot();
    EXPECT_TRUE(fp.scripted.empty());
    ASSERT_EQ(m.snakes.size(), 2u);
    const Snake& b = *m.snakes[0];
    EXPECT_EQ(m.live_snakes.at(liveSnakeKey(10)).get(), &b);
    EXPECT_EQ(b.id, 10);
    EXPECT_EQ(b.x, 22800);
    EXPECT_EQ(b.y, 21600);
    EXPECT_EQ(b.skin, 4);
    EXPECT_EQ(b.nick, first);
    EXPECT_EQ(b.live_points, 19);
    ASSERT_EQ(b.points.size(), 19u);
    // Tail first: the far end, then toward the head.
    EXPECT_NEAR(b.points.back()->x, 22842, 1e-9);
    EXPECT_NEAR(b.points.front()->x, 22800 + 42 * 19, 1e-9);
    EXPECT_NEAR(b.points.back()->step_x, 42, 1e-9);
    EXPECT_DOUBLE_EQ(b.heading, kPi);
    EXPECT_DOUBLE_EQ(b.wanted_heading, kPi);
    EXPECT_DOUBLE_EQ(b.eye_angle, kPi);
    EXPECT_EQ(b.speed, 5.39);
    EXPECT_EQ(b.fullness, 0);
    EXPECT_DOUBLE_EQ(b.cowardice, 294);
    EXPECT_EQ(b.separation, b.target_separation);
    EXPECT_FALSE(b.violent);
    EXPECT_EQ(b.avoidance_direction, 0);
    EXPECT_EQ(m.offline.last_birth_time, m.clock.frame_time);
}

TEST_F(Births, SometimesAnyChooserSkin) {
    fp.queue_random({0, 0, 0.5, 0.29, 0.999});
    m.offline.birthBot();
    ASSERT_EQ(m.snakes.size(), 2u);
    EXPECT_EQ(m.snakes[0]->skin, 38);
}

TEST_F(Births, AbandonedWhenAPointLeavesTheArena) {
    // From a head 1300 inside the edge the bot's head is 100 inside, its
    // third point beyond: given up there, the points laid go.
    m.snake->x = m.arena_radius + m.arena_edge - 1300;
    fp.queue_random(straight19());
    m.offline.birthBot();
    EXPECT_EQ(m.snakes.size(), 1u);
    EXPECT_TRUE(m.offline.birth_body.empty());
    EXPECT_EQ(m.offline.last_birth_time, m.clock.frame_time);
}

TEST(OfflineBirths, AbandonedNearAnotherLiveBody) {
    struct Case { bool dying; bool born; };
    for (Case c : {Case{false, false}, Case{true, true}}) {
        BirthWorld t;
        // One point of another snake 150 and 100 off the bot's fifth point.
        auto o = t.snakeAt(500, 30000, 30000, 2);
        o->points[0].x = 22800 + 42 * 5 + 150;
        o->points[0].y = 21600 + 100;
        o->points[0].dying = c.dying;
        o->live_points = c.dying ? 1 : 2;
        t.fp.queue_random(t.straight19());
        t.m.offline.birthBot();
        EXPECT_EQ(t.m.snakes.size(), c.born ? 3u : 2u) << c.dying;
        if (!c.born) {
            EXPECT_TRUE(t.m.offline.birth_body.empty()) << c.dying;
        }
    }
}

TEST(OfflineBirths, OnlyBelowFifteenSnakesAndAfter700ms) {
    struct Case { int others; double since; bool born; };
    const Case cases[] = {{13, 701, true}, {14, 701, false}, {0, 700, false}, {0, 700.5, true}};
    for (const Case& c : cases) {
        BirthWorld t;
        for (int i = 0; i < c.others; ++i) {
            auto d = t.snakeAt(100 + i, 5000, 5000 + 300 * i, 2);
            if (i % 2) d->dead = true;  // fading dead ones count too
        }
        t.m.offline.last_birth_time = t.m.clock.frame_time - c.since;
        double before_tm = t.m.offline.last_birth_time;
        size_t before = t.m.snakes.size();
        t.fp.queue_random(t.straight19());
        t.m.offline.birthBot();
        EXPECT_EQ(t.m.snakes.size(), before + (c.born ? 1 : 0)) << c.others << " " << c.since;
        EXPECT_EQ(t.m.offline.last_birth_time, c.born ? t.m.clock.frame_time : before_tm);
    }
}

TEST_F(Births, TwentyTakenIdsMeanNoBirth) {
    snakeAt(10, 5000, 5000, 2);
    fp.queue_random(std::vector<double>(20, 0.0));
    fp.queue_random({0.5});
    m.offline.birthBot();
    EXPECT_EQ(m.snakes.size(), 2u);
    EXPECT_EQ(fp.scripted.size(), 1u);
    EXPECT_EQ(m.offline.last_birth_time, m.clock.frame_time);
    // The twentieth try finds a free id.
    fp.scripted.clear();
    m.offline.last_birth_time = m.clock.frame_time - 701;
    std::vector<double> r(19, 0.0);
    r.push_back(0.5);
    auto rest = straight19();
    r.insert(r.end(), rest.begin() + 1, rest.end());
    fp.queue_random(r);
    m.offline.birthBot();
    ASSERT_EQ(m.snakes.size(), 3u);
    EXPECT_EQ(m.snakes[0]->id, 32510);
}

// ---- culling ------------------------------------------------------------------------------

TEST(OfflineCull, ByLiveBodyPointsInTheSimulationRectangle) {
    OfflineFixture g;
    g.start(true);
    Main& m = g.m;
    m.camera.simulation_view.x1 = m.camera.simulation_view.y1 = 9000;
    m.camera.simulation_view.x2 = m.camera.simulation_view.y2 = 11000;
    // The player outside the rectangle stays.
    m.snake = g.snakeAt(1, 50000, 50000, 2);
    // Head inside, body just outside: culled.
    auto head_in = g.snakeAt(20, 10990, 10000, 3, kPi);
    // One point on the rectangle's corner: stays.
    auto corner = g.snakeAt(21, 10958, 9000, 3, kPi);
    // Only a dying point inside: culled.
    auto dying_in = g.snakeAt(22, 10000, 8900, 3, -kPi / 2);
    ASSERT_NEAR(dying_in->points[0].y, 9026, 1e-9);
    dying_in->points[0].dying = true;
    // A dead bot that is still fading, inside: stays.
    auto fading = g.snakeAt(23, 10000, 10000, 2);
    fading->dead = true;
    m.live_snakes.erase(liveSnakeKey(23));

    m.offline.cullBots();
    std::set<Snake*> left;
    for (auto& s : m.snakes) left.insert(s.get());
    EXPECT_EQ(left, (std::set<Snake*>{m.snake.get(), corner.get(), fading.get()}));
    EXPECT_EQ(m.live_snakes.count(liveSnakeKey(20)), 0u);
    EXPECT_EQ(m.live_snakes.count(liveSnakeKey(22)), 0u);
    EXPECT_EQ(m.live_snakes.count(liveSnakeKey(21)), 1u);
    EXPECT_FALSE(head_in->dead);  // removed at once, not killed
}

// ---- the made-up leaderboard ---------------------------------------------------------------

struct BoardWorld : OfflineFixture {
    BoardWorld() {
        start();
        m.snake_count = 500;
        int i = 0;
        for (auto& e : m.offline.board_entries) {
            if (e != m.offline.my_entry) e->length = 100 + i++;
        }
    }
    // No count step, no drift.
    void update() {
        fp.queue_random({0.5});
        fp.queue_random(std::vector<double>(50, 0.5));
        m.offline.updateBoard();
        EXPECT_TRUE(fp.scripted.empty());
    }
};
struct Board : ::testing::Test, BoardWorld {};

TEST_F(Board, RankBelowTheBoardAndTheTopEntry) {
    m.snake->live_points = 50;
    m.snake->fullness = 0;
    update();
    EXPECT_EQ(m.offline.board_entries[0], m.offline.my_entry);
    EXPECT_EQ(m.offline.my_entry->length, 50);
    EXPECT_EQ(m.rank, 200);  // 51 + floor(449 / 3)
    for (size_t i = 1; i < m.offline.board_entries.size(); ++i) EXPECT_LE(m.offline.board_entries[i - 1]->length, m.offline.board_entries[i]->length);
    // The top row is the longest invented entry.
    EXPECT_EQ(m.offline.board_rows[0].place, 1);
    EXPECT_EQ(m.offline.board_rows[0].entry->length, 149);
    EXPECT_EQ(m.offline.board_rows[0].length, m.displayedLength(149, 0));
    EXPECT_EQ(m.offline.board_rows[9].entry->length, 140);

    m.snake->live_points = 400;
    m.snake->fullness = 0.5;
    update();
    EXPECT_EQ(m.offline.board_entries.back(), m.offline.my_entry);
    EXPECT_EQ(m.rank, 1);
    EXPECT_EQ(m.offline.board_rows[0].entry, m.offline.my_entry.get());
    EXPECT_EQ(m.offline.board_rows[0].alpha, 1);
    EXPECT_EQ(m.offline.board_rows[0].length, m.displayedLength(400, 0.5));
}

TEST_F(Board, RowsFadeDownTheBoardExceptThePlayers) {
    m.snake->live_points = 147;
    m.snake->fullness = 0.5;  // third from the top
    update();
    EXPECT_EQ(m.rank, 3);
    EXPECT_EQ(m.offline.board_rows[2].entry, m.offline.my_entry.get());
    const double want[] = {0.7632, 0.6408, 1, 0.4392};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(m.offline.board_rows[static_cast<size_t>(k)].alpha, want[k], 1e-12) << k;
    EXPECT_NEAR(m.offline.board_rows[9].alpha, 0.18, 1e-12);
    // The shown length: whole and fractional part of v through the growth table.
    const BoardRow& r = m.offline.board_rows[2];
    EXPECT_EQ(r.length, static_cast<int32_t>((m.growth_needed[147] + 0.5 / m.growth_factors[147] - 1) * 15 - 5));
}

TEST_F(Board, LowestSnakeLongerThan75RanksJustBelowTheBoard) {
    for (auto& e : m.offline.board_entries) {
        if (e != m.offline.my_entry) e->length += 100;  // 200 and up
    }
    m.snake->live_points = 80;
    update();
    ASSERT_EQ(m.offline.board_entries[0], m.offline.my_entry);
    EXPECT_EQ(m.rank, 51);
}

TEST_F(Board, DriftHeldWithin75And325) {
    std::vector<BoardEntry*> inv;
    for (auto& e : m.offline.board_entries) {
        if (e != m.offline.my_entry) inv.push_back(e.get());
    }
    inv[0]->length = 325;
    inv[1]->length = 75;
    inv[2]->length = 200.5;
    std::vector<double> r = {0.5, 0.999, 0.0, 0.9};
    r.resize(51, 0.5);
    fp.queue_random(r);
    m.offline.updateBoard();
    EXPECT_EQ(inv[0]->length, 325);
    EXPECT_EQ(inv[1]->length, 75);
    EXPECT_DOUBLE_EQ(inv[2]->length, 200.5 + 0.4 * m.growth_factors[200]);
}

TEST(OfflineBoard, SnakeCountWandersAndHoldsTheRank) {
    struct Case { int32_t count; std::vector<double> r; int32_t want; };
    const Case cases[] = {
        {469, {0.1}, 470}, {531, {0.1}, 530}, {500, {0.1, 0.2}, 501}, {500, {0.1, 0.7}, 499}, {500, {0.33}, 500},
    };
    for (const Case& c : cases) {
        BoardWorld b;
        b.m.snake_count = c.count;
        b.m.rank = 9999;
        b.m.snake->live_points = 2;
        b.fp.queue_random(c.r);
        b.fp.queue_random(std::vector<double>(50, 0.5));
        b.m.offline.updateBoard();
        EXPECT_TRUE(b.fp.scripted.empty());
        EXPECT_EQ(b.m.snake_count, c.want) << c.count;
        EXPECT_LE(b.m.rank, b.m.snake_count);
        EXPECT_GT(b.m.rank, 51);
    }
}

// ---- bots -----------------------------------------------------------------------------------

struct BotWorld : OfflineFixture {
    BotWorld() {
        start(true);
        m.clock.frame_time = 5000000;
    }
};
struct Bots : ::testing::Test, BotWorld {};

TEST_F(Bots, ThePlayersTwoNewestPointsAreNoThreat) {
    // The player's points 150 apart behind its head: 9850, 9700, 9550, ...
    m.snake = snakeAt(1, 10000, 10000, 6, 0, 150);
    auto b = snakeAt(20, 9775, 10050, 3, kPi / 2);
    b->cowardice = 130;  // the two newest at 75, the third at 225
    m.offline.steerBots();
    EXPECT_EQ(b->avoidance_direction, 1);  // nothing to flee: the veer side flips
    EXPECT_EQ(b->avoidance_change_time, m.clock.frame_time);
    EXPECT_DOUBLE_EQ(b->wanted_heading, wrapped(std::atan2(10000 - 10050, 10000 - 9775)));  // toward the player

    // A wider range takes in the third point: flee it, veering +0.26.
    b->cowardice = 300;
    m.clock.frame_time += 100;
    fp.queue_random({0.5});
    m.offline.steerBots();
    EXPECT_EQ(b->avoidance_direction, 1);
    EXPECT_EQ(b->target_change_time, m.clock.frame_time + 1250);
    EXPECT_DOUBLE_EQ(b->wanted_heading, wrapped(std::atan2(50, 225) + 0.26));
    EXPECT_EQ(b->eye_angle, b->wanted_heading);
}

TEST(OfflineBots, BoostingDoublesTheThreatRange) {
    for (bool accel : {false, true}) {
        BotWorld t;
        t.m.snake = t.snakeAt(1, 30000, 30000, 2);
        auto b = t.snakeAt(20, 10000, 10000, 2, kPi / 2);
        b->cowardice = 130;
        b->accelerating = accel;
        auto o = t.snakeAt(30, 12000, 12000, 2);
        o->points[1].x = 10200;
        o->points[1].y = 10000;
        t.fp.queue_random({0.5});
        t.m.offline.steerBots();
        // A threat postpones the next food choice.
        EXPECT_EQ(b->target_change_time > t.m.clock.frame_time, accel) << accel;
    }
}

TEST_F(Bots, FleesTheNearestOfTwoThreats) {
    m.snake = snakeAt(1, 30000, 30000, 2);
    auto b = snakeAt(20, 10000, 10000, 2, kPi / 2);
    b->cowardice = 130;
    b->avoidance_direction = 1;
    auto o = snakeAt(30, 12000, 12000, 2);
    o->points[1].x = 10120;  // newest, 120 away
    o->points[1].y = 10010;
    o->points[0].x = 9970;  // older, 90 away
    o->points[0].y = 9910;
    fp.queue_random({0.5});
    m.offline.steerBots();
    EXPECT_DOUBLE_EQ(b->wanted_heading, wrapped(std::atan2(90, 30) + 0.26));
    EXPECT_EQ(b->turn_direction, 1);
    // Veering the other way.
    b->avoidance_direction = 2;
    m.clock.frame_time += 100;
    fp.queue_random({0.5});
    m.offline.steerBots();
    EXPECT_DOUBLE_EQ(b->wanted_heading, wrapped(std::atan2(90, 30) - 0.26));
}

TEST_F(Bots, NearestFoodNotBeingEatenIsTheTarget) {
    m.snake = snakeAt(1, 30000, 30000, 2);
    auto b = snakeAt(20, 5000, 5000, 2, kPi / 2);
    m.newFood(5100, 5000, 5, false, 0);          // 100 away
    m.newFood(5000, 4950, 5, false, 0)->eaten = true;  // 50, being eaten
    auto c = m.newFood(4950, 5050, 5, false, 0);  // 50
    auto d = m.newFood(5050, 4990, 5, false, 0);  // 50, met first from the back
    fp.queue_random({0.5});
    m.offline.steerBots();
    EXPECT_EQ(b->target_food.lock(), d);
    EXPECT_EQ(b->target_change_time, m.clock.frame_time + 3250);
    EXPECT_DOUBLE_EQ(b->wanted_heading, wrapped(std::atan2(-10, 50)));
    EXPECT_EQ(b->turn_direction, 1);

    // Someone starts eating it: chosen afresh at once.
    d->eaten = true;
    m.clock.frame_time += 100;
    fp.queue_random({0.1});
    m.offline.steerBots();
    EXPECT_EQ(b->target_food.lock(), c);
    EXPECT_EQ(b->target_change_time, m.clock.frame_time + 3050);

    // Until its time is up the target holds, even when a nearer one appears.
    m.newFood(5001, 5001, 5, false, 0);
    m.clock.frame_time += 100;
    m.offline.steerBots();
    EXPECT_EQ(b->target_food.lock(), c);
}

TEST_F(Bots, ATargetThatLeftTheWorldStillSteersTheBot) {
    m.snake = snakeAt(1, 30000, 30000, 2);
    auto b = snakeAt(20, 5000, 5000, 2, kPi / 2);
    auto t = m.newFood(5040, 5030, 5, false, 0);    // 40 away
    auto other = m.newFood(4900, 5000, 5, false, 0);  // 100 away
    fp.queue_random({0.5});
    m.offline.steerBots();
    ASSERT_EQ(b->target_food.lock(), t);

    // Taken out of the world unEaten (nothing else holds it): the bot keeps
    // heading for where it was, not for the player.
    m.removeFood(m.findFood(5040, 5030));
    t.reset();
    m.clock.frame_time += 100;
    m.offline.steerBots();
    EXPECT_TRUE(b->target_food.expired());
    EXPECT_DOUBLE_EQ(b->wanted_heading, wrapped(std::atan2(30, 40)));

    // A target seen being eaten, and gone by the next tick: that tick picks
    // the nearest other food.
    auto u = m.newFood(5000, 5020, 5, false, 0);
    m.clock.frame_time += 4000;  // its time is up: the nearest, u, is taken
    fp.queue_random({0.5});
    m.offline.steerBots();
    ASSERT_EQ(b->target_food.lock(), u);
    u->eaten = true;
    fp.queue_random({0.5});
    m.offline.steerBots();  // being eaten: chosen afresh at once
    EXPECT_EQ(b->target_food.lock(), other);
    EXPECT_DOUBLE_EQ(b->wanted_heading, wrapped(std::atan2(0, -100)));
}

TEST_F(Bots, WithNoFoodEverHeadsForThePlayer) {
    m.snake = snakeAt(1, 6000, 7000, 2);
    auto b = snakeAt(20, 5000, 5000, 2, kPi);
    m.offline.steerBots();
    EXPECT_FALSE(b->target_food.lock());
    EXPECT_DOUBLE_EQ(b->wanted_heading, wrapped(std::atan2(2000, 1000)));
}

TEST(OfflineBots, AggressionNeedsElevenAndEightPointsAndTheWorldsWait) {
    struct Case { int bot, player; double wait; std::vector<double> r; bool violent; };
    const Case cases[] = {
        {10, 8, -1, {}, false},           // too short itself: no draw at all
        {11, 7, -1, {0.5}, false},        // player too short: only the excitement draw
        {11, 8, -1, {0.3, 0.5}, false},   // the 30% chance missed
        {11, 8, 0, {0.5}, false},         // the world's wait is not past yet
        {11, 8, -1, {0.29, 0.5, 0.5}, true},
    };
    for (const Case& c : cases) {
        BotWorld t;
        t.m.snake = t.snakeAt(1, 30000, 30000, c.player, 0);
        auto b = t.snakeAt(20, 5000, 5000, c.bot, kPi / 2);
        t.m.offline.violence_allowed_after = t.m.clock.frame_time + c.wait;
        t.fp.queue_random(c.r);
        t.m.offline.steerBots();
        EXPECT_TRUE(t.fp.scripted.empty()) << c.bot << " " << c.player;
        EXPECT_EQ(b->violent, c.violent) << c.bot << " " << c.player;
        EXPECT_EQ(b->accelerating, c.violent);
        if (!c.violent) continue;
        EXPECT_EQ(t.m.offline.violence_allowed_after, t.m.clock.frame_time + 15975);
        EXPECT_EQ(b->violence_ends, t.m.clock.frame_time + 7750);
        // It aims 95 ahead of the player's head.
        EXPECT_DOUBLE_EQ(b->wanted_heading, wrapped(std::atan2(25000, 25095)));
    }
}

TEST_F(Bots, AggressionAndExcitementEndByTheirTimers) {
    m.snake = snakeAt(1, 30000, 30000, 2);
    auto b = snakeAt(20, 5000, 5000, 11, kPi / 2);
    b->violent = true;
    b->violence_ends = m.clock.frame_time;
    b->excited = true;
    b->excitement_ends = m.clock.frame_time;
    m.offline.steerBots();
    EXPECT_TRUE(b->violent);
    EXPECT_TRUE(b->excited);
    EXPECT_TRUE(b->accelerating);
    m.clock.frame_time += 1;
    m.offline.steerBots();
    EXPECT_FALSE(b->violent);
    EXPECT_FALSE(b->excited);
    EXPECT_FALSE(b->accelerating);
}

TEST(OfflineBots, ExcitementNeedsElevenPoints) {
    struct Case { int bot; std::vector<double> r; bool excited; };
    for (const Case& c : {Case{10, {}, false}, Case{11, {0.001}, false}, Case{11, {0.0009, 0.5}, true}}) {
        BotWorld t;
        t.m.snake = t.snakeAt(1, 30000, 30000, 2);
        auto b = t.snakeAt(20, 5000, 5000, c.bot, kPi / 2);
        t.fp.queue_random(c.r);
        t.m.offline.steerBots();
        EXPECT_TRUE(t.fp.scripted.empty()) << c.bot;
        EXPECT_EQ(b->excited, c.excited) << c.bot;
        EXPECT_EQ(b->accelerating, c.excited);
        if (c.excited) {
            EXPECT_EQ(b->excitement_ends, t.m.clock.frame_time + 2000);
        }
    }
}

TEST_F(Bots, OnCourseMeansNoChange) {
    m.snake = snakeAt(1, 6000, 7000, 2);
    auto b = snakeAt(20, 5000, 5000, 2, 0);
    b->heading = wrapped(std::atan2(2000, 1000));
    b->wanted_heading = 1.0;
    b->turn_direction = 0;
    m.offline.steerBots();
    EXPECT_EQ(b->turn_direction, 0);
    EXPECT_EQ(b->wanted_heading, 1.0);
}

// ---- eating --------------------------------------------------------------------------

TEST(OfflineEating, WithinFortyOfTheMouthAndNotAtForty) {
    for (double off : {40.0, 39.99}) {
        OfflineFixture g;
        g.start(true);
        Main& m = g.m;
        auto s = g.snakeAt(20, 10000, 10000, 2, 0);
        s->speed = 4.8;
        double reach = (0.36 * 29 + 31) * 4.8 / 4.8;
        auto f = m.newFood(10000 + reach, 10000 + off, 16, false, 0);
        auto batch = std::make_unique<FoodBatch>();
        batch->count = 1;
        f->batch = batch.get();
        m.food_batches.push_back(std::move(batch));
        m.offline.eatFood(s);
        bool eaten = off < 40;
        EXPECT_EQ(f->eaten, eaten) << off;
        if (!eaten) continue;
        EXPECT_EQ(f->eater, s);
        EXPECT_EQ(f->eaten_progress, 0);
        EXPECT_EQ(f->batch, nullptr);
        EXPECT_EQ(m.food_batches[0]->count, 0);
        EXPECT_TRUE(m.food_batches[0]->regenerating);
        EXPECT_NEAR(s->fullness, m.growth_factors[2] * 256 * 25 / 7845, 1e-15);
        EXPECT_NEAR(s->target_length, 2 + s->fullness, 1e-15);
    }
}

TEST(OfflineEating, GrowthIndexIsHeldBelowTheTable) {
    OfflineFixture g;
    g.start(true);
    auto s = g.snakeAt(20, 10000, 10000, 2, 0);
    s->live_points = 500;  // a snake longer than the table
    s->fullness = 0;
    auto f = g.m.newFood(s->x + 45, s->y, 2, false, 0);
    g.m.offline.eatFood(s);
    ASSERT_TRUE(f->eaten);
    EXPECT_DOUBLE_EQ(s->fullness, g.m.growth_factors[410] * 4 * 25 / 7845);
    // Dead snakes eat nothing.
    auto d = g.snakeAt(21, 10000, 10000, 2, 0);
    d->dead = true;
    auto f2 = g.m.newFood(10041, 10000, 2, false, 0);
    g.m.offline.eatFood(d);
    EXPECT_FALSE(f2->eaten);
}

// ---- boosting ---------------------------------------------------------------------------

TEST(OfflineBoost, TwoPointSnakeStopsBoostingWithoutDroppingFood) {
    OfflineFixture g;
    g.start(true);
    g.m.clock.frame_time = 5000000;
    auto s = g.snakeAt(20, 10000, 10000, 2);
    s->fullness = 0.1;
    s->accelerating = true;
    g.m.offline.payBoost(*s);
    EXPECT_EQ(g.m.last_food, -1);
    EXPECT_EQ(s->fullness, 0);
    EXPECT_FALSE(s->accelerating);
    EXPECT_EQ(s->live_points, 2);
    EXPECT_EQ(s->last_boost_cost_time, g.m.clock.frame_time);
}

TEST(OfflineBoost, TenPointSnakePaysWithItsTail) {
    OfflineFixture g;
    g.start(true);
    Main& m = g.m;
    m.clock.frame_time = 5000000;
    auto s = g.snakeAt(20, 10000.7, 10000.2, 10);
    s->fullness = 0.05;
    s->accelerating = true;
    g.fp.queue_random({0.5, 0.5});
    m.offline.payBoost(*s);
    ASSERT_EQ(m.last_food, 0);
    const Food& f = *m.foods[0];
    EXPECT_EQ(f.x, 9580);   // the tail, rounded down
    EXPECT_EQ(f.y, 10000);
    EXPECT_DOUBLE_EQ(f.size, 3 + std::pow(0.5, 2.5));
    EXPECT_EQ(f.grow_rate, 2);
    EXPECT_EQ(f.colour, 4);
    EXPECT_DOUBLE_EQ(s->fullness, 0.05 - 0.16 * m.growth_factors[10] + 0.999999999);
    EXPECT_NEAR(s->fullness, 0.90, 0.005);
    EXPECT_EQ(s->live_points, 9);
    EXPECT_TRUE(s->points[0].dying);
    EXPECT_FALSE(s->points[1].dying);
    EXPECT_DOUBLE_EQ(s->scale, 1 + 7 / 106.0);
    EXPECT_TRUE(s->accelerating);

    // Next cost step only after more than 150 ms.
    double fam = s->fullness;
    m.clock.frame_time += 150;
    m.offline.payBoost(*s);
    EXPECT_EQ(s->fullness, fam);
    m.clock.frame_time += 1;
    g.fp.queue_random({0.5, 0.5});
    m.offline.payBoost(*s);
    EXPECT_DOUBLE_EQ(s->fullness, fam - 0.16 * m.growth_factors[9]);
    EXPECT_EQ(m.last_food, 1);
}

TEST(OfflineBoost, NoDropBeyondTheEdge) {
    OfflineFixture g;
    g.start(true);
    Main& m = g.m;
    m.clock.frame_time = 5000000;
    // Heading back in from beyond the edge: the tail is outside.
    auto s = g.snakeAt(20, m.arena_radius + m.arena_edge - 10, m.arena_radius, 5, kPi);
    s->fullness = 0.5;
    s->accelerating = true;
    m.offline.payBoost(*s);
    EXPECT_EQ(m.last_food, -1);
    EXPECT_DOUBLE_EQ(s->fullness, 0.5 - 0.16 * m.growth_factors[5]);
}

TEST(OfflineBoost, BlendRampsTheSpeedAndKeepsTheStartSpeedQuirk) {
    OfflineFixture g;
    g.start(true);
    Main& m = g.m;
    m.clock.frame_ticks = 2;
    auto s = g.snakeAt(20, 10000, 10000, 2);
    ASSERT_EQ(s->speed, 5.39);
    ASSERT_DOUBLE_EQ(s->normal_speed, 5.79);
    // Never boosted: the start speed stays, below the normal speed.
    m.offline.blendBoost(*s);
    EXPECT_EQ(s->speed, 5.39);
    s->accelerating = true;
    m.offline.blendBoost(*s);
    EXPECT_DOUBLE_EQ(s->acceleration_amount, 0.03);
    EXPECT_DOUBLE_EQ(s->speed, s->normal_speed + (14 - s->normal_speed) * 0.03);
    EXPECT_DOUBLE_EQ(s->speed_turn_factor, 1);
    // Let go: back down, and then at the normal speed, not the start speed.
    s->accelerating = false;
    m.offline.blendBoost(*s);
    EXPECT_EQ(s->acceleration_amount, 0);
    EXPECT_EQ(s->speed, s->normal_speed);
    // Bigger snakes ramp more slowly.
    auto big = g.snakeAt(21, 12000, 12000, 108);
    ASSERT_DOUBLE_EQ(big->scale, 2);
    big->accelerating = true;
    m.offline.blendBoost(*big);
    EXPECT_DOUBLE_EQ(big->acceleration_amount, 0.03 / 1.305);
    // At full strength the speed is left alone, even if the snake shrank.
    big->acceleration_amount = 1;
    big->speed = 14;
    big->normal_speed = 3;
    m.offline.blendBoost(*big);
    EXPECT_EQ(big->speed, 14);
}

// ---- collisions --------------------------------------------------------------------------

// A bot of two points heading +x at (10000, 10000), its tip 14.5 ahead, and
// another snake far away whose newest point the case places.
struct Crash : OfflineFixture {
    std::shared_ptr<Snake> v, o;
    Crash() {
        start(true);
        m.snake = snakeAt(1, 15000, 15000, 2);
        v = snakeAt(20, 10000, 10000, 2);
        o = snakeAt(30, 20000, 20000, 2);
    }
    static constexpr double kTip = 10014.5;
};

TEST(OfflineCollision, SweepSamplesEveryTwoUnitsAtTenthsOfTheTravel) {
    struct Case { bool hlt; double back; double ahead; bool hit; };
    const Case cases[] = {
        {false, 0, 14, true},       // first sweep: one sample, at the tip
        {false, 0, 14.2, false},
        {true, 3, 13, false},       // samples at T1 and T1 + 0.6 only, not at the tip
        {true, 3, 11.5, true},
        {true, 20, 33, true},       // samples run to 20 beyond the tip
        {true, 19, 33, false},      // last sample at m = 18
    };
    for (const Case& c : cases) {
        Crash t;
        t.v->has_last_tip = c.hlt;
        t.v->last_tip_x = Crash::kTip - c.back;
        t.v->last_tip_y = 10000;
        t.o->points[1].x = Crash::kTip + c.ahead;
        t.o->points[1].y = 10000;
        t.m.offline.collideSnake(*t.v);
        EXPECT_EQ(t.v->dead, c.hit) << c.back << " " << c.ahead;
        EXPECT_TRUE(t.v->has_last_tip);
        EXPECT_DOUBLE_EQ(t.v->last_tip_x, Crash::kTip);
    }
}

TEST(OfflineCollision, WhatBlocks) {
    struct Case { const char* what; bool hit; };
    for (const Case& c : {Case{"head", true}, Case{"dying point", false}, Case{"dead snake", false}, Case{"own point", false}}) {
        Crash t;
        std::string w = c.what;
        if (w == "head") {
            t.o->x = Crash::kTip + 5;
            t.o->y = 10000;
        } else if (w == "dying point") {
            t.o->points[0].x = Crash::kTip;
            t.o->points[0].y = 10000;
            t.o->points[0].dying = true;
        } else if (w == "dead snake") {
            t.o->points[1].x = Crash::kTip;
            t.o->points[1].y = 10000;
            t.o->dead = true;
        } else {
            t.v->points[1].x = Crash::kTip;
        }
        t.m.offline.collideSnake(*t.v);
        EXPECT_EQ(t.v->dead, c.hit) << w;
    }
}

TEST(OfflineCollision, CollidedSnakeDiesAndTurnsIntoFood) {
    Crash t;
    auto v = t.snakeAt(21, 12000, 12000, 6);
    v->points[0].dying = true;  // five live points
    v->live_points = 5;
    t.o->points[1].x = 12014.5;
    t.o->points[1].y = 12000;
    t.m.offline.collideSnake(*v);
    EXPECT_TRUE(v->dead);
    EXPECT_EQ(v->id, -1234);
    EXPECT_EQ(t.m.live_snakes.count(liveSnakeKey(21)), 0u);
    EXPECT_EQ(v->death_fade, 0);
    EXPECT_EQ(v->head_turn_direction, 0);
    EXPECT_FALSE(v->collided);
    // Two big foods per live point, scattered within half a body width of
    // the walk from the head along the body.
    ASSERT_EQ(t.m.last_food, 9);
    double qx = 12000;
    for (int k = 0; k < 5; ++k) {
        double bx = 12000 - 42 * (k + 1);
        const Food& a = *t.m.foods[static_cast<size_t>(2 * k)];
        const Food& b = *t.m.foods[static_cast<size_t>(2 * k + 1)];
        EXPECT_LE(std::fabs(a.x - qx), v->body_width / 2);
        EXPECT_LE(std::fabs(b.x - (qx + bx) / 2), v->body_width / 2);
        EXPECT_LE(std::fabs(a.y - 12000), v->body_width / 2);
        for (const Food* f : {&a, &b}) {
            EXPECT_EQ(f->size, 16);
            EXPECT_EQ(f->grow_rate, 2);
            EXPECT_LT(f->colour, 8);
            EXPECT_EQ(f->cell_x, static_cast<int32_t>(f->x / 450));
        }
        qx = bx;
    }
}

TEST(OfflineCollision, ArenaEdgeKillsAndLeavesNoFood) {
    for (double d : {-1.0, 1.0}) {
        Crash t;
        auto v = t.snakeAt(21, t.m.arena_radius + t.m.arena_edge + d, t.m.arena_radius, 4);
        t.m.offline.collideSnake(*v);
        EXPECT_EQ(v->dead, d > 0) << d;
        EXPECT_EQ(t.m.last_food, -1);
    }
}

// A head is tested against the other heads where they are at that moment:
// one moved earlier in the same pass, however far, is met at its new place.
TEST(OfflineCollision, AHeadMovedEarlierInThePassIsMetWhereItIsNow) {
    Crash t;
    Main& m = t.m;
    auto a = t.snakeAt(40, 30200, 29800, 2, kPi / 2);  // moved first, 200 units up to (30200, 30000)
    auto b = t.snakeAt(41, 30225, 30000, 2, kPi);      // still; its tip at (30210.5, 30000)
    m.clock.frame_ticks = 1;
    m.clock.whole_ticks = m.clock.whole_half_ticks = 0;
    a->speed = 800;
    a->max_step = 1000;
    b->speed = 0;
    m.moveSnakes();
    EXPECT_NEAR(a->y, 30000, 1e-9);
    EXPECT_FALSE(a->dead);  // its tip passes 25 from b's head
    EXPECT_TRUE(b->dead);  // 10.5 from a's head, within its hit radius of 14.1
}

TEST(OfflineCollision, HeadOnTheFirstMovedDiesTheOtherLives) {
    Crash t;
    Main& m = t.m;
    auto a = t.snakeAt(40, 30000, 30000, 2, 0);
    auto b = t.snakeAt(41, 30020, 30000, 2, kPi);  // newer: nearer the front, moved later
    m.clock.frame_ticks = 1;
    m.clock.whole_ticks = m.clock.whole_half_ticks = 0;
    m.moveSnakes();
    EXPECT_TRUE(a->dead);
    EXPECT_FALSE(b->dead);
    EXPECT_EQ(m.last_food, 3);  // two live points, two foods each
}

TEST(OfflineCollision, BestLengthIsReplacedOnlyByALongerOne) {
    struct Case { const char* stored; const char* line; const char* kept; };
    const Case cases[] = {
        {"9", "That is your best score so far!", "10"},
        {"10", "Your best length ever was 10", "10"},
        {"250", "Your best length ever was 250", "250"},
        {"1e3", "That is your best score so far!", "10"},
    };
    for (const Case& c : cases) {
        Crash t;
        t.fp.store_map["best_score"] = c.stored;
        t.m.snake = t.v;  // 2 points, length 10
        t.v->x = 50000;   // beyond the edge
        t.m.offline.collideSnake(*t.v);
        ASSERT_TRUE(t.v->dead);
        EXPECT_EQ(t.m.screens.final_score, 10);
        EXPECT_EQ(t.m.screens.best_text, c.line) << c.stored;
        EXPECT_EQ(t.fp.store_map["best_score"], c.kept) << c.stored;
    }
}

TEST(OfflineCollision, PlayersDeathEndsTheGameWithItsLength) {
    Crash t;
    Main& m = t.m;
    m.snake = t.v;
    m.snake->fullness = 0.5;
    t.fp.now_ms = 7777777;
    t.o->points[1].x = Crash::kTip;
    t.o->points[1].y = 10000;
    m.offline.collideSnake(*t.v);
    EXPECT_TRUE(t.v->dead);
    EXPECT_EQ(m.screens.final_score, m.displayedLength(2, 0.5));
    EXPECT_EQ(m.screens.death_time, 7777777);
    EXPECT_TRUE(m.screens.want_ad);
    EXPECT_EQ(m.screens.best_text, "That is your best score so far!");
    EXPECT_EQ(t.fp.store_map["best_score"], std::to_string(m.screens.final_score));
    EXPECT_TRUE(m.render.login_layer.visible);
    EXPECT_EQ(m.render.login_layer.alpha, 0);
    // Bots dying leave the death fields alone.
    m.screens.death_time = -1;
    auto v = t.snakeAt(22, 12000, 12000, 2);
    v->x = 50000;
    m.offline.collideSnake(*v);
    EXPECT_TRUE(v->dead);
    EXPECT_EQ(m.screens.death_time, -1);
}

// The collision rule read plainly: every other live snake's head and its
// points back to the first dying one, each tested at every sweep sample.
bool touchesPlainly(const Main& m, const Snake& s, double t1x, double t1y, double t2x, double t2y) {
    double lx = t2x - t1x, ly = t2y - t1y, len = std::sqrt(lx * lx + ly * ly);
    for (const auto& op : m.snakes) {
        const Snake& o = *op;
        if (&o == &s || o.dead) continue;
        double gate = 29 * (s.scale + o.scale), r = 0.975 * o.scale * 29 / 2;
        auto hit = [&](double px, double py) {
            if (!(std::max(std::fabs(px - t2x), std::fabs(py - t2y)) < gate)) return false;
            for (double k = 0; k <= len; k += 2) {
                double dx = px - (t1x + lx * k / 10), dy = py - (t1y + ly * k / 10);
                if (dx * dx + dy * dy < r * r) return true;
            }
            return false;
        };
        if (hit(o.x, o.y)) return true;
        for (size_t j = o.points.size(); j-- > 0 && !o.points[j].dying;)
            if (hit(o.points[j].x, o.points[j].y)) return true;
    }
    return false;
}

// The collision boxes bound a body's live points as they are at each motion
// pass: box 0 all of them, then one per 32 from the oldest live point. A
// body that tightened behind a laid point since its boxes were made (its
// number of points unchanged) has them made again.
TEST(OfflineCollision, BoxesBoundTheCurrentPointsAtEveryMotionPass) {
    OfflineFixture t;
    t.start(true);
    Main& m = t.m;
    auto s = t.snakeAt(40, 12000, 12000, 70, 0.3, 42);
    // Every point laid retires one from the tail, which fades out and leaves
    // a few hundred frames later: from then on a pass may lay one point and
    // drop another.
    s->fullness = 0;
    int laid = 0;
    for (int frame = 0; frame < 600; ++frame) {
        SCOPED_TRACE(frame);
        double newest = s->points.back().x;
        m.clock.frame_ticks = 2;
        m.clock.whole_ticks = 1;
        m.clock.whole_half_ticks = 2;
        s->wanted_heading = std::fmod(s->heading + 0.4, 2 * kPi);  // circling: every point moves as it tightens
        s->turn_direction = 2;
        m.moveSnakes();
        ASSERT_FALSE(s->dead);
        laid += s->points.back().x != newest;
        const auto& boxes = m.offline.collisionBoxes(*s);
        int64_t n = static_cast<int64_t>(s->points.size()), from = n;
        while (from > 0 && !s->points[static_cast<size_t>(from - 1)].dying) --from;
        ASSERT_EQ(boxes.size(), static_cast<size_t>(1 + (n - from + 31) / 32));
        double ax1 = INFINITY, ay1 = INFINITY, ax2 = -INFINITY, ay2 = -INFINITY;
        for (size_t k = 1; k < boxes.size(); ++k) {
            int64_t a = from + static_cast<int64_t>(k - 1) * 32, b = std::min(n, a + 32);
            double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
            for (int64_t j = a; j < b; ++j) {
                x1 = std::min(x1, s->points.xs()[j]);
                x2 = std::max(x2, s->points.xs()[j]);
                y1 = std::min(y1, s->points.ys()[j]);
                y2 = std::max(y2, s->points.ys()[j]);
            }
            EXPECT_EQ(boxes[k].x1, x1) << k;
            EXPECT_EQ(boxes[k].y1, y1) << k;
            EXPECT_EQ(boxes[k].x2, x2) << k;
            EXPECT_EQ(boxes[k].y2, y2) << k;
            ax1 = std::min(ax1, x1), ay1 = std::min(ay1, y1), ax2 = std::max(ax2, x2), ay2 = std::max(ay2, y2);
        }
        EXPECT_EQ(boxes[0].x1, ax1);
        EXPECT_EQ(boxes[0].y1, ay1);
        EXPECT_EQ(boxes[0].x2, ax2);
        EXPECT_EQ(boxes[0].y2, ay2);
    }
    EXPECT_GT(laid, 5);
}

// Random crowded scenes: snakes of 1 to 140 points wandering over the same
// patch, some with dying tails, some grown large; tips swept from random
// last positions. The fast test (boxes per snake and per run of points) must
// give the plain rule's answer for every head, also after other snakes laid
// points (which moves theirs) within the same pass; read from the snakes
// themselves and, as the motion pass does, from the reach table (each
// snake's row brought up to date after its step).
TEST(OfflineCollision, FastTestAgreesWithThePlainRuleOnRandomScenes) {
  for (bool in_pass : {false, true}) {
    SCOPED_TRACE(in_pass ? "in a motion pass" : "outside a motion pass");
    OfflineFixture t;
    t.start(true);
    Main& m = t.m;
    m.snake = t.snakeAt(1, 15000, 15000, 2);
    std::mt19937 rng(12345);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    int hits = 0, misses = 0;
    for (int scene = 0; scene < 150; ++scene) {
        // Keep the player; every other snake is new.
        m.snakes.erase(std::remove_if(m.snakes.begin(), m.snakes.end(), [&](auto& s) { return s != m.snake; }),
                       m.snakes.end());
        m.foods.clear();
        m.last_food = -1;
        int n = 2 + scene % 7;
        std::vector<std::shared_ptr<Snake>> made;
        for (int k = 0; k < n; ++k) {
            int pts = 1 + static_cast<int>(uni(0, 140));
            auto s = t.snakeAt(100 + k, uni(9400, 10600), uni(9400, 10600), pts, uni(0, 2 * kPi), uni(8, 30));
            // Bend the body into a random walk and sometimes make it big.
            double x = s->x, y = s->y, a = s->heading + kPi;
            for (size_t j = s->points.size(); j-- > 0;) {
                a += uni(-0.6, 0.6);
                x += std::cos(a) * uni(5, 40);
                y += std::sin(a) * uni(5, 40);
                s->points[j].x = x;
                s->points[j].y = y;
            }
            for (size_t j = 0; j < s->points.size() && uni(0, 1) < 0.3; ++j) s->points[j].dying = true;
            if (uni(0, 1) < 0.3) s->scale = uni(1, 4);
            s->has_last_tip = uni(0, 1) < 0.7;
            s->last_tip_x = s->x + uni(-60, 60);
            s->last_tip_y = s->y + uni(-60, 60);
            made.push_back(s);
        }
        if (in_pass) m.offline.beginCollisionPass();
        for (auto& v : made) {
            if (v->dead) continue;
            // Now and then another snake lays a point first (its body tightens).
            if (uni(0, 1) < 0.4) {
                Snake& o = *made[static_cast<size_t>(uni(0, static_cast<double>(made.size())))];
                if (!o.dead && !o.points.empty()) {
                    o.x = o.points.back()->x + uni(-80, 80);
                    o.y = o.points.back()->y + uni(-80, 80);
                    m.layPoint(o, static_cast<int32_t>(o.points.size()) - 1);
                    m.offline.refreshCollisionRow(o);
                }
            }
            double half = v->scale * 29 / 2;
            double t2x = v->x + std::cos(v->heading) * half, t2y = v->y + std::sin(v->heading) * half;
            double t1x = v->has_last_tip ? v->last_tip_x : t2x, t1y = v->has_last_tip ? v->last_tip_y : t2y;
            bool want = touchesPlainly(m, *v, t1x, t1y, t2x, t2y);
            m.offline.collideSnake(*v);
            m.offline.refreshCollisionRow(*v);
            ASSERT_EQ(v->dead, want) << "scene " << scene << ", snake " << v->id;
            (want ? hits : misses)++;
        }
        m.offline.endCollisionPass();
    }
    // Both answers came up often enough for the comparison to mean something.
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 50);
  }
}

// The boxes are kept from one motion pass to the next while a body stays as
// it was, and follow it once it changes: a point moved by hand onto the
// tip's path, or a live point marked dying (dying points never kill).
TEST(OfflineCollision, KeptBoxesFollowPointsChangedBetweenPasses) {
    OfflineFixture t;
    t.start(true);
    Main& m = t.m;
    auto wall = t.snakeAt(51, 15000, 15000, 40, 0);
    // A short snake at (12000, 12000) heading along +x, tested and taken away.
    int id = 60;
    auto probe = [&] {
        auto v = t.snakeAt(id++, 12000, 12000, 2, 0);
        v->has_last_tip = false;
        m.offline.collideSnake(*v);
        bool dead = v->dead;
        m.snakes.erase(std::find(m.snakes.begin(), m.snakes.end(), v));
        return dead;
    };
    EXPECT_FALSE(probe());  // the wall's boxes are made here, far from the tip
    wall->points[20].x = 12000 + 29.0 / 2;
    wall->points[20].y = 12000;
    EXPECT_TRUE(probe());
    for (size_t j = 0; j <= 20; ++j) wall->points[j].dying = true;
    EXPECT_FALSE(probe());
}

// ---- the loop ------------------------------------------------------------------------------

TEST(OfflineLoop, UpkeepRunsOnItsTimers) {
    OfflineFixture g;
    g.start();
    std::vector<double> ticks, culls, boards;
    for (int i = 0; i < 200; ++i) {
        double t0 = g.m.offline.last_tick_time, c0 = g.m.offline.last_cull_time, b0 = g.m.offline.last_board_update_time;
        g.frame(16);
        if (g.m.offline.last_tick_time != t0) ticks.push_back(g.m.offline.last_tick_time);
        if (g.m.offline.last_cull_time != c0) culls.push_back(g.m.offline.last_cull_time);
        if (g.m.offline.last_board_update_time != b0) boards.push_back(g.m.offline.last_board_update_time);
    }
    ASSERT_GE(ticks.size(), 20u);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], 112);
    ASSERT_GE(culls.size(), 3u);
    for (size_t i = 1; i < culls.size(); ++i) EXPECT_EQ(culls[i] - culls[i - 1], 1008);
    ASSERT_GE(boards.size(), 2u);
    for (size_t i = 1; i < boards.size(); ++i) EXPECT_EQ(boards[i] - boards[i - 1], 1504);
    // Bots were born around the player, and the board was laid.
    EXPECT_GT(g.m.snakes.size(), 1u);
    EXPECT_TRUE(g.m.offline.board_rows[0].entry);

    // Nothing of the offline world runs while the skin chooser is open.
    g.m.screens.choosing_skin = true;
    double t0 = g.m.offline.last_tick_time;
    std::set<const Food*> before;
    for (const auto& f : g.m.foods) before.insert(f.get());
    for (int i = 0; i < 30; ++i) g.frame(16);
    EXPECT_EQ(g.m.offline.last_tick_time, t0);
    for (const auto& f : g.m.foods) EXPECT_EQ(before.count(f.get()), 1u);  // none spawned
}

TEST(OfflineLoop, PlayerRunningIntoABodyDiesInTheFrame) {
    OfflineFixture g;
    g.fp.queue_random({0.5, 0.5, 0});  // heading 0
    g.start();
    Main& m = g.m;
    g.frame(16);  // the first frame places the view and its rectangles
    ASSERT_FALSE(m.snake->dead);
    ASSERT_NEAR(m.snake->y, 21600, 1e-9);
    auto b = g.snakeAt(20, m.snake->x + 100, 22000, 3, kPi / 2);
    b->points[2].x = m.snake->x + 16;  // just ahead of the head tip's next move
    b->points[2].y = 21600;
    int32_t foods = m.last_food;
    g.frame(16);
    EXPECT_TRUE(m.snake->dead);
    EXPECT_EQ(m.screens.final_score, m.displayedLength(*m.snake));
    EXPECT_EQ(m.screens.death_time, g.fp.now_ms);
    EXPECT_GE(m.last_food, foods + 4);  // two foods for each of its two points
    // The world runs on around the dead snake.
    for (int i = 0; i < 100; ++i) {
        g.frame(16);
    }
    EXPECT_TRUE(m.single_player);
    EXPECT_FALSE(m.snakes.empty());
}

// A long game on a fixed seed: the player circles, dies now and then and
// starts again; bots are born, eat, boost and die. Nothing breaks and
// nothing grows without bound.
TEST(OfflineLoop, LongRunKeepsTheWorldSoundAndBounded) {
    OfflineFixture g;
    Main& m = g.m;
    g.start();
    int games = 1, bot_deaths = 0, player_deaths = 0;
    bool player_death_seen = false;
    bool boosted = false, bot_ate = false, bot_grew = false;
    std::set<Snake*> counted;
    size_t max_foods = 0, noted = 0;
    for (int i = 0; i < 20000; ++i) {
        if (m.snake && !m.snake->dead && i % 60 == 0) {
            // A finger's slow circle.
            m.snake->wanted_heading = wrapped(m.snake->heading + 0.5);
            m.snake->turn_direction = 2;
        }
        g.frame(16.7);
        if (m.snake && m.snake->dead && !player_death_seen) {
            player_death_seen = true;
            player_deaths++;
        }
        if (player_death_seen && m.screens.death_time == -1 && !m.playing) {
            m.startSinglePlayer();  // once the death screen is back, as a tap would
            player_death_seen = false;
            games++;
        }
        max_foods = std::max(max_foods, m.foods.size());
        ASSERT_LE(m.snakes.size(), 15u);
        ASSERT_EQ(m.last_food + 1, static_cast<int32_t>(m.foods.size()));
        ASSERT_LT(m.foods.size(), 3000u);
        for (const auto& f : m.foods) {
            if (f->eaten && f->eater && f->eater != m.snake) bot_ate = true;
        }
        for (const auto& sp : m.snakes) {
            const Snake& s = *sp;
            ASSERT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.heading));
            ASSERT_TRUE(std::isfinite(s.fullness) && s.fullness >= 0);
            ASSERT_EQ(livePoints(s), static_cast<size_t>(s.live_points));
            ASSERT_GE(s.live_points, 1);
            ASSERT_EQ(s.dead, s.id == -1234);
            // The positions the frame's drawing read from the motion pass
            // are where the points were drawn: laid, pulled, faded or
            // dropped in the pass, nothing moved after it.
            if (s.drawn_points_pass == m.motion_pass) {
                noted++;
                ASSERT_GE(s.drawn_points.size(), 2 * s.points.size());
                for (size_t j = 0; j < s.points.size(); ++j) {
                    ASSERT_EQ(s.drawn_points[2 * j], s.points[j].x + s.points[j].offset_x) << j;
                    ASSERT_EQ(s.drawn_points[2 * j + 1], s.points[j].y + s.points[j].offset_y) << j;
                }
            }
            if (!s.dead) {
                auto it = m.live_snakes.find(liveSnakeKey(s.id));
                ASSERT_TRUE(it != m.live_snakes.end() && it->second == sp);
            }
            if (sp != m.snake) {
                boosted = boosted || s.acceleration_amount > 0;
                bot_grew = bot_grew || s.live_points > 71;
                if (s.dead && counted.insert(sp.get()).second) bot_deaths++;
            }
        }
    }
    EXPECT_TRUE(boosted);
    EXPECT_TRUE(bot_ate);
    EXPECT_TRUE(bot_grew);
    EXPECT_GT(bot_deaths, 0);
    EXPECT_GT(max_foods, 100u);
    EXPECT_GT(noted, 20000u);
    EXPECT_GE(games, 2);
    EXPECT_GE(player_deaths, games - 1);
}

}  // namespace

namespace {
TEST(OfflineBoard, TheMadeUpBoardIsLaidOnTheHeadsUpDisplay) {
    OfflineFixture g;
    g.start();
    EXPECT_TRUE(g.m.render.boost_image.visible);  // arrow mode: the game's controls are shown
    g.m.render.leaderboard_batch.reset();
    for (int i = 0; i < 120; ++i) g.frame(16);  // past a 1500 ms board update
    // Ten rows, each "#n", a name and a length.
    EXPECT_GT(g.m.render.leaderboard_batch.numQuads(), 10u * 2 * 4);
    EXPECT_GT(g.m.rank, 0);
}
}  // namespace
