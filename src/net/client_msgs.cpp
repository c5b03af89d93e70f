// Messages the client sends to a game server.
#include "core/main.hpp"
#include "protocol/client_msgs.hpp"
#include "protocol/messages.hpp"
#include "protocol/wire.hpp"

using namespace protocol;

// Login (protocol::Login), the nickname at most 24 bytes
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
    wire::Writer w(out);
    Login msg;
    msg.skin = skin;
    msg.nick = nick;
    msg.write(w, protocol_version);
}

// Ping (protocol::Ping)
void Main::sendPing() {
    if (!ws) return;
    msg_out.clear();
    wire::Writer w(msg_out);
    Ping().write(w, protocol_version);
    ws->sendBytes(msg_out);
}

// Heading (protocol::Steer)
void Main::headingMessage(uint32_t v, std::vector<uint8_t>& out) {
    out.clear();
    wire::Writer w(out);
    Steer msg;
    msg.value = v;
    msg.write(w, protocol_version);
}

void Main::sendHeading(uint32_t v) {
    if (!ws) return;
    headingMessage(v, msg_out);
    ws->sendBytes(msg_out);
}

// Acceleration (protocol::Boost)
void Main::accelMessage(bool on, std::vector<uint8_t>& out) {
    out.clear();
    wire::Writer w(out);
    Boost msg;
    msg.on = on;
    msg.write(w, protocol_version);
}

void Main::sendAccel(bool on) {
    if (!ws) return;
    accelMessage(on, msg_out);
    ws->sendBytes(msg_out);
}

// Victory message (protocol::Victory), the text cut to 140 characters
void Main::victoryMessage(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    wire::Writer w(out);
    Victory msg;
    msg.text = text;
    msg.write(w, protocol_version);
}

void Main::sendVictory(const std::string& text) {
    if (!ws) return;
    victoryMessage(text, msg_out);
    ws->sendBytes(msg_out);
}
