// Player steering: the heading the input wants (input/steering.cpp) becomes
// the player's snake's turn. Offline the snake is turned at once; online the
// heading goes to the server at most every 100 ms and the boost state at
// most every 150 ms, and the server's snake messages bring the turn back.
#include <algorithm>
#include <cmath>

#include "core/main.hpp"
#include "protocol/messages.hpp"
#include "rules/angles.hpp"

using rules::kTwoPi;
using rules::wrapAngle;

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
    if (input.steer_x == input.last_steer_x && input.steer_y == input.last_steer_y) return;  // the input did not move
    input.last_steer_x = input.steer_x;
    input.last_steer_y = input.steer_y;
    offline.turnPlayer(input.wantedHeading(*snake));  // offline the snake turns at once
}

SteerSend Main::steerOnline() {
    SteerSend out;
    if (!snake) return out;

    // Heading, at most every 100 ms, and only when its value changed.
    if (input.steer_x != input.last_steer_x || input.steer_y != input.last_steer_y) input.want_e = true;
    if (input.want_e && clock.frame_time - input.last_e_mtm > 100) {
        input.want_e = false;
        input.last_e_mtm = clock.frame_time;
        input.last_steer_x = input.steer_x;
        input.last_steer_y = input.steer_y;
        int64_t v = headingValue(input.wantedHeading(*snake));
        if (v != input.lsang) {
            input.lsang = v;
            out.heading = true;
            out.heading_value = static_cast<uint32_t>(v);
        }
    }

    // Boost, at most every 150 ms: a quick press and release between two
    // sends goes out late, or not at all.
    if (input.snake_md != input.boost_wanted && clock.frame_time - input.last_accel_mtm > 150) {
        input.snake_md = input.boost_wanted;
        input.last_accel_mtm = clock.frame_time;
        out.accel = true;
        out.accel_on = input.snake_md;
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
