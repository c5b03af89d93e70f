// The game server's sockets: the game port, the ping port, the HTTP content
// and the fixed-rate tick that drives the world.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <csignal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "net/word_test.hpp"
#include "server/sv_web.hpp"
#include "server/sv_net.hpp"

namespace sv {

namespace {

// CPU time of the calling thread only; time spent asleep or in other threads is not in it. Two
// readings can be compared only when both come from the same thread.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// ok tells whether the file could be opened, so an empty file gives ok with an empty string.
std::string readFile(const std::string& path, bool& ok) {
    std::ifstream f(path, std::ios::binary);
    ok = static_cast<bool>(f);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

// ---- the server ---------------------------------------------------------------

bool GameServer::Impl::open(std::string& err) {
    // Sets everything up in order and returns false with the reason in err at the first failure.
    // The listening sockets come first because the server list and the web files need the ports
    // really bound. Connections to them queue in the system, and their handlers run only once the
    // loop does.
    asio::error_code ec;
    auto addr = asio::ip::make_address(cfg.bind, ec);
    if (ec) {
        err = "bad bind address " + cfg.bind;
        return false;
    }
    trusted.clear();
    for (const std::string& t : cfg.trusted_proxies) {
        proxy::Cidr c;
        if (!proxy::parseCidr(t, c)) {
            err = "a trusted proxy is an address or an address range (CIDR), not " + t;
            return false;
        }
        trusted.push_back(c);
    }
    // Each step runs only if the one before it succeeded, so ec keeps the first error for the
    // message. Port 0 lets the system choose, which is why the code below asks local_endpoint()
    // for the number.
    auto listen = [&](tcp::acceptor& a, int32_t port, const char* what, const char* flag) {
        tcp::endpoint ep(addr, static_cast<unsigned short>(port));
        a.open(ep.protocol(), ec);
        if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) a.bind(ep, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) err = std::string("cannot open the ") + what + " port " + std::to_string(port) + ": " + ec.message();
        // Ports below 1024 (the ping port's 81) need root or the capability.
        if (ec == asio::error::access_denied && port > 0 && port < 1024)
            err += std::string(": use ") + flag + " or give the binary CAP_NET_BIND_SERVICE";
        return !ec;
    };
    // -1 is what the tests for http_port >= 0 below take as no HTTP at all.
    if (cfg.ping_only) cfg.http_port = -1;
    bool arena = !cfg.list_only && !cfg.ping_only;
    if (arena && !listen(game, cfg.game_port, "game", "--port")) return false;
    if (!cfg.list_only && !listen(pinger, cfg.ping_port, "ping", "--ping-port")) return false;
    if (cfg.http_port >= 0 && !listen(web, cfg.http_port, "HTTP", "--http-port")) return false;

    if (!cfg.filter_file.empty()) {
        bool ok = false;
        content.filters = readFile(cfg.filter_file, ok);
        if (!ok) {
            err = "cannot read the filter file " + cfg.filter_file;
            return false;
        }
        word_test::parseLists(content.filters, world.filter_anywhere, world.filter_joined, world.filter_words);
    }
    // The local database is used only without a records_url, so the day's longest has a single
    // store.
    if (!cfg.db_path.empty() && cfg.records_url.empty() && arena) {
        std::filesystem::path dir = std::filesystem::path(cfg.db_path).parent_path();
        std::error_code fe;
        if (!dir.empty()) std::filesystem::create_directories(dir, fe);
        if (!db.open(cfg.db_path, err)) {
            err = "database " + cfg.db_path + ": " + err;
            return false;
        }
        have_db = true;
        // Brings back today's longest after a restart; without a stored one the world keeps what
        // it has.
        if (auto l = db.load(world.today())) world.longest = *l;
    }
    // Must be set before records->start(), which takes over on_longest; set afterwards, it would
    // replace the fleet's hook. With a records_url have_db is false and this handler stores
    // nothing.
    world.on_longest = [this](const Longest& l) {
        if (have_db && !db.save(l)) log("could not store the day's longest");
    };
    if (!cfg.records_url.empty() && arena) {
        records = std::make_unique<FleetRecords>(io, world, cfg.records_url, [this](const std::string& l) { log(l); });
        if (!records->start(err)) return false;
    }

    if (cfg.http_port >= 0) {
        DirEntry self;
        self.ip = cfg.public_address.empty() ? cfg.bind : cfg.public_address;
        if (self.ip == "0.0.0.0" && !cfg.list_only) {
            note(LogLevel::warn, "listed_as_loopback", {}, "listed as 127.0.0.1; give --public-address for other machines");
            self.ip = "127.0.0.1";
        }
        // Only the address is being tested. Port 10 is the lowest the parser takes and merely
        // completes the text.
        DirEntry probe;
        if (!cfg.list_only && !parseDirEntry(self.ip + ":10", probe)) {
            err = "the server list needs an IPv4 address, not " + self.ip + " (see --public-address)";
            return false;
        }
        if (!cfg.list_only) {
            self.port = game.local_endpoint().port();
            self.cluster = cfg.cluster;
            // This arena goes in before the peers because the directory callback writes the player
            // count into entry 0.
            dir_entries.push_back(self);
        }
        dir_entries.insert(dir_entries.end(), cfg.peers.begin(), cfg.peers.end());
        content.directory = [this] {
            // A fresh copy for each call, so the count is current and dir_entries itself stays
            // unchanged.
            std::vector<DirEntry> e = dir_entries;
            if (!cfg.list_only) e[0].activity = player_count;
            return encodeDirectory(e, cfg.directory_shift);
        };
        if (!cfg.web_root.empty()) {
            // Shared with the callback below, which keeps the loaded files alive after open()
            // returns.
            auto files = std::make_shared<WebFiles>();
            // A list-only server opens no ping port of its own, so the configured number is used
            // instead of a bound one.
            int32_t ping = cfg.list_only ? cfg.ping_port : pinger.local_endpoint().port();
            if (!loadWebRoot(cfg.web_root, ping, *files, err)) return false;
            content.extra = [files](std::string_view path, HttpReply& r) { return serveWeb(*files, path, r); };
        } else {
            content.extra = serveWebHint;
        }
        http_bound = web.local_endpoint().port();
        acceptHttp();
    }
    content.service = [this](std::string_view path, HttpReply& r) { return serve(path, r); };
    world.on_log = [this](const std::string& line) { log(line); };
    if (!openFleet(err)) return false;
    if (arena) accept(game, ConnKind::game);
    if (!cfg.list_only) accept(pinger, ConnKind::ping);
    // schedule() adds a step before it waits, so the first tick comes one step from now.
    next_tick = std::chrono::steady_clock::now();
    last_tick_end_ms = now();
    schedule();
    ready = true;
    return true;
}

// Ticks at a fixed rate; a server that fell far behind starts counting afresh.
void GameServer::Impl::schedule() {
    auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(world.cfg.tick_ms));
    // Counted from the planned time, not from now, so small delays do not add up. With a 50 ms
    // step, a plan of 1000 and a clock at 1180, the next ticks at 1050, 1100 and 1150 fire at once
    // until the plan has caught up. At 1400 the plan of 1050 is more than 250 ms behind, so it
    // jumps to 1400 and the missed ticks are dropped.
    next_tick += step;
    auto now = std::chrono::steady_clock::now();
    if (next_tick < now - 5 * step) next_tick = now;
    timer.expires_at(next_tick);
    timer.async_wait([this](const asio::error_code& ec) {
        if (ec || stopping) return;
        // Held ticks skip the work but keep the timer going, so ticking resumes by itself.
        // stopping is tested again after the tick because the tick may have ended the server.
        if (!ticks_held) tick();
        if (!stopping) schedule();
    });
}

// The tick's work at time t: the world's step, every player's messages to
// its connection, time-outs and the closed connections' leaving. Gives the
// players in play.
int32_t GameServer::Impl::step(double t) {
    // The world steps and flushes first, so that the loop below sends what this very tick
    // produced.
    if (!cfg.list_only && !cfg.ping_only) {
        world.tick(t);
        world.flush(t);
    }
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
            // clear() keeps the capacity. Swapping with an empty vector gives back a buffer that
            // one burst pushed past 256 KiB, so it does not stay that large for the whole
            // connection.
            if (p.out.capacity() > 256 * 1024) std::vector<uint8_t>().swap(p.out);
            // The connection may have closed during the send. Otherwise it is marked to close
            // after writing, so the player's last messages still go out.
            if (!c->closed && p.want_close) {
                c->close_after_write = true;
                c->kick();
            }
        }
    }
    expire(t);
    // A closed connection stays in the list while it is busy or flushing, as that work still
    // refers to it. A later tick removes it.
    conns.erase(std::remove_if(conns.begin(), conns.end(),
                               [](const auto& c) { return c->closed && !c->busy && !c->flushing; }),
                conns.end());
    proxy_waits.erase(
        std::remove_if(proxy_waits.begin(), proxy_waits.end(), [](const auto& w) { return w->closed; }),
        proxy_waits.end());
    https.erase(std::remove_if(https.begin(), https.end(), [](const auto& h) { return h->closed && !h->writing; }),
                https.end());
    trimMemory(t);
    return players;
}

void GameServer::Impl::tick() {
    double c0 = cpuMs();
    auto w0 = std::chrono::steady_clock::now();
    // With clock_by_ticks each tick moves the time by exactly one step before it is read, so the
    // world's time does not depend on how fast the ticks really run.
    if (clock_by_ticks) clock_ms += world.cfg.tick_ms;
    double t = now();
    int32_t players = step(t);
    fleetTick(t);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
    if (st.ticks == 0 && st.wall_ms == 0) st.players = 0;
    st.ticks++;
    st.wall_ms += ms;
    st.cpu_ms += cpuMs() - c0;
    st.max_ms = std::max(st.max_ms, ms);
    // The comparison adds 1 for a tick that took longer than its step and 0 otherwise.
    st.over_budget += ms > world.cfg.tick_ms;
    st.players = players;
    st.waiting = n_waiting;
    st.probes = n_probes;
    metrics.tickEnded(ms / 1000, ms > world.cfg.tick_ms);
    last_tick_end_ms = now();
    checkDrain(t);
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

// After a wave of connections (a crowd of HTTP requests, say), the memory
// they held goes back to the system instead of staying with the process.
void GameServer::Impl::trimMemory(double t) {
    // Looks at most once a second, so that counting the open connections does not cost every tick.
    if (t - last_trim_ms < 1000) return;
    last_trim_ms = t;
    size_t open_now = 0;
    for (auto& h : https) open_now += !h->closed;
    // Trims only after a real wave has passed: a peak of 40 that has fallen to 3 qualifies, a peak
    // of 20 does not. Resetting the peak means that another wave is needed before the next trim.
    if (http_peak >= 32 && open_now < 4) {
        malloc_trim(0);
        http_peak = 0;
    }
}

void GameServer::Impl::log(const std::string& s) const {
    if (cfg.log) cfg.log_sink.text(s);
}

// ---- the public face ----------------------------------------------------------

GameServer::GameServer(ServerConfig cfg) : impl(std::make_unique<Impl>(std::move(cfg))) {}

GameServer::~GameServer() { stop(); }

bool GameServer::open(std::string& err) { return impl->open(err); }

// Ends the server and must run on the loop's thread, which is why stop() posts it. The second call
// returns at once. Timer, records, signals and acceptors end first so that nothing new comes in,
// then the connections are closed, the database and the on_stop callbacks follow, and io.stop()
// comes last to let run() return.
void GameServer::Impl::halt() {
    if (stopping) return;
    stopping = true;
    asio::error_code ec;
    timer.cancel();
    if (records) records->stop();
    sigs.cancel(ec);
    game.close(ec);
    pinger.close(ec);
    web.close(ec);
    for (auto& c : conns) c->drop("server stopping", ws_close::going_away);
    for (auto& h : https) h->close("server stopping");
    for (auto& w : proxy_waits) w->close("server stopping");
    // The day's longest is stored as it changes; stored once more, then the file is closed.
    if (have_db) {
        // With no record for the day there is nothing to save, and that counts as success.
        bool ok = world.longest.day.empty() || world.longest.sct <= 0 || db.save(world.longest);
        db.close();
        have_db = false;
        if (draining)
            note(ok ? LogLevel::info : LogLevel::error, "database_closed", {{"path", cfg.db_path}, {"ok", ok}},
                 (ok ? "day's longest stored, " : "could not store the day's longest in ") + cfg.db_path);
    }
    for (auto& f : on_stop) f();
    if (draining) note(LogLevel::info, "stopped", {}, "stopped");
    ended = true;
    io.stop();
}

void GameServer::run(bool on_signals) {
    // The first signal drains, a second one ends the drain at once.
    std::function<void(const asio::error_code&, int)> on = [this, &on](const asio::error_code& ec, int sig) {
        // An error means that the wait was cancelled, as halt() does, so it is not armed again.
        if (ec) return;
        impl->beginDrain(sig == SIGINT ? "SIGINT" : "SIGTERM");
        // One wait delivers one signal, so it is armed again for the second. The handler refers to
        // the local variable that holds it, which works because run() does not return before the
        // loop ends.
        if (!impl->stopping) impl->sigs.async_wait(on);
    };
    if (on_signals) {
        impl->sigs.add(SIGINT);
        impl->sigs.add(SIGTERM);
        impl->sigs.async_wait(on);
        sigset_t stop_signals;  // held back while the server started, if they were
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGINT);
        sigaddset(&stop_signals, SIGTERM);
        // Unblocked only after the handlers are in place. A signal that arrived during start-up is
        // then delivered to them and drains the server instead of killing the process.
        pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    }
    impl->io.run();
}

void GameServer::startThread() {
    // Runs without signal handling, which is left to the program that started the thread.
    impl->thr = std::thread([this] { run(false); });
}

// Acts only on a server started with startThread(); after the join the thread is no longer
// joinable, so a second call does nothing. It must not be called on the loop's own thread, which
// would then be joining itself.
void GameServer::stop() {
    if (!impl || !impl->thr.joinable()) return;
    asio::post(impl->io, [this] { impl->halt(); });
    impl->thr.join();
}

int32_t GameServer::gamePort() const {
    // The error_code form does not throw: a port that was not opened, or is closed by now, gives
    // 0.
    asio::error_code ec;
    return impl->game.local_endpoint(ec).port();
}
int32_t GameServer::pingPort() const {
    asio::error_code ec;
    return impl->pinger.local_endpoint(ec).port();
}
int32_t GameServer::httpPort() const { return impl->http_bound; }
std::string GameServer::listedAddress() const {
    const ServerConfig& c = impl->cfg;
    // With a list-only server entry 0 is a peer or missing, so the address comes from the
    // configuration.
    if (impl->dir_entries.empty() || c.list_only) return c.public_address.empty() ? c.bind : c.public_address;
    return impl->dir_entries[0].ip;
}

// Runs f between ticks on the loop's thread, so it may use the world without a lock. The caller
// waits for the end, which keeps the captured references valid. Called from the loop's own thread,
// or with no loop running, it would wait forever.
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
        // Copied and cleared within one posted task, so no tick falls between the two and goes
        // missing from the counts. The waiting and probe counts are taken live, not from the last
        // tick.
        r = impl->st;
        r.waiting = impl->n_waiting;
        r.probes = impl->n_probes;
        r.thread_cpu_ms = cpuMs();
        if (clear) impl->st.clear();
        done.set_value();
    });
    done.get_future().wait();
    return r;
}

void GameServer::clockByTicks() {
    // Must come first: it gives clock_ms a starting value, to which the ticks then add their
    // steps.
    holdClock();
    asio::post(impl->io, [this] { impl->clock_by_ticks = true; });
}

double GameServer::holdClock(double forward_ms) {
    double shown = 0;
    std::promise<void> done;
    asio::post(impl->io, [&] {
        // On the next whole millisecond: whole steps added to it stay exact.
        if (impl->clock_ms < 0) impl->clock_ms = std::ceil(impl->now());
        // Added on each call, also when the clock is already held. From 1234.4 with 50 forward,
        // the first call gives 1235 + 50 = 1285 and a second one 1335; with 0 a held clock is only
        // read.
        impl->clock_ms += forward_ms;
        shown = impl->clock_ms;
        done.set_value();
    });
    done.get_future().wait();
    return shown;
}

}  // namespace sv
