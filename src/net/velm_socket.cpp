// The framed socket: packets in, packets out, and the closing steps.
#include "net/velm_socket.hpp"

#include <algorithm>

VelmSocket::VelmSocket(Platform& p) : plat(&p) {
    onConnect = [this] { plat->log("need to override onConnect() function in a VelmSocket"); };
    onClose = [this] { plat->log("need to override onClose() function in a VelmSocket"); };
    onError = [this](const std::string&) { plat->log("need to override onError() function in a VelmSocket"); };

    x = p.newSocket();
    if (!x) {
        plat->log("what the...");
        return;
    }
    // The platform reports generic and I/O errors through the one error event.
    x->on_close = [this] { onClose_internal(); };
    x->on_connect = [this] { onConnect_internal(); };
    x->on_error = [this](const std::string& e) { onError_internal(e); };
    x->on_data = [this] { onPartialData(); };
    hal = true;
}

VelmSocket::~VelmSocket() {
    // Dropping the object drops the connection without a word to the owner.
    if (x) x->close();
}

void VelmSocket::connect(const std::string& host, int32_t port) {
    connecting = true;
    if (x) x->connect(host, port);
}

void VelmSocket::close() {
    auto self = weak_from_this().lock();  // the owner may drop us inside onClose
    connecting = false;
    did_connect = false;
    onClose_internal();
    if (x) x->close();  // silent, and it cannot fail in a way that matters here
}

void VelmSocket::send(const std::string& text) {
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

void VelmSocket::sendBytes(const uint8_t* payload, size_t n) {
    if (n >= max_send) {
        plat->log("tried sending invalid packet; length is too long;  " + std::to_string(n));
        return;
    }
    int32_t w = hbc;
    if (!protocol::validWidth(w)) {
        plat->log("tried sending invalid packet; header width is " + std::to_string(w));
        return;
    }
    // A length that does not fit its header would corrupt the stream.
    if (!protocol::fitsHeader(n, w)) {
        plat->log("tried sending invalid packet; length is too long for a " + std::to_string(w) +
                  "-byte header;  " + std::to_string(n));
        return;
    }
    sbuf.clear();
    protocol::putPacket(sbuf, payload, n, w);
    bool ok = !x || x->write(sbuf.data(), sbuf.size());
    if (sbuf.capacity() > 65536) std::vector<uint8_t>().swap(sbuf);  // don't keep a huge one
    if (!ok) close();
}

void VelmSocket::onConnect_internal() {
    auto self = weak_from_this().lock();
    rx_mtm = plat->now();
    connecting = false;
    did_connect = true;
    onConnect();
}

void VelmSocket::onError_internal(const std::string& event) {
    auto self = weak_from_this().lock();
    connecting = false;
    did_connect = false;
    onError(event);
    if (x) x->close();
    onClose_internal();
}

void VelmSocket::onClose_internal() {
    auto self = weak_from_this().lock();
    connecting = false;
    did_connect = false;
    if (hal) {
        hal = false;
        if (x) {
            x->on_close = nullptr;
            x->on_connect = nullptr;
            x->on_error = nullptr;
            x->on_data = nullptr;
        }
    }
    onClose();
}

void VelmSocket::onPartialData() {
    auto self = weak_from_this().lock();  // a receive handler may drop us
    if (!x || !hal) return;
    for (;;) {
        // Take from the platform only what the next packets need: a little
        // read-ahead, or the whole of a packet longer than that. Whatever
        // waits beyond stays with the platform, which then stops reading, so
        // a fast sender is held back instead of filling memory.
        size_t n = x->available();
        if (n > 0) rx_mtm = plat->now();
        size_t want = read_ahead;
        if (protocol::validWidth(hbc) && pba.size() >= static_cast<size_t>(hbc)) {
            size_t len = protocol::readLength(pba.data(), hbc);
            if (len <= max_packet) want = std::max(want, static_cast<size_t>(hbc) + len);
        }
        n = std::min(n, pba.size() < want ? want - pba.size() : size_t{0});
        if (n > 0) {
            size_t old = pba.size();
            pba.resize(old + n);
            pba.resize(old + x->read(pba.data() + old, n));
        }
        if (pba.empty()) return;

        size_t pos = 0;
        bool held = false;  // the budget ran out
        // hbc is read afresh for every packet; once closed (by us or by a
        // handler) the object reports nothing more.
        auto cut = protocol::cutPackets(
            pba, pos, [this] { return hbc; }, max_packet,
            [&](const uint8_t* p, size_t len) {
                if (!more()) {
                    // Left for a later pump, header and all.
                    pos = static_cast<size_t>(p - pba.data()) - static_cast<size_t>(hbc);
                    held = true;
                    return false;
                }
                pkt.assign(p, p + len);
                receive(pkt);
                // An owner that let go of us hears nothing more.
                return hal && !(self && self.use_count() == 1);
            });
        if (cut.end == protocol::CutEnd::bad_width) {
            plat->log("invalid packet header width " + std::to_string(hbc) + "; closing");
            close_reason = "refused packet (header width)";
            close();
            return;
        }
        if (cut.end == protocol::CutEnd::too_long) {
            plat->log("received invalid packet; length is too long;  " + std::to_string(cut.len) + "; closing");
            close_reason = "refused packet (too long)";
            close();
            return;
        }
        if (!hal || (self && self.use_count() == 1)) return;
        pos = std::min(pos, pba.size());
        if (pos > 0) pba.erase(pba.begin(), pba.begin() + static_cast<ptrdiff_t>(pos));
        // More of the stream waits with the platform: on, while the budget
        // lasts and the last round took or handed on anything.
        if (held || !x || x->available() == 0 || (pos == 0 && n == 0)) return;
    }
}
