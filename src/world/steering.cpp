// Player steering: the steering point and the boost wish become the player's
// snake's wanted heading. Offline the snake is turned at once; online the
// heading goes to the server at most every 100 ms and the boost state at
// most every 150 ms, and the server's snake messages bring the turn back.
#include <algorithm>
#include <cmath>

#include "core/main.hpp"
#include "protocol/messages.hpp"
#include "rules/angles.hpp"

using rules::kTwoPi;
using rules::wrapAngle;

void Main::setAcceleration(bool on) {
    if (choosing_skin) return;
    if (on != snake_wmd && snakeAlive()) audio.play(on ? sound_boost_start : sound_boost_stop, 1, 0.6);
    if (single_player && snake) snake->accelerating = on;
    snake_wmd = on;
}

double Main::inputAngle(Snake& s) {
    double a;
    if (control_mode == mode_joystick) {
        a = std::atan2(ym - jsy, xm - jsx);
        s.eang = a;
        render.joystick_knob_image.x = static_cast<float>(jsx + 24 * std::cos(a));
        render.joystick_knob_image.y = static_cast<float>(jsy + 24 * std::sin(a));
    } else if (control_mode == mode_arrow) {
        a = twang;
        s.eang = twang;
    } else if (xm * xm + ym * ym > 256) {  // finger and pointer modes
        // More than 16 units from the centre, where the head is shown.
        a = std::atan2(ym, xm);
        s.eang = a;
    } else {
        a = s.wang;  // too close to tell a direction: keep the heading
    }
    if (!std::isfinite(a)) a = 0;
    return wrapAngle(a);
}

int64_t Main::headingValue(double a) const {
    a = wrapAngle(a);
    if (protocol_version >= protocol::kCompactFrom) {
        // 0..250; 251 and up are command bytes.
        return std::min<int64_t>(protocol::kHeadingMax, static_cast<int64_t>(protocol::kHeadingSteps * a / kTwoPi));
    }
    return std::min<int64_t>(protocol::kU24Max, static_cast<int64_t>(protocol::kU24Max * a / kTwoPi));
}

void Main::steerOffline() {
    if (!snake) return;
    if (xm == lsxm && ym == lsym) return;  // the input did not move
    lsxm = xm;
    lsym = ym;
    offline.turnPlayer(inputAngle(*snake));  // offline the snake turns at once
}

SteerSend Main::steerOnline() {
    SteerSend out;
    if (!snake) return out;

    // Heading, at most every 100 ms, and only when its value changed.
    if (xm != lsxm || ym != lsym) want_e = true;
    if (want_e && clock.frame_time - last_e_mtm > 100) {
        want_e = false;
        last_e_mtm = clock.frame_time;
        lsxm = xm;
        lsym = ym;
        int64_t v = headingValue(inputAngle(*snake));
        if (v != lsang) {
            lsang = v;
            out.heading = true;
            out.heading_value = static_cast<uint32_t>(v);
        }
    }

    // Boost, at most every 150 ms: a quick press and release between two
    // sends goes out late, or not at all.
    if (snake_md != snake_wmd && clock.frame_time - last_accel_mtm > 150) {
        snake_md = snake_wmd;
        last_accel_mtm = clock.frame_time;
        out.accel = true;
        out.accel_on = snake_md;
    }
    return out;
}

void Main::steerPlayer() {
    if (single_player) {
        steerOffline();
        return;
    }
    if (!snake) return;
    SteerSend send = steerOnline();
    if (send.heading) sendHeading(send.heading_value);
    if (send.accel) sendAccel(send.accel_on);
}
