// The other ends of the client's connections, for tests: a raw peer whose
// bytes the test writes and reads itself, a scripted game server (also usable
// as a cluster's ping endpoint) and a tiny HTTP responder for the content
// server's files. All on 127.0.0.1 at ephemeral ports, on plain non-blocking
// POSIX sockets, driven from the test's thread: nothing runs behind the
// test's back, nothing blocks, and every wait is bounded (60 s, a bound
// only a failing test reaches).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake_platform.hpp"

namespace peer {

using Bytes = std::vector<uint8_t>;

// A listening socket on 127.0.0.1 at a port the system picks.
class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    bool ok() const { return fd_ >= 0 && port_ > 0; }
    int acceptOne();  // a non-blocking connection, or -1 when none is waiting

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 with nothing listening: connecting to it is refused.
int refusedPort();

// Poll the platform's sockets until `done` or 60 s have passed; false on time-out.
bool pumpUntil(FakePlatform& fp, const std::function<bool()>& done);
template <typename F>
bool pump(FakePlatform& fp, F done) {
    return pumpUntil(fp, std::function<bool()>(done));
}

// A listening socket and the connections it accepts; the test writes and
// reads the raw bytes of each connection itself.
class RawPeer {
    Listener listener_;  // first: port is read from it

public:
    RawPeer() : port(listener_.port()) {}
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    const int port;
    std::vector<int> conns;  // accepted and not killed

    // Accept the next connection while the client polls; its fd, or -1.
    int accept(FakePlatform& fp);
    // The peer process dies: the kernel closes its end, with an orderly end
    // of stream or, with `reset` (SO_LINGER 0), a connection reset.
    void kill(int fd, bool reset);

    // Send all of `b`, letting the client read meanwhile.
    static void send(FakePlatform& fp, int fd, const Bytes& b);
    // Read until `n` bytes have come, the client closed, or 60 s have passed.
    static Bytes recv(FakePlatform& fp, int fd, size_t n);
    // Whatever arrives within a short while (for "nothing more was sent").
    static Bytes drain(FakePlatform& fp, int fd, int ms = 50);
    // True when the client closed its end (end of stream or reset).
    static bool closedByClient(FakePlatform& fp, int fd);
};

// One client connection as the game server sees it. Packets both ways are a
// big-endian length of `header_width` bytes and the payload, as the client frames them.
struct GameConn {
    int fd = -1;
    int header_width = 4;    // header width, both ways; 2 once a set-up of version 7+ went out
    int version = 2;         // protocol version announced by the last set-up sent
    Bytes raw;               // every byte received, headers included
    Bytes inbox;             // received bytes not yet cut into packets
    std::vector<Bytes> got;  // the client's payloads, in order
    bool logged_in = false;  // the first payload was a login: "s", protocol 7, skin, nickname
    int skin = -1;           // from the login
    std::string nick;        // from the login
    size_t pings = 0;        // pings seen (answered or not)
    bool closed = false;     // the client went away, or we closed
};

// A scripted game server. It accepts every connection, cuts the client's
// packets, takes the login (the first payload), answers each ping at once with a pong "p" (unless told not to) and
// sends whatever the test scripts. As a ping endpoint (`probe`), every payload
// 112 is echoed as 112 instead.
class GameServer {
public:
    explicit GameServer(bool probe = false) : probe_(probe) {}
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    bool answer_pings = true;

    int port() const { return listener_.port(); }
    void poll();  // accept, read, cut packets, answer pings

    size_t connCount() const { return conns_.size(); }
    GameConn& conn(size_t i = 0) { return *conns_.at(i); }
    GameConn& last() { return *conns_.back(); }

    // One packet around `payload` with the connection's header width. A
    // set-up message "a" with a version byte of 7 or more switches the
    // connection to 2-byte headers after it, as the client does on reading it.
    void send(GameConn& c, const Bytes& payload);
    void sendRaw(GameConn& c, const Bytes& bytes);  // bytes as they are, no header
    void close(GameConn& c);  // the server hangs up

private:
    void cut(GameConn& c);

    bool probe_;
    Listener listener_;
    std::vector<std::unique_ptr<GameConn>> conns_;
};

// A tiny HTTP/1.1 responder: GET of a path in `files` answers 200 with the
// file, anything else 404; every reply closes its connection. A path in
// `held` waits unanswered until release().
class HttpResponder {
public:
    std::map<std::string, std::string> files;  // path -> body
    std::set<std::string> held;
    std::vector<std::string> requests;         // paths asked for, in order

    int port() const { return listener_.port(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
    void poll();
    void release(const std::string& path) { held.erase(path); }
    ~HttpResponder();

private:
    struct Conn {
        int fd = -1;
        std::string in, out, path;
        bool answered = false;
    };
    void answer(Conn& c);

    Listener listener_;
    std::vector<Conn> conns_;
};

// The server directory's text for the given servers, with the per-character
// shift increment `inc`: what a content server serves as "/i33628.txt".
struct DirEntry {
    int ip[4] = {127, 0, 0, 1};
    int port = 0;      // the game port
    int activity = 50;
    int cluster = 0;
};
std::string directoryText(const std::vector<DirEntry>& servers, int inc = 0);
// Servers on 127.0.0.1 as (port, activity), all in cluster 0, no shift.
std::string loopbackDirectory(const std::vector<std::pair<int, int>>& port_activity);

}  // namespace peer
