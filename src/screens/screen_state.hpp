// Screens and flow: login, skin chooser, settings, death and victory.
#pragma once

struct ScreenState {
    // ---- screen flags: set and cleared by the screens' own taps ---------
    bool choosing_skin = false;  // the skin chooser is open
    double jcfr = 1;             // login-to-game fade, 0..1; 1 when the login screen is fully gone
    bool alert_v = false;        // the settings alert badge pulses
};
