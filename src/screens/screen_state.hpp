// Screens and flow: login, skin chooser, settings, death and victory.
#pragma once

#include <cstdint>

struct ScreenState {
    // ---- screen flags: set and cleared by the screens' own taps ---------
    bool choosing_skin = false;  // the skin chooser is open
    double jcfr = 1;             // login-to-game fade, 0..1; 1 when the login screen is fully gone
    bool alert_v = false;        // the settings alert badge pulses

    // ---- screen layout: recomputed by resize, never reset ----------------
    // Game units: the screen is 480 high, origin at its centre, y down.
    double ww = 0, hh = 0;       // stage size in game units (hh is 480)
    double mww = 0, mhh = 0;     // ww, hh rounded up to whole units
    double mww2 = 0, mhh2 = 0;   // half of mww, mhh, rounded up
    double bsx = 0, bsy = 0;     // boost button centre, from the screen centre
    double jsx = 0, jsy = 0;     // joystick centre, from the screen centre
    double mmx = 0, mmy = 0;     // top-left of the 94 x 94 minimap, from the screen centre
    // The in-game controls are mirrored left to right; read from the store
    // ("flipped_controls") at start-up and toggled by the flip control.
    bool flipped_controls = false;
};
