// The rules both worlds share: size, boost, mouth, collision reach, the
// displayed length, the leaderboard's row opacity, the angle helpers and
// the bots' steering brain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rules/bot_brain.hpp"
#include "rules/rules.hpp"
#include "world/growth_table.hpp"

namespace {

using namespace rules;

TEST(Rules, SizeFollowsTheBodyPointCount) {
    // The middle cases trace 1 + 106 / 106 = 2 and 1 + 530 / 106 = 6, so 532 points reach the cap
    // exactly and 5000 shows it holding.
    struct Case { double sct, sc; };
    // 1 + (sct - 2) / 106, at most 6.
    for (const auto& k : {Case{2, 1}, Case{108, 2}, Case{532, 6}, Case{5000, 6}})
        EXPECT_DOUBLE_EQ(scale(k.sct), k.sc) << k.sct;
    EXPECT_DOUBLE_EQ(bodyWidth(2), 58);
    EXPECT_DOUBLE_EQ(turnFactor(1), 1);     // t = 1
    // The factor goes with the square of t: 0.13 + 0.87 x 0.25 = 0.3475.
    EXPECT_DOUBLE_EQ(turnFactor(4), 0.13 + 0.87 * 0.25);  // t = 1/2
    EXPECT_DOUBLE_EQ(normalSpeed(4.25, 0.5, 3), 5.75);
    // For the same argument the reach is half the body width, 58 / 2.
    EXPECT_DOUBLE_EQ(tipReach(2), 29);
    EXPECT_DOUBLE_EQ(hitRadius(2), 0.975 * 29);
    EXPECT_DOUBLE_EQ(hitGate(1, 3), 116);
}

TEST(Rules, TheBoostBlendRisesAndFallsSlowerForBigSnakes) {
    // Scale 1: no damping; scale 3: 1 + 0.305 x 2 = 1.61.
    EXPECT_DOUBLE_EQ(boostRise(0, 2, 1), 0.03);
    EXPECT_DOUBLE_EQ(boostRise(0.99, 2, 1), 1.0);  // held at 1
    // The step is divided by the damping: 0.02 / 1.61 is about 0.0124, where scale 1 would lose
    // the full 0.02.
    EXPECT_DOUBLE_EQ(boostFall(0.5, 1, 3), 0.5 - 0.02 / 1.61);
    EXPECT_DOUBLE_EQ(boostFall(0.01, 1, 1), 0.0);  // held at 0
    // Halfway from 5 to 12.
    EXPECT_DOUBLE_EQ(boostedSpeed(5, 12, 0.5), 8.5);
    EXPECT_DOUBLE_EQ(boostDropSize(1), 4);
}

TEST(Rules, TheMouthEatsWithinItsBoxAndRadius) {
    EXPECT_DOUBLE_EQ(mouthReach(29, 4.8), 0.36 * 29 + 31);
    // sc13 1: box 70, radius 40.
    struct Case { double dx, dy; bool eats; };
    for (const auto& k : {Case{39.9, 0, true}, Case{40, 0, false}, Case{0, -39.9, true}, Case{28, 28, true},
                          Case{29, 29, false}})
        EXPECT_EQ(inMouth(k.dx, k.dy, 1), k.eats) << k.dx << "," << k.dy;
    EXPECT_TRUE(inMouth(60, 0, 4));   // sc13 4: radius 80, box 280
    EXPECT_DOUBLE_EQ(foodGrowth(1, 10), 2500.0 / 7845);
    struct Idx { double sct, fam, max_points; size_t i; };
    for (const auto& k : {Idx{10, 0.5, 411, 10}, Idx{10, 0.99, 411, 10}, Idx{409, 1.5, 411, 410}, Idx{-3, 0, 411, 0},
                          Idx{5, 0, 0, 0}})
        EXPECT_EQ(growthIndex(k.sct, k.fam, k.max_points), k.i) << k.sct << "+" << k.fam;
}

TEST(Rules, TheDisplayedLengthOfATwoPointSnakeIsTen) {
    std::vector<double> growth_factors, growth_needed;
    buildGrowthTable(411, growth_factors, growth_needed);
    EXPECT_EQ(displayedLength(growth_needed, growth_factors, 2, 0), 10);
    // The count is held within the table; no table reads 0.
    const auto top = static_cast<int64_t>(growth_needed.size()) - 1;
    EXPECT_EQ(displayedLength(growth_needed, growth_factors, 100000, 0), displayedLength(growth_needed, growth_factors, top, 0));
    EXPECT_EQ(displayedLength({}, {}, 2, 0), 0);
    // Whole numbers toward zero, saturated; not a number reads as the lowest.
    EXPECT_EQ(wholeLength(-3.7), -3);
    EXPECT_EQ(wholeLength(9.99), 9);
    EXPECT_EQ(wholeLength(1e12), INT32_MAX);
    EXPECT_EQ(wholeLength(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);
}

TEST(Rules, LeaderboardRowsFadeDownTheBoard) {
    EXPECT_NEAR(rowAlpha(1), 0.7632, 1e-12);  // 0.9 (0.2 + 0.8 x 0.81)
    // The squared term has reached zero here, leaving 0.9 x 0.2.
    EXPECT_NEAR(rowAlpha(10), 0.18, 1e-12);
}

TEST(Angles, WrapIntoOneTurnAndDifferOnTheShorterSide) {
    struct Case { double a, wrapped; };
    // A full turn reads as 0, not 2 pi. Adding a turn to -1e-18 rounds to exactly 2 pi in a
    // double, so that result must also come back to 0.
    for (const auto& k : {Case{0, 0}, Case{-kPi / 2, 1.5 * kPi}, Case{5 * kPi, kPi}, Case{kTwoPi, 0},
                          Case{-1e-18, 0}})
        EXPECT_NEAR(wrapAngle(k.a), k.wrapped, 1e-12) << k.a;
    struct Diff { double a, b, d; };
    // 0.1 - (2 pi - 0.1) gains a turn to become 0.2. Exactly half a turn gives +pi in either
    // order, so swapping the arguments does not flip that sign.
    for (const auto& k : {Diff{0.1, kTwoPi - 0.1, 0.2}, Diff{kTwoPi - 0.1, 0.1, -0.2}, Diff{kPi, 0, kPi},
                          Diff{0, kPi, kPi}, Diff{1, 1, 0}})
        EXPECT_NEAR(angleDiff(k.a, k.b), k.d, 1e-12) << k.a << " - " << k.b;
}

// A scripted random source: hands out its numbers in order and counts the
// draws, so a test sees whether a step drew one.
struct Draws {
    std::vector<double> values;
    size_t taken = 0;
    double operator()() { return taken < values.size() ? values[taken++] : 0.5; }
};

TEST(BotBrain, TimersOfThreatsTargetsAndHunts) {
    // A threat puts the next food choice 1000 + (int)(r * 500) ms off, a
    // chosen food is held 3000 + (int)(r * 500), a hunt lasts 4000 +
    // floor(r * 7500).
    EXPECT_EQ(bot::afterThreat(1000, 0.5), 2250);
    EXPECT_EQ(bot::afterThreat(0, 0.999), 1499);
    EXPECT_EQ(bot::afterTarget(1000, 0), 4000);
    EXPECT_EQ(bot::afterTarget(0, 0.999), 3499);
    EXPECT_EQ(bot::violenceEnds(0, 0), 4000);
    EXPECT_EQ(bot::violenceEnds(100, 0.9999), 11599);
    // With the victim at 8 points the next hunt waits 16000 - 25 = 15975 ms;
    // the longer the victim, the sooner.
    EXPECT_EQ(bot::violenceAllowedAfter(0, 8), 15975);
    EXPECT_EQ(bot::violenceAllowedAfter(1000, 107), 1000 + 16000 - 2500);
}

TEST(BotBrain, TheVeerSideFlipsEveryTwoSecondsWithNoThreat) {
    struct Case { bool threat; double now, last; double side; double want_side, want_last; };
    const Case cases[] = {
        {false, 2001, 0, 0, 1, 2001},     // a new bot's side 0 becomes 1
        {false, 5000, 2999, 1, 2, 5000},
        {false, 5000, 2999, 2, 1, 5000},
        {false, 2000, 0, 1, 1, 0},        // exactly 2000 ms: not yet
        {true, 9000, 0, 1, 1, 0},         // fleeing: the side holds
    };
    for (const Case& c : cases) {
        double last = c.last, side = c.side;
        bot::flipVeerSide(c.threat, c.now, last, side);
        EXPECT_EQ(side, c.want_side) << c.now << " " << c.side;
        EXPECT_EQ(last, c.want_last) << c.now << " " << c.side;
        int32_t whole = static_cast<int32_t>(c.side);  // the server keeps it whole
        double last2 = c.last;
        bot::flipVeerSide(c.threat, c.now, last2, whole);
        EXPECT_EQ(whole, static_cast<int32_t>(c.want_side));
    }
}

TEST(BotBrain, HuntsBeginByChanceOnceAllowed) {
    struct Case { bool able; double now, allowed; std::vector<double> r; bool want; size_t draws; };
    const Case cases[] = {
        {true, 1001, 1000, {0.29}, true, 1},
        {true, 1001, 1000, {0.3}, false, 1},   // below 0.3 only
        {true, 1000, 1000, {0.0}, false, 0},   // only once now is past the allowed time
        {false, 5000, 0, {0.0}, false, 0},     // too short: no number drawn
    };
    for (const Case& c : cases) {
        Draws d{c.r};
        EXPECT_EQ(bot::mayTurnViolent(c.able, c.now, c.allowed, d), c.want) << c.now << " " << c.able;
        EXPECT_EQ(d.taken, c.draws);
    }
}

TEST(BotBrain, ExcitementComesByChanceAndEndsByItsTimer) {
    struct Case {
        bool excited; double ends, now; bool able; std::vector<double> r;
        bool want; double want_ends; size_t draws;
    };
    const Case cases[] = {
        {false, 0, 100, true, {0.0009, 0.5}, true, 100 + 500 + 1500, 2},
        {false, 0, 100, true, {0.001}, false, 0, 1},    // below the chance only
        {false, 0, 100, false, {0.0}, false, 0, 0},     // too short: nothing drawn
        {true, 700, 700, true, {0.0}, true, 700, 0},    // still excited at its end time
        {true, 700, 701, true, {0.0}, false, 700, 0},   // calm once past it, no new burst this tick
    };
    for (const Case& c : cases) {
        bool excited = c.excited;
        double ends = c.ends;
        Draws d{c.r};
        bot::excite(excited, ends, c.now, c.able, bot::kOfflineExcitement, d);
        EXPECT_EQ(excited, c.want) << c.now;
        EXPECT_EQ(ends, c.want_ends) << c.now;
        EXPECT_EQ(d.taken, c.draws) << c.now;
    }
    // The server's chance is ten times the offline one.
    bool excited = false;
    double ends = 0;
    Draws d{{0.009, 0}};
    bot::excite(excited, ends, 0, true, bot::kServerExcitement, d);
    EXPECT_TRUE(excited);
    EXPECT_EQ(ends, 500);
}

TEST(BotBrain, HeadingsAwayFromThreatsAndAheadOfVictims) {
    // A threat 10 units west: straight away is east (0), veered 0.26 rad
    // toward side 1, the other way for any other side.
    EXPECT_NEAR(bot::fleeHeading(100, 50, 90, 50, 1), 0.26, 1e-15);
    EXPECT_NEAR(bot::fleeHeading(100, 50, 90, 50, 2), -0.26, 1e-15);
    EXPECT_NEAR(bot::fleeHeading(100, 50, 90, 50, 0), -0.26, 1e-15);
    // A victim at (100, 0) heading +y: the point 95 ahead is (100, 95).
    EXPECT_NEAR(bot::huntHeading(0, 0, 100, 0, kPi / 2), std::atan2(95.0, 100.0), 1e-12);
    // A victim at the origin heading -x: the point (-95, 0), straight below
    // a bot at (-95, 100).
    EXPECT_NEAR(bot::huntHeading(-95, 100, 0, 0, kPi), -kPi / 2, 1e-12);
}

TEST(BotBrain, TurnsOnTheShorterSide) {
    struct Case { double heading, ang; bool turned; int32_t dir; };
    const Case cases[] = {
        {0.5, 0, true, 2},          // larger angles
        {6.0, 0, true, 1},          // 6 rad is 0.28 rad the other way round
        {kPi - 0.1, 0, true, 2},
        {kPi + 0.1, 0, true, 1},
        {1.25, 1.25, false, 7},     // already there: nothing changes
    };
    for (const Case& c : cases) {
        int32_t dir = 7;
        double wang = -1;
        EXPECT_EQ(bot::turnShorterWay(c.heading, c.ang, dir, wang), c.turned) << c.heading;
        EXPECT_EQ(dir, c.dir) << c.heading;
        EXPECT_EQ(wang, c.turned ? c.heading : -1) << c.heading;
    }
}

}  // namespace
