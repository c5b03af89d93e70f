// Messages the client sends to a game server.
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
