// Touch tracking and the control modes: every touch point of the runtime
// arrives here and becomes the steering point (steer_x, steer_y), the
// arrow's angle arrow_angle, boosts through setBoost, or a press of one of
// the game's buttons. Desktop keys and a game controller come through the
// same steps.
#include <algorithm>
#include <cmath>

#include "audio/audio.hpp"
#include "core/clock.hpp"
#include "core/settings_store.hpp"
#include "input/input.hpp"
#include "platform/platform.hpp"
#include "world/world.hpp"

namespace {

bool has(const std::vector<int64_t>& v, int64_t id) { return std::find(v.begin(), v.end(), id) != v.end(); }

// The nearest multiple of 3; a value halfway between two goes to the upper.
double snap3(double v) { return std::floor(v / 3 + 0.5) * 3; }

constexpr double kNoTap = 2147483647;  // last_tap_x, last_tap_y: no double tap possible

// Boost holders, bits of boost_holds.
constexpr uint32_t kHoldKey = 1;    // Space
constexpr uint32_t kHoldPad = 2;    // the controller's south button or a trigger
constexpr uint32_t kHoldTouch = 4;  // a touch on the boost button (pointer mode: any press in play)
constexpr uint32_t kHoldUp = 8;     // Up or W

// Turn keys, bits of turn_keys.
constexpr uint32_t kTurnLeft = 1;
constexpr uint32_t kTurnRight = 2;
// How far from the centre (or the joystick) the keys put the steering
// point: well beyond the 16 units within which a point does not steer.
constexpr double kKeyReach = 90;

// The controller's stick counts once it leaves this much of its travel.
constexpr double kPadDeadZone = 0.25;
// Where the controller's virtual finger sits from its centre, game units:
// far enough that the 3-unit grid leaves a fine angle.
constexpr double kPadReach = 90;
constexpr double kPadArrowMin = 45;

}  // namespace

Input::Input(World& world, const Clock& clock, Platform& platform, SettingsStore& store, Audio& audio)
    : world_(world), clock_(clock), platform_(platform), store_(store), audio_(audio) {
    buttons.reserve(64);
    touch_regions.reserve(64);
    tinting_buttons.reserve(64);
    fingers.reserve(16);
    live_touches.reserve(kMaxLiveTouches);
}

void Input::reset() {
    boosting = false;
    boost_holds = 0;
    boost_opacity = 0;
    control_touch_down = false;
    double_tap_boost = false;
    finger_count = 0;
    current_finger = -1;
    pad_steering = false;
    boost_wanted = false;
}

void Input::toGameUnits(double sx, double sy, double& x, double& y, const Situation& at) const {
    if (at.doubled_pixels) {
        sx *= 2;
        sy *= 2;
    }
    x = sx * at.game_scale;
    y = sy * at.game_scale;
}

bool Input::playerAlive() const { return world_.snake && !world_.snake->dead; }

bool Input::arrowHeld() const {
    for (int32_t i = 0; i < finger_count; ++i) {
        if (!fingers[static_cast<size_t>(i)].dead) return true;
    }
    return false;
}

void Input::readSettings() {
    // With a mouse the pointer mode is the default; on a touch screen the
    // arrow mode, and the pointer mode is not offered.
    bool mouse = platform_.hasMouse();
    ControlMode fallback = mouse ? mode_pointer : mode_arrow;
    control_mode = static_cast<ControlMode>(store_.getInt("control_mode", fallback, mode_finger, mouse ? mode_pointer : mode_joystick));
    flipped_controls = store_.get("flipped_controls") == "yes";  // only "yes" mirrors
}

// ---- the steps every touch runs -------------------------------------------

void Input::boostPress(uint32_t holder, const Situation& at) {
    boost_holds |= holder;
    boosting = true;
    double_tap_boost = false;
    setBoost(true, at);
}

void Input::boostRelease(uint32_t holder, const Situation& at) {
    if (!(boost_holds & holder)) return;
    boost_holds &= ~holder;
    if (boost_holds) return;  // another holder keeps it on
    boosting = false;
    setBoost(false, at);
}

void Input::flipControls() {
    flipped_controls = !flipped_controls;
    store_.set("flipped_controls", flipped_controls ? "yes" : "no");
    events.controls_flipped();  // the controls laid again, the locator following the minimap
}

void Input::arrowBegin(int64_t id, double x, double y, const Situation& at) {
    if (fingers.size() <= static_cast<size_t>(finger_count)) fingers.emplace_back();
    Finger& f = fingers[static_cast<size_t>(finger_count)];
    f = Finger{};
    f.touch_id = id;
    f.avx = std::cos(arrow_angle);
    f.avy = std::sin(arrow_angle);
    double len = world_.snake->scale * world_.zoom * 39;  // longer for a bigger snake and a closer view
    f.xx = f.avx * len;
    f.yy = f.avy * len;
    f.rx = f.ofx = f.xx;
    f.ry = f.ofy = f.yy;
    f.sx = x - at.centre_x;
    f.sy = y - at.centre_y;
    f.a = 0;
    current_finger = finger_count;
    finger_count++;
    had_fingers = true;
    steer_x = snap3(f.xx);
    steer_y = snap3(f.yy);
    arrow_angle = std::atan2(steer_y, steer_x);
}

void Input::arrowMove(int64_t id, double x, double y, const Situation& at) {
    for (int32_t i = 0; i < finger_count; ++i) {
        Finger& f = fingers[static_cast<size_t>(i)];
        if (f.dead || f.touch_id != id) continue;
        // The tip moves as far as the touch has since it began.
        f.xx = f.ofx + (x - at.centre_x) - f.sx;
        f.yy = f.ofy + (y - at.centre_y) - f.sy;
        steer_x = snap3(f.xx);
        steer_y = snap3(f.yy);
        if (i == current_finger) arrow_angle = std::atan2(steer_y, steer_x);
    }
}

void Input::arrowEnd(int64_t id) {
    for (int32_t i = 0; i < finger_count; ++i) {
        Finger& f = fingers[static_cast<size_t>(i)];
        if (f.dead || f.touch_id != id) continue;
        f.dead = true;
        f.avx = std::cos(arrow_angle);
        f.avy = std::sin(arrow_angle);
    }
}

void Input::controlBegin(int64_t id, double x, double y, const Situation& at) {
    control_touch_down = true;
    control_touch_id = id;
    steer_x = snap3(x) - at.centre_x;
    steer_y = snap3(y) - at.centre_y;
}

void Input::controlMove(double x, double y, const Situation& at) {
    steer_x = snap3(x) - at.centre_x;
    steer_y = snap3(y) - at.centre_y;
    if (control_mode == mode_joystick) {
        double a = std::atan2(steer_y - joystick_y, steer_x - joystick_x);
        events.knob_moved(joystick_x + 24 * std::cos(a), joystick_y + 24 * std::sin(a));
    }
}

bool Input::controlEnd(int64_t id, const Situation& at) {
    if (!control_touch_down || control_touch_id != id) return false;
    control_touch_down = false;
    if (double_tap_boost) {
        double_tap_boost = false;
        setBoost(false, at);
    }
    return true;
}

// ---- the platform's touch events --------------------------------------------

void Input::touchBegin(int64_t id, double sx, double sy, const Situation& at) {
    double x, y;
    toGameUnits(sx, sy, x, y, at);
    if (clock_.started_frames < 8) return;  // the first frames ignore every touch
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (id == kPadTouchId || has(live_touches, id)) return;  // reserved, or already down

    bool in_game = !at.skin_chooser_open && playerAlive();
    // Pointer mode: the pointer steers, any press in play holds a boost.
    if (in_game && control_mode == mode_pointer) {
        if (boost_holds & kHoldTouch) return;  // one press holds it already
        followTouch(id);
        boost_touch_id = id;
        boostPress(kHoldTouch, at);
        return;
    }

    // 2. The boost and flip controls of arrow and joystick modes.
    if (in_game && (control_mode == mode_arrow || control_mode == mode_joystick)) {
        double bx = x - (at.centre_x + boost_x), by = y - (at.centre_y + boost_y);
        if (bx * bx + by * by < 140 * 140) {
            followTouch(id);
            boost_touch_id = id;
            boostPress(kHoldTouch, at);
            return;
        }
        double fx = x - at.centre_x, fy = y - 32;
        if (fx * fx + fy * fy < 40 * 40) {
            flipControls();
            return;  // nothing else happens with this touch
        }
    }

    // 3. A second touch while an arrow is dragged is ignored entirely.
    if (arrowHeld()) return;
    followTouch(id);

    // 4. Steering.
    if (in_game) {
        if (control_mode == mode_arrow) {
            arrowBegin(id, x, y, at);
        } else if (!control_touch_down) {
            controlBegin(id, x, y, at);
        }
    }

    // 5. The buttons.
    if (buttonsTouchBegin(id, x, y)) return;

    // 6. Double tap.
    tapBegin(x, y, at);
}

void Input::touchMove(int64_t id, double sx, double sy, const Situation& at) {
    if (!has(live_touches, id)) return;  // unknown, ignored or over
    double x, y;
    toGameUnits(sx, sy, x, y, at);
    if (!std::isfinite(x) || !std::isfinite(y)) return;

    // 1. A drag spoils the next double tap.
    if (std::fabs(x - last_tap_x) > 40 || std::fabs(y - last_tap_y) > 40) last_tap_x = last_tap_y = kNoTap;

    // 2. The boost touch only holds.
    if ((boost_holds & kHoldTouch) && id == boost_touch_id) return;

    // 3, 4. The arrow, or the control touch.
    if (control_mode == mode_arrow) {
        arrowMove(id, x, y, at);
    } else if (control_touch_down && id == control_touch_id) {
        controlMove(x, y, at);
    }

    // 5. The buttons.
    buttonsTouchMove(id, x, y);
}

void Input::touchEnd(int64_t id, double sx, double sy, const Situation& at) {
    auto it = std::find(live_touches.begin(), live_touches.end(), id);
    if (it == live_touches.end()) return;  // unknown, ignored or over
    live_touches.erase(it);
    double x, y;
    toGameUnits(sx, sy, x, y, at);
    if (!std::isfinite(x) || !std::isfinite(y)) x = y = -1e9;  // ends on nothing

    // 1. The boost touch.
    if ((boost_holds & kHoldTouch) && id == boost_touch_id) {
        boostRelease(kHoldTouch, at);
        return;
    }
    // 2. The control touch.
    if (controlEnd(id, at)) return;
    // 3. Its arrows fly off.
    arrowEnd(id);
    // 4. The buttons.
    if (buttonsTouchEnd(id, x, y)) return;
    // 5. A double-tap boost lasts while the second tap is held.
    tapEnd(at);
}

void Input::followTouch(int64_t id) {
    // A platform that loses touch ends cannot make this grow: the oldest goes.
    if (live_touches.size() >= kMaxLiveTouches) live_touches.erase(live_touches.begin());
    live_touches.push_back(id);
}

void Input::tapBegin(double x, double y, const Situation& at) {
    double now = platform_.now();
    if ((at.connected || world_.single_player) && now - last_tap_time < 400 && std::fabs(x - last_tap_x) < 92 &&
        std::fabs(y - last_tap_y) < 92) {
        double_tap_boost = true;
        setBoost(true, at);
    }
    last_tap_time = now;
    last_tap_x = x;
    last_tap_y = y;
}

void Input::tapEnd(const Situation& at) {
    if (boost_wanted && double_tap_boost) {
        double_tap_boost = false;
        setBoost(false, at);
    }
}

// ---- desktop keys and the game controller -----------------------------------

void Input::key(int key, bool down, const Situation& at) {
    if (key == key_mute) {
        if (down) {
            audio_.toggleMute();
            events.notice(audio_.muted ? "Sound off" : "Sound on");
        }
        return;
    }
    if (key == key_escape) {
        if (down) events.escape();
        return;
    }
    if (key == key_left || key == key_right) {
        uint32_t bit = key == key_left ? kTurnLeft : kTurnRight;
        turn_keys = down ? (turn_keys | bit) : (turn_keys & ~bit);
        return;
    }
    uint32_t holder = key == key_boost ? kHoldKey : key == key_pad_boost ? kHoldPad : key == key_up ? kHoldUp : 0;
    if (!holder) return;
    if (!down) {
        boostRelease(holder, at);
        return;
    }
    // Held like the boost button: in a game, with the skin chooser closed.
    if (clock_.started_frames < 8 || at.skin_chooser_open || !playerAlive() || (boost_holds & holder)) return;
    boostPress(holder, at);
}

void Input::stick(double x, double y, const Situation& at) {
    double mag = std::hypot(x, y);
    bool pushed = std::isfinite(mag) && mag >= kPadDeadZone;
    if (!pushed || clock_.started_frames < 8 || at.skin_chooser_open || !playerAlive()) {
        if (pad_steering) {
            pad_steering = false;
            if (!controlEnd(kPadTouchId, at)) arrowEnd(kPadTouchId);
        }
        return;
    }
    double ux = x / mag, uy = y / mag;
    if (control_mode == mode_arrow) {
        if (!pad_steering) {
            if (arrowHeld()) return;  // a finger drags the arrow
            // Begin where the new arrow's tip lies, so the tip then follows
            // the virtual finger exactly.
            double len = world_.snake->scale * world_.zoom * 39;
            arrowBegin(kPadTouchId, at.centre_x + std::cos(arrow_angle) * len, at.centre_y + std::sin(arrow_angle) * len, at);
            pad_arrow_length = std::max(len, kPadArrowMin);
            pad_steering = true;
        }
        arrowMove(kPadTouchId, at.centre_x + ux * pad_arrow_length, at.centre_y + uy * pad_arrow_length, at);
        return;
    }
    // Finger and joystick modes: a virtual finger around the screen centre
    // or around the joystick.
    double cx = at.centre_x, cy = at.centre_y;
    if (control_mode == mode_joystick) {
        cx += joystick_x;
        cy += joystick_y;
    }
    double px = cx + ux * kPadReach, py = cy + uy * kPadReach;
    if (!pad_steering) {
        if (control_touch_down) return;  // a finger holds the control
        controlBegin(kPadTouchId, px, py, at);
        pad_steering = true;
    }
    controlMove(px, py, at);
}

void Input::pointerMove(double sx, double sy, const Situation& at) {
    if (control_mode != mode_pointer) return;
    double x, y;
    toGameUnits(sx, sy, x, y, at);
    if (clock_.started_frames < 8 || !std::isfinite(x) || !std::isfinite(y)) return;
    if (at.skin_chooser_open || !playerAlive()) return;
    // As a finger-mode touch: the point on the 3-unit grid, from the centre.
    steer_x = snap3(x) - at.centre_x;
    steer_y = snap3(y) - at.centre_y;
}

void Input::steerTowards(double a) {
    double c = std::cos(a), s = std::sin(a);
    if (control_mode == mode_arrow) {
        arrow_angle = a;
        steer_x = kKeyReach * c;
        steer_y = kKeyReach * s;
    } else if (control_mode == mode_joystick) {
        steer_x = joystick_x + kKeyReach * c;
        steer_y = joystick_y + kKeyReach * s;
    } else {
        steer_x = kKeyReach * c;
        steer_y = kKeyReach * s;
    }
}

void Input::steerByKeys(const Situation& at) {
    bool left = turn_keys & kTurnLeft, right = turn_keys & kTurnRight;
    if (left == right || clock_.started_frames < 8 || at.skin_chooser_open || !playerAlive()) {
        key_steering = false;  // the next press starts again from the snake's heading
        return;
    }
    Snake& s = *world_.snake;
    if (!key_steering) {
        key_angle = s.heading;
        key_steering = true;
    }
    // The snake's own turn rate (motion pass step 1): world_.snake_turn_rate radians per tick,
    // slower for a big or fast snake. Right turns clockwise on the screen.
    double step = world_.snake_turn_rate * clock_.frame_ticks * s.size_turn_factor * s.speed_turn_factor;
    key_angle = std::remainder(key_angle + (right ? step : -step), 2 * M_PI);
    if (key_angle < 0) key_angle += 2 * M_PI;
    steerTowards(key_angle);
}

// ---- per frame ------------------------------------------------------------------

void Input::glowBoost() {
    if (boosting) {
        boost_opacity = std::min(0.6, boost_opacity + 0.05 * clock_.frame_ticks);
    } else {
        boost_opacity = std::max(0.3, boost_opacity - 0.05 * clock_.frame_ticks);
    }
}

void Input::fadeArrows() {
    if (current_finger >= finger_count) current_finger = -1;
    if (world_.snake && current_finger >= 0) fingers[static_cast<size_t>(current_finger)].accel = world_.snake->drawn_speed > world_.snake->glow_start_speed;
    for (int32_t i = finger_count; i-- > 0;) {
        Finger& f = fingers[static_cast<size_t>(i)];
        // The glow grows while the snake boosts and dies away after; its
        // pulse runs all the while.
        if (f.accel) {
            f.accel_a = std::min(1.0, f.accel_a + 0.02 * clock_.frame_ticks);
            f.accel_fr += 0.22 * clock_.frame_ticks;
        } else if (f.accel_a > 0) {
            f.accel_a = std::max(0.0, f.accel_a - 0.03 * clock_.frame_ticks);
            f.accel_fr += 0.22 * clock_.frame_ticks;
        }
        if (f.dead) {
            f.dead_fr += 0.01 * clock_.frame_ticks;
            f.a -= (i == current_finger ? 0.01 : 0.06) * clock_.frame_ticks;
            if (f.a <= 0) {
                // Gone: the last arrow takes its slot.
                int32_t last = finger_count - 1;
                if (i != last) fingers[static_cast<size_t>(i)] = fingers[static_cast<size_t>(last)];
                if (current_finger == i) {
                    current_finger = -1;
                } else if (current_finger == last) {
                    current_finger = i;
                }
                finger_count--;
            }
        } else {
            f.dead_fr = std::max(0.0, f.dead_fr - 0.02 * clock_.frame_ticks);
            f.a = std::min(0.85, f.a + 0.03 * clock_.frame_ticks);
        }
    }
}
