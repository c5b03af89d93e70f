// Touch tracking and the control modes: every touch point of the runtime
// arrives here and becomes the steering point (xm, ym), the arrow's angle
// twang, boosts through setAcceleration, or a press of one of the game's
// buttons. Desktop keys and a game controller come through the same steps.
#include <algorithm>
#include <cmath>

#include "core/main.hpp"

namespace {

bool has(const std::vector<int64_t>& v, int64_t id) { return std::find(v.begin(), v.end(), id) != v.end(); }

// The nearest multiple of 3; a value halfway between two goes to the upper.
double snap3(double v) { return std::floor(v / 3 + 0.5) * 3; }

constexpr double kNoTap = 2147483647;  // ltxx, ltyy: no double tap possible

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

void Main::touchToGame(double sx, double sy, double& x, double& y) {
    if (is_mac) {
        sx *= 2;
        sy *= 2;
    }
    x = sx * force_game_scale;
    y = sy * force_game_scale;
}

bool Main::snakeAlive() { return snake && !snake->dead; }

bool Main::arrowAlive() {
    for (int32_t i = 0; i < finger_count; ++i) {
        if (!fingers[static_cast<size_t>(i)].dead) return true;
    }
    return false;
}

void Main::readControlSettings() {
    // With a mouse the pointer mode is the default; on a touch screen the
    // arrow mode, and the pointer mode is not offered.
    bool mouse = plat->hasMouse();
    ControlMode fallback = mouse ? mode_pointer : mode_arrow;
    control_mode = static_cast<ControlMode>(store.getInt("control_mode", fallback, mode_finger, mouse ? mode_pointer : mode_joystick));
    flipped_controls = store.get("flipped_controls") == "yes";  // only "yes" mirrors
}

// ---- the steps every touch runs -------------------------------------------

void Main::boostPress(uint32_t holder) {
    boost_holds |= holder;
    boosting = true;
    double_tap_accel = false;
    setAcceleration(true);
}

void Main::boostRelease(uint32_t holder) {
    if (!(boost_holds & holder)) return;
    boost_holds &= ~holder;
    if (boost_holds) return;  // another holder keeps it on
    boosting = false;
    setAcceleration(false);
}

void Main::toggleFlip() {
    flipped_controls = !flipped_controls;
    store.set("flipped_controls", flipped_controls ? "yes" : "no");
    render.locator_time = 0;  // the locator follows the minimap at the next frame
    repositionControls();
}

void Main::arrowBegin(int64_t id, double x, double y) {
    if (fingers.size() <= static_cast<size_t>(finger_count)) fingers.emplace_back();
    Finger& f = fingers[static_cast<size_t>(finger_count)];
    f = Finger{};
    f.touch_id = id;
    f.avx = std::cos(twang);
    f.avy = std::sin(twang);
    double len = snake->sc * gsc * 39;  // longer for a bigger snake and a closer view
    f.xx = f.avx * len;
    f.yy = f.avy * len;
    f.rx = f.ofx = f.xx;
    f.ry = f.ofy = f.yy;
    f.sx = x - mww2;
    f.sy = y - mhh2;
    f.a = 0;
    cur_finger = finger_count;
    finger_count++;
    had_fingers = true;
    xm = snap3(f.xx);
    ym = snap3(f.yy);
    twang = std::atan2(ym, xm);
}

void Main::arrowMove(int64_t id, double x, double y) {
    for (int32_t i = 0; i < finger_count; ++i) {
        Finger& f = fingers[static_cast<size_t>(i)];
        if (f.dead || f.touch_id != id) continue;
        // The tip moves as far as the touch has since it began.
        f.xx = f.ofx + (x - mww2) - f.sx;
        f.yy = f.ofy + (y - mhh2) - f.sy;
        xm = snap3(f.xx);
        ym = snap3(f.yy);
        if (i == cur_finger) twang = std::atan2(ym, xm);
    }
}

void Main::arrowEnd(int64_t id) {
    for (int32_t i = 0; i < finger_count; ++i) {
        Finger& f = fingers[static_cast<size_t>(i)];
        if (f.dead || f.touch_id != id) continue;
        f.dead = true;
        f.avx = std::cos(twang);
        f.avy = std::sin(twang);
    }
}

void Main::controlBegin(int64_t id, double x, double y) {
    control_touch_down = true;
    control_touch_id = id;
    xm = snap3(x) - mww2;
    ym = snap3(y) - mhh2;
}

void Main::controlMove(double x, double y) {
    xm = snap3(x) - mww2;
    ym = snap3(y) - mhh2;
    if (control_mode == mode_joystick) {
        double a = std::atan2(ym - jsy, xm - jsx);
        render.joystick_knob_image.x = static_cast<float>(jsx + 24 * std::cos(a));
        render.joystick_knob_image.y = static_cast<float>(jsy + 24 * std::sin(a));
    }
}

bool Main::controlEnd(int64_t id) {
    if (!control_touch_down || control_touch_id != id) return false;
    control_touch_down = false;
    if (double_tap_accel) {
        double_tap_accel = false;
        setAcceleration(false);
    }
    return true;
}

// ---- the platform's touch events --------------------------------------------

void Main::startTouch(int64_t id, double sx, double sy) {
    double x, y;
    touchToGame(sx, sy, x, y);
    if (clock.started_frames < 8) return;  // the first frames ignore every touch
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (id == kPadTouchId || has(live_touches, id)) return;  // reserved, or already down

    bool in_game = !choosing_skin && snakeAlive();
    // Pointer mode: the pointer steers, any press in play holds a boost.
    if (in_game && control_mode == mode_pointer) {
        if (boost_holds & kHoldTouch) return;  // one press holds it already
        trackLive(id);
        boost_touch_id = id;
        boostPress(kHoldTouch);
        return;
    }

    // 2. The boost and flip controls of arrow and joystick modes.
    if (in_game && (control_mode == mode_arrow || control_mode == mode_joystick)) {
        double bx = x - (mww2 + bsx), by = y - (mhh2 + bsy);
        if (bx * bx + by * by < 140 * 140) {
            trackLive(id);
            boost_touch_id = id;
            boostPress(kHoldTouch);
            return;
        }
        double fx = x - mww2, fy = y - 32;
        if (fx * fx + fy * fy < 40 * 40) {
            toggleFlip();
            return;  // nothing else happens with this touch
        }
    }

    // 3. A second touch while an arrow is dragged is ignored entirely.
    if (arrowAlive()) return;
    trackLive(id);

    // 4. Steering.
    if (in_game) {
        if (control_mode == mode_arrow) {
            arrowBegin(id, x, y);
        } else if (!control_touch_down) {
            controlBegin(id, x, y);
        }
    }

    // 5. The buttons.
    if (btnsTouchBegin(id, x, y)) return;

    // 6. Double tap.
    unhandledInputDown(x, y);
}

void Main::trackTouch(int64_t id, double sx, double sy) {
    if (!has(live_touches, id)) return;  // unknown, ignored or over
    double x, y;
    touchToGame(sx, sy, x, y);
    if (!std::isfinite(x) || !std::isfinite(y)) return;

    // 1. A drag spoils the next double tap.
    if (std::fabs(x - ltxx) > 40 || std::fabs(y - ltyy) > 40) ltxx = ltyy = kNoTap;

    // 2. The boost touch only holds.
    if ((boost_holds & kHoldTouch) && id == boost_touch_id) return;

    // 3, 4. The arrow, or the control touch.
    if (control_mode == mode_arrow) {
        arrowMove(id, x, y);
    } else if (control_touch_down && id == control_touch_id) {
        controlMove(x, y);
    }

    // 5. The buttons.
    btnsTouchMove(id, x, y);
}

void Main::endTouch(int64_t id, double sx, double sy) {
    auto it = std::find(live_touches.begin(), live_touches.end(), id);
    if (it == live_touches.end()) return;  // unknown, ignored or over
    live_touches.erase(it);
    double x, y;
    touchToGame(sx, sy, x, y);
    if (!std::isfinite(x) || !std::isfinite(y)) x = y = -1e9;  // ends on nothing

    // 1. The boost touch.
    if ((boost_holds & kHoldTouch) && id == boost_touch_id) {
        boostRelease(kHoldTouch);
        return;
    }
    // 2. The control touch.
    if (controlEnd(id)) return;
    // 3. Its arrows fly off.
    arrowEnd(id);
    // 4. The buttons.
    if (btnsTouchEnd(id, x, y)) return;
    // 5. A double-tap boost lasts while the second tap is held.
    unhandledInputUp();
}

void Main::trackLive(int64_t id) {
    // A platform that loses touch ends cannot make this grow: the oldest goes.
    if (live_touches.size() >= kMaxLiveTouches) live_touches.erase(live_touches.begin());
    live_touches.push_back(id);
}

void Main::unhandledInputDown(double x, double y) {
    double now = plat->now();
    if ((connected || single_player) && now - last_touch_mtm < 400 && std::fabs(x - ltxx) < 92 &&
        std::fabs(y - ltyy) < 92) {
        double_tap_accel = true;
        setAcceleration(true);
    }
    last_touch_mtm = now;
    ltxx = x;
    ltyy = y;
}

void Main::unhandledInputUp() {
    if (snake_wmd && double_tap_accel) {
        double_tap_accel = false;
        setAcceleration(false);
    }
}

// ---- desktop keys and the game controller -----------------------------------

void Main::keyInput(int key, bool down) {
    if (key == key_mute) {
        if (down) {
            audio.toggleMute();
            showNotice(audio.muted ? "Sound off" : "Sound on");
        }
        return;
    }
    if (key == key_escape) {
        if (down) escapeKey();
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
        boostRelease(holder);
        return;
    }
    // Held like the boost button: in a game, with the skin chooser closed.
    if (clock.started_frames < 8 || choosing_skin || !snakeAlive() || (boost_holds & holder)) return;
    boostPress(holder);
}

void Main::padStick(double x, double y) {
    double mag = std::hypot(x, y);
    bool pushed = std::isfinite(mag) && mag >= kPadDeadZone;
    if (!pushed || clock.started_frames < 8 || choosing_skin || !snakeAlive()) {
        if (pad_steering) {
            pad_steering = false;
            if (!controlEnd(kPadTouchId)) arrowEnd(kPadTouchId);
        }
        return;
    }
    double ux = x / mag, uy = y / mag;
    if (control_mode == mode_arrow) {
        if (!pad_steering) {
            if (arrowAlive()) return;  // a finger drags the arrow
            // Begin where the new arrow's tip lies, so the tip then follows
            // the virtual finger exactly.
            double len = snake->sc * gsc * 39;
            arrowBegin(kPadTouchId, mww2 + std::cos(twang) * len, mhh2 + std::sin(twang) * len);
            pad_len = std::max(len, kPadArrowMin);
            pad_steering = true;
        }
        arrowMove(kPadTouchId, mww2 + ux * pad_len, mhh2 + uy * pad_len);
        return;
    }
    // Finger and joystick modes: a virtual finger around the screen centre
    // or around the joystick.
    double cx = mww2, cy = mhh2;
    if (control_mode == mode_joystick) {
        cx += jsx;
        cy += jsy;
    }
    double px = cx + ux * kPadReach, py = cy + uy * kPadReach;
    if (!pad_steering) {
        if (control_touch_down) return;  // a finger holds the control
        controlBegin(kPadTouchId, px, py);
        pad_steering = true;
    }
    controlMove(px, py);
}

void Main::pointerMove(double sx, double sy) {
    if (control_mode != mode_pointer) return;
    double x, y;
    touchToGame(sx, sy, x, y);
    if (clock.started_frames < 8 || !std::isfinite(x) || !std::isfinite(y)) return;
    if (choosing_skin || !snakeAlive()) return;
    // As a finger-mode touch: the point on the 3-unit grid, from the centre.
    xm = snap3(x) - mww2;
    ym = snap3(y) - mhh2;
}

void Main::steerTowards(double a) {
    double c = std::cos(a), s = std::sin(a);
    if (control_mode == mode_arrow) {
        twang = a;
        xm = kKeyReach * c;
        ym = kKeyReach * s;
    } else if (control_mode == mode_joystick) {
        xm = jsx + kKeyReach * c;
        ym = jsy + kKeyReach * s;
    } else {
        xm = kKeyReach * c;
        ym = kKeyReach * s;
    }
}

void Main::keySteer() {
    bool left = turn_keys & kTurnLeft, right = turn_keys & kTurnRight;
    if (left == right || clock.started_frames < 8 || choosing_skin || !snakeAlive()) {
        key_steering = false;  // the next press starts again from the snake's heading
        return;
    }
    Snake& s = *snake;
    if (!key_steering) {
        key_ang = s.ang;
        key_steering = true;
    }
    // The snake's own turn rate (motion pass step 1): mamu radians per tick,
    // slower for a big or fast snake. Right turns clockwise on the screen.
    double step = mamu * clock.frame_ticks * s.scang * s.spang;
    key_ang = std::remainder(key_ang + (right ? step : -step), 2 * M_PI);
    if (key_ang < 0) key_ang += 2 * M_PI;
    steerTowards(key_ang);
}

// ---- per frame ------------------------------------------------------------------

void Main::boostGlow() {
    if (boosting) {
        boost_a = std::min(0.6, boost_a + 0.05 * clock.frame_ticks);
    } else {
        boost_a = std::max(0.3, boost_a - 0.05 * clock.frame_ticks);
    }
    render.boost_image.alpha = static_cast<float>(boost_a);
}

void Main::fingerFades() {
    if (cur_finger >= finger_count) cur_finger = -1;
    if (snake && cur_finger >= 0) fingers[static_cast<size_t>(cur_finger)].accel = snake->tsp > snake->fsp;
    for (int32_t i = finger_count; i-- > 0;) {
        Finger& f = fingers[static_cast<size_t>(i)];
        // The glow grows while the snake boosts and dies away after; its
        // pulse runs all the while.
        if (f.accel) {
            f.accel_a = std::min(1.0, f.accel_a + 0.02 * clock.frame_ticks);
            f.accel_fr += 0.22 * clock.frame_ticks;
        } else if (f.accel_a > 0) {
            f.accel_a = std::max(0.0, f.accel_a - 0.03 * clock.frame_ticks);
            f.accel_fr += 0.22 * clock.frame_ticks;
        }
        if (f.dead) {
            f.dead_fr += 0.01 * clock.frame_ticks;
            f.a -= (i == cur_finger ? 0.01 : 0.06) * clock.frame_ticks;
            if (f.a <= 0) {
                // Gone: the last arrow takes its slot.
                int32_t last = finger_count - 1;
                if (i != last) fingers[static_cast<size_t>(i)] = fingers[static_cast<size_t>(last)];
                if (cur_finger == i) {
                    cur_finger = -1;
                } else if (cur_finger == last) {
                    cur_finger = i;
                }
                finger_count--;
            }
        } else {
            f.dead_fr = std::max(0.0, f.dead_fr - 0.02 * clock.frame_ticks);
            f.a = std::min(0.85, f.a + 0.03 * clock.frame_ticks);
        }
    }
}
