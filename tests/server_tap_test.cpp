// Connections with no socket (Conn::tap, HttpConn::tap), as the fuzzers
// drive them: reads handed to the connection's own read handler, writes
// kept in memory, the rest of the server as it is.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/messages.hpp"
#include "server/sv_net.hpp"

namespace {

sv::ServerConfig tapServer() {
    sv::ServerConfig c;
    c.http_port = -1;
    c.world.arena_radius = 1000;
    c.world.bots = 0;
    c.world.prey_density = 0;
    c.world.seed = 7;
    return c;
}

// One read of the socket: the bytes land in the read buffer, then the handler runs.
template <typename C>
void readInto(C& c, const std::string& bytes) {
    std::memcpy(c.rd.data(), bytes.data(), bytes.size());
    c.onRead(asio::error_code(), bytes.size());
}

std::string str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(ServerTap, AGameConnectionReadsWhatItIsHandedAndWritesIntoItsTap) {
    sv::GameServer::Impl srv(tapServer());
    srv.clock_ms = 0;
    std::vector<uint8_t> out;
    srv.admit(asio::ip::tcp::socket(srv.io), sv::ConnKind::game, &out);
    ASSERT_EQ(srv.conns.size(), 1u);
    std::shared_ptr<sv::Conn> c = srv.conns.back();

    // The login, [u32 length 5]["s"][version 8][skin 3]["AB"], cut inside its header.
    readInto(*c, std::string("\0\0", 2));
    EXPECT_TRUE(out.empty());
    readInto(*c, std::string("\0\5s\x08\x03" "AB", 7));
    ASSERT_GE(c->slot, 0);
    // The set-up message alone, under the 4-byte header the client still reads:
    // [u16 time][u8 'a'] then 23 bytes of arena and constants, the last the version.
    ASSERT_EQ(out.size(), 4u + 26u);
    EXPECT_EQ(str(out).substr(0, 4), std::string("\0\0\0\x1a", 4));
    EXPECT_EQ(out[4 + 2], protocol::kMsgSetup);
    EXPECT_EQ(out.back(), protocol::kServerVersion);

    // A ping under the 2-byte header: the tick's messages carry its pong, [u16 time]["p"].
    out.clear();
    readInto(*c, std::string("\0\1\xfb", 3));
    srv.clock_ms += 200;
    srv.step(srv.now());
    bool pong = false;
    for (size_t at = 0; at + 2 <= out.size();) {
        size_t len = size_t{out[at]} << 8 | out[at + 1];
        ASSERT_LE(at + 2 + len, out.size()) << "a packet cut short at " << at;
        pong = pong || (len == 3 && out[at + 4] == protocol::kMsgPong);
        at += 2 + len;
    }
    EXPECT_TRUE(pong);

    // The client's end: the player leaves, and nothing more is read or written.
    out.clear();
    c->onRead(asio::error::eof, 0);
    EXPECT_TRUE(c->closed);
    EXPECT_EQ(c->slot, -1);
    EXPECT_EQ(srv.player_count, 0);
    readInto(*c, std::string("\0\1\xfb", 3));
    srv.clock_ms += 200;
    srv.step(srv.now());
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(srv.conns.empty());
}

TEST(ServerTap, AnHttpConnectionAnswersOnceTheHeadHasComeWhateverTheReads) {
    sv::ServerConfig cfg = tapServer();
    sv::GameServer::Impl srv(cfg);
    srv.clock_ms = 0;
    srv.content.filters = "a:bad\n";
    const std::string req = "GET /filters.txt HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string want = sv::httpRespond(req, srv.content);
    for (size_t piece : {size_t{1}, size_t{7}, req.size()}) {
        SCOPED_TRACE(piece);
        std::string got;
        srv.admitHttp(asio::ip::tcp::socket(srv.io), &got);
        std::shared_ptr<sv::HttpConn> h = srv.https.back();
        for (size_t at = 0; at < req.size(); at += piece) {
            EXPECT_TRUE(got.empty());
            readInto(*h, req.substr(at, piece));
        }
        EXPECT_EQ(got, want);
        EXPECT_TRUE(h->replying);
        h->close("done");
        srv.https.clear();
    }
    srv.io.restart();
    srv.io.poll();  // the deadlines' cancelled waits
}

// When every HTTP place is taken, the connection that went longest without
// progress (a read of its request, a write of its reply) makes room, not
// the oldest.
TEST(ServerTap, AFullHttpSideClosesTheConnectionLongestWithoutProgress) {
    sv::ServerConfig cfg = tapServer();
    cfg.http_max_conns = 3;
    cfg.http_per_address = 100;
    sv::GameServer::Impl srv(cfg);
    std::vector<std::string> taps(6);
    std::vector<std::shared_ptr<sv::HttpConn>> h;
    auto admitAt = [&](double t) {
        srv.clock_ms = t;
        srv.admitHttp(asio::ip::tcp::socket(srv.io), &taps[h.size()]);
        h.push_back(srv.https.back());
    };
    admitAt(0);    // a
    admitAt(100);  // b
    admitAt(200);  // c
    srv.clock_ms = 300;
    readInto(*h[0], "GET /i3");  // a moves on: the oldest, no longer the stalest
    admitAt(400);  // d: b (100) makes room
    EXPECT_FALSE(h[0]->closed);
    EXPECT_TRUE(h[1]->closed);
    EXPECT_FALSE(h[2]->closed);
    admitAt(500);  // e: c (200)
    EXPECT_TRUE(h[2]->closed);
    EXPECT_FALSE(h[0]->closed);
    admitAt(600);  // f: a (300), before d (400) and e (500)
    EXPECT_TRUE(h[0]->closed);
    EXPECT_FALSE(h[3]->closed);
    EXPECT_FALSE(h[4]->closed);
    EXPECT_FALSE(h[5]->closed);
    EXPECT_EQ(srv.st.evicted, 3u);
    for (auto& c : h) c->close("done");
    srv.https.clear();
    srv.io.restart();
    srv.io.poll();
}
