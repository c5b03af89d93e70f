// The message codecs against the byte layouts of docs/protocol.md, each
// case worked out by hand: the bytes a codec writes for some fields, and the
// fields it reads from those bytes. The game's handlers are tested on top of
// these in net_msgs_test.cpp and the server's in server_test.cpp.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "protocol/client_msgs.hpp"
#include "protocol/server_msgs.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace protocol;

// Starts from an empty buffer, so the result is exactly what the codec wrote: the body alone for a
// server message, without the three bytes that go before it, and the command byte onwards for a
// client one. Calls that give no version use the layout of version 8.
template <typename Codec>
Bytes written(const Codec& c, int32_t version = 8) {
    Bytes out;
    wire::Writer w(out);
    c.write(w, version);
    return out;
}

// A server message around a body, for a reader that stands after its type
// byte, as the client's handlers get it.
struct Body {
    // Must stay declared before r: members are built in this order, and r reads from these bytes.
    Bytes msg;
    wire::Reader r;
    // The skip passes the two leading bytes and the type, yet they still count towards the
    // message's length. Tests by body length rest on this: a 22-byte body is a 25-byte message.
    Body(uint8_t type, const Bytes& body) : msg(make(type, body)), r(msg) { r.skip(3); }
    static Bytes make(uint8_t type, const Bytes& body) {
        Bytes m{0, 0, type};
        m.insert(m.end(), body.begin(), body.end());
        return m;
    }
};

// Reads a body with a codec. The message is kept to the end of the run: the
// texts, rows and points read are views into it.
template <typename Codec>
Codec readBody(Codec c, const Bytes& body, int32_t version = 8, bool* err = nullptr) {
    // A deque, since emplace_back leaves the elements already in it where they are. In a vector,
    // growth would move the bodies away from under the readers and views made earlier. Each codec
    // type gets a deque of its own, and none is ever emptied.
    static std::deque<Body> kept;
    Body& b = kept.emplace_back(c.type(), body);
    // The codec comes in by value with whatever the caller has set. Point, Heading and Food need
    // their kind set first, because the body does not hold it and it decides how the bytes are
    // read.
    c.read(b.r, version);
    if (err) *err = b.r.err;
    return c;
}

// The version is an optional last byte, and only the message's length tells whether it is there.
// Written and read forms must therefore agree on 23 body bytes with it and 22 without.
TEST(ServerCodecs, SetupCarriesItsVersionOnlyPastTwentyFiveBytes) {
    protocol::Setup s;
    s.radius = 16384, s.most_parts = 411, s.sector_size = 480, s.turn_divisor = 48;
    s.base_speed = 425, s.speed_per_scale = 50, s.boost_speed = 1200;
    s.snake_turn = 33, s.prey_turn = 28, s.tightening = 430;
    s.has_version = true, s.version = 8;
    // Numbers go out high byte first: 16384 as 00 40 00, 411 as 01 9b, 1200 as 04 b0. The closing
    // 08 is the version.
    const Bytes body{0x00, 0x40, 0x00, 0x01, 0x9b, 0x01, 0xe0, 0x00, 0x00, 0x30, 0x01, 0xa9,
                     0x00, 0x32, 0x04, 0xb0, 0x00, 0x21, 0x00, 0x1c, 0x01, 0xae, 0x08};
    EXPECT_EQ(written(s), body);
    // Starts as true, so the check below passes only if the read really stored a false.
    bool err = true;
    // Read as version 2 although the body says 8: got.version comes from the last byte, not from
    // the argument.
    protocol::Setup got = readBody(protocol::Setup{}, body, 2, &err);
    EXPECT_FALSE(err);
    EXPECT_EQ(got.radius, 16384u);
    EXPECT_EQ(got.most_parts, 411u);
    EXPECT_EQ(got.sector_size, 480u);
    EXPECT_EQ(got.turn_divisor, 48u);
    EXPECT_EQ(got.base_speed, 425u);
    EXPECT_EQ(got.boost_speed, 1200u);
    EXPECT_EQ(got.tightening, 430u);
    EXPECT_TRUE(got.has_version);
    EXPECT_EQ(got.version, 8u);
    // 22 body bytes, 25 in all: no version byte.
    got = readBody(protocol::Setup{}, Bytes(body.begin(), body.end() - 1), 2, &err);
    EXPECT_FALSE(err);
    EXPECT_FALSE(got.has_version);
    s.has_version = false;
    EXPECT_EQ(written(s).size(), 22u);
}

// One message type serves both a snake that appears and one that goes. isSnakeGone tells them
// apart by length without moving the reader, so the codec chosen afterwards still starts at the
// id.
TEST(ServerCodecs, SnakeAddedAndGoneByBodyLength) {
    SnakeAdded a;
    a.id = 7, a.angle = 0x123456, a.dir = 2, a.wanted = 1, a.speed = 5500, a.fullness = 0x800000, a.skin = 3;
    a.x = 5000, a.y = 2000, a.nick = "ab", a.tail_x = 100, a.tail_y = 200;
    // Two steps of two bytes. A byte b stands for (b - 127) / 2, so 147 is 10, 127 is 0 and 100 is
    // -13.5.
    const Bytes steps{147, 127, 100, 160};
    a.steps = steps;
    // The direction travels as the digit character '2', not as the number 2. The nick has its
    // length in front, while the steps have none and run to the end of the body.
    const Bytes body{0x00, 0x07, 0x12, 0x34, 0x56, '2', 0x00, 0x00, 0x01, 0x15, 0x7c, 0x80, 0x00, 0x00, 0x03,
                     0x00, 0x13, 0x88, 0x00, 0x07, 0xd0, 0x02, 'a',  'b',  0x00, 0x00, 0x64, 0x00, 0x00, 0xc8,
                     147,  127,  100,  160};
    EXPECT_EQ(written(a), body);
    bool err = true;
    Body b(kMsgSnake, body);
    EXPECT_FALSE(isSnakeGone(b.r));
    SnakeAdded got;
    got.read(b.r, 8);
    EXPECT_FALSE(b.r.err);
    EXPECT_EQ(got.id, 7u);
    EXPECT_EQ(got.angle, 0x123456u);
    EXPECT_EQ(got.dir, 2);
    EXPECT_EQ(got.speed, 5500u);
    EXPECT_EQ(got.x, 5000u);
    EXPECT_EQ(got.y, 2000u);
    EXPECT_EQ(got.nick, "ab");
    EXPECT_EQ(got.tail_x, 100u);
    EXPECT_EQ(got.tail_y, 200u);
    ASSERT_EQ(got.stepCount(), 2u);
    // The steps begin after 30 body bytes: 24 up to the end of the two-letter nick, then 3 for
    // each tail coordinate. The 3 added before that are the bytes ahead of the body.
    EXPECT_EQ(got.steps.data(), b.msg.data() + 3 + 30);  // a view into the message, not a copy
    EXPECT_DOUBLE_EQ(SnakeAdded::stepOf(got.steps[0]), 10);
    EXPECT_DOUBLE_EQ(SnakeAdded::stepOf(got.steps[2]), -13.5);
    // An odd last byte is no step; a body cut inside the tail point is short.
    Bytes odd = body;
    odd.push_back(9);
    EXPECT_EQ(readBody(SnakeAdded{}, odd).stepCount(), 2u);
    // 28 bytes hold the whole of tail_x (bytes 24 to 26) but only the first byte of tail_y.
    readBody(SnakeAdded{}, Bytes(body.begin(), body.begin() + 28), 8, &err);
    EXPECT_TRUE(err);

    EXPECT_EQ(written(SnakeGone{7, 1}), (Bytes{0x00, 0x07, 0x01}));
    // The line runs between 6 and 7 body bytes. Even an empty body counts as gone.
    for (auto [n, gone] : {std::pair{3, true}, std::pair{6, true}, std::pair{7, false}, std::pair{0, true}}) {
        Body g(kMsgSnake, Bytes(static_cast<size_t>(n), 0));
        EXPECT_EQ(isSnakeGone(g.r), gone) << n;
    }
    // Being named and being free of errors are separate: the id was read whole, so it can be used
    // although the kind is absent. With one byte there is not even an id.
    SnakeGone gone = readBody(SnakeGone{}, {0x01, 0x02}, 8, &err);
    EXPECT_TRUE(err);  // no kind
    EXPECT_TRUE(gone.named);
    EXPECT_EQ(gone.id, 0x0102u);
    EXPECT_FALSE(readBody(SnakeGone{}, {0x01}).named);
}

TEST(ServerCodecs, StatusMessages) {
    Leaderboard lb;
    lb.own_row = 3, lb.rank = 20, lb.snakes = 150;
    // One row: 300 parts as 01 2c, three bytes of fullness, the colour, then the name behind its
    // length. The Leaderboard codec passes rows through as raw bytes, and LeaderRow takes them
    // apart.
    const Bytes rows{0x01, 0x2c, 0x80, 0x00, 0x00, 0x04, 0x01, 'x'};
    lb.rows = rows;
    EXPECT_EQ(written(lb), (Bytes{0x03, 0x00, 0x14, 0x00, 0x96, 0x01, 0x2c, 0x80, 0x00, 0x00, 0x04, 0x01, 'x'}));
    EXPECT_EQ(written(LeaderRow{300, 0x800000, 4, "x"}), rows);
    Leaderboard got = readBody(Leaderboard{}, written(lb));
    EXPECT_EQ(got.own_row, 3u);
    EXPECT_EQ(got.rank, 20u);
    EXPECT_EQ(got.snakes, 150u);
    // Rows are read one after another from a reader of their own. That nothing is left after the
    // only row shows that its length was taken exactly.
    wire::Reader rr = got.rowReader();
    LeaderRow row;
    row.read(rr, 8);
    EXPECT_FALSE(rr.err);
    EXPECT_EQ(row.parts, 300u);
    EXPECT_EQ(row.fullness, 0x800000u);
    EXPECT_EQ(row.colour, 4u);
    EXPECT_EQ(row.name, "x");
    EXPECT_EQ(rr.left(), 0u);

    // The name has a length byte but the message has none: it is whatever remains, so it has to
    // come last.
    Longest l{0x190, 0x400000, "bo", "hi"};
    const Bytes lbody{0x00, 0x01, 0x90, 0x40, 0x00, 0x00, 0x02, 'b', 'o', 'h', 'i'};
    EXPECT_EQ(written(l), lbody);
    Longest lg = readBody(Longest{}, lbody);
    EXPECT_EQ(lg.parts, 0x190u);
    EXPECT_EQ(lg.fullness, 0x400000u);
    EXPECT_EQ(lg.name, "bo");
    EXPECT_EQ(lg.message, "hi");
    // A name longer than its length byte can say goes out cut to 255 bytes.
    Bytes long_name = written(Longest{0, 0, std::string(300, 'n'), ""});
    // Three bytes of parts and three of fullness put the length byte at index 6. It must give the
    // cut length, 255, or a reader would take the wrong bytes as the name.
    EXPECT_EQ(long_name.size(), 6u + 1 + 255);
    EXPECT_EQ(long_name[6], 255);

    EXPECT_EQ(written(End{kEndMsgTaken}), (Bytes{2}));
    EXPECT_EQ(readBody(End{}, {1}).kind, 1u);
}

// Here the length decides whether a fullness follows an id, and the kind and version decide how
// wide a point is.
TEST(ServerCodecs, FullnessTailAndHeadPointsByVersionAndType) {
    EXPECT_EQ(written(Fullness{9, 0xffffff}), (Bytes{0x00, 0x09, 0xff, 0xff, 0xff}));
    EXPECT_EQ(written(Tail{9, 0, false}), (Bytes{0x00, 0x09}));
    EXPECT_EQ(written(Tail{9, 0x10, true}), (Bytes{0x00, 0x09, 0x00, 0x00, 0x10}));
    EXPECT_FALSE(readBody(Tail{}, {0x00, 0x09, 0x00}).has_fullness);  // B 3
    EXPECT_TRUE(readBody(Tail{}, {0x00, 0x09, 0x00, 0x00}).has_fullness);  // B 4: short, but the fullness is there

    struct Case {
        int32_t version;
        char type;
        uint32_t x, y, fullness;
        Bytes body;
    };
    // Kinds g and n carry two bytes a coordinate at version 8 (3050 is 0b ea), G and N one byte,
    // and n and N add a fullness. The codec hands over the number as sent: 130 stays 130, and
    // turning it into a position is left to the caller. At version 2 even G takes three bytes a
    // coordinate, 15250 being 00 3b 92.
    for (const auto& k : {
             Case{8, 'g', 3050, 3000, 0, {0x00, 0x05, 0x0b, 0xea, 0x0b, 0xb8}},
             Case{8, 'n', 3050, 3000, 0x10, {0x00, 0x05, 0x0b, 0xea, 0x0b, 0xb8, 0x00, 0x00, 0x10}},
             Case{8, 'G', 130, 126, 0, {0x00, 0x05, 0x82, 0x7e}},
             Case{3, 'N', 130, 126, 0x10, {0x00, 0x05, 0x82, 0x7e, 0x00, 0x00, 0x10}},
             Case{2, 'G', 15250, 15000, 0, {0x00, 0x05, 0x00, 0x3b, 0x92, 0x00, 0x3a, 0x98}},  // v2: never relative
         }) {
        Point p;
        p.kind = static_cast<uint8_t>(k.type);
        p.id = 5, p.x = k.x, p.y = k.y, p.fullness = k.fullness;
        EXPECT_EQ(written(p, k.version), k.body) << k.version << k.type;
        Point q;
        q.kind = p.kind;
        q = readBody(q, k.body, k.version);
        EXPECT_TRUE(q.named);
        EXPECT_EQ(q.x, k.x) << k.version << k.type;
        EXPECT_EQ(q.y, k.y) << k.version << k.type;
        EXPECT_EQ(q.fullness, k.fullness) << k.version << k.type;
    }
    Point cut;
    cut.kind = 'g';
    EXPECT_FALSE(readBody(cut, {0x00, 0x05, 0x0b, 0xea, 0x0b}).named);  // the point's last byte missing
}

// A heading has no flags on the wire. Kind, version and length together tell which fields are
// there, so the writer must find a layout for the exact set it is given.
TEST(ServerCodecs, HeadingWritesTheLayoutOfItsFields) {
    struct Case {
        int32_t version;
        char type;
        int32_t dir;  // 0: none
        bool angle, wanted, speed;
        Bytes body;
    };
    // angle 0x0102 (or 0x010203), wanted 0x0405 (0x040506), speed 0x63 (0x157c), cut to the version's widths
    for (const auto& k : {
             Case{8, 'e', 1, true, true, true, {0x00, 0x07, 0x02, 0x05, 0x7c}},
             Case{8, 'E', 2, true, true, true, {0x00, 0x07, 0x02, 0x05, 0x7c}},
             Case{8, '3', 0, false, false, true, {0x00, 0x07, 0x7c}},
             Case{8, '4', 2, false, true, true, {0x00, 0x07, 0x05, 0x7c}},
             Case{8, 'e', 0, true, false, true, {0x00, 0x07, 0x02, 0x7c}},
             Case{8, '5', 0, false, false, false, {0x00, 0x07}},
             Case{4, 'e', 1, true, true, true, {0x00, 0x07, 0x01, 0x02, 0x04, 0x05, 0x7c}},
             Case{4, '3', 0, true, false, false, {0x00, 0x07, 0x01, 0x02}},
             Case{4, 'E', 2, false, true, false, {0x00, 0x07, 0x04, 0x05}},
             Case{2, 'e', 1, false, true, true, {0x00, 0x07, '1', 0x04, 0x05, 0x06, 0x15, 0x7c}},
             Case{2, '3', 0, true, false, true, {0x00, 0x07, 0x01, 0x02, 0x03, 0x15, 0x7c}},
             // no layout carries these: the id alone, a message that changes nothing
             Case{8, 'e', 2, true, true, true, {0x00, 0x07}},
             Case{8, '3', 0, true, true, true, {0x00, 0x07}},
         }) {
        Heading h;
        h.kind = static_cast<uint8_t>(k.type);
        h.id = 7;
        h.has_dir = k.dir != 0, h.dir = k.dir;
        h.has_angle = k.angle, h.has_wanted = k.wanted, h.has_speed = k.speed;
        h.angle = 0x010203, h.wanted = 0x040506, h.speed = 0x157c;
        if (k.version >= kNarrowFrom) h.speed = 0x7c;
        // The highest version has to be tested first. Version 8 also passes the kNarrowFrom test,
        // and would otherwise be given two-byte values where one byte is written.
        if (k.version >= kAng8From) h.angle = 0x02, h.wanted = 0x05;
        else if (k.version >= kNarrowFrom) h.angle = 0x0102, h.wanted = 0x0405;
        const Bytes got = written(h, k.version);
        EXPECT_EQ(got, k.body) << k.version << " " << k.type << " dir " << k.dir;
        // With the id alone there is nothing to compare: in the last two cases h still has its
        // flags set, but none of those fields was sent.
        if (k.body.size() == 2) continue;
        Heading back;
        back.kind = h.kind;
        back = readBody(back, got, k.version);
        EXPECT_EQ(back.has_dir, h.has_dir) << k.version << k.type;
        EXPECT_EQ(back.dir, h.dir) << k.version << k.type;
        EXPECT_EQ(back.has_angle, h.has_angle) << k.version << k.type;
        EXPECT_EQ(back.has_wanted, h.has_wanted) << k.version << k.type;
        EXPECT_EQ(back.has_speed, h.has_speed) << k.version << k.type;
    }
    // The divisor changes with the width. At version 8, 64 of 256 is a quarter turn, whereas the
    // two-byte and three-byte forms reach a full turn at their largest value, 65535 and 16777215.
    EXPECT_DOUBLE_EQ(Heading::angleOf(8, 64), kTwoPi / 4);
    EXPECT_DOUBLE_EQ(Heading::angleOf(5, 65535), kTwoPi);
    EXPECT_DOUBLE_EQ(Heading::angleOf(2, 16777215), kTwoPi);
    EXPECT_DOUBLE_EQ(Heading::speedOf(3, 90), 5);
    EXPECT_DOUBLE_EQ(Heading::speedOf(2, 5500), 5.5);
}

TEST(ServerCodecs, FoodAndSectors) {
    // A food record is six bytes: colour 2, x 9000 as 23 28, y 9040 as 23 50, and size 20 as 14.
    const Bytes rec{0x02, 0x23, 0x28, 0x23, 0x50, 0x14};
    Food f;
    f.kind = kMsgFoodFast;
    f.food = {2, 9000, 9040, 20};
    EXPECT_EQ(written(f), rec);
    Food got = readBody(f, rec);
    EXPECT_TRUE(got.taken);
    EXPECT_TRUE(got.fast());
    EXPECT_EQ(got.food.x, 9000u);
    EXPECT_EQ(got.food.y, 9040u);
    EXPECT_EQ(got.food.size5, 20u);
    bool err = true;
    // Too short a body is turned down before the first byte is read, which is why no error is
    // raised. A caller has to look at taken, not at err.
    EXPECT_FALSE(readBody(f, Bytes(rec.begin(), rec.end() - 2), 8, &err).taken);  // B 4: not taken
    EXPECT_FALSE(err);  // and nothing read

    Bytes two = rec;
    two.insert(two.end(), {0x07, 0x00, 0x01, 0x00, 0x02, 0x05, 0x09, 0x09});  // a second record and 2 bytes more
    // 14 bytes make two whole records and two bytes over. The error reports the rest, but count
    // covers only whole records, so those two can still be read.
    SectorFood sf = readBody(SectorFood{}, two, 8, &err);
    EXPECT_TRUE(err);  // the partial third
    ASSERT_EQ(sf.count(), 2u);
    wire::Reader rr = sf.recordReader();
    FoodRecord a, b;
    a.read(rr, 8);
    b.read(rr, 8);
    EXPECT_EQ(a.colour, 2u);
    EXPECT_EQ(b.colour, 7u);
    EXPECT_EQ(b.x, 1u);
    EXPECT_EQ(b.y, 2u);
    EXPECT_EQ(b.size5, 5u);
    EXPECT_FALSE(rr.err);

    EXPECT_EQ(written(Eaten{0x0102, 0x0304, 0, false}), (Bytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(written(Eaten{0x0102, 0x0304, 9, true}), (Bytes{0x01, 0x02, 0x03, 0x04, 0x00, 0x09}));
    // Anything past the first four bytes announces an eater. The fifth byte alone sets has_eater,
    // and reading the missing sixth raises the error.
    Eaten e = readBody(Eaten{}, {0x01, 0x02, 0x03, 0x04, 0x00}, 8, &err);
    EXPECT_TRUE(e.has_eater);  // B 5: an eater, cut short
    EXPECT_TRUE(err);
    EXPECT_TRUE(e.named);
    EXPECT_FALSE(readBody(Eaten{}, {0x01, 0x02, 0x03}).named);

    SectorGone g;
    g.sx = 3, g.sy = 4;
    // Version 8 gives each sector coordinate one byte and sends no mode. Version 7 puts the mode
    // first and uses two bytes each, so 01 00 is sector 256 there.
    EXPECT_EQ(written(g, 8), (Bytes{0x03, 0x04}));
    g.mode = 1;
    EXPECT_EQ(written(g, 7), (Bytes{0x01, 0x00, 0x03, 0x00, 0x04}));
    SectorGone old = readBody(SectorGone{}, {0x01, 0x01, 0x00, 0x00, 0x04}, 7);
    EXPECT_TRUE(old.keepsFood());
    EXPECT_EQ(old.sx, 256u);
    EXPECT_EQ(old.sy, 4u);
    // The same leading 01 is a mode at version 7 but the sector's x at version 8, so it must not
    // be taken as a wish to keep the food.
    EXPECT_FALSE(readBody(SectorGone{}, {0x01, 0x01}, 8).keepsFood());
}

TEST(ServerCodecs, PreyMovedCarriesItsFieldsByBodyLength) {
    struct Case {
        bool dir, angle, wanted, speed;
        size_t b;
    };
    // Id and position take 6 bytes, direction 1, angle 3, wanted 3 and speed 2, so all four make
    // 15. Only these eight sets are used because others would clash: wanted alone would also be 9
    // bytes, and angle with wanted would be 12, like direction, wanted and speed.
    for (const auto& k : {Case{false, false, false, false, 6}, Case{false, false, false, true, 8},
                          Case{false, true, false, false, 9}, Case{true, false, true, false, 10},
                          Case{false, true, false, true, 11}, Case{true, false, true, true, 12},
                          Case{true, true, true, false, 13}, Case{true, true, true, true, 15}}) {
        PreyMove m;
        m.id = 4, m.x = 0x0a0b, m.y = 0x0c0d;
        m.has_dir = k.dir, m.has_angle = k.angle, m.has_wanted = k.wanted, m.has_speed = k.speed;
        m.dir = 2, m.angle = 0x111111, m.wanted = 0x222222, m.speed = 0x3333;
        Bytes want{0x00, 0x04, 0x0a, 0x0b, 0x0c, 0x0d};
        if (k.dir) want.push_back('2');
        if (k.angle) want.insert(want.end(), {0x11, 0x11, 0x11});
        if (k.wanted) want.insert(want.end(), {0x22, 0x22, 0x22});
        if (k.speed) want.insert(want.end(), {0x33, 0x33});
        // Checks the table itself: a wrong length in a case stops the test here instead of looking
        // like a codec error.
        ASSERT_EQ(want.size(), k.b);
        EXPECT_EQ(written(m), want) << k.b;
        PreyMove got = readBody(PreyMove{}, want);
        EXPECT_EQ(got.has_dir, k.dir) << k.b;
        EXPECT_EQ(got.has_angle, k.angle) << k.b;
        EXPECT_EQ(got.has_wanted, k.wanted) << k.b;
        EXPECT_EQ(got.has_speed, k.speed) << k.b;
        // A field that was not sent keeps the zero of a fresh PreyMove.
        EXPECT_EQ(got.angle, k.angle ? 0x111111u : 0u) << k.b;
        EXPECT_EQ(got.wanted, k.wanted ? 0x222222u : 0u) << k.b;
        EXPECT_EQ(got.speed, k.speed ? 0x3333u : 0u) << k.b;
        EXPECT_EQ(got.dir, k.dir ? 2 : 0) << k.b;
    }
    EXPECT_DOUBLE_EQ(PreyMove::posOf(100), 301);
    // Lengths the table lacks carry nothing after the position.
    PreyMove odd = readBody(PreyMove{}, Bytes(7, 1));
    EXPECT_FALSE(odd.has_dir || odd.has_angle || odd.has_wanted || odd.has_speed);
}

TEST(ServerCodecs, PreyGoneEatenOrAddedByBodyLength) {
    // Only the exact lengths 2 and 4 mean gone and eaten. Any other tried here, even 3, counts as
    // added.
    for (auto [n, form] : {std::pair{size_t{2}, PreyForm::gone}, std::pair{size_t{4}, PreyForm::eaten},
                           std::pair{size_t{19}, PreyForm::added}, std::pair{size_t{3}, PreyForm::added}}) {
        Body b(kMsgPrey, Bytes(n, 0));
        EXPECT_EQ(preyForm(b.r), form) << n;
    }
    EXPECT_EQ(written(PreyGone{0x0102}), (Bytes{0x01, 0x02}));
    EXPECT_EQ(written(PreyEaten{0x0102, 0x0009}), (Bytes{0x01, 0x02, 0x00, 0x09}));
    PreyAdded a;
    a.id = 3, a.colour = 5, a.x = 45000, a.y = 45005, a.size5 = 15, a.dir = 1;
    a.wanted = 0x0a0b0c, a.angle = 0x0d0e0f, a.speed = 4000;
    // Wanted comes before angle here, the reverse of PreyMove; the distinct bytes 0a to 0f would
    // show a swap. Coordinates take three bytes, 45000 being 00 af c8, where PreyMove has two.
    const Bytes body{0x00, 0x03, 0x05, 0x00, 0xaf, 0xc8, 0x00, 0xaf, 0xcd, 0x0f,
                     '1',  0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x0f, 0xa0};
    EXPECT_EQ(written(a), body);
    PreyAdded got = readBody(PreyAdded{}, body);
    EXPECT_EQ(got.x, 45000u);
    EXPECT_EQ(got.y, 45005u);
    EXPECT_EQ(got.dir, 1);
    EXPECT_EQ(got.wanted, 0x0a0b0cu);
    EXPECT_EQ(got.angle, 0x0d0e0fu);
    EXPECT_EQ(got.speed, 4000u);
}

// ---- client to server ----

template <typename Codec>
Codec readClient(Codec c, const Bytes& payload, int32_t version, bool* err = nullptr) {
    // Client messages have nothing before the command, so no bytes are skipped. The reader works
    // on the caller's payload and keeps no copy, unlike readBody, so a view read from it lasts no
    // longer than that payload.
    wire::Reader r(payload);
    c.read(r, version);
    if (err) *err = r.err;
    return c;
}

TEST(ClientCodecs, LayoutsInBothVersions) {
    EXPECT_EQ(written(Login{kLogin, 7, 5, "ab"}, 2), (Bytes{115, 7, 5, 'a', 'b'}));
    bool err = false;
    // Named, not a temporary, so that the bytes are still there when the nick is compared further
    // down.
    const Bytes login{115, 7, 5, 'a', 'b'};
    Login l = readClient(Login{}, login, 8, &err);
    EXPECT_FALSE(err);
    EXPECT_EQ(l.command, 115u);
    EXPECT_EQ(l.version, 7u);
    EXPECT_EQ(l.skin, 5u);
    EXPECT_EQ(l.nick, "ab");
    readClient(Login{}, {115, 7}, 8, &err);
    EXPECT_TRUE(err);  // no skin

    EXPECT_EQ(readClient(Steer{}, {200}, 8).value, 200u);
    // From version 5 on a heading is the single byte itself. At version 4 it is command 101 and
    // three bytes, 3f ff ff being 4194303.
    EXPECT_EQ(readClient(Steer{}, {101, 0x3f, 0xff, 0xff}, 4).value, 4194303u);
    EXPECT_TRUE(readClient(Boost{}, {253}, 8).on);
    EXPECT_FALSE(readClient(Boost{}, {254}, 8).on);
    EXPECT_TRUE(readClient(Boost{}, {109, 1}, 4).on);
    EXPECT_FALSE(readClient(Boost{}, {109, 0}, 4).on);
    EXPECT_EQ(written(Ping{}, 8), (Bytes{251}));
    EXPECT_EQ(written(Ping{}, 4), (Bytes{112}));

    EXPECT_EQ(readClient(Victory{}, {255, 118, 'h', 'i'}, 8).text, "hi");
    EXPECT_EQ(readClient(Victory{}, {118, 'h', 'i'}, 4).text, "hi");
    Bytes long_text{255, 118};
    long_text.insert(long_text.end(), 150, 'x');
    // The cut to 140 characters is made while reading, so a longer text is shortened and not
    // refused.
    EXPECT_EQ(readClient(Victory{}, long_text, 8).text.size(), 140u);

    EXPECT_EQ(written(Probe{}), (Bytes{112}));
    EXPECT_TRUE(readClient(Probe{}, {112}, 0).ok);
    EXPECT_FALSE(readClient(Probe{}, {113}, 0).ok);
    EXPECT_FALSE(readClient(Probe{}, {}, 0).ok);
}

TEST(ClientCodecs, TheFirstBytesNameTheMessage) {
    using C = ClientCommand;
    struct Case {
        int32_t version;
        Bytes payload;
        C command;
    };
    // At version 8 the values 0 to 250 are headings, which leaves few bytes for commands; a
    // victory text therefore needs the pair 255, 118, and 255 alone is not enough. Version 5
    // already reads this way, while at version 4 byte 251 means nothing.
    for (const auto& k : {Case{8, {0}, C::heading}, Case{8, {250}, C::heading}, Case{8, {251}, C::ping},
                          Case{8, {252}, C::other}, Case{8, {253}, C::boost}, Case{8, {254}, C::boost},
                          Case{8, {255, 118, 'x'}, C::victory}, Case{5, {255, 118}, C::victory},
                          Case{8, {255}, C::other}, Case{8, {255, 117}, C::other}, Case{8, {}, C::other},
                          Case{4, {101, 0, 0, 1}, C::heading}, Case{4, {112}, C::ping}, Case{4, {109, 1}, C::boost},
                          Case{4, {118, 'x'}, C::victory}, Case{4, {0}, C::other}, Case{4, {251}, C::other}}) {
        wire::Reader r(k.payload);
        EXPECT_EQ(commandOf(r, k.version), k.command) << k.version << " " << (k.payload.empty() ? -1 : k.payload[0]);
        // The position has to stay at 0 because the client codecs read the command byte
        // themselves.
        EXPECT_EQ(r.pos(), 0u);  // nothing read
    }
}

}  // namespace
