// The game server's metrics, served as /metrics in the Prometheus text format.
//
// Counting is a plain add on the server's thread (no lock, no atomic):
//
//     srv->metrics.refused(Refusal::untrusted_proxy);   // a connection turned away, by reason
//     srv->metrics.received(n);  srv->metrics.sent(n);  // socket bytes, any port
//     srv->metrics.tickEnded(seconds, overran);         // once per tick (the histogram)
//
// The registry (prometheus-cpp's core) is brought up to date from these
// counts, and from the world and the open connections (`Gauges`), only when
// /metrics is asked for, so a tick pays for one histogram sample and nothing
// else. Names follow Prometheus' rules: the kriddle_ prefix, base units
// (seconds, bytes), counters ending in _total.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sv {

// Why a connection was turned away or cut before it could play (the label
// reason="..." of kriddle_connections_refused_total).
enum class Refusal : uint8_t {
    per_address,      // its address already held its share of connections
    pools_full,       // the server was full, or its pool was and it made room for a newer one
    flood,            // more packets or frames than the flood limit allows
    bad_header,       // a PROXY protocol header that is missing, cut short or malformed
    untrusted_proxy,  // a PROXY header from an address that is not a trusted proxy
    bad_packet,       // an oversized packet, no valid login, a broken WebSocket handshake
    draining,         // a login while the server drains
};
constexpr size_t kRefusals = 7;

// What an open connection is (the label kind="..." of kriddle_connections).
enum class Link : uint8_t {
    game,       // raw TCP on the game port
    ping,       // raw TCP ping probe
    http,       // a request for the content, health or metrics
    websocket,  // a browser's game or ping connection
};
constexpr size_t kLinks = 4;

const char* refusalName(Refusal r);
const char* linkName(Link k);

// What the server is at the moment of a scrape.
struct Gauges {
    int64_t players = 0;  // logged-in players
    int64_t bots = 0;     // live bot snakes
    int64_t food = 0;
    int64_t prey = 0;
    uint64_t deaths_players = 0;  // snakes of players that died in play, since the start
    uint64_t deaths_bots = 0;
    std::array<int64_t, kLinks> links{};  // open connections by kind
    bool draining = false;
};

class Metrics {
public:
    explicit Metrics(const std::string& version);
    ~Metrics();
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;

    void refused(Refusal r) { ++refusals[static_cast<size_t>(r)]; }
    void received(size_t n) { bytes_in += n; }
    void sent(size_t n) { bytes_out += n; }
    void loggedIn() { ++logins; }
    void tickEnded(double seconds, bool overran);

    // The registry as text, every counter and gauge brought up to date first.
    std::string render(const Gauges& g);

    // Read back (tests, the log's status line).
    uint64_t refusedCount(Refusal r) const { return refusals[static_cast<size_t>(r)]; }
    uint64_t receivedBytes() const { return bytes_in; }
    uint64_t sentBytes() const { return bytes_out; }

private:
    std::array<uint64_t, kRefusals> refusals{};
    uint64_t bytes_in = 0, bytes_out = 0, logins = 0, overruns = 0;
    struct Registry;
    std::unique_ptr<Registry> reg;
};

}  // namespace sv
