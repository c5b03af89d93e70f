// websocketpp's server role on its iostream-free core configuration: we
// hand it the socket's bytes and it hands back frames to write.
//
// This one file is compiled as C++17: websocketpp 0.8.2 does not compile as
// C++20 (template-ids on its constructors and destructors).
#include "server/sv_websocket.hpp"

#include <websocketpp/config/core.hpp>
#include <websocketpp/server.hpp>

#include <algorithm>

namespace sv {

namespace {

// The core configuration, with limits of our own.
struct WsConfig : websocketpp::config::core {
    typedef WsConfig type;
    static const size_t max_http_body_size = 0;       // an upgrade request has no body
};

using WsServer = websocketpp::server<WsConfig>;

}  // namespace

struct WsStream::Impl {
    WsServer ep;
    WsServer::connection_ptr con;
    bool open = false;
    bool failed = false;
    bool close_sent = false;  // by us, through close()
    std::string why;
    WsStream* self = nullptr;
    // Frame headers, read beside websocketpp: they begin after the blank
    // line that ends the upgrade request.
    int head_end = 0;       // bytes of "\r\n\r\n" matched; 4 once the request's head is over
    uint8_t hdr[14] = {};   // the frame header so far
    size_t hdr_n = 0;
    size_t hdr_need = 2;    // its whole length, known once its second byte has come
    uint64_t skip = 0;      // payload bytes of the current frame still to pass

    void fail(const std::string& w) {
        if (failed) return;
        failed = true;
        why = w;
    }

    // Frames in these bytes that carry no game bytes: control frames
    // (opcode 8 and up) and frames with an empty payload.
    size_t countEmpty(const uint8_t* p, size_t n) {
        size_t i = 0, empty = 0;
        static const char end[4] = {'\r', '\n', '\r', '\n'};
        while (i < n && head_end < 4) {
            char c = static_cast<char>(p[i++]);
            head_end = c == end[head_end] ? head_end + 1 : c == '\r' ? 1 : 0;
        }
        while (i < n) {
            if (skip > 0) {
                uint64_t k = std::min<uint64_t>(skip, n - i);
                skip -= k;
                i += static_cast<size_t>(k);
                continue;
            }
            hdr[hdr_n++] = p[i++];
            if (hdr_n == 2) {
                size_t len7 = hdr[1] & 0x7f;
                hdr_need = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + ((hdr[1] & 0x80) ? 4 : 0);
            }
            if (hdr_n < 2 || hdr_n < hdr_need) continue;
            uint64_t len = hdr[1] & 0x7f;
            if (len >= 126) {
                size_t bytes = len == 126 ? 2 : 8;
                len = 0;
                for (size_t b = 0; b < bytes; ++b) len = len << 8 | hdr[2 + b];
            }
            if ((hdr[0] & 0x0f) >= 8 || len == 0) ++empty;
            skip = len;
            hdr_n = 0;
            hdr_need = 2;
        }
        return empty;
    }

    // Why the connection ended, in its own words.
    std::string closeReason() const {
        auto code = con->get_remote_close_code();
        if (!con->get_ec() && code != websocketpp::close::status::abnormal_close) {
            std::string r = "websocket closed by the client (code " + std::to_string(code);
            if (!con->get_remote_close_reason().empty()) r += ", \"" + con->get_remote_close_reason() + "\"";
            return r + ")";
        }
        return "websocket: " + con->get_ec().message();
    }
};

WsStream::WsStream(size_t max_message) : im(std::make_unique<Impl>()) {
    im->self = this;
    Impl* I = im.get();
    I->ep.clear_access_channels(websocketpp::log::alevel::all);
    I->ep.clear_error_channels(websocketpp::log::elevel::all);
    I->ep.set_user_agent("kriddle-server");
    I->ep.set_max_message_size(max_message);
    I->ep.set_open_handler([I](websocketpp::connection_hdl) { I->open = true; });
    I->ep.set_fail_handler([I](websocketpp::connection_hdl) {
        I->fail("websocket handshake: " + I->con->get_ec().message());
    });
    I->ep.set_close_handler([I](websocketpp::connection_hdl) { I->fail(I->closeReason()); });
    I->ep.set_message_handler([I](websocketpp::connection_hdl, WsServer::message_ptr m) {
        if (m->get_opcode() != websocketpp::frame::opcode::binary) {
            I->fail("websocket text message");
            return;
        }
        const std::string& s = m->get_payload();
        if (!s.empty() && I->self->on_bytes)
            I->self->on_bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    });
    I->con = I->ep.get_connection();
    I->con->set_write_handler([I](websocketpp::connection_hdl, const char* d, size_t n) {
        if (I->self->on_write) I->self->on_write(reinterpret_cast<const uint8_t*>(d), n);
        return std::error_code();
    });
    I->con->start();
}

WsStream::~WsStream() {
    // No handler may reach a half-destroyed stream.
    if (im && im->con) {
        im->con->set_write_handler(nullptr);
        // The read the connection waits for holds the connection itself:
        // ended, it lets the connection go (else every connection closed
        // mid-handshake or while open stays in memory).
        im->con->fatal_error();
    }
}

bool WsStream::feed(const uint8_t* p, size_t n) {
    if (im->failed) return false;
    size_t empty = im->countEmpty(p, n);
    if (empty > 0 && on_frames && !on_frames(empty)) {
        im->fail("flood of " + std::to_string(empty) + " frames without game bytes");
        return false;
    }
    size_t at = 0;
    while (at < n && !im->failed) {
        size_t took = im->con->read_some(reinterpret_cast<const char*>(p + at), n - at);
        if (took == 0) break;
        at += took;
    }
    auto state = im->con->get_state();
    if (!im->failed && state == websocketpp::session::state::closing && !im->close_sent) {
        // websocketpp ended it (a protocol error, a message too long) and
        // has written its close frame.
        im->fail("websocket: " + im->con->get_local_close_reason() + " (code " +
                 std::to_string(im->con->get_local_close_code()) + ")");
    }
    if (!im->failed && state == websocketpp::session::state::closed) im->fail("websocket closed");
    return !im->failed;
}

void WsStream::close(uint16_t code, const std::string& reason) {
    if (!im->open || im->close_sent) return;
    if (im->con->get_state() != websocketpp::session::state::open) return;
    im->close_sent = true;
    websocketpp::lib::error_code ec;
    im->con->close(code, reason.substr(0, 123), ec);
}

void WsStream::send(const uint8_t* p, size_t n) {
    if (!im->open || im->failed || n == 0) return;
    websocketpp::lib::error_code ec = im->con->send(p, n, websocketpp::frame::opcode::binary);
    if (ec) im->fail("websocket send: " + ec.message());
}

bool WsStream::open() const { return im->open && !im->failed; }
const std::string& WsStream::why() const { return im->why; }

}  // namespace sv
