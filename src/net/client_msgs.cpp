// Messages the client sends to a game server.
#include <algorithm>

#include "core/main.hpp"
#include "net/wire.hpp"

// Login, whatever the protocol version: [u8 115 "s"][u8 7][u8 skin][nickname bytes, at most 24]
void Main::loginMessage(const std::string& nick_text, std::vector<uint8_t>& out) {
    std::string nick = nick_text == "Nickname" ? std::string() : nick_text;  // the placeholder counts as empty
    if (nick.size() > 24) nick.resize(24);
    my_nick = nick;
    if (!gdnm(nick)) nick.clear();

    int64_t stored = 0;
    uint32_t skin;
    if (parseCanonicalInt(getSo("snakercv"), stored)) {
        skin = static_cast<uint32_t>(stored & 0xff);
    } else {
        skin = static_cast<uint32_t>(plat->random() * 9);
        if (skin > 8) skin = 8;
    }

    wire::Writer w(out);
    w.u8(115);
    w.u8(7);
    w.u8(skin);
    w.text(nick);
}

// Ping: [u8 251] from version 5, [u8 112 "p"] before.
void Main::sendPing() {
    if (!ws) return;
    wire::Writer w(msg_out);
    w.u8(protocol_version >= 5 ? 251 : 112);
    ws->sendBytes(msg_out);
}

// Heading: [u8 0..250] from version 5, [u8 101 "e"][u24 heading] before.
void Main::headingMessage(uint32_t v, std::vector<uint8_t>& out) {
    wire::Writer w(out);
    if (protocol_version >= 5) {
        w.u8(std::min<uint32_t>(v, 250));  // 251 and up are commands
    } else {
        w.u8(101);
        w.u24(std::min<uint32_t>(v, 16777215));
    }
}

void Main::sendHeading(uint32_t v) {
    if (!ws) return;
    headingMessage(v, msg_out);
    ws->sendBytes(msg_out);
}

// Acceleration: [u8 253 on / 254 off] from version 5, [u8 109 "m"][u8 1 on / 0 off] before.
void Main::accelMessage(bool on, std::vector<uint8_t>& out) {
    wire::Writer w(out);
    if (protocol_version >= 5) {
        w.u8(on ? 253 : 254);
    } else {
        w.u8(109);
        w.u8(on ? 1 : 0);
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
    wire::Writer w(out);
    if (protocol_version >= 5) w.u8(255);
    w.u8(118);
    w.text(text.size() > 140 ? text.substr(0, 140) : text);
}

void Main::sendVictory(const std::string& text) {
    if (!ws) return;
    victoryMessage(text, msg_out);
    ws->sendBytes(msg_out);
}
