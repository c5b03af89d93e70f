// The framed socket: packets in, packets out, and the closing steps.
#include "net/framed_socket.hpp"

#include <algorithm>

FramedSocket::FramedSocket(Platform& p) : platform(&p) {
    onConnect = [this] { platform->log("need to override onConnect() function in a VelmSocket"); };
    onClose = [this] { platform->log("need to override onClose() function in a VelmSocket"); };
    onError = [this](const std::string&) { platform->log("need to override onError() function in a VelmSocket"); };

    socket = p.newSocket();
    if (!socket) {
        platform->log("what the...");
        return;
    }
    // The platform reports generic and I/O errors through the one error event.
    socket->on_close = [this] { platformClosed(); };
    socket->on_connect = [this] { platformConnected(); };
    socket->on_error = [this](const std::string& e) { platformError(e); };
    socket->on_data = [this] { platformData(); };
    hooked = true;
}

FramedSocket::~FramedSocket() {
    // Dropping the object drops the connection without a word to the owner.
    if (socket) socket->close();
}

void FramedSocket::connect(const std::string& host, int32_t port) {
    connecting = true;
    if (socket) socket->connect(host, port);
}

void FramedSocket::close() {
    auto self = weak_from_this().lock();  // the owner may drop us inside onClose
    connecting = false;
    did_connect = false;
    platformClosed();
    if (socket) socket->close();  // silent, and it cannot fail in a way that matters here
}

void FramedSocket::send(const std::string& text) {
    std::vector<uint8_t> b;
    b.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            b.push_back(c);
        } else {
            b.push_back(static_cast<uint8_t>(0xc0 | (c >> 6)));
            b.push_back(static_cast<uint8_t>(0x80 | (c & 0x3f)));
        }
    }
    sendBytes(b);
}

void FramedSocket::sendBytes(const uint8_t* payload, size_t n) {
    if (n >= max_send) {
        platform->log("tried sending invalid packet; length is too long;  " + std::to_string(n));
        return;
    }
    int32_t w = header_width;
    if (!protocol::validWidth(w)) {
        platform->log("tried sending invalid packet; header width is " + std::to_string(w));
        return;
    }
    // A length that does not fit its header would corrupt the stream.
    if (!protocol::fitsHeader(n, w)) {
        platform->log("tried sending invalid packet; length is too long for a " + std::to_string(w) +
                  "-byte header;  " + std::to_string(n));
        return;
    }
    send_buffer.clear();
    protocol::putPacket(send_buffer, payload, n, w);
    bool ok = !socket || socket->write(send_buffer.data(), send_buffer.size());
    if (send_buffer.capacity() > 65536) std::vector<uint8_t>().swap(send_buffer);  // don't keep a huge one
    if (!ok) close();
}

void FramedSocket::platformConnected() {
    auto self = weak_from_this().lock();
    receive_time = platform->now();
    connecting = false;
    did_connect = true;
    onConnect();
}

void FramedSocket::platformError(const std::string& event) {
    auto self = weak_from_this().lock();
    connecting = false;
    did_connect = false;
    onError(event);
    if (socket) socket->close();
    platformClosed();
}

void FramedSocket::platformClosed() {
    auto self = weak_from_this().lock();
    connecting = false;
    did_connect = false;
    if (hooked) {
        hooked = false;
        if (socket) {
            socket->on_close = nullptr;
            socket->on_connect = nullptr;
            socket->on_error = nullptr;
            socket->on_data = nullptr;
        }
    }
    onClose();
}

void FramedSocket::platformData() {
    auto self = weak_from_this().lock();  // a receive handler may drop us
    if (!socket || !hooked) return;
    for (;;) {
        // Take from the platform only what the next packets need: a little
        // read-ahead, or the whole of a packet longer than that. Whatever
        // waits beyond stays with the platform, which then stops reading, so
        // a fast sender is held back instead of filling memory.
        size_t n = socket->available();
        if (n > 0) receive_time = platform->now();
        size_t want = read_ahead;
        if (protocol::validWidth(header_width) && pending.size() >= static_cast<size_t>(header_width)) {
            size_t len = protocol::readLength(pending.data(), header_width);
            if (len <= max_packet) want = std::max(want, static_cast<size_t>(header_width) + len);
        }
        n = std::min(n, pending.size() < want ? want - pending.size() : size_t{0});
        if (n > 0) {
            size_t old = pending.size();
            pending.resize(old + n);
            pending.resize(old + socket->read(pending.data() + old, n));
        }
        if (pending.empty()) return;

        size_t pos = 0;
        bool held = false;  // the budget ran out
        // header_width is read afresh for every packet; once closed (by us or by a
        // handler) the object reports nothing more.
        auto cut = protocol::cutPackets(
            pending, pos, [this] { return header_width; }, max_packet,
            [&](const uint8_t* p, size_t len) {
                if (!more()) {
                    // Left for a later pump, header and all.
                    pos = static_cast<size_t>(p - pending.data()) - static_cast<size_t>(header_width);
                    held = true;
                    return false;
                }
                packet.assign(p, p + len);
                receive(packet);
                // An owner that let go of us hears nothing more.
                return hooked && !(self && self.use_count() == 1);
            });
        if (cut.end == protocol::CutEnd::bad_width) {
            platform->log("invalid packet header width " + std::to_string(header_width) + "; closing");
            close_reason = "refused packet (header width)";
            close();
            return;
        }
        if (cut.end == protocol::CutEnd::too_long) {
            platform->log("received invalid packet; length is too long;  " + std::to_string(cut.len) + "; closing");
            close_reason = "refused packet (too long)";
            close();
            return;
        }
        if (!hooked || (self && self.use_count() == 1)) return;
        pos = std::min(pos, pending.size());
        if (pos > 0) pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(pos));
        // More of the stream waits with the platform: on, while the budget
        // lasts and the last round took or handed on anything.
        if (held || !socket || socket->available() == 0 || (pos == 0 && n == 0)) return;
    }
}
