// The player's steering as the input gives it: the heading the steering
// point (or the arrow, or the joystick) asks for, and the boost wish. The
// frame loop hands the heading on: offline the snake turns at once, online
// it goes to the server.
#include <cmath>

#include "audio/audio.hpp"
#include "input/input.hpp"
#include "rules/angles.hpp"
#include "world/world.hpp"

void Input::setBoost(bool on, const Situation& at) {
    if (at.skin_chooser_open) return;
    if (on != boost_wanted && playerAlive()) audio_.play(on ? sound_boost_start : sound_boost_stop, 1, 0.6);
    if (world_.single_player && world_.snake) world_.snake->accelerating = on;
    boost_wanted = on;
}

double Input::wantedHeading(Snake& s) {
    double a;
    if (control_mode == mode_joystick) {
        a = std::atan2(steer_y - joystick_y, steer_x - joystick_x);
        s.eye_angle = a;
        events.knob_moved(joystick_x + 24 * std::cos(a), joystick_y + 24 * std::sin(a));
    } else if (control_mode == mode_arrow) {
        a = arrow_angle;
        s.eye_angle = arrow_angle;
    } else if (steer_x * steer_x + steer_y * steer_y > 256) {  // finger and pointer modes
        // More than 16 units from the centre, where the head is shown.
        a = std::atan2(steer_y, steer_x);
        s.eye_angle = a;
    } else {
        a = s.wanted_heading;  // too close to tell a direction: keep the heading
    }
    if (!std::isfinite(a)) a = 0;
    return rules::wrapAngle(a);
}
