// Game and ping connections: admission by address and pool, cutting packets,
// the login, flood control and the send queue.
#include <algorithm>

#include "protocol/framing.hpp"
#include "protocol/client_msgs.hpp"
#include "protocol/messages.hpp"
#include "protocol/wire.hpp"

#include "server/sv_net.hpp"

namespace sv {

// ---- admission ----------------------------------------------------------------

void GameServer::Impl::accept(tcp::acceptor& a, ConnKind kind) {
    a.async_accept([this, &a, kind](const asio::error_code& ec, tcp::socket s) {
        if (stopping) return;
        if (ec) {
            // Out of descriptors or the like: try again a little later, not in a busy loop.
            log(std::string("accept: ") + ec.message());
            auto t = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(100));
            t->async_wait([this, t, &a, kind](const asio::error_code& e) {
                if (!e && !stopping) accept(a, kind);
            });
            return;
        }
        greet(std::move(s), kind == ConnKind::ping ? Port::ping : Port::game);
        accept(a, kind);
    });
}

// A new connection is refused when its address already holds its share;
// when its pool (not logged in yet, or probes) is full, the oldest of that
// pool makes room. Players have their own limit, in the world's login.
void GameServer::Impl::admit(tcp::socket s, ConnKind kind, std::vector<uint8_t>* tap) {
    Arrival a = arrivalOf(s);
    admitFrom(std::move(s), kind, std::move(a), tap);
}

void GameServer::Impl::admitFrom(tcp::socket s, ConnKind kind, Arrival a, std::vector<uint8_t>* tap) {
    asio::error_code ec;
    const std::string& addr = a.addr;
    int32_t& here = per_addr[addr];
    if (here >= cfg.max_per_address) {
        st.refused_address++;
        metrics.refused(Refusal::per_address);
        s.close(ec);
        log(addr + ": refused, " + std::to_string(here) + " connections from this address");
        return;
    }
    int32_t& pool = kind == ConnKind::ping ? n_probes : n_waiting;
    int32_t cap = kind == ConnKind::ping ? cfg.max_probes : cfg.max_waiting;
    if (pool >= cap) {
        for (auto& o : conns) {
            if (o->closed || o->kind != kind || (kind == ConnKind::game && o->slot >= 0)) continue;
            st.evicted++;
            metrics.refused(Refusal::pools_full);
            o->drop("making room for a newer connection", ws_close::try_later);
            break;
        }
    }
    auto c = std::make_shared<Conn>(this, std::move(s));
    c->kind = kind;
    c->addr = addr;
    c->peer = a.peer;
    c->proxied = a.proxied;
    c->tap = tap;
    ++per_addr[addr];  // `here` may have moved with the drops above
    ++pool;
    conns.push_back(c);
    c->start();
    log(c->peer + (kind == ConnKind::ping ? " ping probe" : " connected"));
    if (!a.early.empty() && !c->closed) c->onData(a.early.data(), a.early.size());
}

// Connections past their time-outs: a login within its time, a probe answered and gone within its own.
void GameServer::Impl::expire(double t) {
    for (auto& c : conns) {
        if (c->flushing && t - c->closed_ms > 2000) {
            c->flushing = false;
            c->closeSocket();
        }
        if (c->closed) continue;
        if (c->waiting() && t - c->opened_ms > cfg.login_timeout_ms) {
            c->drop("no login in time");
        } else if (c->ping() && t - c->opened_ms > cfg.probe_timeout_ms) {
            c->drop("probe time-out");
        }
    }
    for (auto& w : proxy_waits)
        if (!w->closed && t - w->opened_ms > cfg.proxy_header_ms) w->refuse("no PROXY header in time");
}

// ---- one connection -----------------------------------------------------------

void Conn::start() {
    asio::error_code ec;
    sock.set_option(tcp::no_delay(true), ec);
    if (srv->cfg.send_buffer > 0) sock.set_option(asio::socket_base::send_buffer_size(srv->cfg.send_buffer), ec);
    opened_ms = tokens_ms = srv->now();
    tokens = srv->cfg.flood_burst;
    readMore();
}

void Conn::readMore() {
    if (tap) return;
    auto self = shared_from_this();
    sock.async_read_some(asio::buffer(rd), [self](const asio::error_code& ec, size_t n) { self->onRead(ec, n); });
}

void Conn::onRead(const asio::error_code& ec, size_t n) {
    if (closed) return;
    if (ec) {
        if (ec != asio::error::eof) drop("read: " + ec.message());
        else drop(ws ? "closed by the client without a close frame" : "closed by the client");
        return;
    }
    srv->metrics.received(n);
    onData(rd.data(), n);
    if (!closed) readMore();
}

void Conn::onData(const uint8_t* data, size_t n) {
    if (!first_bytes_seen) {
        first_bytes_seen = true;
        // No client of ours begins so (a raw length's high byte is 0, a
        // WebSocket's request "GET "): a proxy's header, not from a proxy we trust.
        if (!proxied && proxy::sniff({data, n}) != proxy::Looks::no) {
            srv->metrics.refused(Refusal::untrusted_proxy);
            drop("PROXY header from an untrusted address");
            return;
        }
        if (firstBytes(data, n)) return;
    }
    if (ws) {
        takeWebSocket(data, n);
        return;
    }
    packets(data, n);
}

void Conn::packets(const uint8_t* data, size_t n) {
    if (closed) return;
    double now = srv->now();
    in.insert(in.end(), data, data + n);
    size_t pos = 0;
    auto cut = protocol::cutPackets(
        in, pos, [this] { return header_width; }, srv->cfg.max_packet, [&](const uint8_t* p, size_t len) {
            // Flood control: a packet costs one token.
            if (!spend(now, 1)) {
                srv->st.dropped_bad++;
                srv->metrics.refused(Refusal::flood);
                drop("flood");
                return false;
            }
            packet(p, len);
            return !closed;
        });
    if (cut.end == protocol::CutEnd::too_long) {
        srv->st.dropped_bad++;
        srv->metrics.refused(Refusal::bad_packet);
        drop("packet of " + std::to_string(cut.len) + " bytes", ws_close::too_big);
    }
    if (closed) return;
    in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(std::min(pos, in.size())));
}

void Conn::packet(const uint8_t* p, size_t n) {
    if (ping()) {
        // The probe, answered by the same byte (4-byte headers on this port).
        static const std::vector<uint8_t> pong = [] {
            std::vector<uint8_t> payload;
            wire::Writer w(payload);
            protocol::Probe().write(w, 0);
            return protocol::packet(payload, protocol::kHeaderFirst);
        }();
        wire::Reader r(p, n);
        protocol::Probe probe;
        probe.read(r, 0);
        if (probe.ok) send(pong.data(), pong.size());
        return;
    }
    double now = srv->now();
    if (slot >= 0) {
        srv->world.clientMessage(slot, p, n, now);
        return;
    }
    wire::Reader r(p, n);
    protocol::Login login;
    login.read(r, 0);
    if (r.err || login.command != protocol::kLogin) {
        srv->st.dropped_bad++;
        srv->metrics.refused(Refusal::bad_packet);
        drop("no login");
        return;
    }
    if (srv->draining) {
        srv->metrics.refused(Refusal::draining);
        drop("draining: no new logins");
        return;
    }
    std::string nick(login.nick);
    slot = srv->world.login(static_cast<int32_t>(login.skin), nick, now, srv->scratch);
    if (slot < 0) {
        srv->metrics.refused(Refusal::pools_full);
        drop("server full", ws_close::try_later);
        return;
    }
    srv->n_waiting--;
    srv->player_count++;
    srv->metrics.loggedIn();
    // The set-up message still goes with the 4-byte header the client reads
    // it with; it announces version 8, and both sides then use 2 bytes.
    size_t len = srv->scratch.size();
    std::vector<uint8_t> header;
    protocol::putHeader(header, len, protocol::kHeaderFirst);
    send(header.data(), header.size());
    send(srv->scratch.data(), len);
    header_width = protocol::kHeaderShort;
    srv->log(peer + " logged in as slot " + std::to_string(slot));
}

void Conn::send(const uint8_t* p, size_t n) {
    if (ws) ws->send(p, n);
    else queue(p, n);
}

bool Conn::spend(double now, double n) {
    // Tokens come back at a steady rate, up to the burst.
    tokens = std::min(srv->cfg.flood_burst, tokens + (now - tokens_ms) * srv->cfg.flood_rate / 1000);
    tokens_ms = now;
    if (tokens < n) return false;
    tokens -= n;
    return true;
}

void Conn::queue(const uint8_t* p, size_t n) {
    if ((closed && !flushing) || n == 0) return;
    pending.insert(pending.end(), p, p + n);
    if (!flushing && pending.size() + writing.size() > srv->cfg.send_cap) {
        srv->st.dropped_slow++;
        drop("too slow: " + std::to_string(pending.size() + writing.size()) + " bytes unsent");
        return;
    }
    kick();
}

void Conn::kick() {
    if (busy || (closed && !flushing)) return;
    if (tap) {
        tap->insert(tap->end(), pending.begin(), pending.end());
        pending.clear();
    }
    if (pending.empty()) {
        if (flushing) {
            flushing = false;
            closeSocket();
        } else if (close_after_write) {
            drop("done", ws_close::normal);
        }
        return;
    }
    busy = true;
    writing.swap(pending);
    pending.clear();
    auto self = shared_from_this();
    asio::async_write(sock, asio::buffer(writing), [self](const asio::error_code& ec, size_t n) {
        self->busy = false;
        self->srv->metrics.sent(n);
        if (self->closed && !self->flushing) return;
        if (ec) {
            if (self->flushing) {
                self->flushing = false;
                self->closeSocket();
            } else {
                self->drop("write: " + ec.message());
            }
            return;
        }
        self->writing.clear();
        self->kick();
    });
}

void Conn::drop(const std::string& why, uint16_t ws_code) {
    if (closed) return;
    bool was_waiting = waiting();
    closed = true;
    closed_ms = srv->now();
    srv->log(peer + (ping() ? " (ping)" : "") + ": " + why);
    if (ping()) srv->n_probes--;
    if (was_waiting) srv->n_waiting--;
    if (auto it = srv->per_addr.find(addr); it != srv->per_addr.end() && --it->second <= 0) srv->per_addr.erase(it);
    if (slot >= 0) {
        srv->world.logout(slot, srv->now());
        srv->player_count--;
        slot = -1;
    }
    std::vector<uint8_t>().swap(in);
    if (ws) {
        // A browser is told why, in a close frame after what is on its way
        // (game bytes not yet started are left out when there are many: a
        // client that does not read would not get to the frame).
        if (pending.size() > 16 * 1024) pending.clear();  // whole frames: the one in flight is in `writing`
        flushing = true;
        ws->close(ws_code, why);
        if (srv->stopping && !tap) {
            // No more turns of the loop: what fits in the socket now, at once.
            asio::error_code ec;
            if (!busy && !pending.empty()) {
                sock.non_blocking(true, ec);
                if (!ec) sock.write_some(asio::buffer(pending), ec);
            }
        } else if (!pending.empty()) {
            kick();
            return;
        }
        flushing = false;
    }
    closeSocket();
}

void Conn::closeSocket() {
    asio::error_code ec;
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    std::vector<uint8_t>().swap(pending);
}

}  // namespace sv
