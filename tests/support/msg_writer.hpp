// The server's side of the game messages, for tests, benchmarks and fuzz
// seeds: builders for each message, written by the message codecs the
// server and the client share (protocol/server_msgs.hpp), and raw fields
// for the bytes no server would send.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "protocol/framing.hpp"
#include "protocol/messages.hpp"
#include "protocol/server_msgs.hpp"
#include "protocol/wire.hpp"

namespace server_messages {

using Bytes = std::vector<uint8_t>;

constexpr double kPi2 = rules::kTwoPi;

// The parts one after another.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One server message: [u16 time stamp][u8 type][body].
struct Msg {
    Bytes b;

    explicit Msg(uint8_t type, uint32_t ts = 0) {
        u16(ts);
        u8(type);
    }
    Msg& u8(uint32_t v) { return put(wire::Writer(b).u8(v)); }
    Msg& u16(uint32_t v) { return put(wire::Writer(b).u16(v)); }
    Msg& u24(uint32_t v) { return put(wire::Writer(b).u24(v)); }
    Msg& text(const std::string& s) { return put(wire::Writer(b).text(s)); }
    // A message's body through its codec, in the layout of `version`.
    template <typename Codec>
    Msg& body(const Codec& c, int32_t version = 8) {
        wire::Writer w(b);
        c.write(w, version);
        return *this;
    }
    Msg& name(const std::string& s) { return u8(static_cast<uint32_t>(s.size())).text(s); }
    // Scaled fields.
    Msg& ang24(double a) { return u24(protocol::encAng24(a)); }
    Msg& frac24(double f) { return u24(protocol::encFrac24(f)); }
    Msg& pos24(double v) { return u24(protocol::encPos24(v)); }
    // The first n bytes only.
    Bytes cut(size_t n) const { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size()))); }
    size_t size() const { return b.size(); }

private:
    Msg& put(const wire::Writer&) { return *this; }
};

// A whole message through its codec.
template <typename Codec>
inline Msg of(const Codec& c, int32_t version = 8, uint32_t ts = 0) {
    Msg m(c.type(), ts);
    m.body(c, version);
    return m;
}

// World set-up "a"; version < 0 leaves the version byte out (25 bytes).
inline Msg setup(int version = 8, uint32_t arena_radius = 16384, uint32_t max_points = 411, uint32_t sector = 480) {
    protocol::Setup s;
    s.radius = arena_radius;
    s.most_parts = max_points;
    s.sector_size = sector;
    s.turn_divisor = 48;  // speed_turn_divisor 4.8
    s.base_speed = 425, s.speed_per_scale = 50, s.boost_speed = 1200;
    s.snake_turn = 33, s.prey_turn = 28, s.tightening = 430;
    s.has_version = version >= 0;
    s.version = static_cast<uint32_t>(std::max(version, 0));
    return of(s);
}

struct SnakeDesc {
    uint32_t id = 1;
    double ang = 0, wang = 0, sp = 5.5, fam = 0.25;
    uint32_t skin = 3;
    double x = 1000, y = 1000;
    std::string nick;
    double tx = 900, ty = 1000;  // the tail point
    std::vector<std::pair<int, int>> steps;  // raw dx, dy bytes: (dx - 127) / 2 each
};

// Snake added "s".
inline Msg snakeAdd(const SnakeDesc& s) {
    Bytes steps;
    for (auto [dx, dy] : s.steps) wire::Writer(steps).u8(static_cast<uint32_t>(dx)).u8(static_cast<uint32_t>(dy));
    protocol::SnakeAdded a;
    a.id = s.id;
    a.angle = protocol::encAng24(s.ang);
    a.wanted = protocol::encAng24(s.wang);
    a.speed = protocol::encSpeed16(s.sp);
    a.fullness = protocol::encFrac24(s.fam);
    a.skin = s.skin;
    a.x = protocol::encPos24(s.x), a.y = protocol::encPos24(s.y);
    a.nick = s.nick;
    a.tail_x = protocol::encPos24(s.tx), a.tail_y = protocol::encPos24(s.ty);
    a.steps = steps;
    return of(a);
}

// A snake of n points in a row along +x, 10 apart (step bytes 147, 127).
inline SnakeDesc straightSnake(uint32_t id, double tx, double ty, int n) {
    SnakeDesc s;
    s.id = id;
    s.tx = tx;
    s.ty = ty;
    for (int i = 1; i < n; ++i) s.steps.push_back({147, 127});
    s.x = tx + 10.0 * (n - 1) + 20;
    s.y = ty;
    return s;
}

inline Msg snakeGone(uint32_t id, uint32_t kind) { return of(protocol::SnakeGone{id, kind}); }
inline Msg fullness(uint32_t id, double fam) { return of(protocol::Fullness{id, protocol::encFrac24(fam)}); }
inline Msg tail(uint32_t id) { return of(protocol::Tail{id, 0, false}); }
inline Msg tail(uint32_t id, double fam) { return of(protocol::Tail{id, protocol::encFrac24(fam), true}); }
// New head point "g"/"n" (version 3+: absolute u16): the id and the point,
// as "g" has them; an "n"'s fullness is the caller's to add.
inline Msg point(char type, uint32_t id, uint32_t x, uint32_t y) {
    protocol::Point p;
    p.id = id, p.x = x, p.y = y;
    Msg m(static_cast<uint8_t>(type));
    m.body(p);
    return m;
}
inline Msg food(char type, uint32_t cv, uint32_t x, uint32_t y, uint32_t sz5) {
    protocol::Food f;
    f.kind = static_cast<uint8_t>(type);
    f.food = {cv, x, y, sz5};
    return of(f);
}
inline Msg eaten(uint32_t x, uint32_t y) { return of(protocol::Eaten{x, y, 0, false}); }
inline Msg eaten(uint32_t x, uint32_t y, uint32_t by) { return of(protocol::Eaten{x, y, by, true}); }
inline Msg preyAdd(uint32_t id, uint32_t cv, double x, double y, double sz, int dir, double wang, double ang,
                   double sp) {
    protocol::PreyAdded a;
    a.id = id;
    a.colour = cv;
    a.x = protocol::encPos24(x), a.y = protocol::encPos24(y);
    a.size5 = static_cast<uint32_t>(std::lround(sz * 5));
    a.dir = dir;
    a.wanted = protocol::encAng24(wang);
    a.angle = protocol::encAng24(ang);
    a.speed = protocol::encSpeed16(sp);
    return of(a);
}

// A packet around a payload, with a header of w bytes.
inline Bytes packet(const Bytes& payload, int w) { return protocol::packet(payload, w); }

}  // namespace server_messages
