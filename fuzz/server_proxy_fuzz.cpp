// Any bytes as the start of a trusted proxy's connection: the PROXY header
// parser (both versions), and the same bytes as a trusted range and as an
// HTTP request that may ask for a WebSocket.
//
// The parser is asked again as each byte arrives (the socket side parses
// what it has after every read), so its verdict must not depend on where
// the reads were cut: every prefix of a header is "more"; once the header
// is whole, the verdict and the header stay the same whatever follows; a
// refused start stays refused. A header taken names its own length within
// the bytes (a v1 line ends in CR LF within 107 bytes; a v2 header is 16
// bytes and its length, at most the cap) and an address that reads back.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "server/sv_http.hpp"
#include "server/sv_proxy.hpp"

namespace {

using sv::proxy::Header;
using sv::proxy::Verdict;

void fail(const char* why, size_t at) {
    std::fprintf(stderr, "proxy: %s (at %zu bytes)\n", why, at);
    std::abort();
}

bool same(const Header& a, const Header& b) {
    return a.verdict == b.verdict && a.version == b.version && a.size == b.size && a.local == b.local &&
           a.addr == b.addr && a.port == b.port && std::strcmp(a.why, b.why) == 0;
}

void checkTaken(const Header& h, const uint8_t* p, size_t n) {
    if (h.size == 0 || h.size > n) fail("a header longer than the bytes", n);
    if (h.version == 1) {
        if (h.size > sv::proxy::kMaxV1Line || p[h.size - 2] != '\r' || p[h.size - 1] != '\n') fail("v1 line end", n);
        if (std::memchr(p, '\r', h.size - 2) || std::memchr(p, '\n', h.size - 2)) fail("v1 line holds a line end", n);
    } else if (h.version == 2) {
        size_t len = static_cast<size_t>(p[14]) << 8 | p[15];
        if (len > sv::proxy::kMaxV2Length || h.size != sv::proxy::kV2Fixed + len) fail("v2 length", n);
    } else {
        fail("a header of no version", n);
    }
    if (h.local) {
        if (!h.addr.empty()) fail("a local header with an address", n);
        return;
    }
    uint8_t back[16];
    char text[INET6_ADDRSTRLEN] = {};
    bool v6 = h.addr.find(':') != std::string::npos;
    if (inet_pton(v6 ? AF_INET6 : AF_INET, h.addr.c_str(), back) != 1) fail("an address that does not read", n);
    inet_ntop(v6 ? AF_INET6 : AF_INET, back, text, sizeof text);
    if (h.addr != text) fail("an address not in its usual text", n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Header whole = sv::proxy::parse({data, size});
    if (whole.verdict == Verdict::ok) checkTaken(whole, data, size);
    if (whole.verdict == Verdict::bad && !*whole.why) fail("refused without a reason", size);
    // As the bytes arrive: more, more, ..., then the final verdict, from the
    // header's own length on (or, for a refusal, from wherever it shows).
    bool settled = false;
    Header first;
    for (size_t k = 0; k <= size; ++k) {
        Header h = sv::proxy::parse({data, k});
        if (h.verdict == Verdict::more) {
            if (settled) fail("more after a verdict", k);
            continue;
        }
        if (!settled) {
            settled = true;
            first = h;
            if (h.verdict == Verdict::ok && h.size != k) fail("taken before all of it came", k);
        } else if (!same(h, first)) {
            if (first.verdict == Verdict::ok) fail("a taken header changed with what followed", k);
            if (h.verdict != Verdict::bad) fail("a refusal became a header", k);
        }
    }
    if (whole.verdict == Verdict::more && settled) fail("the whole is open but a prefix was settled", size);
    if (whole.verdict == Verdict::ok && !same(whole, first)) fail("the whole differs from its arrival", size);

    // A start that is no signature's is refused at once, and only such a start.
    auto looks = sv::proxy::sniff({data, size});
    bool no_signature = whole.verdict == Verdict::bad && whole.version == 0;
    if ((looks == sv::proxy::Looks::no) != no_signature) fail("sniff and parse disagree on the signature", size);

    std::string_view text(reinterpret_cast<const char*>(data), size);
    sv::proxy::Cidr c;
    if (sv::proxy::parseCidr(text, c)) {
        if (c.bits < 0 || c.bits > (c.v6 ? 128 : 32)) fail("a range's prefix length", size);
        if (!c.has({c.net, c.v6 ? 16u : 4u})) fail("a range without its own address", size);
    }
    std::string_view path = sv::httpWebSocketPath(text);
    if (!path.empty() && (path.data() < text.data() || path.data() + path.size() > text.data() + text.size()))
        fail("a path outside the request", size);
    return 0;
}
