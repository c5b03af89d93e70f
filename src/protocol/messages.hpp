// The game's message bytes: every message type, command byte, version
// threshold and length limit, and the scales of the fields, in one place.
//
// A server message is [u16 ms since the server's previous message][u8 type]
// [body]. A client message carries no time stamp: from version 5 on most
// are one byte (a heading 0..250, or a command above it); before 5 they
// begin with an ASCII letter. docs/protocol.md gives every layout.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "rules/angles.hpp"

namespace protocol {

// ---- versions ----
constexpr uint32_t kClientVersion = 7;   // the version byte of every login
constexpr uint32_t kServerVersion = 8;   // what the game server announces
constexpr int32_t kCompactFrom = 5;      // one-byte client commands from this version
constexpr int32_t kShortHeaderFrom = 7;  // 2-byte packet headers after a set-up of this version
constexpr int32_t kNarrowFrom = 3;       // heading angles u16, speeds u8, head points u16 or relative u8
constexpr int32_t kAng8From = 6;         // heading angles u8
constexpr int32_t kSectorGoneU8From = 8; // a sector gone as [u8 sx][u8 sy]

// ---- client to server ----
constexpr uint8_t kLogin = 115;       // "s": [version][skin][nickname]
constexpr uint8_t kHeadingMax = 250;  // v5+: a heading is one byte 0..250
constexpr uint32_t kHeadingSteps = 251;  // ... int(251 x angle / 2pi)
constexpr uint8_t kPing = 251;        // v5+
constexpr uint8_t kBoostOn = 253;     // v5+
constexpr uint8_t kBoostOff = 254;    // v5+
constexpr uint8_t kExtended = 255;    // v5+: the next byte is a letter naming the message
constexpr uint8_t kVictory = 118;     // "v": the victory message (after kExtended from v5)
constexpr uint8_t kOldPing = 112;     // "p", before v5
constexpr uint8_t kOldHeading = 101;  // "e" + u24 heading, before v5
constexpr uint8_t kOldBoost = 109;    // "m" + u8 1 on / 0 off, before v5
// A cluster ping probe: this one byte, answered by the same byte.
constexpr uint8_t kProbe = 112;

// ---- server to client: message types ----
constexpr uint8_t kMsgSetup = 'a';
constexpr uint8_t kMsgPong = 'p';
constexpr uint8_t kMsgLeaderboard = 'l';
constexpr uint8_t kMsgLongest = 'm';   // the day's longest
constexpr uint8_t kMsgEnd = 'v';       // end of the game: [u8 kind]
constexpr uint8_t kMsgSnake = 's';     // added (long body) or gone ([u16 id][u8 kind])
constexpr uint8_t kMsgFullness = 'h';
constexpr uint8_t kMsgTail = 'r';      // the tail point retired
constexpr uint8_t kMsgPoint = 'g';     // a new head point, body keeps its length ...
constexpr uint8_t kMsgPointGrow = 'n'; // ... or grows; 'G', 'N': relative steps
constexpr uint8_t kMsgPointRel = 'G';
constexpr uint8_t kMsgPointRelGrow = 'N';
constexpr uint8_t kMsgHeading = 'e';   // 'e', 'E', '3', '4', '5': heading fields by type and length
constexpr uint8_t kMsgHeadingE = 'E';
constexpr uint8_t kMsgHeading3 = '3';
constexpr uint8_t kMsgHeading4 = '4';
constexpr uint8_t kMsgHeading5 = '5';
constexpr uint8_t kMsgSectorFood = 'F';
constexpr uint8_t kMsgFoodFast = 'b';  // one food, appears at once
constexpr uint8_t kMsgFood = 'f';      // one food, grows in
constexpr uint8_t kMsgEaten = 'c';
constexpr uint8_t kMsgSectorAdd = 'W'; // read and ignored
constexpr uint8_t kMsgSectorGone = 'w';
constexpr uint8_t kMsgPreyMove = 'j';
constexpr uint8_t kMsgPrey = 'y';      // added or gone

// End-of-game kinds of kMsgEnd.
constexpr uint32_t kEndDied = 0;
constexpr uint32_t kEndLongest = 1;    // died as the day's longest: may leave a message
constexpr uint32_t kEndMsgTaken = 2;   // the victory message was taken

// ---- limits ----
constexpr size_t kNickMax = 24;        // nickname bytes in a login
constexpr size_t kVictoryMax = 140;    // characters of a victory message
constexpr size_t kSetupNoVersion = 25; // a set-up message this long or shorter has no version byte

// ---- field scales ----
using rules::kTwoPi;
constexpr uint32_t kU24Max = 16777215;

// Reading: angles u8 x 2pi / 256, u16 x 2pi / 65535, u24 x 2pi / 16777215;
// fractions u24 / 16777215; a digit field is the byte minus 48 ('0').
inline double ang8(uint32_t v) { return v * kTwoPi / 256; }
inline double ang16(uint32_t v) { return v * kTwoPi / 65535; }
inline double ang24(uint32_t v) { return v * kTwoPi / kU24Max; }
inline double frac24(uint32_t v) { return v / static_cast<double>(kU24Max); }
inline int32_t digit(uint32_t v) { return static_cast<int32_t>(v) - 48; }

// Writing: the same scales rounded to the nearest step and kept in range.
inline uint32_t encAng8(double a) { return static_cast<uint32_t>(std::lround(rules::wrapAngle(a) / kTwoPi * 256)) & 255; }
inline uint32_t encAng24(double a) {
    return static_cast<uint32_t>(std::min<double>(kU24Max, std::round(rules::wrapAngle(a) / kTwoPi * kU24Max)));
}
inline uint32_t encFrac24(double f) { return static_cast<uint32_t>(std::lround(std::clamp(f, 0.0, 1.0) * kU24Max)); }
// Speeds: u8 x 18 (heading messages) or u16 x 1000 (added snakes and prey).
inline uint32_t encSpeed8(double sp) { return static_cast<uint32_t>(std::clamp<long>(std::lround(sp * 18), 0, 255)); }
inline uint32_t encSpeed16(double sp) {
    return static_cast<uint32_t>(std::clamp<long>(std::lround(sp * 1000), 0, 65535));
}
// Positions in added records: u24 x 5.
inline uint32_t encPos24(double v) { return static_cast<uint32_t>(std::clamp<long>(std::lround(v * 5), 0, kU24Max)); }

}  // namespace protocol
