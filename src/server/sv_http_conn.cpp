// HTTP connections on the server's own loop: a few per address, each with
// one deadline for its whole request and reply and a cap on the request's
// size, so that slow or huge requests cannot hold the content files back.
//
// A reply goes out in slices of at most `slice` bytes, one write at a time,
// from the file's shared buffer: however many download the wasm, the loop
// copies a bounded amount between its other work (the tick among it), and
// no connection holds a copy of its own.
#include <algorithm>

#include "server/sv_net.hpp"

namespace sv {

namespace {

constexpr size_t slice = 64 * 1024;

}  // namespace

void GameServer::Impl::acceptHttp() {
    web.async_accept([this](const asio::error_code& ec, tcp::socket s) {
        if (stopping) return;
        if (ec) {
            log(std::string("HTTP accept: ") + ec.message());
            auto t = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(100));
            t->async_wait([this, t](const asio::error_code& e) {
                if (!e && !stopping) acceptHttp();
            });
            return;
        }
        greet(std::move(s), Port::http);
        acceptHttp();
    });
}

void GameServer::Impl::admitHttp(tcp::socket s, std::string* tap) {
    Arrival a = arrivalOf(s);
    admitHttpFrom(std::move(s), std::move(a), tap);
}

void GameServer::Impl::admitHttpFrom(tcp::socket s, Arrival a, std::string* tap) {
    asio::error_code ec;
    const std::string& addr = a.addr;
    if (http_per_addr[addr] >= cfg.http_per_address) {
        st.refused_address++;
        metrics.refused(Refusal::per_address);
        s.close(ec);
        return;
    }
    size_t open_now = 0;
    for (auto& h : https) open_now += !h->closed;
    if (open_now >= static_cast<size_t>(cfg.http_max_conns)) {
        // The one that went longest without progress makes room (the oldest
        // of those): a download that reads, however slowly, outlasts a crowd
        // that connects and never reads.
        HttpConn* stalest = nullptr;
        for (auto& h : https)
            if (!h->closed && (!stalest || h->progress_ms < stalest->progress_ms)) stalest = h.get();
        if (stalest) {
            st.evicted++;
            metrics.refused(Refusal::pools_full);
            stalest->close("making room for a newer request");
        }
    }
    auto h = std::make_shared<HttpConn>(this, std::move(s));
    h->addr = addr;
    h->peer = a.peer;
    h->proxied = a.proxied;
    h->tap = tap;
    ++http_per_addr[addr];
    https.push_back(h);
    http_peak = std::max(http_peak, static_cast<int32_t>(open_now + 1));
    h->start(a.early);
}

HttpConn::HttpConn(GameServer::Impl* s, tcp::socket so) : srv(s), sock(std::move(so)), deadline(s->io) {}

void HttpConn::start(const std::vector<uint8_t>& early) {
    opened_ms = progress_ms = srv->now();
    asio::error_code ec;
    if (srv->cfg.send_buffer > 0) sock.set_option(asio::socket_base::send_buffer_size(srv->cfg.send_buffer), ec);
    auto self = shared_from_this();
    // One deadline for the request line, the headers and the reply.
    deadline.expires_after(std::chrono::microseconds(static_cast<int64_t>(srv->cfg.http_deadline_ms * 1000)));
    deadline.async_wait([self](const asio::error_code& ec) {
        if (!ec) self->close(self->replying ? "reply too slow" : "request too slow");
    });
    // What came with a proxy's header is the request's beginning: taken
    // before the first read, which take() asks for when it wants more. A
    // connection has one read at a time: a second one, still waiting when
    // the socket is handed to the game as a WebSocket, would take the
    // browser's first frame there and drop it here.
    if (early.empty()) readMore();
    else take(reinterpret_cast<const char*>(early.data()), early.size());
}

void HttpConn::readMore() {
    if (tap) return;
    auto self = shared_from_this();
    sock.async_read_some(asio::buffer(rd), [self](const asio::error_code& ec, size_t n) { self->onRead(ec, n); });
}

void HttpConn::onRead(const asio::error_code& ec, size_t n) {
    if (closed) return;
    if (ec) {
        close("closed before the request ended");
        return;
    }
    progress_ms = srv->now();
    srv->metrics.received(n);
    take(rd.data(), n);
}

void HttpConn::take(const char* p, size_t n) {
    size_t cap = srv->cfg.http_max_request;
    req.append(p, std::min(n, cap + 1 - std::min(cap + 1, req.size())));
    if (!sniffed && !proxied) {
        // A proxy's header from an address we do not trust: bad bytes, answered
        // as any, and counted.
        auto looks = proxy::sniff({reinterpret_cast<const uint8_t*>(req.data()), req.size()});
        sniffed = looks != proxy::Looks::maybe;
        if (looks == proxy::Looks::yes) {
            srv->metrics.refused(Refusal::untrusted_proxy);
            srv->log(peer + " (HTTP): PROXY header from an untrusted address");
        }
    }
    size_t end = httpHeadEnd(req);
    if (end > 0 && end <= cap) {
        std::string_view head = std::string_view(req).substr(0, end);
        std::string_view ws = httpWebSocketPath(head);
        if (ws == "/game" || ws == "/ping") {
            srv->handOver(*this, ws == "/ping" ? ConnKind::ping : ConnKind::game);
            return;
        }
        answer(httpAnswer(head, srv->content));
    } else if (req.size() > cap) {
        answer(HttpResponse{httpStatus(431), nullptr});
    } else {
        readMore();
    }
}

void HttpConn::answer(HttpResponse r) {
    replying = true;
    std::string().swap(req);
    reply = std::move(r);
    sent = 0;
    auto self = shared_from_this();
    // A long reply (the browser client's wasm) would not reach a phone on a
    // slow link within the request's deadline: from here the reply has the
    // rest of that deadline or the time its size takes at the slowest rate
    // we wait for, whichever is longer.
    double left_ms = srv->cfg.http_deadline_ms - (srv->now() - opened_ms);
    double need_ms = static_cast<double>(reply.size()) * 1000 / std::max(1.0, srv->cfg.http_min_reply_rate);
    if (need_ms > left_ms) {
        deadline.expires_after(std::chrono::microseconds(static_cast<int64_t>(need_ms * 1000)));
        deadline.async_wait([self](const asio::error_code& ec) {
            if (!ec) self->close("reply too slow");
        });
    }
    if (tap) {
        tap->append(reply.text);
        if (reply.file) tap->append(*reply.file);
        reply = HttpResponse{};
        drain();
        return;
    }
    writeSlice();
}

// The next slice of the reply: the rest of the head, then the file.
void HttpConn::writeSlice() {
    if (closed) return;
    const std::string& text = reply.text;
    std::array<asio::const_buffer, 2> bufs{};
    size_t room = slice;
    size_t nb = 0;
    if (sent < text.size()) {
        size_t k = std::min(room, text.size() - sent);
        bufs[nb++] = asio::buffer(text.data() + sent, k);
        room -= k;
    }
    if (reply.file && room > 0) {
        size_t at = sent > text.size() ? sent - text.size() : 0;
        size_t k = std::min(room, reply.file->size() - at);
        if (k > 0) bufs[nb++] = asio::buffer(reply.file->data() + at, k);
    }
    if (nb == 0) {
        reply = HttpResponse{};
        drain();
        return;
    }
    writing = true;
    auto self = shared_from_this();
    sock.async_write_some(bufs, [self](const asio::error_code& ec, size_t n) {
        self->writing = false;
        self->srv->metrics.sent(n);
        if (self->closed) {
            self->reply = HttpResponse{};
            return;
        }
        if (ec) {
            self->close("write: " + ec.message());
            return;
        }
        self->sent += n;
        self->progress_ms = self->srv->now();
        self->writeSlice();
    });
}

// The reply is out: end our side, and read away what the client still sends
// (until it closes, or the deadline) so that closing cannot reset the reply
// before the client has read it.
void HttpConn::drain() {
    if (closed) return;
    asio::error_code ec;
    sock.shutdown(tcp::socket::shutdown_send, ec);
    if (tap) return;  // what the client sends after the reply is not read: whoever feeds it closes
    auto self = shared_from_this();
    sock.async_read_some(asio::buffer(rd), [self](const asio::error_code& e, size_t) {
        if (e) {
            self->close(std::string());
        } else {
            self->drain();
        }
    });
}

void HttpConn::close(const std::string& why) {
    if (closed) return;
    closed = true;
    if (!why.empty()) srv->log(peer + " (HTTP): " + why);
    asio::error_code ec;
    deadline.cancel();
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    if (auto it = srv->http_per_addr.find(addr); it != srv->http_per_addr.end() && --it->second <= 0)
        srv->http_per_addr.erase(it);
    std::string().swap(req);
    if (!writing) reply = HttpResponse{};  // else the write's end lets it go
}

}  // namespace sv
