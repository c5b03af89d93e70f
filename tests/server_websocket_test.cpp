// Browser players: the game's byte stream inside a WebSocket on the game and
// ping ports, the same player as a raw one, and the browser client's files
// from the HTTP port.
#include <gtest/gtest.h>
#include <poll.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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
    int hbc = 4;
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
            EXPECT_EQ(raw[0], 0x82) << "a binary message, whole in one frame";
            EXPECT_EQ(raw[1] & 0x80, 0) << "server frames are not masked";
            stream.insert(stream.end(), raw.begin() + static_cast<ptrdiff_t>(at),
                          raw.begin() + static_cast<ptrdiff_t>(at + len));
            raw.erase(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(at + len));
        }
    }
    bool connect(int port, bool ws) {
        websocket = ws;
        asio::error_code ec;
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        if (ec) return false;
        if (!ws) return true;
        asio::write(s, asio::buffer(upgrade), ec);
        auto until = Clock::now() + std::chrono::seconds(3);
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
    void send(const Bytes& payload) { sendBytes(protocol::packet(payload, hbc)); }
    bool packet(Bytes& out, int ms = 3000) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            unwrap();
            if (takePacket(stream, hbc, out)) return true;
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
        hbc = 2;
        int id = -1;
        waitFor('s', [&](const Bytes& m) {
            if (m.size() <= 9) return false;
            id = (m[3] << 8) | m[4];
            return true;
        }, 3000);
        return id;
    }
    bool closedWithin(int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!eof) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            raw.clear();
            fill(static_cast<int>(left));
        }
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

TEST(ServerWebSocket, BrowserAndRawPlayersShareTheArena) {
    // Players start within half the radius of the middle: at most 1,500 units apart, in each other's view.
    ServerFixture f([](sv::ServerConfig& c) { c.world.grd = 1500; }, kSeed);
    Player browser, desk;
    int bid = browser.login(f.srv->gamePort(), true, "browser");
    ASSERT_GE(bid, 0);
    int did = desk.login(f.srv->gamePort(), false, "desk");
    ASSERT_GE(did, 0);
    EXPECT_NE(bid, did);
    EXPECT_TRUE(desk.waitFor('s', adds(bid), 3000)) << "the raw player sees the browser's snake";
    EXPECT_TRUE(browser.waitFor('s', adds(did), 3000)) << "the browser sees the raw player's snake";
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
        std::string all;
        std::vector<char> tmp(64 << 10);
        auto until = Clock::now() + std::chrono::seconds(20);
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
