// The fleet's registry of live arenas, kept in Redis: every arena writes
// one key that expires unless renewed, and any server reads them all back
// to list the whole fleet.
//
// The Redis connection (hiredis' asynchronous API) runs on the server's
// own io_context: nothing here waits on Redis, so a slow or absent Redis
// never holds a tick back. Lost connections are made again on their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/sv_content.hpp"

namespace asio {
class io_context;
}

namespace sv {

// One arena as the registry holds it.
struct ArenaInfo {
    std::string ip;        // dotted IPv4 players connect to
    int32_t port = 0;      // game port
    int32_t players = 0;   // players in play
    int32_t capacity = 0;  // players at once
    int32_t cluster = 0;   // 0..255
};

// The key of an arena: "kriddle:arena:IP:PORT".
std::string arenaKey(const ArenaInfo& a);
// The value stored under it: "1 IP PORT PLAYERS CAPACITY CLUSTER".
std::string arenaValue(const ArenaInfo& a);
// Reads a value back; false when it is not one (anything in Redis is taken
// as untrusted: fields out of range refuse the whole value).
bool parseArenaValue(std::string_view text, ArenaInfo& out);

// "redis://HOST[:PORT]" (port 6379 when left out); false with the reason.
// Passwords are not taken on the command line.
bool parseRedisUrl(std::string_view url, std::string& host, int32_t& port, std::string& err);

// The server list of a fleet: the registered arenas and the fixed peers,
// each address and port once (an arena before a peer), ordered by cluster,
// address and port; activity is the arena's players.
std::string fleetDirectory(const std::vector<ArenaInfo>& arenas, const std::vector<DirEntry>& peers,
                           int32_t shift_inc);

struct RegistryOptions {
    std::string host;                  // Redis' address or name
    int32_t port = 6379;
    double renew_ms = 1000;            // how often our key is written again
    double ttl_ms = 3000;              // how long it lives unless renewed
    double retry_ms = 500;             // between attempts to reach Redis
    double reply_timeout_ms = 1500;    // a connection whose answer is this late is made afresh
    bool read_list = false;            // read every arena each period (a server that lists them)
    std::function<void(const std::string&)> log;
};

class Registry {
public:
    Registry(asio::io_context& io, RegistryOptions opts);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    void start();
    // What to register; until it is called nothing is written.
    void setArena(const ArenaInfo& a);
    void setPlayers(int32_t n);
    // Our key is deleted and no longer renewed (a drain).
    void withdraw();
    bool withdrawn() const;
    // Withdraw, then stop. Waits at most `wait_ms` for Redis to take the
    // delete; for the end of the process, when no tick is left to hold back.
    void shutdown(double wait_ms);

    bool online() const;                 // connected to Redis now
    // The arenas of the last complete read and its age in ms (a huge age
    // when there was none).
    const std::vector<ArenaInfo>& arenas() const;
    double listAgeMs() const;
    // Called once per period, after the read when there is one.
    std::function<void()> on_period;
    // Read every arena now, unless a read is under way (on_period follows).
    void refresh();
    uint64_t registrations() const;      // renewals Redis took
    uint64_t connects() const;           // connections made

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};

}  // namespace sv
