// A connection that opens with an HTTP upgrade request is a browser's
// WebSocket: the same player as a raw one, its bytes unwrapped on the way in
// and wrapped on the way out, held to the same packet caps and flood rules.
#include "server/sv_net.hpp"

namespace sv {

namespace {

// A whole message can carry at most a few packets' worth of game bytes; a
// longer one is no client of ours.
constexpr size_t max_ws_message = 64 * 1024;
// Bytes of the upgrade request allowed before the handshake is done.
constexpr size_t max_handshake = 8 * 1024;

}  // namespace

bool Conn::firstBytes(const uint8_t* p, size_t n) {
    if (n == 0 || !WsStream::upgradeByte(p[0])) return false;
    ws = std::make_unique<WsStream>(max_ws_message);
    ws->on_bytes = [this](const uint8_t* b, size_t k) { packets(b, k); };
    ws->on_write = [this](const uint8_t* b, size_t k) { queue(b, k); };
    // Frames that carry nothing still cost the loop: each one takes a token, as a packet does.
    ws->on_frames = [this](size_t k) {
        if (spend(srv->now(), static_cast<double>(k))) return true;
        srv->st.dropped_bad++;
        return false;
    };
    srv->log(peer + " speaks WebSocket");
    takeWebSocket(p, n);
    return true;
}

void Conn::takeWebSocket(const uint8_t* p, size_t n) {
    if (closed) return;
    if (!ws->open()) {
        ws_handshake_bytes += n;
        if (ws_handshake_bytes > max_handshake) {
            srv->st.dropped_bad++;
            srv->metrics.refused(Refusal::bad_packet);
            drop("websocket handshake too long");
            return;
        }
    }
    if (!ws->feed(p, n) && !closed) drop(ws->why());
}

}  // namespace sv
