// Sockets in the browser: a binary WebSocket (ws://HOST:PORT/, or through
// the page's own host on an https page: web_address.hpp) carries the same
// byte stream a TCP connection would. Every message received is
// appended to the bytes available, whatever its size; the framing above
// cuts packets out of them as it does from TCP, so message boundaries need
// not match packets.
#include <emscripten/websocket.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/web_platform.hpp"

namespace {

class WebSocketConnection : public TcpSocket {
public:
    explicit WebSocketConnection(WebPlatform& p) : platform_(p) {}
    ~WebSocketConnection() override { close(); }

    void connect(const std::string& host, int port) override {
        close();
        std::string url = web_address::socketUrl(platform_.page(), host, port);
        EmscriptenWebSocketCreateAttributes a;
        emscripten_websocket_init_create_attributes(&a);
        a.url = url.c_str();
        a.protocols = nullptr;
        a.createOnMainThread = EM_TRUE;
        EMSCRIPTEN_WEBSOCKET_T ws = emscripten_websocket_new(&a);
        if (ws <= 0) {
            // A malformed address throws in the browser: an error, as a refused connection is.
            if (on_error) on_error("websocket: cannot open " + url);
            return;
        }
        socket_ = ws;
        emscripten_websocket_set_onopen_callback(socket_, this, onOpen);
        emscripten_websocket_set_onmessage_callback(socket_, this, onMessage);
        emscripten_websocket_set_onerror_callback(socket_, this, onError);
        emscripten_websocket_set_onclose_callback(socket_, this, onClose);
    }

    size_t available() const override { return received_.size(); }

    size_t read(uint8_t* dst, size_t n) override {
        n = std::min(n, received_.size());
        std::copy(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n), dst);
        received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }

    bool write(const uint8_t* src, size_t n) override {
        if (socket_ <= 0 || !open_) return false;
        if (n == 0) return true;
        return emscripten_websocket_send_binary(socket_, const_cast<uint8_t*>(src), static_cast<uint32_t>(n)) ==
               EMSCRIPTEN_RESULT_SUCCESS;
    }

    void close() override {
        if (socket_ > 0) {
            emscripten_websocket_close(socket_, 1000, "");
            emscripten_websocket_delete(socket_);  // drops the handlers: no events after this
        }
        socket_ = 0;
        open_ = false;
        received_.clear();
    }

private:
    static EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* ud) {
        auto* s = static_cast<WebSocketConnection*>(ud);
        s->open_ = true;
        if (s->on_connect) s->on_connect();
        return EM_TRUE;
    }
    static EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* e, void* ud) {
        auto* s = static_cast<WebSocketConnection*>(ud);
        if (e->isText || e->numBytes == 0) return EM_TRUE;  // the game speaks binary only
        s->received_.insert(s->received_.end(), e->data, e->data + e->numBytes);
        if (s->on_data) s->on_data();
        return EM_TRUE;
    }
    static EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void* ud) {
        auto* s = static_cast<WebSocketConnection*>(ud);
        if (s->on_error) s->on_error("websocket error");
        return EM_TRUE;
    }
    static EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* e, void* ud) {
        auto* s = static_cast<WebSocketConnection*>(ud);
        // The server's close frame says why (1006: the connection ended without one).
        std::string why(e->reason, strnlen(e->reason, sizeof e->reason));
        s->platform_.log("websocket closed, code " + std::to_string(e->code) + (why.empty() ? "" : ": " + why));
        s->open_ = false;
        if (s->on_close) s->on_close();
        return EM_TRUE;
    }

    WebPlatform& platform_;
    EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
    bool open_ = false;
    std::deque<uint8_t> received_;
};

}  // namespace

std::unique_ptr<TcpSocket> WebPlatform::newSocket() { return std::make_unique<WebSocketConnection>(*this); }
