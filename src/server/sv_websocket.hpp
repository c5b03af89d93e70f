// The game's byte stream inside a WebSocket, for players in a browser.
//
// A connection on the game port (or the ping port) whose first byte is 'G'
// is an HTTP upgrade request ("GET "): a raw client's first byte is the high
// byte of a packet length and never 'G'. From then on the socket's bytes go
// through a WsStream: `feed` takes what the socket read and gives back, via
// `on_bytes`, the game bytes that binary messages carried; `send` wraps game
// bytes into a binary message and gives the frame to write via `on_write`.
// The packet framing, the caps and the flood rules above are the same as
// for a raw connection: message boundaries need not match packets.
//
// The handshake and the framing are websocketpp's (its transport-free
// core: no sockets of its own), so the socket stays the server's. Frame
// headers are also read here, to count the frames that carry nothing:
// without that, a stream of pings or empty frames would cost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sv {

// Close codes a server sends (RFC 6455, 7.4.1).
namespace ws_close {
constexpr uint16_t normal = 1000;
constexpr uint16_t going_away = 1001;  // the server stops
constexpr uint16_t policy = 1008;      // a rule of ours was broken (flood, no login, too slow)
constexpr uint16_t too_big = 1009;     // a packet past the cap
constexpr uint16_t try_later = 1013;   // full, or the place was needed
}  // namespace ws_close

class WsStream {
public:
    // Messages longer than `max_message` bytes close the connection.
    explicit WsStream(size_t max_message);
    ~WsStream();
    WsStream(const WsStream&) = delete;
    WsStream& operator=(const WsStream&) = delete;

    // True when a connection's first byte says it is a WebSocket upgrade.
    static bool upgradeByte(uint8_t first) { return first == 'G'; }

    // Bytes read from the socket. False once the connection has to close
    // (a bad handshake, a protocol error, a close, a message too long);
    // `why` says why.
    bool feed(const uint8_t* p, size_t n);
    // Game bytes out as one binary message; nothing before the handshake.
    void send(const uint8_t* p, size_t n);
    // Our end of the connection: a close frame with `code` and `reason`
    // (cut to the 123 bytes a close frame holds) via `on_write`, once; none
    // when the stream is not open or a close frame already went.
    void close(uint16_t code, const std::string& reason);
    bool open() const;  // the handshake is done
    const std::string& why() const;

    std::function<void(const uint8_t*, size_t)> on_bytes;  // game bytes in
    std::function<void(const uint8_t*, size_t)> on_write;  // bytes for the socket
    // Frames that carry no game bytes (pings, pongs, empty frames), counted
    // in each read before any of it is handled: false stops the stream
    // there (the caller's flood limit), with nothing of that read taken.
    std::function<bool(size_t frames)> on_frames;

    struct Impl;

private:
    std::unique_ptr<Impl> im;
};

}  // namespace sv
