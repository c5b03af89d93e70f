// The game server under attack on loopback, from many addresses of
// 127.0.0.0/8: idle sockets, open probes, slow and huge HTTP requests. A
// fresh player still joins and the content files are still served.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/sv_http.hpp"
#include "server/sv_server.hpp"
#include "support/server_fixture.hpp"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::unique_ptr<sv::GameServer> startServer(const std::function<void(sv::ServerConfig&)>& tweak = {}) {
    return startTestServer(tweak, 9);
}

// The i-th address of 127.1.0.0/16 (never 127.0.0.1, the fresh player's).
std::string addr(int i) { return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

// A blocking socket from a chosen loopback address.
struct Sock {
    asio::io_context& io;
    tcp::socket s;
    explicit Sock(asio::io_context& i) : io(i), s(i) {}
    bool connect(const std::string& from, int port) {
        asio::error_code ec;
        s.open(tcp::v4(), ec);
        s.bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        return !ec;
    }
    void write(const std::string& b) {
        asio::error_code ec;
        asio::write(s, asio::buffer(b), ec);
    }
    // Bytes until the peer closes or `ms` pass; `closed` tells which.
    std::string readAll(int ms, bool* closed = nullptr) {
        std::string got;
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd pfd{s.native_handle(), POLLIN, 0};
            if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
                if (closed) *closed = false;
                return got;
            }
            char tmp[8192];
            asio::error_code ec;
            size_t n = s.read_some(asio::buffer(tmp), ec);
            if (ec || n == 0) {
                if (closed) *closed = true;
                return got;
            }
            got.append(tmp, n);
        }
    }
};

// A fresh player from 127.0.0.1: logs in and hears of its own snake; the time it took, or -1.
double freshPlayerJoinsMs(int port) {
    auto t0 = Clock::now();
    asio::io_context io;
    Sock c(io);
    if (!c.connect("127.0.0.1", port)) return -1;
    c.write(std::string("\x00\x00\x00\x06\x73\x07\x01new", 10));
    std::string got;
    auto until = t0 + std::chrono::seconds(3);
    // The set-up "a" with its 4-byte header, then 2-byte headers: wait for an "s" with a body.
    while (Clock::now() < until) {
        got += c.readAll(50);
        if (got.size() < 4) continue;
        size_t pos = 4 + ((size_t(uint8_t(got[2])) << 8) | uint8_t(got[3]));
        if (got.size() < pos || got[6] != 'a') continue;
        for (size_t at = pos; at + 2 <= got.size();) {
            size_t len = (size_t(uint8_t(got[at])) << 8) | uint8_t(got[at + 1]);
            if (at + 2 + len > got.size()) break;
            if (len > 8 && got[at + 4] == 's')
                return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            at += 2 + len;
        }
    }
    return -1;
}

}  // namespace

TEST(ServerAdmission, IdleSocketsAndOpenProbesFromOtherAddressesLeaveRoomForAPlayer) {
    auto srv = startServer();
    asio::io_context io;
    std::vector<std::unique_ptr<Sock>> idle, probes;
    // 2,000 idle game sockets from 250 addresses, 8 each, and 400 open probes from 50 more.
    for (int i = 0; i < 2000; ++i) {
        idle.push_back(std::make_unique<Sock>(io));
        ASSERT_TRUE(idle.back()->connect(addr(i / 8), srv->gamePort()));
    }
    for (int i = 0; i < 400; ++i) {
        probes.push_back(std::make_unique<Sock>(io));
        ASSERT_TRUE(probes.back()->connect(addr(250 + i / 8), srv->pingPort()));
    }
    // Until the server has taken them all in.
    for (int i = 0; i < 100 && srv->stats().evicted < 2000 - 256 + 400 - 256; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sv::TickStats st = srv->stats();
    EXPECT_EQ(st.waiting, 256);
    EXPECT_EQ(st.probes, 256);
    EXPECT_EQ(st.refused_address, 0u);

    double ms = freshPlayerJoinsMs(srv->gamePort());
    std::printf("a fresh player joined in %.0f ms beside 2,000 idle sockets and 400 open probes\n", ms);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000);
}

TEST(ServerAdmission, OneAddressHoldsAtMostItsShareAndProbesCloseInTime) {
    auto srv = startServer([](sv::ServerConfig& c) {
        c.max_per_address = 3;
        c.probe_timeout_ms = 300;
    });
    asio::io_context io;
    std::vector<std::unique_ptr<Sock>> s;
    // Game and ping connections count together: the fourth from one address is closed at once.
    for (int port : {srv->gamePort(), srv->gamePort(), srv->pingPort(), srv->gamePort()}) {
        s.push_back(std::make_unique<Sock>(io));
        ASSERT_TRUE(s.back()->connect("127.2.0.1", port));
    }
    bool closed = false;
    s[3]->readAll(1000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(srv->stats().refused_address, 1u);
    // Another address is not affected.
    Sock other(io);
    ASSERT_TRUE(other.connect("127.2.0.2", srv->pingPort()));
    other.write(std::string("\x00\x00\x00\x01\x70", 5));
    EXPECT_EQ(other.readAll(200), std::string("\x00\x00\x00\x01\x70", 5));
    // A probe is answered, then closed at its time-out although it keeps pinging.
    auto t0 = Clock::now();
    for (int i = 0; i < 8 && !closed; ++i) {
        s[2]->write(std::string("\x00\x00\x00\x01\x70", 5));
        s[2]->readAll(100, &closed);
    }
    closed = false;
    s[2]->readAll(1000, &closed);
    EXPECT_TRUE(closed);
    double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    EXPECT_LT(took, 1000);
}

TEST(ServerHttp, RequestsGetTheirFilesAndNothingElse) {
    sv::HttpContent content;
    content.directory = [] { return std::string("abcd"); };
    content.filters = "flt_w:\nbad\n";
    content.extra = [](std::string_view path, sv::HttpReply& r) {
        if (path != "/index.html") return false;
        r.type = "text/html";
        r.body = "<p>";
        return true;
    };
    struct Case {
        const char* req;
        const char* start;  // the status line
        const char* body;
        size_t length;  // Content-Length
    };
    const Case cases[] = {
        {"GET /i33628.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n", "abcd", 4},
        {"GET /filters.txt?v=3 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n", "flt_w:\nbad\n", 11},
        {"GET /index.html HTTP/1.1\n\n", "HTTP/1.1 200 OK\r\n", "<p>", 3},
        {"HEAD /i33628.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", "", 4},  // the length of what GET sends
        {"GET /other HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n", "Not Found\n", 10},
        {"POST /i33628.txt HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 405 Method Not Allowed\r\n",
         "Method Not Allowed\n", 19},
        {"GET /i33628.txt\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", "Bad Request\n", 12},
        {"\x01\x02\x03\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", "Bad Request\n", 12},
    };
    for (const Case& c : cases) {
        std::string r = sv::httpRespond(c.req, content);
        EXPECT_EQ(r.rfind(c.start, 0), 0u) << c.req;
        size_t at = r.find("\r\n\r\n");
        ASSERT_NE(at, std::string::npos) << c.req;
        EXPECT_EQ(r.substr(at + 4), c.body) << c.req;
        EXPECT_NE(r.find("Content-Length: " + std::to_string(c.length) + "\r\n"), std::string::npos) << c.req;
    }
    EXPECT_EQ(sv::httpHeadEnd("GET / HTTP/1.1\r\nA: b\r\n"), 0u);
    EXPECT_EQ(sv::httpHeadEnd("GET / HTTP/1.1\r\n\r\nrest"), 18u);
}

TEST(ServerHttp, SlowClientsFromManyAddressesDoNotStarveRealFetches) {
    auto srv = startServer([](sv::ServerConfig& c) { c.http_deadline_ms = 1000; });
    int port = srv->httpPort();
    asio::io_context io;
    // 300 slow requests, 4 from each of 75 addresses, one header line at a time.
    std::vector<std::unique_ptr<Sock>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<Sock>(io));
        ASSERT_TRUE(slow.back()->connect(addr(i / 4), port));
        slow.back()->write("GET /i33628.txt HTTP/1.1\r\n");
    }
    // A fifth from one of those addresses is refused at once. (The first
    // addresses' requests, the oldest, made room for the last ones.)
    Sock fifth(io);
    ASSERT_TRUE(fifth.connect(addr(74), port));
    bool closed = false;
    EXPECT_EQ(fifth.readAll(1000, &closed), "");
    EXPECT_TRUE(closed);

    // While they trickle, 8 real fetches are served, each well within a second.
    std::thread trickle([&] {
        for (int round = 0; round < 3; ++round) {
            for (auto& s : slow) s->write("X-Slow: 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    int served = 0;
    for (int i = 0; i < 8; ++i) {
        auto t0 = Clock::now();
        httplib::Client http("127.0.0.1", port);
        http.set_connection_timeout(1, 0);
        http.set_read_timeout(1, 0);
        auto r = http.Get("/i33628.txt");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        served += r && r->status == 200 && r->body.size() > 1 && ms < 1000;
    }
    trickle.join();
    EXPECT_EQ(served, 8);
    // The whole-request deadline closed the slow ones although each kept sending.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int closed_slow = 0;
    for (auto& s : slow) {
        bool c = false;
        s->readAll(20, &c);
        closed_slow += c;
    }
    EXPECT_EQ(closed_slow, 300);
}

TEST(ServerHttp, AHugeRequestIsCutAtTheCapAndAnswered431) {
    auto srv = startServer();
    asio::io_context io;
    Sock s(io);
    ASSERT_TRUE(s.connect("127.3.0.1", srv->httpPort()));
    s.write("GET /i33628.txt HTTP/1.1\r\nX-Big: " + std::string(64 * 1024, 'x') + "\r\n\r\n");
    bool closed = false;
    std::string r = s.readAll(2000, &closed);
    EXPECT_EQ(r.rfind("HTTP/1.1 431 ", 0), 0u);
    EXPECT_TRUE(closed);
    // A request just under the cap is still served.
    Sock t(io);
    ASSERT_TRUE(t.connect("127.3.0.1", srv->httpPort()));
    std::string req = "GET /i33628.txt HTTP/1.1\r\nX-Pad: ";
    req += std::string(4096 - req.size() - 4, 'y') + "\r\n\r\n";
    ASSERT_EQ(req.size(), 4096u);
    t.write(req);
    EXPECT_EQ(t.readAll(2000).rfind("HTTP/1.1 200 OK", 0), 0u);
}
