// The heads-up display: its layer, the leaderboard rows, the day's longest,
// the length and rank lines, the minimap locator, the controls and the
// steering arrows.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/game_fixture.hpp"
#include "support/msg_writer.hpp"

namespace {

// Shared set-up for the display tests: a running game that has passed its first frames, with the
// point limit and arena radius set by hand. Tests either call a lay function directly and inspect
// its batch, or call playOffline and let frames do the laying.
struct Hud : ::testing::Test {
    GameFixture g;
    // Bound to the game inside g, so g has to stay declared before it: members are initialised in
    // the order of declaration.
    Main& m = g.m;

    Hud() {
        for (int i = 0; i < 8; ++i) g.frame(16);
        m.setMaxPoints(411);
        m.arena_radius = 21600;
    }
    // Starts a one-player game without a server, in the given control mode. The snake's head goes
    // to (arena_radius, arena_radius), which is the middle of the arena, so its locator dot
    // belongs at the middle of the minimap.
    void playOffline(int mode) {
        m.input.control_mode = static_cast<ControlMode>(mode);
        m.single_player = true;
        m.snake = m.newSnake(1, m.arena_radius, m.arena_radius, 0, 0);
        // These tests set the rank and count by hand: the made-up board's
        // updates stay out of them.
        m.offline.last_board_update_time = std::numeric_limits<double>::infinity();
    }
};

// Quads [from, from + n) of a batch: the smallest x and y of their corners,
// the largest x, and the opacity byte of the first.
struct Span {
    // The limits start inside out, so the first corner looked at replaces them all. The lower edge
    // isn't tracked.
    float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f;
    uint32_t alpha = 0, rgba = 0;
};
// Measures a run of quads by walking their corners, four vertices to a quad. The colour comes from
// the first vertex of quad from alone, so that quad must exist even if n is 0, and a run of mixed
// colours reports just its first.
Span span(const gfx::Batch& b, size_t from, size_t n) {
    Span s;
    for (size_t q = from; q < from + n; ++q) {
        for (size_t k = 0; k < 4; ++k) {
            const gfx::Vertex& v = b.verts[q * 4 + k];
            s.x1 = std::min(s.x1, v.x);
            s.y1 = std::min(s.y1, v.y);
            s.x2 = std::max(s.x2, v.x);
        }
    }
    s.rgba = b.verts[from * 4].rgba;
    // The opacity is the top byte of the packed colour, with red in the lowest, then green and
    // blue.
    s.alpha = s.rgba >> 24;
    return s;
}

// Each character is laid as two quads.
size_t quads(const std::string& text) { return text.size() * 2; }

// The children are compared as pointers in sequence, so a piece added, removed or moved within the
// layer fails here. The minimap and its locator start hidden, and showGame is what reveals them.
TEST_F(Hud, StatsLayerHoldsTheDisplayInOrder) {
    const std::vector<gfx::Node*> want{&m.render.minimap_image, &m.render.locator_image,       &m.render.leaderboard_batch,
                                       &m.render.longest_batch, &m.render.length_batch, &m.render.boost_image,
                                       &m.render.joystick_base_image, &m.render.joystick_knob_image, &m.render.flip_image, m.screens.menu_button.holder};
    EXPECT_EQ(m.render.stats_layer.children, want);
    EXPECT_FALSE(m.render.minimap_image.visible);
    EXPECT_FALSE(m.render.locator_image.visible);
    EXPECT_FLOAT_EQ(m.render.minimap_image.alpha, 0.7f);
    EXPECT_FLOAT_EQ(m.render.locator_image.alpha, 0.5f);
    EXPECT_GT(std::fabs(m.render.locator_image.x), 1e6f);  // parked far off until placed
    m.screens.showGame();
    EXPECT_TRUE(m.render.minimap_image.visible);
    EXPECT_TRUE(m.render.locator_image.visible);
}

TEST_F(Hud, ControlsShownByModeAtGameStart) {
    struct Case { int mode; bool buttons, stick; };
    // Mode 2 shows the two buttons, mode 3 the buttons and the joystick, and modes 1 and 4 none of
    // them. Running them on one game also shows that a later mode hides what an earlier one had
    // shown.
    for (Case c : {Case{1, false, false}, Case{2, true, false}, Case{3, true, true}, Case{4, false, false}}) {
        m.input.control_mode = static_cast<ControlMode>(c.mode);
        // The knob is pushed away first, so finding it on the base afterwards proves that
        // showGameControls moved it, even in the modes where it stays hidden.
        m.render.joystick_knob_image.x = 999;
        m.render.joystick_knob_image.y = 999;
        m.render.showGameControls();
        EXPECT_EQ(m.render.boost_image.visible, c.buttons) << c.mode;
        EXPECT_EQ(m.render.flip_image.visible, c.buttons) << c.mode;
        EXPECT_FLOAT_EQ(m.render.flip_image.alpha, 0.21f);
        EXPECT_EQ(m.render.joystick_base_image.visible, c.stick) << c.mode;
        EXPECT_EQ(m.render.joystick_knob_image.visible, c.stick) << c.mode;
        EXPECT_FLOAT_EQ(m.render.joystick_knob_image.x, static_cast<float>(m.input.joystick_x));  // the knob back on the base
        EXPECT_FLOAT_EQ(m.render.joystick_knob_image.y, static_cast<float>(m.input.joystick_y));
    }
}

// A row is a name, a length, a colour index and whether it is the player's. The batch holds, row
// after row, the number, the name and the length, and q walks through it in that order at two
// quads a character.
TEST_F(Hud, LeaderboardRowsLayoutAndOpacities) {
    // The player in row 3.
    std::vector<LeaderRow> rows{{"ab", 123, 0, false}, {"cd", 45, 5, false}, {"me", 7, 2, true}, {"ef", 9, 3, false}};
    // Cleared first, so that the check after the call shows that laying the board asks for the
    // length and rank lines to be laid again.
    m.length_lines_stale = false;
    m.render.layLeaderboard(rows);
    EXPECT_TRUE(m.length_lines_stale);
    const gfx::Batch& b = m.render.leaderboard_batch;
    const double s = 11 / m.render.glyph_size;  // glyph scale; each glyph has a 6-pixel margin
    const uint32_t want_alpha[] = {194, 163, 255, 111};  // 0.763, 0.641, 1, 0.437 of 255
    size_t q = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        int n = static_cast<int>(i) + 1;
        std::string num = "#" + std::to_string(n), len = std::to_string(rows[i].length);
        // Rows are 14 units apart, the first at 5, so row 3 is at 5 + 28 = 33. The quad's edge
        // lies a further 6 * s up because the glyph's margin is part of the quad.
        double top = 5 + 14 * (n - 1) - 6 * s;
        Span a = span(b, q, quads(num));
        // Numbers start at -28 and names at 0. The margin pushes each quad's left edge 6 * s
        // further left.
        EXPECT_NEAR(a.x1, -28 - 6 * s, 1e-4) << n;
        EXPECT_NEAR(a.y1, top, 1e-4) << n;
        // The byte may be off by one, which leaves room for rounding or cutting off the fraction:
        // 0.763 * 255 is 194.6.
        EXPECT_NEAR(a.alpha, want_alpha[i], 1) << n;
        q += quads(num);
        Span nm = span(b, q, quads(std::string(rows[i].name)));
        EXPECT_NEAR(nm.x1, -6 * s, 1e-4) << n;
        EXPECT_NEAR(nm.y1, top, 1e-4);
        q += quads(std::string(rows[i].name));
        Span l = span(b, q, quads(len));
        EXPECT_NEAR(l.x2, 173 + 6 * s, 1e-3) << n;  // right-aligned at 173
        EXPECT_EQ(l.alpha, a.alpha);
        q += quads(len);
    }
    // The four rows come to 14 + 12 + 10 + 10 = 46 quads. Equality here means nothing was laid
    // beyond the pieces walked above.
    EXPECT_EQ(b.numQuads(), q);
    // The player's row in its colour at full strength: colour index 2 is 128, 208, 208.
    Span mine = span(b, quads("#1ab123") + quads("#2cd45"), 1);
    // The two rows before the player's take 14 + 12 = 26 quads, so quad 26 is the first of its
    // "#3".
    EXPECT_EQ(mine.rgba, 128u | (208u << 8) | (208u << 16) | (255u << 24));
    // Row 10 at about 0.18; a new board replaces the old one at once.
    std::vector<LeaderRow> ten(10, LeaderRow{"x", 1, 0, false});
    m.render.layLeaderboard(ten);
    // Each row is four characters, or 8 quads, so ten rows make 80 and the extra digit of "#10"
    // makes 82. Rows left over from the first board would raise the count.
    EXPECT_EQ(m.render.leaderboard_batch.numQuads(), 10 * quads("#1x1") + 2);  // "#10" has one more character
    Span last = span(m.render.leaderboard_batch, m.render.leaderboard_batch.numQuads() - 2, 1);
    EXPECT_NEAR(last.alpha, 0.18 * 255, 1);
}

// Sixty wide letters overrun the name column, so the name has to lose characters before it reaches
// the lengths on the right.
TEST_F(Hud, LeaderboardNameIsCutAt125) {
    std::string longname(60, 'W');
    std::vector<LeaderRow> rows{{longname, 5, 0, false}};
    m.render.layLeaderboard(rows);
    // The number and the length are laid whole, so whatever is left after taking them away belongs
    // to the name.
    size_t name_quads = m.render.leaderboard_batch.numQuads() - quads("#1") - quads("5");
    EXPECT_LT(name_quads, quads(longname));
    Span nm = span(m.render.leaderboard_batch, quads("#1"), name_quads);
    // The cut is at 125, and the last quad may reach past it by up to 12 glyph pixels of margin at
    // the row's scale.
    EXPECT_LE(nm.x2, 125 + 12 * 11 / m.render.glyph_size + 1e-3);
    // Out-of-range colour indexes are held to the table.
    std::vector<LeaderRow> odd{{"a", 1, 400, false}, {"b", 1, -3, false}};
    m.render.layLeaderboard(odd);
    // Colour indexes 400 and -3 must still give two complete rows of four characters each, 16
    // quads in all.
    EXPECT_EQ(m.render.leaderboard_batch.numQuads(), 2 * quads("#1a1"));
}

// The frame lays the lines only when the rank, the snake count and the player's snake are all
// there. Each is withheld in turn, and the stale flag has to survive so that a later frame can
// still do the work.
TEST_F(Hud, LengthAndRankLinesOnlyWithRankAndCount) {
    playOffline(2);
    m.length_lines_stale = true;
    m.rank = 0;
    m.snake_count = 10;
    g.frame(16);
    EXPECT_EQ(m.render.length_batch.numQuads(), 0u);
    EXPECT_TRUE(m.length_lines_stale);  // still wanted
    m.rank = 3;
    m.snake_count = 0;
    g.frame(16);
    EXPECT_EQ(m.render.length_batch.numQuads(), 0u);
    m.snake_count = 250;
    // Holds on to the snake while the game has none, so the same one can be put back.
    auto keep = m.snake;
    m.snake = nullptr;
    g.frame(16);
    EXPECT_TRUE(m.length_lines_stale);  // laid once the snake exists
    m.snake = keep;
    g.frame(16);
    EXPECT_FALSE(m.length_lines_stale);
    std::string l1 = "Your length: " + std::to_string(m.displayedLength(*m.snake));
    std::string l2 = "Your rank: 3 of 250";
    ASSERT_EQ(m.render.length_batch.numQuads(), quads(l1) + quads(l2));  // spaces are glyphs too
}

// The batch's origin is the bottom left corner of the screen and y grows downwards, so the lines'
// negative y values put them above the edge: the length at -36 in size 14, the rank at -18 in size
// 12.
TEST_F(Hud, LengthLinesSitAboveTheBottomLeftCorner) {
    playOffline(2);
    m.rank = 3;
    m.snake_count = 9;
    m.length_lines_stale = true;
    m.render.layLengthLines();
    const gfx::Batch& b = m.render.length_batch;
    std::string l1 = "Your length: " + std::to_string(m.displayedLength(*m.snake));
    // The first line's quads come first in the batch, and everything after them is the rank line.
    Span a = span(b, 0, quads(l1)), c = span(b, quads(l1), b.numQuads() - quads(l1));
    EXPECT_NEAR(a.x1, 4 - 6 * 14 / m.render.glyph_size, 1e-4);
    EXPECT_NEAR(a.y1, -36 - 6 * 14 / m.render.glyph_size, 1e-4);
    EXPECT_EQ(a.rgba, 0xffffffffu);
    EXPECT_NEAR(c.y1, -18 - 6 * 12 / m.render.glyph_size, 1e-4);
    // 0.6 * 255 = 153, against full white for the line above.
    EXPECT_EQ(c.alpha, 153u);  // 0.6
    EXPECT_EQ(m.render.length_batch.x, -m.screens.half_width);
    EXPECT_EQ(m.render.length_batch.y, m.screens.half_height);
    // With rank 0 nothing is laid and the batch keeps what it held.
    size_t held = b.numQuads();
    m.rank = 0;
    m.length_lines_stale = true;
    m.render.layLengthLines();
    EXPECT_EQ(b.numQuads(), held);
    // A reset empties it, and the leaderboard.
    m.render.layLeaderboard(std::vector<LeaderRow>{{"a", 1, 0, false}});
    m.resetGame();
    EXPECT_EQ(m.render.length_batch.numQuads(), 0u);
    EXPECT_EQ(m.render.leaderboard_batch.numQuads(), 0u);
}

// Only the player's own snake feeds the length line, so measuring another snake must leave the
// flag alone. The other snake goes first, while the flag is still clear.
TEST_F(Hud, SnakeLengthChangesMarkTheLinesAgain) {
    playOffline(2);
    m.length_lines_stale = false;
    auto other = m.newSnake(2, 0, 0, 0, 0);
    m.updateLength(*other);
    EXPECT_FALSE(m.length_lines_stale);
    m.updateLength(*m.snake);
    EXPECT_TRUE(m.length_lines_stale);
}

// The wording depends on which of the nickname and the message are empty, and a length of 0 lays
// nothing. Each case compares the quad count with that of the expected lines, then the place and
// opacity of the first glyph.
TEST_F(Hud, DaysLongestLines) {
    struct Case { int len; const char* nick; const char* msg; std::vector<std::string> lines; };
    for (const Case& c : {Case{0, "ann", "hi", {}},
                          Case{77, "ann", "hi", {"\"hi\"", "- ann, today's longest", "with a length of 77"}},
                          Case{77, "ann", "", {"Today's longest was ann", "with a length of 77"}},
                          Case{77, "", "hi", {"\"hi\"", "- today's longest", "with a length of 77"}},
                          Case{77, "", "", {"Today's longest: 77"}}}) {
        m.render.layLongest(c.len, c.nick, c.msg);
        size_t want = 0;
        for (const std::string& l : c.lines) want += quads(l);
        EXPECT_EQ(m.render.longest_batch.numQuads(), want) << c.len << c.nick << c.msg;
        if (c.lines.empty()) continue;
        Span first = span(m.render.longest_batch, 0, 1);
        // A leading quote mark tells the two styles apart: a message starts at x 10 in size 12 at
        // 0.75 opacity, plain text at x 13 in size 11 at 0.35.
        bool quoted = c.lines[0][0] == '"';
        EXPECT_NEAR(first.x1, (quoted ? 10 : 13) - 6 * (quoted ? 12 : 11) / m.render.glyph_size, 1e-4);
        EXPECT_NEAR(first.y1, 10 - 6 * (quoted ? 12 : 11) / m.render.glyph_size, 1e-4);
        EXPECT_NEAR(first.alpha, (quoted ? 0.75 : 0.35) * 255, 1);
    }
    // A long message wraps within 230 units, and the lines below move down.
    std::string msg(200, 'a');
    // Makes ten-letter words with a space after each, giving the wrapping places to break the
    // line.
    for (size_t i = 10; i < msg.size(); i += 11) msg[i] = ' ';
    m.render.layLongest(5, "bo", msg);
    const gfx::Batch& b = m.render.longest_batch;
    // The extra 4 quads are the message's two quote marks.
    Span all = span(b, 0, quads(msg) + 4);
    EXPECT_LE(all.x2, 10 + 230 + 12 * 12 / m.render.glyph_size + 1e-3);
    Span tail = span(b, b.numQuads() - 2, 1);
    // The last glyph belongs to the closing length line. It must sit more than three message lines
    // below the top, which it can't do unless the message wrapped and pushed it down.
    EXPECT_GT(tail.y1, 10 + 3 * 12 * m.render.line_height / m.render.glyph_size);
}

// The dot is placed at 47 + 37 * (head - radius) / radius from the minimap's corner on both axes,
// so 47 is the map's centre and 37 its radius.
TEST_F(Hud, MinimapLocatorOncePerSecondAndAfterAFlip) {
    playOffline(2);
    // Half a radius right of the centre and half a radius above it: 37 * 0.5 = 18.5 units each way
    // on the minimap.
    m.snake->x = m.arena_radius * 1.5;
    m.snake->y = m.arena_radius * 0.5;
    g.frame(16);
    EXPECT_NEAR(m.render.locator_image.x, 47 + m.screens.minimap_x + 18.5, 1e-4);
    EXPECT_NEAR(m.render.locator_image.y, 47 + m.screens.minimap_y - 18.5, 1e-4);
    // Moved: the dot waits for the next second.
    m.snake->x = m.arena_radius;
    m.snake->y = m.arena_radius;
    // Only half a second has passed since the dot was placed, so it must still show the old spot.
    g.frame(500);
    EXPECT_NEAR(m.render.locator_image.x, 47 + m.screens.minimap_x + 18.5, 1e-4);
    // Placed from where the head is before the frame moves it.
    auto at = [&](double hx, double hy, float& x, float& y) {
        x = static_cast<float>(47 + m.screens.minimap_x + 37 * (hx - m.arena_radius) / m.arena_radius);
        y = static_cast<float>(47 + m.screens.minimap_y + 37 * (hy - m.arena_radius) / m.arena_radius);
    };
    float wx, wy;
    // The expected place is worked out before the frame runs, since the frame also moves the
    // snake. The 600 ms then bring the time since the last placing to 1100 ms, over the second.
    at(m.snake->x, m.snake->y, wx, wy);
    g.frame(600);
    EXPECT_FLOAT_EQ(m.render.locator_image.x, wx);
    EXPECT_FLOAT_EQ(m.render.locator_image.y, wy);
    EXPECT_NEAR(m.render.locator_image.x, 47 + m.screens.minimap_x, 0.1);
    // The flip button moves the minimap, and the dot with it at the next frame.
    g.fp.touch_begin(1, m.screens.half_width / m.screens.game_scale, 32 / m.screens.game_scale);
    ASSERT_TRUE(m.input.flipped_controls);
    at(m.snake->x, m.snake->y, wx, wy);
    // Just 16 ms after the last placing, so the clock alone wouldn't move the dot: the flip has to
    // force it.
    g.frame(16);
    EXPECT_FLOAT_EQ(m.render.locator_image.x, wx);
    EXPECT_NEAR(m.render.locator_image.x, 47 + m.screens.minimap_x, 0.1);
    EXPECT_NEAR(m.render.minimap_image.x, m.screens.minimap_x, 1e-4);
    EXPECT_LT(m.screens.minimap_x, 0);
    // It stays where it was once the snake is gone.
    float x = m.render.locator_image.x;
    m.snake = nullptr;
    // Long past the next due second, yet without a snake there is no head to place the dot from.
    g.frame(2000);
    EXPECT_EQ(m.render.locator_image.x, x);
}

// The label keeps full opacity until its tick count reaches 500, then loses 0.001 a tick, which is
// 1000 ticks from full to nothing.
TEST_F(Hud, NameLabelFadesAfter500Ticks) {
    playOffline(2);
    Snake& s = *m.snake;
    s.name_fade_ticks = 490;
    g.frame(16);
    EXPECT_GT(s.name_fade_ticks, 490);  // whole ticks counted
    EXPECT_EQ(s.name_opacity, 1);
    s.name_fade_ticks = 500;
    g.frame(16);
    // The loss is scaled by the ticks this frame covered, so the fade doesn't depend on the frame
    // rate.
    EXPECT_NEAR(s.name_opacity, 1 - 0.001 * (m.clock.ticks - m.clock.last_ticks), 1e-12);
    // Less than one tick's loss is left, so the plain subtraction would go negative and the result
    // has to be held at 0.
    s.name_opacity = 0.0005;
    g.frame(16);
    EXPECT_EQ(s.name_opacity, 0);  // not below 0
    int fnfr = s.name_fade_ticks;
    g.frame(16);
    EXPECT_EQ(s.name_fade_ticks, fnfr);  // faded out: no more counting
}

// Follows one finger through its life: placed at once on touch, eased towards its target while
// held, sliding outwards after release, and removed once faded.
TEST_F(Hud, ArrowsFollowTheFingerAndFlyOffWhenReleased) {
    playOffline(2);
    // With the angle at 0 the arrow lies along x, which is why the touch at the screen's centre
    // gives rx = 39 and no y part.
    m.input.arrow_angle = 0;
    m.zoom = 1;
    double cx = m.screens.half_width, cy = m.screens.half_height, k = m.screens.game_scale;
    g.fp.touch_begin(1, cx / k, cy / k);
    g.frame(16);
    ASSERT_EQ(m.render.arrow_batch.numQuads(), 1u);
    EXPECT_EQ(m.render.arrow_add_batch.numQuads(), 0u);  // no boost, no glow
    const Finger& f = m.input.fingers[0];
    EXPECT_EQ(f.rx, 39);  // already on its tip
    // The drawn arrow points away from the centre, at the finger's opacity.
    g.fp.touch_move(1, cx / k, (cy + 60) / k);
    g.frame(16);
    EXPECT_NEAR(f.rx, 39, 1e-9);
    // The target is now 60 down. The first frame covers 0.6 of that, reaching 36. The 24 left
    // counts as close, so the next frame adds 0.2 * 24 = 4.8, reaching 40.8.
    EXPECT_NEAR(f.ry, 0.6 * 60, 1e-9);  // far behind: 0.6 of the way
    g.frame(16);
    EXPECT_NEAR(f.ry, 36 + 0.2 * 24, 1e-9);  // close: 0.2
    EXPECT_NEAR(m.render.arrow_image.rotation, std::atan2(f.ry, f.rx), 1e-6);
    EXPECT_EQ(m.render.arrow_batch.verts[0].rgba >> 24, static_cast<uint32_t>(std::lround(f.a * 255)));
    // Released: it keeps its last direction and slides out along it.
    g.fp.touch_end(1, cx / k, (cy + 60) / k);
    // Read after the release, because this is the direction the arrow has to keep while it slides
    // out.
    double dir = m.input.arrow_angle;
    for (int i = 0; i < 3; ++i) g.frame(16);
    // f refers to the first finger slot, so the checks below make sense only while that finger
    // still counts.
    ASSERT_EQ(m.input.finger_count, 1);
    EXPECT_NEAR(m.render.arrow_image.rotation, dir, 1e-6);
    // The power makes the slide start slowly and speed up: a dead_fr of 0.5 gives about 46 of the
    // 260 units.
    double d = std::pow(f.dead_fr, 2.5) * 260;
    EXPECT_NEAR(m.render.arrow_image.x, f.rx + std::cos(dir) * d, 1e-3);
    EXPECT_GT(d, 0);
    // Faded out: the arrows are cleared.
    for (int i = 0; i < 10; ++i) g.frame(16);
    EXPECT_EQ(m.input.finger_count, 0);
    EXPECT_EQ(m.render.arrow_batch.numQuads(), 0u);
}

// The glow is a second quad in its own additive batch, laid while the finger's accel_a is above 0.
// Both batches must empty once the snake is dead, although the finger is never lifted.
TEST_F(Hud, ArrowsGlowWhileBoostingAndVanishWhenTheSnakeDies) {
    playOffline(2);
    double k = m.screens.game_scale;
    g.fp.touch_begin(1, m.screens.half_width / k, m.screens.half_height / k);
    m.snake->drawn_speed = m.snake->glow_start_speed + 1;  // faster than its threshold
    g.frame(16);
    g.frame(16);
    ASSERT_GT(m.input.fingers[0].accel_a, 0);
    EXPECT_EQ(m.render.arrow_add_batch.numQuads(), 1u);
    // The arrow grows with the boost from a scale of 0.5: an accel_a of 0.4 would give 0.6.
    EXPECT_NEAR(m.render.arrow_image.scale_x, 0.5 + 0.25 * m.input.fingers[0].accel_a, 1e-6);
    EXPECT_EQ(m.render.arrow_glow_image.blend, gfx::Blend::add);
    // The snake dies with the finger down: the arrows go within two frames.
    m.snake->dead = true;
    // The first frame after the death drops the finger, and the second is allowed for clearing
    // what was drawn.
    g.frame(16);
    EXPECT_EQ(m.input.finger_count, 0);
    g.frame(16);
    EXPECT_EQ(m.render.arrow_batch.numQuads(), 0u);
    EXPECT_EQ(m.render.arrow_add_batch.numQuads(), 0u);
    EXPECT_FALSE(m.input.had_fingers);
}

// Drives the same display through server messages, to show that the handlers call the lay
// functions with the right values. The control mode is set before the setup message, since
// handling that message is what shows the controls.
TEST_F(Hud, OnlineMessagesLayTheBoardTheDaysLongestAndTheControls) {
    auto feed = [&](const server_messages::Msg& msg) { m.net.handleMessage(msg.b.data(), msg.b.size()); };
    m.input.control_mode = mode_joystick;
    feed(server_messages::setup(8));
    EXPECT_TRUE(m.render.boost_image.visible);
    EXPECT_TRUE(m.render.joystick_knob_image.visible);
    m.net.own_nick = "me";
    server_messages::Msg l('l');
    // The leading 2 is the player's own place, so row 2 is drawn as theirs.
    l.u8(2).u16(42).u16(512);
    // The second name is sent as "xx" on purpose: the player's row must show own_nick. Both are
    // two characters long, which keeps the three rows equal in size.
    for (const char* n : {"p1", "xx", "p3"}) l.u16(2).frac24(0).u8(1).name(n);
    feed(l);
    // Rows "#1 p1 10", "#2 me 10" (the player's own name), "#3 p3 10".
    const size_t row = quads("#1p110");
    ASSERT_EQ(m.render.leaderboard_batch.numQuads(), 3 * row);
    EXPECT_NEAR(span(m.render.leaderboard_batch, 0, 1).alpha, 0.763 * 255, 1);
    EXPECT_EQ(span(m.render.leaderboard_batch, row, 1).alpha, 255u);
    // Row opacities fit 0.9 * (0.2 + 0.8 * (1 - n / 10)^2): row 1 gives 0.763, row 3 about 0.533
    // and row 10 gives 0.18. The player's row is outside this and stays at 1.
    EXPECT_NEAR(span(m.render.leaderboard_batch, 2 * row, 1).alpha, 0.9 * (0.2 + 0.8 * 0.7 * 0.7) * 255, 1);
    EXPECT_TRUE(m.length_lines_stale);
    // Carries the same 2 and 0 as the leaderboard rows, so it has to come out as the same
    // displayed length, 10.
    feed(server_messages::Msg('m').u24(2).frac24(0).name("ann").text("hi"));
    EXPECT_EQ(m.render.longest_batch.numQuads(), quads("\"hi\"") + quads("- ann, today's longest") + quads("with a length of 10"));
}

// The in-game pieces keep apart at every window shape, controls flipped or
// not, in the modes that show buttons: leaderboard, the day's longest and
// the length lines (their text's extent), flip icon, boost button, joystick
// and minimap (round ones by their drawn circles: flip 54, boost 90 and
// minimap 37 pixels of their pictures; the joystick base's disc 64 at 0.7).
TEST(HudLayout, PiecesNeverOverlapAtAnyWindowShape) {
    struct Circle { const char* name; double x, y, r; };
    struct Rect { const char* name; double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9; };
    // A batch's text, in game units from the screen centre.
    auto extent = [](const char* name, const gfx::Batch& b) {
        // Starts inside out like Span, so the first vertex sets all four sides.
        Rect r{name};
        for (size_t v = 0; v < 4 * b.numQuads(); ++v) {
            // Vertices are in the batch's own units, so they need its scale and position before
            // they can be compared with the controls.
            r.x1 = std::min<double>(r.x1, b.x + b.scale_x * b.verts[v].x);
            r.x2 = std::max<double>(r.x2, b.x + b.scale_x * b.verts[v].x);
            r.y1 = std::min<double>(r.y1, b.y + b.scale_y * b.verts[v].y);
            r.y2 = std::max<double>(r.y2, b.y + b.scale_y * b.verts[v].y);
        }
        return r;
    };
    for (auto [w, h] : {std::pair{1280, 720}, {1024, 768}, {800, 1200}, {1600, 600}, {480, 800}, {360, 800}}) {
        for (ControlMode mode : {mode_arrow, mode_joystick, mode_pointer}) {
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " mode " + std::to_string(mode) +
                             (flipped ? " flipped" : ""));
                // A new game for each layout, so nothing placed or shown for one shape carries
                // over to the next.
                GameFixture g;
                Main& m = g.m;
                g.fp.stage_w = w;
                g.fp.stage_h = h;
                // The order matters: the size is set before stageResized reads it, and the flipped
                // side before placeControls uses it.
                m.screens.stageResized();  // the window took this shape
                m.input.flipped_controls = flipped;
                m.screens.placeControls();
                m.input.control_mode = mode;
                m.render.showGameControls();
                std::vector<LeaderRow> ten(10, LeaderRow{"WWWWWWWWWWWWWWWW", 99999, 0, false});
                m.render.layLeaderboard(ten);
                m.render.layLongest(99999, "WWWWWWWWWWWWWWWW", std::string(140, 'W'));
                // The length lines need a snake, a rank and a count. Three-digit numbers make the
                // rank line long.
                m.snake = m.newSnake(1, m.arena_radius, m.arena_radius, 0, 0);
                m.rank = 999;
                m.snake_count = 999;
                m.length_lines_stale = true;
                m.render.layLengthLines();
                std::vector<Rect> texts = {extent("leaderboard", m.render.leaderboard_batch),
                                           extent("today's longest", m.render.longest_batch),
                                           extent("length", m.render.length_batch)};
                for (size_t i = 0; i < texts.size(); ++i) {
                    const Rect& t = texts[i];
                    EXPECT_GE(t.x1, -m.screens.half_width) << t.name;
                    EXPECT_LE(t.x2, m.screens.half_width) << t.name;
                    EXPECT_GE(t.y1, -m.screens.half_height) << t.name;
                    EXPECT_LE(t.y2, m.screens.half_height) << t.name;
                    // Looking only at earlier texts compares each pair once and never a text with
                    // itself.
                    for (size_t j = 0; j < i; ++j) {
                        const Rect& o = texts[j];
                        // Two rectangles are apart if there is a gap on any one of the four sides.
                        // Touching edges count as an overlap.
                        EXPECT_TRUE(t.x1 > o.x2 || o.x1 > t.x2 || t.y1 > o.y2 || o.y1 > t.y2) << t.name << " and " << o.name;
                    }
                }
                // The minimap is listed in every mode, and 47 takes its corner to its centre.
                std::vector<Circle> round = {{"minimap", m.screens.minimap_x + 47, m.screens.minimap_y + 47, 37}};
                // The icons are drawn at 0.4 of their picture size, so the flip circle has a
                // radius of 21.6 and the boost circle 36. The joystick's comes to 44.8.
                if (m.render.flip_image.visible) round.push_back({"flip", m.render.flip_image.x, m.render.flip_image.y, 54 * 0.4});
                if (m.render.boost_image.visible) round.push_back({"boost", m.input.boost_x, m.input.boost_y, 90 * 0.4});
                if (m.render.joystick_base_image.visible) round.push_back({"joystick", m.input.joystick_x, m.input.joystick_y, 64 * 0.7});
                // Guards the checks below: a control wrongly hidden would drop out of the list and
                // go untested.
                EXPECT_EQ(round.size(), mode == mode_joystick ? 4u : mode == mode_arrow ? 3u : 1u);
                for (size_t i = 0; i < round.size(); ++i) {
                    const Circle& c = round[i];
                    EXPECT_GE(c.x - c.r, -m.screens.half_width) << c.name;
                    EXPECT_LE(c.x + c.r, m.screens.half_width) << c.name;
                    EXPECT_LE(c.y + c.r, m.screens.half_height) << c.name;
                    for (const Rect& t : texts) {
                        // The distance from the circle's centre to the nearest point of the text.
                        // An axis counts 0 when the centre lies within the text's range on it, so
                        // gaps of 3 and 4 give 5, and a centre inside the text gives 0.
                        double dx = std::max({t.x1 - c.x, 0.0, c.x - t.x2}), dy = std::max({t.y1 - c.y, 0.0, c.y - t.y2});
                        EXPECT_GT(std::hypot(dx, dy), c.r) << c.name << " under " << t.name;
                    }
                    for (size_t j = 0; j < i; ++j) {
                        const Circle& o = round[j];
                        // Circles are apart when their centres are further from each other than
                        // both radii together: flip and boost need more than 57.6.
                        EXPECT_GT(std::hypot(c.x - o.x, c.y - o.y), c.r + o.r) << c.name << " and " << o.name;
                    }
                }
            }
        }
    }
}

}  // namespace
