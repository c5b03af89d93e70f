// The day's longest of a fleet of arenas, kept in PostgreSQL: one row per
// UTC day, shared by every arena, taken only by a longer snake.
//
// Everything runs on the server's loop and nothing waits on the database:
// libpq's non-blocking calls are pumped by a short timer, host names are
// resolved off the loop, every query has a deadline. While the database is
// away the games go on; a record set meanwhile is stored when it is back,
// or dropped with a log line once its day has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace asio {
class io_context;
}

namespace sv {

class World;

// `url` with any password in it replaced by "***", fit for a log line: a
// URL's user:password@ or password= parameter, or a key=value password.
std::string maskPassword(const std::string& url);

class FleetRecords {
public:
    // `log` gets the store's news (connected, lost, a record dropped).
    FleetRecords(asio::io_context& io, World& world, std::string url, std::function<void(const std::string&)> log);
    ~FleetRecords();
    FleetRecords(const FleetRecords&) = delete;
    FleetRecords& operator=(const FleetRecords&) = delete;

    // Checks the URL (false with the reason, password masked, in `err`),
    // takes the world's on_longest and starts connecting.
    bool start(std::string& err);
    // Closes the connection; what was not stored yet is lost.
    void stop();

    bool connected() const;
    // Records and victory messages of ours not stored yet.
    size_t pending() const;
    // CPU microseconds of the server's thread spent in the pump so far, and its runs (for benchmarks).
    double pumpMicros() const;
    uint64_t pumps() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace sv
