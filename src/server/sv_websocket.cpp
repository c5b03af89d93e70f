// websocketpp's server role on its iostream-free core configuration: we
// hand it the socket's bytes and it hands back frames to write.
//
// This one file is compiled as C++17: websocketpp 0.8.2 does not compile as
// C++20 (template-ids on its constructors and destructors).
#include "server/sv_websocket.hpp"

#include <websocketpp/config/core.hpp>
#include <websocketpp/server.hpp>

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
    std::string why;
    WsStream* self = nullptr;

    void fail(const std::string& w) {
        if (failed) return;
        failed = true;
        why = w;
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
    I->ep.set_close_handler([I](websocketpp::connection_hdl) { I->fail("websocket closed by the client"); });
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
    size_t at = 0;
    while (at < n && !im->failed) {
        size_t took = im->con->read_some(reinterpret_cast<const char*>(p + at), n - at);
        if (took == 0) break;
        at += took;
    }
    if (!im->failed && im->con->get_state() == websocketpp::session::state::closed) im->fail("websocket closed");
    return !im->failed;
}

void WsStream::send(const uint8_t* p, size_t n) {
    if (!im->open || im->failed || n == 0) return;
    websocketpp::lib::error_code ec = im->con->send(p, n, websocketpp::frame::opcode::binary);
    if (ec) im->fail("websocket send: " + ec.message());
}

bool WsStream::open() const { return im->open && !im->failed; }
const std::string& WsStream::why() const { return im->why; }

}  // namespace sv
