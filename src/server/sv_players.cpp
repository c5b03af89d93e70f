// Players: login and set-up, logout, what a client may say, and death.
#include "server/sv_world.hpp"

#include <algorithm>
#include <cmath>

#include "protocol/client_msgs.hpp"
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
    double x = cfg.arena_radius, y = cfg.arena_radius, ang = rnd() * kTwoPi;
    for (int tries = 0; tries < 30; ++tries) {
        double a = rnd() * kTwoPi, d = cfg.arena_radius * 0.5 * std::sqrt(rnd());
        x = cfg.arena_radius + std::cos(a) * d;
        y = cfg.arena_radius + std::sin(a) * d;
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

    setup.clear();
    {
        auto scaled = [](double v) { return static_cast<uint32_t>(std::lround(v)); };
        protocol::Setup m;
        m.radius = static_cast<uint32_t>(cfg.arena_radius);
        m.most_parts = static_cast<uint32_t>(cfg.max_points);
        m.sector_size = static_cast<uint32_t>(cfg.sector_size);
        m.turn_divisor = scaled(k.speed_turn_divisor * 10);
        m.base_speed = scaled(k.base_speed * 100), m.speed_per_scale = scaled(k.speed_per_scale * 100), m.boost_speed = scaled(k.boost_speed * 100);
        m.snake_turn = scaled(k.snake_turn_rate * 1000), m.prey_turn = scaled(k.prey_turn_rate * 1000), m.tightening = scaled(k.tightening * 1000);
        m.has_version = true;
        m.version = protocol::kServerVersion;
        put(setup, m);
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
    // The client's messages in the layouts of the version this server announced.
    constexpr int32_t v = protocol::kServerVersion;
    wire::Reader r(b, n);
    protocol::ClientCommand command = protocol::commandOf(r, v);
    if (command == protocol::ClientCommand::heading) {  // the wanted heading in 251 steps
        protocol::Steer steer;
        steer.read(r, v);
        if (p.snake) steerTo(*p.snake, steer.value * kTwoPi / protocol::kHeadingSteps);
    } else if (command == protocol::ClientCommand::ping) {
        send(p, protocol::Pong{});
    } else if (command == protocol::ClientCommand::boost) {
        protocol::Boost boost;
        boost.read(r, v);
        p.boost = boost.on;
        if (p.snake) p.snake->accelerating = p.boost;
    } else if (command == protocol::ClientCommand::victory) {
        if (p.state != PState::victory) return;
        p.pending_v = protocol::kEndMsgTaken;
        p.state = PState::done;
        p.dead_tm = now;
        if (p.title != title) {  // someone else took the title (or a new day began) while this one typed
            if (on_log) on_log("victory message of \"" + p.nick + "\" refused: the title has passed on");
            return;
        }
        protocol::Victory victory;  // cut to 140 bytes
        victory.read(r, v);
        std::string msg(victory.text);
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
