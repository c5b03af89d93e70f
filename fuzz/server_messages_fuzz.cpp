// A stream of client bytes into one player's connection on a real game
// server: the server's own admission, reading, packet cutting, login, flood
// control and message handling, around a small world ticking in between.
// After every tick and at the end the world's invariants are checked, and
// what the server sent back must cut into whole packets (4-byte header for the set-up, 2
// bytes after it) of at most the send cap.
//
// The connection has no socket: what a read of the socket would bring is
// handed to the connection's own read handler, and what it would write is
// kept in memory (Conn::tap). No event loop, no system calls per input.
// The server's clock is the fuzzer's: a tick is 200 ms later than the last,
// so an input plays the same way every time.
//
// Input: steps, each [u8 op] then its bytes:
//   op 0: a tick of the world (200 ms, and its messages out); at most
//         kMaxTicks per input, the rest do nothing
//   op 1: [u8 n][n bytes] one packet, framed with the header width the
//         client uses now (4 until the set-up message came back, then 2)
//   op 2: [u8 n][n bytes] raw bytes, as they are
//   op 3: the player's snake dies (the way to the victory message): as in
//         a collision when the op byte / 6 is even (3, 15, ...), leaving
//         its body as food; as at the arena's edge when odd (9, 21, ...)
//   op 4: the client closes its side
//   op 5: [u8 s] s seconds pass without a tick (time-outs: the login's,
//         the dead player's linger, the victory message's wait)
// A missing length or short bytes end the input. Each step's bytes come
// as one read, as they would off a socket that got them in one write.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "protocol/framing.hpp"
#include "server/sv_net.hpp"
#include "server_world_check.hpp"

namespace {

// Ticks an input may have: 2.4 s of the game, the most of a fuzzer's time.
constexpr int kMaxTicks = 12;

void fail(const std::string& why) {
    std::fprintf(stderr, "server: %s\n", why.c_str());
    std::abort();
}

sv::ServerConfig smallServer() {
    sv::ServerConfig c;
    c.http_port = -1;
    c.world.arena_radius = 1000;
    c.world.bots = 0;          // keepStill puts one snake in instead
    c.world.prey_density = 0;  // no prey: their births and deaths, like bots', differ input to input
    c.world.seed = 7;
    // The slowest tick the server allows, 200 ms: in the ticks an input may
    // have, a boosting snake can reach the arena's edge or the still snake.
    c.world.tick_ms = 200;
    c.world.view_sectors = 1;  // 3 x 3 of the 5 x 5 sectors: foods sent as the view moves, not all at once
    c.world.food_density = 100000;  // some 30 foods, and the bodies of the dead
    return c;
}

// What the server wrote, cut into packets as the client would.
struct Client {
    std::vector<uint8_t> got;  // written by the server since the last look
    int32_t out_width = protocol::kHeaderFirst;

    void drain(bool websocket) {
        if (websocket) {  // wrapped in WebSocket frames: not ours to cut
            got.clear();
            return;
        }
        size_t pos = 0;
        auto cut = protocol::cutPackets(
            got, pos, [this] { return out_width; }, protocol::kMaxSend, [this](const uint8_t*, size_t) {
                out_width = protocol::kHeaderShort;
                return true;
            });
        // The server writes whole packets: nothing may be left over.
        if (cut.end != protocol::CutEnd::need_more || pos != got.size())
            fail("the server's bytes do not cut into whole packets");
        got.clear();
    }
};

// No bots: their births, growth and deaths would leave each input with
// more or fewer blocks allocated than the last, and libFuzzer then scans the
// whole heap for leaks. Instead one snake that never moves, for the player
// to meet, see and run into.
void keepStill(sv::World& w) {
    for (const auto& s : w.snakes) {
        if (!s->dead && s->player < 0) return;
    }
    sv::Snake* s = w.addSnake(w.cfg.arena_radius, w.cfg.arena_radius + 300, 0, 16, 3, "Still", -1);
    if (s) s->frozen = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One server for many inputs, as a server lives through many
    // connections (its dead snakes' food decays, so its world stays near
    // where it started); made anew now and then all the same. Seldom: a new
    // world allocates as it settles, and every input that ends with more
    // blocks than it began sends libFuzzer's leak check over the whole heap.
    // Each input starts on a day with no longest.
    static std::unique_ptr<sv::GameServer::Impl> made;
    static int uses = 0;
    if (!made || ++uses > 20000) {
        made.reset();
        made = std::make_unique<sv::GameServer::Impl>(smallServer());
        made->world.today = [] { return std::string("2026-12-24"); };
        made->clock_ms = 0;
        uses = 0;
    }
    sv::GameServer::Impl& srv = *made;
    keepStill(srv.world);
    srv.world.longest = sv::Longest{};

    Client cl;
    srv.admit(asio::ip::tcp::socket(srv.io), sv::ConnKind::game, &cl.got);
    if (srv.conns.empty()) fail("the connection was not admitted");
    std::shared_ptr<sv::Conn> conn = srv.conns.back();
    bool client_closed = false;

    auto check = [&] {
        std::string why = serverWorldProblem(srv.world);
        if (!why.empty()) fail(why);
    };
    // Bytes off the socket, one read (at most the read buffer) at a time,
    // while the connection still reads.
    auto feed = [&](const uint8_t* p, size_t n) {
        while (n > 0 && !conn->closed && !client_closed) {
            size_t k = std::min(n, conn->rd.size());
            std::memcpy(conn->rd.data(), p, k);
            conn->onRead(asio::error_code(), k);
            p += k;
            n -= k;
        }
    };

    auto tick = [&] {
        srv.clock_ms += srv.world.cfg.tick_ms;
        srv.step(srv.now());
        cl.drain(conn->ws != nullptr);
        check();
    };

    std::vector<uint8_t> bytes;
    int ticks = 0;
    size_t i = 0;
    while (i < size) {
        const uint8_t byte = data[i++];
        const uint8_t op = byte % 6;
        if (op == 0) {
            if (ticks++ < kMaxTicks) tick();
        } else if (op == 1 || op == 2) {
            if (i >= size) break;
            size_t n = data[i++];
            n = std::min(n, size - i);
            if (op == 1) {
                bytes.clear();
                int32_t w = conn->slot >= 0 ? protocol::kHeaderShort : protocol::kHeaderFirst;
                protocol::putPacket(bytes, data + i, n, w);
                feed(bytes.data(), bytes.size());
            } else {
                feed(data + i, n);
            }
            i += n;
        } else if (op == 3) {
            if (conn->slot >= 0) {
                sv::Player& p = srv.world.players[static_cast<size_t>(conn->slot)];
                if (p.snake) srv.world.killSnake(*p.snake, byte / 6 % 2 == 0);
            }
        } else if (op == 4) {
            if (!client_closed) conn->onRead(asio::error::eof, 0);  // the read that sees the client's end
            client_closed = true;
        } else {
            if (i >= size) break;
            srv.clock_ms += 1000.0 * data[i++];
        }
        cl.drain(conn->ws != nullptr);
    }
    if (!conn->closed) conn->drop("the input ended");
    // The closed connection leaves the server's list and its dead snake the
    // world; the next tick's grid lets the snake go: the input ends with
    // what it made freed.
    tick();
    tick();
    return 0;
}
