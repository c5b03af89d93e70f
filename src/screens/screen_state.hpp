// Screens and flow: login, skin chooser, settings, death and victory.
#pragma once

#include <cstdint>
#include <string>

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
    // ---- death and victory: set by a death, cleared by the death fade,
    //      the deferred close and resetGame --------------------------------
    int32_t final_score = 0;     // displayed length of the player's snake at its death
    std::string best_text;       // the death screen's second line
    double dead_mtm = -1;        // time of the death, ms; -1 when no death is pending
    bool want_ad = false;        // an ad may be requested for this death
    bool want_close_socket = false;     // close the game connection once no death is pending
    bool want_victory_message = false;  // the victory field is open for typing
    int32_t want_hide_victory = 0;      // 0 none; 1 victory field fading out; 2 login controls fading in
    double hvfr = 0;                    // position in the current hide stage, 0..1
};
