// Every server message passes through gotMessage: the clock correction, then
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

#include "core/main.hpp"
#include "net/msg_util.hpp"
#include "protocol/messages.hpp"
#include "protocol/server_msgs.hpp"
#include "protocol/wire.hpp"
#include "rules/rules.hpp"

void Main::logShort(const wire::Reader& r, uint8_t type) {
    if (!plat->logging()) return;
    plat->log(std::string("message ") + static_cast<char>(type) + " short: " + std::to_string(r.size()) +
              " bytes");
}

namespace {

// The handler of each server message type. A new message is a row here, its
// handler and its test; a type given two rows does not compile.
using MessageHandler = void (*)(Main&, wire::Reader&, uint8_t type);
struct MessageRoute {
    uint8_t type;
    MessageHandler handler;
};

constexpr MessageHandler kHeading = [](Main& m, wire::Reader& r, uint8_t t) { m.msgHeading(r, t); };
constexpr MessageHandler kPoint = [](Main& m, wire::Reader& r, uint8_t t) { m.msgPoint(r, t); };

constexpr MessageRoute kMessageRoutes[] = {
    {protocol::kMsgSetup, [](Main& m, wire::Reader& r, uint8_t) { m.msgSetup(r); }},
    {protocol::kMsgPong, [](Main& m, wire::Reader&, uint8_t) { m.msgPong(); }},
    {protocol::kMsgLeaderboard, [](Main& m, wire::Reader& r, uint8_t) { m.msgLeaderboard(r); }},
    {protocol::kMsgLongest, [](Main& m, wire::Reader& r, uint8_t) { m.msgLongest(r); }},
    {protocol::kMsgEnd, [](Main& m, wire::Reader& r, uint8_t) { m.msgEnd(r); }},
    {protocol::kMsgSnake, [](Main& m, wire::Reader& r, uint8_t) { m.msgSnake(r); }},
    {protocol::kMsgHeading, kHeading},
    {protocol::kMsgHeadingE, kHeading},
    {protocol::kMsgHeading3, kHeading},
    {protocol::kMsgHeading4, kHeading},
    {protocol::kMsgHeading5, kHeading},
    {protocol::kMsgFullness, [](Main& m, wire::Reader& r, uint8_t) { m.msgFullness(r); }},
    {protocol::kMsgTail, [](Main& m, wire::Reader& r, uint8_t) { m.msgTail(r); }},
    {protocol::kMsgPoint, kPoint},
    {protocol::kMsgPointGrow, kPoint},
    {protocol::kMsgPointRel, kPoint},
    {protocol::kMsgPointRelGrow, kPoint},
    {protocol::kMsgSectorFood, [](Main& m, wire::Reader& r, uint8_t) { m.msgSectorFood(r); }},
    {protocol::kMsgFoodFast, [](Main& m, wire::Reader& r, uint8_t) { m.msgFood(r, true); }},
    {protocol::kMsgFood, [](Main& m, wire::Reader& r, uint8_t) { m.msgFood(r, false); }},
    {protocol::kMsgEaten, [](Main& m, wire::Reader& r, uint8_t) { m.msgEaten(r); }},
    {protocol::kMsgSectorGone, [](Main& m, wire::Reader& r, uint8_t) { m.msgSectorGone(r); }},
    {protocol::kMsgPreyMove, [](Main& m, wire::Reader& r, uint8_t) { m.msgPreyMove(r); }},
    {protocol::kMsgPrey, [](Main& m, wire::Reader& r, uint8_t) { m.msgPrey(r); }},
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

void Main::gotMessage(const uint8_t* p, size_t n) {
    if (n < 2) return;
    wire::Reader r(p, n);
    uint32_t ts = r.u16();

    // The server says how long it waited since its previous message; the
    // difference to how long we waited is how late (or early) the stream runs.
    lptm = cptm;
    cptm = plat->now();
    double iv = lptm == 0 ? 0 : cptm - lptm;
    clock.lateness += std::clamp(iv - ts, -90.0, 90.0);
    if (n == 2) return;

    uint8_t type = static_cast<uint8_t>(r.u8());
    if (plat->logging()) plat->log(std::string("message ") + static_cast<char>(type) + " " + std::to_string(n));
    if (MessageHandler h = kMessageHandlers[type]) h(*this, r, type);
    // No handler: "W" (a sector added) and unknown types are passed over.
}

void Main::resetNet() {
    if (ws) {
        auto old = std::move(ws);  // its own close report no longer matches ws
        old->close();
    }
    want_close_socket = false;
    connected = false;
    playing = false;
    cptm = 0;
}

// Set-up: protocol::Setup
void Main::msgSetup(wire::Reader& r) {
    protocol::Setup msg;
    msg.read(r, protocol_version);
    if (r.err) logShort(r, protocol::kMsgSetup);
    bool has_version = msg.has_version;
    uint32_t v_grd = msg.radius, v_mscps = msg.most_parts, v_sector = msg.sector_size, v_spangdv = msg.turn_divisor;
    uint32_t v_nsp1 = msg.base_speed, v_nsp2 = msg.speed_per_scale, v_nsp3 = msg.boost_speed;
    uint32_t v_mamu = msg.snake_turn, v_mamu2 = msg.prey_turn, v_cst = msg.tightening;
    uint32_t v_version = msg.version;

    // The attempt is over: the server took us.
    connecting = false;
    connected = true;
    playing = true;
    // Heads-up controls for the control mode.
    render.showGameControls(input.joystick_x, input.joystick_y);

    if (v_grd > 0) grd = v_grd;
    grd98 = 0.98 * grd;
    if (v_sector > 0) sector_size = static_cast<int32_t>(v_sector);
    if (v_spangdv > 0) spangdv = v_spangdv / 10.0;
    nsp1 = v_nsp1 / 100.0;
    nsp2 = v_nsp2 / 100.0;
    nsp3 = v_nsp3 / 100.0;
    mamu = v_mamu / 1000.0;
    mamu2 = v_mamu2 / 1000.0;
    cst = v_cst / 1000.0;
    if (has_version) {
        protocol_version = static_cast<int32_t>(v_version);
        // The packets after this one, already in the socket's buffer too.
        if (protocol_version >= protocol::kShortHeaderFrom && ws) ws->hbc = protocol::kHeaderShort;
    }
    setMscps(static_cast<int32_t>(v_mscps));
}

// Pong: any body
void Main::msgPong() {
    clock.ping_out = false;
    if (clock.lagging) {
        clock.lateness *= clock.lag_factor;
        clock.lagging = false;
    }
}

// Leaderboard: protocol::Leaderboard, rows protocol::LeaderRow
void Main::msgLeaderboard(wire::Reader& r) {
    protocol::Leaderboard msg;
    msg.read(r, protocol_version);
    if (r.err) logShort(r, protocol::kMsgLeaderboard);
    uint32_t my_pos = msg.own_row;
    lb_my_pos = static_cast<int32_t>(my_pos);
    rank = static_cast<int32_t>(msg.rank);
    snake_count = static_cast<int32_t>(msg.snakes);
    length_lines_stale = true;

    lb_rows.clear();
    size_t i = 0;
    wire::Reader rows = msg.rowReader();
    while (!rows.err && rows.left() > 0) {
        protocol::LeaderRow entry;
        entry.read(rows, protocol_version);
        if (rows.err) {
            logShort(r, protocol::kMsgLeaderboard);  // a partial row is dropped
            break;
        }
        uint32_t parts = entry.parts;
        double fam = protocol::frac24(entry.fullness);
        uint32_t cv = entry.colour;
        ++i;
        if (lb_rows.size() >= kMaxLbRows) continue;  // read on, keep no more
        LbRow row;
        row.len = rules::displayedLength(fpsls, fmlts, parts, fam);
        row.cv = static_cast<int32_t>(cv % 26);
        if (i == my_pos) {
            row.nick = my_nick;
            row.alpha = 1;
        } else {
            row.nick.assign(entry.name);
            if (!gdnm(row.nick)) {
                plat->log("filtered " + row.nick);
                row.nick.clear();
            }
            row.alpha = rules::rowAlpha(static_cast<double>(i));
        }
        lb_rows.push_back(std::move(row));
    }
    // Heads-up display: the board laid again, the player's row at full opacity.
    std::array<LeaderRow, kMaxLbRows> shown{};
    for (size_t k = 0; k < lb_rows.size(); ++k)
        shown[k] = {lb_rows[k].nick, lb_rows[k].len, lb_rows[k].cv, k + 1 == my_pos};
    render.layLeaderboard(std::span<const LeaderRow>(shown.data(), lb_rows.size()));
}

// Day's longest: protocol::Longest
void Main::msgLongest(wire::Reader& r) {
    protocol::Longest msg;
    msg.read(r, protocol_version);
    if (r.err) logShort(r, protocol::kMsgLongest);
    uint32_t parts = msg.parts;
    double fam = protocol::frac24(msg.fullness);
    std::string name(msg.name);
    std::string msg_text(msg.message);
    longest_len = rules::wholeLength(std::floor(rules::lengthValue(fpsls, fmlts, parts, fam)));
    longest_nick = gdnm(name) ? name : std::string();
    longest_msg = gdnm(msg_text) ? msg_text : std::string();
    // Heads-up display: the day's-longest notice, when its length is above 0.
    render.layLongest(longest_len, longest_nick, longest_msg);
}

// End of the game: protocol::End, kind 0 the player died, 1 died as the day's longest, 2 the victory message was taken
void Main::msgEnd(wire::Reader& r) {
    protocol::End msg;
    msg.read(r, protocol_version);
    if (r.err) logShort(r, protocol::kMsgEnd);
    uint32_t kind = msg.kind;
    if (kind == protocol::kEndMsgTaken) {
        // Only a victory field that is open can have its message taken; a
        // stray acceptance mid-game must not bring the login controls over it.
        if (!want_victory_message) return;
        want_close_socket = true;
        want_victory_message = false;
        want_hide_victory = victory_fading;
        hvfr = 0;
        input.disable(savemsgbtn);  // the message is taken: no second one
        return;
    }
    endMultiPlayer(static_cast<int32_t>(kind));
}
