// The game server's sockets: the game port, the ping port, the HTTP content
// and the fixed-rate tick that drives the world.
#include "server/sv_server.hpp"

#include <httplib.h>
#include <time.h>

#include <asio.hpp>
#include <csignal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "net/word_test.hpp"
#include "server/sv_content.hpp"

namespace sv {

namespace {

using asio::ip::tcp;

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string readFile(const std::string& path, bool& ok) {
    std::ifstream f(path, std::ios::binary);
    ok = static_cast<bool>(f);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

// One TCP connection, game or ping: length-prefixed packets in, whole
// buffers out, one write in flight at a time.
struct Conn : std::enable_shared_from_this<Conn> {
    GameServer::Impl* srv;
    tcp::socket sock;
    bool ping = false;          // a ping probe connection
    int32_t slot = -1;          // the player, once logged in
    int32_t hbc = 4;            // header width of what the client sends next
    bool closed = false;
    bool close_after_write = false;
    std::array<uint8_t, 4096> rd{};
    std::vector<uint8_t> in;        // bytes not yet cut into packets
    std::vector<uint8_t> pending;   // bytes waiting for the socket
    std::vector<uint8_t> writing;   // the buffer in flight
    bool busy = false;
    double tokens = 0;              // flood allowance, packets
    double tokens_ms = 0;
    double opened_ms = 0;
    double active_ms = 0;
    std::string peer;

    Conn(GameServer::Impl* s, tcp::socket so) : srv(s), sock(std::move(so)) {}
    void start();
    void readMore();
    void onData(size_t n);
    void packet(const uint8_t* p, size_t n);
    void send(const uint8_t* p, size_t n);
    void kick();
    void drop(const std::string& why);
};

struct GameServer::Impl {
    ServerConfig cfg;
    World world;
    asio::io_context io;
    tcp::acceptor game{io}, pinger{io};
    asio::steady_timer timer{io};
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next_tick;
    std::vector<std::shared_ptr<Conn>> conns;
    std::vector<uint8_t> scratch;
    LongestDb db;
    bool have_db = false;
    TickStats st;
    std::thread thr;
    bool stopping = false;
    double last_status_ms = 0;

    httplib::Server http;
    std::thread http_thr;
    int32_t http_bound = -1;
    std::atomic<int32_t> player_count{0};
    std::string filters_text;
    std::vector<DirEntry> dir_entries;  // ours first; our activity is filled per request

    explicit Impl(ServerConfig c) : cfg(std::move(c)), world(cfg.world) {}

    double now() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    void log(const std::string& s) const {
        if (cfg.log) std::fprintf(stderr, "kriddle-server: %s\n", s.c_str());
    }

    bool open(std::string& err);
    void accept(tcp::acceptor& a, bool ping);
    void schedule();
    void tick();
    void halt();
    void stopHttp();
    asio::signal_set sigs{io};
    std::atomic<bool> http_done{false};
};

// ---- connections ------------------------------------------------------------

void Conn::start() {
    asio::error_code ec;
    sock.set_option(tcp::no_delay(true), ec);
    if (srv->cfg.send_buffer > 0) sock.set_option(asio::socket_base::send_buffer_size(srv->cfg.send_buffer), ec);
    auto ep = sock.remote_endpoint(ec);
    peer = ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
    opened_ms = active_ms = tokens_ms = srv->now();
    tokens = srv->cfg.flood_burst;
    readMore();
}

void Conn::readMore() {
    auto self = shared_from_this();
    sock.async_read_some(asio::buffer(rd), [self](const asio::error_code& ec, size_t n) {
        if (self->closed) return;
        if (ec) {
            self->drop(ec == asio::error::eof ? "closed by the client" : "read: " + ec.message());
            return;
        }
        self->onData(n);
        if (!self->closed) self->readMore();
    });
}

void Conn::onData(size_t n) {
    double now = srv->now();
    active_ms = now;
    in.insert(in.end(), rd.begin(), rd.begin() + static_cast<ptrdiff_t>(n));
    size_t pos = 0;
    while (!closed) {
        size_t w = static_cast<size_t>(hbc);
        if (pos + w > in.size()) break;
        uint32_t len = 0;
        for (size_t i = 0; i < w; ++i) len = (len << 8) | in[pos + i];
        if (len > srv->cfg.max_packet) {
            srv->st.dropped_bad++;
            drop("packet of " + std::to_string(len) + " bytes");
            return;
        }
        if (pos + w + len > in.size()) break;
        // Flood control: a packet costs one token; tokens come back at a steady rate.
        tokens = std::min(srv->cfg.flood_burst, tokens + (now - tokens_ms) * srv->cfg.flood_rate / 1000);
        tokens_ms = now;
        if (tokens < 1) {
            srv->st.dropped_bad++;
            drop("flood");
            return;
        }
        tokens -= 1;
        pos += w;
        if (len > 0) packet(in.data() + pos, len);
        pos += len;
    }
    if (closed) return;
    in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(std::min(pos, in.size())));
}

void Conn::packet(const uint8_t* p, size_t n) {
    if (ping) {
        // The probe: one byte 112, answered by the same byte.
        static const uint8_t pong[5] = {0, 0, 0, 1, 112};
        if (p[0] == 112) send(pong, 5);
        return;
    }
    double now = srv->now();
    if (slot >= 0) {
        srv->world.clientMessage(slot, p, n, now);
        return;
    }
    // Login: [u8 115 "s"][u8 protocol][u8 skin][nickname bytes]
    if (n < 3 || p[0] != 115) {
        srv->st.dropped_bad++;
        drop("no login");
        return;
    }
    std::string nick(reinterpret_cast<const char*>(p + 3), n - 3);
    slot = srv->world.login(p[2], nick, now, srv->scratch);
    if (slot < 0) {
        drop("server full");
        return;
    }
    srv->player_count = srv->player_count + 1;
    // The set-up message still goes with the 4-byte header the client reads
    // it with; it announces version 8, and both sides then use 2 bytes.
    size_t len = srv->scratch.size();
    uint8_t hdr[4] = {0, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    send(hdr, 4);
    send(srv->scratch.data(), len);
    hbc = 2;
    srv->log(peer + " logged in as slot " + std::to_string(slot));
}

void Conn::send(const uint8_t* p, size_t n) {
    if (closed || n == 0) return;
    pending.insert(pending.end(), p, p + n);
    if (pending.size() + writing.size() > srv->cfg.send_cap) {
        srv->st.dropped_slow++;
        drop("too slow: " + std::to_string(pending.size() + writing.size()) + " bytes unsent");
        return;
    }
    kick();
}

void Conn::kick() {
    if (busy || closed) return;
    if (pending.empty()) {
        if (close_after_write) drop("done");
        return;
    }
    busy = true;
    writing.swap(pending);
    pending.clear();
    auto self = shared_from_this();
    asio::async_write(sock, asio::buffer(writing), [self](const asio::error_code& ec, size_t) {
        self->busy = false;
        if (self->closed) return;
        if (ec) {
            self->drop("write: " + ec.message());
            return;
        }
        self->writing.clear();
        self->kick();
    });
}

void Conn::drop(const std::string& why) {
    if (closed) return;
    closed = true;
    srv->log(peer + (ping ? " (ping)" : "") + ": " + why);
    asio::error_code ec;
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
    if (slot >= 0) {
        srv->world.logout(slot, srv->now());
        srv->player_count = srv->player_count - 1;
        slot = -1;
    }
    std::vector<uint8_t>().swap(pending);
    std::vector<uint8_t>().swap(in);
}

// ---- the server ---------------------------------------------------------------

bool GameServer::Impl::open(std::string& err) {
    asio::error_code ec;
    auto addr = asio::ip::make_address(cfg.bind, ec);
    if (ec) {
        err = "bad bind address " + cfg.bind;
        return false;
    }
    auto listen = [&](tcp::acceptor& a, int32_t port, const char* what) {
        tcp::endpoint ep(addr, static_cast<unsigned short>(port));
        a.open(ep.protocol(), ec);
        if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) a.bind(ep, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) err = std::string("cannot open the ") + what + " port " + std::to_string(port) + ": " + ec.message();
        return !ec;
    };
    if (!listen(game, cfg.game_port, "game") || !listen(pinger, cfg.ping_port, "ping")) return false;

    if (!cfg.filter_file.empty()) {
        bool ok = false;
        filters_text = readFile(cfg.filter_file, ok);
        if (!ok) {
            err = "cannot read the filter file " + cfg.filter_file;
            return false;
        }
        word_test::parseLists(filters_text, world.flt_a, world.flt_g, world.flt_w);
    }
    if (!cfg.db_path.empty()) {
        if (!db.open(cfg.db_path, err)) {
            err = "database " + cfg.db_path + ": " + err;
            return false;
        }
        have_db = true;
        if (auto l = db.load(world.today())) world.longest = *l;
    }
    world.on_longest = [this](const Longest& l) {
        if (have_db && !db.save(l)) log("could not store the day's longest");
    };

    if (cfg.http_port >= 0) {
        DirEntry self;
        self.ip = cfg.public_address.empty() ? cfg.bind : cfg.public_address;
        if (self.ip == "0.0.0.0") {
            std::fprintf(stderr, "kriddle-server: listed as 127.0.0.1; give --public-address for other machines\n");
            self.ip = "127.0.0.1";
        }
        DirEntry probe;
        if (!parseDirEntry(self.ip + ":10", probe)) {
            err = "the server list needs an IPv4 address, not " + self.ip + " (see --public-address)";
            return false;
        }
        self.port = game.local_endpoint().port();
        self.cluster = cfg.cluster;
        dir_entries.push_back(self);
        dir_entries.insert(dir_entries.end(), cfg.peers.begin(), cfg.peers.end());
        http.Get("/i33628.txt", [this](const httplib::Request&, httplib::Response& res) {
            std::vector<DirEntry> e = dir_entries;
            e[0].activity = player_count.load();
            res.set_content(encodeDirectory(e, cfg.directory_shift), "text/plain");
        });
        http.Get("/filters.txt", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(filters_text, "text/plain");
        });
        http.set_read_timeout(5, 0);
        http.set_write_timeout(5, 0);
        http.set_payload_max_length(4096);
        if (cfg.http_port == 0) {
            http_bound = http.bind_to_any_port(cfg.bind);
        } else {
            http_bound = http.bind_to_port(cfg.bind, cfg.http_port) ? cfg.http_port : -1;
        }
        if (http_bound <= 0) {
            err = "cannot open the HTTP port " + std::to_string(cfg.http_port);
            return false;
        }
    }
    accept(game, false);
    accept(pinger, true);
    next_tick = std::chrono::steady_clock::now();
    schedule();
    return true;
}

void GameServer::Impl::accept(tcp::acceptor& a, bool is_ping) {
    a.async_accept([this, &a, is_ping](const asio::error_code& ec, tcp::socket s) {
        if (stopping) return;
        if (ec) {
            // Out of descriptors or the like: try again a little later, not in a busy loop.
            log(std::string("accept: ") + ec.message());
            auto t = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(100));
            t->async_wait([this, t, &a, is_ping](const asio::error_code& e) {
                if (!e && !stopping) accept(a, is_ping);
            });
            return;
        }
        // Connections that have not logged in yet count too: no more than
        // the players allowed and a margin.
        if (conns.size() >= static_cast<size_t>(world.cfg.max_players) + 128) {
            asio::error_code ignore;
            s.close(ignore);
            log("connection refused: too many connections");
        } else {
            auto c = std::make_shared<Conn>(this, std::move(s));
            c->ping = is_ping;
            conns.push_back(c);
            c->start();
            log(c->peer + (is_ping ? " ping probe" : " connected"));
        }
        accept(a, is_ping);
    });
}

// Ticks at a fixed rate; a server that fell far behind starts counting afresh.
void GameServer::Impl::schedule() {
    auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(world.cfg.tick_ms));
    next_tick += step;
    auto now = std::chrono::steady_clock::now();
    if (next_tick < now - 5 * step) next_tick = now;
    timer.expires_at(next_tick);
    timer.async_wait([this](const asio::error_code& ec) {
        if (ec || stopping) return;
        tick();
        schedule();
    });
}

void GameServer::Impl::tick() {
    double c0 = cpuMs();
    auto w0 = std::chrono::steady_clock::now();
    double t = now();
    world.tick(t);
    world.flush(t);
    int32_t players = 0;
    for (auto& c : conns) {
        if (c->closed) continue;
        if (c->slot >= 0) {
            ++players;
            Player& p = world.players[static_cast<size_t>(c->slot)];
            st.bytes_out += p.out.size();
            p.bytes_out += p.out.size();
            c->send(p.out.data(), p.out.size());
            p.out.clear();
            if (p.out.capacity() > 256 * 1024) std::vector<uint8_t>().swap(p.out);
            if (!c->closed && p.want_close) {
                c->close_after_write = true;
                c->kick();
            }
        } else if (!c->ping && t - c->opened_ms > cfg.login_timeout_ms) {
            c->drop("no login in time");
        } else if (c->ping && t - c->active_ms > cfg.ping_idle_ms) {
            c->drop("idle");
        }
    }
    conns.erase(std::remove_if(conns.begin(), conns.end(), [](const auto& c) { return c->closed && !c->busy; }),
                conns.end());
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
    if (st.ticks == 0 && st.wall_ms == 0) st.players = 0;
    st.ticks++;
    st.wall_ms += ms;
    st.cpu_ms += cpuMs() - c0;
    st.max_ms = std::max(st.max_ms, ms);
    st.over_budget += ms > world.cfg.tick_ms;
    st.players = players;
    // Now and then, with --log, how the arena is doing.
    if (cfg.log && t - last_status_ms >= 30000) {
        last_status_ms = t;
        char line[160];
        std::snprintf(line, sizeof line, "players %d, snakes %zu, food %zu, tick %.2f ms of %.0f (max %.2f)", players,
                      world.liveSnakes(), world.food_count, st.wall_ms / static_cast<double>(st.ticks), world.cfg.tick_ms,
                      st.max_ms);
        log(line);
    }
}

// ---- the public face ----------------------------------------------------------

GameServer::GameServer(ServerConfig cfg) : impl(std::make_unique<Impl>(std::move(cfg))) {}

GameServer::~GameServer() { stop(); }

bool GameServer::open(std::string& err) { return impl->open(err); }

void GameServer::Impl::halt() {
    if (stopping) return;
    stopping = true;
    asio::error_code ec;
    timer.cancel();
    sigs.cancel(ec);
    game.close(ec);
    pinger.close(ec);
    for (auto& c : conns) c->drop("server stopping");
    io.stop();
}

// The HTTP service may not have started listening yet when asked to stop:
// ask again until its thread is done.
void GameServer::Impl::stopHttp() {
    if (!http_thr.joinable()) return;
    while (!http_done) {
        if (http.is_running()) http.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    http_thr.join();
}

void GameServer::run(bool on_signals) {
    if (on_signals) {
        impl->sigs.add(SIGINT);
        impl->sigs.add(SIGTERM);
        impl->sigs.async_wait([this](const asio::error_code& ec, int) {
            if (!ec) impl->halt();
        });
    }
    if (impl->http_bound > 0) {
        impl->http_thr = std::thread([this] {
            impl->http.listen_after_bind();
            impl->http_done = true;
        });
    }
    impl->io.run();
    impl->stopHttp();
}

void GameServer::startThread() {
    impl->thr = std::thread([this] { run(false); });
}

void GameServer::stop() {
    if (!impl || !impl->thr.joinable()) return;
    asio::post(impl->io, [this] { impl->halt(); });
    impl->thr.join();
}

int32_t GameServer::gamePort() const {
    asio::error_code ec;
    return impl->game.local_endpoint(ec).port();
}
int32_t GameServer::pingPort() const {
    asio::error_code ec;
    return impl->pinger.local_endpoint(ec).port();
}
int32_t GameServer::httpPort() const { return impl->http_bound; }

void GameServer::call(const std::function<void(World&)>& f) {
    std::promise<void> done;
    asio::post(impl->io, [&] {
        f(impl->world);
        done.set_value();
    });
    done.get_future().wait();
}

TickStats GameServer::stats(bool clear) {
    TickStats r;
    std::promise<void> done;
    asio::post(impl->io, [&] {
        r = impl->st;
        r.thread_cpu_ms = cpuMs();
        if (clear) impl->st.clear();
        done.set_value();
    });
    done.get_future().wait();
    return r;
}

}  // namespace sv
