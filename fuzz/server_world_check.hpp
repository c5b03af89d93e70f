// The game server's world invariants, for the server fuzzers: the food
// count and where each food lies, unique live snake and prey ids, the prey
// lists of the sectors, and each player's snake and interest bookkeeping.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "server/sv_world.hpp"

// Returns the first broken rule as a sentence, or an empty string when all the checks pass, so
// callers test for empty. It reads the world without changing it. Foods are checked first, then
// snakes, then prey, then players, and later checks lean on earlier ones: a snake's link to its
// player is tested from the snake's side first and from the player's side in the last loop.
inline std::string serverWorldProblem(const sv::World& w) {
    auto n = [](int64_t v) { return std::to_string(v); };
    size_t foods = 0;
    const int64_t side = w.cfg.sector_size;
    for (size_t i = 0; i < w.sectors.size(); ++i) {
        // The sector's square, [x0, x0 + side) by [y0, y0 + side).
        const int64_t x0 = static_cast<int64_t>(i % static_cast<size_t>(w.ns)) * side;
        // Sectors are stored row by row, ns to a row. With ns = 5 and side = 100, sector 7 has
        // column 2 and row 1, so its foods need x from 200 to 299 and y from 100 to 199.
        const int64_t y0 = static_cast<int64_t>(i / static_cast<size_t>(w.ns)) * side;
        for (const sv::Food& f : w.sectors[i].foods) {
            ++foods;
            if (f.x < x0 || f.x >= x0 + side || f.y < y0 || f.y >= y0 + side)
                return "a food at " + n(f.x) + "," + n(f.y) + " is kept in sector " + n(static_cast<int64_t>(i));
        }
    }
    if (foods != w.food_count) return "food_count " + n(static_cast<int64_t>(w.food_count)) + " of " + n(static_cast<int64_t>(foods));

    // Ids gathered and sorted: a world holds a handful of snakes and prey.
    static std::vector<int32_t> ids;
    // The static list keeps its capacity between calls, so a check after every tick seldom
    // allocates; it must be cleared before each use.
    ids.clear();
    for (const auto& s : w.snakes) {
        // A dead snake may still be in the list, so its id and body are not held to these rules.
        if (s->dead) continue;
        if (s->id < 1 || s->id > 65535) return "a live snake has id " + n(s->id);
        ids.push_back(s->id);
        if (s->pts.empty()) return "live snake " + n(s->id) + " has no body";
        // A negative player index marks a snake that no player owns.
        if (s->player >= 0) {
            if (static_cast<size_t>(s->player) >= w.players.size()) return "snake " + n(s->id) + " of a player beyond the list";
            const sv::Player& p = w.players[static_cast<size_t>(s->player)];
            if (!p.active || p.snake != s.get()) return "snake " + n(s->id) + " is not its player's snake";
        }
    }
    std::sort(ids.begin(), ids.end());
    // Sorting has put equal ids side by side, so comparing neighbours finds any duplicate: 4, 9, 4
    // becomes 4, 4, 9.
    if (auto d = std::adjacent_find(ids.begin(), ids.end()); d != ids.end()) return "two live snakes have id " + n(*d);

    ids.clear();
    for (const auto& y : w.preys) {
        if (y->id < 1 || y->id > 65535) return "a prey has id " + n(y->id);
        ids.push_back(y->id);
    }
    std::sort(ids.begin(), ids.end());
    if (auto d = std::adjacent_find(ids.begin(), ids.end()); d != ids.end()) return "two prey have id " + n(*d);
    for (const auto& y : w.preys) {
        // Prey marked gone need no sector, though their ids were still counted above.
        if (y->gone) continue;
        if (y->sector < 0 || static_cast<size_t>(y->sector) >= w.sectors.size()) return "prey " + n(y->id) + " in no sector";
        const auto& list = w.sectors[static_cast<size_t>(y->sector)].prey;
        if (std::find(list.begin(), list.end(), y->id) == list.end())
            return "prey " + n(y->id) + " is missing from its sector's list";
    }

    for (size_t i = 0; i < w.players.size(); ++i) {
        const sv::Player& p = w.players[i];
        if (!p.active) continue;
        if (p.snake && (p.snake->dead || std::none_of(w.snakes.begin(), w.snakes.end(),
                                                       [&p](const auto& s) { return s.get() == p.snake; })))
            return "player " + n(static_cast<int64_t>(i)) + " holds a snake not in play";
        if (p.snake && p.snake->player != static_cast<int32_t>(i)) return "player " + n(static_cast<int64_t>(i)) + " holds another's snake";
        if (p.known_sectors.size() != w.sectors.size()) return "player " + n(static_cast<int64_t>(i)) + " knows a sector list of another size";
        size_t known = 0;  // the set bits, found word by word
        for (size_t b = p.known_snakes._Find_first(); b < p.known_snakes.size(); b = p.known_snakes._Find_next(b)) ++known;
        // The bitset and the list record the same knowledge, so their counts must agree.
        if (p.known_list.size() != known) return "player " + n(static_cast<int64_t>(i)) + "'s known snakes disagree";
        for (int32_t id : p.known_list) {
            // The range test comes first because indexing a bitset does not check bounds.
            if (id < 0 || id > 65535 || !p.known_snakes[static_cast<size_t>(id)])
                return "player " + n(static_cast<int64_t>(i)) + " lists snake " + n(id) + " it does not know";
        }
    }
    return {};
}
