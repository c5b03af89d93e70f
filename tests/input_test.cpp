// Buttons, touch tracking, control modes and the player's steering.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/game_fixture.hpp"
#include "support/test_main.hpp"

namespace {

// The game with its first frames run, so touches count, and touches given
// in game units from the screen's top-left corner.
struct Input : ::testing::Test {
    GameFixture g;
    Main& m = g.m;

    Input() {
        for (int i = 0; i < 8; ++i) g.frame(16);
        // The screens' own buttons stay out of these tests' way.
        for (Button* b : m.input.buttons) m.input.disable(*b);
    }
    double px(double game) const { return game / m.screens.game_scale; }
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
        m.render.login_layer.addChild(&img);
        b.picture = &img;
        b.layer = &m.render.login_layer;
        b.clicked = [this] { ++clicks; };
        m.input.addButton(b);
    }
};

// ---- buttons -----------------------------------------------------------------

TEST_F(Input, MakeBtnFillsDefaults) {
    Button b;
    gfx::Image img;
    b.picture = &img;
    m.input.addButton(b);
    ASSERT_FALSE(m.input.buttons.empty());
    EXPECT_EQ(m.input.buttons.back(), &b);
    EXPECT_EQ(b.brightness, 1);
    EXPECT_EQ(b.target_brightness, 1);
    EXPECT_EQ(b.touch_padding, 0);
    ASSERT_TRUE(static_cast<bool>(b.clicked));
    b.clicked();  // the empty default does nothing, and is callable
}

TEST_F(Input, RegionIsThePictureBoundsInScreenUnits) {
    PicBtn p(m, -50, 100, 100, 40);
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
    down(1, cx + 10, cy + 120);
    ASSERT_EQ(m.input.touch_regions.size(), 1u);
    const TouchRegion& r = m.input.touch_regions[0];
    EXPECT_EQ(r.button, &p.b);
    EXPECT_DOUBLE_EQ(r.x1, cx - 50);
    EXPECT_DOUBLE_EQ(r.y1, cy + 100);
    EXPECT_DOUBLE_EQ(r.x2, cx + 50);
    EXPECT_DOUBLE_EQ(r.y2, cy + 140);
    EXPECT_TRUE(r.inside);
    EXPECT_TRUE(p.b.down);
    EXPECT_EQ(p.b.target_brightness, 0.4);
}

TEST_F(Input, EdgesCountAndPaddingWidensTheArea) {
    PicBtn p(m, 0, 0, 100, 40);
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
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
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
    down(3, cx + 50, cy + 20);
    EXPECT_EQ(p.b.target_brightness, 0.4);
    move(3, cx + 300, cy + 20);  // off: letting go here would not click
    EXPECT_FALSE(m.input.touch_regions[0].inside);
    EXPECT_EQ(p.b.target_brightness, 1);
    move(3, cx + 60, cy + 30);   // back on
    EXPECT_TRUE(m.input.touch_regions[0].inside);
    EXPECT_EQ(p.b.target_brightness, 0.4);
    up(3, cx + 60, cy + 30);
    EXPECT_EQ(p.clicks, 1);
    EXPECT_FALSE(p.b.down);
    EXPECT_EQ(p.b.brightness, 0.4);  // the click flash
    EXPECT_EQ(p.b.target_brightness, 1);
    EXPECT_FALSE(m.input.touch_regions[0].inside);
}

TEST_F(Input, ReleaseOutsideDoesNotClick) {
    PicBtn p(m, 0, 0);
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
    down(3, cx + 50, cy + 20);
    move(3, cx + 300, cy + 20);
    up(3, cx + 300, cy + 20);
    EXPECT_EQ(p.clicks, 0);
    EXPECT_FALSE(p.b.down);
    EXPECT_EQ(p.b.target_brightness, 1);
    // The same id later, ending on the button without having begun there,
    // clicks nothing either.
    down(3, cx + 300, cy + 300);
    up(3, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 0);
}

TEST_F(Input, OverlappingButtonsGiveTheTouchToTheRegionAddedLast) {
    PicBtn a(m, 0, 0), b(m, 20, 10);
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
    down(1, cx + 30, cy + 20);  // on both
    // Regions are refreshed from the last button to the first, so the
    // first button's region was added last.
    ASSERT_EQ(m.input.touch_regions.size(), 2u);
    EXPECT_EQ(m.input.touch_regions.back().button, &a.b);
    EXPECT_TRUE(a.b.down);
    EXPECT_FALSE(b.b.down);
    up(1, cx + 30, cy + 20);
    EXPECT_EQ(a.clicks, 1);
    EXPECT_EQ(b.clicks, 0);
    // Disabled, the first loses its region; enabled again, its region comes
    // back last of all at the next touch, and it wins again.
    m.input.disable(a.b);
    EXPECT_EQ(m.input.touch_regions.size(), 1u);
    down(2, cx + 30, cy + 20);
    EXPECT_TRUE(b.b.down);
    up(2, cx + 30, cy + 20);
    EXPECT_EQ(b.clicks, 1);
    m.input.enable(a.b);
    down(3, cx + 30, cy + 20);
    EXPECT_TRUE(a.b.down);
    up(3, cx + 30, cy + 20);
    EXPECT_EQ(a.clicks, 2);
}

TEST_F(Input, DisabledButtonTakesNoTouch) {
    PicBtn p(m, 0, 0);
    m.input.disable(p.b);
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
    down(1, cx + 50, cy + 20);
    EXPECT_FALSE(p.b.down);
    EXPECT_TRUE(m.input.touch_regions.empty());
    up(1, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 0);
    // A button set disabled by hand loses its region at the next touch too.
    m.input.enable(p.b);
    down(2, cx + 50, cy + 20);
    up(2, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 1);
    p.b.disabled = true;
    down(3, cx + 50, cy + 20);
    up(3, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 1);
}

TEST_F(Input, DisabledWhilePressedItBrightensBack) {
    PicBtn p(m, 0, 0);
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
    down(1, cx + 50, cy + 20);
    for (int i = 0; i < 20; ++i) g.frame(16);
    ASSERT_EQ(p.b.brightness, 0.4);
    m.input.disable(p.b);
    up(1, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 0);
    for (int i = 0; i < 20; ++i) g.frame(16);
    EXPECT_EQ(p.b.brightness, 1);
    EXPECT_TRUE(m.input.tinting_buttons.empty());
    // Enabled again, the next press and release click at once.
    m.input.enable(p.b);
    down(2, cx + 50, cy + 20);
    up(2, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 1);
}

TEST_F(Input, ClickThatDisablesItsButtonIsSafe) {
    PicBtn p(m, 0, 0);
    p.b.clicked = [&] { ++p.clicks; m.input.disable(p.b); };
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
    down(1, cx + 50, cy + 20);
    up(1, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 1);
    EXPECT_TRUE(m.input.touch_regions.empty());
}

TEST_F(Input, PressTintDarkensOver24TicksAndBrightensBack) {
    PicBtn p(m, 0, 0);
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
    down(1, cx + 50, cy + 20);
    ASSERT_EQ(m.input.tinting_buttons.size(), 1u);
    g.frame(16);  // 2 ticks: 1 - 2/40
    EXPECT_NEAR(p.b.brightness, 0.95, 1e-12);
    EXPECT_EQ(p.img.color, 0xf3f3f3u);  // round(0.95 * 256) = 243
    for (int i = 0; i < 20; ++i) g.frame(16);
    EXPECT_EQ(p.b.brightness, 0.4);  // stops on its target
    EXPECT_EQ(p.img.color, 0x666666u);  // round(102.4)
    up(1, cx + 50, cy + 20);
    EXPECT_EQ(p.clicks, 1);
    for (int i = 0; i < 11; ++i) g.frame(16);
    EXPECT_LT(p.b.brightness, 1);
    EXPECT_EQ(m.input.tinting_buttons.size(), 1u);
    g.frame(16);
    EXPECT_EQ(p.b.brightness, 1);
    EXPECT_EQ(p.img.color, 0xffffffu);  // 256 held to 255
    EXPECT_TRUE(m.input.tinting_buttons.empty());
}

TEST_F(Input, TextButtonPillLabelAndTint) {
    Button b;
    int clicks = 0;
    b.clicked = [&] { ++clicks; };
    m.input.makeTextButton(b, m.render.login_layer, " OK ");
    ASSERT_NE(b.holder, nullptr);
    ASSERT_NE(b.pill, nullptr);
    ASSERT_NE(b.label, nullptr);
    EXPECT_EQ(b.holder->parent, &m.render.login_layer);
    EXPECT_EQ(b.layer, &m.render.login_layer);
    ASSERT_EQ(b.holder->children.size(), 2u);
    EXPECT_EQ(b.holder->children[0], b.picture);
    EXPECT_EQ(b.holder->children[1], b.label);
    ASSERT_EQ(b.colorable.size(), 1u);
    EXPECT_EQ(b.colorable[0], b.pill);
    EXPECT_GT(b.label->numQuads(), 0u);

    // The pill: a picture of its own, (2 tw + 40) x (2 height + 40) pixels,
    // shown at half size.
    const gfx::Texture* t = b.pill->tex.tex;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->h, 2 * 52 + 40);
    EXPECT_EQ((t->w - 40) % 2, 0);
    EXPECT_GT(t->w, 2 * 35 + 40);
    EXPECT_EQ(b.pill->scale_x, 0.5f);
    EXPECT_FLOAT_EQ(b.pill->pivot_x, t->w / 2.0f);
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
    for (size_t i = 0; i < b.label->numQuads() * 4; ++i) {
        lo = std::min(lo, b.label->verts[i].x);
        hi = std::max(hi, b.label->verts[i].x);
    }
    EXPECT_LT(lo, 0);
    EXPECT_GT(hi, 0);
    EXPECT_NEAR(lo + hi, 0, 14);

    // Placed by its centre; the touch area is the container's bounds.
    b.holder->x = 0;
    b.holder->y = 120;
    double cx = m.render.all_layer.x, cy = m.render.all_layer.y;
    down(1, cx, cy + 120);
    EXPECT_TRUE(b.down);
    g.frame(16);
    EXPECT_EQ(b.pill->color, 0xf3f3f3u);  // the pill takes the tint
    up(1, cx, cy + 120);
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(m.input.touch_regions.size(), 1u);
    EXPECT_NEAR(m.input.touch_regions[0].x2 - m.input.touch_regions[0].x1, t->w / 2.0, 1e-6);
    EXPECT_NEAR(m.input.touch_regions[0].y1, cy + 120 - t->h / 4.0, 1e-6);
}


TEST(ControlSettings, ReadFromTheStoreAtStartUp) {
    // With a mouse the pointer mode (4) is the default and may be stored;
    // on a touch screen only the three touch modes, the arrow by default.
    struct Case { const char* mode; const char* flipped; int want_mode; bool want_flipped; bool mouse = false; };
    for (Case c : {Case{nullptr, nullptr, 2, false}, Case{"1", "yes", 1, true}, Case{"3", "no", 3, false},
                   Case{"4", "YES", 2, false}, Case{"0", "1", 2, false}, Case{"03", "yes ", 2, false},
                   Case{nullptr, nullptr, 4, false, true}, Case{"4", nullptr, 4, false, true},
                   Case{"2", nullptr, 2, false, true}, Case{"5", nullptr, 4, false, true},
                   Case{"x", nullptr, 4, false, true}}) {
        FakePlatform fp;
        fp.has_mouse = c.mouse;
        if (c.mode) fp.store_map["control_mode"] = c.mode;
        if (c.flipped) fp.store_map["flipped_controls"] = c.flipped;
        Shell shell{fp};
        Main m = testMain(fp, shell);
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
        EXPECT_EQ(m.input.control_mode, c.want_mode) << (c.mode ? c.mode : "none");
        EXPECT_EQ(m.input.flipped_controls, c.want_flipped) << (c.flipped ? c.flipped : "none");
        // The layout follows: mirrored, the boost button is on the left.
        EXPECT_EQ(m.input.boost_x < 0, c.want_flipped);
    }
}

// ---- touches and the control modes -------------------------------------------

// An offline game with the player's snake at the arena centre, heading
// along +x, in the given control mode. Touch positions are game units from
// the screen's top-left; c(dx, dy) is relative to the screen centre.
struct Play : Input {
    void start(int mode) {
        m.input.control_mode = static_cast<ControlMode>(mode);
        m.setMaxPoints(411);
        m.arena_radius = 21600;
        m.single_player = true;
        m.snake = m.newSnake(1, m.arena_radius, m.arena_radius, 0, 0);
        m.zoom = 1;
    }
    double cx(double dx) const { return m.screens.half_width + dx; }
    double cy(double dy) const { return m.screens.half_height + dy; }
    void tap(int64_t id, double x, double y) { down(id, x, y); up(id, x, y); }
};

TEST_F(Input, TouchesAreIgnoredForTheFirstEightFrames) {
    GameFixture fresh;
    fresh.m.input.control_mode = mode_finger;
    fresh.m.setMaxPoints(411);
    fresh.m.single_player = true;
    fresh.m.snake = fresh.m.newSnake(1, 100, 100, 0, 0);
    PicBtn p(fresh.m, 0, 0);
    double s = fresh.m.screens.game_scale;
    double bx = (fresh.m.screens.half_width + 50) / s, by = (fresh.m.screens.half_height + 20) / s;
    for (int i = 0; i < 7; ++i) {
        fresh.frame(16);
        fresh.fp.touch_begin(10 + i, bx, by);
        EXPECT_FALSE(p.b.down) << "frame " << i + 1;
        EXPECT_FALSE(fresh.m.input.control_touch_down);
        EXPECT_EQ(fresh.m.input.steer_x, 0);
        EXPECT_TRUE(fresh.m.input.touch_regions.empty());
    }
    fresh.frame(16);  // the eighth frame
    // A touch begun in the early frames ends unknown: nothing happens.
    fresh.fp.touch_end(16, bx, by);
    EXPECT_EQ(p.clicks, 0);
    EXPECT_FALSE(p.b.down);
    fresh.fp.touch_begin(20, bx, by);
    EXPECT_TRUE(p.b.down);
    EXPECT_TRUE(fresh.m.input.control_touch_down);
    EXPECT_EQ(fresh.m.input.steer_x, 50);
}

TEST_F(Play, SteeringPointSnapsToMultiplesOfThreeHalvesUp) {
    start(1);
    // Finger mode: the absolute touch position is snapped, then the centre
    // (427, 240 on this screen) taken off.
    ASSERT_EQ(m.screens.half_width, 427);
    ASSERT_EQ(m.screens.half_height, 240);
    struct Case { double x, y, snapped_x, snapped_y; };
    for (Case c : {Case{430, 240, 429, 240}, Case{430.5, 241.5, 432, 243}, Case{431.4, 238.4, 432, 237},
                   Case{433.5, 244.49, 435, 243}, Case{437, 250, 438, 249}, Case{0, 1.5, 0, 3}}) {
        down(1, c.x, c.y);
        EXPECT_EQ(m.input.steer_x, c.snapped_x - 427) << c.x;
        EXPECT_EQ(m.input.steer_y, c.snapped_y - 240) << c.y;
        up(1, c.x, c.y);
    }
    // The arrow's tip is snapped around the centre: negative halves go up too.
    m.input.control_mode = mode_arrow;
    m.input.arrow_angle = 0;
    double len = m.snake->scale * m.zoom * 39;  // 39 at size 1, zoom 1
    ASSERT_EQ(len, 39);
    down(1, cx(0), cy(0));
    EXPECT_EQ(m.input.steer_x, 39);
    EXPECT_EQ(m.input.steer_y, 0);
    struct Tip { double dx, dy, steer_x, steer_y; };
    for (Tip t : {Tip{-37.5, -1.5, 3, 0}, Tip{-40.5, -4.5, 0, -3}, Tip{-39, 4.4, 0, 3}, Tip{-80, 1.6, -42, 3}}) {
        move(1, cx(t.dx), cy(t.dy));
        EXPECT_EQ(m.input.fingers[0].xx, 39 + t.dx);
        EXPECT_EQ(m.input.steer_x, t.steer_x) << t.dx;
        EXPECT_EQ(m.input.steer_y, t.steer_y) << t.dy;
        EXPECT_DOUBLE_EQ(m.input.arrow_angle, std::atan2(t.steer_y, t.steer_x));
    }
}

TEST_F(Play, FingerModeHoldsOneControlTouch) {
    start(1);
    down(1, cx(59), cy(0));  // 427 + 59 is a multiple of 3
    EXPECT_TRUE(m.input.control_touch_down);
    EXPECT_EQ(m.input.control_touch_id, 1);
    EXPECT_EQ(m.input.steer_x, 59);
    // A second touch neither steers nor ends it.
    down(2, cx(-90), cy(0));
    move(2, cx(-120), cy(30));
    EXPECT_EQ(m.input.steer_x, 59);
    up(2, cx(-120), cy(30));
    EXPECT_TRUE(m.input.control_touch_down);
    move(1, cx(-1), cy(90));
    EXPECT_EQ(m.input.steer_x, -1);
    EXPECT_EQ(m.input.steer_y, 90);
    up(1, cx(-1), cy(90));
    EXPECT_FALSE(m.input.control_touch_down);
    EXPECT_EQ(m.input.steer_y, 90);  // the last point keeps steering
}

TEST_F(Play, JoystickModeSteersFromTheJoystickAndMovesTheKnob) {
    start(3);
    double jx = m.input.joystick_x, jy = m.input.joystick_y;
    down(4, cx(jx + 60), cy(jy));
    move(4, cx(jx), cy(jy - 60));
    EXPECT_EQ(m.input.steer_x, jx);  // joystick_x is a whole number; the centre too
    EXPECT_EQ(m.input.steer_y, jy - 60);
    EXPECT_NEAR(m.render.joystick_knob_image.x, jx, 1e-4);
    EXPECT_NEAR(m.render.joystick_knob_image.y, jy - 24, 1e-4);
    m.steerOffline();
    EXPECT_NEAR(m.snake->wanted_heading, 3 * M_PI / 2, 1e-12);
    EXPECT_EQ(m.snake->turn_direction, 1);
}

TEST_F(Play, ArrowModeMakesOneArrowAndIgnoresASecondTouch) {
    start(2);
    m.input.arrow_angle = M_PI / 2;
    m.snake->scale = 2;
    m.zoom = 0.5;
    PicBtn btn(m, 200, -200);
    down(7, cx(-300), cy(100));
    ASSERT_EQ(m.input.finger_count, 1);
    const Finger& f = m.input.fingers[0];
    EXPECT_EQ(m.input.current_finger, 0);
    EXPECT_TRUE(m.input.had_fingers);
    EXPECT_NEAR(f.xx, 0, 1e-12);
    EXPECT_NEAR(f.yy, 39, 1e-12);  // sc 2 x zoom 0.5 x 39
    EXPECT_EQ(f.ofx, f.xx);
    EXPECT_EQ(f.rx, f.xx);
    EXPECT_EQ(f.sx, -300);
    EXPECT_EQ(f.sy, 100);
    EXPECT_EQ(f.a, 0);
    EXPECT_EQ(m.input.steer_x, 0);
    EXPECT_EQ(m.input.steer_y, 39);
    // A second touch while the arrow is dragged: ignored, also on a button.
    down(8, cx(250), cy(-180));
    EXPECT_FALSE(btn.b.down);
    EXPECT_EQ(m.input.finger_count, 1);
    move(8, cx(0), cy(0));
    up(8, cx(250), cy(-180));
    EXPECT_EQ(btn.clicks, 0);
    EXPECT_EQ(m.input.steer_y, 39);
    // Dragging moves the tip by as much as the touch.
    move(7, cx(-270), cy(100));
    EXPECT_EQ(m.input.steer_x, 30);
    EXPECT_DOUBLE_EQ(m.input.arrow_angle, std::atan2(39, 30));
    up(7, cx(-270), cy(100));
    EXPECT_TRUE(m.input.fingers[0].dead);
    EXPECT_DOUBLE_EQ(m.input.fingers[0].avx, std::cos(m.input.arrow_angle));
    // Released, a new touch makes a second arrow; the first keeps fading.
    down(9, cx(0), cy(0));
    EXPECT_EQ(m.input.finger_count, 2);
    EXPECT_EQ(m.input.current_finger, 1);
}

TEST_F(Play, ArrowsFadeInAndOutAndLeaveTheList) {
    start(2);
    down(1, cx(0), cy(0));
    g.frame(16);
    double t = m.clock.ticks - m.clock.last_ticks;  // 2.6 ticks offline
    EXPECT_NEAR(m.input.fingers[0].a, 0.03 * t, 1e-12);
    for (int i = 0; i < 20; ++i) g.frame(16);
    EXPECT_EQ(m.input.fingers[0].a, 0.85);
    up(1, cx(0), cy(0));
    EXPECT_TRUE(m.input.fingers[0].dead);
    down(2, cx(0), cy(0));  // the newest arrow: the released one now fades fast
    ASSERT_EQ(m.input.finger_count, 2);
    EXPECT_EQ(m.input.current_finger, 1);
    g.frame(16);
    EXPECT_NEAR(m.input.fingers[0].a, 0.85 - 0.06 * t, 1e-12);  // older: 0.06 per tick
    EXPECT_NEAR(m.input.fingers[0].dead_fr, 0.01 * t, 1e-12);
    EXPECT_NEAR(m.input.fingers[1].a, 0.03 * t, 1e-12);
    int frames = 1;
    while (m.input.finger_count == 2 && frames < 20) {
        g.frame(16);
        ++frames;
    }
    EXPECT_EQ(frames, 6);  // 0.85 / (0.06 x 2.6) = 5.4 frames
    ASSERT_EQ(m.input.finger_count, 1);  // the old one is gone; the last took its slot
    EXPECT_EQ(m.input.current_finger, 0);
    EXPECT_FALSE(m.input.fingers[0].dead);
    EXPECT_EQ(m.input.fingers[0].touch_id, 2);
    up(2, cx(0), cy(0));
    double a0 = m.input.fingers[0].a;
    g.frame(16);
    EXPECT_NEAR(m.input.fingers[0].a, a0 - 0.01 * t, 1e-12);  // the current one fades slowly
    for (int i = 0; i < 40 && m.input.finger_count; ++i) g.frame(16);
    EXPECT_EQ(m.input.finger_count, 0);
    EXPECT_EQ(m.input.current_finger, -1);
}

TEST_F(Play, BoostButtonHoldsTheBoostAndItsMovesAreIgnored) {
    start(2);
    double bx = m.screens.half_width + m.input.boost_x, by = m.screens.half_height + m.input.boost_y;
    down(3, bx + 139, by);
    EXPECT_TRUE(m.input.boosting);
    EXPECT_TRUE(m.input.boost_wanted);
    EXPECT_TRUE(m.snake->accelerating);
    EXPECT_EQ(m.input.boost_touch_id, 3);
    EXPECT_EQ(m.input.finger_count, 0);  // nothing else happens with it
    move(3, bx - 300, by - 300);
    EXPECT_EQ(m.input.steer_x, 0);
    g.frame(16);
    EXPECT_NEAR(m.input.boost_opacity, 0.3 + 0.05 * (m.clock.ticks - m.clock.last_ticks), 1e-12);  // from 0.3 by 0.05 per tick
    for (int i = 0; i < 5; ++i) g.frame(16);
    EXPECT_EQ(m.input.boost_opacity, 0.6);
    EXPECT_FLOAT_EQ(m.render.boost_image.alpha, 0.6f);
    up(3, bx - 300, by - 300);
    EXPECT_FALSE(m.input.boosting);
    EXPECT_FALSE(m.input.boost_wanted);
    EXPECT_FALSE(m.snake->accelerating);
    for (int i = 0; i < 5; ++i) g.frame(16);
    EXPECT_EQ(m.input.boost_opacity, 0.3);
    // Just outside 140 units it is an ordinary touch.
    down(4, bx + 140, by);
    EXPECT_FALSE(m.input.boosting);
    EXPECT_EQ(m.input.finger_count, 1);
}

TEST_F(Play, FingerModeHasNoBoostOrFlipButton) {
    start(1);
    down(3, m.screens.half_width + m.input.boost_x, m.screens.half_height + m.input.boost_y);
    EXPECT_FALSE(m.input.boosting);
    EXPECT_TRUE(m.input.control_touch_down);
    up(3, m.screens.half_width + m.input.boost_x, m.screens.half_height + m.input.boost_y);
    tap(4, m.screens.half_width, 32);
    EXPECT_FALSE(m.input.flipped_controls);
}

TEST_F(Play, FlipToggledTwiceStoresYesThenNo) {
    start(3);
    double mmx = m.screens.minimap_x, bsx = m.input.boost_x;
    m.render.locator_time = m.clock.frame_time;
    down(5, m.screens.half_width + 39, 32);
    EXPECT_TRUE(m.input.flipped_controls);
    EXPECT_EQ(g.fp.store_map["flipped_controls"], "yes");
    EXPECT_EQ(m.render.locator_time, 0);
    EXPECT_EQ(m.input.boost_x, -bsx);
    EXPECT_EQ(m.screens.minimap_x, -mmx - 94);
    EXPECT_EQ(m.input.finger_count, 0);
    EXPECT_FALSE(m.input.control_touch_down);
    up(5, m.screens.half_width + 39, 32);
    tap(6, m.screens.half_width, 32 - 39);
    EXPECT_FALSE(m.input.flipped_controls);
    EXPECT_EQ(g.fp.store_map["flipped_controls"], "no");
    EXPECT_EQ(m.input.boost_x, bsx);
    tap(7, m.screens.half_width, 32 + 40);  // 40 away: not the flip button
    EXPECT_FALSE(m.input.flipped_controls);
}

TEST_F(Play, DoubleTapBoostsWhileTheSecondTapIsHeld) {
    start(2);
    struct Case { double gap_ms, dx, drag; bool boosts; };
    for (Case c : {Case{300, 50, 0, true}, Case{399, 91, 0, true}, Case{400, 10, 0, false},
                   Case{300, 92, 0, false}, Case{300, 50, 41, false}, Case{300, 50, 40, true}}) {
        m.input.last_tap_time = 0;
        m.input.last_tap_x = m.input.last_tap_y = 2147483647;
        double x = cx(-200), y = cy(-100);
        down(1, x, y);
        move(1, x + c.drag, y);
        up(1, x + c.drag, y);
        g.fp.now_ms += c.gap_ms;
        down(2, x + c.dx, y);
        EXPECT_EQ(m.input.double_tap_boost, c.boosts) << c.gap_ms << " " << c.dx << " " << c.drag;
        EXPECT_EQ(m.input.boost_wanted, c.boosts);
        up(2, x + c.dx, y);
        EXPECT_FALSE(m.input.boost_wanted);  // the release ends it
        EXPECT_FALSE(m.input.double_tap_boost);
        g.fp.now_ms += 1000;
    }
}

TEST_F(Play, DoubleTapNeedsAGameAndAnUntakenTouch) {
    start(1);
    m.single_player = false;  // no game: neither offline nor connected
    tap(1, 100, 100);
    g.fp.now_ms += 100;
    down(2, 100, 100);
    EXPECT_FALSE(m.input.boost_wanted);
    up(2, 100, 100);
    // Online with the connection up is a game.
    m.net.connected = true;
    g.fp.now_ms += 1000;
    tap(7, 100, 100);
    g.fp.now_ms += 100;
    down(8, 100, 100);
    EXPECT_TRUE(m.input.boost_wanted);
    up(8, 100, 100);
    EXPECT_FALSE(m.input.boost_wanted);
    m.net.connected = false;
    g.fp.now_ms += 1000;
    // A button's touch does not count; a disabled button's does.
    m.single_player = true;
    PicBtn b(m, -400, -230);
    double bx = m.screens.half_width - 380, by = m.screens.half_height - 220;
    tap(3, bx, by);
    g.fp.now_ms += 100;
    down(4, bx, by);
    EXPECT_FALSE(m.input.boost_wanted);
    up(4, bx, by);
    m.input.disable(b.b);
    g.fp.now_ms += 1000;
    tap(5, bx, by);
    g.fp.now_ms += 100;
    down(6, bx, by);
    EXPECT_TRUE(m.input.boost_wanted);
    EXPECT_TRUE(m.input.double_tap_boost);
}

TEST_F(Play, BoostReleaseEndsADoubleTapBoost) {
    start(3);
    double bx = m.screens.half_width + m.input.boost_x, by = m.screens.half_height + m.input.boost_y;
    // A double tap, its second touch held ...
    tap(1, cx(-200), cy(-100));
    g.fp.now_ms += 100;
    down(2, cx(-200), cy(-100));
    ASSERT_TRUE(m.input.double_tap_boost);
    // ... then the boost button: the double tap's release leaves it on.
    down(3, bx, by);
    EXPECT_FALSE(m.input.double_tap_boost);
    up(2, cx(-200), cy(-100));
    EXPECT_TRUE(m.input.boost_wanted);
    up(3, bx, by);
    EXPECT_FALSE(m.input.boost_wanted);
    // The other way round: boost held, then a double tap; the boost
    // release switches it off even so.
    g.fp.now_ms += 1000;
    down(4, bx, by);
    tap(5, cx(-200), cy(-100));
    g.fp.now_ms += 100;
    down(6, cx(-200), cy(-100));
    EXPECT_TRUE(m.input.double_tap_boost);
    up(4, bx, by);
    EXPECT_FALSE(m.input.boost_wanted);
}

TEST_F(Play, UnknownTouchIdsDoNothing) {
    start(1);
    tap(1, 100, 100);
    g.fp.now_ms += 100;
    down(2, 100, 100);
    ASSERT_TRUE(m.input.boost_wanted);
    move(99, 300, 300);
    up(99, 300, 300);
    EXPECT_TRUE(m.input.boost_wanted);
    EXPECT_EQ(m.input.last_tap_x, 100);
    // Ids are 64-bit: two that share their low 32 bits stay apart.
    up(2, 100, 100);
    int64_t a = (int64_t{1} << 40) + 5, b = (int64_t{2} << 40) + 5;
    down(a, cx(60), cy(0));
    down(b, cx(-60), cy(0));
    up(b, cx(-60), cy(0));
    EXPECT_TRUE(m.input.control_touch_down);
    up(a, cx(60), cy(0));
    EXPECT_FALSE(m.input.control_touch_down);
}

TEST_F(Play, SpaceHoldsABoostThroughTheBoostButtonsRules) {
    start(1);
    ASSERT_TRUE(static_cast<bool>(g.fp.events.key));
    g.fp.events.key(key_boost, true);
    EXPECT_TRUE(m.input.boosting);
    EXPECT_TRUE(m.input.boost_wanted);
    EXPECT_TRUE(m.snake->accelerating);
    g.fp.events.key(key_boost, false);
    EXPECT_FALSE(m.input.boosting);
    EXPECT_FALSE(m.input.boost_wanted);
    // Space and the boost button together: the boost lasts until both let go.
    m.input.control_mode = mode_arrow;
    g.fp.events.key(key_boost, true);
    down(3, m.screens.half_width + m.input.boost_x, m.screens.half_height + m.input.boost_y);
    up(3, m.screens.half_width + m.input.boost_x, m.screens.half_height + m.input.boost_y);
    EXPECT_TRUE(m.input.boost_wanted);
    g.fp.events.key(key_boost, false);
    EXPECT_FALSE(m.input.boost_wanted);
    // Not in the skin chooser, nor without a live snake.
    m.screens.choosing_skin = true;
    g.fp.events.key(key_boost, true);
    EXPECT_FALSE(m.input.boosting);
    g.fp.events.key(key_boost, false);
    m.screens.choosing_skin = false;
    m.snake->dead = true;
    g.fp.events.key(key_boost, true);
    EXPECT_FALSE(m.input.boost_wanted);
}

TEST_F(Play, UpAndWBoostBesideSpace) {
    start(2);
    g.fp.key(key_up, true);
    EXPECT_TRUE(m.input.boosting);
    EXPECT_TRUE(m.snake->accelerating);
    g.fp.key(key_boost, true);
    g.fp.key(key_up, false);
    EXPECT_TRUE(m.input.boost_wanted);  // Space still holds it
    g.fp.key(key_boost, false);
    EXPECT_FALSE(m.input.boost_wanted);
    EXPECT_FALSE(m.input.boosting);
}

// ---- the pointer mode ---------------------------------------------------------------

TEST_F(Play, PointerModeHeadsTowardThePointerAndAPressBoosts) {
    start(4);
    const double pi = M_PI;
    ASSERT_EQ(m.screens.half_width, 427);  // 1280 x 720: the centre at (427, 240) game units
    ASSERT_EQ(m.screens.half_height, 240);
    // The pointer at (487, 210): on the 3-unit grid 59 right of and 30
    // above the centre; the heading toward it turns the short way (left, dir 1).
    g.fp.pointer(px(487), px(210));
    EXPECT_EQ(m.input.steer_x, 59);
    EXPECT_EQ(m.input.steer_y, -30);
    g.frame(16);
    EXPECT_NEAR(m.snake->wanted_heading, 2 * pi - std::atan2(30, 59), 1e-9);
    EXPECT_EQ(m.snake->turn_direction, 1);
    // Snapped like a finger-mode touch: 398.6 goes to 399 (-28 from the
    // centre), 241.6 to 243 (+3); within 16 units of the centre the heading stays.
    g.fp.pointer(px(398.6), px(241.6));
    EXPECT_EQ(m.input.steer_x, -28);
    EXPECT_EQ(m.input.steer_y, 3);
    g.fp.pointer(px(436), px(231));
    double wang = m.snake->wanted_heading;
    g.frame(16);
    EXPECT_EQ(m.snake->wanted_heading, wang);

    // A press anywhere holds a boost while it lasts: no arrow, no control
    // touch, not the double tap.
    down(1, cx(200), cy(100));
    EXPECT_TRUE(m.input.boosting);
    EXPECT_TRUE(m.snake->accelerating);
    EXPECT_EQ(m.input.finger_count, 0);
    EXPECT_FALSE(m.input.control_touch_down);
    move(1, cx(100), cy(0));
    up(1, cx(100), cy(0));
    EXPECT_FALSE(m.input.boosting);
    EXPECT_FALSE(m.input.boost_wanted);
    down(2, cx(100), cy(0));  // a second press soon after is no double tap
    up(2, cx(100), cy(0));
    EXPECT_FALSE(m.input.double_tap_boost);
    EXPECT_FALSE(m.input.boost_wanted);
}

TEST_F(Play, PointerSteersOnlyInPointerModeAndInPlay) {
    struct Case { int mode; bool chooser, dead; bool steers; };
    for (Case c : {Case{4, false, false, true}, Case{1, false, false, false}, Case{2, false, false, false},
                   Case{3, false, false, false}, Case{4, true, false, false}, Case{4, false, true, false}}) {
        m.resetGame();
        start(c.mode);
        m.input.steer_x = m.input.steer_y = 0;
        m.screens.choosing_skin = c.chooser;
        m.snake->dead = c.dead;
        g.fp.pointer(px(516), px(285));  // 89 right of and 45 below the centre, on the grid
        EXPECT_EQ(m.input.steer_x == 89 && m.input.steer_y == 45, c.steers) << c.mode << c.chooser << c.dead;
        if (!c.steers) {
            EXPECT_EQ(m.input.steer_x, 0) << c.mode;
        }
        m.screens.choosing_skin = false;
    }
}

// ---- the turn keys --------------------------------------------------------------------

TEST_F(Play, TurnKeysTurnAtTheSnakesOwnRateInEveryMode) {
    const double pi = M_PI;
    for (int mode : {1, 2, 3, 4}) {
        m.resetGame();  // the last round's snake leaves the arena
        start(mode);
        Snake& s = *m.snake;
        s.heading = s.wanted_heading = 1.0;
        s.size_turn_factor = 0.8;  // a grown snake turns slower
        s.speed_turn_factor = 1;
        m.input.last_steer_x = m.input.steer_x;
        m.input.last_steer_y = m.input.steer_y;
        // One frame of 16 ms offline: 2 ticks, times 1.3. The snake's turn
        // step is snake_turn_rate (0.033) per tick, times its size and speed factors.
        double step = 0.033 * 2 * 1.3 * s.size_turn_factor * s.speed_turn_factor;
        g.fp.key(key_right, true);
        g.frame(16);
        EXPECT_NEAR(m.input.key_angle, 1.0 + step, 1e-9) << mode;
        // The heading goes through the steering point like any input.
        double a = mode == 2 ? m.input.arrow_angle : mode == 3 ? std::atan2(m.input.steer_y - m.input.joystick_y, m.input.steer_x - m.input.joystick_x) : std::atan2(m.input.steer_y, m.input.steer_x);
        EXPECT_NEAR(a, 1.0 + step, 1e-9) << mode;
        EXPECT_NEAR(s.wanted_heading, 1.0 + step, 1e-9) << mode;
        EXPECT_EQ(s.turn_direction, 2) << mode;  // clockwise on the screen
        // The snake keeps up: its own turn rate is the keys' rate.
        EXPECT_NEAR(s.heading, s.wanted_heading, 1e-9) << mode;
        // Both keys: no turn. Left alone: the other way.
        g.fp.key(key_left, true);
        g.frame(16);
        EXPECT_NEAR(s.wanted_heading, 1.0 + step, 1e-9) << mode;
        g.fp.key(key_right, false);
        step = 0.033 * 2 * 1.3 * s.size_turn_factor * s.speed_turn_factor;
        double from = m.input.key_angle;
        g.frame(16);
        EXPECT_NEAR(m.input.key_angle, from - step, 1e-9) << mode;
        EXPECT_EQ(s.turn_direction, 1) << mode;
        // Released: the point stays, so the heading does.
        g.fp.key(key_left, false);
        double steer_x = m.input.steer_x, steer_y = m.input.steer_y;
        g.frame(16);
        EXPECT_EQ(m.input.steer_x, steer_x);
        EXPECT_EQ(m.input.steer_y, steer_y);
        EXPECT_FALSE(m.input.key_steering);
    }
    // Across zero the heading stays in [0, 2pi).
    m.resetGame();
    start(1);
    m.snake->heading = m.snake->wanted_heading = 0.01;
    m.snake->speed_turn_factor = 1;
    g.fp.key(key_left, true);
    g.frame(16);
    EXPECT_GT(m.input.key_angle, 2 * pi - 0.2);
    EXPECT_LT(m.input.key_angle, 2 * pi);
    g.fp.key(key_left, false);
}

TEST_F(Play, TurnKeysOnlineSendTheHeadingByTheOnlineRules) {
    start(1);
    m.single_player = false;
    m.net.protocol_version = 7;
    m.net.heading_time = 0;
    m.net.sent_heading = -12345;
    Snake& s = *m.snake;
    s.heading = s.wanted_heading = 0.5;
    s.speed_turn_factor = 1;
    m.input.last_steer_x = m.input.steer_x;
    m.input.last_steer_y = m.input.steer_y;
    // Online a frame of 16 ms is 2 ticks (no offline speed-up).
    double step = 0.033 * 2 * s.size_turn_factor * s.speed_turn_factor;
    g.fp.key(key_right, true);
    g.frame(16);
    int64_t want = static_cast<int64_t>(251 * (0.5 + step) / (2 * M_PI));
    EXPECT_EQ(m.net.sent_heading, want);
    EXPECT_EQ(s.wanted_heading, 0.5);  // online nothing turns locally
    // 16 ms later the input has moved again, but the next heading waits for 100 ms.
    double sent_at = m.net.heading_time;
    g.frame(16);
    EXPECT_TRUE(m.net.heading_wanted);
    EXPECT_EQ(m.net.heading_time, sent_at);
    g.fp.key(key_right, false);
    for (int i = 0; i < 6; ++i) g.frame(16);
    EXPECT_FALSE(m.net.heading_wanted);
    EXPECT_GT(m.net.heading_time, sent_at + 100);
}

TEST_F(Play, TurnKeysNeedAGame) {
    start(1);
    m.input.steer_x = m.input.steer_y = 0;
    m.screens.choosing_skin = true;
    g.fp.key(key_right, true);
    g.frame(16);
    EXPECT_EQ(m.input.steer_x, 0);
    m.screens.choosing_skin = false;
    m.snake->dead = true;
    g.frame(16);
    EXPECT_EQ(m.input.steer_x, 0);
    EXPECT_FALSE(m.input.key_steering);
    g.fp.key(key_right, false);
}

TEST_F(Play, SetAccelerationIsIgnoredInTheSkinChooser) {
    start(2);
    m.screens.choosing_skin = true;
    m.input.setBoost(true, m.inputSituation());
    EXPECT_FALSE(m.input.boost_wanted);
    EXPECT_FALSE(m.snake->accelerating);
    m.screens.choosing_skin = false;
    m.single_player = false;  // online: only the wish changes
    m.input.setBoost(true, m.inputSituation());
    EXPECT_TRUE(m.input.boost_wanted);
    EXPECT_FALSE(m.snake->accelerating);
}

TEST_F(Play, ControllerSteersAndBoostsLikeTheControls) {
    start(3);
    ASSERT_TRUE(static_cast<bool>(g.fp.events.stick));
    g.fp.events.stick(0.1, 0.1);  // in the dead zone: nothing
    EXPECT_FALSE(m.input.control_touch_down);
    g.fp.events.stick(0, -1);
    EXPECT_TRUE(m.input.control_touch_down);
    EXPECT_EQ(m.input.steer_x, m.input.joystick_x);
    EXPECT_EQ(m.input.steer_y, m.input.joystick_y - 90);
    EXPECT_NEAR(m.render.joystick_knob_image.y, m.input.joystick_y - 24, 1e-4);
    // While the stick holds the control, a finger does not steer.
    down(1, cx(0), cy(0));
    EXPECT_EQ(m.input.steer_y, m.input.joystick_y - 90);
    up(1, cx(0), cy(0));
    g.fp.events.stick(1, 0);
    EXPECT_EQ(m.input.steer_x, m.input.joystick_x + 90);
    EXPECT_EQ(m.input.steer_y, m.input.joystick_y);
    g.fp.events.stick(0, 0);
    EXPECT_FALSE(m.input.control_touch_down);
    // Arrow mode: the arrow points along the stick.
    m.input.control_mode = mode_arrow;
    m.input.arrow_angle = 0;
    g.fp.events.stick(0, 1);
    ASSERT_EQ(m.input.finger_count, 1);
    EXPECT_NEAR(m.input.arrow_angle, M_PI / 2, 1e-12);
    EXPECT_EQ(m.input.steer_x, 0);
    EXPECT_EQ(m.input.steer_y, 45);
    g.fp.events.stick(-0.7, 0.7);
    EXPECT_NEAR(m.input.arrow_angle, 3 * M_PI / 4, 0.05);
    g.fp.events.stick(0, 0);
    EXPECT_TRUE(m.input.fingers[0].dead);
    // Its boost holds like Space.
    g.fp.events.key(key_pad_boost, true);
    EXPECT_TRUE(m.input.boost_wanted);
    g.fp.events.key(key_boost, true);
    g.fp.events.key(key_pad_boost, false);
    EXPECT_TRUE(m.input.boost_wanted);
    g.fp.events.key(key_boost, false);
    EXPECT_FALSE(m.input.boost_wanted);
}

TEST_F(Play, ResetDropsTheTouchStateAndTheBoost) {
    start(2);
    down(1, m.screens.half_width + m.input.boost_x, m.screens.half_height + m.input.boost_y);
    down(2, cx(0), cy(0));
    g.frame(16);
    m.resetGame();
    EXPECT_FALSE(m.input.boosting);
    EXPECT_EQ(m.input.boost_opacity, 0);
    EXPECT_EQ(m.input.finger_count, 0);
    EXPECT_EQ(m.input.current_finger, -1);
    EXPECT_FALSE(m.input.control_touch_down);
    EXPECT_FALSE(m.input.double_tap_boost);
    EXPECT_FALSE(m.input.boost_wanted);
    EXPECT_FALSE(m.net.sent_boost);
    g.frame(16);
    EXPECT_EQ(m.input.boost_opacity, 0.3);  // lifted to its floor by the next frame
    // Touches held over the reset end harmlessly.
    up(1, 0, 0);
    up(2, 0, 0);
    EXPECT_FALSE(m.input.boost_wanted);
}


// ---- player steering ---------------------------------------------------------------

TEST_F(Play, OfflineSteeringPicksTheHeadingAndTheShorterSide) {
    start(1);
    struct Case {
        int mode;
        double steer_x, steer_y, arrow_angle, ang;
        bool turns;
        double wang;
        int dir;
    };
    const double pi = M_PI;
    for (Case c : {
             // Within 16 units the wanted heading stays what it is (0.7),
             // though the turn's side is set for it.
             Case{1, 10, 0, 0, 0, true, 0.7, 2},
             Case{1, 16, 0, 0, 0, true, 0.7, 2},         // d2 = 256 is not beyond it
             Case{1, -30, 0, 0, 0, true, pi, 2},         // exactly pi counts as positive
             Case{1, 0, 30, 0, 0, true, pi / 2, 2},
             Case{1, 0, -30, 0, 0, true, 3 * pi / 2, 1},  // into [0, 2pi), turning the short way
             Case{1, 30, 3, 0, 6.2, true, std::atan2(3, 30), 2},  // across 0
             Case{2, 0, 0, -0.5, 0, true, 2 * pi - 0.5, 1},
             Case{2, 0, 0, 7.0, 0, true, 7.0 - 2 * pi, 2},
             Case{1, 30, 0, 0, 0, false, 0.7, 0},        // already heading there: nothing changes
         }) {
        m.input.control_mode = static_cast<ControlMode>(c.mode);
        m.input.arrow_angle = c.arrow_angle;
        Snake& sn = *m.snake;
        sn.heading = c.ang;
        sn.wanted_heading = 0.7;
        sn.turn_direction = 0;
        sn.eye_angle = 0.25;
        m.input.last_steer_x = m.input.last_steer_y = 12345;  // the input moved
        m.input.steer_x = c.steer_x;
        m.input.steer_y = c.steer_y;
        m.steerOffline();
        std::string at = std::to_string(c.mode) + ": " + std::to_string(c.steer_x) + "," + std::to_string(c.steer_y);
        if (c.turns) {
            EXPECT_NEAR(sn.wanted_heading, c.wang, 1e-12) << at;
            EXPECT_EQ(sn.turn_direction, c.dir) << at;
        } else {
            EXPECT_EQ(sn.turn_direction, 0) << at;
        }
        if (c.mode == 1 && c.steer_x * c.steer_x + c.steer_y * c.steer_y <= 256) {
            EXPECT_EQ(sn.eye_angle, 0.25) << at;  // the eyes keep their look too
        } else {
            EXPECT_NE(sn.eye_angle, 0.25) << at;
        }
        EXPECT_EQ(m.input.last_steer_x, c.steer_x);
    }
}

TEST_F(Play, OfflineSteeringWaitsForTheInputToMove) {
    start(1);
    m.input.steer_x = 0;
    m.input.steer_y = 60;
    m.steerOffline();
    EXPECT_NEAR(m.snake->wanted_heading, M_PI / 2, 1e-12);
    // The snake's wanted heading changes otherwise; the same input does not
    // touch it again.
    m.snake->wanted_heading = 0.1;
    m.snake->turn_direction = 0;
    m.steerOffline();
    EXPECT_EQ(m.snake->wanted_heading, 0.1);
    EXPECT_EQ(m.snake->turn_direction, 0);
    // Through the loop: a touch steers at the next frame.
    down(1, cx(0), cy(-60));
    EXPECT_EQ(m.input.steer_x, -1);  // 427 snaps to 426
    g.frame(16);
    EXPECT_NEAR(m.snake->wanted_heading, std::atan2(-60, -1) + 2 * M_PI, 1e-12);
}

TEST_F(Play, HeadingValueQuantisation) {
    start(1);
    struct Case { int version; double angle; int64_t value; };
    const double two_pi = 2 * M_PI;
    for (Case c : {Case{7, 0, 0}, Case{7, M_PI, 125}, Case{7, M_PI / 2, 62}, Case{7, two_pi - 1e-9, 250},
                   Case{7, std::nextafter(two_pi, 0.0), 250}, Case{7, two_pi, 0}, Case{7, -1e-17, 0},
                   Case{7, -0.01, 250}, Case{5, 1.0, 39}, Case{4, M_PI / 2, 4194303},
                   Case{4, M_PI, 8388607}, Case{4, two_pi - 1e-12, 16777214}, Case{2, 0, 0}}) {
        m.net.protocol_version = c.version;
        EXPECT_EQ(m.net.headingValue(c.angle), c.value) << c.version << " " << c.angle;
    }
    // No angle at all gives a command byte.
    m.net.protocol_version = 7;
    for (double a = -7; a < 14; a += 0.001) {
        int64_t v = m.net.headingValue(a);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 250) << a;
    }
}

TEST_F(Play, OnlineHeadingAtMostEvery100msAndOnlyWhenItChanges) {
    start(1);
    m.single_player = false;
    m.net.protocol_version = 7;
    m.clock.frame_time = 50000;
    m.net.heading_time = 0;
    m.net.sent_heading = -12345;
    m.input.steer_x = -30;
    m.input.steer_y = 0;
    SteeringToSend s = m.steerOnline();
    EXPECT_TRUE(s.heading);
    EXPECT_EQ(s.heading_value, 125u);
    EXPECT_EQ(m.net.sent_heading, 125);
    EXPECT_NEAR(m.snake->eye_angle, M_PI, 1e-12);
    EXPECT_EQ(m.snake->wanted_heading, 0);  // online nothing is turned here
    // Moved 50 ms later: wanted, but held back until 100 ms have passed.
    m.clock.frame_time += 50;
    m.input.steer_y = 30;
    s = m.steerOnline();
    EXPECT_FALSE(s.heading);
    EXPECT_TRUE(m.net.heading_wanted);
    m.clock.frame_time += 50;  // exactly 100: not more than 100
    EXPECT_FALSE(m.steerOnline().heading);
    m.clock.frame_time += 1;
    s = m.steerOnline();
    EXPECT_TRUE(s.heading);
    EXPECT_EQ(s.heading_value, static_cast<uint32_t>(251 * (M_PI * 0.75) / (2 * M_PI)));
    EXPECT_FALSE(m.net.heading_wanted);
    // A move that quantises the same sends nothing.
    m.clock.frame_time += 200;
    m.input.steer_y = 29.9;
    s = m.steerOnline();
    EXPECT_FALSE(s.heading);
    EXPECT_EQ(m.input.last_steer_y, 29.9);
    EXPECT_EQ(m.net.sent_heading, 94);
    // Not moved: nothing considered.
    m.clock.frame_time += 200;
    double last = m.net.heading_time;
    EXPECT_FALSE(m.steerOnline().heading);
    EXPECT_EQ(m.net.heading_time, last);
}

TEST_F(Play, OnlineBoostAtMostEvery150ms) {
    start(2);
    m.single_player = false;
    m.clock.frame_time = 50000;
    m.net.boost_time = 0;
    m.input.setBoost(true, m.inputSituation());
    SteeringToSend s = m.steerOnline();
    EXPECT_TRUE(s.boost);
    EXPECT_TRUE(s.boost_on);
    EXPECT_TRUE(m.net.sent_boost);
    // Released 100 ms later: sent once 150 ms have passed, as the state then.
    m.clock.frame_time += 100;
    m.input.setBoost(false, m.inputSituation());
    EXPECT_FALSE(m.steerOnline().boost);
    m.clock.frame_time += 50;
    EXPECT_FALSE(m.steerOnline().boost);
    m.clock.frame_time += 1;
    s = m.steerOnline();
    EXPECT_TRUE(s.boost);
    EXPECT_FALSE(s.boost_on);
    // Pressed and released again within 150 ms: the state is what was sent,
    // so nothing goes out at all.
    m.clock.frame_time += 40;
    m.input.setBoost(true, m.inputSituation());
    EXPECT_FALSE(m.steerOnline().boost);
    m.clock.frame_time += 40;
    m.input.setBoost(false, m.inputSituation());
    m.clock.frame_time += 500;
    EXPECT_FALSE(m.steerOnline().boost);
    EXPECT_FALSE(m.net.sent_boost);
}

TEST_F(Play, OnlineSteeringNeedsThePlayersSnakeAndRunsFromTheLoop) {
    start(1);
    m.single_player = false;
    m.snake = nullptr;
    m.input.steer_x = 50;
    EXPECT_FALSE(m.steerOnline().heading);
    EXPECT_FALSE(m.net.heading_wanted);
    m.snake = m.newSnake(1, 100, 100, 0, 0);
    m.net.sent_heading = -12345;
    m.net.heading_time = 0;
    g.frame(16);
    EXPECT_EQ(m.net.sent_heading, 0);      // decided by the loop's steering phase
    EXPECT_EQ(m.input.last_steer_x, 50);
    // sent_heading outlives a reset, so a new game's first heading equal to the
    // last one is not sent again.
    m.resetGame();
    EXPECT_EQ(m.net.sent_heading, 0);
}

}  // namespace
