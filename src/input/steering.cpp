// The player's steering as the input gives it: the heading the steering
// point (or the arrow, or the joystick) asks for, and the boost wish. The
// frame loop hands the heading on: offline the snake turns at once, online
// the net sends it (core/loop.cpp).
#include <cmath>

#include "core/main.hpp"
#include "rules/angles.hpp"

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
    return rules::wrapAngle(a);
}
