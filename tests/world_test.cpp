/*
 * Pins down how the game's world behaves, from the tables it is built on to the motion and reuse
 * of snakes, food and prey. Each test builds its own World, puts records into a known state by
 * hand, advances it and compares fields with numbers worked out from the rule under test. Time
 * moves in one of two ways: step() writes the clock's three tick counts and runs only the motion
 * pass, while frame() runs the game's loop. Snakes made by lineSnake share id 7, so a test that
 * makes several in turn clears the list between them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <random>
#include <cmath>

#include "support/game_fixture.hpp"
#include "world/ease_ring.hpp"

namespace {

constexpr double kTwoPi = 2 * M_PI;

// The game with a growth table for 411 points and the motion pass driven by
// hand-set frame steps.
struct World : GameFixture {
    // Without this call the growth table is empty and lengths read as 0, as the test of bad point
    // counts shows with a plain GameFixture.
    World() { m.setMaxPoints(411); }

    // A snake whose n points lie along +x, `gap` apart from (x0, y0), with its
    // head `ahead` beyond the newest point, heading along +x at speed sp.
    std::shared_ptr<Snake> lineSnake(int n, double x0 = 1000, double y0 = 1000, double gap = 42,
                                     double ahead = 0, double sp = 8) {
        Body pts;
        for (int i = 0; i < n; ++i) pts.push(x0 + i * gap, y0);
        auto s = m.newSnake(7, x0 + (n - 1) * gap + ahead, y0, 0, 0, &pts);
        // The order matters from here on: refreshSize works out target_separation, which is then
        // copied into separation so that the spacing starts at its goal, and updateLength takes
        // the target length from the live points and the fullness. The turn factor is speed over
        // the divisor, at most 1: speed 2.4 gives 0.5, speed 8 gives 1.
        s->speed = sp;
        s->speed_turn_factor = std::min(1.0, sp / m.speed_turn_divisor);
        m.refreshSize(*s);
        s->separation = s->target_separation;
        m.updateLength(*s);
        return s;
    }

    // The three counts are set apart from each other, so a test can move a head without ageing
    // anything: step(1, 0, 0) turns and moves by one tick but drains no ring and ages no
    // correction. A frame of 1.5 ticks has 1 or 2 whole ticks and 3 half ticks.
    void step(double frame_ticks, int32_t vfrb, int32_t vfrb2) {
        m.clock.frame_ticks = frame_ticks;
        m.clock.whole_ticks = vfrb;
        m.clock.whole_half_ticks = vfrb2;
        m.moveSnakes();
    }
};

// ---- skins ----------------------------------------------------------------------

TEST(Skins, PatternTableHasEveryRow) {
    World w;
    // One row for each value of a byte, so a skin number cut to eight bits can index the table
    // without a range check.
    ASSERT_EQ(w.m.skin_patterns.size(), 256u);
    using V = std::vector<int32_t>;
    struct Case { int skin; V list; };
    // Rows past the patterned skins hold a single colour. The three given here agree with the row
    // number modulo 9: 39 gives 3, 100 gives 1 and 255 gives 3.
    const Case cases[] = {
        {0, {0}}, {8, {8}}, {39, {3}}, {255, {3}}, {100, {1}},
        {9, {7, 9, 7, 9, 7, 9, 7, 9, 7, 9, 7, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {10, {9, 9, 9, 9, 9, 1, 1, 1, 1, 1, 7, 7, 7, 7, 7}},
        {15, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {19, {9}},
        {21, {3, 3, 3, 3, 3, 3, 3, 18, 18, 18, 18, 18, 18, 20, 19, 20, 19, 20, 19, 20, 18, 18, 18, 18, 18, 18}},
        {25, {21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 22, 22}},
        {29, {11, 11, 4, 11, 11, 11, 11, 4, 11, 11}},
        {30, {10, 10, 19, 20, 10, 10, 20, 19}},
        {33, {12, 11, 11}},
        {34, {7, 7, 9, 13, 13, 9, 16, 16, 9, 12, 12, 9, 7, 7, 9, 16, 16, 9}},
        {36, {16, 16, 9, 9, 15, 15, 9, 9}},
        {37, {22}},
        {38, {18}},
    };
    for (const auto& c : cases) EXPECT_EQ(w.m.skin_patterns[static_cast<size_t>(c.skin)], c.list) << c.skin;

    // Lengths of every patterned skin, 9..38.
    const size_t lengths[] = {20, 15, 15, 15, 15, 14, 9, 14, 14, 14, 1, 10, 26, 21, 21,
                              18, 21, 1, 1, 21, 10, 8, 2, 2, 3, 18, 8, 8, 1, 1};
    for (int k = 0; k < 30; ++k) EXPECT_EQ(w.m.skin_patterns[static_cast<size_t>(9 + k)].size(), lengths[k]) << 9 + k;
    // Every entry is a colour index.
    for (const auto& l : w.m.skin_patterns)
        for (int32_t cv : l) EXPECT_TRUE(cv >= 0 && cv < 26);
}

TEST(Skins, NewSnakeReducesSkinsBeyondTheChooser) {
    World w;
    struct Case { int32_t given; int32_t rcv; int32_t cv; };
    // Up to 38 a skin is kept; beyond that, or below zero, the expected values are the low three
    // bits: 45 gives 5, 39 and 255 give 7, -3 gives 5 and INT32_MIN gives 0. The colour is the
    // first entry of the skin's pattern, so skin 38 has colour 18 and skin 9 colour 7.
    for (auto c : {Case{45, 5, 5}, Case{38, 38, 18}, Case{39, 7, 7}, Case{255, 7, 7}, Case{9, 9, 7},
                   Case{-3, 5, 5}, Case{INT32_MIN, 0, 0}}) {
        auto s = w.m.newSnake(1, 0, 0, c.given, 0);
        EXPECT_EQ(s->skin, c.rcv) << c.given;
        EXPECT_EQ(s->colour, c.cv) << c.given;
        EXPECT_EQ(s->pattern_length, static_cast<int32_t>(s->pattern->size()));
        EXPECT_EQ(s->pattern, &w.m.skin_patterns[static_cast<size_t>(c.rcv)]);  // shared, not copied
    }
}

TEST(Skins, SetSkinWrapsValuesOutsideAByte) {
    World w;
    auto s = w.m.newSnake(1, 0, 0, 0, 0);
    struct Case { int32_t given; int32_t rcv; };
    // Unlike newSnake, setSkin keeps a skin such as 200 and cuts a value to its low eight bits:
    // 300 gives 300 - 256 = 44, -1 gives 255 and INT32_MIN gives 0.
    for (auto c : {Case{200, 200}, Case{256, 0}, Case{300, 44}, Case{-1, 255}, Case{INT32_MAX, 255},
                   Case{INT32_MIN, 0}}) {
        w.m.setSkin(*s, c.given);
        EXPECT_EQ(s->skin, c.rcv) << c.given;
        EXPECT_EQ(s->colour, w.m.skin_patterns[static_cast<size_t>(c.rcv)][0]);
    }
}

TEST(Skins, ArrowAndNameColoursFollowTheFirstColour) {
    World w;
    // Queued before the birth, which uses one number for each channel. The name's channels are
    // raised by the whole part of 20 times the number: 0.0 adds 0, 0.5 adds 10 and 0.999 adds 19.
    w.fp.queue_random({0.0, 0.5, 0.999});
    auto s = w.m.newSnake(1, 0, 0, 0, 0);  // colour 0: 192, 128, 255
    EXPECT_EQ(s->name_red, 192);
    EXPECT_EQ(s->name_green, 138);
    EXPECT_EQ(s->name_blue, 255);  // 255 + 19 capped
    EXPECT_EQ(s->name_colour, 192 * 65536 + 138 * 256 + 255);
    // 64 + 0.75 * channel, rounded, at most 255.
    EXPECT_EQ(s->arrow_colour, 208 * 65536 + 160 * 256 + 255);
    // setSkin works out the arrow colour again, 64 + 0.75 * 80 = 124 for each channel, but leaves
    // the name colour from birth alone, so no random number is needed here.
    w.m.setSkin(*s, 11);  // colour 11: 80, 80, 80 -> 124; name colour kept
    EXPECT_EQ(s->arrow_colour, 124 * 65536 + 124 * 256 + 124);
    EXPECT_EQ(s->name_colour, 192 * 65536 + 138 * 256 + 255);
}

// ---- growth table and length ----------------------------------------------------

TEST(Growth, TableFor411Points) {
    World w;
    auto& m = w.m;
    // The tables run 2049 entries past the point count: 411 + 2049 = 2460, and likewise 2349 for
    // 300 and 3049 for 1000. Counts somewhat above the maximum therefore still fall inside them.
    ASSERT_EQ(m.growth_factors.size(), 2460u);
    ASSERT_EQ(m.growth_needed.size(), 2460u);
    EXPECT_EQ(m.max_points, 411);
    EXPECT_EQ(m.growth_factors[0], 1.0);
    EXPECT_DOUBLE_EQ(m.growth_factors[100], std::pow(1 - 100.0 / 411, 2.25));
    // The formula would give 0 at the full count, and the growth sums divide by the factor. The
    // factor before it is repeated instead, and that value fills the rest of the table.
    EXPECT_EQ(m.growth_factors[411], m.growth_factors[410]);
    EXPECT_EQ(m.growth_factors[2459], m.growth_factors[411]);
    EXPECT_EQ(m.growth_needed[0], 0.0);
    EXPECT_EQ(m.growth_needed[1], 1.0);
    // Each entry adds the reciprocal of the factor before it: 0, then 0 + 1 / 1 = 1, then 1 + 1 /
    // factor[1]. A point costs more the longer the snake is.
    EXPECT_DOUBLE_EQ(m.growth_needed[2], 1 + 1 / m.growth_factors[1]);
    // Past the full count the sum no longer rises, so the strict growth checked below ends at
    // entry 411.
    EXPECT_EQ(m.growth_needed[2459], m.growth_needed[411]);
    for (size_t i = 1; i < 412; ++i) EXPECT_GT(m.growth_needed[i], m.growth_needed[i - 1]);

    auto before = m.growth_needed;
    // The address is noted as well as the contents: a rebuild into new storage would give equal
    // numbers and still move the data.
    const double* data = m.growth_needed.data();
    m.setMaxPoints(411);  // same size: nothing rebuilt
    EXPECT_EQ(m.growth_needed.data(), data);
    EXPECT_EQ(m.growth_needed, before);

    m.setMaxPoints(300);
    EXPECT_EQ(m.growth_factors.size(), 2349u);
    EXPECT_EQ(m.growth_factors[300], m.growth_factors[299]);
}

// A server that switches between two point counts (a set-up message for
// another count, then the first one again) gets each count's own table back,
// as it was built the first time.
TEST(Growth, SwitchingBackToAPointCountGivesItsTableAgain) {
    World w;
    auto& m = w.m;
    // Copies, since the members themselves are replaced when the count changes.
    auto first_m = m.growth_factors, first_p = m.growth_needed;
    // In the first round the table for 1000 is asked for the first time; in the second round both
    // counts have been in use before, and the same values are expected from either path.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m.setMaxPoints(1000);
        EXPECT_EQ(m.max_points, 1000);
        ASSERT_EQ(m.growth_factors.size(), 3049u);
        ASSERT_EQ(m.growth_needed.size(), 3049u);
        EXPECT_DOUBLE_EQ(m.growth_factors[500], std::pow(0.5, 2.25));
        EXPECT_EQ(m.growth_factors[1000], m.growth_factors[999]);
        EXPECT_DOUBLE_EQ(m.growth_needed[2], 1 + 1 / std::pow(1 - 1.0 / 1000, 2.25));
        m.setMaxPoints(411);
        EXPECT_EQ(m.max_points, 411);
        EXPECT_EQ(m.growth_factors, first_m);
        EXPECT_EQ(m.growth_needed, first_p);
    }
    m.setMaxPoints(300);  // a third count is built anew
    EXPECT_EQ(m.max_points, 300);
    ASSERT_EQ(m.growth_factors.size(), 2349u);
    EXPECT_DOUBLE_EQ(m.growth_factors[100], std::pow(1 - 100.0 / 300, 2.25));
    EXPECT_DOUBLE_EQ(m.growth_needed[2], 1 + 1 / std::pow(1 - 1.0 / 300, 2.25));
    m.setMaxPoints(411);
    EXPECT_EQ(m.growth_factors, first_m);
    EXPECT_EQ(m.growth_needed, first_p);
}

TEST(Growth, BadPointCountsKeepTheTable) {
    World w;
    auto table = w.m.growth_factors;
    // Zero and negative counts are ignored outright: neither max_points nor the table changes,
    // where a count of 0 would have divided by zero in the formula.
    w.m.setMaxPoints(0);
    w.m.setMaxPoints(-5);
    EXPECT_EQ(w.m.max_points, 411);
    EXPECT_EQ(w.m.growth_factors, table);

    GameFixture fresh;  // no table yet: nothing to read, nothing built
    fresh.m.setMaxPoints(0);
    EXPECT_TRUE(fresh.m.growth_factors.empty());
    EXPECT_EQ(fresh.m.displayedLength(2, 0), 0);
}

TEST(Growth, DisplayedLength) {
    World w;
    auto s = w.lineSnake(2);
    EXPECT_EQ(w.m.displayedLength(*s), 10);
    struct Case { int32_t sct; double fam; int32_t len; };
    // With no fullness the lengths fit 15 * (growth_needed - 1) - 5, rounded down. For 2 points
    // growth_needed is about 2.005, which gives 10.08 and so 10; for 1 point it is 1 and the
    // result -5; for 0 points it is 0 and the result -20. Half a point of fullness lifts 10 to 17.
    for (auto c : {Case{2, 0, 10}, Case{2, 0.5, 17}, Case{1, 0, -5}, Case{0, 0, -20}}) {
        EXPECT_EQ(w.m.displayedLength(c.sct, c.fam), c.len) << c.sct << " " << c.fam;
    }
    // Counts outside the table read its ends.
    EXPECT_EQ(w.m.displayedLength(100000, 0), w.m.displayedLength(2459, 0));
    EXPECT_EQ(w.m.displayedLength(-7, 0), w.m.displayedLength(0, 0));
    // Turning NaN into an integer is undefined in C++, so the result for it is pinned to one fixed
    // value.
    EXPECT_EQ(w.m.displayedLength(2, NAN), INT32_MIN);
}

// ---- snakes ------------------------------------------------------------------------

TEST(Snakes, NewSnakeStartsAtFrontAndInTheMap) {
    World w;
    auto a = w.m.newSnake(3, 10, 20, 0, 1.5);
    auto b = w.m.newSnake(4, 0, 0, 0, 0);
    // New snakes go in at the front of the list, so b, made second, comes first. The map finds a
    // snake by its id whatever its place in the list.
    ASSERT_EQ(w.m.snakes.size(), 2u);
    EXPECT_EQ(w.m.snakes[0], b);
    EXPECT_EQ(w.m.snakes[1], a);
    EXPECT_EQ(w.m.live_snakes.at(liveSnakeKey(3)), a);
    EXPECT_EQ(a->heading, 1.5);
    EXPECT_EQ(a->wanted_heading, 1.5);
    EXPECT_EQ(a->head_angle, 1.5);
    EXPECT_EQ(a->speed, 2);
    EXPECT_EQ(a->separation, w.m.base_separation);
    EXPECT_EQ(a->full_glow_speed, w.m.boost_speed);
    EXPECT_EQ(a->live_points, 0);
    EXPECT_EQ(a->birth_fade, 0);
    // The list and the map can differ here: a second snake with id 3 takes over the map entry, and
    // a lookup by that id no longer finds the first.
    auto c = w.m.newSnake(3, 0, 0, 0, 0);  // same id replaces the map entry
    EXPECT_EQ(w.m.live_snakes.at(liveSnakeKey(3)), c);
}

TEST(Snakes, OnlyTheFirstPointsDyingFlagCounts) {
    World w;
    struct Case { std::vector<bool> dying; int32_t sct; };
    // A body counts one live point fewer than it holds when its first point is dying, and
    // otherwise as many as it holds. So two dying points of three still give 2, and a dying second
    // point of two takes nothing off.
    for (const auto& c : {Case{{false, false, false}, 3}, Case{{true, false, false}, 2},
                          Case{{true, true, false}, 2}, Case{{false, true}, 2}}) {
        Body pts;
        // push returns the index of the new point, so the flag goes onto the point just added.
        for (bool d : c.dying) pts[pts.push(0, 0)].dying = d;
        auto s = w.m.newSnake(1, 0, 0, 0, 0, &pts);
        EXPECT_EQ(s->live_points, c.sct);
        ASSERT_EQ(s->points.size(), c.dying.size());  // the points themselves
        for (size_t i = 0; i < c.dying.size(); ++i) EXPECT_EQ(s->points[i].dying != 0, c.dying[i]);
        // Fullness is 0 at birth, so the target length is the bare count of live points.
        EXPECT_EQ(s->target_length, c.sct);
    }
}

TEST(Snakes, SizeRefreshFollowsThePointCount) {
    World w;
    auto s = w.m.newSnake(1, 0, 0, 0, 0);
    struct Case { int32_t sct; double sc; };
    // The scale grows by 1 for each 106 points beyond the second and stops at 6: 108 points give 1
    // + 106 / 106 = 2, 532 give 1 + 530 / 106 = 6, and 5000 give 6 as well. Every other size is
    // worked out from that scale.
    for (auto c : {Case{2, 1}, Case{108, 2}, Case{532, 6}, Case{5000, 6}}) {
        s->live_points = c.sct;
        w.m.refreshSize(*s);
        EXPECT_DOUBLE_EQ(s->scale, c.sc) << c.sct;
        EXPECT_DOUBLE_EQ(s->reach_scale, std::pow(c.sc, 1.3));
        EXPECT_DOUBLE_EQ(s->body_width, 29 * c.sc);
        // Bigger snakes turn more slowly: the factor is 1 at scale 1, about 0.734 at scale 2 and
        // about 0.154 at scale 6.
        EXPECT_DOUBLE_EQ(s->size_turn_factor, 0.13 + 0.87 * std::pow((7 - c.sc) / 6, 2));
        EXPECT_DOUBLE_EQ(s->normal_speed, w.m.base_speed + w.m.speed_per_scale * c.sc);
        EXPECT_DOUBLE_EQ(s->glow_start_speed, s->glow_base_speed + 0.1);
        EXPECT_DOUBLE_EQ(s->target_separation, std::max(w.m.base_separation * c.sc, 4.5 / w.m.zoom));
    }
    // A zoomed-out game keeps segments at least 4.5 / zoom apart.
    w.m.zoom = 0.5;
    s->live_points = 2;
    w.m.refreshSize(*s);
    // At scale 1 the base spacing is 6.5, which is below 4.5 / 0.5 = 9, so the zoom decides.
    EXPECT_DOUBLE_EQ(s->target_separation, 9);
}

TEST(Snakes, BodySpacingBaseOffPhones) {
    World w;  // the fake screen is 13 inches across
    EXPECT_EQ(w.m.base_separation, 6.5);
}

TEST(Snakes, LengthChangeGlidesOnlyInView) {
    World w;
    auto s = w.lineSnake(5);
    s->fullness = 0.5;
    w.m.updateLength(*s);
    EXPECT_EQ(s->target_length, 5.5);
    EXPECT_EQ(s->length_ring_steps, 0);  // out of view: nothing spread
    s->in_view = true;
    s->fullness = 2.0;  // counts at most one point
    w.m.updateLength(*s);
    EXPECT_EQ(s->target_length, 6);
    // The target jumped from 5.5 to 6, and the offset starts at the difference, -0.5. Target plus
    // offset is still 5.5, so the drawn length does not jump.
    EXPECT_DOUBLE_EQ(s->length_offset, -0.5);
    w.step(1.5, 1, 3);
    EXPECT_DOUBLE_EQ(s->drawn_length, 6 + s->length_offset);
    EXPECT_NEAR(s->drawn_length, 5.5, 1e-3);  // still close to the old length
    // Enough frames to run the ring of 128 steps out and leave it idle at -1; only then is the
    // drawn length compared with the target exactly.
    for (int i = 0; i < 130; ++i) w.step(1.5, 1, 3);
    EXPECT_EQ(s->length_ring_steps, -1);
    EXPECT_EQ(s->drawn_length, 6);
}

// ---- food and prey --------------------------------------------------------------

TEST(Food, NewFoodStartsGrowingIn) {
    World w;
    auto f = w.m.newFood(100, 200, 16, true, 27);
    EXPECT_EQ(w.m.last_food, 0);
    // Colours wrap around the 26 there are: 27 becomes 1 and, below, -1 becomes 25.
    EXPECT_EQ(f->colour, 1);
    // The rate is 2 for a food made with the flag set and 1 without it.
    EXPECT_EQ(f->grow_rate, 2);
    EXPECT_EQ(f->drawn_x, 100);
    EXPECT_EQ(f->drawn_y, 200);
    EXPECT_EQ(f->scale, 0.000001);
    EXPECT_EQ(f->size_class, 0);
    EXPECT_EQ(w.m.newFood(0, 0, 2, false, -1)->colour, 25);
    // A NaN size compares false with any threshold, and the food is expected in the smallest
    // class.
    EXPECT_EQ(w.m.newFood(0, 0, NAN, false, 3)->size_class, 0);
}

TEST(Food, SwapRemoval) {
    World w;
    w.m.newFood(1, 1, 5, false, 0);
    w.m.removeFood(0);
    // last_food is the index of the last food, not a count, so it reads -1 for an empty world.
    EXPECT_EQ(w.m.last_food, -1);
    EXPECT_TRUE(w.m.foods.empty());

    std::vector<Food*> made;
    // The raw pointers are compared and not followed, so those of removed foods may stay in the
    // list.
    for (int i = 0; i < 10; ++i) made.push_back(w.m.newFood(i, 0, 5, false, i).get());
    // The last food fills the gap, so removal needs no shifting but changes that food's index:
    // with ten foods, removing number 3 puts number 9 in its place and leaves the others where
    // they were.
    w.m.removeFood(3);
    EXPECT_EQ(w.m.last_food, 8);
    EXPECT_EQ(w.m.foods.size(), 9u);
    EXPECT_EQ(w.m.foods[3].get(), made[9]);
    EXPECT_EQ(w.m.foods[2].get(), made[2]);
    w.m.removeFood(8);  // the last one
    EXPECT_EQ(w.m.last_food, 7);
    EXPECT_EQ(w.m.foods[7].get(), made[7]);
    w.m.removeFood(8);  // out of range: ignored
    w.m.removeFood(-1);
    EXPECT_EQ(w.m.last_food, 7);
}

TEST(Food, PreySwapRemovalAndStart) {
    World w;
    // The wanted heading comes before the heading in the arguments, 1.0 and then 0.5. Colour 30
    // wraps to 30 - 26 = 4, as with food.
    auto p0 = w.m.newPrey(5, 10, 20, 4, 30, 2, 1.0, 0.5, 3.0);
    auto p1 = w.m.newPrey(6, 0, 0, 4, 0, 0, 0, 0, 0);
    auto p2 = w.m.newPrey(7, 0, 0, 4, 0, 0, 0, 0, 0);
    EXPECT_EQ(p0->colour, 4);
    EXPECT_EQ(p0->turn_direction, 2);
    EXPECT_EQ(p0->wanted_heading, 1.0);
    EXPECT_EQ(p0->heading, 0.5);
    EXPECT_EQ(p0->scale, 0.00001);
    EXPECT_EQ(w.m.last_prey, 2);
    // The last prey, p2, moves into slot 0 while p1 keeps its index.
    w.m.removePrey(0);
    EXPECT_EQ(w.m.last_prey, 1);
    EXPECT_EQ(w.m.preys[0], p2);
    EXPECT_EQ(w.m.preys[1], p1);
}

// ---- ease ring ----------------------------------------------------------------------

TEST(EaseRing, SpreadDrainAndIdle) {
    World w;
    auto s = w.m.newSnake(1, 0, 0, 0, 0);
    // The ring is a view of the snake's own fields: what spread and drain do is read back from
    // heading_ring, heading_ring_steps, heading_ring_position and heading_offset.
    EaseRing r = headingRing(*s);
    r.spread(0, 0.4, w.m.tables.angle_ease);
    EXPECT_EQ(s->heading_ring_steps, 26);
    EXPECT_DOUBLE_EQ(s->heading_offset, -0.4);  // drawn where it was
    for (int j = 0; j < 26; ++j) EXPECT_DOUBLE_EQ(s->heading_ring[static_cast<size_t>(j)], -0.4 * w.m.tables.angle_ease[static_cast<size_t>(j)]);

    r.drain(0);  // no whole step: nothing moves
    EXPECT_EQ(s->heading_ring_steps, 26);
    // Three steps use up slots 0 to 2. The offset becomes the value of slot 2, and the used slots
    // are set to zero so that a later spread adds to nothing old when it wraps round to them.
    r.drain(3);
    EXPECT_EQ(s->heading_ring_steps, 23);
    EXPECT_EQ(s->heading_ring_position, 3);
    EXPECT_DOUBLE_EQ(s->heading_offset, -0.4 * w.m.tables.angle_ease[2]);  // the last slot drained
    EXPECT_EQ(s->heading_ring[0], 0.0);
    EXPECT_EQ(s->heading_ring[2], 0.0);
    // The drain stops at the 23 steps left. The position comes to 3 + 23 = 26, which wraps to 0,
    // and the offset holds the last slot, a value close to zero but not yet set to it.
    r.drain(100);  // more steps than are left
    EXPECT_EQ(s->heading_ring_steps, 0);
    EXPECT_EQ(s->heading_ring_position, 0);
    EXPECT_NEAR(s->heading_offset, 0, 1e-15);
    // Draining a ring with 0 steps left is what sets the offset to exactly 0 and marks the ring
    // idle with -1.
    r.drain(1);
    EXPECT_EQ(s->heading_ring_steps, -1);
    EXPECT_EQ(s->heading_offset, 0);
    r.drain(1);  // idle stays idle
    EXPECT_EQ(s->heading_ring_steps, -1);
}

TEST(EaseRing, SpreadsStackAndCancel) {
    World w;
    auto s = w.m.newSnake(1, 0, 0, 0, 0);
    EaseRing r = lengthRing(*s);
    r.spread(0, 1, w.m.tables.length_ease);
    r.spread(0, -1, w.m.tables.length_ease);
    // Entries are added, not overwritten, so two opposite jumps leave each slot at exactly zero.
    for (double e : s->length_ring) EXPECT_EQ(e, 0.0);

    // A second jump half-way through the first adds to what is pending.
    r.spread(0, 1, w.m.tables.length_ease);
    r.drain(64);
    // The read position is now 64, and this slot holds what the first jump still has to show
    // there.
    double pending = s->length_ring[static_cast<size_t>(s->length_ring_position)];
    r.spread(0, 2, w.m.tables.length_ease);
    // The new jump's first entry is -2 times the full ease of 1, added to the slot at the read
    // position. The steps start again at 128, so the older remainder drains along with the new
    // jump.
    EXPECT_DOUBLE_EQ(s->length_offset, pending - 2);
    EXPECT_EQ(s->length_ring_steps, 128);
    // Wrapping: the entry before the read position carries the new jump's tail.
    EXPECT_DOUBLE_EQ(s->length_ring[63], -2 * w.m.tables.length_ease[127]);
}

TEST(EaseRing, HeadRingSharesItsPositionAcrossLanes) {
    World w;
    auto s = w.m.newSnake(1, 0, 0, 0, 0);
    EaseRing r = headRing(*s);
    // Both jumps go in at the same read position, each into its own lane, and one drain moves
    // every lane on together. A lane without a jump, such as y, keeps an offset of 0.
    r.spread(head_x, 10, w.m.tables.position_ease);
    r.spread(head_chl, 0.5, w.m.tables.position_ease);
    EXPECT_DOUBLE_EQ(s->offset_x, -10);
    EXPECT_DOUBLE_EQ(s->travel_offset, -0.5);
    EXPECT_EQ(s->offset_y, 0);
    // 41 of the ring's 42 steps are taken, so both offsets show slot 40.
    r.drain(41);
    EXPECT_EQ(s->head_ring_position, 41);
    EXPECT_NEAR(s->offset_x, -10 * w.m.tables.position_ease[40], 1e-12);
    EXPECT_NEAR(s->travel_offset, -0.5 * w.m.tables.position_ease[40], 1e-12);
}

// ---- motion: turning, speed, eyes ------------------------------------------------

TEST(Motion, TurningAcrossZeroBothWays) {
    World w;
    auto s = w.lineSnake(3);
    // Both factors are set to 1, so that a step of one tick turns by exactly the rate, 0.05.
    s->size_turn_factor = 1;
    s->speed_turn_factor = 1;
    w.m.snake_turn_rate = 0.05;  // mang 0.05 at frame_ticks 1
    struct Case { int32_t dir; double ang, wang, after; int32_t dir_after; };
    const Case cases[] = {
        {1, 0.02, 6.27, 6.27, 0},                     // passes the wanted heading below 0
        {1, 0.02, 6.0, kTwoPi - 0.03, 1},             // still on its way
        {2, 6.26, 0.1, 6.26 + 0.05 - kTwoPi, 2},      // across 2pi the other way
        {2, 6.26, 0.02, 0.02, 0},                     // ...and onto the target
        {2, 1.0, 0.5, 0.5, 0},                        // wanted heading behind: snaps
        {0, 1.0, 4.0, 4.0, 0},
        {7, 1.0, -2.0, -2.0, 7},                      // no turning state takes wang as is
    };
    // Direction 1 lowers the heading and 2 raises it. From 0.02, a step down gives -0.03, which
    // wraps to about 6.253: that is past 6.27, so the heading lands on it and turning ends, but
    // short of 6.0, so turning goes on. From 6.26, a step up wraps to about 0.027, past 0.02 but
    // short of 0.1.
    for (const auto& c : cases) {
        s->turn_direction = c.dir;
        s->heading = c.ang;
        s->wanted_heading = c.wang;
        w.step(1, 0, 0);
        EXPECT_NEAR(s->heading, c.after, 1e-12) << c.dir << " " << c.ang << " " << c.wang;
        EXPECT_EQ(s->turn_direction, c.dir_after);
    }
}

TEST(Motion, TurnRateFollowsSizeAndSpeed) {
    World w;
    auto s = w.lineSnake(3, 1000, 1000, 42, 0, 2.4);  // spang 0.5
    // The count is set without adding points; refreshSize reads just the number.
    s->live_points = 108;
    w.m.refreshSize(*s);  // sc 2
    s->turn_direction = 2;
    s->heading = 1;
    s->wanted_heading = 3;
    w.step(2, 0, 0);
    // The rate times 2 ticks, times a size factor of about 0.734, times the speed factor of 0.5.
    // The last check shows that size really slows the turn.
    double mang = w.m.snake_turn_rate * 2 * s->size_turn_factor * 0.5;
    EXPECT_NEAR(s->heading, 1 + mang, 1e-12);
    EXPECT_LT(mang, w.m.snake_turn_rate * 2 * 0.5);
}

TEST(Motion, HeadMovesAtSpeedCappedAt42) {
    World w;
    struct Case { double sp, frame_ticks, moved; };
    // The head moves speed * ticks / 4: 8 * 1 / 4 = 2 and 12 * 2.5 / 4 = 7.5. The third case would
    // be 250 and is held to 42, so one frame cannot carry the head further than one point spacing.
    for (auto c : {Case{8, 1, 2}, Case{12, 2.5, 7.5}, Case{200, 5, 42}}) {
        auto s = w.lineSnake(2, 1000, 1000, 42, 0, c.sp);
        s->heading = s->wanted_heading = M_PI / 2;
        w.step(c.frame_ticks, 0, 0);
        EXPECT_NEAR(s->y - 1000, c.moved, 1e-3) << c.sp;
        EXPECT_NEAR(s->x, 1042, 1e-3);
        // Travel is the distance as a share of the 42 units between two points, so the capped case
        // reaches 1.
        EXPECT_NEAR(s->travel, c.moved / 42, 1e-4);
        w.m.snakes.clear();
    }
}

TEST(Motion, PupilsAndFadeIn) {
    World w;
    auto s = w.lineSnake(2);
    s->eye_angle = M_PI;  // look left: target (-2.3, 0)
    w.step(3, 0, 0);
    // Three ticks bring the pupil 0.5 of the way to -2.3, so it glides instead of jumping. The
    // fade grows by 0.015 a tick, 0.045 here; the 40 further frames make 123 ticks in all, well
    // past the 67 that take it to 1, where it stops.
    EXPECT_DOUBLE_EQ(s->pupil_x, -0.5);
    EXPECT_NEAR(s->pupil_y, 0, 1e-3);
    EXPECT_DOUBLE_EQ(s->birth_fade, 0.045);
    for (int i = 0; i < 40; ++i) w.step(3, 0, 0);
    EXPECT_NEAR(s->pupil_x, -2.3, 1e-3);
    EXPECT_EQ(s->birth_fade, 1);
}

TEST(Motion, HeadAngleTurnsTowardTheHeadDirection) {
    World w;
    auto s = w.lineSnake(2, 1000, 1000, 42, 10);
    s->head_angle = 0.5;  // drawn head angle off; the head lies along +x from the newest point
    w.step(1, 0, 0);
    EXPECT_EQ(s->wanted_head_angle, 0);
    EXPECT_EQ(s->head_turn_direction, 1);
    // The drawn angle turns by 0.1 a tick, from 0.5 to 0.4. Four more ticks reach 0, and the
    // frames after that show that it stays there with no turning state left.
    EXPECT_NEAR(s->head_angle, 0.4, 1e-12);
    for (int i = 0; i < 5; ++i) w.step(1, 0, 0);
    EXPECT_EQ(s->head_angle, 0);
    EXPECT_EQ(s->head_turn_direction, 0);
}

TEST(Motion, ZeroLengthStepsGiveNoNaN) {
    World w;
    // With a gap of 0 and a speed of 0, the direction from the newest point to the head has no
    // length, and scaling it to one unit would divide zero by zero. The huge headings try the
    // wrapping of angles in the same frames.
    auto s = w.lineSnake(2, 1000, 1000, 0, 0, 0);  // every point and the head on one spot
    s->head_settle = 0.5;
    s->heading = 1e9;
    s->wanted_heading = -1e9;
    s->turn_direction = 2;
    w.m.single_player = true;
    for (int i = 0; i < 5; ++i) w.step(2, 2, 4);
    EXPECT_FALSE(std::isnan(s->wanted_head_angle));
    EXPECT_FALSE(std::isnan(s->head_angle));
    EXPECT_FALSE(std::isnan(s->x));
    EXPECT_EQ(s->points.size(), 2u);  // nothing laid
}

// ---- motion: laying points offline ----------------------------------------------

TEST(Laying, AtExactly42AndNotBefore) {
    World w;
    w.m.single_player = true;
    // The newest point is at 1126 and the head at 1165.9, so a move of 2 leaves it 41.9 away. Set
    // to 40 and moved again it is 42 away, and the limit itself is enough to lay a point.
    auto s = w.lineSnake(4, 1000, 1000, 42, 39.9, 8);  // 2 units per frame at frame_ticks 1
    w.step(1, 0, 0);
    EXPECT_EQ(s->points.size(), 4u);  // 41.9 away
    s->x = 1126 + 40;
    w.step(1, 0, 0);
    ASSERT_EQ(s->points.size(), 5u);  // exactly 42 away
    const SnakePoint p = s->points.back();
    EXPECT_EQ(p.x, s->x);
    EXPECT_EQ(p.y, s->y);
    // The step is the vector from the point before, and the new point lies exactly under the head;
    // travel and head_settle therefore start over at 0.
    EXPECT_EQ(p.step_x, 42);
    EXPECT_EQ(p.step_y, 0);
    EXPECT_EQ(s->travel, 0);
    EXPECT_EQ(s->head_settle, 0);

    // Online the server lays the points.
    w.m.single_player = false;
    // The head is now far more than 42 away, so only the change of mode can be what keeps a point
    // from being laid.
    s->x += 100;
    w.step(1, 0, 0);
    EXPECT_EQ(s->points.size(), 5u);
}

TEST(Laying, ShortDistancesUseTheDistanceTable) {
    World w;
    w.m.single_player = true;
    w.m.lay_distance = 5;  // a short laying distance, inside the table's 15 units
    // The distance comes from a table whose cells stand for their centres, so it is slightly off:
    // 4.9 reads as 4.906. That is still below 5, and the next move to 6.9 is clearly beyond.
    auto s = w.lineSnake(3, 1000, 1000, 42, 2.9, 8);
    w.step(1, 0, 0);  // 4.9 away: table cell centre 4.906 is below 5
    EXPECT_EQ(s->points.size(), 3u);
    w.step(1, 0, 0);  // 6.9 away
    EXPECT_EQ(s->points.size(), 4u);
}

TEST(Laying, GrowthOrRetirementByFullness) {
    World w;
    w.m.single_player = true;
    struct Case { double fam, fam_after; int32_t sct_after; bool tail_dying; };
    // The head starts 40 away and moves 2, so each case lays one point. A fullness of at least 1
    // pays for it: 1 is taken off and the snake has 6 live points. Below that, the oldest live
    // point starts dying and the count stays 5. Exactly 1.0 counts as enough.
    for (auto c : {Case{1.3, 0.3, 6, false}, Case{0.3, 0.3, 5, true}, Case{1.0, 0.0, 6, false}}) {
        auto s = w.lineSnake(5, 1000, 1000, 42, 40, 8);
        s->fullness = c.fam;
        w.m.updateLength(*s);
        w.step(1, 0, 0);
        ASSERT_EQ(s->points.size(), 6u);
        EXPECT_NEAR(s->fullness, c.fam_after, 1e-12) << c.fam;
        EXPECT_EQ(s->live_points, c.sct_after);
        EXPECT_EQ(s->points[0].dying, c.tail_dying);
        EXPECT_EQ(s->target_length, c.sct_after + std::min(1.0, s->fullness));
        w.m.snakes.clear();
    }
    // The oldest *live* point is the one retired.
    auto s = w.lineSnake(5, 1000, 1000, 42, 40, 8);
    // Set by hand, so this point is on its way out already; the new point must retire its
    // neighbour, not the same point again.
    s->points[0].dying = true;
    w.step(1, 0, 0);
    EXPECT_TRUE(s->points[1].dying);
    EXPECT_FALSE(s->points[2].dying);
}

TEST(Laying, TighteningFractions) {
    World w;
    w.m.single_player = true;
    const double tightening = w.m.tightening;

    // Three points: a = 1, only point 0 moves, by tightening / 4.
    auto s3 = w.lineSnake(3, 1000, 1000, 42, 40, 8);
    // A fullness of 1 lets the snake grow with the laid point, so no point is retired while the
    // positions are compared.
    s3->fullness = 1;
    w.step(1, 0, 0);
    EXPECT_DOUBLE_EQ(s3->points[0].x, 1000 + 42 * tightening / 4);
    EXPECT_EQ(s3->points[1].x, 1042);
    EXPECT_EQ(s3->points[0].correction_count, 0);  // out of view: no corrections
    w.m.snakes.clear();

    // Eight points plus the new one: points 5..0 move by tightening/4, tightening/2,
    // 3 tightening/4, tightening, tightening, tightening toward their already moved neighbour.
    auto s = w.lineSnake(8, 1000, 1000, 42, 40, 8);
    s->fullness = 1;
    s->in_view = true;
    std::vector<double> old;
    // Noted before the step, because the tightening overwrites the positions in place.
    for (auto p : s->points) old.push_back(p->x);
    w.step(1, 0, 0);
    ASSERT_EQ(s->points.size(), 9u);
    EXPECT_EQ(s->points[6].x, old[6]);  // the anchor stays
    // The three newest points stay: of nine, 8, 7 and 6. From point 5 back to 0 the pull rises in
    // quarters to its full value after four points.
    const double fractions[] = {tightening / 4, tightening / 2, 3 * tightening / 4, tightening, tightening, tightening};
    for (int n = 1; n <= 6; ++n) {
        size_t j = static_cast<size_t>(6 - n);
        // The neighbour's new position is used, not its old one: the move runs from the head end
        // to the tail, and each point is drawn toward a neighbour that has been moved.
        double anchor = s->points[j + 1].x;
        EXPECT_NEAR((s->points[j].x - old[j]) / (anchor - old[j]), fractions[n - 1], 1e-12) << n;
        // In view the move is recorded as a correction of kind 2: drawn where it was.
        const SnakePoint p = s->points[j];
        ASSERT_EQ(p.correction_count, 1);
        EXPECT_EQ(p.correctionKind(0), 2);
        EXPECT_DOUBLE_EQ(p.correctionX(0), old[j] - p.x);
        EXPECT_EQ(p.correctionSteps(0), 0);  // no whole step this frame
        EXPECT_DOUBLE_EQ(p.x + p.offset_x, old[j]);
    }
}

TEST(Laying, StraightSnakeSettlesAt42TimesOneMinusCst) {
    World w;
    w.m.single_player = true;
    auto s = w.lineSnake(2, 1000, 1000, 42, 0, 8);
    for (int i = 0; i < 4000; ++i) w.step(1.5, 1, 3);
    ASSERT_GT(s->points.size(), 10u);
    size_t n = s->points.size();
    // Both points lie beyond the last partly pulled one, n - 6, so the gap shows the full pull.
    double gap = s->points[n - 8].x - s->points[n - 9].x;
    EXPECT_NEAR(gap, 42 * (1 - w.m.tightening), 0.01);
    EXPECT_EQ(s->live_points, 2);  // never fed: every laid point retired one
}

TEST(Laying, PhaseRestartsSmoothlyInView) {
    World w;
    w.m.single_player = true;
    auto s = w.lineSnake(4, 1000, 1000, 42, 40, 8);
    s->in_view = true;
    s->travel = 0.9;
    w.step(1, 0, 0);  // chl 0.9 + 2/42 at laying
    // The travel was about 0.948 when the point was laid. One whole point was added, so the offset
    // starts at 0.948 - 1 = -0.052 and travel restarts at 0: points plus travel plus offset come
    // to the same sum before and after. The head itself did not jump, so its x and y offsets stay
    // 0.
    double c = 0.9 + 2.0 / 42;
    EXPECT_EQ(s->travel, 0);
    EXPECT_NEAR(s->travel_offset, c - 1, 1e-12);
    EXPECT_EQ(s->head_ring_steps, 42);
    EXPECT_EQ(s->offset_x, 0);
    EXPECT_EQ(s->offset_y, 0);
}

// ---- motion: tail and corrections ------------------------------------------------

TEST(Tail, DyingPointsLeaveInTheSameFrame) {
    World w;
    auto s = w.lineSnake(5);
    s->points[0].dying = true;
    s->points[0].dying_progress = 0.999;

    w.step(1, 0, 0);  // no whole step: da unchanged
    EXPECT_EQ(s->points[0].dying_progress, 0.999);

    // One whole tick adds 0.0015, which takes 0.999 past 1, and the point is gone in that frame.
    // The old second point, at 1042, becomes the first and must not take over its dying state.
    w.step(1, 1, 2);
    ASSERT_EQ(s->points.size(), 4u);
    EXPECT_EQ(s->points[0].x, 1042);
    EXPECT_FALSE(s->points[0].dying);
    // The next point laid takes a slot cleared.
    s->points[3].correction_count = 0;
    // push has to clear every field itself, since the slot may have held another point before.
    size_t i = s->points.push(5, 6);
    EXPECT_EQ(s->points[i].correction_count, 0);
    EXPECT_EQ(s->points[i].dying_progress, 0);
    EXPECT_EQ(s->points[i].offset_x, 0);
    EXPECT_FALSE(s->points[i].dying);
}

TEST(Tail, DyingPointsFadeAtTheirRate) {
    World w;
    auto s = w.lineSnake(4);
    s->points[0].dying = true;
    s->points[1].dying = true;
    s->points[1].dying_progress = 0.5;
    w.step(2, 2, 4);
    // Two whole ticks at 0.0015 each; each dying point goes on from its own progress, and a live
    // one gains none.
    EXPECT_DOUBLE_EQ(s->points[0].dying_progress, 0.003);
    EXPECT_DOUBLE_EQ(s->points[1].dying_progress, 0.503);
    EXPECT_EQ(s->points[2].dying_progress, 0);
}

TEST(Tail, CorrectionsAgeByKind) {
    World w;
    auto s = w.lineSnake(3);
    // A SnakePoint is a view into the body and not a copy, so p1 and p0 show corrections that are
    // added and aged after this line.
    SnakePoint p1 = s->points[1];
    SnakePoint p0 = s->points[0];
    w.m.addCorrection(*s, 1, 8, -4, 1);
    w.m.addCorrection(*s, 0, 8, 0, 2);
    EXPECT_EQ(p1.offset_x, 8);
    EXPECT_EQ(p1.offset_y, -4);

    // Frames of 1.5 ticks: vfrb 1 or 2, vfrb2 always 3.
    int ticks = 0, half_ticks = 0, frames = 0;
    double fr = 0;
    while (p1.correction_count > 0) {
        double lfr = fr;
        fr += 1.5;
        // Whole ticks are counted from the running sum, so no fraction is lost: at 1.5 the count
        // is 1, at 3.0 it is 2 more. Rounding each frame on its own would drift.
        int32_t b = static_cast<int32_t>(std::floor(fr) - std::floor(lfr));
        int32_t b2 = static_cast<int32_t>(std::floor(2 * fr) - std::floor(2 * lfr));
        w.step(1.5, b, b2);
        ticks += b;
        half_ticks += b2;
        frames++;
        // The kind-2 correction ages in half ticks, 3 a frame, and is dropped in frame 31 at 93.
        // The bound of 95 limits the other branch to that one frame, as the next has 96.
        if (p0.correction_count > 0) {
            EXPECT_DOUBLE_EQ(p0.offset_x, 8 * w.m.tables.heading_ease[static_cast<size_t>(half_ticks)]);
        } else if (half_ticks < 92 + 3) {
            EXPECT_GE(half_ticks, 92);  // kind 2 dropped once its half-ticks reach 92
            EXPECT_EQ(p0.offset_x, 0);
        }
        if (p1.correction_count > 0) {
            EXPECT_DOUBLE_EQ(p1.offset_x, 8 * w.m.tables.heading_ease[static_cast<size_t>(ticks)]);
            EXPECT_DOUBLE_EQ(p1.offset_y, -4 * w.m.tables.heading_ease[static_cast<size_t>(ticks)]);
        }
        ASSERT_LT(frames, 200);
    }
    // Kind 1 ages in whole ticks: 91 after frame 61 and 93 after frame 62. The last frame added 2,
    // so taking 2 off must give less than 92.
    EXPECT_GE(ticks, 92);
    EXPECT_LT(ticks - 2, 92);  // dropped in the frame its ticks reached 92
    EXPECT_EQ(p1.offset_x, 0);
    EXPECT_EQ(p1.offset_y, 0);
    EXPECT_EQ(p0.correction_count, 0);
}

// Every point laid before the frame ages, the newest too; its drawn
// position is noted for the frame's drawing.
TEST(Tail, TheNewestPointsCorrectionsAgeToo) {
    World w;
    auto s = w.lineSnake(3);
    w.m.addCorrection(*s, 2, 8, -4, 1);
    w.step(1, 1, 2);
    EXPECT_DOUBLE_EQ(s->points[2].offset_x, 8 * w.m.tables.heading_ease[1]);
    EXPECT_DOUBLE_EQ(s->points[2].offset_y, -4 * w.m.tables.heading_ease[1]);
    ASSERT_GE(s->drawn_points.size(), 6u);
    // drawn_points holds x and y in turn, so point 2 is found at entries 4 and 5.
    EXPECT_EQ(s->drawn_points[4], s->points[2].x + s->points[2].offset_x);
    EXPECT_EQ(s->drawn_points[5], s->points[2].y + s->points[2].offset_y);
}

TEST(Tail, DroppedCorrectionLeavesTheOthers) {
    World w;
    auto s = w.lineSnake(2);
    SnakePoint p = s->points[0];
    w.m.addCorrection(*s, 0, 1, 0, 1);
    for (int i = 0; i < 50; ++i) w.step(1, 1, 2);
    w.m.addCorrection(*s, 0, 10, 0, 1);  // younger
    w.m.addCorrection(*s, 0, 100, 0, 2);
    // The first correction is now 50 + 42 = 92 ticks old and goes. The second has aged 42 ticks
    // and the kind-2 one 2 * 42 = 84 half ticks. The order of the entries is thus no sign of their
    // age.
    for (int i = 0; i < 42; ++i) w.step(1, 1, 2);  // the first reaches 92
    ASSERT_EQ(p.correction_count, 2);
    EXPECT_EQ(p.correctionX(0), 100);  // the last entry took its place
    EXPECT_EQ(p.correctionSteps(0), 84);
    EXPECT_DOUBLE_EQ(p.offset_x, 10 * w.m.tables.heading_ease[42] + 100 * w.m.tables.heading_ease[84]);
    // Four ticks are 8 half ticks: 84 + 8 = 92 ends the kind-2 entry, while the kind-1 entry
    // stands at 42 + 4 = 46.
    for (int i = 0; i < 4; ++i) w.step(1, 1, 2);  // the kind-2 one reaches 92 in half the ticks
    ASSERT_EQ(p.correction_count, 1);
    EXPECT_EQ(p.correctionX(0), 10);
    EXPECT_EQ(p.correctionSteps(0), 46);
    EXPECT_DOUBLE_EQ(p.offset_x, 10 * w.m.tables.heading_ease[46]);
}

TEST(Tail, CorrectionListsAreBounded) {
    World w;
    auto s = w.lineSnake(2);
    SnakePoint p = s->points[0];
    // Once the list is full, a further correction is added into its last entry, which keeps its
    // own age and kind. All of these are of one kind and age 0, so the merged sum fades exactly as
    // 1000 separate entries would.
    for (int i = 0; i < 1000; ++i) w.m.addCorrection(*s, 0, 1, 0.5, 1);
    EXPECT_EQ(p.correction_count, kMaxCorrections);
    EXPECT_EQ(s->points.correctionRoom(), static_cast<size_t>(kMaxCorrections));
    EXPECT_DOUBLE_EQ(p.offset_x, 1000);
    w.step(1, 1, 2);  // the sum of every correction still shows
    EXPECT_NEAR(p.offset_x, 1000 * w.m.tables.heading_ease[1], 1e-9);
}

// A body's room for corrections grows past its first width: every entry of
// every point keeps its values across the move.
TEST(Tail, CorrectionListsKeepEntriesPastTheirFirstRoom) {
    World w;
    auto s = w.lineSnake(3);
    const size_t room = s->points.correctionRoom();
    // Three times the first room and one more, so the room has to grow. The values differ from
    // entry to entry, and the kinds alternate, so that a shifted or swapped entry would show.
    const int n = static_cast<int>(room) * 3 + 1;
    w.m.addCorrection(*s, 2, 7, 8, 2);
    for (int i = 0; i < n; ++i) w.m.addCorrection(*s, 1, i, -2 * i, 1 + i % 2);
    EXPECT_GT(s->points.correctionRoom(), room);
    // Taken after the additions, when the arrays have their final place.
    SnakePoint p = s->points[1];
    ASSERT_EQ(p.correction_count, n);
    for (int i = 0; i < n; ++i) {
        size_t k = static_cast<size_t>(i);
        EXPECT_EQ(p.correctionX(k), i);
        EXPECT_EQ(p.correctionY(k), -2 * i);
        EXPECT_EQ(p.correctionSteps(k), 0);
        EXPECT_EQ(p.correctionKind(k), 1 + i % 2);
    }
    // The neighbours are read too: a wider room moves where each point's entries start, and point
    // 2 must keep its one entry while point 0 keeps none.
    ASSERT_EQ(s->points[2].correction_count, 1);
    EXPECT_EQ(s->points[2].correctionX(0), 7);
    EXPECT_EQ(s->points[2].correctionY(0), 8);
    EXPECT_EQ(s->points[0].correction_count, 0);
}

// The ages and kinds of corrections are kept once per body, while each
// point sums its own entries in its own order: the display offsets are
// bit for bit those of lists of their own, each entry with its own steps
// (the rule below), through laid points, tail points leaving, the arrays
// compacting and growing, and corrections that end in any order.
TEST(Tail, CorrectionsPerBodySumAsListsOfTheirOwn) {
    // One correction of the reference model: its move in x and y, the steps it has aged and its
    // kind.
    struct Entry { double ex, ey; int ef, em; };
    // One point of the reference model, with its offsets fx and fy and a list of its own.
    struct Ref { double x, y, fx = 0, fy = 0; std::vector<Entry> e; };
    World w;
    auto s = w.lineSnake(1);
    std::vector<Ref> ref{{s->points[0].x, s->points[0].y}};
    // A fixed seed, so each run goes through the same sequence and a failing frame can be found
    // again.
    std::mt19937 rng(12345);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const int hfc = LookupTables::kHeadingEaseSlots;
    std::vector<double> dxy;
    for (int frame = 0; frame < 3000; ++frame) {
        // Points laid: the newest three untouched, each older one moved and
        // given a kind-2 correction; the new point a kind-1 one.
        int lays = static_cast<int>(rng() % 4);
        for (int l = 0; l < lays; ++l) {
            double x = uni(-500, 500), y = uni(-500, 500);
            size_t i = s->points.push(x, y);
            ref.push_back({x, y});
            double ox = uni(-9, 9), oy = uni(-9, 9);
            w.m.addCorrection(*s, i, ox, oy, 1);
            ref[i].fx += ox, ref[i].fy += oy;
            ref[i].e.push_back({ox, oy, 0, 1});
            // One number stands for this laying's kind-2 move, and each moved point's correction
            // refers to it; that is how age and kind are kept once for the whole body.
            uint16_t move = s->points.moveFor(2);
            // The bound keeps the newest three out: with 9 points j stops at 5. A body of three or
            // fewer moves nothing.
            for (size_t j = 0; j + 3 < s->points.size(); ++j) {
                double mx = uni(-3, 3), my = uni(-3, 3);
                s->points.addCorrection(j, mx, my, move);
                Ref& r = ref[j];
                r.fx += mx, r.fy += my;
                // The reference follows the same limit: a full list takes the move into its last
                // entry, at that entry's age and kind.
                if (static_cast<int>(r.e.size()) >= kMaxCorrections) {
                    r.e.back().ex += mx, r.e.back().ey += my;
                } else {
                    r.e.push_back({mx, my, 0, 2});
                }
            }
        }
        // The tail gives up points now and then, the body stays short.
        while (s->points.size() > 40 || (s->points.size() > 4 && rng() % 5 == 0)) {
            // The front goes in both at once, so index j keeps meaning the same point in the body
            // and in the reference.
            s->points.eraseFront(1);
            ref.erase(ref.begin());
        }
        // The ageing step, by the rule of a list of its own.
        int vfrb = 1 + static_cast<int>(rng() % 3), vfrb2 = 2 * vfrb + static_cast<int>(rng() % 2);
        // Two numbers for each point; age() writes the drawn x and y of the points into it.
        dxy.assign(2 * s->points.size(), 0);
        s->points.age(vfrb, vfrb2, hfc, w.m.tables.heading_ease.data(), s->points.size(), dxy.data());
        for (Ref& r : ref) {
            if (r.e.empty()) continue;
            int n = static_cast<int>(r.e.size());
            double sx = 0, sy = 0;
            // Walked from the last entry down, so the entry that moves into a gap has been aged
            // already in this frame. Walking up would have to visit that place again. The
            // direction also sets the order of the sum, which matters for the exact comparison
            // below.
            for (int m = n - 1; m >= 0; --m) {
                int step = r.e[static_cast<size_t>(m)].em == 2 ? vfrb2 : vfrb;
                if (r.e[static_cast<size_t>(m)].ef + step >= hfc) {
                    r.e[static_cast<size_t>(m)] = r.e[static_cast<size_t>(n - 1)];
                    n--;
                } else {
                    Entry& e = r.e[static_cast<size_t>(m)];
                    e.ef += step;
                    sx += e.ex * w.m.tables.heading_ease[static_cast<size_t>(e.ef)];
                    sy += e.ey * w.m.tables.heading_ease[static_cast<size_t>(e.ef)];
                }
            }
            r.e.resize(static_cast<size_t>(n));
            r.fx = sx, r.fy = sy;
        }
        ASSERT_EQ(s->points.size(), ref.size());
        for (size_t j = 0; j < ref.size(); ++j) {
            SnakePoint p = s->points[j];
            // Compared for equality and not within a tolerance, since adding the same terms in
            // another order could round differently.
            ASSERT_EQ(p.offset_x, ref[j].fx) << frame << " " << j;
            ASSERT_EQ(p.offset_y, ref[j].fy) << frame << " " << j;
            ASSERT_EQ(p.correction_count, static_cast<int32_t>(ref[j].e.size()));
            ASSERT_EQ(p.x, ref[j].x);
            ASSERT_EQ(dxy[2 * j], ref[j].x + ref[j].fx);
            ASSERT_EQ(dxy[2 * j + 1], ref[j].y + ref[j].fy);
        }
        // check() gives a null pointer when it finds the body's arrays in order.
        ASSERT_EQ(s->points.check(), nullptr);
    }
}

// Points leave the tail and are laid at the head for a long while: the
// arrays compact or grow under them, every point keeping its fields and its
// corrections; a point leaving from within the dying run keeps the order of
// the others.
TEST(Tail, BodyKeepsItsPointsWhileItsArraysMove) {
    Body b;
    std::deque<double> want;
    double next = 0;
    for (int round = 0; round < 500; ++round) {
        // Three points come in and two leave, and every seventh round none leave. Together with
        // the single erasures the body ends at 1500 - 856 - 45 = 599 points, so the arrays are
        // made both to shift and to grow.
        for (int k = 0; k < 3; ++k) {
            size_t i = b.push(next, -next);
            b[i].number = static_cast<int32_t>(next);
            b.addCorrection(i, next, 0, 1);
            want.push_back(next++);
        }
        for (int k = 0; k < (round % 7 == 0 ? 0 : 2); ++k) {
            b.eraseFront(1);
            want.pop_front();
        }
        if (round % 11 == 0 && b.size() > 3) {
            // Index 2 lies behind the front, so the points before it or after it have to close the
            // gap, with their corrections, without changing order.
            b.erase(2);
            want.erase(want.begin() + 2);
        }
        ASSERT_EQ(b.size(), want.size());
        for (size_t i = 0; i < b.size(); ++i) {
            ASSERT_EQ(b[i].x, want[i]);
            ASSERT_EQ(b[i].y, -want[i]);
            ASSERT_EQ(b[i].number, static_cast<int32_t>(want[i]));
            ASSERT_EQ(b[i].correction_count, 1);
            ASSERT_EQ(b[i].correctionX(0), want[i]);
        }
        ASSERT_EQ(b.check(), nullptr);
    }
    EXPECT_LT(b.capacity(), 4 * b.size() + 64);  // compacted, not grown without end
    // After the move the source holds neither points nor room, and the checks below rely on that
    // state.
    Body moved = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(moved.size(), want.size());
}

// ---- life and death, the loop, the reset ----------------------------------------

TEST(Life, DeadSnakeFadesOutAndLeavesTheList) {
    World w;
    auto s = w.lineSnake(3);
    w.m.snake = s;
    // Taken out of the map while the id still names its entry; the key is made from the id, which
    // changes two lines on.
    w.m.live_snakes.erase(liveSnakeKey(s->id));
    s->dead = true;
    s->id = -1234;
    s->death_fade = 0.99;
    double x = s->x;
    s->turn_direction = 2;
    s->heading = 0;
    s->wanted_heading = 0.01;
    // One tick adds 0.02 to the fade: 0.99 becomes 1.01, which is past 1, and the snake leaves the
    // list in that same frame.
    w.step(1, 1, 2);
    EXPECT_TRUE(w.m.snakes.empty());
    ASSERT_NE(w.m.snake, nullptr);  // the player's snake outlives the list
    EXPECT_EQ(w.m.snake->x, x);     // dead heads stay put
    EXPECT_EQ(w.m.snake->heading, 0.01);  // but keep turning
    EXPECT_DOUBLE_EQ(w.m.snake->death_fade, 1.01);
}

TEST(Life, DeadSnakeLaysNoPointAndFadesOverFiftyTicks) {
    World w;
    w.m.single_player = true;
    // The head starts 41 beyond the newest point, at 1084 + 41 = 1125. Alive, it would move 2 and
    // lay a point in the first frame.
    auto s = w.lineSnake(3, 1000, 1000, 42, 41, 8);
    s->dead = true;
    w.step(1, 1, 2);
    EXPECT_EQ(s->points.size(), 3u);
    EXPECT_EQ(s->x, 1125);
    EXPECT_DOUBLE_EQ(s->death_fade, 0.02);
    // With the first step this makes 49 ticks and a fade of 0.98, so the snake is still listed;
    // the fiftieth tick takes it out.
    for (int i = 0; i < 48; ++i) w.step(1, 1, 2);
    EXPECT_EQ(w.m.snakes.size(), 1u);
    w.step(1, 1, 2);
    EXPECT_TRUE(w.m.snakes.empty());
}

TEST(Life, TheLoopMovesSnakesUnlessChoosingSkin) {
    World w;
    auto s = w.lineSnake(2);
    w.frame(16);
    double x = s->x;
    EXPECT_GT(x, 1042);
    w.m.screens.choosing_skin = true;
    w.frame(16);
    EXPECT_EQ(s->x, x);
    w.m.screens.choosing_skin = false;
    w.frame(16);
    EXPECT_GT(s->x, x);
}

TEST(Life, ResetEmptiesTheWorldAndKeepsPoolsAndTables) {
    World w;
    w.m.single_player = true;
    auto s = w.lineSnake(4);
    w.m.snake = s;
    w.m.newFood(1, 2, 3, false, 0);
    w.m.newPrey(1, 1, 1, 1, 1, 0, 0, 0, 0);
    // Each of these differs from the value expected after the reset (0.2 against 1, 0.6 against
    // 1.01, 4 and 9 against 0), so a field the reset passed over would show.
    w.m.clock.lag_factor = 0.2;
    w.m.clock.lagging = true;
    w.m.clock.ping_out = true;
    w.m.zoom = 0.6;
    w.m.rank = 4;
    w.m.snake_count = 9;
    w.m.resetGame();
    EXPECT_EQ(w.m.snake, nullptr);
    EXPECT_TRUE(w.m.snakes.empty());
    EXPECT_TRUE(w.m.live_snakes.empty());
    EXPECT_TRUE(w.m.foods.empty());
    EXPECT_TRUE(w.m.preys.empty());
    EXPECT_EQ(w.m.last_food, -1);
    EXPECT_EQ(w.m.last_prey, -1);
    EXPECT_EQ(w.m.rank, 0);
    EXPECT_EQ(w.m.snake_count, 0);
    EXPECT_FALSE(w.m.single_player);
    EXPECT_FALSE(w.m.clock.lagging);
    EXPECT_FALSE(w.m.clock.ping_out);
    EXPECT_EQ(w.m.clock.lag_factor, 1);
    EXPECT_EQ(w.m.zoom, 1.01);
    EXPECT_EQ(w.m.max_points, 411);
    EXPECT_EQ(w.m.growth_factors.size(), 2460u);
    EXPECT_EQ(s->points.size(), 4u);  // a held reference keeps its snake whole
}

}  // namespace

namespace {

TEST(Angles, AnySizeAndSignReadsTheTable) {
    World w;
    // Beyond 32 bits the index keeps the low bits of the whole product.
    struct Case { double a; int idx; };
    // The factor is 65536 / (2 * pi), the entries of the table for one turn. 1e9 radians give a
    // product near 1.04e13, too large for 32 bits, so the expected index goes through 64. Masking
    // also turns a negative product into an index from 0 to 65535. Infinities and NaN have no
    // angle and read entry 0.
    for (auto c : {Case{1e9, static_cast<int>(static_cast<int64_t>(1e9 * 10430.378350470453) & 65535)},
                   Case{-1e9, static_cast<int>(static_cast<int64_t>(-1e9 * 10430.378350470453) & 65535)},
                   Case{INFINITY, 0}, Case{-INFINITY, 0}, Case{NAN, 0}}) {
        EXPECT_EQ(angleIndex(c.a), c.idx) << c.a;
    }
    for (double a : {1e6, -1e6, 3e8}) {
        // One entry covers about 0.0001 radians, so a correct entry stays well within the
        // tolerance of 0.001.
        EXPECT_NEAR(w.m.tables.cosines[static_cast<size_t>(angleIndex(a))], std::cos(a), 1e-3) << a;
        EXPECT_NEAR(w.m.tables.sines[static_cast<size_t>(angleIndex(a))], std::sin(a), 1e-3) << a;
    }
    // A snake looking at a huge angle still moves its pupils sensibly.
    auto s = w.m.newSnake(1, 0, 0, 0, 0);
    s->eye_angle = 1e12;
    w.m.clock.frame_ticks = 30;
    w.m.moveSnakes();
    EXPECT_LE(std::hypot(s->pupil_x, s->pupil_y), s->pupil_travel + 1e-9);
}

}  // namespace

namespace {

TEST(Life, ResetReleasesSnakesAndFoodThatReferToEachOther) {
    World w;
    std::weak_ptr<Snake> ws;
    std::weak_ptr<Food> wf;
    {
        auto s = w.lineSnake(3);
        auto f = w.m.newFood(1, 1, 5, false, 0);
        f->eaten = true;
        // The food holds its eater strongly, but the snake holds its target weakly. Two strong
        // references would keep both alive for good once the world let go of them.
        f->eater = s;
        s->target_food = f;
        ws = s;
        wf = f;
    }
    w.m.removeFood(0);
    EXPECT_TRUE(wf.expired());  // the bot's target reads as gone
    // The snake is still in the world's list, so the lock gives a snake here.
    EXPECT_TRUE(ws.lock()->target_food.expired());
    w.m.resetGame();
    EXPECT_TRUE(ws.expired());
}

}  // namespace

// ---- pools: records out of play come back as new --------------------------------

namespace {

// A body of n points along +x from (x0, 0).
Body lineBody(int n, double x0) {
    Body pts;
    for (int i = 0; i < n; ++i) pts.push(x0 + 42 * i, 0);
    return pts;
}

// Every field of a snake that one life could leave to the next.
struct SnakeField {
    const char* name;
    // Everything is returned as a double, so fields of different types can stand in one table and
    // be compared by one loop. Lists and references are reduced to a size or to whether they still
    // lead anywhere.
    double (*get)(const Snake&);
};
// The table is the whole of what the reuse test compares in its loop: a field of Snake that is not
// listed is not looked at there.
const SnakeField kSnakeFields[] = {
    {"id", [](const Snake& s) { return double(s.id); }},
    {"rcv", [](const Snake& s) { return double(s.skin); }},
    {"cv", [](const Snake& s) { return double(s.colour); }},
    {"cs", [](const Snake& s) { return double(s.name_colour); }},
    {"xx", [](const Snake& s) { return s.x; }},
    {"ang", [](const Snake& s) { return s.heading; }},
    {"dir", [](const Snake& s) { return double(s.turn_direction); }},
    {"edir", [](const Snake& s) { return double(s.head_turn_direction); }},
    {"hlt", [](const Snake& s) { return double(s.has_last_tip); }},
    {"ltipx", [](const Snake& s) { return s.last_tip_x; }},
    {"sp", [](const Snake& s) { return s.speed; }},
    {"spang", [](const Snake& s) { return s.speed_turn_factor; }},
    {"accelerating", [](const Snake& s) { return double(s.accelerating); }},
    {"acceleration_amount", [](const Snake& s) { return s.acceleration_amount; }},
    {"last_poop_tm", [](const Snake& s) { return s.last_boost_cost_time; }},
    {"sct", [](const Snake& s) { return double(s.live_points); }},
    {"pts", [](const Snake& s) { return double(s.points.size()); }},
    {"fam", [](const Snake& s) { return s.fullness; }},
    {"sc", [](const Snake& s) { return s.scale; }},
    {"tl", [](const Snake& s) { return s.target_length; }},
    {"cfl", [](const Snake& s) { return s.drawn_length; }},
    {"cpid", [](const Snake& s) { return double(s.next_point_number); }},
    {"fls[5]", [](const Snake& s) { return s.length_ring[5]; }},
    {"fltg", [](const Snake& s) { return double(s.length_ring_steps); }},
    {"fl", [](const Snake& s) { return s.length_offset; }},
    {"dead", [](const Snake& s) { return double(s.dead); }},
    {"dead_amt", [](const Snake& s) { return s.death_fade; }},
    {"alive_amt", [](const Snake& s) { return s.birth_fade; }},
    {"collided", [](const Snake& s) { return double(s.collided); }},
    {"iiv", [](const Snake& s) { return double(s.in_view); }},
    {"cowardice", [](const Snake& s) { return s.cowardice; }},
    {"violent", [](const Snake& s) { return double(s.violent); }},
    {"stop_violence_after_tm", [](const Snake& s) { return s.violence_ends; }},
    {"excited", [](const Snake& s) { return double(s.excited); }},
    {"stop_excitement_after_tm", [](const Snake& s) { return s.excitement_ends; }},
    {"change_target_after_mtm", [](const Snake& s) { return s.target_change_time; }},
    {"last_avoidance_dir_change_mtm", [](const Snake& s) { return s.avoidance_change_time; }},
    {"avoidance_dir", [](const Snake& s) { return s.avoidance_direction; }},
    {"target_food", [](const Snake& s) { return double(!s.target_food.expired()); }},
    {"nick", [](const Snake& s) { return double(s.nick.size()); }},
};

TEST(Pools, ASnakeRecordTakenAgainCarriesNothingFromItsLastLife) {
    // The same birth in a game that never had a snake.
    World fresh;
    fresh.fp.queue_random({0.5, 0.5, 0.5});
    Body b3 = lineBody(3, 200), b30 = lineBody(30, 0);
    auto want = fresh.m.newSnake(40, 300, 400, 5, 1.25, &b3);

    World w;
    auto food = w.m.newFood(10, 10, 5, false, 0);
    auto old = w.m.newSnake(12, 0, 0, 20, 0.5, &b30);
    // Kept to tell later whether the same record is handed out again; as a plain pointer it does
    // not count as a reference that would hold the record back.
    Snake* record = old.get();
    Snake& s = *old;
    // A long bot life: eaten, boosted, hunted, collided, died.
    s.nick = "a name long enough to live outside the string";
    // The name is too long for the string's inner storage, so this is the room of a separate block
    // that the next life should still have.
    size_t nick_room = s.nick.capacity();
    s.turn_direction = s.head_turn_direction = 2;
    s.has_last_tip = true;
    s.last_tip_x = 77;
    s.accelerating = true;
    s.acceleration_amount = 0.7;
    s.last_boost_cost_time = 900;
    s.speed = 11;
    s.speed_turn_factor = 1;
    s.fullness = 0.8;
    s.next_point_number = 66;
    s.length_ring[5] = 3;
    s.length_ring_steps = 9;
    s.length_offset = 2;
    s.in_view = true;
    s.cowardice = 300;
    s.violent = s.excited = true;
    s.violence_ends = s.excitement_ends = 5000;
    s.target_change_time = s.avoidance_change_time = 4000;
    s.avoidance_direction = 1;
    s.target_food = food;
    s.collided = true;
    // Added to the 30 points from birth, these make the 50 that must go when the record is pooled.
    for (int i = 0; i < 20; ++i) w.m.snakes.front()->points.push(1, 2);
    size_t body_room = s.points.capacity();
    w.m.offline.killSnake(s);
    s.death_fade = 1;
    s.birth_fade = 1;
    EXPECT_EQ(w.m.live_snakes.count(liveSnakeKey(12)), 0u);

    // Out of play: its 50 points go at once, the room stays.
    old.reset();
    // The pool receives the list's reference, which is the last one now that old has been reset;
    // with another holder left, the body would stay. The erase then removes the emptied list
    // entry.
    w.m.poolSnake(std::move(w.m.snakes.front()));
    w.m.snakes.erase(w.m.snakes.begin());
    EXPECT_TRUE(record->points.empty());
    EXPECT_EQ(record->points.capacity(), body_room);

    w.fp.queue_random({0.5, 0.5, 0.5});
    // Built again, so that this birth gets the same three points whatever the first newSnake left
    // in b3.
    b3 = lineBody(3, 200);
    auto got = w.m.newSnake(40, 300, 400, 5, 1.25, &b3);
    ASSERT_EQ(got.get(), record);  // the record is reused...
    for (const SnakeField& f : kSnakeFields) EXPECT_EQ(f.get(*got), f.get(*want)) << f.name;
    EXPECT_EQ(got->pattern, &w.m.skin_patterns[5]);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got->points[i].x, want->points[i].x);
    // ...keeping its room for a body and a name.
    EXPECT_GE(got->points.capacity(), body_room);
    EXPECT_GE(got->nick.capacity(), nick_room);
    EXPECT_EQ(w.m.live_snakes.at(liveSnakeKey(40)), got);
    EXPECT_EQ(w.m.live_snakes.size(), 1u);
}

TEST(Pools, ASnakeStillReferredToKeepsItsBodyAndIsNotTaken) {
    World w;
    auto old = w.lineSnake(5);
    auto f = w.m.newFood(1, 1, 5, false, 0);
    f->eaten = true;
    f->eater = old;     // its food is still flying into its mouth
    w.m.dropLiveSnake(*old);
    Snake* record = old.get();
    // The test's own reference, old, goes after this, so the food's eater is the one outside
    // holder that keeps the pooled record from being cleared or taken.
    w.m.poolSnake(std::move(w.m.snakes.front()));
    w.m.snakes.clear();
    old.reset();
    EXPECT_EQ(f->eater->points.size(), 5u);  // the eaten food still follows its body

    auto other = w.m.newSnake(8, 0, 0, 0, 0);
    EXPECT_NE(other.get(), record);
    // Once the food is gone, the record serves the next snake, its body
    // back in the pool first.
    w.m.removeFood(0);
    // The last reference to the food: with it goes the food's hold on its eater, and the pool is
    // then the record's only holder.
    f.reset();
    auto again = w.m.newSnake(9, 0, 0, 0, 0);
    EXPECT_EQ(again.get(), record);
    EXPECT_TRUE(again->points.empty());
}

TEST(Pools, ANewGameKeepsTheBodiesAndNamesOfTheSnakesItClears) {
    World w;
    Body b200 = lineBody(200, 0);
    auto s = w.m.newSnake(30, 0, 0, 0, 0, &b200);
    s->nick = "a name long enough to live outside the string";
    size_t body_room = s->points.capacity(), nick_room = s->nick.capacity();
    std::weak_ptr<Snake> ws = s;
    // Dropped before the reset, so that the world holds the last reference and may take the body
    // and the name's storage out of the record.
    s.reset();
    w.m.resetGame();
    EXPECT_TRUE(ws.expired());  // the record itself is let go
    ASSERT_EQ(w.m.spare_bodies.size(), 1u);
    EXPECT_TRUE(w.m.spare_bodies[0].empty());

    Body b2 = lineBody(2, 0);
    auto next = w.m.newSnake(31, 0, 0, 0, 0, &b2);
    EXPECT_EQ(next->points.size(), 2u);
    EXPECT_EQ(next->points[1].x, 42);
    // Room for 200 points comes back with a body of two, so the next long snake can grow without
    // new storage.
    EXPECT_GE(next->points.capacity(), body_room);
    EXPECT_TRUE(next->nick.empty());
    EXPECT_GE(next->nick.capacity(), nick_room);
}

TEST(Pools, AFoodInKeptMemoryStartsAsNewAndItsOldTargetReadsAsGone) {
    World w;
    auto bot = w.lineSnake(3);
    Food* mem = nullptr;
    {
        auto f = w.m.newFood(100, 200, 16, true, 7);
        // Compared with the address of the next food, to show that the memory is used again.
        mem = f.get();
        f->drawn_x = f->drawn_y = 5;
        f->cell_x = f->cell_y = 3;
        f->grow_progress = 1;
        f->scale = f->last_scale = 2;
        f->eaten = true;
        f->eater = bot;
        f->eaten_progress = 0.5;
        FoodBatch batch;
        f->batch = &batch;
        bot->target_food = f;
        // The batch is a local of this block, so the pointer to it is cleared before the block
        // ends.
        f->batch = nullptr;
    }
    w.m.removeFood(0);
    EXPECT_TRUE(bot->target_food.expired());
    bot->target_food.reset();  // the last reference: the memory is free again
    EXPECT_EQ(bot.use_count(), 3);  // snakes, live_snakes and here: the food let go of its eater

    auto g = w.m.newFood(40, 50, 4, false, 2);
    // The comparisons below mean something only if this is the old memory, hence the assertion
    // that stops the test otherwise.
    ASSERT_EQ(g.get(), mem);
    struct Case {
        const char* name;
        double got, want;
    };
    const Case cases[] = {
        {"xx", g->x, 40},       {"yy", g->y, 50},         {"rx", g->drawn_x, 40},          {"ry", g->drawn_y, 50},
        {"sx", double(g->cell_x), 0}, {"sy", double(g->cell_y), 0}, {"rsp", g->grow_rate, 1},         {"cv", double(g->colour), 2},
        {"sz", g->size, 4},        {"rad", g->scale, 0.000001}, {"lrrad", g->last_scale, 0.000001}, {"fr", g->grow_progress, 0},
        {"eaten", double(g->eaten), 0}, {"eaten_fr", g->eaten_progress, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_FALSE(g->eater);
    EXPECT_EQ(g->batch, nullptr);
}

}  // namespace
