// Packet framing and field scales shared by the client, the server and the
// test peers.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/framing.hpp"
#include "protocol/messages.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace protocol;

TEST(Framing, HeadersAreTheLowBytesOfTheLengthMostSignificantFirst) {
    struct Case { size_t n; int32_t w; Bytes header; };
    for (const auto& k : {Case{0, 4, {0, 0, 0, 0}}, Case{0x010203, 4, {0, 1, 2, 3}}, Case{0x1234, 2, {0x12, 0x34}},
                          Case{0xabcdef, 3, {0xab, 0xcd, 0xef}}, Case{200, 1, {200}}}) {
        // The 7 already in the buffer must survive, because the header is appended. A length
        // smaller than its header gets leading zeros: 0x010203 in 4 bytes becomes 0, 1, 2, 3.
        Bytes out{7};
        putHeader(out, k.n, k.w);
        Bytes want{7};
        want.insert(want.end(), k.header.begin(), k.header.end());
        EXPECT_EQ(out, want) << k.n << " in " << k.w;
    }
    EXPECT_EQ(packet(Bytes{9, 8}, 2), (Bytes{0, 2, 9, 8}));
}

TEST(Framing, ALengthFitsItsHeaderBelowTwoToTheEightTimesTheWidth) {
    struct Case { size_t n; int32_t w; bool fits; };
    // The pairs straddle 2^8, 2^16 and 2^24: 255 is the last length for one byte, and 256 needs
    // two.
    for (const auto& k : {Case{255, 1, true}, Case{256, 1, false}, Case{65535, 2, true}, Case{65536, 2, false},
                          Case{16777215, 3, true}, Case{16777216, 3, false}, Case{16777216, 4, true}})
        EXPECT_EQ(fitsHeader(k.n, k.w), k.fits) << k.n << " in " << k.w;
    for (int32_t w : {0, 5, -1}) EXPECT_FALSE(validWidth(w)) << w;
    for (int32_t w : {1, 2, 3, 4}) EXPECT_TRUE(validWidth(w)) << w;
}

TEST(Framing, APacketWrittenInPlaceGetsItsLengthAfterwards) {
    Bytes out{1, 2};
    // beginPacket reserves the header before the payload size is known. Its result goes back to
    // endPacket with the same width, which then fills in the 3 bytes that followed.
    size_t at = beginPacket(out, 2);
    out.insert(out.end(), {'a', 'b', 'c'});
    endPacket(out, at, 2);
    size_t at2 = beginPacket(out, 4);
    endPacket(out, at2, 4);
    EXPECT_EQ(out, (Bytes{1, 2, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0}));
}

struct Got {
    std::vector<Bytes> payloads;
    Cut cut;
    // Index of the first byte not consumed; cutPackets advances it through the reference it is
    // given.
    size_t pos = 0;
};

Got cutAll(const Bytes& in, int32_t w, size_t max = 100) {
    Got g;
    // The width comes from a callback and the payload is copied out inside the handler. Returning
    // true keeps the cut going.
    g.cut = cutPackets(in, g.pos, [&] { return w; }, max, [&](const uint8_t* p, size_t n) {
        g.payloads.emplace_back(p, p + n);
        return true;
    });
    return g;
}

TEST(Framing, CuttingStopsAtThePartOfAPacketNotYetThere) {
    struct Case { const char* name; Bytes in; int32_t w; std::vector<Bytes> want; size_t pos; };
    const Case cases[] = {
        {"nothing", {}, 2, {}, 0},
        {"a header cut short", {0}, 2, {}, 0},
        {"a payload cut short", {0, 3, 1, 2}, 2, {}, 0},
        {"one whole, one partial", {0, 1, 5, 0, 2, 6}, 2, {{5}}, 3},
        {"three in a row", {1, 7, 2, 8, 9, 1, 4}, 1, {{7}, {8, 9}, {4}}, 7},
        {"an empty packet is consumed silently", {0, 0, 0, 0, 0, 0, 0, 1, 3}, 4, {{3}}, 9},
        {"a length at the cap", {0, 0, 0, 100}, 4, {}, 0},
    };
    for (const auto& k : cases) {
        Got g = cutAll(k.in, k.w);
        // A length of exactly 100 passes the cap, so the missing payload is reported as need_more
        // and not as too_long.
        EXPECT_EQ(g.cut.end, CutEnd::need_more) << k.name;
        EXPECT_EQ(g.payloads, k.want) << k.name;
        // The position rests on the first byte of the incomplete packet, so a later call can
        // resume there. With a 2-byte header, {0, 1, 5, 0, 2, 6} gives 2 + 1 = 3.
        EXPECT_EQ(g.pos, k.pos) << k.name;
    }
}

TEST(Framing, AnOverlongLengthOrABadWidthEndsTheCut) {
    Got g = cutAll({0, 1, 5, 0, 101}, 2);  // 101 is one past the cap of 100
    EXPECT_EQ(g.cut.end, CutEnd::too_long);
    // The refused length is reported, and the packet cut before it has already been delivered.
    EXPECT_EQ(g.cut.len, 101u);
    EXPECT_EQ(g.payloads, (std::vector<Bytes>{{5}}));
    for (int32_t w : {0, 5}) EXPECT_EQ(cutAll({0, 1, 5}, w).cut.end, CutEnd::bad_width) << w;
}

TEST(Framing, TheWidthIsAskedAfreshAndTheHandlerMayStop) {
    // The first packet (4-byte header) switches to 2 bytes for the ones after.
    Bytes in{0, 0, 0, 1, 'a', 0, 1, 'x', 0, 1, 'y'};
    int32_t w = 4;
    size_t pos = 0;
    std::vector<Bytes> got;
    auto cut = cutPackets(in, pos, [&] { return w; }, 100, [&](const uint8_t* p, size_t n) {
        got.emplace_back(p, p + n);
        // The width callback captures w by reference, so this change applies from the next header
        // on: 4 + 1 bytes, then 2 + 1, make the final position 8.
        w = 2;
        return got.size() < 2;
    });
    EXPECT_EQ(cut.end, CutEnd::stopped);
    EXPECT_EQ(got, (std::vector<Bytes>{{'a'}, {'x'}}));
    EXPECT_EQ(pos, 8u);  // the stopping packet is consumed, the third is left
}

TEST(Fields, ScalesRoundToTheNearestStepAndStayInRange) {
    const double pi = kTwoPi / 2;
    // The 8-bit angle has 256 steps to a turn, so half a turn is 128.
    EXPECT_EQ(encAng8(pi), 128u);
    EXPECT_EQ(encAng8(kTwoPi - 0.001), 0u);  // rounds up to a full turn: 256 wraps to 0
    EXPECT_EQ(encAng8(-pi / 2), 192u);       // -pi/2 is 3pi/2
    EXPECT_EQ(encAng24(pi), 8388608u);       // 16777215 / 2 = 8388607.5, rounded up
    EXPECT_EQ(encFrac24(1.5), 16777215u);
    EXPECT_EQ(encFrac24(-1), 0u);
    EXPECT_EQ(encSpeed8(5.5), 99u);          // 5.5 x 18
    EXPECT_EQ(encSpeed8(100), 255u);
    // A 16-bit speed has 1000 steps to a unit, the 8-bit one above only 18.
    EXPECT_EQ(encSpeed16(4.25), 4250u);
    // Positions have 5 steps to a unit: 100.5 x 5 = 502.5.
    EXPECT_EQ(encPos24(100.5), 503u);        // 502.5 rounds up
    EXPECT_EQ(encPos24(-3), 0u);
    EXPECT_DOUBLE_EQ(ang8(64), pi / 2);
    // The 16-bit angle divides by 65535, so its top code is a full turn. The 8-bit one divides by
    // 256: 64 is a quarter turn.
    EXPECT_DOUBLE_EQ(ang16(65535), kTwoPi);
    EXPECT_DOUBLE_EQ(frac24(16777215), 1.0);
    EXPECT_EQ(digit('3'), 3);
}

}  // namespace
