// What the command line chose for this run, beside the settings of the build
// it may override. Filled once by the executable before the game starts;
// the screens read it (the nickname to fill in, the play button to tap).
#pragma once

#include <string>

#include "build_settings.hpp"

struct AppOptions {
    // ---- settings of the build, overridable at run time ------------------
    std::string content_host = build_settings::content_host;  // host[:port]; empty: none
    bool content_host_given = false;  // --content-host: it overrides the stored one for this run
    int ping_port = build_settings::ping_port;                // cluster ping probe port
    int directory_shift = build_settings::directory_shift;    // server directory shift increment
    // The shell's services.
    std::string store_app_id = build_settings::store_app_id;              // the store's numeric app id
    std::string ads1_app_id = build_settings::ads1_app_id;                // first ad network
    std::string ads1_app_signature = build_settings::ads1_app_signature;
    std::string ads2_app_id = build_settings::ads2_app_id;                // second ad network
    std::string rating_link = build_settings::rating_link;                // the rate prompt's page; empty: none
    // The links the two share messages end with.
    std::string share_link = build_settings::share_link;  // the short share link (rank button)
    std::string home_link = build_settings::home_link;    // the game's home page ("Share Score!")

    // ---- this run --------------------------------------------------------
    std::string nick;  // --nick: the nickname to start with; empty: the game's own
    std::string play;  // --play: "offline", "online", or empty for no automatic tap
};
