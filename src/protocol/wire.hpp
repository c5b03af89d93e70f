// Reading and writing message fields.
//
// `Reader` walks one payload between `start` and `end`. Every getter checks
// the bytes it needs; a read that runs past the end sets the sticky `err`
// flag, moves `cur` to the end and returns 0, and every later read returns 0
// too. A handler reads its fields in order and checks `err` once. Integers are
// unsigned big-endian and assembled with shifts, never by casting buffers.
//
// `Writer` appends big-endian fields to a caller's buffer (kept between
// messages, so sending allocates nothing once the buffer has grown). It is
// the one byte writer of the game: the client's messages, the server's and
// the test peers' are all written through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

struct Reader {
    const uint8_t* start = nullptr;
    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;
    bool err = false;  // a read ran short; sticky

    Reader(const uint8_t* p, size_t n) : start(p), cur(p), end(p + n) {}
    explicit Reader(const std::vector<uint8_t>& v) : Reader(v.data(), v.size()) {}

    size_t size() const { return static_cast<size_t>(end - start); }
    size_t pos() const { return static_cast<size_t>(cur - start); }
    size_t left() const { return static_cast<size_t>(end - cur); }

    // Take n bytes, or fail: the error flag is set and nothing is returned.
    const uint8_t* take(size_t n) {
        if (err || left() < n) {
            err = true;
            cur = end;
            return nullptr;
        }
        const uint8_t* p = cur;
        cur += n;
        return p;
    }

    uint32_t u8() {
        const uint8_t* p = take(1);
        return p ? p[0] : 0u;
    }
    uint32_t u16() {
        const uint8_t* p = take(2);
        return p ? (uint32_t{p[0]} << 8) | p[1] : 0u;
    }
    uint32_t u24() {
        const uint8_t* p = take(3);
        return p ? (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2] : 0u;
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        return p ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3] : 0u;
    }
    void skip(size_t n) { take(n); }

    // n bytes as a view into the payload; empty when short.
    std::string_view view(size_t n) {
        const uint8_t* p = take(n);
        return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
    }
    // The bytes from here to the end as a view (possibly none); never fails.
    std::string_view restView() {
        if (err) return std::string_view();
        return view(left());
    }
    // n bytes as a text of character codes 0..255 (one per byte); empty when short.
    std::string text(size_t n) {
        const uint8_t* p = take(n);
        return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
    }
    // The bytes from here to the end (possibly none); never fails.
    std::string rest() {
        if (err) return std::string();
        return text(left());
    }
};

// Each value is cut to the width written: u8(0x1ff) writes 0xff.
struct Writer {
    std::vector<uint8_t>* out;

    explicit Writer(std::vector<uint8_t>& buf) : out(&buf) {}

    Writer& u8(uint32_t v) {
        out->push_back(static_cast<uint8_t>(v & 0xff));
        return *this;
    }
    Writer& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Writer& u24(uint32_t v) { return u8(v >> 16).u8(v >> 8).u8(v); }
    Writer& u32(uint32_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
    // A text, one byte per character: each character's code cut to 8 bits.
    Writer& text(std::string_view s) {
        for (char c : s) u8(static_cast<unsigned char>(c));
        return *this;
    }
    Writer& bytes(const uint8_t* p, size_t n) {
        out->insert(out->end(), p, p + n);
        return *this;
    }
    // n more bytes at the end, for the caller to fill in place.
    uint8_t* grow(size_t n) {
        size_t at = out->size();
        out->resize(at + n);
        return out->data() + at;
    }
};

}  // namespace wire
