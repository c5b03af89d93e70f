// Input: touches, the mouse pointer, desktop keys and a game controller
// become the steering point, the arrow's angle, the boost wish, or presses of
// the game's buttons. Input calls the world and the sound below it; what the
// parts above it must hear (Escape, a flip of the controls, the joystick's
// knob) goes out through its events, and what it must know of them (the
// screen's size, the skin chooser) comes in with every touch, key and stick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx.hpp"

class Audio;
class Platform;
class SettingsStore;
class World;
struct Clock;
struct Snake;

// One tappable control. The screen fills `picture`, `layer` and `clicked` (and
// `touch_padding` where it wants a larger touch area), then hands it to
// Input::addButton; Input::makeTextButton builds the picture first.
struct Button {
    gfx::Node* picture = nullptr;  // the picture whose bounds are the touch area (a text button's pill container)
    gfx::Layer* layer = nullptr;   // the layer that shows it
    double touch_padding = 0;      // game units added on every side of the touch area
    std::function<void()> clicked; // a completed press; nothing by default
    bool disabled = false;         // takes no touches
    bool down = false;             // a touch is on it now
    double brightness = 1;         // 1 untinted, 0.4 fully pressed
    double target_brightness = 1;  // the brightness moves towards it
    std::vector<gfx::Image*> colorable;  // pictures that take the tint; empty: `picture` takes it
    double alpha = 1;              // the screen's opacity for it (btnAlpha); halved on screen while disabled
    bool dims = true;              // false: shown alike enabled or not (disabled only while out of sight)

    // ---- text buttons (Input::makeTextButton) ------------------------------
    gfx::Layer* holder = nullptr;  // what the screens place and show or hide
    gfx::Batch* label = nullptr;   // its text
    gfx::Image* pill = nullptr;    // the pill picture
    // What a text button owns: the holder, the pill's container, the label
    // batch, the pill image and its own texture (not in the atlas).
    std::unique_ptr<gfx::Layer> holder_store, container_store;
    std::unique_ptr<gfx::Batch> label_store;
    std::unique_ptr<gfx::Image> pill_store;
    std::unique_ptr<gfx::Texture> pill_texture;
};

// What a disabled button's picture is dimmed to, of its screen's opacity.
inline constexpr double kDisabledButtonAlpha = 0.5;

// Puts a button's opacity on screen: the screen's `alpha`, dimmed while it
// is disabled (a text button dims its pill and label, so the screens keep
// fading its holder).
void showButtonLook(Button& b);

// A button's touch area as refreshed at the last touch begin, and the touch
// that began on it.
struct TouchRegion {
    Button* button = nullptr;  // whose region it is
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

// How big a text button's label came out, game units.
struct LabelSize {
    double w = 0, h = 0;
};

class Input {
public:
    // What the parts above Input know that its controls depend on, handed
    // in with every touch, key, stick and frame (Main::inputSituation).
    struct Situation {
        double centre_x = 0, centre_y = 0;  // the screen's centre, game units from its top-left
        double game_scale = 1;              // game units per stage pixel (480 / stage height)
        bool doubled_pixels = false;        // the platform reports touches in half pixels ("MAC")
        bool skin_chooser_open = false;     // the controls steer and boost nothing while it is open
        bool connected = false;             // an online game's connection is up (a double tap boosts)
    };
    // What Input tells the parts above it; Main wires each.
    struct Events {
        std::function<void()> escape = [] {};                  // Escape went down
        std::function<void(const std::string& text)> notice = [](const std::string&) {};  // "Sound off" ...
        std::function<void()> controls_flipped = [] {};        // the controls changed sides
        // The joystick's knob, from the screen centre, game units.
        std::function<void(double x, double y)> knob_moved = [](double, double) {};
        // A text button's label, laid centred on (0, 0) into `batch`.
        std::function<LabelSize(const std::string& text, gfx::Batch& batch, double size, uint32_t colour)>
            draw_label = [](const std::string&, gfx::Batch&, double, uint32_t) { return LabelSize{}; };
    };

    Input(World& world, const Clock& clock, Platform& platform, SettingsStore& store, Audio& audio);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // A new game: the boost, the boost button's opacity, the control touch,
    // a double-tap boost, the arrows, the controller's stick; the boost wish
    // and what the server was last told of it.
    void reset();

    // ==== input/touch.cpp: touches, keys, the controller ===================
    // The platform's events; stage pixels.
    void touchBegin(int64_t id, double sx, double sy, const Situation& at);
    void touchMove(int64_t id, double sx, double sy, const Situation& at);
    void touchEnd(int64_t id, double sx, double sy, const Situation& at);
    void key(int key, bool down, const Situation& at);    // boost keys, turn keys, mute, Escape
    void stick(double x, double y, const Situation& at);  // the controller's stick, -1..1
    void pointerMove(double sx, double sy, const Situation& at);  // pointer mode: the mouse pointer
    void toGameUnits(double sx, double sy, double& x, double& y, const Situation& at) const;
    void readSettings();      // rootCreated: control mode and mirroring from the store
    bool playerAlive() const; // the player's snake exists and is alive
    bool arrowHeld() const;   // an arrow is dragged (not released)
    // The steps the touches, the keys and the controller share.
    void boostPress(uint32_t holder, const Situation& at);    // holder: a bit of boost_holds
    void boostRelease(uint32_t holder, const Situation& at);
    void flipControls();
    void arrowBegin(int64_t id, double x, double y, const Situation& at);  // x, y: game units from the top-left
    void arrowMove(int64_t id, double x, double y, const Situation& at);
    void arrowEnd(int64_t id);
    void controlBegin(int64_t id, double x, double y, const Situation& at);
    void controlMove(double x, double y, const Situation& at);
    bool controlEnd(int64_t id, const Situation& at);  // false when id is not the control touch
    void followTouch(int64_t id);
    void tapBegin(double x, double y, const Situation& at);  // a touch no button took: the double tap
    void tapEnd(const Situation& at);                        // a double-tap boost ends with its touch
    // The steering point (or the arrow's angle) that asks for heading a.
    void steerTowards(double a);
    void steerByKeys(const Situation& at);  // loop, before the steering: held turn keys turn key_angle
    void glowBoost();    // loop: the boost button's opacity
    void fadeArrows();   // loop: the arrows' glow and fades

    // ==== input/steering.cpp: the wanted heading and the boost wish ========
    void setBoost(bool on, const Situation& at);
    // The heading the input asks for, in [0, 2pi); sets the snake's eang
    // and, in joystick mode, places the knob.
    double wantedHeading(Snake& s);

    // ==== input/buttons.cpp: buttons, their touch regions and press tint ===
    void addButton(Button& b);
    // A pill-shaped text button: builds b's picture and label into a holder
    // added to `layer`, then addButton.
    void makeTextButton(Button& b, gfx::Layer& layer, const std::string& text, uint32_t text_colour = 0xFFFFFF,
                        double text_size = 21, uint32_t top_colour = 0x76DCA1, uint32_t bottom_colour = 0x387155,
                        double height = 52, double side_space = 35, double text_offset = 0);
    void enable(Button& b);
    void disable(Button& b);   // its touch region goes at once
    void setTouchRegion(Button& b, double x1, double y1, double x2, double y2);
    void clearTouchRegion(Button& b);
    // A button's picture bounds in game units from the screen's top-left,
    // grown by its touch padding; false when it has nothing to show.
    bool buttonBounds(const Button& b, double& x1, double& y1, double& x2, double& y2) const;
    // The button is on screen: its picture and every layer above it shown,
    // none fully transparent.
    bool buttonShown(const Button& b) const;
    // Touch begin: refresh every enabled button's region and offer the
    // touch; true when a button took it.
    bool buttonsTouchBegin(int64_t id, double x, double y);
    void buttonsTouchMove(int64_t id, double x, double y);
    // Touch end: true when it ended inside a region it began on.
    bool buttonsTouchEnd(int64_t id, double x, double y);
    void pressDown(Button& b, TouchRegion& r);
    void pressMove(Button& b, TouchRegion& r);
    void pressUp(Button& b, TouchRegion& r);
    void tintButtons();  // loop

    Events events;

    // ---- buttons: made by rootCreated, kept for the whole run ------------
    std::vector<Button*> buttons;             // every button, in creation order
    std::vector<TouchRegion> touch_regions;   // at most one per button
    std::vector<Button*> tinting_buttons;     // buttons whose tint is moving

    // ---- control settings: read from the store by rootCreated, changed by
    //      the settings screen and the flip control ---------------------------
    ControlMode control_mode = mode_arrow;
    bool flipped_controls = false;   // mirrored left to right ("flipped_controls")

    // ---- where the controls sit: laid out by the screens ------------------
    double boost_x = 0, boost_y = 0;        // boost button centre, from the screen centre
    double joystick_x = 0, joystick_y = 0;  // joystick centre, from the screen centre

    // ---- steering values: kept across games; arrow_angle is set when a game begins
    double steer_x = 0, steer_y = 0;  // steering point from the screen centre, game units
    double arrow_angle = 0;           // arrow mode's wanted angle, radians; the start heading of a game

    // ---- touches: reset by reset() where marked ---------------------------
    bool control_touch_down = false;  // finger and joystick modes; reset
    int64_t control_touch_id = -1;
    bool boosting = false;            // the boost button is held; reset
    int64_t boost_touch_id = -1;
    double boost_opacity = 0;         // boost button opacity, 0.3..0.6; reset to 0
    bool double_tap_boost = false;    // the boost came from a double tap; reset
    double last_tap_time = 0;         // when the last touch no button took began, ms
    double last_tap_x = 2147483647, last_tap_y = 2147483647;  // where; 2147483647: no double tap possible
    std::vector<Finger> fingers;      // entries 0 .. finger_count - 1 live or fading; reused
    int32_t finger_count = 0;         // reset
    int32_t current_finger = -1;      // index of the newest arrow in fingers; -1 none; reset
    bool had_fingers = false;         // arrows were laid and must be cleared when none are left
    // Touches that began after the first frames and are not over yet; an
    // end or move of any other id does nothing. Bounded: a platform that
    // loses an end cannot grow it.
    std::vector<int64_t> live_touches;

    // ---- desktop boost keys and the game controller: reset ---------------
    uint32_t boost_holds = 0;         // bits: 1 Space, 2 controller button or trigger, 4 a touch, 8 Up or W
    // Left/Right (or A/D) held: bits 1 left, 2 right. While one is held the
    // heading key_angle turns at the snake's own turn rate and steers through
    // the steering point, as a touch would.
    uint32_t turn_keys = 0;
    bool key_steering = false;        // key_angle follows the keys (set from the snake's heading at the first)
    double key_angle = 0;             // radians, [0, 2pi)
    bool pad_steering = false;        // the controller's stick is out of its dead zone; reset
    double pad_arrow_length = 0;      // arrow mode: the arrow length when the stick was pushed

    // ---- player steering: last_steer_x, last_steer_y are kept across
    //      games; reset() clears boost_wanted. What the server was told of
    //      the heading and the boost is the net's.
    double last_steer_x = 0, last_steer_y = 0;  // steer_x, steer_y as last used for steering
    bool boost_wanted = false;     // boost wanted by the player

private:
    World& world_;
    const Clock& clock_;
    Platform& platform_;
    SettingsStore& store_;
    Audio& audio_;
};
