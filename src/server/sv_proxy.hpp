// The PROXY protocol header a TLS or TCP proxy in front of the server puts
// at the start of each connection it opens to us, naming the player's own
// address, and the list of proxies we take it from.
//
// Both versions, as proxies send them:
//   v1, one text line of at most 107 bytes:
//     "PROXY TCP4 203.0.113.7 192.0.2.1 51234 443\r\n"  (TCP6 with IPv6 text; "PROXY UNKNOWN ...\r\n")
//   v2, binary:
//     [12 signature \r\n\r\n\0\r\nQUIT\n][u8 version 2 << 4 | command][u8 family << 4 | transport]
//     [u16 length][length bytes: source address, destination address, source port, destination port, TLVs]
//
// Pure functions of the bytes that have arrived so far, so that the socket
// side (sv_proxy_conn.cpp) only reads and hands over, and tests and the
// fuzzer need no socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sv::proxy {

constexpr size_t kMaxV1Line = 107;    // the longest v1 line, CR LF included
constexpr size_t kV2Fixed = 16;       // signature, version and command, family, length
constexpr size_t kMaxV2Length = 1024; // longest v2 address block with its TLVs we take

enum class Verdict : uint8_t {
    more,  // a valid header may still come: read on
    ok,
    bad,
};

struct Header {
    Verdict verdict = Verdict::more;
    int version = 0;       // 1 or 2, once the signature is known
    size_t size = 0;       // bytes the header takes (ok): what follows is the client's
    bool local = false;    // no client address (the proxy's own check, an unknown or unix family): the connection's own stands
    std::string addr;      // the client's address as text, IPv4 dotted or IPv6 (ok and not local)
    uint16_t port = 0;     // the client's port
    const char* why = "";  // what is wrong (bad)
};

// The header at the start of `bytes`.
Header parse(std::span<const uint8_t> bytes);

// Whether the first bytes of a connection are a PROXY header's start: yes
// once a whole signature is there, maybe while they are a prefix of one.
enum class Looks : uint8_t { no, maybe, yes };
Looks sniff(std::span<const uint8_t> bytes);

// An address range: "192.0.2.0/24", "2001:db8::/32", or one address.
struct Cidr {
    bool v6 = false;
    uint8_t net[16] = {};
    int bits = 0;
    // `addr` is 4 or 16 bytes; an IPv4 address mapped into IPv6 is taken as IPv4.
    bool has(std::span<const uint8_t> addr) const;
};
bool parseCidr(std::string_view text, Cidr& out);

}  // namespace sv::proxy
