// The PROXY protocol header (both versions), the trusted proxies' address
// ranges, and WebSocket upgrades on the HTTP port, as pure functions of
// their bytes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/framing.hpp"
#include "server/sv_http.hpp"
#include "server/sv_proxy.hpp"
#include "support/blocking_client.hpp"
#include "support/server_fixture.hpp"

namespace {

using sv::proxy::Looks;
using sv::proxy::Verdict;

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating zero, so the size of the result is the exact count
// of bytes on the wire. The tests compare that count with the header size the parser reports.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The v2 signature, then the given bytes.
Bytes v2(std::initializer_list<uint8_t> rest) {
    // These 12 signature bytes put `rest` at offset 12: version and command at 12, family and
    // transport at 13, the block's length at 14 and 15, high byte first, and the block itself from
    // 16 on. The cases below count on these offsets.
    Bytes b = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
    b.insert(b.end(), rest);
    return b;
}

// The left operand is taken by value, so the append works on a copy and constants such as kV2Tcp4
// keep their bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 127.0.0.9:40001 to 127.0.0.1:8090 over TCP: [0x21 PROXY][0x11 TCP4][u16 12] then the block.
const Bytes kV2Tcp4 = v2({0x21, 0x11, 0x00, 0x0C, 127, 0, 0, 9, 127, 0, 0, 1, 0x9C, 0x41, 0x1F, 0x9A});

// One header and what the parser must report for it. Where `local` is true the header names no
// player, so the row expects an empty address and port 0 whatever addresses its bytes carry.
struct Good {
    const char* name;
    Bytes bytes;      // the whole header
    int version;
    bool local;
    std::string addr;
    uint16_t port;
};

std::vector<Good> goodHeaders() {
    // The two IPv6 addresses as 16 bytes in network order. With two ports they make a block of 16
    // + 16 + 2 + 2 = 36 bytes, the 0x24 in the length field. The source port 0xC8 0x22 is 200 x
    // 256 + 34 = 51234.
    Bytes v6src = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07};
    Bytes v6dst = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    // Ten zero bytes, two of 0xff, then the four IPv4 bytes. The row using it expects the plain
    // dotted address, so a player is the same one whichever family the proxy wrote.
    Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 9};
    // The length field covers all that follows it, TLVs included: 0x13 is 19, the 12 bytes of
    // addresses and ports plus a TLV of 1 + 2 + 4. A LOCAL header with a block is also taken at
    // its full 16 + 12 bytes, though its addresses are ignored; otherwise the block would be read
    // as the client's first bytes.
    return {
        {"v1 TCP4", text("PROXY TCP4 127.0.0.9 127.0.0.1 40001 8090\r\n"), 1, false, "127.0.0.9", 40001},
        {"v1 TCP6", text("PROXY TCP6 2001:db8::7 2001:db8::1 51234 443\r\n"), 1, false, "2001:db8::7", 51234},
        {"v1 ports 0 and 65535", text("PROXY TCP4 10.1.2.3 10.0.0.1 0 65535\r\n"), 1, false, "10.1.2.3", 0},
        {"v1 UNKNOWN", text("PROXY UNKNOWN\r\n"), 1, true, "", 0},
        {"v1 UNKNOWN with addresses", text("PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n"), 1, true, "", 0},
        // "PROXY UNKNOWN " and 91 more bytes, CR LF: 107 bytes, the longest line.
        {"v1 line of 107 bytes", text("PROXY UNKNOWN " + std::string(91, 'x') + "\r\n"), 1, true, "", 0},
        {"v2 TCP4", kV2Tcp4, 2, false, "127.0.0.9", 40001},
        {"v2 TCP6", v2({0x21, 0x21, 0x00, 0x24}) + v6src + v6dst + Bytes{0xC8, 0x22, 0x01, 0xBB}, 2, false,
         "2001:db8::7", 51234},
        {"v2 IPv4 mapped into IPv6", v2({0x21, 0x21, 0x00, 0x24}) + mapped + v6dst + Bytes{0x9C, 0x41, 0, 80}, 2, false,
         "127.0.0.9", 40001},
        // A NOOP TLV [u8 4][u16 4][4 bytes] after the addresses.
        {"v2 TCP4 with a TLV", v2({0x21, 0x11, 0x00, 0x13, 127, 0, 0, 9, 127, 0, 0, 1, 0x9C, 0x41, 0x1F, 0x9A, 0x04, 0x00,
                                   0x04, 1, 2, 3, 4}),
         2, false, "127.0.0.9", 40001},
        {"v2 LOCAL (a health check)", v2({0x20, 0x00, 0x00, 0x00}), 2, true, "", 0},
        {"v2 LOCAL with a TCP4 block", v2({0x20, 0x11, 0x00, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 0, 2}), 2, true, "", 0},
        {"v2 PROXY with no family", v2({0x21, 0x00, 0x00, 0x00}), 2, true, "", 0},
        {"v2 unix socket", v2({0x21, 0x31, 0x00, 0x00}), 2, true, "", 0},
    };
}

}  // namespace

// Each header is taken whole, what follows it left to the connection; every
// part of it cut short asks for more.
TEST(ProxyHeader, GoodHeadersAreReadAndCutShortOnesWaitForMore) {
    for (const Good& g : goodHeaders()) {
        SCOPED_TRACE(g.name);
        // The request after the header shows that the parser stops where the header ends: `size`
        // must be the header's own length, not that of all the bytes given.
        Bytes in = g.bytes + text("GET / HTTP/1.1\r\n");
        auto h = sv::proxy::parse(in);
        ASSERT_EQ(h.verdict, Verdict::ok) << h.why;
        EXPECT_EQ(h.version, g.version);
        EXPECT_EQ(h.size, g.bytes.size());
        EXPECT_EQ(h.local, g.local);
        EXPECT_EQ(h.addr, g.addr);
        EXPECT_EQ(h.port, g.port);
        // Starts at no bytes at all and ends one short of the whole. For a v1 line the last cut
        // ends in a CR whose LF has yet to come, and that too must wait, even at 106 bytes of the
        // longest line.
        for (size_t n = 0; n < g.bytes.size(); ++n) {
            auto part = sv::proxy::parse({g.bytes.data(), n});
            EXPECT_EQ(part.verdict, Verdict::more) << "cut after " << n << " bytes: " << part.why;
        }
    }
}

TEST(ProxyHeader, BadHeadersAreRefusedWithTheirReason) {
    // The length 0x0401 is 1025, one past the cap. No block follows it here, so the verdict must
    // come from the length field alone, before any of the block is waited for.
    Bytes big = v2({0x21, 0x11, 0x04, 0x01});  // 1025 bytes of addresses and TLVs: past the cap
    Bytes at_cap = v2({0x21, 0x11, 0x04, 0x00, 127, 0, 0, 9, 127, 0, 0, 1, 0, 1, 0, 2});
    // The 16 fixed bytes plus a block of 0x0400 = 1024, the largest taken. The addresses fill the
    // first 12 bytes of the block, and zeros fill the 1012 after them.
    at_cap.resize(16 + 1024, 0);
    struct Bad {
        const char* name;
        Bytes bytes;
        const char* why;  // a word of the reason
    };
    // Many of the v2 rows stop before their block, one even before its length, and must still be
    // refused rather than answered with `more`: a wrong byte is reported as soon as it is read.
    // For v1 the limit is 107 bytes with CR LF: 14 + 92 characters put the CR at byte 107, leaving
    // no room for the LF, so that line is refused without waiting for another byte.
    const Bad bad[] = {
        {"an HTTP request", text("GET / HTTP/1.1\r\n\r\n"), "signature"},
        {"a raw login", Bytes{0, 0, 0, 5, 's', 8, 3, 'A', 'B'}, "signature"},
        {"v2 signature off by a byte", Bytes{0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x55, 0x0A, 0x21},
         "signature"},
        {"v1 without its space", text("PROXYTCP4 1.2.3.4 5.6.7.8 1 2\r\n"), "signature"},
        {"v1 in lower case", text("proxy TCP4 1.2.3.4 5.6.7.8 1 2\r\n"), "signature"},
        {"v2 version 1", v2({0x11, 0x11, 0x00, 0x0C}), "version"},
        {"v2 version 3", v2({0x31, 0x11, 0x00, 0x0C}), "version"},
        {"v2 version 1, before its length", v2({0x11}), "version"},
        {"v2 command 2", v2({0x22, 0x11, 0x00, 0x0C}), "command"},
        {"v2 family 4", v2({0x21, 0x41, 0x00, 0x0C}), "family"},
        {"v2 family 15", v2({0x21, 0xF1, 0x00, 0x0C}), "family"},
        {"v2 transport 3", v2({0x21, 0x13, 0x00, 0x0C}), "transport"},
        {"v2 TCP4 over datagrams", v2({0x21, 0x12, 0x00, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 0, 2}), "stream"},
        {"v2 length past the cap", big, "cap"},
        {"v2 length 65535", v2({0x21, 0x11, 0xFF, 0xFF}), "cap"},
        {"v2 TCP4 block of 8 bytes", v2({0x21, 0x11, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}), "shorter"},
        {"v2 TCP6 block of 12 bytes", v2({0x21, 0x21, 0x00, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 0, 2}), "shorter"},
        {"v1 protocol TCP5", text("PROXY TCP5 1.2.3.4 5.6.7.8 1 2\r\n"), "protocol"},
        {"v1 no protocol", text("PROXY \r\n"), "protocol"},
        {"v1 five fields", text("PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n"), "six"},
        {"v1 seven fields", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 2 3\r\n"), "six"},
        {"v1 two spaces", text("PROXY TCP4 1.2.3.4  5.6.7.8 1 2\r\n"), "six"},
        {"v1 trailing space", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 2 \r\n"), "six"},
        {"v1 three-part address", text("PROXY TCP4 1.2.3 5.6.7.8 1 2\r\n"), "address"},
        {"v1 IPv6 under TCP4", text("PROXY TCP4 ::1 ::1 1 2\r\n"), "address"},
        {"v1 IPv4 under TCP6", text("PROXY TCP6 1.2.3.4 5.6.7.8 1 2\r\n"), "address"},
        {"v1 a name for an address", text("PROXY TCP4 localhost 5.6.7.8 1 2\r\n"), "address"},
        {"v1 port 65536", text("PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n"), "port"},
        {"v1 port with a leading zero", text("PROXY TCP4 1.2.3.4 5.6.7.8 080 2\r\n"), "port"},
        {"v1 negative port", text("PROXY TCP4 1.2.3.4 5.6.7.8 -1 2\r\n"), "port"},
        {"v1 LF alone", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\n"), "CR"},
        {"v1 CR alone", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\rX"), "LF"},
        {"v1 108 bytes", text("PROXY UNKNOWN " + std::string(92, 'x') + "\r\n"), "107"},
        {"v1 no line end in 107 bytes", text("PROXY UNKNOWN " + std::string(200, 'x')), "107"},
        {"v1 CR as its 107th byte", text("PROXY UNKNOWN " + std::string(92, 'x') + "\r"), "107"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        auto h = sv::proxy::parse(b.bytes);
        EXPECT_EQ(h.verdict, Verdict::bad);
        // A word of the reason is enough to show that the intended rule refused the header and not
        // some other check that happened to fail first, while the rest of the wording stays free
        // to change.
        EXPECT_NE(std::string(h.why).find(b.why), std::string::npos) << h.why;
    }
    // Exactly at the cap is taken, once all of it is there.
    EXPECT_EQ(sv::proxy::parse({at_cap.data(), at_cap.size() - 1}).verdict, Verdict::more);
    auto h = sv::proxy::parse(at_cap);
    EXPECT_EQ(h.verdict, Verdict::ok) << h.why;
    EXPECT_EQ(h.size, 16u + 1024u);
    EXPECT_EQ(h.addr, "127.0.0.9");
}

// The sniff looks at the start alone and does not judge the header: a v1 line that stops after its
// protocol already gives `yes`, and whether it is valid is left to the parser.
TEST(ProxyHeader, SniffTellsAHeadersStartFromAClientsFirstBytes) {
    struct Case {
        Bytes bytes;
        Looks want;
    };
    // The answer is `maybe` while the bytes agree with the start of a signature but are too few,
    // `yes` from 6 bytes of v1 or 12 of v2 on, and `no` at the first byte that differs. "POST"
    // shares its P with "PROXY " and is told apart by its second letter; 0D 0A 0A fails on its
    // third byte.
    const Case cases[] = {
        {{}, Looks::maybe},
        {text("P"), Looks::maybe},
        {text("PROXY"), Looks::maybe},
        {text("PROXY "), Looks::yes},
        {text("PROXY TCP4"), Looks::yes},
        {Bytes{0x0D}, Looks::maybe},
        {Bytes(kV2Tcp4.begin(), kV2Tcp4.begin() + 11), Looks::maybe},
        {Bytes(kV2Tcp4.begin(), kV2Tcp4.begin() + 12), Looks::yes},
        {kV2Tcp4, Looks::yes},
        {text("POST"), Looks::no},
        {text("GET "), Looks::no},
        {Bytes{0, 0, 0, 5}, Looks::no},
        {Bytes{0x0D, 0x0A, 0x0A}, Looks::no},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sv::proxy::sniff(c.bytes), c.want) << std::string(c.bytes.begin(), c.bytes.end());
    }
}

TEST(TrustedProxy, AddressRangesHoldTheirAddressesOnly) {
    struct Case {
        const char* range;
        const char* addr;
        bool in;
    };
    // Turns dotted IPv4 text into its four bytes in network order, the form `has` is given. Other
    // text gives an empty vector, so the table below holds IPv4 addresses alone and the IPv6
    // checks spell out their bytes.
    auto bytes = [](const char* a) {
        Bytes b;
        unsigned v[4];
        if (std::sscanf(a, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) == 4 && std::string(a).find(':') == std::string::npos) {
            for (unsigned x : v) b.push_back(static_cast<uint8_t>(x));
        }
        return b;
    };
    // A prefix that ends inside a byte is where a mask easily goes wrong. With /20 the third byte
    // keeps its top 4 bits, so 1 stands for 0 to 15 and 16 is outside. With /31 just the last bit
    // is free: 8 and 9 are in, 10 is out.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.1/32", "127.0.0.1", true},
        {"10.0.0.0/8", "10.255.1.2", true},
        {"10.0.0.0/8", "11.0.0.0", false},
        {"10.0.0.0/8", "9.255.255.255", false},
        // Host bits in the range's address do not matter: 192.168.0.0 to 192.168.15.255.
        {"192.168.1.77/20", "192.168.15.255", true},
        {"192.168.1.77/20", "192.168.0.0", true},
        {"192.168.1.77/20", "192.168.16.0", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"203.0.113.8/31", "203.0.113.9", true},
        {"203.0.113.8/31", "203.0.113.10", false},
    };
    for (const Case& c : cases) {
        sv::proxy::Cidr r;
        ASSERT_TRUE(sv::proxy::parseCidr(c.range, r)) << c.range;
        EXPECT_EQ(r.has(bytes(c.addr)), c.in) << c.range << " " << c.addr;
    }
    // One IPv6 range and two IPv4 ranges, asked with raw bytes, to check that the family counts as
    // well as the bits.
    sv::proxy::Cidr v6, v4, all4;
    ASSERT_TRUE(sv::proxy::parseCidr("2001:db8::/32", v6));
    ASSERT_TRUE(sv::proxy::parseCidr("127.0.0.0/8", v4));
    ASSERT_TRUE(sv::proxy::parseCidr("0.0.0.0/0", all4));
    Bytes in6 = {0x20, 0x01, 0x0d, 0xb8, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Bytes out6 = {0x20, 0x01, 0x0d, 0xb9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 9};
    EXPECT_TRUE(v6.has(in6));
    EXPECT_FALSE(v6.has(out6));
    // These are the same 32 bits as the range's prefix, 0x20 0x01 0x0d 0xb8, so comparing bits
    // without first comparing families would wrongly let them in.
    EXPECT_FALSE(v6.has(Bytes{32, 1, 13, 184}));  // an IPv4 address is in no IPv6 range
    EXPECT_TRUE(v4.has(mapped));                 // IPv4 mapped into IPv6 is IPv4
    EXPECT_FALSE(all4.has(in6));
    EXPECT_FALSE(v4.has(Bytes{127, 0, 0}));  // neither 4 nor 16 bytes

    // A prefix must be a plain number no larger than the address's width, 32 or 128: empty,
    // zero-padded, with trailing letters or given twice, the whole range is refused. So are names,
    // zone suffixes and addresses with a part missing.
    for (const char* bad : {"", "/8", "10.0.0.0/", "10.0.0.0/33", "10.0.0.0/08", "10.0.0.0/8x", "10.0.0/8",
                            "::1/129", "fe80::1%eth0", "example.org", "10.0.0.0/8/8"}) {
        sv::proxy::Cidr r;
        EXPECT_FALSE(sv::proxy::parseCidr(bad, r)) << bad;
    }
}

TEST(HttpUpgrade, AWebSocketUpgradeGivesItsPathAnyOtherRequestNone) {
    struct Case {
        const char* request;
        const char* path;
    };
    // An empty path means the request is no WebSocket upgrade. The accepted rows fix how loosely
    // it is read: the case of header name and value does not matter, nor do spaces around the
    // value, the protocol may be one of a list, lines may end in LF alone, and the query is cut
    // from the path. The protocol must still match as a whole word, so "websockets" is refused.
    const Case cases[] = {
        {"GET /game HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "/game"},
        {"GET /ping?x=1 HTTP/1.1\r\nupgrade:  WebSocket \r\n\r\n", "/ping"},
        {"GET /game HTTP/1.1\r\nUpgrade: h2c, websocket\r\n\r\n", "/game"},
        {"GET /game HTTP/1.1\nUpgrade: websocket\n\n", "/game"},
        {"GET /game HTTP/1.1\r\nHost: a\r\n\r\n", ""},                       // no upgrade asked
        {"GET /game HTTP/1.1\r\nUpgrade: h2c\r\n\r\n", ""},                   // another protocol
        {"GET /game HTTP/1.1\r\nX-Upgrade: websocket\r\n\r\n", ""},           // another header
        {"POST /game HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", ""},            // not a GET
        {"GET /game\r\nUpgrade: websocket\r\n\r\n", ""},                      // no version
        {"GET /game HTTP/1.1\r\nUpgrade: websockets\r\n\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sv::httpWebSocketPath(c.request), c.path) << c.request;
}

// ---- a real server behind a trusted proxy -------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kProxy = "127.0.0.2";  // the trusted proxy's address in these tests

// Seconds on the steady clock, so a change of the system's time neither cuts a wait short nor
// stretches it.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Only the source varies; the destination is a fixed address and port 8090. The port goes high
// byte first: 40001 is 0x9C41, written 0x9C 0x41. `addr` must be dotted IPv4, as parts that cannot
// be read stay 0.
Bytes v2Header(const char* addr, uint16_t port) {
    unsigned a[4] = {};
    std::sscanf(addr, "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
    return v2({0x21, 0x11, 0x00, 0x0C, static_cast<uint8_t>(a[0]), static_cast<uint8_t>(a[1]),
               static_cast<uint8_t>(a[2]), static_cast<uint8_t>(a[3]), 127, 0, 0, 1, static_cast<uint8_t>(port >> 8),
               static_cast<uint8_t>(port), 0x1F, 0x9A});
}

Bytes v1Header(const char* addr, uint16_t port) {
    return text(std::string("PROXY TCP4 ") + addr + " 127.0.0.1 " + std::to_string(port) + " 8090\r\n");
}

// The login message: byte 115 ('s'), two more bytes, then the nick up to the end. The nick has
// neither length nor terminator of its own; the packet's header tells where it stops.
Bytes login(const std::string& nick) {
    Bytes p = {115, 7, 3};
    p.insert(p.end(), nick.begin(), nick.end());
    return protocol::packet(p, protocol::kHeaderFirst);
}

// A connection from a chosen loopback address.
struct From : BlockingClient {
    // Bytes received so far, kept between calls. `reply` returns all that is held here, including
    // what an earlier read left behind.
    Bytes got;
    bool open(const char* from, int port) {
        asio::error_code ec;
        s.open(asio::ip::tcp::v4(), ec);
        // Binding before the connect sets the source address the server sees, which decides
        // whether the connection counts as the proxy's. Port 0 lets the system pick a free one, so
        // many connections can share an address.
        if (!ec) s.bind({asio::ip::make_address(from), 0}, ec);
        if (!ec) s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
        return !ec;
    }
    void write(const Bytes& b) {
        asio::error_code ec;
        // The error is dropped on purpose: the server may close while the bytes are still going
        // out. The tests judge by what comes back and by the log.
        asio::write(s, asio::buffer(b), ec);
    }
    // The set-up message came, under its 4-byte header.
    bool loggedIn() {
        Bytes a;
        for (auto t0 = Clock::now(); since(t0) < 10;) {
            // The first whole packet decides. Its type sits at index 2, behind a time stamp of two
            // bytes, so a shorter packet is turned down before that byte is read.
            if (takePacket(got, protocol::kHeaderFirst, a)) return a.size() >= 3 && a[2] == 'a';
            // A closed connection ends the wait only when the read brought nothing, so a packet
            // that arrived together with the close is still looked at.
            if (!readInto(got, 200) && eof) return false;
        }
        return false;
    }
    // What came before `secs` passed or the server closed.
    std::string reply(double secs) {
        // Ends early only when the server closes. On a connection that stays open it takes the
        // full `secs`, so it suits replies that are followed by a close.
        for (auto t0 = Clock::now(); since(t0) < secs && !eof;) readInto(got, 100);
        return std::string(got.begin(), got.end());
    }
    bool closedWithin(double secs) {
        reply(secs);
        return eof;
    }
};

// The server's log lines, kept.
struct Lines {
    // The sink is called from the server's side while the test searches the lines, so both take
    // this lock.
    std::mutex mu;
    std::vector<std::string> all;
    void attach(sv::ServerConfig& c) {
        c.log = true;
        // The sink keeps a pointer to this object, which must therefore outlive the server. The
        // tests declare their Lines before the fixture, so it is destroyed after it.
        c.log_sink.out = [this](const std::string& l) {
            std::lock_guard<std::mutex> g(mu);
            all.push_back(l);
        };
    }
    // Finds the text anywhere in any line since the start. Lines are not cleared, so a search for
    // a new event needs text that sets it apart, such as the port in the header.
    bool has(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        for (const auto& l : all)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    bool waitFor(const std::string& part, double secs = 10) {
        for (auto t0 = Clock::now(); since(t0) < secs;) {
            if (has(part)) return true;
            // The sleep is outside the lock, which `has` takes and releases by itself, so the
            // server can add lines meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// Connections refused for `reason`, from /metrics (asked from 127.0.0.1, not a proxy).
double refused(int http_port, const std::string& reason) {
    httplib::Client http("127.0.0.1", http_port);
    http.set_read_timeout(10, 0);
    auto r = http.Get("/metrics");
    // A failed request gives -1, as does a missing series below, so neither can pass for a count
    // of 0.
    if (!r || r->status != 200) return -1;
    // The leading newline ties the match to the start of a line, so a comment line that mentions
    // the metric does not match. The value begins right after the closing space.
    std::string series = "\nkriddle_connections_refused_total{reason=\"" + reason + "\"} ";
    size_t at = r->body.find(series);
    return at == std::string::npos ? -1 : std::atof(r->body.c_str() + at + series.size());
}

}  // namespace

// Behind the proxy every port sees the player its header names: players
// are counted by that address (the 9th of one address is refused while
// another's joins), and the log names them.
TEST(ServerProxy, TheHeadersAddressIsThePlayersOnEveryPort) {
    Lines log;
    ServerFixture f([&](sv::ServerConfig& c) {
        c.trusted_proxies = {"10.0.0.0/8", kProxy};
        // Room for more players than the test lets in, so the ninth connection is refused for its
        // address and not because the world is full.
        c.world.max_players = 20;
        log.attach(c);
    });
    int game = f.srv->gamePort(), ping = f.srv->pingPort(), http = f.srv->httpPort();
    std::vector<std::unique_ptr<From>> nine;
    for (int i = 0; i < 8; ++i) {
        auto p = std::make_unique<From>();
        ASSERT_TRUE(p->open(kProxy, game));
        uint16_t port = static_cast<uint16_t>(40001 + i);
        // Header and login in one write, or the header alone first; both versions.
        Bytes h = i % 2 ? v1Header("127.0.0.9", port) : v2Header("127.0.0.9", port);
        // The first four send the login right behind the header, so the server must pass on the
        // bytes after the header's end. The other four show that a header alone is accepted and
        // the login may come later.
        if (i < 4) {
            p->write(h + login("p" + std::to_string(i)));
        } else {
            p->write(h);
            // Waiting for the log line makes sure the header was read by itself before the login
            // is written. The port differs for each player, so an earlier player's line cannot
            // satisfy the wait.
            ASSERT_TRUE(log.waitFor("header for 127.0.0.9:" + std::to_string(port)));
            p->write(login("p" + std::to_string(i)));
        }
        ASSERT_TRUE(p->loggedIn()) << i;
        EXPECT_TRUE(log.has("127.0.0.9:" + std::to_string(port) + " connected")) << i;
        // Keeps the connection open: all eight must still count against the address when the ninth
        // arrives.
        nine.push_back(std::move(p));
    }
    From ninth, other;
    ASSERT_TRUE(ninth.open(kProxy, game));
    ninth.write(v2Header("127.0.0.9", 40009) + login("p8"));
    EXPECT_TRUE(ninth.closedWithin(10));
    EXPECT_TRUE(log.waitFor("127.0.0.9: refused, 8 connections from this address"));
    ASSERT_TRUE(other.open(kProxy, game));
    other.write(v2Header("127.0.0.10", 40010) + login("q"));
    EXPECT_TRUE(other.loggedIn());
    // Exactly one: the ninth was counted, and the player from the other address was not.
    EXPECT_EQ(refused(http, "per_address"), 1);

    // The ping port: the probe's byte 112 answered, [u32 length 1][112].
    From probe;
    ASSERT_TRUE(probe.open(kProxy, ping));
    probe.write(v1Header("127.0.0.11", 40011) + protocol::packet({112}, protocol::kHeaderFirst));
    EXPECT_TRUE(log.waitFor("127.0.0.11:40011 ping probe"));
    for (auto t0 = Clock::now(); since(t0) < 10 && probe.got.size() < 5 && !probe.eof;) probe.readInto(probe.got, 100);
    EXPECT_EQ(probe.got, (Bytes{0, 0, 0, 1, 112}));

    // The HTTP port: four requests held open from one named address are its
    // share; a fifth from it is refused, one from another is answered.
    std::vector<std::unique_ptr<From>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<From>());
        ASSERT_TRUE(held.back()->open(kProxy, http));
        // The request lacks the blank line that ends its headers, so the server goes on waiting
        // and the connection keeps its place in the address's share.
        held.back()->write(v2Header("127.0.0.12", static_cast<uint16_t>(41000 + i)) + text("GET /i33628.txt HTTP/1.1\r\n"));
        // Each header must have been read before the next step, or the fifth connection could
        // arrive while fewer than four are counted.
        ASSERT_TRUE(log.waitFor("header for 127.0.0.12:" + std::to_string(41000 + i)));
    }
    From fifth, another;
    ASSERT_TRUE(fifth.open(kProxy, http));
    // This request is complete, so getting no answer can only come from the refusal and not from a
    // server still waiting for the rest.
    fifth.write(v2Header("127.0.0.12", 41004) + text("GET /i33628.txt HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(fifth.reply(10), "");
    EXPECT_TRUE(fifth.eof);
    ASSERT_TRUE(another.open(kProxy, http));
    another.write(v1Header("127.0.0.13", 41005) + text("GET /i33628.txt HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(another.reply(10).rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << std::string(another.got.begin(), another.got.end());

    // A browser's WebSocket to the game through the HTTP port: the same player.
    From browser;
    ASSERT_TRUE(browser.open(kProxy, http));
    browser.write(v2Header("127.0.0.14", 41006) +
                  text("GET /game HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    // Reads up to the blank line that ends the response's headers. A WebSocket stays open after
    // them, so `reply` would wait out its whole time here.
    for (auto t0 = Clock::now(); since(t0) < 10 && !browser.eof;) {
        std::string r(browser.got.begin(), browser.got.end());
        if (r.find("\r\n\r\n") != std::string::npos) break;
        browser.readInto(browser.got, 100);
    }
    EXPECT_EQ(std::string(browser.got.begin(), browser.got.end()).rfind("HTTP/1.1 101", 0), 0u);
    EXPECT_TRUE(log.waitFor("127.0.0.14:41006 connected"));
    EXPECT_TRUE(log.has("127.0.0.14:41006 speaks WebSocket"));
}

// A trusted proxy's connection that does not open with a valid header, in
// time, is closed and counted, on the game port and the HTTP port alike.
TEST(ServerProxy, ATrustedConnectionWithoutAValidHeaderIsClosed) {
    Lines log;
    ServerFixture f([&](sv::ServerConfig& c) {
        c.trusted_proxies = {kProxy};
        // Short enough that the silent case below is closed well within the 10 seconds `reply`
        // waits.
        c.proxy_header_ms = 300;
        log.attach(c);
    });
    int game = f.srv->gamePort(), http = f.srv->httpPort();
    struct Case {
        const char* name;
        int port;
        Bytes bytes;
        bool end_writing;  // the proxy then ends its side
        const char* logged;
    };
    // The same unfinished header can end in different ways: cut off by the end of the stream it is
    // logged as cut short, while silence on an open connection runs into the time limit. Two rows
    // share a log text, so it is the counter that shows the second was refused as well.
    const Case cases[] = {
        {"a raw login", game, login("x"), false, "bad PROXY header: no PROXY signature"},
        {"an HTTP request", http, text("GET /i33628.txt HTTP/1.1\r\n\r\n"), false, "bad PROXY header: no PROXY signature"},
        {"v2 version 1", game, v2({0x11, 0x11, 0x00, 0x0C}), false, "bad PROXY header: v2 version is not 2"},
        {"v2 family 4", http, v2({0x21, 0x41, 0x00, 0x0C}), false, "bad PROXY header: v2 address family unknown"},
        {"a v1 line cut short", game, text("PROXY TCP4 127.0.0.9 127.0"), true, "PROXY header cut short"},
        {"nothing, then the end", http, {}, true, "closed before its PROXY header"},
        {"nothing in time", game, {}, false, "no PROXY header in time"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        From p;
        ASSERT_TRUE(p.open(kProxy, c.port));
        if (!c.bytes.empty()) p.write(c.bytes);
        if (c.end_writing) {
            asio::error_code ec;
            // Closes the sending half alone. The server sees the end of the stream, while this
            // side can still receive and so notice an answer or the server's own close.
            p.s.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
        }
        EXPECT_EQ(p.reply(10), "");  // no answer, not even a game or HTTP one
        EXPECT_TRUE(p.eof);
        EXPECT_TRUE(log.waitFor(c.logged));
        // The counter is shared by both ports and all the reasons in the table, so it must go up
        // by exactly one per case, from 1 to 7.
        EXPECT_EQ(refused(http, "bad_header"), ++n);
    }
    EXPECT_EQ(f.srv->stats().players, 0);
}

// From an address that is not a trusted proxy, a PROXY header is bad bytes:
// the connection is its own address's, refused, and counted.
TEST(ServerProxy, FromAnUntrustedAddressAProxyHeaderIsBadBytes) {
    Lines log;
    ServerFixture f([&](sv::ServerConfig& c) {
        c.trusted_proxies = {kProxy};
        log.attach(c);
    });
    int game = f.srv->gamePort(), http = f.srv->httpPort();
    From straight;
    ASSERT_TRUE(straight.open("127.0.0.5", game));
    // A valid login follows the header, so the refusal is due to the header and not to what comes
    // after it.
    straight.write(v2Header("127.0.0.9", 40001) + login("x"));
    EXPECT_TRUE(straight.closedWithin(10));
    EXPECT_TRUE(log.waitFor("PROXY header from an untrusted address"));
    EXPECT_TRUE(log.has("127.0.0.5:"));
    // The address claimed in the header must not reach the log: a sender that is not a trusted
    // proxy cannot have another address recorded as its own.
    EXPECT_FALSE(log.has("127.0.0.9"));
    EXPECT_EQ(refused(http, "untrusted_proxy"), 1);

    // On the HTTP port it is a bad request, answered as one.
    From web;
    ASSERT_TRUE(web.open("127.0.0.5", http));
    web.write(v1Header("127.0.0.9", 40002) + text("GET /i33628.txt HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(web.reply(10).rfind("HTTP/1.1 400", 0), 0u);
    // The second in this series, after the one on the game port: both ports count into the same
    // total.
    EXPECT_EQ(refused(http, "untrusted_proxy"), 2);

    // The same address without a header plays as it always did.
    From plain;
    ASSERT_TRUE(plain.open("127.0.0.5", game));
    plain.write(login("y"));
    EXPECT_TRUE(plain.loggedIn());
    // These refusals have a reason of their own and leave bad_header at 0. The series must be
    // listed even so, since a missing one would read as -1.
    EXPECT_EQ(refused(http, "bad_header"), 0);
}

TEST(ServerProxy, ABadTrustedRangeStopsTheStart) {
    sv::ServerConfig c;
    // Port 0 lets the system choose free ports, so a port already in use cannot be what makes
    // `open` fail.
    c.game_port = c.ping_port = c.http_port = 0;
    c.db_path.clear();
    // An IPv4 prefix has at most 32 bits. The error must quote the range as it was written, so
    // that the wrong entry can be found in a longer list.
    c.trusted_proxies = {"127.0.0.1/40"};
    sv::GameServer s(c);
    std::string err;
    EXPECT_FALSE(s.open(err));
    EXPECT_NE(err.find("127.0.0.1/40"), std::string::npos) << err;
}
