// The messages a game server sends, one codec each: the one place their
// bytes are laid out. The server writes them (src/server/), the client reads
// them (src/net/), and the test peers write them (tests/support/msg_writer.hpp).
//
// A server message is [u16 ms since the previous message][u8 type][body].
// Each codec reads and writes the body: `read` takes a reader over the whole
// message that stands just after the type byte (several layouts are chosen
// by the body length B = r.size() - 3), `write` appends the body after a
// type byte the caller wrote (`type()` names it). Fields are kept as they
// stand on the wire (the scales are in protocol/messages.hpp), so that what
// one side writes the other reads back bit for bit.
//
// Reading goes through wire::Reader: a short message reads its missing
// fields as 0 and leaves the reader's flag set; where the fields that name a
// record did arrive, `named` says so. Texts, points and rows are views into
// the payload: nothing is copied or allocated, whatever a length says.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/messages.hpp"
#include "protocol/wire.hpp"

namespace protocol {

// The body length of a message whose reader is past its type byte.
inline size_t bodyLength(const wire::Reader& r) { return r.size() - 3; }

// [u8 N][N bytes]: a name of at most 255 bytes.
inline std::string_view readName(wire::Reader& r) { return r.view(r.u8()); }
inline void writeName(wire::Writer& w, std::string_view s) {
    s = s.substr(0, 255);
    w.u8(static_cast<uint32_t>(s.size())).text(s);
}

inline std::string_view asText(std::span<const uint8_t> b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}
inline std::span<const uint8_t> asBytes(std::string_view s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// ---- the game and its status ----

// Set-up "a": [u24 arena radius][u16 most body parts][u16 sector side][u16 unused][u8 turn divisor x10]
// [u16 base speed x100][u16 speed per scale x100][u16 boost speed x100][u16 snake turn rate x1000]
// [u16 prey turn rate x1000][u16 body tightening x1000] then [u8 version] when longer than 25 bytes
struct Setup {
    uint32_t radius = 0, most_parts = 0, sector_size = 0, turn_divisor = 0;
    uint32_t base_speed = 0, speed_per_scale = 0, boost_speed = 0, snake_turn = 0, prey_turn = 0, tightening = 0;
    bool has_version = false;
    uint32_t version = 0;

    uint8_t type() const { return kMsgSetup; }
    void read(wire::Reader& r, int32_t) {
        has_version = r.size() > kSetupNoVersion;
        radius = r.u24();
        most_parts = r.u16();
        sector_size = r.u16();
        r.u16();
        turn_divisor = r.u8();
        base_speed = r.u16(), speed_per_scale = r.u16(), boost_speed = r.u16();
        snake_turn = r.u16(), prey_turn = r.u16(), tightening = r.u16();
        version = has_version ? r.u8() : 0;
    }
    void write(wire::Writer& w, int32_t) const {
        w.u24(radius).u16(most_parts).u16(sector_size).u16(0).u8(turn_divisor);
        w.u16(base_speed).u16(speed_per_scale).u16(boost_speed).u16(snake_turn).u16(prey_turn).u16(tightening);
        if (has_version) w.u8(version);
    }
};

// Pong "p": any body, read as nothing.
struct Pong {
    uint8_t type() const { return kMsgPong; }
    void read(wire::Reader&, int32_t) {}
    void write(wire::Writer&, int32_t) const {}
};

// One leaderboard row: [u16 body parts][u24 fullness][u8 colour][u8 name length N][N name]
struct LeaderRow {
    uint32_t parts = 0, fullness = 0, colour = 0;
    std::string_view name;

    void read(wire::Reader& r, int32_t) {
        parts = r.u16();
        fullness = r.u24();
        colour = r.u8();
        name = readName(r);
    }
    void write(wire::Writer& w, int32_t) const {
        w.u16(parts).u24(fullness).u8(colour);
        writeName(w, name);
    }
};

// Leaderboard "l": [u8 own row, 1-based][u16 rank][u16 snakes] then LeaderRows to the end
// (a partial last row is dropped).
struct Leaderboard {
    uint32_t own_row = 0, rank = 0, snakes = 0;
    std::span<const uint8_t> rows;  // the rows' bytes: read them with LeaderRow over rowReader()

    uint8_t type() const { return kMsgLeaderboard; }
    void read(wire::Reader& r, int32_t) {
        own_row = r.u8();
        rank = r.u16();
        snakes = r.u16();
        size_t n = r.err ? 0 : r.left();
        const uint8_t* p = r.take(n);
        rows = p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
    }
    void write(wire::Writer& w, int32_t) const {
        w.u8(own_row).u16(rank).u16(snakes).bytes(rows.data(), rows.size());
    }
    wire::Reader rowReader() const { return wire::Reader(rows.data(), rows.size()); }
};

// Day's longest "m": [u24 body parts][u24 fullness][u8 name length N][N name][message to the end]
struct Longest {
    uint32_t parts = 0, fullness = 0;
    std::string_view name, message;

    uint8_t type() const { return kMsgLongest; }
    void read(wire::Reader& r, int32_t) {
        parts = r.u24();
        fullness = r.u24();
        name = readName(r);
        message = r.restView();
    }
    void write(wire::Writer& w, int32_t) const {
        w.u24(parts).u24(fullness);
        writeName(w, name);
        w.text(message);
    }
};

// End of the game "v": [u8 kind] (kEndDied, kEndLongest, kEndMsgTaken)
struct End {
    uint32_t kind = 0;

    uint8_t type() const { return kMsgEnd; }
    void read(wire::Reader& r, int32_t) { kind = r.u8(); }
    void write(wire::Writer& w, int32_t) const { w.u8(kind); }
};

// ---- snakes ----

// "s" is a snake gone when B is 6 or less, else a snake added.
inline bool isSnakeGone(const wire::Reader& r) { return bodyLength(r) <= 6; }

// Snake added "s" (B > 6): [u16 id][u24 angle][u8 turn direction digit][u24 wanted angle]
// [u16 speed x1000][u24 fullness][u8 skin][u24 head x x5][u24 head y x5][u8 N][N nickname]
// [u24 tail x x5][u24 tail y x5] then per further point [u8 dx x2 + 127][u8 dy x2 + 127]
struct SnakeAdded {
    uint32_t id = 0, angle = 0, wanted = 0, speed = 0, fullness = 0, skin = 0, x = 0, y = 0;
    int32_t dir = 0;  // the digit's value
    std::string_view nick;
    uint32_t tail_x = 0, tail_y = 0;
    std::span<const uint8_t> steps;  // two bytes a point, tail to head; an odd last byte is no step

    uint8_t type() const { return kMsgSnake; }
    size_t stepCount() const { return steps.size() / 2; }
    // The move of a step byte on its axis, (byte - 127) / 2 ...
    static double stepOf(uint8_t b) { return (static_cast<double>(b) - 127) / 2; }
    // ... and the nearest byte for a move d, kept in 0..255.
    static uint8_t stepByte(double d) {
        double v = d * 2 + 127;
        return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(static_cast<int>(v + 0.5));
    }

    void read(wire::Reader& r, int32_t) {
        id = r.u16();
        angle = r.u24();
        dir = digit(r.u8());
        wanted = r.u24();
        speed = r.u16();
        fullness = r.u24();
        skin = r.u8();
        x = r.u24(), y = r.u24();
        nick = readName(r);
        tail_x = r.u24(), tail_y = r.u24();
        size_t n = r.err ? 0 : r.left();
        const uint8_t* p = r.take(n);
        steps = p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
    }
    void write(wire::Writer& w, int32_t) const {
        w.u16(id).u24(angle).u8(static_cast<uint32_t>('0' + dir)).u24(wanted).u16(speed).u24(fullness);
        w.u8(skin).u24(x).u24(y);
        writeName(w, nick);
        w.u24(tail_x).u24(tail_y).bytes(steps.data(), steps.size());
    }
};

// Snake gone "s" (B <= 6): [u16 id][u8 kind: 1 dies visibly, else vanishes]
struct SnakeGone {
    uint32_t id = 0, kind = 0;
    bool named = false;  // read: the id arrived

    uint8_t type() const { return kMsgSnake; }
    void read(wire::Reader& r, int32_t) {
        id = r.u16();
        named = !r.err;
        kind = r.u8();
    }
    void write(wire::Writer& w, int32_t) const { w.u16(id).u8(kind); }
};

// Heading "e", "E", "3", "4", "5": [u16 id] then the fields the version, the
// type and B choose, in one of the layouts below. Angles are u8 from
// version 6, u16 from 3, u24 before; the speed u8 x18 from version 3, u16
// x1000 before. A direction is implied by the layout (1 toward smaller
// angles, 2 toward larger) or, in version 2, a digit.
struct Heading {
    enum Field : uint8_t { END, DIR1, DIR2, DIGIT, ANGLE, WANTED, SPEED };

    uint8_t kind = kMsgHeading;  // the type byte
    uint32_t id = 0;
    bool has_dir = false, has_angle = false, has_wanted = false, has_speed = false;
    int32_t dir = 0;
    uint32_t angle = 0, wanted = 0, speed = 0;  // on the wire; angleOf, speedOf scale them
    bool named = false;  // read: the id arrived

    uint8_t type() const { return kind; }

    static double angleOf(int32_t version, uint32_t v) {
        return version >= kAng8From ? ang8(v) : version >= kNarrowFrom ? ang16(v) : ang24(v);
    }
    static double speedOf(int32_t version, uint32_t v) { return version >= kNarrowFrom ? v / 18.0 : v / 1000.0; }

    // The fields for a version, type and body length, ending in END (only
    // END where the combination carries nothing).
    static const Field* layout(int32_t version, uint8_t type, size_t b) {
        static const Field none[] = {END};
        if (version >= kAng8From) {
            // rows: B = 5, 4, 3; columns: "e", "E", "4", "3", "5"
            static const Field t[3][5][5] = {
                {{DIR1, ANGLE, WANTED, SPEED}, {DIR2, ANGLE, WANTED, SPEED}, {DIR2, ANGLE, WANTED, SPEED},
                 {DIR2, ANGLE, WANTED, SPEED}, {DIR2, ANGLE, WANTED, SPEED}},
                {{ANGLE, SPEED, END}, {DIR1, WANTED, SPEED, END}, {DIR2, WANTED, SPEED, END}, {DIR1, ANGLE, WANTED, END},
                 {DIR2, ANGLE, WANTED, END}},
                {{ANGLE, END}, {DIR1, WANTED, END}, {DIR2, WANTED, END}, {SPEED, END}, {END}},
            };
            if (b < 3 || b > 5) return none;
            int col = type == kMsgHeading ? 0 : type == kMsgHeadingE ? 1 : type == kMsgHeading4 ? 2 : type == kMsgHeading3 ? 3 : 4;
            return t[5 - b][col];
        }
        if (version >= kNarrowFrom) {
            // rows: B = 7 .. 3; "3" alone, the others with their direction
            // (1 for "e", 2 for "E", "4", "5")
            static const Field t3[5][4] = {{ANGLE, WANTED, SPEED, END}, {ANGLE, WANTED, END}, {ANGLE, SPEED, END},
                                           {ANGLE, END}, {SPEED, END}};
            static const Field d1[5][5] = {{DIR1, ANGLE, WANTED, SPEED, END}, {DIR1, ANGLE, WANTED, END},
                                           {DIR1, WANTED, SPEED, END}, {DIR1, WANTED, END}, {SPEED, END}};
            static const Field d2[5][5] = {{DIR2, ANGLE, WANTED, SPEED, END}, {DIR2, ANGLE, WANTED, END},
                                           {DIR2, WANTED, SPEED, END}, {DIR2, WANTED, END}, {SPEED, END}};
            if (b < 3 || b > 7) return none;
            size_t row = 7 - b;
            if (type == kMsgHeading3) return t3[row];
            return type == kMsgHeading ? d1[row] : d2[row];
        }
        // Version 2: the type does not matter.
        static const Field v11[] = {DIGIT, ANGLE, WANTED, SPEED, END}, v9[] = {DIGIT, ANGLE, WANTED, END},
                           v8[] = {DIGIT, WANTED, SPEED, END}, v7[] = {ANGLE, SPEED, END}, v6[] = {DIGIT, WANTED, END},
                           v5[] = {ANGLE, END}, v4[] = {SPEED, END};
        switch (b) {
            case 11: return v11;
            case 9: return v9;
            case 8: return v8;
            case 7: return v7;
            case 6: return v6;
            case 5: return v5;
            case 4: return v4;
            default: return none;
        }
    }

    // Inlined into the handler: headings are most of a busy stream.
    [[gnu::always_inline]] void read(wire::Reader& r, int32_t version) {
        const Field* f = layout(version, kind, bodyLength(r));
        id = r.u16();
        named = !r.err;
        for (; *f != END; ++f) {
            switch (*f) {
                case DIR1: has_dir = true, dir = 1; break;
                case DIR2: has_dir = true, dir = 2; break;
                case DIGIT: has_dir = true, dir = digit(r.u8()); break;
                case ANGLE: has_angle = true, angle = field(r, version); break;
                case WANTED: has_wanted = true, wanted = field(r, version); break;
                case SPEED: has_speed = true, speed = version >= kNarrowFrom ? r.u8() : r.u16(); break;
                case END: break;
            }
        }
    }

    // The layout of this type whose fields are the ones present (with the
    // direction its layout implies); when none is, the id alone.
    void write(wire::Writer& w, int32_t version) const {
        w.u16(id);
        for (size_t b = 3; b <= 11; ++b) {
            const Field* f = layout(version, kind, b);
            if (*f == END || !fits(f)) continue;
            for (; *f != END; ++f) {
                switch (*f) {
                    case DIGIT: w.u8(static_cast<uint32_t>('0' + dir)); break;
                    case ANGLE: put(w, version, angle); break;
                    case WANTED: put(w, version, wanted); break;
                    case SPEED: version >= kNarrowFrom ? w.u8(speed) : w.u16(speed); break;
                    default: break;
                }
            }
            return;
        }
    }

private:
    static uint32_t field(wire::Reader& r, int32_t version) {
        return version >= kAng8From ? r.u8() : version >= kNarrowFrom ? r.u16() : r.u24();
    }
    static void put(wire::Writer& w, int32_t version, uint32_t v) {
        if (version >= kAng8From) w.u8(v);
        else if (version >= kNarrowFrom) w.u16(v);
        else w.u24(v);
    }
    bool fits(const Field* f) const {
        bool d = false, a = false, wa = false, s = false;
        for (; *f != END; ++f) {
            if (*f == DIR1 || *f == DIR2) {
                if (dir != (*f == DIR1 ? 1 : 2)) return false;
                d = true;
            }
            d = d || *f == DIGIT;
            a = a || *f == ANGLE;
            wa = wa || *f == WANTED;
            s = s || *f == SPEED;
        }
        return d == has_dir && a == has_angle && wa == has_wanted && s == has_speed;
    }
};

// Fullness "h": [u16 id][u24 fullness]
struct Fullness {
    uint32_t id = 0, fullness = 0;
    bool named = false;

    uint8_t type() const { return kMsgFullness; }
    void read(wire::Reader& r, int32_t) {
        id = r.u16();
        named = !r.err;
        fullness = r.u24();
    }
    void write(wire::Writer& w, int32_t) const { w.u16(id).u24(fullness); }
};

// Tail retired "r": [u16 id] then [u24 fullness] when B >= 4
struct Tail {
    uint32_t id = 0, fullness = 0;
    bool has_fullness = false;
    bool named = false;

    uint8_t type() const { return kMsgTail; }
    void read(wire::Reader& r, int32_t) {
        has_fullness = bodyLength(r) >= 4;
        id = r.u16();
        named = !r.err;
        fullness = has_fullness ? r.u24() : 0;
    }
    void write(wire::Writer& w, int32_t) const {
        w.u16(id);
        if (has_fullness) w.u24(fullness);
    }
};

// New head point "g", "n", "G", "N": [u16 id] then the point: v3+ "g"/"n" [u16 x][u16 y],
// "G"/"N" [u8 dx + 128][u8 dy + 128] from the last point; v2 [u24 x x5][u24 y x5];
// then "n"/"N" [u24 fullness]. "n" and "N" grow the body.
struct Point {
    uint8_t kind = kMsgPoint;  // the type byte
    uint32_t id = 0, x = 0, y = 0, fullness = 0;  // x, y as the layout has them
    bool named = false;  // read: the id and the point arrived

    uint8_t type() const { return kind; }
    bool grows() const { return kind == kMsgPointGrow || kind == kMsgPointRelGrow; }
    bool relative(int32_t version) const {
        return version >= kNarrowFrom && (kind == kMsgPointRel || kind == kMsgPointRelGrow);
    }

    void read(wire::Reader& r, int32_t version) {
        id = r.u16();
        if (version < kNarrowFrom) {
            x = r.u24(), y = r.u24();
        } else if (relative(version)) {
            x = r.u8(), y = r.u8();
        } else {
            x = r.u16(), y = r.u16();
        }
        named = !r.err;
        fullness = grows() ? r.u24() : 0;
    }
    void write(wire::Writer& w, int32_t version) const {
        w.u16(id);
        if (version < kNarrowFrom) {
            w.u24(x).u24(y);
        } else if (relative(version)) {
            w.u8(x).u8(y);
        } else {
            w.u16(x).u16(y);
        }
        if (grows()) w.u24(fullness);
    }
};

// ---- food and sectors ----

// One food: [u8 colour][u16 x][u16 y][u8 size x5]
struct FoodRecord {
    static constexpr size_t kSize = 6;
    uint32_t colour = 0, x = 0, y = 0, size5 = 0;

    void read(wire::Reader& r, int32_t) {
        colour = r.u8();
        x = r.u16(), y = r.u16();
        size5 = r.u8();
    }
    void write(wire::Writer& w, int32_t) const { put(w.grow(kSize)); }
    // The record in place, at o[0..5].
    void put(uint8_t* o) const {
        o[0] = static_cast<uint8_t>(colour);
        o[1] = static_cast<uint8_t>(x >> 8);
        o[2] = static_cast<uint8_t>(x);
        o[3] = static_cast<uint8_t>(y >> 8);
        o[4] = static_cast<uint8_t>(y);
        o[5] = static_cast<uint8_t>(size5);
    }
};

// The food of a sector "F": FoodRecords to the end; a partial last record
// is dropped (and leaves the reader's flag set).
struct SectorFood {
    std::span<const uint8_t> records;  // whole records only: read them with FoodRecord over recordReader()

    uint8_t type() const { return kMsgSectorFood; }
    size_t count() const { return records.size() / FoodRecord::kSize; }
    void read(wire::Reader& r, int32_t) {
        size_t n = r.left() / FoodRecord::kSize * FoodRecord::kSize;
        const uint8_t* p = r.take(n);
        records = p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
        if (r.left() > 0) r.skip(FoodRecord::kSize);  // the partial one: short
    }
    void write(wire::Writer& w, int32_t) const { w.bytes(records.data(), records.size()); }
    wire::Reader recordReader() const { return wire::Reader(records.data(), records.size()); }
};

// One food "b" (appears at once) or "f" (grows in): a FoodRecord, taken only when B >= 5.
struct Food {
    uint8_t kind = kMsgFood;  // the type byte
    FoodRecord food;
    bool taken = false;  // read: B is 5 or more (else nothing is read)

    uint8_t type() const { return kind; }
    bool fast() const { return kind == kMsgFoodFast; }
    void read(wire::Reader& r, int32_t version) {
        taken = bodyLength(r) >= 5;
        if (taken) food.read(r, version);
    }
    void write(wire::Writer& w, int32_t version) const { food.write(w, version); }
};

// Eaten "c": [u16 x][u16 y] then [u16 eater id] when B >= 5
struct Eaten {
    uint32_t x = 0, y = 0, eater = 0;
    bool has_eater = false;
    bool named = false;  // read: the position arrived

    uint8_t type() const { return kMsgEaten; }
    void read(wire::Reader& r, int32_t) {
        has_eater = bodyLength(r) >= 5;
        x = r.u16(), y = r.u16();
        named = !r.err;
        eater = has_eater ? r.u16() : 0;
    }
    void write(wire::Writer& w, int32_t) const {
        w.u16(x).u16(y);
        if (has_eater) w.u16(eater);
    }
};

// Sector gone "w": v8+ [u8 sx][u8 sy]; before [u8 mode][u16 sx][u16 sy], mode 1 keeps the food
struct SectorGone {
    uint32_t mode = 2;  // none in v8+
    uint32_t sx = 0, sy = 0;

    uint8_t type() const { return kMsgSectorGone; }
    bool keepsFood() const { return mode == 1; }
    void read(wire::Reader& r, int32_t version) {
        if (version >= kSectorGoneU8From) {
            sx = r.u8(), sy = r.u8();
        } else {
            mode = r.u8();
            sx = r.u16(), sy = r.u16();
        }
    }
    void write(wire::Writer& w, int32_t version) const {
        if (version >= kSectorGoneU8From) {
            w.u8(sx).u8(sy);
        } else {
            w.u8(mode).u16(sx).u16(sy);
        }
    }
};

// ---- prey ----

// Prey moved "j": [u16 id][u16 x][u16 y] (position = 1 + 3 x value) then by B: 6 nothing;
// 8 [u16 speed x1000]; 9 [u24 angle]; 10 [u8 dir digit][u24 wanted]; 11 [u24 angle][u16 speed];
// 12 [dir][u24 wanted][u16 speed]; 13 [dir][u24 angle][u24 wanted]; 15 [dir][u24 angle][u24 wanted][u16 speed]
struct PreyMove {
    uint32_t id = 0, x = 0, y = 0;
    bool has_dir = false, has_angle = false, has_wanted = false, has_speed = false;
    int32_t dir = 0;
    uint32_t angle = 0, wanted = 0, speed = 0;

    uint8_t type() const { return kMsgPreyMove; }
    static double posOf(uint32_t v) { return 1 + v * 3.0; }

    void read(wire::Reader& r, int32_t) {
        size_t b = bodyLength(r);
        id = r.u16();
        x = r.u16(), y = r.u16();
        has_dir = b == 10 || b == 12 || b == 13 || b == 15;
        has_angle = b == 9 || b == 11 || b == 13 || b == 15;
        has_wanted = b == 10 || b == 12 || b == 13 || b == 15;
        has_speed = b == 8 || b == 11 || b == 12 || b == 15;
        dir = has_dir ? digit(r.u8()) : 0;
        angle = has_angle ? r.u24() : 0;
        wanted = has_wanted ? r.u24() : 0;
        speed = has_speed ? r.u16() : 0;
    }
    // A direction goes only with a wanted angle: a direction without one is left out.
    void write(wire::Writer& w, int32_t) const {
        w.u16(id).u16(x).u16(y);
        bool d = has_dir && has_wanted;
        if (d) w.u8(static_cast<uint32_t>('0' + dir));
        if (has_angle) w.u24(angle);
        if (has_wanted) w.u24(wanted);
        if (has_speed) w.u16(speed);
    }
};

// "y" is a prey gone (B 2), eaten (B 4) or added (any other B).
enum class PreyForm { gone, eaten, added };
inline PreyForm preyForm(const wire::Reader& r) {
    size_t b = bodyLength(r);
    return b == 2 ? PreyForm::gone : b == 4 ? PreyForm::eaten : PreyForm::added;
}

// Prey gone "y": [u16 id]
struct PreyGone {
    uint32_t id = 0;

    uint8_t type() const { return kMsgPrey; }
    void read(wire::Reader& r, int32_t) { id = r.u16(); }
    void write(wire::Writer& w, int32_t) const { w.u16(id); }
};

// Prey eaten "y": [u16 id][u16 eater id]
struct PreyEaten {
    uint32_t id = 0, eater = 0;

    uint8_t type() const { return kMsgPrey; }
    void read(wire::Reader& r, int32_t) {
        id = r.u16();
        eater = r.u16();
    }
    void write(wire::Writer& w, int32_t) const { w.u16(id).u16(eater); }
};

// Prey added "y": [u16 id][u8 colour][u24 x x5][u24 y x5][u8 size x5][u8 dir digit][u24 wanted]
// [u24 angle][u16 speed x1000]
struct PreyAdded {
    uint32_t id = 0, colour = 0, x = 0, y = 0, size5 = 0, wanted = 0, angle = 0, speed = 0;
    int32_t dir = 0;

    uint8_t type() const { return kMsgPrey; }
    void read(wire::Reader& r, int32_t) {
        id = r.u16();
        colour = r.u8();
        x = r.u24(), y = r.u24();
        size5 = r.u8();
        dir = digit(r.u8());
        wanted = r.u24();
        angle = r.u24();
        speed = r.u16();
    }
    void write(wire::Writer& w, int32_t) const {
        w.u16(id).u8(colour).u24(x).u24(y).u8(size5).u8(static_cast<uint32_t>('0' + dir));
        w.u24(wanted).u24(angle).u16(speed);
    }
};

}  // namespace protocol
