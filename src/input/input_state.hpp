// Input state: touches, control modes, buttons.
#pragma once

struct InputState {
    // ---- steering: set when a game begins and by the arrow control -----
    double twang = 0;  // the arrow's angle, radians; the start heading of a game
};
