// Connections from the trusted proxies: each must open with a PROXY header
// (sv_proxy.hpp) within its time; the player it names is then the one every
// port's admission, log and metrics see. A connection from any other
// address is served as it is, and a PROXY header from it is bad bytes.
#include <algorithm>

#include "server/sv_net.hpp"

namespace sv {

Arrival arrivalOf(const tcp::socket& s) {
    asio::error_code ec;
    auto ep = s.remote_endpoint(ec);
    Arrival a;
    a.addr = ec ? std::string("?") : ep.address().to_string();
    a.peer = ec ? a.addr : a.addr + ":" + std::to_string(ep.port());
    return a;
}

bool GameServer::Impl::trustedPeer(const tcp::socket& s) const {
    if (trusted.empty()) return false;
    asio::error_code ec;
    auto ep = s.remote_endpoint(ec);
    if (ec) return false;
    auto ip = ep.address();
    for (const proxy::Cidr& c : trusted) {
        bool in = false;
        if (ip.is_v4()) {
            auto b = ip.to_v4().to_bytes();
            in = c.has(b);
        } else {
            auto b = ip.to_v6().to_bytes();
            in = c.has(b);
        }
        if (in) return true;
    }
    return false;
}

void GameServer::Impl::greet(tcp::socket s, Port port) {
    if (!trustedPeer(s)) {
        if (port == Port::http) admitHttp(std::move(s));
        else admit(std::move(s), port == Port::ping ? ConnKind::ping : ConnKind::game);
        return;
    }
    size_t open_now = 0;
    for (auto& w : proxy_waits) open_now += !w->closed;
    if (open_now >= static_cast<size_t>(std::max(1, cfg.max_proxy_waiting))) {
        for (auto& w : proxy_waits) {  // the oldest makes room
            if (w->closed) continue;
            metrics.refused(Refusal::pools_full);
            w->close("making room for a newer proxy connection");
            break;
        }
    }
    auto w = std::make_shared<ProxyWait>(this, std::move(s));
    w->port = port;
    w->from = arrivalOf(w->sock).peer;
    w->opened_ms = now();
    proxy_waits.push_back(w);
    w->readMore();
}

void ProxyWait::readMore() {
    auto self = shared_from_this();
    sock.async_read_some(asio::buffer(rd), [self](const asio::error_code& ec, size_t n) { self->onRead(ec, n); });
}

void ProxyWait::onRead(const asio::error_code& ec, size_t n) {
    if (closed) return;
    if (ec) {
        refuse(got.empty() ? "closed before its PROXY header" : "PROXY header cut short");
        return;
    }
    srv->metrics.received(n);
    got.insert(got.end(), rd.begin(), rd.begin() + static_cast<ptrdiff_t>(n));
    proxy::Header h = proxy::parse(got);
    if (h.verdict == proxy::Verdict::more) {
        readMore();
        return;
    }
    if (h.verdict == proxy::Verdict::bad) {
        refuse(std::string("bad PROXY header: ") + h.why);
        return;
    }
    Arrival a;
    if (h.local) {
        a = arrivalOf(sock);
    } else {
        a.addr = h.addr;
        a.peer = (h.addr.find(':') != std::string::npos ? "[" + h.addr + "]" : h.addr) + ":" + std::to_string(h.port);
    }
    a.proxied = true;
    a.early.assign(got.begin() + static_cast<ptrdiff_t>(h.size), got.end());
    std::vector<uint8_t>().swap(got);
    closed = true;
    srv->log(from + " (proxy): v" + std::to_string(h.version) + " header for " + a.peer);
    if (port == Port::http) srv->admitHttpFrom(std::move(sock), std::move(a));
    else srv->admitFrom(std::move(sock), port == Port::ping ? ConnKind::ping : ConnKind::game, std::move(a));
}

void ProxyWait::refuse(const std::string& why) {
    if (closed) return;
    srv->metrics.refused(Refusal::bad_header);
    close(why);
}

void ProxyWait::close(const std::string& why) {
    if (closed) return;
    closed = true;
    srv->log(from + " (proxy): " + why);
    asio::error_code ec;
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    std::vector<uint8_t>().swap(got);
}

// ---- WebSockets on the HTTP port ------------------------------------------------

void GameServer::Impl::handOver(HttpConn& h, ConnKind kind) {
    Arrival a;
    a.addr = h.addr;
    a.peer = h.peer;
    a.proxied = h.proxied;
    a.early.assign(h.req.begin(), h.req.end());  // the upgrade request, for the WebSocket's handshake
    // No read of the HTTP side waits on the socket (it calls this from the
    // end of its one read, or before its first): the pending operations of
    // an asio socket move with it, and such a read would take the game's bytes.
    tcp::socket s = std::move(h.sock);
    h.close(std::string());  // its place among the HTTP connections; the socket goes on
    log(a.peer + " (HTTP): WebSocket to " + (kind == ConnKind::ping ? "the ping probe" : "the game"));
    admitFrom(std::move(s), kind, std::move(a));
}

}  // namespace sv
