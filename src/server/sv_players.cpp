// Players: login and set-up, logout, what a client may say, and death.
#include "server/sv_world.hpp"

#include <algorithm>
#include <cmath>

#include "server/sv_util.hpp"

namespace sv {

// ---- players ------------------------------------------------------------------

int32_t World::login(int32_t skin, const std::string& raw_nick, double now, std::vector<uint8_t>& setup) {
    int32_t active = 0;
    size_t slot = players.size();
    for (size_t i = 0; i < players.size(); ++i) {
        if (players[i].active) {
            ++active;
        } else if (slot == players.size()) {
            slot = i;
        }
    }
    if (active >= cfg.max_players) return -1;
    if (slot == players.size()) players.emplace_back();
    Player& p = players[slot];
    p = Player{};
    p.active = true;
    p.nick = raw_nick.substr(0, protocol::kNickMax);
    if (!filterOk(p.nick)) p.nick.clear();
    p.skin = skin & 255;
    p.known_sectors.assign(sectors.size(), 0);

    // A clear spot in the inner arena: no snake within 400 units on either axis.
    double x = cfg.grd, y = cfg.grd, ang = rnd() * kTwoPi;
    for (int tries = 0; tries < 30; ++tries) {
        double a = rnd() * kTwoPi, d = cfg.grd * 0.5 * std::sqrt(rnd());
        x = cfg.grd + std::cos(a) * d;
        y = cfg.grd + std::sin(a) * d;
        if (clearBox(x - 400, y - 400, x + 400, y + 400)) break;
    }
    p.snake = addSnake(x, y, ang, 2, p.skin, p.nick, static_cast<int32_t>(slot));
    if (!p.snake) {
        p.active = false;
        return -1;
    }
    p.vx = x;
    p.vy = y;
    p.last_msg_ms = now;
    p.last_lb_ms = now - 1000;

    // [u24 grd][u16 mscps][u16 sector][u16 0][u8 spangdv x10][u16 nsp1 x100][u16 nsp2 x100]
    // [u16 nsp3 x100][u16 mamu x1000][u16 mamu2 x1000][u16 cst x1000][u8 version 8]
    setup.clear();
    {
        Msg m(setup, protocol::kMsgSetup);
        m.u24(static_cast<uint32_t>(cfg.grd)).u16(static_cast<uint32_t>(cfg.mscps)).u16(static_cast<uint32_t>(cfg.sector_size)).u16(0);
        m.u8(static_cast<uint32_t>(std::lround(k.spangdv * 10)));
        for (double v : {k.nsp1 * 100, k.nsp2 * 100, k.nsp3 * 100, k.mamu * 1000, k.mamu2 * 1000, k.cst * 1000})
            m.u16(static_cast<uint32_t>(std::lround(v)));
        m.u8(protocol::kServerVersion);
    }
    setup.erase(setup.begin(), setup.begin() + 2);  // the caller frames it
    sendLongest(p);
    return static_cast<int32_t>(slot);
}

void World::logout(int32_t slot, double) {
    if (slot < 0 || static_cast<size_t>(slot) >= players.size()) return;
    Player& p = players[static_cast<size_t>(slot)];
    if (!p.active) return;
    if (p.snake) {
        p.snake->player = -1;  // it dies as anyone's would, but tells nobody it was theirs
        killSnake(*p.snake, true);
    }
    p = Player{};
}

void World::clientMessage(int32_t slot, const uint8_t* b, size_t n, double now) {
    if (slot < 0 || static_cast<size_t>(slot) >= players.size() || n == 0) return;
    Player& p = players[static_cast<size_t>(slot)];
    if (!p.active) return;
    uint8_t c = b[0];
    if (c <= protocol::kHeadingMax) {  // the wanted heading in 251 steps
        if (p.snake) steerTo(*p.snake, c * kTwoPi / protocol::kHeadingSteps);
    } else if (c == protocol::kPing) {
        to(p, protocol::kMsgPong);
    } else if (c == protocol::kBoostOn || c == protocol::kBoostOff) {
        p.boost = c == protocol::kBoostOn;
        if (p.snake) p.snake->accelerating = p.boost;
    } else if (c == protocol::kExtended && n >= 2 && b[1] == protocol::kVictory) {
        if (p.state != PState::victory) return;
        p.pending_v = protocol::kEndMsgTaken;
        p.state = PState::done;
        p.dead_tm = now;
        if (p.title != title) {  // someone else took the title (or a new day began) while this one typed
            if (on_log) on_log("victory message of \"" + p.nick + "\" refused: the title has passed on");
            return;
        }
        std::string msg(reinterpret_cast<const char*>(b + 2), std::min<size_t>(n - 2, protocol::kVictoryMax));
        if (!filterOk(msg)) msg.clear();
        longest.msg = msg;
        if (on_longest) on_longest(longest);
        for (auto& o : players) {
            if (o.active) sendLongest(o);
        }
    }
    // Anything else is not ours to understand, and is ignored.
}

}  // namespace sv
