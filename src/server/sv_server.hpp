// One game server process: the game port, the ping port and the content
// over HTTP, around one world ticking at a fixed rate.
//
// Everything runs on one thread with its own io_context: the world's tick,
// the game and ping connections and the HTTP requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/framing.hpp"
#include "server/sv_content.hpp"
#include "server/sv_log.hpp"
#include "server/sv_world.hpp"

namespace sv {

struct ServerConfig {
    std::string bind = "127.0.0.1";  // address of every port
    int32_t game_port = 8090;        // 0: any free port
    int32_t ping_port = 81;          // the clusters' ping probes; 0: any free port
    int32_t http_port = 8080;        // /i33628.txt and /filters.txt; 0: any free port; -1: no HTTP
    std::string public_address;      // this server's address in the directory; empty: the bind address
    int32_t cluster = 0;             // this server's cluster number in the directory
    std::vector<DirEntry> peers;     // other servers to list
    std::string registry;            // redis://HOST:PORT of the fleet's registry of arenas; empty: none
    bool list_only = false;          // serve the server list (and the content) only: no arena, no game or ping port
    bool ping_only = false;          // answer the clients' ping probes only: no arena, no game or HTTP port
    int32_t agones_port = 0;         // the Agones SDK's HTTP port on localhost (AGONES_SDK_HTTP_PORT); 0: none
    int32_t directory_shift = 0;     // per-letter shift increment of the directory code
    std::string filter_file;         // word filter lists; empty: none
    std::string web_root;            // the browser client's folder, served over HTTP; empty: none
    std::string db_path;             // the day's longest (its folder made if missing); empty: kept in memory only
    std::string records_url;         // the fleet's day's longest in PostgreSQL, in place of db_path; empty: none
    bool log = false;                // connections, drops and their reasons on stderr
    LogSink log_sink;                // how log lines are written (text or JSON, where to)
    double drain_seconds = 30;       // a drain lets the players play on this long at most; 0: stop at once
    size_t max_packet = protocol::kMaxClientPacket;  // client payloads beyond this disconnect
    double flood_rate = 40;          // client packets per second allowed on average
    double flood_burst = 80;         // and in one burst
    size_t send_cap = 512 * 1024;    // a player whose unsent bytes pass this is dropped
    int32_t send_buffer = 0;         // the sockets' kernel send buffer (game, ping and HTTP), bytes; 0: the system's
    double login_timeout_ms = 10000; // a connection must log in within this
    double probe_timeout_ms = 5000;  // a ping probe connection is closed this long after it opened
    int32_t max_per_address = 8;     // game and ping connections from one address at once
    int32_t max_waiting = 256;       // game connections not logged in yet; the oldest makes room for a new one
    int32_t max_probes = 256;        // ping probe connections; the oldest makes room for a new one
    // Proxies in front of the server (CIDR ranges or addresses): a connection
    // from one of them, on any port, must open with a PROXY protocol header
    // (v1 or v2), whose address is then the player's for admission and logs.
    std::vector<std::string> trusted_proxies;
    double proxy_header_ms = 5000;   // a trusted proxy's connection must have sent its header within this
    int32_t max_proxy_waiting = 1024;  // such connections whose header is not in yet; the oldest makes room
    double http_deadline_ms = 5000;  // an HTTP request must have arrived, and a short reply gone, within this
    double http_min_reply_rate = 16384;  // bytes/s: a long reply (the browser client) gets time for its size at this rate
    size_t http_max_request = 4096;  // bytes of request line and headers
    int32_t http_per_address = 4;    // HTTP connections from one address at once
    int32_t http_max_conns = 256;    // HTTP connections at once; the oldest makes room for a new one
    Config world;
};

struct TickStats {
    uint64_t ticks = 0;
    double wall_ms = 0;        // summed time of the tick's work (simulate, encode, hand to sockets)
    double cpu_ms = 0;         // summed CPU time of the server thread over the same work
    double max_ms = 0;         // the longest tick
    uint64_t over_budget = 0;  // ticks whose work took longer than the tick
    uint64_t bytes_out = 0;    // game bytes handed to sockets
    int32_t players = 0;
    double thread_cpu_ms = 0;  // the server thread's CPU time so far, reads and writes included (when read)
    uint64_t dropped_slow = 0;  // connections dropped for a send queue past its cap
    uint64_t dropped_bad = 0;   // for oversized packets, floods or no valid login
    uint64_t refused_address = 0;  // connections refused because their address held its share
    uint64_t evicted = 0;       // waiting, probe or HTTP connections closed to make room for newer ones
    int32_t waiting = 0;        // game connections not logged in yet, at the last tick
    int32_t probes = 0;         // ping connections, at the last tick
    void clear() { *this = TickStats{}; }
};

class GameServer {
public:
    explicit GameServer(ServerConfig cfg);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Open every port and load the stores; false with the reason in `err`.
    bool open(std::string& err);
    // Run on a thread of its own (tests, tools), stopped by stop(); or on the
    // caller's (the executable), until SIGINT or SIGTERM when asked to.
    void startThread();
    void run(bool on_signals);
    void stop();

    int32_t gamePort() const;
    int32_t pingPort() const;
    int32_t httpPort() const;
    // The address the server list gives for this server (the HOST of HOST:HTTP_PORT players type).
    std::string listedAddress() const;

    // A graceful drain, as SIGTERM or SIGINT starts it: not ready from now
    // on, new logins refused, the players in the arena play on; the server
    // stops (its thread ends, run() returns) once the arena is empty or
    // drain_seconds have passed. Asked again, the drain ends at once.
    void drain();
    // The server stopped by itself (a drain ended) or was stopped.
    bool stopped() const;
    // Tests: ticks are held (the loop still serves every connection) while true.
    void holdTicks(bool hold);

    // Run `f` on the server's thread and wait for it.
    void call(const std::function<void(World&)>& f);
    TickStats stats(bool clear = false);
    // Tests: the server's clock (its connections' time-outs, the world's
    // timers) stops, on the next whole millisecond, and then moves only by
    // `forward_ms` at each call; gives the time it shows. The tick itself
    // keeps its real rate.
    double holdClock(double forward_ms = 0);
    // Tests: the clock held as above then moves by one tick's length at
    // each tick, however long the real time between ticks: the world and
    // the time-outs run on the count of ticks alone.
    void clockByTicks();

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace sv
