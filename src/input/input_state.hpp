// Input state: touches, control modes, buttons.
#pragma once

struct InputState {
    double twang = 0;  // arrow mode: the arrow's angle, radians; the start heading when a game begins
};
