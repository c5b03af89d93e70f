// One TCP connection carrying length-prefixed packets: each packet is a
// big-endian length header of `header_width` bytes followed by that many payload
// bytes, in both directions. One object serves one connection attempt; the
// owner makes a new one for every attempt.
//
// Make it with std::make_shared when the owner may drop its last reference
// from inside one of the callbacks (the game socket and the ping probes do):
// the object then keeps itself alive until the callback has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "protocol/framing.hpp"

class FramedSocket : public std::enable_shared_from_this<FramedSocket> {
public:
    // Payload limits. Sent payloads must be shorter than max_send (whatever
    // the header width) and fit their header. Received packets longer than
    // max_packet close the connection: no real message comes near it, and a
    // hostile length must not make `pending` grow without end.
    static constexpr size_t max_send = protocol::kMaxSend;
    static constexpr size_t max_packet = protocol::kMaxServerPacket;

    explicit FramedSocket(Platform& p);
    ~FramedSocket();
    FramedSocket(const FramedSocket&) = delete;
    FramedSocket& operator=(const FramedSocket&) = delete;

    std::unique_ptr<TcpSocket> socket;  // none when the platform refused a socket
    bool connecting = false;       // an attempt is under way
    bool did_connect = false;      // connected and not closed since
    bool hooked = false;           // the five hooks are attached to socket
    int32_t header_width = protocol::kHeaderFirst;  // header width in bytes, 1..4; read afresh per packet
    std::vector<uint8_t> pending;  // received bytes not yet cut into packets
    double receive_time = 0;       // when bytes last came (or the connection opened), ms
    std::string close_reason;      // set when this side refused the stream; "" otherwise
    // Asked before each packet is handed to receive: false leaves it (and
    // those after it) in pending for a later pump(). Reading from the platform
    // stops once pending holds read_ahead bytes (or the whole next packet, when
    // that is longer).
    std::function<bool()> more = [] { return true; };
    static constexpr size_t read_ahead = 64 * 1024;

    std::function<void()> onConnect;
    std::function<void()> onClose;                      // may run more than once
    std::function<void(const std::string&)> onError;    // the platform's error text
    // One whole non-empty payload, from index 0. The buffer is the socket's
    // and is refilled for the next packet: the owner may change it, or move
    // it away to keep it.
    std::function<void(std::vector<uint8_t>&)> receive = [](std::vector<uint8_t>&) {};

    void connect(const std::string& host, int32_t port);
    void close();
    void send(const std::string& text);  // character codes 0..255, sent as UTF-8
    void sendBytes(const uint8_t* payload, size_t n);
    void sendBytes(const std::vector<uint8_t>& payload) { sendBytes(payload.data(), payload.size()); }

    // Hooks on socket.
    void platformConnected();
    void platformClosed();
    void platformError(const std::string& event);
    void platformData();
    // Hands out the packets waiting in pending (as far as `more` allows) after
    // taking from the platform what they need.
    void pump() { platformData(); }
    size_t backlog() const { return pending.size() + (socket ? socket->available() : 0); }

    Platform* platform;
    std::vector<uint8_t> send_buffer;  // the packet being written, kept between sends
    std::vector<uint8_t> packet;       // the payload handed to receive
};
