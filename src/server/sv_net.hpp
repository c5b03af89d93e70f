// Inside the game server's network side (not for users of GameServer):
// the connections on the game, ping and HTTP ports and the state they share.
//
// Everything here runs on the server's one thread. Admission (sv_conn.cpp)
// counts connections per address and keeps players, connections that have
// not logged in yet and ping probes in pools of their own, so that no one
// kind, and no one address, can fill the others' places.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <asio.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "protocol/framing.hpp"
#include "server/sv_content.hpp"
#include "server/sv_agones.hpp"
#include "server/sv_http.hpp"
#include "server/sv_metrics.hpp"
#include "server/sv_proxy.hpp"
#include "server/sv_records.hpp"
#include "server/sv_registry.hpp"
#include "server/sv_server.hpp"
#include "server/sv_websocket.hpp"

namespace sv {

using asio::ip::tcp;

enum class ConnKind { game, ping };

// Who is at the other end of a new connection: the socket's own peer, or the
// player a trusted proxy's PROXY header named (sv_proxy_conn.cpp).
struct Arrival {
    std::string addr;            // the key of the per-address counts
    std::string peer;            // address:port, for the log
    bool proxied = false;        // named by a trusted proxy's header
    std::vector<uint8_t> early;  // bytes read already, after the header: the connection's first
};
// Arrival of a socket's own peer.
Arrival arrivalOf(const tcp::socket& s);

// One TCP connection, game or ping: length-prefixed packets in, whole
// buffers out, one write in flight at a time.
struct Conn : std::enable_shared_from_this<Conn> {
    GameServer::Impl* srv;
    tcp::socket sock;
    ConnKind kind = ConnKind::game;
    std::string addr;           // the peer's address, the key of the per-address count
    std::string peer;           // address:port, for the log
    int32_t slot = -1;          // the player, once logged in
    int32_t header_width = protocol::kHeaderFirst;  // header width of what the client sends next
    bool closed = false;
    bool close_after_write = false;
    bool first_bytes_seen = false;
    bool proxied = false;       // its address came from a trusted proxy's header
    std::array<uint8_t, 4096> rd{};
    std::vector<uint8_t> in;        // bytes not yet cut into packets
    std::vector<uint8_t> pending;   // bytes waiting for the socket
    std::vector<uint8_t> writing;   // the buffer in flight
    bool busy = false;
    // Closed, but the socket stays open until what is queued (a WebSocket's
    // close frame) is written or a short time has passed.
    bool flushing = false;
    double closed_ms = 0;
    double tokens = 0;              // flood allowance, packets
    double tokens_ms = 0;
    double opened_ms = 0;
    std::unique_ptr<WsStream> ws;   // a browser's WebSocket around the byte stream (sv_ws_conn.cpp)
    size_t ws_handshake_bytes = 0;  // bytes it sent before its handshake was done
    // Fuzzers and tests: a connection with no socket. Nothing is read (the
    // caller hands reads to onRead, as the socket would) and what would be
    // written lands here.
    std::vector<uint8_t>* tap = nullptr;

    Conn(GameServer::Impl* s, tcp::socket so) : srv(s), sock(std::move(so)) {}
    bool ping() const { return kind == ConnKind::ping; }
    bool waiting() const { return kind == ConnKind::game && slot < 0 && !closed; }  // not logged in yet
    void start();
    void readMore();
    void onRead(const asio::error_code& ec, size_t n);  // a read of n bytes into rd has ended
    void onData(const uint8_t* p, size_t n);
    // The first bytes a connection sends, before they are cut into packets:
    // true when they were taken over (another transport on the same port).
    bool firstBytes(const uint8_t* p, size_t n);
    void takeWebSocket(const uint8_t* p, size_t n);  // socket bytes of a WebSocket connection
    void packets(const uint8_t* p, size_t n);  // game bytes in, cut into packets
    void packet(const uint8_t* p, size_t n);
    void send(const uint8_t* p, size_t n);     // game bytes out
    void queue(const uint8_t* p, size_t n);    // bytes for the socket
    void kick();
    // Takes `n` tokens of the flood allowance at time `now`; false when there are not that many.
    bool spend(double now, double n);
    // The connection ends: logged with `why`; a browser gets a close frame
    // with `ws_code` and `why` before the socket closes.
    void drop(const std::string& why, uint16_t ws_code = ws_close::policy);
    void closeSocket();
};

// A connection from a trusted proxy, on any port, until its PROXY header
// is in: then it goes on as the connection of that port, from the player
// the header names. Without a valid header in time it is closed.
enum class Port { game, ping, http };
struct ProxyWait : std::enable_shared_from_this<ProxyWait> {
    GameServer::Impl* srv;
    tcp::socket sock;
    Port port = Port::game;
    std::string from;            // the proxy's address:port, for the log
    std::vector<uint8_t> got;    // bytes so far
    std::array<uint8_t, 2048> rd{};
    bool closed = false;
    double opened_ms = 0;

    ProxyWait(GameServer::Impl* s, tcp::socket so) : srv(s), sock(std::move(so)) {}
    void readMore();
    void onRead(const asio::error_code& ec, size_t n);
    void refuse(const std::string& why);  // no valid header: closed, and counted
    void close(const std::string& why);
};

// One HTTP connection: one request of bounded size within a deadline, one reply, closed.
struct HttpConn : std::enable_shared_from_this<HttpConn> {
    GameServer::Impl* srv;
    tcp::socket sock;
    asio::steady_timer deadline;
    std::string addr, peer;
    std::string req;              // the request so far, at most the size cap
    HttpResponse reply;           // its file is shared with every other reply of that file
    size_t sent = 0;              // bytes of the reply written so far
    std::array<char, 2048> rd{};
    bool closed = false;
    bool replying = false;
    bool writing = false;
    double opened_ms = 0;
    bool proxied = false;         // its address came from a trusted proxy's header
    bool sniffed = false;         // its first bytes were looked at for a PROXY header
    double progress_ms = 0;       // when the request last grew or the reply last moved on
    std::string* tap = nullptr;   // as Conn::tap: no socket, the reply lands here

    HttpConn(GameServer::Impl* s, tcp::socket so);
    void start(const std::vector<uint8_t>& early);      // early: the request's first bytes, already read
    void readMore();
    void onRead(const asio::error_code& ec, size_t n);  // a read of n bytes into rd has ended
    void take(const char* p, size_t n);                 // request bytes in
    void answer(HttpResponse r);
    void writeSlice();
    void drain();
    void close(const std::string& why);
};

struct GameServer::Impl {
    ServerConfig cfg;
    World world;
    asio::io_context io;
    tcp::acceptor game{io}, pinger{io}, web{io};
    asio::steady_timer timer{io};
    asio::signal_set sigs{io};
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next_tick;
    std::vector<std::shared_ptr<Conn>> conns;      // in the order they came
    std::vector<std::shared_ptr<HttpConn>> https;  // in the order they came
    std::vector<std::shared_ptr<ProxyWait>> proxy_waits;  // in the order they came
    std::vector<proxy::Cidr> trusted;                      // cfg.trusted_proxies, parsed
    std::unordered_map<std::string, int32_t> per_addr;       // game and ping connections by address
    std::unordered_map<std::string, int32_t> http_per_addr;  // HTTP connections by address
    int32_t n_waiting = 0;  // game connections not logged in yet
    int32_t n_probes = 0;   // ping connections
    std::vector<uint8_t> scratch;
    LongestDb db;
    bool have_db = false;
    std::unique_ptr<FleetRecords> records;  // with records_url: the fleet's day's longest
    TickStats st;
    std::thread thr;
    bool stopping = false;
    double last_status_ms = 0;
    double last_trim_ms = 0;
    int32_t http_peak = 0;  // most HTTP connections open at once since the last memory trim

    int32_t http_bound = -1;
    int32_t player_count = 0;
    HttpContent content;
    std::vector<DirEntry> dir_entries;  // ours first; our activity is filled per request

    // The fleet (sv_fleet.cpp): the registry of arenas and the list built from
    // it; on Agones, the SDK told of the arena's lifecycle.
    std::unique_ptr<Registry> registry;
    std::string fleet_list;   // the server list, rebuilt once per registry period
    std::unique_ptr<Agones> agones;
    bool agones_placed = true;        // the address Agones gives players is known (or not needed)
    bool agones_asking = false;       // GET /gameserver is on its way
    double agones_asked_ms = -1e18;   // when it was last asked
    void askAgonesAddress(double t);
    bool openFleet(std::string& err);
    bool openRegistry(std::string& err);
    void fleetTick(double t);
    void fleetDrain();        // no longer listed: the drain has begun
    void closeFleet();        // the server stops
    void rebuildFleetList();

    // ---- the service's side (sv_service.cpp): metrics, health, readiness, the drain ----
    Metrics metrics;
    bool ready = false;           // every port listens and the database is open
    bool draining = false;        // a drain began: not ready, no new logins
    double drain_end_ms = 0;      // now() at which a drain stops the server with whoever still plays
    double last_tick_end_ms = 0;  // now() at the end of the last tick (the start, before the first)
    bool ticks_held = false;      // tests: the loop runs, the ticks do not
    std::atomic<bool> ended{false};  // halt() has run
    // Hooks on the server's thread. on_drain: a drain began (deregister, stop
    // taking players). on_stop: the server is stopping, after the drain if
    // there was one, its connections closed and its database flushed; the
    // loop ends when they return, so whatever they do must be done by then.
    std::vector<std::function<void()>> on_drain, on_stop;

    void note(LogLevel level, std::string_view event, std::initializer_list<LogField> fields,
              const std::string& text) const;  // a line logged whether or not --log is on
    bool serve(std::string_view path, HttpReply& out);  // /healthz, /readyz and /metrics
    Gauges gauges() const;
    void beginDrain(const char* why);  // the first signal, or GameServer::drain(); again: ends it at once
    void checkDrain(double t);         // each tick: the arena empty or the deadline passed ends the drain

    explicit Impl(ServerConfig c);

    double clock_ms = -1;  // tests and fuzzers: when >= 0, the time now() gives
    bool clock_by_ticks = false;  // tests: each tick moves clock_ms on by the tick's length
    double now() const {
        if (clock_ms >= 0) return clock_ms;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    void log(const std::string& s) const;

    bool open(std::string& err);
    void accept(tcp::acceptor& a, ConnKind kind);
    // A new connection on a port: from a trusted proxy it waits for its
    // PROXY header first; any other is admitted as it is.
    void greet(tcp::socket s, Port port);
    bool trustedPeer(const tcp::socket& s) const;
    // `tap`: a connection with no socket (see Conn::tap).
    void admit(tcp::socket s, ConnKind kind, std::vector<uint8_t>* tap = nullptr);
    void admitFrom(tcp::socket s, ConnKind kind, Arrival a, std::vector<uint8_t>* tap = nullptr);
    void acceptHttp();
    void admitHttp(tcp::socket s, std::string* tap = nullptr);
    void admitHttpFrom(tcp::socket s, Arrival a, std::string* tap = nullptr);
    // A WebSocket upgrade on the HTTP port (/game, /ping): the connection
    // goes on as a game or ping connection of the same player.
    void handOver(HttpConn& h, ConnKind kind);
    void expire(double t);  // connections past their time-outs
    void trimMemory(double t);
    void schedule();
    void tick();           // step() at the time now, timed into the tick's stats
    int32_t step(double t);
    void halt();
};

}  // namespace sv
