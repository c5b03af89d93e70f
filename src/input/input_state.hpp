// Input state: touches, control modes, buttons, and the player's steering
// values they produce.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx.hpp"

// One tappable control. The screen fills `ii`, `layer` and `clicked` (and
// `touch_padding` where it wants a larger touch area), then hands it to
// makeBtn; makeTextBtn builds the picture first.
struct Button {
    gfx::Node* ii = nullptr;       // the picture whose bounds are the touch area (a text button's pill container)
    gfx::Layer* layer = nullptr;   // the layer that shows it
    double touch_padding = 0;      // game units added on every side of the touch area
    std::function<void()> clicked; // a completed press; nothing by default
    bool disabled = false;         // takes no touches
    bool down = false;             // a touch is on it now
    double uv = 1;                 // brightness: 1 untinted, 0.4 fully pressed
    double wuv = 1;                // the brightness uv moves towards
    std::vector<gfx::Image*> colorable;  // pictures that take the tint; empty: ii takes it
    double alpha = 1;              // the screen's opacity for it (btnAlpha); halved on screen while disabled
    bool dims = true;              // false: shown alike enabled or not (disabled only while out of sight)

    // ---- text buttons (makeTextBtn) ---------------------------------------
    gfx::Layer* holder = nullptr;  // what the screens place and show or hide
    gfx::Batch* text_qb = nullptr; // the label
    gfx::Image* up1 = nullptr;     // the pill picture
    // What a text button owns: the holder, the pill's container, the label
    // batch, the pill image and its own texture (not in the atlas).
    std::unique_ptr<gfx::Layer> holder_store, container_store;
    std::unique_ptr<gfx::Batch> text_qb_store;
    std::unique_ptr<gfx::Image> up1_store;
    std::unique_ptr<gfx::Texture> up1_texture;
};

// What a disabled button's picture is dimmed to, of its screen's opacity.
inline constexpr double kDisabledBtnAlpha = 0.5;

// Puts a button's opacity on screen: the screen's `alpha`, dimmed while it
// is disabled (a text button dims its pill and label, so the screens keep
// fading its holder).
void showBtnLook(Button& b);

// A button's touch area as refreshed at the last touch begin, and the touch
// that began on it.
struct TouchRegion {
    Button* tgo = nullptr;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // game units from the screen's top-left corner
    bool has_touch = false;   // a touch began on it and has not ended
    int64_t touch_id = 0;     // that touch, as the platform gave it
    bool inside = false;      // the touch is within the rectangle now
};

// One arrow of arrow mode.
struct Finger {
    double xx = 0, yy = 0;    // arrow tip from the snake's head (screen centre), game units
    double rx = 0, ry = 0;    // drawn position, eased towards xx, yy by the renderer
    double avx = 0, avy = 0;  // unit heading when the arrow was made or released
    double ofx = 0, ofy = 0;  // tip when the touch began
    double sx = 0, sy = 0;    // the touch's start from the screen centre
    int64_t touch_id = 0;     // the touch that drags it
    double a = 0;             // opacity, 0..0.85
    double dead_fr = 0;       // release animation progress
    bool dead = false;        // released
    bool accel = false;       // the player's snake is faster than its boost threshold
    double accel_a = 0;       // glow strength, 0..1
    double accel_fr = 0;      // glow pulse phase
};

// The ways to steer, by the number stored under "control_mode". The first
// three are the touch modes; the pointer mode is the desktop's: the snake
// heads toward the mouse pointer, a held button or Space boosts.
enum ControlMode : int32_t {
    mode_finger = 1,    // toward the touch, seen from the screen centre; double tap boosts
    mode_arrow = 2,     // along the arrow the finger drags; boost button or double tap
    mode_joystick = 3,  // along the on-screen joystick; boost button or double tap
    mode_pointer = 4,   // toward the mouse pointer; a held button or Space boosts
};

// The game controller's virtual finger. Platforms never give it to a touch.
inline constexpr int64_t kPadTouchId = INT64_MIN;

// Touches followed at once, at most.
inline constexpr size_t kMaxLiveTouches = 32;

struct InputState {
    // ---- buttons: made by rootCreated, kept for the whole run ------------
    std::vector<Button*> btns;                // every button, in creation order
    std::vector<TouchRegion> touch_regions;   // at most one per button
    std::vector<Button*> down_btns;           // buttons whose tint is moving

    // ---- control mode: read from the store by rootCreated, changed by
    //      the settings screen -----------------------------------------------
    ControlMode control_mode = mode_arrow;

    // ---- steering values: kept across games; twang is set when a game begins
    double xm = 0, ym = 0;     // steering point from the screen centre, game units
    double twang = 0;          // arrow mode's wanted angle, radians; the start heading of a game

    // ---- touches: reset by resetGame where marked -------------------------
    bool control_touch_down = false;  // finger and joystick modes; reset by resetGame
    int64_t control_touch_id = -1;
    bool boosting = false;            // the boost button is held; reset by resetGame
    int64_t boost_touch_id = -1;
    double boost_a = 0;               // boost button opacity, 0.3..0.6; reset to 0 by resetGame
    bool double_tap_accel = false;    // the boost came from a double tap; reset by resetGame
    double last_touch_mtm = 0;        // when the last touch no button took began, ms
    double ltxx = 2147483647, ltyy = 2147483647;  // where; 2147483647: no double tap possible
    std::vector<Finger> fingers;      // entries 0 .. finger_count - 1 live or fading; reused
    int32_t finger_count = 0;         // reset by resetGame
    int32_t cur_finger = -1;          // index of the newest arrow in fingers; -1 none; reset by resetGame
    bool had_fingers = false;         // arrows were laid and must be cleared when none are left
    // Touches that began after the first frames and are not over yet; an
    // end or move of any other id does nothing. Bounded: a platform that
    // loses an end cannot grow it.
    std::vector<int64_t> live_touches;

    // ---- desktop boost keys and the game controller: reset by resetGame --
    uint32_t boost_holds = 0;         // bits: 1 Space, 2 controller button or trigger, 4 a touch, 8 Up or W
    // Left/Right (or A/D) held: bits 1 left, 2 right. While one is held the
    // heading key_ang turns at the snake's own turn rate and steers through
    // the steering point, as a touch would.
    uint32_t turn_keys = 0;
    bool key_steering = false;        // key_ang follows the keys (set from the snake's heading at the first)
    double key_ang = 0;               // radians, [0, 2pi)
    bool pad_steering = false;        // the controller's stick is out of its dead zone
    double pad_len = 0;               // arrow mode: the arrow length when the stick was pushed

    // ---- player steering (input/steering.cpp; what the server was told is
    //      the net's): lsxm, lsym are kept across games; resetGame clears
    //      snake_wmd.
    double lsxm = 0, lsym = 0;     // xm, ym as last used for steering
    bool snake_wmd = false;        // boost wanted by the player
};
