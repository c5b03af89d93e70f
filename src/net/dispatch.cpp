// Every server message passes through handleMessage: the clock correction, then
// the handler of its type. This file also holds the messages that open a game
// and report its status: set-up "a", pong "p", leaderboard "l", the day's
// longest "m" and the end of the game "v".
//
// Every message is [u16 ms since the server's previous message][u8 type][body];
// offsets in the layout comments count from the start of the message.
//
// The server is not trusted. Every field is read through wire::Reader: a
// field that runs past the end reads as 0, and so does everything after it.
// A handler reads its fields, then checks the reader's flag once; a short
// message is noted under --log and applied with its missing fields as 0,
// except where a 0 would stand for something that is not there:
// - a message missing the id or position that names its record is skipped;
// - a record the message adds (a snake with its first point, a prey) needs
//   its whole layout, else nothing is added;
// - lists (leaderboard rows, food records, body points) keep whole entries.
// Values the world divides by (arena radius, sector side, turn divisor) are
// kept when the server sends 0, and every index into a table is bounded.
#include <array>
#include <algorithm>
#include <cmath>

#include "net/net.hpp"
#include "core/clock.hpp"
#include "world/world.hpp"
#include "net/msg_util.hpp"
#include "protocol/messages.hpp"
#include "protocol/server_msgs.hpp"
#include "protocol/wire.hpp"
#include "rules/rules.hpp"

void Net::logShortMessage(const wire::Reader& r, uint8_t type) {
    if (!platform.logging()) return;
    platform.log(std::string("message ") + static_cast<char>(type) + " short: " + std::to_string(r.size()) +
              " bytes");
}

namespace {

// The handler of each server message type. A new message is a row here, its
// handler and its test; a type given two rows does not compile.
using MessageHandler = void (*)(Net&, wire::Reader&, uint8_t type);
struct MessageRoute {
    uint8_t type;
    MessageHandler handler;
};

constexpr MessageHandler kHeading = [](Net& m, wire::Reader& r, uint8_t t) { m.onHeading(r, t); };
constexpr MessageHandler kPoint = [](Net& m, wire::Reader& r, uint8_t t) { m.onPoint(r, t); };

constexpr MessageRoute kMessageRoutes[] = {
    {protocol::kMsgSetup, [](Net& m, wire::Reader& r, uint8_t) { m.onSetup(r); }},
    {protocol::kMsgPong, [](Net& m, wire::Reader&, uint8_t) { m.onPong(); }},
    {protocol::kMsgLeaderboard, [](Net& m, wire::Reader& r, uint8_t) { m.onLeaderboard(r); }},
    {protocol::kMsgLongest, [](Net& m, wire::Reader& r, uint8_t) { m.onLongest(r); }},
    {protocol::kMsgEnd, [](Net& m, wire::Reader& r, uint8_t) { m.onEnd(r); }},
    {protocol::kMsgSnake, [](Net& m, wire::Reader& r, uint8_t) { m.onSnake(r); }},
    {protocol::kMsgHeading, kHeading},
    {protocol::kMsgHeadingE, kHeading},
    {protocol::kMsgHeading3, kHeading},
    {protocol::kMsgHeading4, kHeading},
    {protocol::kMsgHeading5, kHeading},
    {protocol::kMsgFullness, [](Net& m, wire::Reader& r, uint8_t) { m.onFullness(r); }},
    {protocol::kMsgTail, [](Net& m, wire::Reader& r, uint8_t) { m.onTail(r); }},
    {protocol::kMsgPoint, kPoint},
    {protocol::kMsgPointGrow, kPoint},
    {protocol::kMsgPointRel, kPoint},
    {protocol::kMsgPointRelGrow, kPoint},
    {protocol::kMsgSectorFood, [](Net& m, wire::Reader& r, uint8_t) { m.onSectorFood(r); }},
    {protocol::kMsgFoodFast, [](Net& m, wire::Reader& r, uint8_t) { m.onFood(r, true); }},
    {protocol::kMsgFood, [](Net& m, wire::Reader& r, uint8_t) { m.onFood(r, false); }},
    {protocol::kMsgEaten, [](Net& m, wire::Reader& r, uint8_t) { m.onEaten(r); }},
    {protocol::kMsgSectorGone, [](Net& m, wire::Reader& r, uint8_t) { m.onSectorGone(r); }},
    {protocol::kMsgPreyMove, [](Net& m, wire::Reader& r, uint8_t) { m.onPreyMove(r); }},
    {protocol::kMsgPrey, [](Net& m, wire::Reader& r, uint8_t) { m.onPrey(r); }},
};

// Indexed by the type byte; nullptr where no message has that type.
constexpr std::array<MessageHandler, 256> kMessageHandlers = [] {
    std::array<MessageHandler, 256> t{};
    for (const MessageRoute& route : kMessageRoutes) {
        if (t[route.type]) throw "a message type has two handlers";
        t[route.type] = route.handler;
    }
    return t;
}();

}  // namespace

void Net::handleMessage(const uint8_t* p, size_t n) {
    if (n < 2) return;
    wire::Reader r(p, n);
    uint32_t ts = r.u16();

    // The server says how long it waited since its previous message; the
    // difference to how long we waited is how late (or early) the stream runs.
    previous_message_time = message_time;
    message_time = platform.now();
    double iv = previous_message_time == 0 ? 0 : message_time - previous_message_time;
    clock.lateness += std::clamp(iv - ts, -90.0, 90.0);
    if (n == 2) return;

    uint8_t type = static_cast<uint8_t>(r.u8());
    if (platform.logging()) platform.log(std::string("message ") + static_cast<char>(type) + " " + std::to_string(n));
    if (MessageHandler h = kMessageHandlers[type]) h(*this, r, type);
    // No handler: "W" (a sector added) and unknown types are passed over.
}

void Net::reset() {
    if (game_socket) {
        auto old = std::move(game_socket);  // its own close report no longer matches game_socket
        old->close();
    }
    connected = false;
    world.playing = false;
    message_time = 0;
    sent_boost = false;
}

// Set-up: protocol::Setup
void Net::onSetup(wire::Reader& r) {
    protocol::Setup msg;
    msg.read(r, protocol_version);
    if (r.err) logShortMessage(r, protocol::kMsgSetup);
    bool has_version = msg.has_version;
    uint32_t sent_radius = msg.radius, sent_max_points = msg.most_parts, v_sector = msg.sector_size, sent_turn_divisor = msg.turn_divisor;
    uint32_t sent_base_speed = msg.base_speed, sent_speed_per_scale = msg.speed_per_scale, sent_boost_speed = msg.boost_speed;
    uint32_t sent_snake_turn = msg.snake_turn, sent_prey_turn = msg.prey_turn, sent_tightening = msg.tightening;
    uint32_t v_version = msg.version;

    // The attempt is over: the server took us.
    connecting = false;
    connected = true;
    world.playing = true;
    // The heads-up controls for the control mode come up.
    events.connected();

    if (sent_radius > 0) world.arena_radius = sent_radius;
    world.arena_edge = 0.98 * world.arena_radius;
    if (v_sector > 0) world.sector_size = static_cast<int32_t>(v_sector);
    if (sent_turn_divisor > 0) world.speed_turn_divisor = sent_turn_divisor / 10.0;
    world.base_speed = sent_base_speed / 100.0;
    world.speed_per_scale = sent_speed_per_scale / 100.0;
    world.boost_speed = sent_boost_speed / 100.0;
    world.snake_turn_rate = sent_snake_turn / 1000.0;
    world.prey_turn_rate = sent_prey_turn / 1000.0;
    world.tightening = sent_tightening / 1000.0;
    if (has_version) {
        protocol_version = static_cast<int32_t>(v_version);
        // The packets after this one, already in the socket's buffer too.
        if (protocol_version >= protocol::kShortHeaderFrom && game_socket) game_socket->header_width = protocol::kHeaderShort;
    }
    world.setMaxPoints(static_cast<int32_t>(sent_max_points));
}

// Pong: any body
void Net::onPong() {
    clock.ping_out = false;
    if (clock.lagging) {
        clock.lateness *= clock.lag_factor;
        clock.lagging = false;
    }
}

// Leaderboard: protocol::Leaderboard, rows protocol::LeaderRow
void Net::onLeaderboard(wire::Reader& r) {
    protocol::Leaderboard msg;
    msg.read(r, protocol_version);
    if (r.err) logShortMessage(r, protocol::kMsgLeaderboard);
    uint32_t my_pos = msg.own_row;
    leaderboard_own_row = static_cast<int32_t>(my_pos);
    world.rank = static_cast<int32_t>(msg.rank);
    world.snake_count = static_cast<int32_t>(msg.snakes);
    world.length_lines_stale = true;

    leaderboard_rows.clear();
    size_t i = 0;
    wire::Reader rows = msg.rowReader();
    while (!rows.err && rows.left() > 0) {
        protocol::LeaderRow entry;
        entry.read(rows, protocol_version);
        if (rows.err) {
            logShortMessage(r, protocol::kMsgLeaderboard);  // a partial row is dropped
            break;
        }
        uint32_t parts = entry.parts;
        double fam = protocol::frac24(entry.fullness);
        uint32_t cv = entry.colour;
        ++i;
        if (leaderboard_rows.size() >= kMaxLeaderboardRows) continue;  // read on, keep no more
        LeaderboardRow row;
        row.length = rules::displayedLength(world.growth_needed, world.growth_factors, parts, fam);
        row.colour = static_cast<int32_t>(cv % 26);
        if (i == my_pos) {
            row.nick = own_nick;
            row.alpha = 1;
        } else {
            row.nick.assign(entry.name);
            if (!nameAllowed(row.nick)) {
                platform.log("filtered " + row.nick);
                row.nick.clear();
            }
            row.alpha = rules::rowAlpha(static_cast<double>(i));
        }
        leaderboard_rows.push_back(std::move(row));
    }
    // The heads-up display lays the board again.
    events.leaderboard_changed();
}

// Day's longest: protocol::Longest
void Net::onLongest(wire::Reader& r) {
    protocol::Longest msg;
    msg.read(r, protocol_version);
    if (r.err) logShortMessage(r, protocol::kMsgLongest);
    uint32_t parts = msg.parts;
    double fam = protocol::frac24(msg.fullness);
    std::string name(msg.name);
    std::string msg_text(msg.message);
    longest_length = rules::wholeLength(std::floor(rules::lengthValue(world.growth_needed, world.growth_factors, parts, fam)));
    longest_nick = nameAllowed(name) ? name : std::string();
    longest_message = nameAllowed(msg_text) ? msg_text : std::string();
    // The heads-up display lays the day's-longest notice, when its length is above 0.
    events.longest_changed();
}

// End of the game: protocol::End, kind 0 the player died, 1 died as the day's longest, 2 the victory message was taken
void Net::onEnd(wire::Reader& r) {
    protocol::End msg;
    msg.read(r, protocol_version);
    if (r.err) logShortMessage(r, protocol::kMsgEnd);
    uint32_t kind = msg.kind;
    if (kind == protocol::kEndMsgTaken) {
        events.victory_taken();
        return;
    }
    events.game_ended(static_cast<int32_t>(kind));
}
