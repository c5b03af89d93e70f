// The server's side of the game messages, for tests, benchmarks and fuzz
// seeds: builders for each message in the layouts the client reads, written
// through the game's one field writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "protocol/framing.hpp"
#include "protocol/messages.hpp"
#include "protocol/wire.hpp"

namespace msgw {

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

// World set-up "a"; version < 0 leaves the version byte out (25 bytes).
inline Msg setup(int version = 8, uint32_t grd = 16384, uint32_t mscps = 411, uint32_t sector = 480) {
    Msg m(protocol::kMsgSetup);
    m.u24(grd).u16(mscps).u16(sector).u16(0).u8(48);  // spangdv 4.8
    m.u16(425).u16(50).u16(1200).u16(33).u16(28).u16(430);
    if (version >= 0) m.u8(static_cast<uint32_t>(version));
    return m;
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
    Msg m(protocol::kMsgSnake);
    m.u16(s.id).ang24(s.ang).u8('0').ang24(s.wang).u16(protocol::encSpeed16(s.sp));
    m.frac24(s.fam).u8(s.skin).pos24(s.x).pos24(s.y).name(s.nick).pos24(s.tx).pos24(s.ty);
    for (auto [dx, dy] : s.steps) m.u8(static_cast<uint32_t>(dx)).u8(static_cast<uint32_t>(dy));
    return m;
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

inline Msg snakeGone(uint32_t id, uint32_t kind) { return std::move(Msg(protocol::kMsgSnake).u16(id).u8(kind)); }
inline Msg fullness(uint32_t id, double fam) { return std::move(Msg(protocol::kMsgFullness).u16(id).frac24(fam)); }
inline Msg tail(uint32_t id) { return std::move(Msg(protocol::kMsgTail).u16(id)); }
inline Msg tail(uint32_t id, double fam) { return std::move(Msg(protocol::kMsgTail).u16(id).frac24(fam)); }
// New head point "g"/"n" (version 3+: absolute u16).
inline Msg point(char type, uint32_t id, uint32_t x, uint32_t y) { return std::move(Msg(type).u16(id).u16(x).u16(y)); }
inline Msg food(char type, uint32_t cv, uint32_t x, uint32_t y, uint32_t sz5) {
    return std::move(Msg(type).u8(cv).u16(x).u16(y).u8(sz5));
}
inline Msg eaten(uint32_t x, uint32_t y) { return std::move(Msg(protocol::kMsgEaten).u16(x).u16(y)); }
inline Msg eaten(uint32_t x, uint32_t y, uint32_t by) { return std::move(Msg(protocol::kMsgEaten).u16(x).u16(y).u16(by)); }
inline Msg preyAdd(uint32_t id, uint32_t cv, double x, double y, double sz, int dir, double wang, double ang,
                   double sp) {
    Msg m(protocol::kMsgPrey);
    m.u16(id).u8(cv).pos24(x).pos24(y).u8(static_cast<uint32_t>(std::lround(sz * 5)));
    m.u8(static_cast<uint32_t>('0' + dir)).ang24(wang).ang24(ang).u16(protocol::encSpeed16(sp));
    return m;
}

// A packet around a payload, with a header of w bytes.
inline Bytes packet(const Bytes& payload, int w) { return protocol::packet(payload, w); }

}  // namespace msgw
