// The PROXY protocol header (both versions), the trusted proxies' address
// ranges, and WebSocket upgrades on the HTTP port, as pure functions of
// their bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "server/sv_http.hpp"
#include "server/sv_proxy.hpp"

namespace {

using sv::proxy::Looks;
using sv::proxy::Verdict;

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The v2 signature, then the given bytes.
Bytes v2(std::initializer_list<uint8_t> rest) {
    Bytes b = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
    b.insert(b.end(), rest);
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 127.0.0.9:40001 to 127.0.0.1:8090 over TCP: [0x21 PROXY][0x11 TCP4][u16 12] then the block.
const Bytes kV2Tcp4 = v2({0x21, 0x11, 0x00, 0x0C, 127, 0, 0, 9, 127, 0, 0, 1, 0x9C, 0x41, 0x1F, 0x9A});

struct Good {
    const char* name;
    Bytes bytes;      // the whole header
    int version;
    bool local;
    std::string addr;
    uint16_t port;
};

std::vector<Good> goodHeaders() {
    Bytes v6src = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07};
    Bytes v6dst = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 9};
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
        Bytes in = g.bytes + text("GET / HTTP/1.1\r\n");
        auto h = sv::proxy::parse(in);
        ASSERT_EQ(h.verdict, Verdict::ok) << h.why;
        EXPECT_EQ(h.version, g.version);
        EXPECT_EQ(h.size, g.bytes.size());
        EXPECT_EQ(h.local, g.local);
        EXPECT_EQ(h.addr, g.addr);
        EXPECT_EQ(h.port, g.port);
        for (size_t n = 0; n < g.bytes.size(); ++n) {
            auto part = sv::proxy::parse({g.bytes.data(), n});
            EXPECT_EQ(part.verdict, Verdict::more) << "cut after " << n << " bytes: " << part.why;
        }
    }
}

TEST(ProxyHeader, BadHeadersAreRefusedWithTheirReason) {
    Bytes big = v2({0x21, 0x11, 0x04, 0x01});  // 1025 bytes of addresses and TLVs: past the cap
    Bytes at_cap = v2({0x21, 0x11, 0x04, 0x00, 127, 0, 0, 9, 127, 0, 0, 1, 0, 1, 0, 2});
    at_cap.resize(16 + 1024, 0);
    struct Bad {
        const char* name;
        Bytes bytes;
        const char* why;  // a word of the reason
    };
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
        EXPECT_NE(std::string(h.why).find(b.why), std::string::npos) << h.why;
    }
    // Exactly at the cap is taken, once all of it is there.
    EXPECT_EQ(sv::proxy::parse({at_cap.data(), at_cap.size() - 1}).verdict, Verdict::more);
    auto h = sv::proxy::parse(at_cap);
    EXPECT_EQ(h.verdict, Verdict::ok) << h.why;
    EXPECT_EQ(h.size, 16u + 1024u);
    EXPECT_EQ(h.addr, "127.0.0.9");
}

TEST(ProxyHeader, SniffTellsAHeadersStartFromAClientsFirstBytes) {
    struct Case {
        Bytes bytes;
        Looks want;
    };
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
    auto bytes = [](const char* a) {
        Bytes b;
        unsigned v[4];
        if (std::sscanf(a, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) == 4 && std::string(a).find(':') == std::string::npos) {
            for (unsigned x : v) b.push_back(static_cast<uint8_t>(x));
        }
        return b;
    };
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
    sv::proxy::Cidr v6, v4, all4;
    ASSERT_TRUE(sv::proxy::parseCidr("2001:db8::/32", v6));
    ASSERT_TRUE(sv::proxy::parseCidr("127.0.0.0/8", v4));
    ASSERT_TRUE(sv::proxy::parseCidr("0.0.0.0/0", all4));
    Bytes in6 = {0x20, 0x01, 0x0d, 0xb8, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Bytes out6 = {0x20, 0x01, 0x0d, 0xb9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 9};
    EXPECT_TRUE(v6.has(in6));
    EXPECT_FALSE(v6.has(out6));
    EXPECT_FALSE(v6.has(Bytes{32, 1, 13, 184}));  // an IPv4 address is in no IPv6 range
    EXPECT_TRUE(v4.has(mapped));                 // IPv4 mapped into IPv6 is IPv4
    EXPECT_FALSE(all4.has(in6));
    EXPECT_FALSE(v4.has(Bytes{127, 0, 0}));  // neither 4 nor 16 bytes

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
