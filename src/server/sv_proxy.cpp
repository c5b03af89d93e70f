// The PROXY protocol header and the trusted proxies' address ranges.
#include "server/sv_proxy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace sv::proxy {

namespace {

// Recognises a PROXY header at the front of a byte stream, reads the source address from it, and
// tests addresses against CIDR ranges. sniff and parse match the bytes against the same two
// signatures; parse then hands them to parseV1 or parseV2. Nothing is kept between calls, so the
// caller passes everything received so far, from the first byte, and a verdict neither ok nor bad
// asks for more. On ok, size counts the header's own bytes, and local means that it named no
// address. A Cidr comes from parseCidr before has compares against it.
constexpr uint8_t kV2Signature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::string_view kV1Signature = "PROXY ";

constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The first min(n, sig) bytes agree with the signature.
bool prefixOf(std::span<const uint8_t> b, const uint8_t* sig, size_t sig_len) {
    size_t n = std::min(b.size(), sig_len);
    // No bytes agree with any signature; the test also keeps an empty span's pointer, which may be
    // null, away from memcmp.
    return n == 0 || std::memcmp(b.data(), sig, n) == 0;
}

Header bad(int version, const char* why) {
    Header h;
    h.verdict = Verdict::bad;
    h.version = version;
    h.why = why;
    return h;
}

// An address as text; one of IPv4 mapped into IPv6 as plain IPv4, so that
// it counts with the same address arriving directly.
std::string addressText(const uint8_t* a, bool v6) {
    char text[INET6_ADDRSTRLEN] = {};
    if (v6 && std::memcmp(a, kMapped, 12) == 0) {
        a += 12;
        v6 = false;
    }
    inet_ntop(v6 ? AF_INET6 : AF_INET, a, text, sizeof text);
    return text;
}

// A v1 port: 1 to 5 digits without a leading zero, at most 65535.
bool v1Port(std::string_view s, uint16_t& out) {
    if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return false;
    // Five digits reach 99999 at most, so the sum cannot overflow before the range test.
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > 65535) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

// inet_pton needs a terminated string and a view has no terminator. The zeroed copy supplies it,
// which is why the size must stay below the buffer's. An IPv4 address fills only the first 4 bytes
// of out.
bool v1Address(std::string_view s, bool v6, uint8_t out[16]) {
    if (s.empty() || s.size() >= INET6_ADDRSTRLEN) return false;
    char z[INET6_ADDRSTRLEN] = {};
    std::memcpy(z, s.data(), s.size());
    return inet_pton(v6 ? AF_INET6 : AF_INET, z, out) == 1;
}

// "PROXY TCP4 SRC DST SPORT DPORT\r\n", "PROXY TCP6 ...", "PROXY UNKNOWN[ anything]\r\n".
Header parseV1(std::span<const uint8_t> b) {
    size_t limit = std::min(b.size(), kMaxV1Line);
    size_t cr = 0;
    while (cr < limit && b[cr] != '\r' && b[cr] != '\n') ++cr;
    if (cr == limit) {
        // No line end within the longest permitted line can never become valid; with fewer bytes
        // it still may.
        if (b.size() >= kMaxV1Line) return bad(1, "v1 line longer than 107 bytes");
        Header h;
        h.version = 1;
        return h;  // more
    }
    if (b[cr] != '\r') return bad(1, "v1 line ends without CR");
    // The LF counts towards the limit too: a CR at index 105 is the last that fits, its LF being
    // byte 107.
    if (cr + 1 >= kMaxV1Line) return bad(1, "v1 line longer than 107 bytes");
    if (cr + 1 >= b.size()) {
        Header h;
        h.version = 1;
        return h;  // the LF is still to come
    }
    if (b[cr + 1] != '\n') return bad(1, "v1 line ends without LF");

    std::string_view line(reinterpret_cast<const char*>(b.data()), cr);
    // One place more than a valid line has fields, so that a surplus field shows as a count of 7.
    // Two spaces in a row give an empty field, which counts as well.
    std::string_view tok[7];
    size_t count = 0, at = 0;
    while (count < 7) {
        size_t sp = line.find(' ', at);
        tok[count++] = line.substr(at, sp == std::string_view::npos ? std::string_view::npos : sp - at);
        if (sp == std::string_view::npos) break;
        at = sp + 1;
    }
    Header h;
    h.version = 1;
    h.size = cr + 2;
    // Tested before the field count, since anything may follow UNKNOWN. size is already set, so
    // the whole line can still be skipped.
    if (count >= 2 && tok[1] == "UNKNOWN") {
        h.verdict = Verdict::ok;
        h.local = true;
        return h;
    }
    bool v6 = tok[1] == "TCP6";
    if (count < 2 || (!v6 && tok[1] != "TCP4")) return bad(1, "v1 protocol is not TCP4, TCP6 or UNKNOWN");
    if (count != 6 || line.find(' ', at) != std::string_view::npos) return bad(1, "v1 line is not six fields");
    uint8_t src[16], dst[16];
    uint16_t dport = 0;
    // The destination must be well formed but is then dropped; only the source is kept.
    if (!v1Address(tok[2], v6, src) || !v1Address(tok[3], v6, dst)) return bad(1, "v1 address malformed");
    if (!v1Port(tok[4], h.port) || !v1Port(tok[5], dport)) return bad(1, "v1 port malformed");
    h.verdict = Verdict::ok;
    h.addr = addressText(src, v6);
    return h;
}

Header parseV2(std::span<const uint8_t> b) {
    Header h;
    h.version = 2;
    if (b.size() < kV2Fixed) {
        // What has come of the fixed part may already be wrong.
        if (b.size() > 12 && (b[12] >> 4) != 2) return bad(2, "v2 version is not 2");
        return h;  // more
    }
    // Bytes 0x21 0x11 0x00 0x0C read as version 2, command PROXY, IPv4, stream, and 12 bytes to
    // follow: 28 in all.
    uint8_t command = b[12] & 0x0F, family = b[13] >> 4, transport = b[13] & 0x0F;
    size_t len = static_cast<size_t>(b[14]) << 8 | b[15];
    if ((b[12] >> 4) != 2) return bad(2, "v2 version is not 2");
    if (command > 1) return bad(2, "v2 command is neither LOCAL nor PROXY");
    if (family > 3) return bad(2, "v2 address family unknown");
    if (transport > 2) return bad(2, "v2 transport unknown");
    // Checked before waiting for the address block, so an oversized length is refused from the
    // fixed part alone.
    if (len > kMaxV2Length) return bad(2, "v2 length past the cap");
    if (b.size() < kV2Fixed + len) return h;  // more
    h.size = kV2Fixed + len;
    const uint8_t* a = b.data() + kV2Fixed;
    // LOCAL: the proxy's own connection (a health check); UNSPEC and unix
    // sockets name no address of the internet. The connection's own stands.
    if (command == 0 || family == 0 || family == 3) {
        h.verdict = Verdict::ok;
        h.local = true;
        return h;
    }
    if (transport != 1) return bad(2, "v2 transport is not a stream");
    bool v6 = family == 2;
    size_t need = v6 ? 36 : 12;  // both addresses, both ports
    // A longer block is accepted: size covers its extra bytes, and they are skipped unread.
    if (len < need) return bad(2, "v2 address block shorter than its family");
    size_t w = v6 ? 16 : 4;
    h.verdict = Verdict::ok;
    h.addr = addressText(a, v6);
    // The source port follows both addresses, high byte first: at offset 8 for IPv4, 32 for IPv6.
    h.port = static_cast<uint16_t>(a[2 * w] << 8 | a[2 * w + 1]);
    return h;
}

}  // namespace

// "maybe" means that every byte so far fits a signature not yet complete, as no bytes at all do.
// An HTTP POST is "maybe" after its P and "no" once the O is in.
Looks sniff(std::span<const uint8_t> b) {
    if (prefixOf(b, kV2Signature, sizeof kV2Signature))
        return b.size() >= sizeof kV2Signature ? Looks::yes : Looks::maybe;
    if (prefixOf(b, reinterpret_cast<const uint8_t*>(kV1Signature.data()), kV1Signature.size()))
        return b.size() >= kV1Signature.size() ? Looks::yes : Looks::maybe;
    return Looks::no;
}

Header parse(std::span<const uint8_t> b) {
    // An empty span would match the v2 prefix below and be reported as version 2.
    if (b.empty()) return Header{};
    if (prefixOf(b, kV2Signature, sizeof kV2Signature)) {
        if (b.size() < sizeof kV2Signature) {
            Header h;
            h.version = 2;
            return h;
        }
        return parseV2(b);
    }
    if (prefixOf(b, reinterpret_cast<const uint8_t*>(kV1Signature.data()), kV1Signature.size())) {
        if (b.size() < kV1Signature.size()) {
            Header h;
            h.version = 1;
            return h;
        }
        return parseV1(b);
    }
    return bad(0, "no PROXY signature");
}

// ---- address ranges -----------------------------------------------------------

bool Cidr::has(std::span<const uint8_t> addr) const {
    const uint8_t* a = addr.data();
    bool a6 = addr.size() == 16;
    if (addr.size() != 4 && !a6) return false;
    // Only an IPv4 range unwraps a mapped address; an IPv6 range compares all 16 bytes.
    if (a6 && !v6 && std::memcmp(a, kMapped, 12) == 0) {
        a += 12;
        a6 = false;
    }
    if (a6 != v6) return false;
    int full = bits / 8, rest = bits % 8;
    if (std::memcmp(a, net, static_cast<size_t>(full)) != 0) return false;
    // Needed before a[full] is read: at /32 or /128 that index lies just past the address. A /0
    // compares nothing and takes every address of its family.
    if (rest == 0) return true;
    // For /20, two whole bytes were compared and the mask 0xF0 keeps the top 4 bits of the third.
    uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
    return (a[full] & mask) == (net[full] & mask);
}

// out is written only on success. A bare address becomes a range of that one address.
bool parseCidr(std::string_view text, Cidr& out) {
    size_t slash = text.find('/');
    std::string_view host = text.substr(0, slash);
    if (host.empty() || host.size() >= INET6_ADDRSTRLEN) return false;
    char z[INET6_ADDRSTRLEN] = {};
    std::memcpy(z, host.data(), host.size());
    Cidr c;
    c.v6 = host.find(':') != std::string_view::npos;
    if (inet_pton(c.v6 ? AF_INET6 : AF_INET, z, c.net) != 1) return false;
    int max = c.v6 ? 128 : 32;
    c.bits = max;
    if (slash != std::string_view::npos) {
        std::string_view n = text.substr(slash + 1);
        if (n.empty() || n.size() > 3 || (n.size() > 1 && n[0] == '0')) return false;
        int v = 0;
        for (char ch : n) {
            if (ch < '0' || ch > '9') return false;
            v = v * 10 + (ch - '0');
        }
        if (v > max) return false;
        c.bits = v;
    }
    // The host bits of the range's address mean nothing: cleared.
    for (int i = 0; i < 16; ++i) {
        int keep = std::clamp(c.bits - 8 * i, 0, 8);
        c.net[i] &= static_cast<uint8_t>(0xFF << (8 - keep));
    }
    out = c;
    return true;
}

}  // namespace sv::proxy
