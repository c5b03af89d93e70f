// The heads-up display: leaderboard, the day's longest snake, the player's
// length and rank, the minimap and its locator, the boost button, the
// joystick, the flip icon and the steering arrows of arrow mode. All in game
// units around the screen centre, not zoomed with the world. Text batches
// are laid again only when their content changes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "input/input.hpp"
#include "render/render.hpp"
#include "core/clock.hpp"
#include "world/world.hpp"
#include "rules/rules.hpp"

namespace {

// Opacity of leaderboard row n (from 1): the player's own row is full, the
// others fade down the board, from about 0.76 in row 1 to 0.18 in row 10.
double rowAlpha(int32_t n, bool mine) {
    return mine ? 1 : rules::rowAlpha(n);
}

// Appends the decimal text of v to buf (which keeps its room, so laying
// the same lines again allocates nothing).
void appendInt(std::string& buf, int64_t v) {
    char tmp[24];
    auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf.append(tmp, res.ptr);
}

}  // namespace

void Render::addHudImages() {
    // Back to front.
    stats_layer.addChild(&minimap_image);
    stats_layer.addChild(&locator_image);
    stats_layer.addChild(&leaderboard_batch);
    stats_layer.addChild(&longest_batch);
    stats_layer.addChild(&length_batch);
    stats_layer.addChild(&boost_image);
    stats_layer.addChild(&joystick_base_image);
    stats_layer.addChild(&joystick_knob_image);
    stats_layer.addChild(&flip_image);
    // Controls stay hidden until a game shows the ones of its mode.
    boost_image.visible = false;
    joystick_base_image.visible = false;
    joystick_knob_image.visible = false;
    flip_image.visible = false;
}

void Render::showGameControls() {
    // The boost button and the flip icon in arrow and joystick modes; the
    // pointer mode boosts with a press anywhere.
    bool buttons = input.control_mode == mode_arrow || input.control_mode == mode_joystick;
    boost_image.visible = buttons;
    flip_image.visible = buttons;
    flip_image.alpha = 0.21f;
    bool stick = input.control_mode == mode_joystick;
    joystick_base_image.visible = stick;
    joystick_knob_image.visible = stick;
    joystick_knob_image.x = static_cast<float>(input.joystick_x);  // the knob back on the base's centre
    joystick_knob_image.y = static_cast<float>(input.joystick_y);
}

void Render::layLeaderboard(std::span<const LeaderRow> rows) {
    leaderboard_batch.reset();
    world.length_lines_stale = true;  // the rank may have moved
    int32_t n = 0;
    for (const LeaderRow& r : rows) {
        ++n;
        size_t c = static_cast<size_t>(std::clamp<int32_t>(r.colour, 0, static_cast<int32_t>(world.reds.size()) - 1));
        uint32_t colour = (static_cast<uint32_t>(world.reds[c]) << 16) | (static_cast<uint32_t>(world.greens[c]) << 8) |
                          static_cast<uint32_t>(world.blues[c]);
        double a = rowAlpha(n, r.mine);
        double y = 5 + 14 * (n - 1);
        hud_text.assign("#");
        appendInt(hud_text, n);
        drawText(hud_text, leaderboard_batch, -28, y, 11, colour, a, 0);
        hud_text.assign(r.name);
        drawText(hud_text, leaderboard_batch, 0, y, 11, colour, a, 0, 125);
        hud_text.clear();
        appendInt(hud_text, r.length);
        drawText(hud_text, leaderboard_batch, 173, y, 11, colour, a, 2);
    }
}

void Render::layLongest(int32_t len, std::string_view nick, std::string_view msg) {
    longest_batch.reset();
    if (len <= 0) return;
    double y = 10;
    if (!msg.empty()) {
        TextSize t = drawText("\"" + std::string(msg) + "\"", longest_batch, 10, y, 12, 0xffffff, 0.75, 0, 230, true);
        y += t.h + 8;
    }
    std::string length = "with a length of " + std::to_string(len);
    auto line = [&](const std::string& text, double width) {
        TextSize t = drawText(text, longest_batch, 13, y, 11, 0xffffff, 0.35, 0, width, true);
        y += t.h;
    };
    if (!nick.empty() && !msg.empty()) {
        line("- " + std::string(nick) + ", today's longest", 240);
        line(length, 240);
    } else if (!nick.empty()) {
        line("Today's longest was " + std::string(nick), 240);
        line(length, 240);
    } else if (!msg.empty()) {
        line("- today's longest", 200);
        line(length, 240);
    } else {
        line("Today's longest: " + std::to_string(len), 240);
    }
}

void Render::layLengthLines() {
    if (!world.length_lines_stale || world.rank <= 0 || world.snake_count <= 0 || !world.snake) return;
    world.length_lines_stale = false;
    length_batch.reset();
    hud_text.assign("Your length: ");
    appendInt(hud_text, world.displayedLength(*world.snake));
    drawText(hud_text, length_batch, 4, -36, 14, 0xffffff, 1, 0);
    hud_text.assign("Your rank: ");
    appendInt(hud_text, world.rank);
    hud_text.append(" of ");
    appendInt(hud_text, world.snake_count);
    drawText(hud_text, length_batch, 4, -18, 12, 0xffffff, 0.6, 0);
}

void Render::layArrows() {
    if (input.finger_count > 0) {
        if (!world.snake || world.snake->dead) {  // no live snake to steer
            // The arrows laid last stay one more frame, then go.
            input.finger_count = 0;
            input.current_finger = -1;
            return;
        }
        arrow_batch.reset();
        arrow_add_batch.reset();
        uint32_t tint = static_cast<uint32_t>(world.snake->arrow_colour) & 0xffffff;
        for (int32_t i = input.finger_count; i-- > 0;) {
            Finger& f = input.fingers[static_cast<size_t>(i)];
            // The drawn point eases after the tip, faster when far behind.
            double dx = f.xx - f.rx, dy = f.yy - f.ry;
            double k = std::fabs(dx) + std::fabs(dy) < 40 ? 0.2 : 0.6;
            f.rx += dx * k;
            f.ry += dy * k;
            double px, py, dir;
            if (f.dead) {
                // A released arrow slides out along its last direction as it fades.
                double d = std::pow(std::max(0.0, f.dead_fr), 2.5) * 260;
                px = f.rx + f.avx * d;
                py = f.ry + f.avy * d;
                dir = std::atan2(f.avy, f.avx);
            } else {
                px = f.rx;
                py = f.ry;
                dir = std::atan2(f.ry, f.rx);  // away from the screen centre
            }
            float sc = static_cast<float>(0.5 + 0.25 * f.accel_a);
            for (gfx::Image* img : {&arrow_image, &arrow_glow_image}) {
                img->x = static_cast<float>(px);
                img->y = static_cast<float>(py);
                img->rotation = static_cast<float>(dir);
                img->setScale(sc);
                img->color = tint;
            }
            arrow_batch.addImage(arrow_image, static_cast<float>(f.a));
            if (f.accel_a > 0) {
                // The glow pulses while the snake boosts.
                double ga = f.a * f.accel_a * (0.5 + 0.5 * std::cos(f.accel_fr));
                arrow_add_batch.addImage(arrow_glow_image, static_cast<float>(ga));
            }
        }
        input.had_fingers = true;
    } else if (input.had_fingers) {
        arrow_batch.reset();
        arrow_add_batch.reset();
        input.had_fingers = false;
    }
}

void Render::playerHudFrame(double minimap_x, double minimap_y) {
    if (!world.snake) return;
    Snake& s = *world.snake;
    // The minimap locator, once a second, or at once after a flip.
    if (clock.frame_time - locator_time > 1000 && world.arena_radius > 0) {
        locator_time = clock.frame_time;
        locator_image.x = static_cast<float>(47 + minimap_x + 37 * (s.x - world.arena_radius) / world.arena_radius);
        locator_image.y = static_cast<float>(47 + minimap_y + 37 * (s.y - world.arena_radius) / world.arena_radius);
    }
    // The name label stays a while, then fades out.
    if (s.name_opacity > 0) {
        s.name_fade_ticks += clock.whole_ticks;
        if (s.name_fade_ticks > 500) s.name_opacity = std::max(0.0, s.name_opacity - 0.001 * clock.frame_ticks);
    }
}
