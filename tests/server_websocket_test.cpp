// Browser players: the game's byte stream inside a WebSocket on the game and
// ping ports, the same player as a raw one, and the browser client's files
// from the HTTP port.
#include <gtest/gtest.h>
#include <poll.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/framing.hpp"
#include "support/blocking_client.hpp"
#include "server/sv_server.hpp"
#include "server/sv_web.hpp"
#include "server/sv_websocket.hpp"
#include "support/server_fixture.hpp"

namespace {

using asio::ip::tcp;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// How long a wait for something the server sends may take: a bound that only
// a failing test reaches, as every wait ends on what it waits for.
constexpr int kWaitMs = 60000;

// The opening handshake of RFC 6455, section 1.3: this key's accept value
// is "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=".
const std::string upgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A client frame: FIN, the opcode, the mask bit and key, the payload masked.
Bytes clientFrame(const Bytes& payload, uint8_t opcode = 2, bool masked = true) {
    const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    Bytes f = {static_cast<uint8_t>(0x80 | opcode)};
    uint8_t m = masked ? 0x80 : 0;
    if (payload.size() < 126) {
        f.push_back(static_cast<uint8_t>(m | payload.size()));
    } else {
        f.push_back(static_cast<uint8_t>(m | 126));
        f.push_back(static_cast<uint8_t>(payload.size() >> 8));
        f.push_back(static_cast<uint8_t>(payload.size()));
    }
    if (masked) f.insert(f.end(), key, key + 4);
    for (size_t i = 0; i < payload.size(); ++i) f.push_back(masked ? payload[i] ^ key[i % 4] : payload[i]);
    return f;
}

Bytes loginPacket(const std::string& nick) {
    Bytes p = {115, 7, 3};
    p.insert(p.end(), nick.begin(), nick.end());
    return p;
}

// The arena's seed: with it the players start in sight of each other.
constexpr uint32_t kSeed = 11;

struct Stream {
    sv::WsStream ws{1024};
    Bytes in, out;
    Stream() {
        ws.on_bytes = [this](const uint8_t* p, size_t n) { in.insert(in.end(), p, p + n); };
        ws.on_write = [this](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
    }
    bool feed(const Bytes& b) { return ws.feed(b.data(), b.size()); }
    bool feed(const std::string& s) { return feed(bytesOf(s)); }
};

// A blocking loopback client, raw or inside a WebSocket; packets either way.
struct Player : BlockingClient {
    bool websocket = false;
    int header_width = 4;
    bool close_seen = false;  // the server's close frame came
    int close_code = 0;
    std::string close_reason;
    int pongs = 0;
    Bytes raw;     // socket bytes not yet unwrapped
    Bytes stream;  // game bytes not yet cut into packets

    bool fill(int ms) { return readInto(raw, ms); }
    // Server frames are unmasked binary messages; their payloads join the stream.
    void unwrap() {
        if (!websocket) {
            stream.insert(stream.end(), raw.begin(), raw.end());
            raw.clear();
            return;
        }
        for (;;) {
            if (raw.size() < 2) return;
            size_t len = raw[1] & 0x7f, at = 2;
            if (len == 126) {
                if (raw.size() < 4) return;
                len = (size_t{raw[2]} << 8) | raw[3];
                at = 4;
            } else if (len == 127) {
                if (raw.size() < 10) return;
                len = 0;
                for (int i = 2; i < 10; ++i) len = (len << 8) | raw[static_cast<size_t>(i)];
                at = 10;
            }
            if (raw.size() < at + len) return;
            EXPECT_EQ(raw[1] & 0x80, 0) << "server frames are not masked";
            if (raw[0] == 0x88) {  // the close frame: [u16 code][reason]
                EXPECT_FALSE(close_seen) << "one close frame";
                close_seen = true;
                if (len >= 2) close_code = (raw[at] << 8) | raw[at + 1];
                if (len > 2) close_reason.assign(raw.begin() + static_cast<ptrdiff_t>(at + 2),
                                                 raw.begin() + static_cast<ptrdiff_t>(at + len));
            } else if (raw[0] == 0x8a) {  // a pong
                ++pongs;
            } else {
                EXPECT_EQ(raw[0], 0x82) << "a binary message, whole in one frame";
                EXPECT_FALSE(close_seen) << "nothing after the close frame";
                stream.insert(stream.end(), raw.begin() + static_cast<ptrdiff_t>(at),
                              raw.begin() + static_cast<ptrdiff_t>(at + len));
            }
            raw.erase(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(at + len));
        }
    }
    std::string path = "/";  // of the upgrade request
    std::string from;        // the address to connect from; any when empty
    Bytes before;            // written ahead of the upgrade request, in the same write (a proxy's header)
    Bytes with;              // written after it, in the same write (the first frames)
    bool connect(int port, bool ws) {
        websocket = ws;
        asio::error_code ec;
        if (!from.empty()) {
            s.open(tcp::v4(), ec);
            if (!ec) s.bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
            if (ec) return false;
        }
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        if (ec) return false;
        if (!ws) return true;
        Bytes first = before;
        std::string req = "GET " + path + upgrade.substr(5);
        first.insert(first.end(), req.begin(), req.end());
        first.insert(first.end(), with.begin(), with.end());
        asio::write(s, asio::buffer(first), ec);
        auto until = Clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            std::string got(raw.begin(), raw.end());
            size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                raw.erase(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(end + 4));
                return got.rfind("HTTP/1.1 101", 0) == 0;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || !fill(static_cast<int>(left))) return false;
        }
    }
    void sendBytes(const Bytes& b) {
        asio::error_code ec;
        asio::write(s, asio::buffer(websocket ? clientFrame(b) : b), ec);
    }
    void send(const Bytes& payload) { sendBytes(protocol::packet(payload, header_width)); }
    bool packet(Bytes& out, int ms = kWaitMs) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            unwrap();
            if (takePacket(stream, header_width, out)) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || !fill(static_cast<int>(left))) return false;
        }
    }
    // The first message of type `type` that `want` accepts, within `ms`.
    bool waitFor(char type, const std::function<bool(const Bytes&)>& want, int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        Bytes m;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || !packet(m, static_cast<int>(left))) return false;
            if (m.size() >= 3 && m[2] == type && want(m)) return true;
        }
    }
    // Logs in; the own snake's id (from the first snake message), or -1.
    int login(int port, bool ws, const std::string& nick) {
        if (!connect(port, ws)) return -1;
        send(loginPacket(nick));
        Bytes a;
        if (!packet(a) || a.size() < 3 || a[2] != 'a') return -1;
        header_width = 2;
        int id = -1;
        waitFor('s', [&](const Bytes& m) {
            if (m.size() <= 9) return false;
            id = (m[3] << 8) | m[4];
            return true;
        }, kWaitMs);
        return id;
    }
    bool closedWithin(int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!eof) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            if (websocket) {
                unwrap();
                stream.clear();
            } else {
                raw.clear();
            }
            fill(static_cast<int>(left));
        }
        if (websocket) unwrap();
        return true;
    }
};

// An "s" message adding snake `id` with a name (longer than a removal).
std::function<bool(const Bytes&)> adds(int id) {
    return [id](const Bytes& m) { return m.size() > 9 && ((m[3] << 8) | m[4]) == id; };
}

}  // namespace

TEST(ServerWebSocket, TheHandshakeAnswersTheKeyAndBinaryMessagesCarryTheGameBytes) {
    Stream s;
    ASSERT_TRUE(s.feed(upgrade));
    std::string reply(s.out.begin(), s.out.end());
    EXPECT_EQ(reply.rfind("HTTP/1.1 101", 0), 0u) << reply;
    EXPECT_NE(reply.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << reply;
    EXPECT_TRUE(s.ws.open());

    // Two messages, the second one byte at a time: the bytes come out whole and in order.
    Bytes one = {0, 0, 0, 4, 115, 7, 3}, two = {'a', 'b', 'c'};
    ASSERT_TRUE(s.feed(clientFrame(one)));
    for (uint8_t b : clientFrame(two)) ASSERT_TRUE(s.feed(Bytes{b}));
    Bytes both = one;
    both.insert(both.end(), two.begin(), two.end());
    EXPECT_EQ(s.in, both);

    // Game bytes out: one unmasked binary frame, FIN set, the length in the second byte.
    s.out.clear();
    Bytes pong = {0, 0, 0, 1, 112};
    s.ws.send(pong.data(), pong.size());
    EXPECT_EQ(s.out, (Bytes{0x82, 5, 0, 0, 0, 1, 112}));
}

TEST(ServerWebSocket, WhatNoClientOfOursSendsEndsTheStream) {
    Bytes big(1025, 9);  // past the stream's cap of 1024 bytes a message
    struct Case {
        const char* what;
        std::string handshake;
        Bytes frame;
    };
    std::string no_key = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Version: 13\r\n\r\n";
    std::vector<Case> cases = {
        {"a plain HTTP request", "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n", {}},
        {"an upgrade without a key", no_key, {}},
        {"a text message", upgrade, clientFrame(bytesOf("Hello"), 1)},
        {"an unmasked client frame", upgrade, clientFrame({1, 2, 3}, 2, false)},
        {"a message past the cap", upgrade, clientFrame(big)},
        {"a close", upgrade, clientFrame({3, 232}, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        bool ok = s.feed(c.handshake);
        if (ok && !c.frame.empty()) ok = s.feed(c.frame);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(s.ws.why().empty());
        EXPECT_TRUE(s.in.empty());
    }
}

TEST(ServerWebSocket, OurCloseFrameCarriesTheCodeAndTheReasonOnce) {
    Stream s;
    ASSERT_TRUE(s.feed(upgrade));
    s.out.clear();
    s.ws.close(1008, "flood");
    // FIN + close (0x88), unmasked, 7 bytes: 1008 big-endian (0x03 0xf0), then the reason.
    EXPECT_EQ(s.out, (Bytes{0x88, 7, 0x03, 0xf0, 'f', 'l', 'o', 'o', 'd'}));
    s.out.clear();
    s.ws.close(1000, "again");
    EXPECT_TRUE(s.out.empty()) << "one close frame";

    // A reason longer than a close frame holds is cut to 123 bytes (125 with the code).
    Stream t;
    ASSERT_TRUE(t.feed(upgrade));
    t.out.clear();
    t.ws.close(1013, std::string(300, 'r'));
    ASSERT_EQ(t.out.size(), 2u + 125u);
    EXPECT_EQ(t.out[1], 125);

    // Before the handshake there is no WebSocket to close.
    Stream u;
    u.ws.close(1000, "x");
    EXPECT_TRUE(u.out.empty());
}

TEST(ServerWebSocket, EachEndSaysWhyInItsOwnWords) {
    struct Case {
        const char* what;
        Bytes frame;
        const char* why;       // in the stream's reason
        const char* not_why;   // and not this
        int code;              // of the close frame that goes back (0: none)
    };
    Bytes close_bye = {0x03, 0xe8, 'b', 'y', 'e'};  // 1000, "bye"
    const Case cases[] = {
        {"the client's close", clientFrame(close_bye, 8), "closed by the client (code 1000, \"bye\")", "", 1000},
        {"an unmasked frame", clientFrame({1, 2, 3}, 2, false), "websocket: ", "closed by the client", 1002},
        {"a message past the cap", clientFrame(Bytes(1025, 9)), "websocket: ", "closed by the client", 1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        ASSERT_TRUE(s.feed(upgrade));
        s.out.clear();
        EXPECT_FALSE(s.feed(c.frame));
        EXPECT_NE(s.ws.why().find(c.why), std::string::npos) << s.ws.why();
        if (*c.not_why) {
            EXPECT_EQ(s.ws.why().find(c.not_why), std::string::npos) << s.ws.why();
        }
        ASSERT_GE(s.out.size(), 4u);
        EXPECT_EQ(s.out[0], 0x88);
        EXPECT_EQ((s.out[2] << 8) | s.out[3], c.code);
    }
}

// Frames that carry no game bytes are counted, each read before it is
// handled; a stream refused there takes nothing of that read.
TEST(ServerWebSocket, PingsAndEmptyFramesAreCountedBeforeTheyAreHandled) {
    struct Case {
        const char* what;
        Bytes bytes;
        size_t counted;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    Bytes ping = clientFrame({}, 9), pong = clientFrame({7}, 10), empty = clientFrame({}), data = clientFrame({1, 2});
    Bytes long_data = clientFrame(Bytes(300, 5));  // a 16-bit length
    const Case cases[] = {
        {"a ping", ping, 1},
        {"a pong with a payload", pong, 1},
        {"an empty binary frame", empty, 1},
        {"a frame with game bytes", data, 0},
        {"a long frame with game bytes", long_data, 0},
        {"three among data", cat({data, ping, long_data, empty, data, ping}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        size_t counted = 0;
        s.ws.on_frames = [&](size_t k) {
            counted += k;
            return true;
        };
        ASSERT_TRUE(s.feed(upgrade));
        // Whole, then one byte at a time: the same count.
        EXPECT_TRUE(s.feed(c.bytes));
        EXPECT_EQ(counted, c.counted);
        counted = 0;
        for (uint8_t b : c.bytes) s.feed(Bytes{b});
        EXPECT_EQ(counted, c.counted);
    }
    // The upgrade request and a frame in one read: the frame is counted, not the request.
    Stream s;
    size_t counted = 0;
    s.ws.on_frames = [&](size_t k) {
        counted += k;
        return false;
    };
    Bytes both = bytesOf(upgrade);
    both.insert(both.end(), ping.begin(), ping.end());
    EXPECT_FALSE(s.feed(both));
    EXPECT_EQ(counted, 1u);
    EXPECT_NE(s.ws.why().find("flood"), std::string::npos) << s.ws.why();
    EXPECT_TRUE(s.out.empty()) << "nothing of the refused read was handled, not even the handshake";
}

TEST(ServerWebSocket, BrowserAndRawPlayersShareTheArena) {
    // Players start within half the radius of the middle: at most 1,500 units apart, in each other's view.
    ServerFixture f([](sv::ServerConfig& c) { c.world.arena_radius = 1500; }, kSeed);
    Player browser, desk;
    int bid = browser.login(f.srv->gamePort(), true, "browser");
    ASSERT_GE(bid, 0);
    int did = desk.login(f.srv->gamePort(), false, "desk");
    ASSERT_GE(did, 0);
    EXPECT_NE(bid, did);
    EXPECT_TRUE(desk.waitFor('s', adds(bid), kWaitMs)) << "the raw player sees the browser's snake";
    EXPECT_TRUE(browser.waitFor('s', adds(did), kWaitMs)) << "the browser sees the raw player's snake";
    EXPECT_EQ(f.srv->stats().players, 2);
}

TEST(ServerWebSocket, TheProbeAndThePacketCapHoldInsideAWebSocket) {
    ServerFixture f({}, kSeed);
    Player probe;
    ASSERT_TRUE(probe.connect(f.srv->pingPort(), true));
    for (int i = 0; i < 2; ++i) {
        probe.send({112});
        Bytes p;
        ASSERT_TRUE(probe.packet(p));
        EXPECT_EQ(p, Bytes{112});
    }

    // A packet one byte past the cap (142 by default) ends a browser's
    // connection as it ends a raw one.
    for (bool ws : {true, false}) {
        SCOPED_TRACE(ws ? "websocket" : "raw");
        Player p;
        ASSERT_GE(p.login(f.srv->gamePort(), ws, "capped"), 0);
        p.sendBytes(protocol::packet(Bytes(143, 1), 2));
        EXPECT_TRUE(p.closedWithin(3000));
    }
}

// One TLS frontend before the HTTP port serves the browser everything: the
// upgrades to /game and /ping there are the game and ping ports' own.
TEST(ServerWebSocket, TheHttpPortTakesTheGameAndTheProbeByPath) {
    ServerFixture f([](sv::ServerConfig& c) { c.world.arena_radius = 1500; }, kSeed);
    int http = f.srv->httpPort();
    Player browser, desk;
    browser.path = "/game";
    int bid = browser.login(http, true, "browser");
    ASSERT_GE(bid, 0);
    ASSERT_GE(desk.login(f.srv->gamePort(), false, "desk"), 0);
    EXPECT_TRUE(desk.waitFor('s', adds(bid), kWaitMs)) << "the same arena as the game port's";

    Player probe;
    probe.path = "/ping?t=1";
    ASSERT_TRUE(probe.connect(http, true));
    probe.send({112});
    Bytes p;
    ASSERT_TRUE(probe.packet(p));
    EXPECT_EQ(p, Bytes{112}) << "answered as the ping port answers, where a game connection wants a login";

    Player elsewhere;
    elsewhere.path = "/other";
    EXPECT_FALSE(elsewhere.connect(http, true)) << "any other path is not a WebSocket";
}

// A browser's WebSocket through the HTTP port, straight or behind a trusted
// proxy (whose header comes first), with its first frame after the answer
// or in the same write as the request, whole or cut in two: the game logs
// it in, the probe is answered. Behind the proxy the connection has already
// been read once when the HTTP side takes it, and again when the game's
// side does: no byte may go to the wrong one.
TEST(ServerWebSocket, TheFirstFrameReachesTheGameHoweverTheRequestCame) {
    std::mutex mu;
    std::vector<std::string> lines;
    ServerFixture f([&](sv::ServerConfig& c) {
        c.trusted_proxies = {"127.0.0.2"};
        c.log = true;
        c.log_sink.out = [&](const std::string& l) {
            std::lock_guard<std::mutex> g(mu);
            lines.push_back(l);
        };
    }, kSeed);
    auto logged = [&](const std::string& part) {
        for (auto until = Clock::now() + std::chrono::milliseconds(kWaitMs); Clock::now() < until;) {
            {
                std::lock_guard<std::mutex> g(mu);
                for (const auto& l : lines)
                    if (l.find(part) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    enum class Way { after, together, split };
    struct Case {
        const char* what;
        bool proxied;
        Way way;
    };
    const Case cases[] = {
        {"straight, the frame after the answer", false, Way::after},
        {"straight, the frame with the request", false, Way::together},
        {"proxied, the frame after the answer", true, Way::after},
        {"proxied, the frame with the request", true, Way::together},
        {"proxied, the request in two reads, the frame after the answer", true, Way::split},
    };
    uint16_t port = 42000;  // the player's port in the header: each connection its own, to wait on its log line
    for (const Case& c : cases) {
        for (bool game : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (game ? ", the game" : ", the probe"));
            ++port;
            Player p;
            p.path = game ? "/game" : "/ping";
            Bytes first = game ? protocol::packet(loginPacket("first"), 4) : protocol::packet({112}, 4);
            if (c.proxied) {
                // PROXY v2: [signature][0x21 PROXY][0x11 TCP4][u16 12][127.0.0.33][127.0.0.1][port][8080]
                p.from = "127.0.0.2";
                p.before = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A, 0x21, 0x11, 0x00, 0x0C,
                            127, 0, 0, 33, 127, 0, 0, 1, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port),
                            0x1F, 0x90};
            }
            if (c.way == Way::together) p.with = clientFrame(first);
            if (c.way == Way::split) {
                // The header and the request's first line, read before the rest is sent.
                std::string line = "GET " + p.path + " HTTP/1.1\r\n";
                Bytes head = p.before;
                head.insert(head.end(), line.begin(), line.end());
                asio::error_code ec;
                p.s.open(tcp::v4(), ec);
                p.s.bind(tcp::endpoint(asio::ip::make_address(p.from), 0), ec);
                p.s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(f.srv->httpPort())),
                            ec);
                ASSERT_FALSE(ec) << ec.message();
                asio::write(p.s, asio::buffer(head), ec);
                ASSERT_TRUE(logged("header for 127.0.0.33:" + std::to_string(port)));
                // The rest of the request, its answer read as connect() reads it.
                std::string rest = upgrade.substr(upgrade.find("\r\n") + 2);
                asio::write(p.s, asio::buffer(rest), ec);
                p.websocket = true;
                auto until = Clock::now() + std::chrono::milliseconds(kWaitMs);
                std::string got;
                while (got.find("\r\n\r\n") == std::string::npos && Clock::now() < until && p.fill(kWaitMs))
                    got.assign(p.raw.begin(), p.raw.end());
                ASSERT_EQ(got.rfind("HTTP/1.1 101", 0), 0u) << got;
                p.raw.erase(p.raw.begin(), p.raw.begin() + static_cast<ptrdiff_t>(got.find("\r\n\r\n") + 4));
            } else {
                ASSERT_TRUE(p.connect(f.srv->httpPort(), true));
            }
            if (c.proxied) EXPECT_TRUE(logged("127.0.0.33:" + std::to_string(port) + " speaks WebSocket"));
            if (c.way != Way::together) p.sendBytes(first);
            Bytes m;
            ASSERT_TRUE(p.packet(m)) << "no answer to the first frame";
            if (game) {
                ASSERT_GE(m.size(), 3u);
                EXPECT_EQ(m[2], 'a') << "the set-up message";
            } else {
                EXPECT_EQ(m, Bytes{112});
            }
        }
    }
}

// What ends a browser's connection reaches the browser as a close frame
// with its code and reason, before the socket closes; pings and empty
// frames are held to the flood limit as packets are (80 at once).
TEST(ServerWebSocket, ABrowserIsToldWhyItsConnectionEnds) {
    ServerFixture f({}, kSeed);
    struct Case {
        const char* what;
        std::function<void(Player&)> act;
        int code;
        const char* reason;
    };
    auto many = [](Bytes frame) {
        return [frame](Player& p) {
            Bytes all;
            for (int i = 0; i < 100; ++i) all.insert(all.end(), frame.begin(), frame.end());
            asio::error_code ec;
            asio::write(p.s, asio::buffer(all), ec);
        };
    };
    const Case cases[] = {
        {"a packet past the cap", [](Player& p) { p.sendBytes(protocol::packet(Bytes(143, 1), 2)); }, 1009,
         "packet of 143 bytes"},
        {"100 pings", many(clientFrame({}, 9)), 1008, "flood"},
        {"100 empty frames", many(clientFrame({})), 1008, "flood"},
        {"the client's close", [](Player& p) {
             asio::error_code ec;
             asio::write(p.s, asio::buffer(clientFrame({0x03, 0xe8}, 8)), ec);
         }, 1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p;
        ASSERT_GE(p.login(f.srv->gamePort(), true, "told"), 0);
        c.act(p);
        EXPECT_TRUE(p.closedWithin(3000));
        EXPECT_TRUE(p.close_seen);
        EXPECT_EQ(p.close_code, c.code);
        EXPECT_NE(p.close_reason.find(c.reason), std::string::npos) << p.close_reason;
    }

    // A few pings under the limit are answered and the game goes on.
    Player p;
    ASSERT_GE(p.login(f.srv->gamePort(), true, "pinger"), 0);
    asio::error_code ec;
    for (int i = 0; i < 10; ++i) asio::write(p.s, asio::buffer(clientFrame({}, 9)), ec);
    Bytes m;
    auto until = Clock::now() + std::chrono::seconds(3);
    while (p.pongs < 10 && Clock::now() < until) ASSERT_TRUE(p.packet(m));
    EXPECT_EQ(p.pongs, 10);
    ASSERT_TRUE(p.packet(m)) << "game messages still come";
    EXPECT_FALSE(p.close_seen);
}

// The wasm is larger than any socket buffer: a client that reads it at a
// fair rate gets all of it although that takes longer than the request's
// deadline, which still holds for the request itself.
TEST(ServerWeb, ALongReplyOutlivesTheRequestDeadline) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kriddle-web-long-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string wasm(8 << 20, '\x5a');
    std::ofstream(dir / "index.html", std::ios::binary) << "page";
    std::ofstream(dir / "kriddle.js", std::ios::binary) << "var Module;";
    std::ofstream(dir / "kriddle.wasm", std::ios::binary) << wasm;
    {
        ServerFixture f(
            [&](sv::ServerConfig& c) {
                c.web_root = dir.string();
                c.http_deadline_ms = 100;
            },
            kSeed);
        asio::io_context io;
        tcp::socket s(io);
        asio::error_code ec;
        s.open(tcp::v4(), ec);
        s.set_option(asio::socket_base::receive_buffer_size(16384), ec);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(f.srv->httpPort())), ec);
        ASSERT_FALSE(ec);
        std::string req = "GET /kriddle.wasm HTTP/1.1\r\nHost: x\r\n\r\n";
        asio::write(s, asio::buffer(req), ec);
        // About 8 MiB a second: a second's reading, ten times the deadline.
        // (The reads end when the server closes; the bound is for a failing test.)
        std::string all;
        std::vector<char> tmp(64 << 10);
        auto until = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (Clock::now() < until) {
            size_t n = s.read_some(asio::buffer(tmp), ec);
            if (ec || n == 0) break;
            all.append(tmp.data(), n);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        size_t at = all.find("\r\n\r\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(all.substr(0, 12), "HTTP/1.1 200");
        EXPECT_EQ(all.size() - (at + 4), wasm.size());
    }
    fs::remove_all(dir);
}

namespace {

// A web folder of the browser client's three files in a fresh temp folder, removed at the end.
struct WebDir {
    std::filesystem::path dir;
    std::string wasm;
    explicit WebDir(const char* name, size_t wasm_size) {
        dir = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        uint32_t x = 2463534242u;  // xorshift: bytes of every value, no pattern the copy could hide
        wasm.resize(wasm_size);
        for (char& c : wasm) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        std::ofstream(dir / "index.html", std::ios::binary) << "page";
        std::ofstream(dir / "kriddle.js", std::ios::binary) << "var Module;";
        std::ofstream(dir / "kriddle.wasm", std::ios::binary) << wasm;
    }
    ~WebDir() { std::filesystem::remove_all(dir); }
};

// A download of PATH from address FROM; `pace` runs after each read (a slow reader sleeps there).
struct Download {
    asio::io_context io;
    tcp::socket s{io};
    bool start(const std::string& from, int port, const std::string& req, int rcvbuf = 0) {
        asio::error_code ec;
        s.open(tcp::v4(), ec);
        if (rcvbuf > 0) s.set_option(asio::socket_base::receive_buffer_size(rcvbuf), ec);
        s.bind(tcp::endpoint(asio::ip::make_address(from), 0), ec);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        if (!ec) asio::write(s, asio::buffer(req), ec);
        return !ec;
    }
    std::string readAll(int ms, const std::function<void()>& pace = {}) {
        std::string all;
        std::vector<char> tmp(64 << 10);
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            pollfd pfd{s.native_handle(), POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) continue;
            asio::error_code ec;
            size_t n = s.read_some(asio::buffer(tmp), ec);
            if (ec || n == 0) break;
            all.append(tmp.data(), n);
            if (pace) pace();
        }
        return all;
    }
};

std::string bodyOf(const std::string& reply) {
    size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

}  // namespace

// Many downloads at once share the file's one buffer: each gets it byte for byte.
TEST(ServerWeb, EveryDownloadGetsTheFileByteForByte) {
    WebDir web("kriddle-web-bytes", 3 << 20);
    ServerFixture f([&](sv::ServerConfig& c) { c.web_root = web.dir.string(); }, kSeed);
    const std::string get = "GET /kriddle.wasm HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::string> got(8);
    std::vector<std::thread> ts;
    for (size_t i = 0; i < got.size(); ++i) {
        ts.emplace_back([&, i] {
            Download d;
            if (d.start("127.0.6." + std::to_string(1 + i), f.srv->httpPort(), get)) got[i] = d.readAll(20000);
        });
    }
    for (auto& t : ts) t.join();
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        EXPECT_NE(got[i].find("Content-Length: " + std::to_string(web.wasm.size()) + "\r\n"), std::string::npos);
        EXPECT_TRUE(bodyOf(got[i]) == web.wasm) << "a body of " << bodyOf(got[i]).size() << " bytes";
    }
    // HEAD: the same length, no body.
    Download h;
    ASSERT_TRUE(h.start("127.0.6.20", f.srv->httpPort(), "HEAD /kriddle.wasm HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string head = h.readAll(5000);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(web.wasm.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(bodyOf(head), "");
}

// When the HTTP connections are all taken, the one that went longest
// without progress makes room: a download that keeps reading, slowly,
// completes while downloads that never read come and go around it.
TEST(ServerWeb, ADownloadThatReadsOutlastsOnesThatNeverRead) {
    WebDir web("kriddle-web-churn", 2 << 20);
    ServerFixture f(
        [&](sv::ServerConfig& c) {
            c.web_root = web.dir.string();
            c.http_max_conns = 16;
            c.send_buffer = 16384;  // else the kernel would hold the whole reply and deliver it after the close
        },
        kSeed);
    const std::string get = "GET /kriddle.wasm HTTP/1.1\r\nHost: x\r\n\r\n";
    std::atomic<bool> done{false};
    std::string slow;
    std::thread reader([&] {
        Download d;
        // About 2 MB a second through a 16 KiB buffer: a second or so, in which 50 never-readers come.
        if (d.start("127.0.7.1", f.srv->httpPort(), get, 16384))
            slow = d.readAll(20000, [] { std::this_thread::sleep_for(std::chrono::milliseconds(8)); });
        done = true;
    });
    std::vector<std::unique_ptr<Download>> idle;
    int n = 0;
    while (!done && n < 2000) {
        auto d = std::make_unique<Download>();
        d->start("127.0.8." + std::to_string(1 + n % 50), f.srv->httpPort(), get, 4096);
        idle.push_back(std::move(d));
        if (idle.size() > 200) idle.erase(idle.begin());
        ++n;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    EXPECT_GT(n, 16) << "the never-readers filled the server's places";
    EXPECT_GT(f.srv->stats().evicted, 0u);
    EXPECT_TRUE(bodyOf(slow) == web.wasm) << "the slow download got " << bodyOf(slow).size() << " bytes";
}

// Without a web folder, "/" says how to get the browser client.
TEST(ServerWeb, WithoutAWebFolderThePageSaysHowToBuildIt) {
    ServerFixture f({}, kSeed);
    for (const char* path : {"/", "/index.html"}) {
        SCOPED_TRACE(path);
        Download d;
        ASSERT_TRUE(d.start("127.0.0.1", f.srv->httpPort(), std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::string r = d.readAll(5000);
        EXPECT_EQ(r.rfind("HTTP/1.1 404 ", 0), 0u) << r;
        EXPECT_NE(bodyOf(r).find("scripts/build_web.sh"), std::string::npos) << r;
        EXPECT_NE(bodyOf(r).find("--web-root"), std::string::npos) << r;
    }
    Download other;
    ASSERT_TRUE(other.start("127.0.0.1", f.srv->httpPort(), "GET /kriddle.wasm HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(bodyOf(other.readAll(5000)), "Not Found\n");
}

TEST(ServerWeb, TheHttpPortServesTheBrowserClientWithItsTypes) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kriddle-web-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto put = [&](const char* name, const std::string& body) { std::ofstream(dir / name, std::ios::binary) << body; };
    put("index.html", "<!doctype html><meta name=\"kriddle-ping-port\" content=\"\">page");
    put("kriddle.js", "var Module;");
    put("kriddle.wasm", std::string("\0asm\1\0\0\0", 8));

    {
        ServerFixture f([&](sv::ServerConfig& c) { c.web_root = dir.string(); }, kSeed);
        auto get = [&](const std::string& path) {
            asio::io_context io;
            tcp::socket s(io);
            asio::error_code ec;
            s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                    static_cast<unsigned short>(f.srv->httpPort())), ec);
            std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
            asio::write(s, asio::buffer(req), ec);
            std::string all;
            char tmp[4096];
            for (;;) {
                size_t n = s.read_some(asio::buffer(tmp), ec);
                if (ec || n == 0) break;
                all.append(tmp, n);
            }
            return all;
        };
        struct Case {
            std::string path, status, type, body;
        };
        // The page is told the ping port of the server that serves it.
        std::string page = "<!doctype html><meta name=\"kriddle-ping-port\" content=\"" +
                           std::to_string(f.srv->pingPort()) + "\">page";
        std::vector<Case> cases = {
            {"/", "200", "text/html; charset=utf-8", page},
            {"/index.html?nick=x", "200", "text/html; charset=utf-8", page},
            {"/kriddle.js", "200", "text/javascript", "var Module;"},
            {"/kriddle.wasm", "200", "application/wasm", std::string("\0asm\1\0\0\0", 8)},
            {"/../index.html", "404", "", ""},
            {"/other.html", "404", "", ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            std::string r = get(c.path);
            EXPECT_EQ(r.substr(0, 12), "HTTP/1.1 " + c.status);
            if (c.type.empty()) continue;
            EXPECT_NE(r.find("Content-Type: " + c.type + "\r\n"), std::string::npos) << r;
            size_t at = r.find("\r\n\r\n");
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(r.substr(at + 4), c.body);
        }
    }

    // A folder without the page does not start the server.
    fs::remove(dir / "index.html");
    sv::ServerConfig c;
    c.game_port = c.ping_port = c.http_port = 0;
    c.db_path.clear();
    c.web_root = dir.string();
    sv::GameServer srv(c);
    std::string err;
    EXPECT_FALSE(srv.open(err));
    EXPECT_NE(err.find("index.html"), std::string::npos) << err;
    fs::remove_all(dir);
}
