// Buttons, touch tracking, control modes and the player's steering.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/game_fixture.hpp"

namespace {

// The game with its first frames run, so touches count, and touches given
// in game units from the screen's top-left corner.
struct Input : ::testing::Test {
    GameFixture g;
    Main& m = g.m;

    Input() {
        for (int i = 0; i < 8; ++i) g.frame(16);
    }
    double px(double game) const { return game / m.force_game_scale; }
    void down(int64_t id, double x, double y) { g.fp.touch_begin(id, px(x), px(y)); }
    void move(int64_t id, double x, double y) { g.fp.touch_move(id, px(x), px(y)); }
    void up(int64_t id, double x, double y) { g.fp.touch_end(id, px(x), px(y)); }
};

// A picture button of w x h game units with its top-left at (x, y) from the
// screen centre, on the login layer, counting its clicks.
struct PicBtn {
    gfx::Texture tex;
    gfx::Image img;
    Button b;
    int clicks = 0;
    PicBtn(Main& m, double x, double y, double w = 100, double h = 40) {
        tex.w = static_cast<int>(w);
        tex.h = static_cast<int>(h);
        img.tex = gfx::SubTexture{&tex, 0, 0, static_cast<float>(w), static_cast<float>(h)};
        img.x = static_cast<float>(x);
        img.y = static_cast<float>(y);
        m.login_layer.addChild(&img);
        b.ii = &img;
        b.layer = &m.login_layer;
        b.clicked = [this] { ++clicks; };
        m.makeBtn(b);
    }
};

// ---- buttons -----------------------------------------------------------------

TEST_F(Input, MakeBtnFillsDefaults) {
    Button b;
    gfx::Image img;
    b.ii = &img;
    m.makeBtn(b);
    ASSERT_FALSE(m.btns.empty());
    EXPECT_EQ(m.btns.back(), &b);
    EXPECT_EQ(b.uv, 1);
    EXPECT_EQ(b.wuv, 1);
    EXPECT_EQ(b.touch_padding, 0);
    ASSERT_TRUE(static_cast<bool>(b.clicked));
    b.clicked();  // the empty default does nothing, and is callable
}

TEST_F(Input, RegionIsThePictureBoundsInScreenUnits) {
    PicBtn p(m, -50, 100, 100, 40);
    double cx = m.all_layer.x, cy = m.all_layer.y;
    down(1, cx + 10, cy + 120);
    ASSERT_EQ(m.touch_regions.size(), 1u);
    const TouchRegion& r = m.touch_regions[0];
    EXPECT_EQ(r.tgo, &p.b);
    EXPECT_DOUBLE_EQ(r.x1, cx - 50);
    EXPECT_DOUBLE_EQ(r.y1, cy + 100);
    EXPECT_DOUBLE_EQ(r.x2, cx + 50);
    EXPECT_DOUBLE_EQ(r.y2, cy + 140);
    EXPECT_TRUE(r.inside);
    EXPECT_TRUE(p.b.down);
    EXPECT_EQ(p.b.wuv, 0.4);
}

TEST_F(Input, EdgesCountAndPaddingWidensTheArea) {
    PicBtn p(m, 0, 0, 100, 40);
    double cx = m.all_layer.x, cy = m.all_layer.y;
    struct Case { double x, y, pad; bool takes; };
    for (Case c : {Case{cx + 100, cy + 40, 0, true}, Case{cx + 100.5, cy + 20, 0, false},
                   Case{cx + 110, cy + 20, 16, true}, Case{cx - 10, cy - 10, 16, true},
                   Case{cx + 117, cy + 20, 16, false}}) {
        p.b.touch_padding = c.pad;
        down(5, c.x, c.y);
        EXPECT_EQ(p.b.down, c.takes) << c.x - cx << "," << c.y - cy << " pad " << c.pad;
        up(5, c.x, c.y);
    }
}

TEST_F(Input, PressSlideOffSlideBackAndRelease) {
    PicBtn p(m, 0, 0);
    double cx = m.all_layer.x, cy = m.all_layer.y;
    down(3, cx + 50, cy + 20);
    EXPECT_EQ(p.b.wuv, 0.4);
    move(3, cx + 300, cy + 20);  // off: letting go here would not click
    EXPECT_FALSE(m.touch_regions[0].inside);
    EXPECT_EQ(p.b.wuv, 1);
    move(3, cx + 60, cy + 30);   // back on
    EXPECT_TRUE(m.touch_regions[0].inside);
    EXPECT_EQ(p.b.wuv, 0.4);
    up(3, cx + 60, cy + 30);
    EXPECT_EQ(p.clicks, 1);
    EXPECT_FALSE(p.b.down);
    EXPECT_EQ(p.b.uv, 0.4);  // the click flash
    EXPECT_EQ(p.b.wuv, 1);
    EXPECT_FALSE(m.touch_regions[0].inside);
}

TEST_F(Input, ReleaseOutsideDoesNotClick) {
    PicBtn p(m, 0, 0);
    double cx = m.all_layer.x, cy = m.all_layer.y;
    down(3, cx + 50, cy + 20);
    move(3, cx + 300, cy + 20);
    up(3, cx + 300, cy + 20);
    EXPECT_EQ(p.clicks, 0);
    EXPECT_FALSE(p.b.down);
    EXPECT_EQ(p.b.wuv, 1);
    // The same id later, ending on the button without having begun there,
    // clicks nothing either.
    down(3, cx + 300, cy + 300);
    up(3, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 0);
}

TEST_F(Input, OverlappingButtonsGiveTheTouchToTheRegionAddedLast) {
    PicBtn a(m, 0, 0), b(m, 20, 10);
    double cx = m.all_layer.x, cy = m.all_layer.y;
    down(1, cx + 30, cy + 20);  // on both
    // Regions are refreshed from the last button to the first, so the
    // first button's region was added last.
    ASSERT_EQ(m.touch_regions.size(), 2u);
    EXPECT_EQ(m.touch_regions.back().tgo, &a.b);
    EXPECT_TRUE(a.b.down);
    EXPECT_FALSE(b.b.down);
    up(1, cx + 30, cy + 20);
    EXPECT_EQ(a.clicks, 1);
    EXPECT_EQ(b.clicks, 0);
    // Disabled, the first loses its region; enabled again, its region comes
    // back last of all at the next touch, and it wins again.
    m.disableBtn(a.b);
    EXPECT_EQ(m.touch_regions.size(), 1u);
    down(2, cx + 30, cy + 20);
    EXPECT_TRUE(b.b.down);
    up(2, cx + 30, cy + 20);
    EXPECT_EQ(b.clicks, 1);
    m.enableBtn(a.b);
    down(3, cx + 30, cy + 20);
    EXPECT_TRUE(a.b.down);
    up(3, cx + 30, cy + 20);
    EXPECT_EQ(a.clicks, 2);
}

TEST_F(Input, DisabledButtonTakesNoTouch) {
    PicBtn p(m, 0, 0);
    m.disableBtn(p.b);
    double cx = m.all_layer.x, cy = m.all_layer.y;
    down(1, cx + 50, cy + 20);
    EXPECT_FALSE(p.b.down);
    EXPECT_TRUE(m.touch_regions.empty());
    up(1, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 0);
    // A button set disabled by hand loses its region at the next touch too.
    m.enableBtn(p.b);
    down(2, cx + 50, cy + 20);
    up(2, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 1);
    p.b.disabled = true;
    down(3, cx + 50, cy + 20);
    up(3, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 1);
}

TEST_F(Input, ClickThatDisablesItsButtonIsSafe) {
    PicBtn p(m, 0, 0);
    p.b.clicked = [&] { ++p.clicks; m.disableBtn(p.b); };
    double cx = m.all_layer.x, cy = m.all_layer.y;
    down(1, cx + 50, cy + 20);
    up(1, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 1);
    EXPECT_TRUE(m.touch_regions.empty());
}

TEST_F(Input, PressTintDarkensOver24TicksAndBrightensBack) {
    PicBtn p(m, 0, 0);
    double cx = m.all_layer.x, cy = m.all_layer.y;
    down(1, cx + 50, cy + 20);
    ASSERT_EQ(m.down_btns.size(), 1u);
    g.frame(16);  // 2 ticks: 1 - 2/40
    EXPECT_NEAR(p.b.uv, 0.95, 1e-12);
    EXPECT_EQ(p.img.color, 0xf3f3f3u);  // round(0.95 * 256) = 243
    for (int i = 0; i < 20; ++i) g.frame(16);
    EXPECT_EQ(p.b.uv, 0.4);  // stops on its target
    EXPECT_EQ(p.img.color, 0x666666u);  // round(102.4)
    up(1, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 1);
    for (int i = 0; i < 11; ++i) g.frame(16);
    EXPECT_LT(p.b.uv, 1);
    EXPECT_EQ(m.down_btns.size(), 1u);
    g.frame(16);
    EXPECT_EQ(p.b.uv, 1);
    EXPECT_EQ(p.img.color, 0xffffffu);  // 256 held to 255
    EXPECT_TRUE(m.down_btns.empty());
}

TEST_F(Input, TextButtonPillLabelAndTint) {
    Button b;
    int clicks = 0;
    b.clicked = [&] { ++clicks; };
    m.makeTextBtn(b, m.login_layer, " OK ");
    ASSERT_NE(b.holder, nullptr);
    ASSERT_NE(b.up1, nullptr);
    ASSERT_NE(b.text_qb, nullptr);
    EXPECT_EQ(b.holder->parent, &m.login_layer);
    EXPECT_EQ(b.layer, &m.login_layer);
    ASSERT_EQ(b.holder->children.size(), 2u);
    EXPECT_EQ(b.holder->children[0], b.ii);
    EXPECT_EQ(b.holder->children[1], b.text_qb);
    ASSERT_EQ(b.colorable.size(), 1u);
    EXPECT_EQ(b.colorable[0], b.up1);
    EXPECT_GT(b.text_qb->numQuads(), 0u);

    // The pill: a picture of its own, (2 tw + 40) x (2 height + 40) pixels,
    // shown at half size.
    const gfx::Texture* t = b.up1->tex.tex;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->h, 2 * 52 + 40);
    EXPECT_EQ((t->w - 40) % 2, 0);
    EXPECT_GT(t->w, 2 * 35 + 40);
    EXPECT_EQ(b.up1->scale_x, 0.5f);
    EXPECT_FLOAT_EQ(b.up1->pivot_x, t->w / 2.0f);
    auto px = [&](int x, int y) {
        size_t i = (static_cast<size_t>(y) * static_cast<size_t>(t->w) + static_cast<size_t>(x)) * 4;
        return std::array<int, 4>{t->rgba[i], t->rgba[i + 1], t->rgba[i + 2], t->rgba[i + 3]};
    };
    int mid = t->w / 2;
    auto top = px(mid, 22), bottom = px(mid, 20 + 2 * 52 - 3);
    EXPECT_EQ(top[3], 255);                    // opaque fill
    EXPECT_NEAR(top[0], 0x76, 3);              // top colour at the top edge
    EXPECT_NEAR(top[1], 0xDC, 3);
    EXPECT_LT(bottom[1], top[1]);              // darker going down
    EXPECT_GT(bottom[1], 0x71);                // but short of the bottom colour
    EXPECT_EQ(px(1, 1)[3], 0);                 // margin corner clear
    auto below = px(mid, 20 + 2 * 52 + 5);     // under the pill: the shadow
    EXPECT_GT(below[3], 0);
    EXPECT_LT(below[3], 128);
    EXPECT_EQ(below[0], 0);
    EXPECT_GT(px(mid, 20 + 2 * 52 + 5)[3], px(mid, 15)[3]);  // the shadow falls down, not up

    // The label is centred: its quads straddle x = 0.
    float lo = 1e9f, hi = -1e9f;
    for (size_t i = 0; i < b.text_qb->numQuads() * 4; ++i) {
        lo = std::min(lo, b.text_qb->verts[i].x);
        hi = std::max(hi, b.text_qb->verts[i].x);
    }
    EXPECT_LT(lo, 0);
    EXPECT_GT(hi, 0);
    EXPECT_NEAR(lo + hi, 0, 14);

    // Placed by its centre; the touch area is the container's bounds.
    b.holder->x = 0;
    b.holder->y = 120;
    double cx = m.all_layer.x, cy = m.all_layer.y;
    down(1, cx, cy + 120);
    EXPECT_TRUE(b.down);
    g.frame(16);
    EXPECT_EQ(b.up1->color, 0xf3f3f3u);  // the pill takes the tint
    up(1, cx, cy + 120);
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(m.touch_regions.size(), 1u);
    EXPECT_NEAR(m.touch_regions[0].x2 - m.touch_regions[0].x1, t->w / 2.0, 1e-6);
    EXPECT_NEAR(m.touch_regions[0].y1, cy + 120 - t->h / 4.0, 1e-6);
}

}  // namespace
