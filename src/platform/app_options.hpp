// What the command line chose for this run, beside the settings of the build
// it may override. Filled once by the executable before the game starts;
// the screens read it (the nickname to fill in, the play button to tap).
#pragma once

#include <string>

#include "build_settings.hpp"

struct AppOptions {
    // ---- settings of the build, overridable at run time ------------------
    std::string content_host = build_settings::content_host;  // host[:port]; empty: none
    int ping_port = build_settings::ping_port;                // cluster ping probe port
    int directory_shift = build_settings::directory_shift;    // server directory shift increment

    // ---- this run --------------------------------------------------------
    std::string nick;  // --nick: the nickname to start with; empty: the game's own
    std::string play;  // --play: "offline", "online", or empty for no automatic tap
};
