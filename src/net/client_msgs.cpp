// Messages the client sends to a game server.
#include "net/net.hpp"
#include "core/settings_store.hpp"
#include "protocol/client_msgs.hpp"
#include "protocol/messages.hpp"
#include "protocol/wire.hpp"

using namespace protocol;

// Login (protocol::Login), the nickname at most 24 bytes
void Net::loginMessage(const std::string& nick_text, std::vector<uint8_t>& out) {
    std::string nick = nick_text == "Nickname" ? std::string() : nick_text;  // the placeholder counts as empty
    // The limit counts bytes, so a name with multi-byte characters keeps fewer than 24 of them.
    if (nick.size() > kNickMax) nick.resize(kNickMax);
    // Taken before the name check: own_nick keeps the cut name even when nameAllowed refuses it
    // and the server gets an empty one.
    own_nick = nick;
    if (!nameAllowed(nick)) nick.clear();

    int64_t stored = 0;
    uint32_t skin;
    if (parseCanonicalInt(store.get("snakercv"), stored)) {
        // Only the low byte is kept, so a stored 300 becomes skin 44.
        skin = static_cast<uint32_t>(stored & 0xff);
    } else {
        // With no readable stored skin, one of 0 to 8 is drawn; 0.5 gives 4.5, cut to 4. The clamp
        // covers a draw of exactly 1.
        skin = static_cast<uint32_t>(platform.random() * 9);
        if (skin > 8) skin = 8;
    }

    // connect() passes the reused outgoing buffer here, so bytes of an earlier message must go
    // first.
    out.clear();
    wire::Writer w(out);
    Login msg;
    msg.skin = skin;
    msg.nick = nick;
    msg.write(w, protocol_version);
}

// Ping (protocol::Ping)
void Net::sendPing() {
    if (!game_socket) return;
    outgoing.clear();
    wire::Writer w(outgoing);
    Ping().write(w, protocol_version);
    game_socket->sendBytes(outgoing);
}

// Heading (protocol::Steer)
void Net::headingMessage(uint32_t v, std::vector<uint8_t>& out) {
    out.clear();
    wire::Writer w(out);
    Steer msg;
    msg.value = v;
    msg.write(w, protocol_version);
}

// Without a game socket the heading is dropped, not queued. The message is built in outgoing,
// which the other senders overwrite.
void Net::sendHeading(uint32_t v) {
    if (!game_socket) return;
    headingMessage(v, outgoing);
    game_socket->sendBytes(outgoing);
}

// Acceleration (protocol::Boost)
void Net::boostMessage(bool on, std::vector<uint8_t>& out) {
    out.clear();
    wire::Writer w(out);
    Boost msg;
    msg.on = on;
    msg.write(w, protocol_version);
}

// A boost change made while there is no socket is not sent later by this method.
void Net::sendBoost(bool on) {
    if (!game_socket) return;
    boostMessage(on, outgoing);
    game_socket->sendBytes(outgoing);
}

// Victory message (protocol::Victory), the text cut to 140 characters
void Net::victoryMessage(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    wire::Writer w(out);
    Victory msg;
    msg.text = text;
    msg.write(w, protocol_version);
}

void Net::sendVictory(const std::string& text) {
    if (!game_socket) return;
    victoryMessage(text, outgoing);
    game_socket->sendBytes(outgoing);
}
