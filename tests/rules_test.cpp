// The rules both worlds share: size, boost, mouth, collision reach, the
// displayed length, the leaderboard's row opacity and the angle helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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
    // The radius is exclusive: 39.9 is eaten, 40 is not. The diagonals lie at about 39.6 and 41.0,
    // well within the box, so the radius alone decides them.
    for (const auto& k : {Case{39.9, 0, true}, Case{40, 0, false}, Case{0, -39.9, true}, Case{28, 28, true},
                          Case{29, 29, false}})
        EXPECT_EQ(inMouth(k.dx, k.dy, 1), k.eats) << k.dx << "," << k.dy;
    EXPECT_TRUE(inMouth(60, 0, 4));   // sc13 4: radius 80, box 280
    EXPECT_DOUBLE_EQ(foodGrowth(1, 10), 2500.0 / 7845);
    struct Idx { double sct, fam, mscps; size_t i; };
    // The sum is cut down, not rounded (10.99 gives 10), and held from 0 to mscps.
    for (const auto& k : {Idx{10, 0.5, 411, 10}, Idx{10, 0.99, 411, 10}, Idx{409, 1.5, 411, 410}, Idx{-3, 0, 411, 0},
                          Idx{5, 0, 0, 0}})
        EXPECT_EQ(growthIndex(k.sct, k.fam, k.mscps), k.i) << k.sct << "+" << k.fam;
}

TEST(Rules, TheDisplayedLengthOfATwoPointSnakeIsTen) {
    std::vector<double> fmlts, fpsls;
    // The builder takes fmlts first but displayedLength takes fpsls first; both are vectors of
    // double, so a swap would still compile.
    buildGrowthTable(411, fmlts, fpsls);
    EXPECT_EQ(displayedLength(fpsls, fmlts, 2, 0), 10);
    // The count is held within the table; no table reads 0.
    const auto top = static_cast<int64_t>(fpsls.size()) - 1;
    EXPECT_EQ(displayedLength(fpsls, fmlts, 100000, 0), displayedLength(fpsls, fmlts, top, 0));
    EXPECT_EQ(displayedLength({}, {}, 2, 0), 0);
    // Whole numbers toward zero, saturated; not a number reads as the lowest.
    EXPECT_EQ(wholeLength(-3.7), -3);
    EXPECT_EQ(wholeLength(9.99), 9);
    // Converting an out-of-range double to an integer is undefined in C++, so the limit must apply
    // before the cast.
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

}  // namespace
