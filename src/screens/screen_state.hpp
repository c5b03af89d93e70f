// Screens and flow: login, skin chooser, settings, death and victory.
#pragma once

#include <cstdint>

struct ScreenState {
    // ---- screen flags: set and cleared by the screens' own taps ---------
    bool choosing_skin = false;  // the skin chooser is open
    double jcfr = 1;             // login-to-game fade, 0..1; 1 when the login screen is fully gone
    bool alert_v = false;        // the settings alert badge pulses

    // ---- the death screen: set by a death, cleared by the death fade -----
    int32_t final_score = 0;     // displayed length at the last death (the shell reads it)
    double dead_mtm = -1;        // time of the death, ms; -1 when no death is pending
    bool want_ad = false;        // an ad may be requested for this death
};
