// Packets on the game's TCP connections: a big-endian length header of 1 to
// 4 bytes, then that many payload bytes, in both directions. No handshake,
// no opcode, no checksum. Both sides start with 4-byte headers; the set-up
// message of a version 7 or later server switches both to 2 bytes.
//
// Writing: `putPacket` appends one whole packet; `beginPacket`/`endPacket`
// reserve a header, let the caller write the payload in place, then fill the
// length in. Reading: `cutPackets` cuts whole packets off a receive buffer.
// The size caps of both directions live here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace protocol {

constexpr int32_t kHeaderFirst = 4;  // header width of a new connection
constexpr int32_t kHeaderShort = 2;  // after the set-up message of a version 7+ server

// Sent payloads must be shorter than this, whatever the header width.
constexpr size_t kMaxSend = 16777215;  // 0xFFFFFF
// A server packet longer than this closes the client's connection: no real
// message comes near it, and a hostile length must not grow a buffer without end.
constexpr size_t kMaxServerPacket = size_t{1} << 20;
// The longest client message: the extended victory message, 2 + 140 bytes.
// The server closes a connection whose packet is longer.
constexpr size_t kMaxClientPacket = 142;

inline bool validWidth(int32_t w) { return w >= 1 && w <= 4; }

// A length of n fits a header of w bytes (w in 1..4).
inline bool fitsHeader(size_t n, int32_t w) { return w >= 4 ? n <= 0xffffffffu : n < (size_t{1} << (8 * w)); }

// The big-endian length in the w bytes at p.
inline uint32_t readLength(const uint8_t* p, int32_t w) {
    uint32_t len = 0;
    for (int32_t i = 0; i < w; ++i) len = (len << 8) | p[i];
    return len;
}

// Appends the header of a payload of n bytes: the low bytes of n, most
// significant first.
inline void putHeader(std::vector<uint8_t>& out, size_t n, int32_t w) {
    for (int32_t i = w - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>((n >> (8 * i)) & 0xff));
}

// Appends header and payload.
inline void putPacket(std::vector<uint8_t>& out, const uint8_t* p, size_t n, int32_t w) {
    putHeader(out, n, w);
    out.insert(out.end(), p, p + n);
}
inline void putPacket(std::vector<uint8_t>& out, const std::vector<uint8_t>& payload, int32_t w) {
    putPacket(out, payload.data(), payload.size(), w);
}
inline std::vector<uint8_t> packet(const std::vector<uint8_t>& payload, int32_t w) {
    std::vector<uint8_t> out;
    putPacket(out, payload, w);
    return out;
}

// A packet written in place: reserve the header, append the payload, then
// fill the length in.
inline size_t beginPacket(std::vector<uint8_t>& out, int32_t w) {
    out.insert(out.end(), static_cast<size_t>(w), uint8_t{0});
    return out.size() - static_cast<size_t>(w);
}
inline void endPacket(std::vector<uint8_t>& out, size_t start, int32_t w) {
    size_t n = out.size() - start - static_cast<size_t>(w);
    for (int32_t i = 0; i < w; ++i) out[start + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * (w - 1 - i)));
}

// Why cutPackets stopped.
enum class CutEnd {
    need_more,  // the rest of the buffer is not a whole packet yet
    stopped,    // the handler asked to stop
    bad_width,  // the header width is not 1..4
    too_long,   // a header announced more than the cap
};
struct Cut {
    CutEnd end = CutEnd::need_more;
    uint32_t len = 0;  // the offending length, for too_long
};

// Cuts whole packets from `in`, starting at `pos` and moving it past each
// packet consumed. `width()` is asked afresh for every packet (a handler may
// change the width for the packets after its own); `on(payload, n)` runs for
// each non-empty payload and returns false to stop. A packet of length 0 is
// consumed silently. The caller erases the consumed bytes.
template <typename Width, typename On>
Cut cutPackets(const std::vector<uint8_t>& in, size_t& pos, Width width, size_t max, On on) {
    for (;;) {
        int32_t w = width();
        if (!validWidth(w)) return {CutEnd::bad_width, 0};
        auto uw = static_cast<size_t>(w);
        if (pos > in.size() || in.size() - pos < uw) return {};
        uint32_t len = readLength(in.data() + pos, w);
        if (len > max) return {CutEnd::too_long, len};
        if (in.size() - pos - uw < len) return {};
        pos += uw;
        const uint8_t* p = in.data() + pos;
        pos += len;
        if (len > 0 && !on(p, static_cast<size_t>(len))) return {CutEnd::stopped, 0};
    }
}

}  // namespace protocol
