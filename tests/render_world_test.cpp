// The world on screen: screen layout, food and prey animation, and the world
// renderer, checked on the display list (no GPU) plus one picture on
// software GL.
#include <gtest/gtest.h>

#include <cmath>

#include "support/game_fixture.hpp"

namespace {

// ---- screen layout ---------------------------------------------------------------

// The window changes to w x h pixels, as the desktop platform reports it.
void resizeStage(GameFixture& g, double w, double h) {
    g.fp.stage_w = w;
    g.fp.stage_h = h;
    ASSERT_TRUE(g.fp.events.resized);
    g.fp.events.resized();
}

TEST(Layout, ScreenSizesInGameUnitsAndTileGrid) {
    struct Case {
        double w, h;
        double mww, mww2, mhh, mhh2;
        int32_t wx, wy;
    };
    const Case cases[] = {
        {1920, 1080, 854, 427, 480, 240, 5, 4},
        {2048, 1536, 640, 320, 480, 240, 4, 4},
        {1280, 720, 854, 427, 480, 240, 5, 4},
        {800, 600, 640, 320, 480, 240, 4, 4},
        {3000, 480, 3000, 1500, 480, 240, 17, 4},
    };
    GameFixture g;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        resizeStage(g, c.w, c.h);
        EXPECT_DOUBLE_EQ(g.m.force_game_scale, 480 / c.h);
        EXPECT_NEAR(g.m.hh, 480, 1e-9);
        EXPECT_EQ(g.m.mww, c.mww);
        EXPECT_EQ(g.m.mww2, c.mww2);
        EXPECT_EQ(g.m.mhh, c.mhh);
        EXPECT_EQ(g.m.mhh2, c.mhh2);
        EXPECT_FLOAT_EQ(g.m.starfield->scale_x, static_cast<float>(c.h / 480));
        // The tiles: columns outer, rows inner, centred on the layer's origin,
        // all in the one baked batch under the background layer.
        EXPECT_EQ(g.m.bg_wx, c.wx);
        EXPECT_EQ(g.m.bg_wy, c.wy);
        ASSERT_EQ(g.m.bg_iis.size(), static_cast<size_t>(c.wx * c.wy));
        EXPECT_EQ(g.m.bg_batch.numQuads(), g.m.bg_iis.size());
        EXPECT_EQ(g.m.bgtiles_layer.numChildren(), g.m.bg_iis.size());
        ASSERT_EQ(g.m.bg_layer.numChildren(), 1u);
        EXPECT_EQ(g.m.bg_layer.children[0], &g.m.bg_batch);
        EXPECT_TRUE(g.m.bg_batch.is_static);
        EXPECT_FLOAT_EQ(g.m.bg_iis[0]->x, static_cast<float>(-c.wx * 599 / 2.0));
        EXPECT_FLOAT_EQ(g.m.bg_iis[0]->y, static_cast<float>(-c.wy * 519 / 2.0));
        const gfx::Image& second = *g.m.bg_iis[1];  // next row of the first column
        EXPECT_FLOAT_EQ(second.x, static_cast<float>(-c.wx * 599 / 2.0));
        EXPECT_FLOAT_EQ(second.y, static_cast<float>(519 - c.wy * 519 / 2.0));
        const gfx::Image& last = *g.m.bg_iis.back();
        EXPECT_FLOAT_EQ(last.x, static_cast<float>((c.wx - 1) * 599 - c.wx * 599 / 2.0));
        // The grid covers the screen at zoom 0.3 either way from the centre.
        EXPECT_GE(c.wx * 599 * 0.3, c.mww);
        EXPECT_GE(c.wy * 519 * 0.3, c.mhh);

        EXPECT_FLOAT_EQ(g.m.all_layer.x, static_cast<float>(c.mww2));
        EXPECT_FLOAT_EQ(g.m.all_layer.y, static_cast<float>(c.mhh2));
        EXPECT_FLOAT_EQ(g.m.highscore_batch.x, static_cast<float>(c.mww2 - 183));
        EXPECT_FLOAT_EQ(g.m.highscore_batch.y, static_cast<float>(-c.mhh2));
        EXPECT_FLOAT_EQ(g.m.victor_batch.x, static_cast<float>(-c.mww2));
        EXPECT_FLOAT_EQ(g.m.length_batch.y, static_cast<float>(c.mhh2));
        EXPECT_FLOAT_EQ(g.m.flippa_ii.y, static_cast<float>(-c.mhh2 + 32));
        // Backdrops stretched past the edges.
        EXPECT_FLOAT_EQ(g.m.lbg_ii.x, static_cast<float>(-c.mww2 - 10));
        EXPECT_NEAR(g.m.lbg_ii.scale_x * g.m.lbg_ii.tex.w, c.mww + 20, 1e-3);
        EXPECT_NEAR(g.m.lbg_ii.scale_y * g.m.lbg_ii.tex.h, c.mhh + 20, 1e-3);
        EXPECT_FLOAT_EQ(g.m.sbg_ii.x, static_cast<float>(-c.mww / 2 - 320));
        EXPECT_NEAR(g.m.sbg_ii.scale_x * g.m.sbg_ii.tex.w, c.mww + 640, 1e-3);
        EXPECT_FLOAT_EQ(g.m.alert_ii.x, static_cast<float>(c.mww / 2 - 27));
        EXPECT_FLOAT_EQ(g.m.alert_ii.y, static_cast<float>(-c.mhh / 2 + 58));
    }
}

TEST(Layout, ControlsAndTheirMirror) {
    GameFixture g;
    resizeStage(g, 1920, 1080);
    EXPECT_EQ(g.m.bsx, 307);
    EXPECT_EQ(g.m.bsy, 120);
    EXPECT_EQ(g.m.jsx, -337);
    EXPECT_EQ(g.m.jsy, 150);
    EXPECT_EQ(g.m.mmx, 331);
    EXPECT_EQ(g.m.mmy, 144);
    EXPECT_FLOAT_EQ(g.m.boost_ii.x, 307);
    EXPECT_FLOAT_EQ(g.m.joystick_ii.x, -337);
    EXPECT_FLOAT_EQ(g.m.joystick_bg_ii.y, 150);
    EXPECT_FLOAT_EQ(g.m.minimap_ii.x, 331);
    // The minimap fills the bottom-right corner up to 2 units from the edges.
    EXPECT_EQ(g.m.mww2 - (g.m.mmx + 94), 2);
    EXPECT_EQ(g.m.mhh2 - (g.m.mmy + 94), 2);

    g.m.flipped_controls = true;
    g.m.repositionControls();
    EXPECT_EQ(g.m.bsx, -307);
    EXPECT_EQ(g.m.jsx, 337);
    EXPECT_FLOAT_EQ(g.m.boost_ii.x, -307);
    EXPECT_FLOAT_EQ(g.m.joystick_ii.x, 337);
    // Minimap: left edge 2 units from the screen's left, top 124 above the bottom.
    EXPECT_EQ(g.m.mmx - -g.m.mww2, 2);
    EXPECT_EQ(g.m.mhh2 - g.m.mmy, 124);
    EXPECT_FLOAT_EQ(g.m.minimap_ii.y, static_cast<float>(g.m.mmy));

    // A resize keeps the mirror.
    resizeStage(g, 2048, 1536);
    EXPECT_EQ(g.m.bsx, -200);
    EXPECT_EQ(g.m.mmx, -318);
}

TEST(Layout, BeforeTheGameIsBuiltOnlyTheScreensAreLaidOut) {
    GameFixture g;
    resizeStage(g, 1920, 1080);
    size_t tiles = g.m.bg_iis.size();
    double bsx = g.m.bsx;
    float allx = g.m.all_layer.x;
    g.m.gsc = 0.5;
    g.m.built_game = false;
    g.fp.stage_w = 3000;
    g.fp.stage_h = 480;
    g.m.force_game_scale = 1;
    g.m.resize();
    EXPECT_EQ(g.m.mww, 3000);
    EXPECT_FLOAT_EQ(g.m.alert_ii.x, 1500 - 27);     // the screens follow
    EXPECT_EQ(g.m.bg_iis.size(), tiles);             // tiles, zoom, HUD and controls do not
    EXPECT_EQ(g.m.bsx, bsx);
    EXPECT_EQ(g.m.all_layer.x, allx);
    EXPECT_NE(g.m.gameholder_layer.scale_x, 0.5f);
    g.m.built_game = true;
    g.m.resize();
    EXPECT_EQ(g.m.bg_iis.size(), 17u * 4u);
    EXPECT_FLOAT_EQ(g.m.gameholder_layer.scale_x, 0.5f);
    EXPECT_FLOAT_EQ(g.m.gameholder_layer.scale_y, 0.5f);
}

}  // namespace
