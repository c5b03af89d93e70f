// The day's longest: who holds the title, the message its holder may leave,
// the new day, and the leaderboard.
#include "server/sv_world.hpp"

#include <algorithm>
#include <cmath>

#include "server/sv_util.hpp"
#include <ctime>

namespace sv {

// The day in fixed-width UTC form, 0 giving 1970-01-01, so that two days can be compared as plain
// strings.
std::string utcDay(int64_t unix_s) {
    std::time_t t = static_cast<std::time_t>(unix_s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

void World::playerDied(Player& p, Snake& s) {
    p.snake = nullptr;
    p.boost = false;
    p.state = PState::dead;
    p.dead_tm = now_ms;
    // flush follows the snake only while p.snake is set, so from here the view stays where it
    // died.
    p.vx = s.xx;
    p.vy = s.yy;
    std::string day = today();
    // An old day's record goes first, so that today's snakes are not measured against it; raising
    // title leaves an earlier holder's p.title unequal to it.
    if (longest.day != day) {
        longest = Longest{day, 0, 0, "", ""};
        ++title;
    }
    int32_t len = displayedLength(static_cast<int32_t>(s.pts.size()), std::min(1.0, s.fam));
    // The record is kept with the same cap on fam, so like meets like; a tie leaves the earlier
    // holder in place.
    if (len > 0 && len > displayedLength(longest.sct, longest.fam)) {
        longest = Longest{day, static_cast<int32_t>(s.pts.size()), std::min(1.0, s.fam), p.nick, ""};
        p.title = ++title;
        if (on_longest) on_longest(longest);
        for (auto& o : players) {
            if (o.active) sendLongest(o);
        }
        // flush sends this once as protocol::End and sets it back to -1; the record sent above is
        // in the outbox ahead of it.
        p.pending_v = 1;
        p.state = PState::victory;
    } else {
        p.pending_v = 0;
    }
}

void World::takeLongest(const Longest& l, bool new_holder) {
    longest = l;
    if (new_holder) ++title;
    for (auto& o : players) {
        if (o.active) sendLongest(o);
    }
}

// Nothing of a day that is over.
void World::sendLongest(Player& p) {
    bool today_ok = longest.day == today();
    protocol::Longest m;
    if (today_ok) {
        m.parts = static_cast<uint32_t>(longest.sct);
        m.fullness = encFrac24(longest.fam);
        m.name = longest.nick;  // cut to 255 bytes
        m.message = longest.msg;
    }
    send(p, m);
}

// The top ten, and every live snake's rank.
void World::buildLeaderboard() {
    std::vector<Snake*> live;
    for (auto& s : snakes) {
        if (!s->dead) live.push_back(s.get());
    }
    // Points plus fam: 12 points with fam 0.5 count 12.5 and stand above 12 with 0.4. Equals keep
    // their order in snakes, so they do not swap ranks between builds.
    std::stable_sort(live.begin(), live.end(), [](const Snake* a, const Snake* b) {
        return static_cast<double>(a->pts.size()) + a->fam > static_cast<double>(b->pts.size()) + b->fam;
    });
    lb_count = static_cast<int32_t>(live.size());
    for (size_t i = 0; i < live.size(); ++i) rank_of[static_cast<size_t>(live[i]->id)] = static_cast<int32_t>(i + 1);
    lb_entries.clear();
    for (size_t i = 0; i < live.size() && i < 10; ++i) {
        const Snake& s = *live[i];
        wire::Writer w(lb_entries);
        protocol::LeaderRow{static_cast<uint32_t>(s.pts.size()), encFrac24(s.fam), static_cast<uint32_t>(s.cv), s.nick}
            .write(w, protocol::kServerVersion);
    }
    // flush rebuilds only when this differs from now_ms, so players due in the same tick share one
    // build.
    lb_built_ms = now_ms;
}

// A new day clears the day's longest.
void World::checkDay() {
    std::string day = today();
    if (day != lb_day_checked) {
        lb_day_checked = day;
        // Nothing to clear when no record has a day yet, or when playerDied already moved it to
        // the new day.
        if (!longest.day.empty() && longest.day != day) {
            longest = Longest{day, 0, 0, "", ""};
            ++title;
            for (auto& p : players) {
                if (p.active) sendLongest(p);
            }
        }
    }
}

// A day's longest gets its time to write; other players' worlds are streamed a while after death.
void World::endGames() {
    for (auto& p : players) {
        if (!p.active || p.state == PState::playing) continue;
        if (p.state == PState::victory && now_ms - p.dead_tm > cfg.victory_wait_ms) {
            p.pending_v = 2;
            p.state = PState::done;
            // The clock starts again, so a victor gets a further dead_linger_ms after this before
            // want_close is set.
            p.dead_tm = now_ms;
        } else if (p.state != PState::victory && now_ms - p.dead_tm > cfg.dead_linger_ms) {
            p.want_close = true;
        }
    }
}

}  // namespace sv
