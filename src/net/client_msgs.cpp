// Messages the client sends to a game server.
#include <algorithm>

#include "core/main.hpp"
#include "protocol/messages.hpp"
#include "protocol/wire.hpp"

using namespace protocol;

// Login, whatever the protocol version: [u8 115 "s"][u8 7][u8 skin][nickname bytes, at most 24]
void Main::loginMessage(const std::string& nick_text, std::vector<uint8_t>& out) {
    std::string nick = nick_text == "Nickname" ? std::string() : nick_text;  // the placeholder counts as empty
    if (nick.size() > kNickMax) nick.resize(kNickMax);
    my_nick = nick;
    if (!gdnm(nick)) nick.clear();

    int64_t stored = 0;
    uint32_t skin;
    if (parseCanonicalInt(store.get("snakercv"), stored)) {
        skin = static_cast<uint32_t>(stored & 0xff);
    } else {
        skin = static_cast<uint32_t>(plat->random() * 9);
        if (skin > 8) skin = 8;
    }

    out.clear();
    wire::Writer(out).u8(kLogin).u8(kClientVersion).u8(skin).text(nick);
}

// Ping: [u8 251] from version 5, [u8 112 "p"] before.
void Main::sendPing() {
    if (!ws) return;
    msg_out.clear();
    wire::Writer(msg_out).u8(protocol_version >= kCompactFrom ? kPing : kOldPing);
    ws->sendBytes(msg_out);
}

// Heading: [u8 0..250] from version 5, [u8 101 "e"][u24 heading] before.
void Main::headingMessage(uint32_t v, std::vector<uint8_t>& out) {
    out.clear();
    wire::Writer w(out);
    if (protocol_version >= kCompactFrom) {
        w.u8(std::min<uint32_t>(v, kHeadingMax));  // 251 and up are commands
    } else {
        w.u8(kOldHeading).u24(std::min<uint32_t>(v, kU24Max));
    }
}

void Main::sendHeading(uint32_t v) {
    if (!ws) return;
    headingMessage(v, msg_out);
    ws->sendBytes(msg_out);
}

// Acceleration: [u8 253 on / 254 off] from version 5, [u8 109 "m"][u8 1 on / 0 off] before.
void Main::accelMessage(bool on, std::vector<uint8_t>& out) {
    out.clear();
    wire::Writer w(out);
    if (protocol_version >= kCompactFrom) {
        w.u8(on ? kBoostOn : kBoostOff);
    } else {
        w.u8(kOldBoost).u8(on ? 1 : 0);
    }
}

void Main::sendAccel(bool on) {
    if (!ws) return;
    accelMessage(on, msg_out);
    ws->sendBytes(msg_out);
}

// Victory message: [u8 255][u8 118 "v"][text] from version 5, [u8 118 "v"][text] before;
// the text is cut to 140 characters.
void Main::victoryMessage(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    wire::Writer w(out);
    if (protocol_version >= kCompactFrom) w.u8(kExtended);
    w.u8(kVictory).text(text.size() > kVictoryMax ? text.substr(0, kVictoryMax) : text);
}

void Main::sendVictory(const std::string& text) {
    if (!ws) return;
    victoryMessage(text, msg_out);
    ws->sendBytes(msg_out);
}
