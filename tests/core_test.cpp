/*
 * Checks the core of the game without a real device: lookup tables, the frame clock, start-up, the
 * settings store, the colour table and the start-up options. Tests that need a running game build
 * a GameFixture, set fields of g.m by hand, step time with g.frame(ms) and read the result back.
 * Start-up tests build FakePlatform, Shell and Main themselves, in that order, because they look
 * at the state before and after deliver_root(). For settings, store_map holds what has been set,
 * while store_disk holds only what a flush has written, so a test can tell the two apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/game_fixture.hpp"
#include "support/test_main.hpp"

namespace {

TEST(Tables, AngleIndexWrapsThroughTwosComplement) {
    struct Case { double a; int idx; };
    // A full turn is 65536 steps, about 10430.38 per radian; the product is cut toward zero and
    // its low 16 bits kept. For -0.5 that is -5215.19, then -5215, then 65536 - 5215 = 60321.
    // Rounding down instead would give 60320. For 7.0, 73012 - 65536 = 7476.
    for (auto c : {Case{-0.5, 60321}, Case{2 * M_PI, 0}, Case{7.0, 7476}, Case{-7.0, 58060}, Case{0, 0}}) {
        EXPECT_EQ(angleIndex(c.a), c.idx) << c.a;
    }
}

TEST(Tables, AngleTablesHoldCosAndSin) {
    GameFixture g;
    for (double a : {-3.0, -0.5, 0.0, 1.0, 2.5, 6.0, 100.0}) {
        // One step is 2 * pi / 65536, about 9.6e-5 radians, and dropping the fraction loses less
        // than one step. The tolerance of 2e-4 leaves room for about two.
        EXPECT_NEAR(g.m.tables.cosines[angleIndex(a)], std::cos(a), 2e-4) << a;
        EXPECT_NEAR(g.m.tables.sines[angleIndex(a)], std::sin(a), 2e-4) << a;
    }
}

TEST(Tables, GridsAreBuiltAtRootCreatedWithTheirCornerEntries) {
    GameFixture g;
    // 256 rows of 256 columns, indexed as row * 256 + column, with the origin at row 128, column
    // 128. The size is asserted first because the checks below index up to the last cell.
    ASSERT_EQ(g.m.tables.atan_grid.size(), 65536u);
    EXPECT_EQ(g.m.tables.atan_grid[128 * 256 + 128], 0.0);              // zero offset
    EXPECT_DOUBLE_EQ(g.m.tables.atan_grid[0], std::atan2(-128, -128));  // top-left
    EXPECT_DOUBLE_EQ(g.m.tables.atan_grid[128 * 256 + 255], 0.0);       // straight right
    EXPECT_NEAR(g.m.tables.atan_grid[255 * 256 + 128], M_PI / 2, 1e-12); // straight down
    // Distances are taken half a cell in and divided by 16: cell 0 has offsets 0.5 and 0.5, giving
    // sqrt(0.25 + 0.25) / 16. No entry checked here is therefore zero, unlike the angle grid at
    // its centre.
    EXPECT_NEAR(g.m.tables.cell_distances[0], std::sqrt(0.5) / 16, 1e-12);
    EXPECT_NEAR(g.m.tables.cell_distances[255 * 256 + 255], std::sqrt(2 * 255.5 * 255.5 / 256), 1e-9);
    // Row is y, column is x: a 1-unit step right reads near 1.
    EXPECT_NEAR(g.m.tables.cell_distances[0 * 256 + 16], std::sqrt((16.5 * 16.5 + 0.25) / 256), 1e-12);
}

TEST(Tables, EaseCurvesRunFromOneToZeroAndAreSymmetric) {
    GameFixture g;
    struct T { const std::vector<double>* t; int n; };
    for (auto [t, n] : {T{&g.m.tables.length_ease, 128}, T{&g.m.tables.position_ease, 42}, T{&g.m.tables.heading_ease, 92}, T{&g.m.tables.angle_ease, 26}, T{&g.m.tables.camera_ease, 62}}) {
        ASSERT_EQ(static_cast<int>(t->size()), n);
        EXPECT_DOUBLE_EQ((*t)[0], 1.0);
        EXPECT_NEAR((*t)[static_cast<size_t>(n - 1)], 0.0, 1e-15);
        for (int i = 0; i < n; ++i) {
            // Entries mirrored about the middle add up to 1, so a fade out and the matching fade
            // in cover the same total. The first pair is 1 and 0.
            EXPECT_NEAR((*t)[static_cast<size_t>(i)] + (*t)[static_cast<size_t>(n - 1 - i)], 1.0, 1e-12) << n << " " << i;
            if (i) { EXPECT_LE((*t)[static_cast<size_t>(i)], (*t)[static_cast<size_t>(i - 1)]); }
        }
    }
    // With 62 entries no single one is the middle; 30 and 31 straddle it and share the 1 between
    // them.
    EXPECT_NEAR(g.m.tables.camera_ease[30] + g.m.tables.camera_ease[31], 1.0, 1e-12);
    // The camera curve is steeper in the middle than the plain ease.
    EXPECT_LT(g.m.tables.camera_ease[40], 0.5 * (1 - std::cos(M_PI * (61 - 40) / 61.0)));
    // The camera's own buffer has to be as long as camera_ease, 62 entries.
    EXPECT_EQ(g.m.camera.ease_x.size(), 62u);
}

TEST(Tables, LatenessDecay) {
    GameFixture g;
    ASSERT_EQ(g.m.tables.lateness_factors.size(), 80u);
    EXPECT_EQ(g.m.tables.lateness_factors[0], 1.0);
    // Entry k is 0.993 to the power k, so the last of the 80 is 0.993^79, about 0.574.
    EXPECT_NEAR(g.m.tables.lateness_factors[79], 0.5741, 5e-5);
    EXPECT_NEAR(g.m.tables.lateness_factors[2], 0.993 * 0.993, 1e-15);
}

// ---- frame clock -----------------------------------------------------------

struct ClockTest : ::testing::Test {
    // GoogleTest builds a new ClockTest for each test, so no clock state carries over from one to
    // the next.
    GameFixture g;
};

TEST_F(ClockTest, StepIsClampedBetweenMinimumAndFiveTicks) {
    struct Case { double ms; double frame_ticks; };
    // A tick is 8 ms, so 16 ms gives 2 ticks and 40 ms gives exactly the cap of 5. At the other
    // end, 5 ms would be 0.625 ticks and is raised to 1.56.
    for (auto c : {Case{2000, 5}, Case{40, 5}, Case{16, 2}, Case{5, 1.56}, Case{0, 1.56}}) {
        g.frame(c.ms);
        EXPECT_DOUBLE_EQ(g.m.clock.ticks - g.m.clock.last_ticks, c.frame_ticks) << c.ms;
    }
}

TEST_F(ClockTest, ClockGoingBackwardsGivesTheMinimumStep) {
    g.frame(16);
    double before = g.m.clock.ticks;
    // Time is turned back by hand and the frame run directly, so that the clock sees a negative
    // interval. It must still move forward by the minimum step, and frame_time must not drop below
    // its previous value.
    g.fp.now_ms -= 5000;
    g.m.frame();
    EXPECT_DOUBLE_EQ(g.m.clock.ticks - before, 1.56);
    EXPECT_GE(g.m.clock.frame_time, g.m.clock.last_frame_time - 1e-9);
}

TEST_F(ClockTest, OfflineFactorAndWholeTicks) {
    g.m.single_player = true;
    double start = g.m.clock.ticks;
    int ticks = 0, halves = 0;
    for (int i = 0; i < 60; ++i) {
        g.frame(1000.0 / 60);
        // Counts the whole ticks crossed in this frame. The per-frame differences add up to the
        // overall difference only if last_ticks is exactly where the previous frame ended; a gap
        // would lose or repeat a tick for work done once per tick.
        ticks += static_cast<int>(std::floor(g.m.clock.ticks) - std::floor(g.m.clock.last_ticks));
        halves += static_cast<int>(std::floor(g.m.clock.half_ticks) - std::floor(g.m.clock.last_half_ticks));
    }
    // 16.667 ms is 2.0833 ticks, and single player runs 1.3 times as fast, so about 2.708 ticks a
    // frame.
    EXPECT_NEAR((g.m.clock.ticks - start) / 60, 1.3 * 2.0833333, 1e-3);
    EXPECT_EQ(ticks, static_cast<int>(std::floor(g.m.clock.ticks) - std::floor(start)));
    // Half ticks run at twice the rate, but the two counters are rounded down separately, so the
    // totals may differ slightly.
    EXPECT_NEAR(halves, 2 * ticks, 2);
}

TEST_F(ClockTest, TwoSecondFrameAdvancesFortyMs) {
    double start = g.m.clock.ticks;
    g.frame(2000);
    EXPECT_DOUBLE_EQ(g.m.clock.ticks - start, 5);
    g.m.single_player = true;
    start = g.m.clock.ticks;
    g.frame(2000);
    // The factor of 1.3 applies after the cap: 5 * 1.3 = 6.5. Applied before it, the step would
    // still be 5.
    EXPECT_DOUBLE_EQ(g.m.clock.ticks - start, 6.5);
}

TEST_F(ClockTest, LagGovernorSlowsWithinTwentyNineFramesAndRecoversWithinTwenty) {
    g.frame(16);
    g.m.clock.ping_out = true;
    // Starts the wait for the pong at the current frame, so the frame count below begins from zero
    // waiting time.
    g.m.clock.last_ping_time = g.m.clock.frame_time;
    int frames = 0;
    // The limit of 100 frames ends the loop if the governor never engages; the checks after it
    // then fail instead of the test hanging.
    while (g.m.clock.lag_factor > 0.01 && frames < 100) {
        g.frame(16);
        frames++;
    }
    // 500 ms of waiting (about 32 frames) before lagging starts, then 29 frames down.
    EXPECT_TRUE(g.m.clock.lagging);
    EXPECT_LE(frames, 32 + 29);
    EXPECT_DOUBLE_EQ(g.m.clock.lag_factor, 0.01);
    double start = g.m.clock.ticks;
    g.frame(16);
    // The lag factor, too, is applied after the clamp: 16 ms is 2 ticks, times 0.01 is 0.02, far
    // below the 1.56 minimum.
    EXPECT_NEAR(g.m.clock.ticks - start, 2 * 0.01, 1e-12);  // slow motion

    g.m.clock.lagging = false;  // the pong arrived
    g.m.clock.ping_out = false;
    frames = 0;
    while (g.m.clock.lag_factor < 1 && frames < 100) {
        g.frame(16);
        frames++;
    }
    EXPECT_LE(frames, 20);
    EXPECT_DOUBLE_EQ(g.m.clock.lag_factor, 1.0);
}

TEST_F(ClockTest, LagGovernorNeverEngagesWhileChoosingSkin) {
    g.m.screens.choosing_skin = true;
    g.m.clock.ping_out = true;
    // Makes the ping 10 seconds overdue, far past the 500 ms limit, so only choosing_skin can be
    // what holds the governor back.
    g.m.clock.last_ping_time = g.m.clock.frame_time - 10000;
    for (int i = 0; i < 40; ++i) g.frame(16);
    EXPECT_FALSE(g.m.clock.lagging);
    EXPECT_EQ(g.m.clock.lag_factor, 1.0);
}

TEST_F(ClockTest, LatenessDecaysPerWholeTick) {
    g.frame(16);
    // Set after the first frame, so that only the 5-tick frame below decays it.
    g.m.clock.lateness = 100;
    double f0 = g.m.clock.ticks;
    g.frame(40);  // 5 ticks
    int crossed = static_cast<int>(std::floor(g.m.clock.ticks) - std::floor(f0));
    // Decay follows whole ticks crossed, not frames or fractions of a tick: five crossings leave
    // 100 * 0.993^5, about 96.55.
    EXPECT_NEAR(g.m.clock.lateness, 100 * std::pow(0.993, crossed), 1e-9);
}

TEST_F(ClockTest, FrameCounterStopsAtEight) {
    for (int i = 0; i < 7; ++i) g.frame(16);
    EXPECT_EQ(g.m.clock.started_frames, 7);
    for (int i = 0; i < 5; ++i) g.frame(16);
    // Twelve frames have run by now, but the counter stays at 8 rather than growing on.
    EXPECT_EQ(g.m.clock.started_frames, 8);
}

TEST_F(ClockTest, BackgroundFramesStillFlushButStopBeforeGameWork) {
    int calls = 0;
    g.m.external_frame = [&] { calls++; };
    g.frame(16);
    EXPECT_EQ(calls, 1);
    g.fp.events.deactivate();
    EXPECT_TRUE(g.m.clock.rendering_paused);
    EXPECT_FALSE(g.fp.rendering);
    // Changed after the game went to the background, so only background frames can bring it to
    // disk. The two 600 ms frames together pass the flush delay of about a second.
    g.m.store.set("best_score", "12");
    g.frame(600);
    g.frame(600);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g.fp.store_disk["best_score"], "12");
    g.fp.events.activate();
    g.frame(16);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(g.fp.rendering);
}

// ---- start-up ----------------------------------------------------------------

TEST(Startup, LayersAreBuiltInDrawingOrder) {
    GameFixture g;
    Main& m = g.m;
    ASSERT_EQ(m.render.root_layer, &g.fp.root_layer);
    EXPECT_FLOAT_EQ(m.render.root_layer->alpha, 0.999f);
    // The 720-high design is laid out in 480 units, and the root layer's scale of 1.5 is the
    // inverse of this 2/3; the two have to change together.
    EXPECT_DOUBLE_EQ(m.screens.game_scale, 480.0 / 720);
    EXPECT_FLOAT_EQ(m.render.root_layer->scale_x, 1.5f);
    std::vector<gfx::Node*> all{&m.render.gameholder_layer, &m.render.stats_layer, &m.render.login_layer, &m.render.skin_layer,
                                &m.render.settings_layer, &m.render.arrow_batch, &m.render.arrow_add_batch};
    // Compares the whole list by address, so a layer that is missing, extra or out of order fails.
    // Later children are drawn over earlier ones.
    EXPECT_EQ(m.render.all_layer.children, all);
    std::vector<gfx::Node*> holder{&m.render.bg_layer, &m.render.game_layer};
    EXPECT_EQ(m.render.gameholder_layer.children, holder);
    std::vector<gfx::Node*> game{&m.render.food_layer, &m.render.moving_food_batch, &m.render.snake_batch, &m.render.snake_add_batch};
    EXPECT_EQ(m.render.game_layer.children, game);
    EXPECT_EQ(m.render.snake_add_batch.blend, gfx::Blend::add);
    // The skin and settings layers are in the tree from the start and merely hidden, so opening
    // them does not alter the drawing order.
    EXPECT_FALSE(m.render.skin_layer.visible);
    EXPECT_FALSE(m.render.settings_layer.visible);
    EXPECT_TRUE(m.screens.built_game);
}

TEST(Startup, LoadingLabelGoesWhenTheRootExists) {
    FakePlatform fp;
    Shell shell(fp);
    shell.addedToStage();
    ASSERT_EQ(fp.text_fields.size(), 1u);
    EXPECT_EQ(fp.text_fields[0]->text, "Loading!");
    Main& m = shell.firstFrame();
    EXPECT_FALSE(m.screens.built_game);          // the root comes later
    EXPECT_EQ(fp.text_fields.size(), 1u);
    fp.deliver_root();
    EXPECT_TRUE(m.screens.built_game);
    // The label has left the overlay (the nickname field has joined it).
    EXPECT_EQ(std::count(fp.text_fields.begin(), fp.text_fields.end(), &shell.loading_label), 0);
    EXPECT_FALSE(shell.loading_label.visible);
}

TEST(Startup, DerivedFlags) {
    struct Case { bool android, kindle; std::string version; bool ios, mac; };
    // The version string decides is_ios and is_mac, whatever the build flags say: the last case
    // sets android and still counts as a Mac. A Mac neither keeps the screen awake nor installs an
    // activate handler.
    for (auto c : {Case{true, false, "LNX 1,0", false, false}, Case{false, false, "IOS 1", true, false},
                   Case{false, true, "AND 1", false, false}, Case{true, false, "MAC 32,0", false, true}}) {
        FakePlatform fp;
        fp.version = c.version;
        Shell shell(fp);
        Main m = testMain(fp, shell, {.android = c.android, .kindle = c.kindle});
        EXPECT_EQ(m.screens.is_ios, c.ios) << c.version;
        EXPECT_EQ(m.is_mac, c.mac) << c.version;
        EXPECT_EQ(fp.keep_awake, !c.mac) << c.version;
        EXPECT_EQ(static_cast<bool>(fp.events.activate), !c.mac) << c.version;
    }
}

TEST(Startup, PhoneMeansUnderSevenInchesAcross) {
    struct Case { double w, h, dpi; bool phone; };
    // The last case lies on the boundary: its longer side is 1547 / 221 = 7 inches exactly, which
    // is not a phone. The second and third are one screen in both orientations.
    for (auto c : {Case{1280, 720, 96, false}, Case{1920, 1080, 440, true}, Case{1080, 1920, 440, true},
                   Case{2048, 1536, 264, false}, Case{1547, 900, 221, false}}) {
        FakePlatform fp;
        fp.stage_w = c.w;
        fp.stage_h = c.h;
        fp.stage_dpi = c.dpi;
        Shell shell(fp);
        Main m = testMain(fp, shell);
        EXPECT_EQ(m.isPhone(), c.phone) << c.w << "x" << c.h << "@" << c.dpi;
    }
}

TEST(Startup, AlertBadgePulsesOnTheFirstStartOnly) {
    FakePlatform fp;
    {
        // This inner scope ends the first game before the second starts. The platform outlives
        // both, so its stored stgalertdone is what the second game finds.
        Shell shell(fp);
        Main m = testMain(fp, shell);
        fp.deliver_root();
        EXPECT_TRUE(m.screens.alert_pulsing);
        EXPECT_EQ(fp.store_map["stgalertdone"], "2");
    }
    Shell shell(fp);
    Main m = testMain(fp, shell);
    fp.deliver_root();
    EXPECT_FALSE(m.screens.alert_pulsing);
}

// ---- settings store ------------------------------------------------------------

TEST(Store, CanonicalNumbers) {
    struct Case { const char* text; bool ok; int64_t v; };
    // Only the exact text that printing the integer would give is accepted, so leading zeros, a
    // plus sign, spaces, "-0" and values too large for 64 bits are refused.
    for (auto c : {Case{"7", true, 7}, Case{"12", true, 12}, Case{"0", true, 0}, Case{"-3", true, -3},
                   Case{"137", true, 137}, Case{"07", false, 0}, Case{" 7", false, 0}, Case{"7 ", false, 0},
                   Case{"7.0", false, 0}, Case{"1e3", false, 0}, Case{"", false, 0}, Case{"+7", false, 0},
                   Case{"-0", false, 0}, Case{"abc", false, 0}, Case{"12abc", false, 0},
                   Case{"99999999999999999999999", false, 0}, Case{"0x10", false, 0}}) {
        int64_t v = -99;
        EXPECT_EQ(parseCanonicalInt(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) { EXPECT_EQ(v, c.v) << c.text; }
    }
}

TEST(Store, NumericReadsFallBackOnInvalidOrOutOfRangeValues) {
    GameFixture g;
    struct Case { const char* stored; int64_t expect; };
    // A number outside 1 to 3 gives the fallback 2 and is not clamped: "4" reads as 2, not 3. "02"
    // fails for its form, though its value is in range.
    for (auto c : {Case{"1", 1}, Case{"3", 3}, Case{"4", 2}, Case{"0", 2}, Case{"02", 2}, Case{"x", 2}}) {
        g.fp.store_map["control_mode"] = c.stored;
        EXPECT_EQ(g.m.store.getInt("control_mode", 2, 1, 3), c.expect) << c.stored;
    }
    g.fp.store_map["snakercv"] = "0";
    EXPECT_EQ(g.m.store.get("snakercv"), "0");  // a zero is a value, not a missing key
    // The fallback of -1 lies outside the range 0 to 38, so a caller can tell it from every valid
    // stored value.
    EXPECT_EQ(g.m.store.getInt("snakercv", -1, 0, 38), 0);
    EXPECT_EQ(g.m.store.get("never_written"), "");
}

TEST(Store, WritesAreCoalescedIntoOneFlushAboutASecondAfterTheFirst) {
    GameFixture g;
    g.frame(1200);  // let the start-up write of the badge flag reach the disk
    g.frame(16);
    int flushes = g.fp.store_flushes;
    g.m.store.set("control_mode", "1");
    double first = g.fp.now();
    g.frame(400);
    // The second change joins the pending flush without restarting its delay, which still counts
    // from the first. The checks at 990 and 1020 ms bracket one second, with room for 16 ms
    // frames.
    g.m.store.set("control_mode", "3");
    while (g.fp.now() - first < 990) g.frame(16);
    EXPECT_EQ(g.fp.store_flushes, flushes);
    while (g.fp.now() - first <= 1020) g.frame(16);
    EXPECT_EQ(g.fp.store_flushes, flushes + 1);
    EXPECT_EQ(g.fp.store_disk["control_mode"], "3");
    // -1 means no change is waiting to be written.
    EXPECT_EQ(g.m.store.firstChangeTime(), -1);
    for (int i = 0; i < 100; ++i) g.frame(16);
    EXPECT_EQ(g.fp.store_flushes, flushes + 1);  // nothing new, nothing written
}

TEST(Store, FailedFlushKeepsTheValuesAndRetries) {
    GameFixture g;
    g.fp.store_flush_fails = true;
    g.m.store.set("best_score", "40");
    // 80 frames of 16 ms are 1280 ms, enough for at least one flush attempt. After a failure the
    // first-change time stays set, and that is what keeps the retry alive.
    for (int i = 0; i < 80; ++i) g.frame(16);
    EXPECT_TRUE(g.fp.store_disk.empty());
    EXPECT_NE(g.m.store.firstChangeTime(), -1);
    EXPECT_EQ(g.m.store.get("best_score"), "40");
    g.fp.store_flush_fails = false;
    for (int i = 0; i < 80; ++i) g.frame(16);
    EXPECT_EQ(g.fp.store_disk["best_score"], "40");
}

TEST(Store, StoreThatFailsToOpenReadsEmptyAndDropsWrites) {
    FakePlatform fp;
    fp.store_fails_to_open = true;
    Shell shell(fp);
    Main m = testMain(fp, shell);
    fp.deliver_root();
    EXPECT_FALSE(m.store.isOpen());
    EXPECT_TRUE(m.screens.alert_pulsing);  // every default applies
    m.store.set("best_score", "5");
    EXPECT_EQ(m.store.get("best_score"), "");
    // A dropped write must not mark a change as pending, or the game would keep trying to flush a
    // store that is not open.
    EXPECT_EQ(m.store.firstChangeTime(), -1);
    EXPECT_TRUE(fp.store_map.empty());
}

}  // namespace

namespace {
TEST(WorldTables, ColourTableHasTwentySixRows) {
    GameFixture g;
    ASSERT_EQ(g.m.reds.size(), 26u);
    ASSERT_EQ(g.m.greens.size(), 26u);
    ASSERT_EQ(g.m.blues.size(), 26u);
    // Packs a row as 0xRRGGBB; row 22 is red 0xFF, green 0x56, blue 0x09. The three sizes are
    // asserted first because the columns are separate arrays sharing one index.
    auto hex = [&](size_t i) { return (g.m.reds[i] << 16) | (g.m.greens[i] << 8) | g.m.blues[i]; };
    EXPECT_EQ(hex(0), 0xC080FF);
    EXPECT_EQ(hex(11), 0x505050);
    EXPECT_EQ(hex(22), 0xFF5609);
    EXPECT_EQ(hex(25), 0x3CC048);
    // Some rows repeat a colour on purpose of position: rows are addressed by index, so removing a
    // duplicate would shift all those after it.
    EXPECT_EQ(hex(1), hex(10));
    EXPECT_EQ(hex(19), hex(20));
}
}  // namespace

namespace {
TEST(Startup, CommandLineOverridesTheBuildSettings) {
    FakePlatform fp;
    Shell shell(fp);
    // The options have to be set before Main is built, since the word filter request has already
    // gone out to the chosen host when testMain returns, with no root delivered.
    shell.options.content_host = "127.0.0.1:8080";
    shell.options.ping_port = 4081;
    shell.options.directory_shift = 7;
    Main m = testMain(fp, shell);
    EXPECT_EQ(m.net.content_host, "127.0.0.1:8080");
    EXPECT_EQ(m.net.ping_port, 4081);
    EXPECT_EQ(m.net.directory_shift, 7);
    ASSERT_FALSE(fp.http_requests.empty());  // the word filter asks the named host
    EXPECT_EQ(fp.http_requests[0].url, "http://127.0.0.1:8080/filters.txt");
}
}  // namespace
