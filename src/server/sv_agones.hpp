// An arena run by Agones: its lifecycle told to the SDK server beside it
// (REST on localhost, at AGONES_SDK_HTTP_PORT). Ready once it listens,
// healthy every 2 s while it ticks, its players as the "players" counter,
// allocated while anyone plays and ready again when empty, shut down at the end.
//
// The calls go out from one worker thread, so the loop never waits on the
// SDK; their answers come back on the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace asio {
class io_context;
}

namespace sv {

// Where Agones says players reach this game server: its address (IPv4) and
// the host port of its port named `port_name`; false when the answer has
// neither (not scheduled yet, or not JSON of a GameServer).
bool agonesAddress(const std::string& gameserver_json, const std::string& port_name, std::string& ip, int32_t& port);

struct AgonesOptions {
    int32_t port = 9358;          // the SDK server's HTTP port on 127.0.0.1
    double health_ms = 2000;      // between health pings, while the arena ticks
    size_t max_queued = 64;       // calls waiting for the worker; more are dropped (an SDK that hangs)
    std::function<void(const std::string&)> log;
};

class Agones {
public:
    Agones(asio::io_context& io, AgonesOptions o);
    ~Agones();
    Agones(const Agones&) = delete;
    Agones& operator=(const Agones&) = delete;

    // The arena listens: ready, a first health ping, the counter's capacity.
    void listening(int32_t capacity);
    // Each tick: health when due, the counter when the players changed,
    // allocate on the first player, ready when the arena empties (not while draining).
    void tick(double now_ms, int32_t players, bool draining);
    // The GameServer as Agones sees it (GET /gameserver); `done` runs on the loop.
    void gameServer(std::function<void(bool ok, const std::string& json)> done);
    // The end: shutdown, and at most `wait_ms` for what is queued to go.
    void shutdown(double wait_ms);

    uint64_t failures() const;  // calls that got no 2xx answer

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace sv
