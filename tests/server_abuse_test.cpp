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
    // Bytes until the peer closes or `ms` pass; `closed` tells which. The
    // time is only a bound for a test that fails: every wait here ends on
    // the event it waits for long before it.
    std::string readAll(int ms, bool* closed = nullptr) {
        std::string got;
        bool end = false;
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || !readSome(got, static_cast<int>(left), &end)) break;
        }
        if (closed) *closed = end;
        return got;
    }
    // The first `n` bytes, or fewer if the peer closes or `ms` pass.
    std::string readN(size_t n, int ms) {
        std::string got;
        bool closed = false;
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < n && !closed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || !readSome(got, static_cast<int>(left), &closed)) break;
        }
        return got;
    }
    // What has arrived by now, without waiting; `closed` once the peer has closed.
    void peek(std::string& got, bool& closed) { readSome(got, 0, &closed); }
    // One read of what arrives within `ms`: false when nothing did.
    bool readSome(std::string& got, int ms, bool* closed) {
        if (closed) *closed = false;
        pollfd pfd{s.native_handle(), POLLIN, 0};
        if (::poll(&pfd, 1, ms) <= 0) return false;
        char tmp[8192];
        asio::error_code ec;
        size_t n = s.read_some(asio::buffer(tmp), ec);
        if (ec || n == 0) {
            if (closed) *closed = true;
        } else {
            got.append(tmp, n);
        }
        return true;
    }
};

// Polls `done` until it holds or `seconds` pass (a bound for failing tests only).
bool waitUntil(const std::function<bool()>& done, int seconds = 60) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

const std::string kPing("\x00\x00\x00\x01\x70", 5);  // the probe byte, answered by itself

// A fresh player from 127.0.0.1: logs in and hears of its own snake (within
// a bound only a failing test reaches); the time it took, or -1.
double freshPlayerJoinsMs(int port) {
    auto t0 = Clock::now();
    asio::io_context io;
    Sock c(io);
    if (!c.connect("127.0.0.1", port)) return -1;
    c.write(std::string("\x00\x00\x00\x06\x73\x07\x01new", 10));
    std::string got;
    bool closed = false;
    auto until = t0 + std::chrono::seconds(60);
    // The set-up "a" with its 4-byte header, then 2-byte headers: wait for an "s" with a body.
    while (!closed && Clock::now() < until) {
        c.readSome(got, 100, &closed);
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
    // No time-out ends anything here: room can only come from admission.
    srv->holdClock();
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
    // Until the server has taken them all in: each past its pool's 256 made room.
    sv::TickStats st;
    EXPECT_TRUE(waitUntil([&] {
        st = srv->stats();
        return st.evicted >= 2000 - 256 + 400 - 256;
    }));
    EXPECT_EQ(st.evicted, 2000u - 256 + 400 - 256);
    EXPECT_EQ(st.waiting, 256);
    EXPECT_EQ(st.probes, 256);
    EXPECT_EQ(st.refused_address, 0u);

    double ms = freshPlayerJoinsMs(srv->gamePort());
    std::printf("a fresh player joined in %.0f ms beside 2,000 idle sockets and 400 open probes\n", ms);
    EXPECT_GE(ms, 0);
    EXPECT_EQ(srv->stats().players, 1);
}

TEST(ServerAdmission, OneAddressHoldsAtMostItsShareAndProbesCloseInTime) {
    auto srv = startServer([](sv::ServerConfig& c) {
        c.max_per_address = 3;
        c.probe_timeout_ms = 300;
    });
    srv->holdClock();  // the probe's time-out runs on this clock alone
    asio::io_context io;
    std::vector<std::unique_ptr<Sock>> s;
    // Game and ping connections count together: the fourth from one address
    // is closed at once. Each is taken in before the next is opened, as the
    // two ports' accepts are not ordered with each other.
    int waiting = 0, probes = 0;
    for (int port : {srv->gamePort(), srv->gamePort(), srv->pingPort()}) {
        s.push_back(std::make_unique<Sock>(io));
        ASSERT_TRUE(s.back()->connect("127.2.0.1", port));
        ++(port == srv->pingPort() ? probes : waiting);
        ASSERT_TRUE(waitUntil([&] {
            sv::TickStats st = srv->stats();
            return st.waiting == waiting && st.probes == probes;
        }));
    }
    for (int port : {srv->gamePort(), srv->pingPort()}) {
        Sock more(io);
        ASSERT_TRUE(more.connect("127.2.0.1", port));
        bool closed = false;
        EXPECT_EQ(more.readAll(60000, &closed), "");
        EXPECT_TRUE(closed);
    }
    sv::TickStats st = srv->stats();
    EXPECT_EQ(st.refused_address, 2u);
    EXPECT_EQ(st.waiting, 2);
    EXPECT_EQ(st.probes, 1);
    // Another address is not affected.
    Sock other(io);
    ASSERT_TRUE(other.connect("127.2.0.2", srv->pingPort()));
    other.write(kPing);
    EXPECT_EQ(other.readN(5, 60000), kPing);

    // A probe is answered until its time-out, then closed although it keeps
    // pinging: 300 ms after it opened, not 300 ms after its last ping.
    Sock& probe = *s[2];
    auto ticksPass = [&] {  // two ticks, the second wholly after the call
        uint64_t t = srv->stats().ticks;
        return waitUntil([&] { return srv->stats().ticks >= t + 2; });
    };
    for (double forward : {0.0, 150.0, 150.0}) {  // 0, 150 and 300 ms after it opened
        srv->holdClock(forward);
        ASSERT_TRUE(ticksPass());
        probe.write(kPing);
        EXPECT_EQ(probe.readN(5, 60000), kPing) << "after " << forward;
    }
    srv->holdClock(1);
    bool closed = false;
    EXPECT_EQ(probe.readAll(60000, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(srv->stats().probes, 0);  // the other address's probe has the same age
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
    // A deadline no part of this test reaches: whatever is served is served
    // while every slow request still holds its place.
    auto srv = startServer([](sv::ServerConfig& c) { c.http_deadline_ms = 600000; });
    int port = srv->httpPort();
    asio::io_context io;
    // 300 slow requests, 4 from each of 75 addresses, one header line at a time.
    std::vector<std::unique_ptr<Sock>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<Sock>(io));
        ASSERT_TRUE(slow.back()->connect(addr(i / 4), port));
        slow.back()->write("GET /i33628.txt HTTP/1.1\r\n");
    }
    // The server has taken them all in: the 44 oldest made room for the last ones.
    sv::TickStats st;
    EXPECT_TRUE(waitUntil([&] {
        st = srv->stats();
        return st.evicted >= 300 - 256;
    }));
    EXPECT_EQ(st.evicted, 300u - 256);
    EXPECT_EQ(st.refused_address, 0u);
    // A fifth from one of those addresses is closed unanswered: its whole
    // request would be served at once if it were let in.
    Sock fifth(io);
    ASSERT_TRUE(fifth.connect(addr(74), port));
    fifth.write("GET /i33628.txt HTTP/1.1\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(fifth.readAll(60000, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(srv->stats().refused_address, 1u);

    // While they trickle, 8 real fetches are served.
    int served = 0;
    for (int i = 0; i < 8; ++i) {
        for (auto& s : slow) s->write("X-Slow: 1\r\n");
        httplib::Client http("127.0.0.1", port);
        http.set_connection_timeout(60, 0);
        http.set_read_timeout(60, 0);
        auto r = http.Get("/i33628.txt");
        served += r && r->status == 200 && r->body.size() > 1;
    }
    EXPECT_EQ(served, 8);
    EXPECT_EQ(srv->stats().refused_address, 1u);
}

TEST(ServerHttp, ARequestEndsAtItsDeadlineAlthoughItKeepsSending) {
    auto srv = startServer([](sv::ServerConfig& c) { c.http_deadline_ms = 1000; });
    asio::io_context io;
    // 40 slow requests from 10 addresses, each sending a header line about
    // every 20 ms: far more often than the deadline, so only a deadline for
    // the whole request ends them (and no reply is sent: the size cap would
    // answer 431).
    struct Slow {
        std::unique_ptr<Sock> s;
        Clock::time_point opened;
        std::string got;
        bool closed = false;
        double open_ms = 0;
    };
    std::vector<Slow> slow(40);
    for (size_t i = 0; i < slow.size(); ++i) {
        slow[i].s = std::make_unique<Sock>(io);
        slow[i].opened = Clock::now();
        ASSERT_TRUE(slow[i].s->connect(addr(static_cast<int>(i / 4)), srv->httpPort()));
        slow[i].s->write("GET /i33628.txt HTTP/1.1\r\n");
    }
    auto until = Clock::now() + std::chrono::seconds(60);
    size_t open = slow.size();
    while (open > 0 && Clock::now() < until) {
        for (Slow& w : slow) {
            if (w.closed) continue;
            w.s->peek(w.got, w.closed);
            if (w.closed) {
                w.open_ms = std::chrono::duration<double, std::milli>(Clock::now() - w.opened).count();
                --open;
            } else {
                w.s->write("X-Slow: 1\r\n");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const Slow& w : slow) {
        EXPECT_TRUE(w.closed);
        EXPECT_EQ(w.got, "");
        EXPECT_GE(w.open_ms, 1000);  // the server's timer starts after our connect did
    }
    sv::TickStats st = srv->stats();
    EXPECT_EQ(st.evicted, 0u);
    EXPECT_EQ(st.refused_address, 0u);
}

TEST(ServerHttp, AHugeRequestIsCutAtTheCapAndAnswered431) {
    auto srv = startServer();
    asio::io_context io;
    Sock s(io);
    ASSERT_TRUE(s.connect("127.3.0.1", srv->httpPort()));
    s.write("GET /i33628.txt HTTP/1.1\r\nX-Big: " + std::string(64 * 1024, 'x') + "\r\n\r\n");
    bool closed = false;
    std::string r = s.readAll(60000, &closed);
    EXPECT_EQ(r.rfind("HTTP/1.1 431 ", 0), 0u);
    EXPECT_TRUE(closed);
    // A request just under the cap is still served.
    Sock t(io);
    ASSERT_TRUE(t.connect("127.3.0.1", srv->httpPort()));
    std::string req = "GET /i33628.txt HTTP/1.1\r\nX-Pad: ";
    req += std::string(4096 - req.size() - 4, 'y') + "\r\n\r\n";
    ASSERT_EQ(req.size(), 4096u);
    t.write(req);
    EXPECT_EQ(t.readAll(60000).rfind("HTTP/1.1 200 OK", 0), 0u);
}
