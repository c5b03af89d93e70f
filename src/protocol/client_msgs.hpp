// The messages a client sends to a game server, one codec each: the one
// place their bytes are laid out. The client writes them
// (src/net/client_msgs.cpp), the server reads them (src/server/sv_conn.cpp,
// sv_players.cpp), and so do the test peers.
//
// A client message has no time stamp and no type byte of its own: from
// version 5 on the first byte is a heading 0..250 or a command above it;
// before, an ASCII letter. Each codec reads and writes its whole message,
// that first byte included; `commandOf` tells which message a payload is.
// Reading goes through wire::Reader: a short message reads its missing
// fields as 0 and leaves the reader's flag set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "protocol/messages.hpp"
#include "protocol/wire.hpp"

namespace protocol {

// Login, whatever the version: [u8 115 "s"][u8 version 7][u8 skin][nickname bytes, at most 24]
struct Login {
    uint32_t command = kLogin;  // what a payload held in its place: anything but kLogin is no login
    uint32_t version = kClientVersion;
    uint32_t skin = 0;
    std::string_view nick;  // read: a view into the payload; written as it stands

    void read(wire::Reader& r, int32_t) {
        command = r.u8();
        version = r.u8();
        skin = r.u8();
        nick = r.restView();
    }
    void write(wire::Writer& w, int32_t) const { w.u8(kLogin).u8(version).u8(skin).text(nick); }
};

// Heading: v5+ [u8 0..250] = int(251 x angle / 2pi); before [u8 101 "e"][u24 int(16777215 x angle / 2pi)]
struct Steer {
    uint32_t value = 0;  // written cut to the range of the version's layout

    void read(wire::Reader& r, int32_t version) {
        if (version >= kCompactFrom) {
            value = r.u8();
        } else {
            r.u8();
            value = r.u24();
        }
    }
    void write(wire::Writer& w, int32_t version) const {
        if (version >= kCompactFrom) {
            w.u8(std::min<uint32_t>(value, kHeadingMax));  // 251 and up are commands
        } else {
            w.u8(kOldHeading).u24(std::min<uint32_t>(value, kU24Max));
        }
    }
};

// Acceleration: v5+ [u8 253 on / 254 off]; before [u8 109 "m"][u8 1 on / 0 off]
struct Boost {
    bool on = false;

    void read(wire::Reader& r, int32_t version) {
        if (version >= kCompactFrom) {
            on = r.u8() == kBoostOn;
        } else {
            r.u8();
            on = r.u8() == 1;
        }
    }
    void write(wire::Writer& w, int32_t version) const {
        if (version >= kCompactFrom) {
            w.u8(on ? kBoostOn : kBoostOff);
        } else {
            w.u8(kOldBoost).u8(on ? 1 : 0);
        }
    }
};

// Ping: v5+ [u8 251]; before [u8 112 "p"]
struct Ping {
    void read(wire::Reader& r, int32_t) { r.u8(); }
    void write(wire::Writer& w, int32_t version) const { w.u8(version >= kCompactFrom ? kPing : kOldPing); }
};

// Victory message: v5+ [u8 255][u8 118 "v"][text to the end]; before [u8 118 "v"][text];
// the text at most 140 characters, both ways.
struct Victory {
    std::string_view text;  // read: a view into the payload

    void read(wire::Reader& r, int32_t version) {
        if (version >= kCompactFrom) r.u8();
        r.u8();
        text = r.restView().substr(0, kVictoryMax);
    }
    void write(wire::Writer& w, int32_t version) const {
        if (version >= kCompactFrom) w.u8(kExtended);
        w.u8(kVictory).text(text.substr(0, kVictoryMax));
    }
};

// A cluster ping probe, on its own connection: [u8 112], answered by the same byte.
struct Probe {
    bool ok = false;  // read: the byte was the probe's

    void read(wire::Reader& r, int32_t) { ok = r.u8() == kProbe && !r.err; }
    void write(wire::Writer& w, int32_t) const { w.u8(kProbe); }
};

// Which message a payload after the login is, by its first bytes (reads nothing).
enum class ClientCommand { heading, ping, boost, victory, other };
inline ClientCommand commandOf(const wire::Reader& r, int32_t version) {
    if (r.left() == 0) return ClientCommand::other;
    uint8_t c = r.cur[0];
    if (version >= kCompactFrom) {
        if (c <= kHeadingMax) return ClientCommand::heading;
        if (c == kPing) return ClientCommand::ping;
        if (c == kBoostOn || c == kBoostOff) return ClientCommand::boost;
        if (c == kExtended && r.left() >= 2 && r.cur[1] == kVictory) return ClientCommand::victory;
        return ClientCommand::other;
    }
    if (c == kOldHeading) return ClientCommand::heading;
    if (c == kOldPing) return ClientCommand::ping;
    if (c == kOldBoost) return ClientCommand::boost;
    if (c == kVictory) return ClientCommand::victory;
    return ClientCommand::other;
}

}  // namespace protocol
