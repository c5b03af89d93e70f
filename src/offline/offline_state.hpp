// Offline world state: the bot names, the made-up leaderboard and the timers
// of the offline upkeep.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/records.hpp"

// One row of the made-up leaderboard.
struct FakeEntry {
    std::string n;    // name
    double v = 0;     // length in body points including fullness; 75..325 when invented
    int32_t cv = 0;   // colour index
};

// A leaderboard row as last laid: what the heads-up display's row function
// draws for place n (1 at the top).
struct FakeRow {
    int32_t n = 0;                    // place, 1..10
    const FakeEntry* e = nullptr;     // the entry shown there
    int32_t len = 0;                  // its shown length
    double alpha = 0;                 // 1 for the player's row, fading down the board otherwise
};

struct OfflineState {
    // ---- bot names and the made-up leaderboard: built by the constructor,
    //      kept for the whole run (resetGame keeps them) ---------------------
    std::vector<std::string> fake_names;               // bot nicknames, less the 50 on the board
    std::vector<std::shared_ptr<FakeEntry>> fake_top;  // 50 invented entries and fake_me; ascending by v after an update
    std::shared_ptr<FakeEntry> fake_me;                // the player's own entry (also in fake_top)
    std::array<FakeRow, 10> fake_rows{};               // the top ten of the last update, highest first

    // ---- the motion passes counted, so collision boxes know their age:
    //      never reset ---------------------------------------------------------
    uint32_t collide_pass = 0;

    // ---- timers of the offline upkeep, ms on clock.frame_time: never reset, so a new
    //      game's first upkeep runs at once when enough time has passed ----
    double lcfsbtm = 0;                      // last culling of far bots
    double lfhsutm = 0;                      // last leaderboard update
    double lspfmtm = 0;                      // last offline tick
    double last_fake_snake_creation_tm = 0;  // last bot birth
    double allow_violence_after_tm = 0;      // no bot turns on the player before this

    // ---- scratch: kept for the whole run ------------------------------------
    Body birth_body;  // a body being laid; empty between uses
};
