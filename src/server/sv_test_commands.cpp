// Commands a test writes to a server's standard input (kriddle-server
// --test-commands): ways to reach a state that would take minutes of play.
#include "server/sv_test_commands.hpp"

#include <sstream>

#include "server/sv_world.hpp"

namespace sv {

std::string testCommand(World& w, const std::string& line) {
    std::istringstream in(line);
    std::string verb, nick;
    long parts = 0;
    in >> verb;
    if (verb == "die") {
        if (!(in >> nick >> parts) || parts < 2 || parts > 100000) return "test: die wants NICK PARTS (2 to 100000)";
        for (auto& p : w.players) {
            if (!p.active || !p.snake || p.nick != nick) continue;
            Snake& s = *p.snake;
            while (static_cast<long>(s.pts.size()) < parts) s.pts.push_front(s.pts.front());
            w.killSnake(s, false);
            return "test: " + nick + " died with " + std::to_string(parts) + " parts";
        }
        return "test: no live snake named " + nick;
    }
    return "test: unknown command " + verb;
}

}  // namespace sv
