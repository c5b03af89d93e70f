// A stream of client bytes into one player's connection on a real game
// server: the server's own admission, reading, packet cutting, login, flood
// control and message handling, around a small world ticking in between.
// After every tick and at the end the world's invariants are checked, and
// what the server sent back must cut into whole packets (4-byte header for the set-up, 2
// bytes after it) of at most the send cap.
//
// The connection is one end of a socket pair: no network is used.
//
// Input: steps, each [u8 op] then its bytes:
//   op 0: a tick of the world (and its messages out)
//   op 1: [u8 n][n bytes] one packet, framed with the header width the
//         client uses now (4 until the set-up message came back, then 2)
//   op 2: [u8 n][n bytes] raw bytes, as they are
//   op 3: the player's snake dies, as in a collision (the way to the
//         victory message)
//   op 4: the client closes its side
// A missing length or short bytes end the input.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "protocol/framing.hpp"
#include "server/sv_net.hpp"
#include "server_world_check.hpp"

namespace {

void fail(const std::string& why) {
    std::fprintf(stderr, "server: %s\n", why.c_str());
    std::abort();
}

sv::ServerConfig smallServer() {
    sv::ServerConfig c;
    c.http_port = -1;
    c.world.grd = 1000;
    c.world.bots = 3;
    c.world.seed = 7;
    c.world.food_density = 20000;
    return c;
}

struct Client {
    int fd = -1;
    std::vector<uint8_t> got;  // what the server sent, not yet cut
    int32_t out_width = protocol::kHeaderFirst;
    bool closed = false;

    // Everything the server has written so far, cut into packets.
    void drain(bool websocket) {
        uint8_t buf[65536];
        for (;;) {
            ssize_t k = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (k <= 0) break;
            if (!websocket) got.insert(got.end(), buf, buf + k);
        }
        size_t pos = 0;
        auto cut = protocol::cutPackets(
            got, pos, [this] { return out_width; }, protocol::kMaxSend, [this](const uint8_t*, size_t) {
                out_width = protocol::kHeaderShort;
                return true;
            });
        if (cut.end != protocol::CutEnd::need_more) fail("the server's bytes do not cut into packets");
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(pos));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One server for many inputs, as a server lives through many
    // connections; made anew now and then so that its world does not drift
    // far from where it started. Each input starts on a day with no longest.
    static std::unique_ptr<sv::GameServer::Impl> made;
    static int uses = 0;
    if (!made || ++uses > 1000) {
        made.reset();
        made = std::make_unique<sv::GameServer::Impl>(smallServer());
        made->world.today = [] { return std::string("2026-12-24"); };
        uses = 0;
    }
    sv::GameServer::Impl& srv = *made;
    srv.world.longest = sv::Longest{};

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    asio::ip::tcp::socket sock(srv.io);
    asio::error_code ec;
    sock.assign(asio::ip::tcp::v4(), fds[0], ec);
    if (ec) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    srv.admit(std::move(sock), sv::ConnKind::game);
    if (srv.conns.empty()) fail("the connection was not admitted");
    std::shared_ptr<sv::Conn> conn = srv.conns.back();
    Client cl;
    cl.fd = fds[1];

    auto check = [&] {
        std::string why = serverWorldProblem(srv.world);
        if (!why.empty()) fail(why);
    };
    auto settle = [&] {
        srv.io.restart();
        srv.io.poll();
        cl.drain(conn->ws != nullptr);
    };
    auto sendAll = [&](const std::vector<uint8_t>& b) {
        if (cl.closed) return;
        size_t done = 0;
        while (done < b.size()) {
            ssize_t k = ::send(cl.fd, b.data() + done, b.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (k <= 0) {
                settle();  // the server reads what is there first
                k = ::send(cl.fd, b.data() + done, b.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (k <= 0) return;  // the server stopped reading
            }
            done += static_cast<size_t>(k);
        }
    };

    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < size) {
        uint8_t op = data[i++] % 5;
        if (op == 0) {
            srv.tick();
            check();
        } else if (op == 1 || op == 2) {
            if (i >= size) break;
            size_t n = std::min<size_t>(data[i++], size - i);
            bytes.clear();
            if (op == 1) {
                int32_t w = conn->slot >= 0 ? protocol::kHeaderShort : protocol::kHeaderFirst;
                protocol::putPacket(bytes, data + i, n, w);
            } else {
                bytes.assign(data + i, data + i + n);
            }
            i += n;
            sendAll(bytes);
        } else if (op == 3) {
            if (conn->slot >= 0) {
                sv::Player& p = srv.world.players[static_cast<size_t>(conn->slot)];
                if (p.snake) srv.world.killSnake(*p.snake, true);
            }
        } else if (!cl.closed) {
            ::shutdown(cl.fd, SHUT_WR);
            cl.closed = true;
        }
        settle();
    }
    srv.tick();
    settle();
    if (!conn->closed) conn->drop("done");
    srv.io.restart();
    srv.io.poll();
    srv.tick();  // the closed connection leaves the server's list
    ::close(cl.fd);
    check();
    return 0;
}
