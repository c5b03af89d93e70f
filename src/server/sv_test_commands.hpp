// Commands a test gives a running server on its standard input, to reach a
// state that would take minutes of play. Only with --test-commands.
#pragma once

#include <string>

namespace sv {

class World;

// One command line; what it did, for the log:
//   die NICK PARTS   the live snake of player NICK grows to PARTS body parts
//                    and dies as in a collision (the day's longest rules apply)
std::string testCommand(World& w, const std::string& line);

}  // namespace sv
