// The game server on loopback: login and set-up, the directory it serves,
// ping probes, steering, eating, death, hostile clients and the day's longest.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>

#include <asio.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "protocol/framing.hpp"
#include "support/blocking_client.hpp"
#include "server/sv_server.hpp"
#include "support/server_fixture.hpp"
#include "support/game_fixture.hpp"

namespace {

using asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

// How long a wait for something the server sends may take: a bound that only
// a failing test reaches, as every wait ends on what it waits for.
constexpr int kWaitMs = 60000;

// A blocking test client speaking the framed protocol.
struct Client : BlockingClient {
    int header_width = 4;
    std::vector<uint8_t> buf;

    bool connect(int port, int rcvbuf = 0) {
        asio::error_code ec;
        s.open(tcp::v4(), ec);
        if (rcvbuf) s.set_option(asio::socket_base::receive_buffer_size(rcvbuf), ec);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        return !ec;
    }
    void raw(const std::vector<uint8_t>& b) {
        asio::error_code ec;
        asio::write(s, asio::buffer(b), ec);
    }
    void send(const std::vector<uint8_t>& payload) { raw(protocol::packet(payload, header_width)); }
    // More bytes, waiting at most `ms`; false on time-out or end of stream.
    bool fill(int ms) { return readInto(buf, ms); }
    // The next whole packet within `ms`.
    bool packet(std::vector<uint8_t>& out, int ms = kWaitMs) {
        auto until = SteadyClock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (takePacket(buf, header_width, out)) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
            if (left <= 0 || !fill(static_cast<int>(left))) return false;
        }
    }
    // Messages until one satisfies `want`, within `ms`.
    bool waitFor(const std::function<bool(const std::vector<uint8_t>&)>& want, int ms,
                 std::vector<uint8_t>* got = nullptr) {
        auto until = SteadyClock::now() + std::chrono::milliseconds(ms);
        std::vector<uint8_t> m;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
            if (left <= 0 || !packet(m, static_cast<int>(left))) return false;
            if (m.size() >= 3 && want(m)) {
                if (got) *got = m;
                return true;
            }
        }
    }
    // The server closed the connection within `ms`.
    bool closedWithin(int ms) {
        auto until = SteadyClock::now() + std::chrono::milliseconds(ms);
        while (!eof) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
            if (left <= 0) return false;
            buf.clear();
            fill(static_cast<int>(left));
        }
        return true;
    }
};

uint32_t u16(const std::vector<uint8_t>& m, size_t at) { return (uint32_t{m[at]} << 8) | m[at + 1]; }
uint32_t u24(const std::vector<uint8_t>& m, size_t at) {
    return (uint32_t{m[at]} << 16) | (uint32_t{m[at + 1]} << 8) | m[at + 2];
}

// Logs in and checks the set-up message; the own snake's id, or -1.
int login(Client& c, int port, const std::string& nick, int skin = 3, std::vector<uint8_t>* setup = nullptr,
          std::vector<uint8_t>* add = nullptr) {
    if (!c.connect(port)) return -1;
    std::vector<uint8_t> p = {115, 7, static_cast<uint8_t>(skin)};
    p.insert(p.end(), nick.begin(), nick.end());
    c.send(p);
    std::vector<uint8_t> a;
    if (!c.packet(a) || a.size() < 3 || a[2] != 'a') return -1;
    if (setup) *setup = a;
    c.header_width = 2;
    std::vector<uint8_t> s;
    if (!c.waitFor([](const auto& m) { return m[2] == 's' && m.size() > 9; }, kWaitMs, &s)) return -1;
    if (add) *add = s;
    return static_cast<int>(u16(s, 3));
}

sv::Snake* own(sv::World& w, int id) { return w.findSnake(id); }

// Until `n` more of the server's ticks have run: the world moves by ticks.
bool ticksPass(sv::GameServer& srv, uint64_t n) {
    uint64_t from = srv.stats().ticks;
    auto until = SteadyClock::now() + std::chrono::milliseconds(kWaitMs);
    while (srv.stats().ticks < from + n) {
        if (SteadyClock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(Server, LoginGetsSetUpWithVersion8ThenTwoByteHeadersAndOwnSnakeFirst) {
    ServerFixture f;
    Client c;
    std::vector<uint8_t> a, s;
    std::string nick = "abcdefghijklmnopqrstuvwxyz0123";  // 30 bytes: cut to 24
    int id = login(c, f.srv->gamePort(), nick, 12, &a, &s);
    ASSERT_GT(id, 0);
    // [ts][a][u24 arena_radius][u16 max_points][u16 sector][u16][u8 speed_turn_divisor x10]...[u8 version]
    ASSERT_EQ(a.size(), 26u);
    EXPECT_EQ(u24(a, 3), 4000u);
    EXPECT_EQ(u16(a, 6), 411u);
    EXPECT_EQ(u16(a, 8), 480u);
    EXPECT_EQ(a[12], 48);
    EXPECT_EQ(u16(a, 13), 425u);
    EXPECT_EQ(u16(a, 23), 430u);
    EXPECT_EQ(a[25], 8);

    // The first snake is the player's own: skin, the nickname cut to 24, two points.
    EXPECT_EQ(s[17], 12);
    size_t n = s[24];
    ASSERT_EQ(n, 24u);
    EXPECT_EQ(std::string(s.begin() + 25, s.begin() + 25 + 24), nick.substr(0, 24));
    ASSERT_EQ(s.size(), 25 + n + 6 + 2);
    // The newest point arrives exactly where the server holds it.
    double x = u24(s, 25 + n) / 5.0, y = u24(s, 28 + n) / 5.0;
    x += (s[31 + n] - 127) / 2.0;
    y += (s[32 + n] - 127) / 2.0;
    f.srv->call([&](sv::World& w) {
        sv::Snake* me = own(w, id);
        ASSERT_NE(me, nullptr);
        EXPECT_EQ(me->pts.back().x, x);
        EXPECT_EQ(me->pts.back().y, y);
    });
    // Food by sector and the day's longest follow, all with 2-byte headers.
    EXPECT_TRUE(c.waitFor([](const auto& m) { return m[2] == 'F'; }, kWaitMs));
    EXPECT_TRUE(c.waitFor([](const auto& m) { return m[2] == 'l'; }, kWaitMs));
}

TEST(Server, DirectoryDecodesWithTheClientToThisServer) {
    auto dir = std::filesystem::temp_directory_path() / "kriddle_server_test_filters.txt";
    {
        std::ofstream(dir) << "flt_w:\nbadword\n";
    }
    ServerFixture f([&](sv::ServerConfig& c) {
        c.directory_shift = 7;
        c.filter_file = dir.string();
        c.peers.push_back(sv::DirEntry{"10.1.2.3", 4444, 0, 5});
    });
    httplib::Client http("127.0.0.1", f.srv->httpPort());
    auto r = http.Get("/i33628.txt");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    auto flt = http.Get("/filters.txt");
    ASSERT_TRUE(flt);
    EXPECT_EQ(flt->body, "flt_w:\nbadword\n");

    GameFixture g;
    g.m.net.directory_shift = 7;
    g.m.net.readDirectory(r->body);
    ASSERT_EQ(g.m.net.servers.size(), 2u);
    EXPECT_EQ(g.m.net.servers[0]->address, "127.0.0.1");
    EXPECT_EQ(g.m.net.servers[0]->port, f.srv->gamePort());
    EXPECT_EQ(g.m.net.servers[0]->cluster_number, 0);
    EXPECT_EQ(g.m.net.servers[1]->address, "10.1.2.3");
    EXPECT_EQ(g.m.net.servers[1]->port, 4444);
    EXPECT_EQ(g.m.net.servers[1]->cluster_number, 5);

    // The filter applies to nicknames: this one logs in nameless.
    Client c;
    std::vector<uint8_t> s;
    ASSERT_GT(login(c, f.srv->gamePort(), "a BadWord here", 0, nullptr, &s), 0);
    EXPECT_EQ(s[24], 0);
    std::filesystem::remove(dir);
}

TEST(Server, PingProbeIsAnsweredEachTime) {
    ServerFixture f;
    Client c;
    ASSERT_TRUE(c.connect(f.srv->pingPort()));
    for (int i = 0; i < 3; ++i) {
        c.send({112});
        std::vector<uint8_t> p;
        ASSERT_TRUE(c.packet(p));
        EXPECT_EQ(p, std::vector<uint8_t>{112});
    }
}

TEST(Server, HeadingAndBoostMoveTheSnake) {
    ServerFixture f([](sv::ServerConfig& c) { c.world.food_density = 1 << 30; });  // nothing to eat
    Client c;
    int id = login(c, f.srv->gamePort(), "steer");
    ASSERT_GT(id, 0);
    f.srv->clockByTicks();  // the boost's costs come by ticks too, however slowly they run
    double x0 = 0, y0 = 0, normal = 0;
    f.srv->call([&](sv::World& w) {
        sv::Snake* me = own(w, id);
        me->ang = me->wang = 0;  // heading along +x
        me->dir = 0;
        // A longer body, to pay for the boost.
        for (int i = 0; i < 12; ++i) me->pts.push_front({me->pts.front().x - 42, me->pts.front().y});
        me->fam = 0.5;
        x0 = me->xx;
        y0 = me->yy;
        normal = me->normal_speed;
    });
    c.send({63});  // 63 of 251 steps: a quarter turn, toward +y
    c.send({253});
    // The others hear of the turn and of the faster speed.
    std::vector<uint8_t> m;
    EXPECT_TRUE(c.waitFor([&](const auto& v) { return v[2] == 'E' && v.size() == 8 && u16(v, 3) == uint32_t(id); },
                          kWaitMs, &m));
    EXPECT_TRUE(c.waitFor([&](const auto& v) {
        return (v[2] == '3' && v.size() == 6 && v[5] > normal * 18 + 18) || (v[2] == 'E' && v.size() == 8 && v[7] > normal * 18 + 18);
    }, kWaitMs));
    ASSERT_TRUE(ticksPass(*f.srv, 18));  // 720 ms
    f.srv->call([&](sv::World& w) {
        sv::Snake* me = own(w, id);
        ASSERT_NE(me, nullptr);
        EXPECT_NEAR(me->wang, 63 * 6.283185307179586 / 251, 0.02);
        EXPECT_GT(me->yy - y0, 20);   // it turned toward +y
        EXPECT_GT(me->xx - x0, 5);    // after going along +x
        EXPECT_GT(me->sp, normal + 1);
        EXPECT_LT(me->pts.size(), 14u);  // boosting cost it body points
    });
    // It dropped small food behind it.
    EXPECT_TRUE(c.waitFor([](const auto& v) { return v[2] == 'b' && v.size() == 9 && v[8] >= 15 && v[8] <= 20; }, kWaitMs));
    c.send({254});
    ASSERT_TRUE(ticksPass(*f.srv, 38));  // 1,520 ms
    f.srv->call([&](sv::World& w) {
        sv::Snake* me = own(w, id);
        ASSERT_NE(me, nullptr);
        EXPECT_NEAR(me->sp, me->normal_speed, 0.01);
    });
}

TEST(Server, EatingGrowsAndEveryoneHearsIt) {
    ServerFixture f;
    Client c;
    int id = login(c, f.srv->gamePort(), "eater");
    ASSERT_GT(id, 0);
    int fx = 0, fy = 0;
    double fam0 = 0;
    f.srv->call([&](sv::World& w) {
        sv::Snake* me = own(w, id);
        me->dir = 0;
        me->wang = me->ang;
        fx = static_cast<int>(me->xx + std::cos(me->ang) * 60);
        fy = static_cast<int>(me->yy + std::sin(me->ang) * 60);
        fam0 = me->fam;
        ASSERT_TRUE(w.addFood(fx, fy, 16, 3, false));
    });
    std::vector<uint8_t> m;
    ASSERT_TRUE(c.waitFor([&](const auto& v) { return v[2] == 'c' && u16(v, 3) == uint32_t(fx) && u16(v, 5) == uint32_t(fy); },
                          kWaitMs, &m));
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(u16(m, 7), uint32_t(id));
    EXPECT_TRUE(c.waitFor([&](const auto& v) { return v[2] == 'h' && u16(v, 3) == uint32_t(id) && u24(v, 5) > 0; }, kWaitMs));
    f.srv->call([&](sv::World& w) {
        sv::Snake* me = own(w, id);
        ASSERT_NE(me, nullptr);
        EXPECT_GT(me->fam, fam0 + 0.5);  // a size-16 food: 0.816 x the growth multiplier
    });
}

namespace {

// Lays a still wall of a snake across the player's path; the player's id.
void wallAhead(sv::GameServer& srv, int id) {
    srv.call([&](sv::World& w) {
        sv::Snake* me = own(w, id);
        me->dir = 0;
        me->wang = me->ang;
        double ax = me->xx + std::cos(me->ang) * 90, ay = me->yy + std::sin(me->ang) * 90;
        // 30 points across the path, the head at one end, pointing away.
        double px = -std::sin(me->ang), py = std::cos(me->ang);
        sv::Snake* wall = w.addSnake(ax + px * 630, ay + py * 630, std::atan2(py, px), 30, 0, "wall", -1);
        ASSERT_NE(wall, nullptr);
        wall->frozen = true;
    });
}

}  // namespace

TEST(Server, CollisionKillsTurnsToFoodAndEndsTheGame) {
    ServerFixture f;
    Client c;
    int id = login(c, f.srv->gamePort(), "crash");
    ASSERT_GT(id, 0);
    wallAhead(*f.srv, id);
    bool food = false, removed = false;
    std::vector<uint8_t> v;
    ASSERT_TRUE(c.waitFor([&](const auto& m) {
        food = food || m[2] == 'b';
        removed = removed || (m[2] == 's' && m.size() == 6 && u16(m, 3) == uint32_t(id) && m[5] == 1);
        return m[2] == 'v';
    }, kWaitMs, &v));
    EXPECT_TRUE(food);
    EXPECT_TRUE(removed);
    EXPECT_EQ(v[3], 1);  // the first death of the day is the day's longest
    f.srv->call([&](sv::World& w) { EXPECT_EQ(own(w, id), nullptr); });
}

TEST(Server, VictoryMessagePersistsAcrossRestart) {
    auto db = std::filesystem::temp_directory_path() / ("kriddle_server_test_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(db);
    auto cfg = [&](sv::ServerConfig& c) {
        c.db_path = db.string();
    };
    {
        ServerFixture f(cfg);
        Client c;
        int id = login(c, f.srv->gamePort(), "champ");
        ASSERT_GT(id, 0);
        wallAhead(*f.srv, id);
        std::vector<uint8_t> v;
        ASSERT_TRUE(c.waitFor([](const auto& m) { return m[2] == 'v'; }, kWaitMs, &v));
        ASSERT_EQ(v[3], 1);
        std::string msg = "hello world";
        std::vector<uint8_t> p = {255, 118};
        p.insert(p.end(), msg.begin(), msg.end());
        c.send(p);
        ASSERT_TRUE(c.waitFor([](const auto& m) { return m[2] == 'v' && m[3] == 2; }, kWaitMs));
    }
    ServerFixture g(cfg);
    Client c;
    std::vector<uint8_t> m;
    ASSERT_TRUE(c.connect(g.srv->gamePort()));
    c.send({115, 7, 0, 'x'});
    ASSERT_TRUE(c.packet(m));
    c.header_width = 2;
    ASSERT_TRUE(c.waitFor([](const auto& x) { return x[2] == 'm'; }, kWaitMs, &m));
    // [u24 parts][u24 fullness][u8 name length][name][message]
    EXPECT_EQ(u24(m, 3), 2u);
    size_t n = m[9];
    EXPECT_EQ(std::string(m.begin() + 10, m.begin() + 10 + static_cast<ptrdiff_t>(n)), "champ");
    EXPECT_EQ(std::string(m.begin() + 10 + static_cast<ptrdiff_t>(n), m.end()), "hello world");
    std::filesystem::remove(db);
}

TEST(Server, HostileBytesDisconnectWithoutHarm) {
    ServerFixture f;
    int port = f.srv->gamePort();
    struct Case {
        const char* what;
        std::function<void(Client&)> act;
    };
    std::vector<Case> bad = {
        {"a header promising 1000 bytes", [](Client& c) { c.raw({0, 0, 3, 232}); }},
        {"garbage instead of a login", [](Client& c) { c.send({1, 2, 3, 4}); }},
        {"a login too short", [](Client& c) { c.send({115, 7}); }},
        {"a flood of pings after login",
         [](Client& c) {
             c.send({115, 7, 0});
             c.header_width = 2;
             std::vector<uint8_t> b;
             for (int i = 0; i < 400; ++i) b.insert(b.end(), {0, 1, 251});
             c.raw(b);
         }},
        {"an oversized victory message", [](Client& c) {
             c.send({115, 7, 0});
             c.header_width = 2;
             std::vector<uint8_t> p(200, 'x');
             p[0] = 255;
             p[1] = 118;
             c.send(p);
         }}};
    for (auto& k : bad) {
        Client c;
        ASSERT_TRUE(c.connect(port)) << k.what;
        k.act(c);
        EXPECT_TRUE(c.closedWithin(kWaitMs)) << k.what;
    }
    EXPECT_EQ(f.srv->stats().dropped_bad, bad.size());

    // Unknown and malformed messages after login are ignored: the game goes on.
    Client c;
    ASSERT_GT(login(c, port, "calm"), 0);
    for (auto p : std::vector<std::vector<uint8_t>>{{252}, {255}, {255, 'x', 1}, {255, 'v', 'h', 'i'}, {}, {'e', 1, 2}})
        c.send(p);
    c.send({251});
    EXPECT_TRUE(c.waitFor([](const auto& m) { return m[2] == 'p'; }, kWaitMs));
    f.srv->call([](sv::World& w) {
        int active = 0;
        for (auto& p : w.players) active += p.active;
        EXPECT_EQ(active, 1);
    });
}

TEST(Server, SlowClientIsDropped) {
    ServerFixture f([](sv::ServerConfig& c) {
        c.send_cap = 16 * 1024;
        c.send_buffer = 4096;
    });
    Client c;
    ASSERT_TRUE(c.connect(f.srv->gamePort(), 4096));
    c.send({115, 7, 0, 's', 'l', 'o', 'w'});
    // It never reads. Food keeps appearing around it until the server gives up.
    bool in = false, dropped = false;
    for (int i = 0; i < 100 && !dropped; ++i) {
        f.srv->call([&](sv::World& w) {
            int active = 0;
            for (auto& p : w.players) {
                if (!p.active) continue;
                ++active;
                for (int k = 0; k < 200; ++k) {
                    w.addFood(static_cast<int>(p.vx + (w.rnd() - 0.5) * 1400), static_cast<int>(p.vy + (w.rnd() - 0.5) * 1400),
                              5, 1, false);
                }
            }
            dropped = in && active == 0;
            in = in || active == 1;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(f.srv->stats().dropped_slow, 1u);
}

TEST(ServerWorld, TheDayIsTheUtcCalendarDay) {
    EXPECT_EQ(sv::utcDay(0), "1970-01-01");
    EXPECT_EQ(sv::utcDay(1798070399), "2026-12-23");  // 23:59:59 UTC
    EXPECT_EQ(sv::utcDay(1798070400), "2026-12-24");  // midnight UTC
}

TEST(ServerWorld, DaysLongestIsBeatenOnlyByLongerAndClearsAtANewDay) {
    sv::Config cfg;
    cfg.bots = 0;
    cfg.arena_radius = 4000;
    cfg.seed = 5;
    sv::World w(cfg);
    std::string day = "2026-12-23";
    w.today = [&] { return day; };
    std::vector<sv::Longest> stored;
    w.on_longest = [&](const sv::Longest& l) { stored.push_back(l); };
    std::vector<uint8_t> setup;
    // The last message of a kind in a player's outbox: [u16 len][u16 ts][type]...
    auto last = [](const std::vector<uint8_t>& out, char type) {
        std::vector<uint8_t> m;
        for (size_t i = 0; i + 2 <= out.size();) {
            size_t len = (size_t{out[i]} << 8) | out[i + 1];
            if (len >= 3 && out[i + 4] == type) m.assign(out.begin() + static_cast<ptrdiff_t>(i + 2), out.begin() + static_cast<ptrdiff_t>(i + 2 + len));
            i += 2 + len;
        }
        return m;
    };
    auto dieWith = [&](const std::string& nick, int points) {
        int slot = w.login(0, nick, 0, setup);
        sv::Snake* s = w.players[static_cast<size_t>(slot)].snake;
        while (static_cast<int>(s->pts.size()) < points) s->pts.push_front(s->pts.front());
        w.killSnake(*s, false);
        w.flush(0);
        auto v = last(w.players[static_cast<size_t>(slot)].out, 'v');
        w.players[static_cast<size_t>(slot)].out.clear();
        return v.size() == 4 ? v[3] : -1;
    };
    EXPECT_EQ(dieWith("first", 10), 1);   // the day's first death is its longest
    EXPECT_EQ(dieWith("shorter", 5), 0);
    EXPECT_EQ(dieWith("same", 10), 0);    // a tie does not take the title
    EXPECT_EQ(dieWith("longer", 20), 1);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].nick, "longer");
    EXPECT_EQ(stored[1].sct, 20);
    EXPECT_EQ(stored[1].day, "2026-12-23");

    // Past midnight UTC everyone is told that nobody is the longest yet.
    int slot = w.login(0, "watcher", 0, setup);
    w.players[static_cast<size_t>(slot)].out.clear();
    day = "2026-12-24";
    w.tick(1000);
    w.flush(1000);
    auto m = last(w.players[static_cast<size_t>(slot)].out, 'm');
    ASSERT_EQ(m.size(), 10u);  // [ts][m][u24 0][u24 0][u8 0]
    EXPECT_EQ(m[3] | m[4] | m[5], 0);
    EXPECT_EQ(dieWith("tomorrow", 3), 1);
}

// The client itself, on FakePlatform, against the real server.
TEST(ServerWithClient, TheClientSeesItsSnakeOthersAndFoodAndItsDeath) {
    ServerFixture f;
    httplib::Client http("127.0.0.1", f.srv->httpPort());
    auto dir = http.Get("/i33628.txt");
    ASSERT_TRUE(dir);

    GameFixture g;
    g.m.net.ping_port = f.srv->pingPort();
    g.m.net.readDirectory(dir->body);
    ASSERT_EQ(g.m.net.servers.size(), 1u);
    g.m.net.connect();
    // Frames on the client's clock kept in step with the real one, which the server runs on.
    auto last = SteadyClock::now();
    auto frames = [&](const std::function<bool()>& until, int max_ms) {
        auto end = SteadyClock::now() + std::chrono::milliseconds(max_ms);
        while (SteadyClock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            auto now = SteadyClock::now();
            g.frame(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            if (until()) return true;
        }
        return false;
    };
    ASSERT_TRUE(frames([&] { return g.m.net.connected && g.m.snake; }, kWaitMs));
    EXPECT_EQ(g.m.net.protocol_version, 8);
    EXPECT_EQ(g.m.net.game_socket->header_width, 2);
    EXPECT_EQ(g.m.arena_radius, 4000);
    EXPECT_EQ(g.m.sector_size, 480);

    // Another snake beside the player's; and the food the server holds near it.
    int my_id = g.m.snake->id;
    std::vector<std::pair<int, int>> near_food;
    f.srv->call([&](sv::World& w) {
        sv::Snake* me = w.findSnake(my_id);
        ASSERT_NE(me, nullptr);
        sv::Snake* o = w.addSnake(me->xx + 400, me->yy + 400, 0, 8, 5, "neighbour", -1);
        ASSERT_NE(o, nullptr);
        o->frozen = true;
        for (auto& sec : w.sectors) {
            for (auto& fd : sec.foods) {
                if (std::fabs(fd.x - me->xx) < 300 && std::fabs(fd.y - me->yy) < 300) near_food.push_back({fd.x, fd.y});
            }
        }
    });
    ASSERT_TRUE(frames([&] { return g.m.snakes.size() >= 2; }, kWaitMs));
    bool neighbour = false;
    for (auto& s : g.m.snakes) neighbour = neighbour || (s->nick == "neighbour" && s->live_points == 8);
    EXPECT_TRUE(neighbour);
    ASSERT_GE(g.m.last_food, 0);
    size_t seen = 0;
    for (auto [x, y] : near_food) {
        for (int32_t i = 0; i <= g.m.last_food; ++i) {
            if (g.m.foods[static_cast<size_t>(i)]->x == x && g.m.foods[static_cast<size_t>(i)]->y == y) {
                ++seen;
                break;
            }
        }
    }
    EXPECT_EQ(seen, near_food.size());
    int other_id = 0;
    f.srv->call([&](sv::World& w) {
        for (auto& s : w.snakes) {
            if (s->nick == "neighbour") {
                s->frozen = false;  // it crawls (and is steered) from now on
                other_id = s->id;
            }
        }
    });

    // The client's copy of its snake follows the server's as it crawls.
    frames([] { return false; }, 1200);
    f.srv->call([&](sv::World& w) {
        sv::Snake* me = w.findSnake(my_id);
        ASSERT_NE(me, nullptr);
        EXPECT_EQ(g.m.snake->live_points, static_cast<int32_t>(me->pts.size()));
        EXPECT_NEAR(g.m.snake->x, me->xx, 30);   // predicted between messages
        EXPECT_NEAR(g.m.snake->y, me->yy, 30);
        // Every live point where the server has it: the same points, pulled together the same way.
        size_t live = g.m.snake->points.size() - me->pts.size();
        for (size_t i = 0; i < me->pts.size(); ++i) {
            EXPECT_NEAR(g.m.snake->points[live + i]->x, me->pts[i].x, 0.6) << i;
            EXPECT_NEAR(g.m.snake->points[live + i]->y, me->pts[i].y, 0.6) << i;
        }
        // The neighbour's body, pulled together as it lays points, matches too.
        sv::Snake* o = w.findSnake(other_id);
        ASSERT_NE(o, nullptr);
        const Snake* co = nullptr;
        for (auto& s : g.m.snakes) {
            if (s->id == other_id) co = s.get();
        }
        ASSERT_NE(co, nullptr);
        EXPECT_EQ(co->live_points, static_cast<int32_t>(o->pts.size()));
        size_t off = co->points.size() - o->pts.size();
        for (size_t i = 0; i < o->pts.size(); ++i) {
            EXPECT_NEAR(co->points[off + i]->x, o->pts[i].x, 0.6) << i;
            EXPECT_NEAR(co->points[off + i]->y, o->pts[i].y, 0.6) << i;
        }
        w.killSnake(*me, true);
    });
    ASSERT_TRUE(frames([&] { return g.m.screens.death_time > 0; }, kWaitMs));
    EXPECT_TRUE(g.m.snake->dead);
}

// A body piled on one spot (as a long snake's tail is) dies into food that
// lands around it: at most one food per spot, the food already lying there
// left as it was, every new food announced once to the sector's watchers.
TEST(ServerWorld, ADeathDropsOneFoodPerSpotAroundTheBody) {
    sv::Config cfg;
    cfg.bots = 0;
    cfg.arena_radius = 3000;
    cfg.food_density = 1 << 30;  // no food but ours
    cfg.seed = 5;
    sv::World w(cfg);
    // Placed on both sides of a sector edge (480), so the drops fall into more than one sector.
    sv::Snake* s = w.addSnake(2880, 2880, 0, 2, 0, "pile", -1);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 400; ++i) s->pts.push_front(s->pts.front());  // 401 points at 2796, one at 2838
    s->lsz = 20;  // drops within 10 units of each place on either axis: 400 spots at the pile for 802 drops
    // Old food on some of those spots.
    size_t old_foods = 0;
    for (int x = 2796 - 10; x <= 2796 + 10; x += 2) {
        for (int y = 2880 - 10; y <= 2880 + 10; y += 3) old_foods += w.addFood(x, y, 3, 1, false);
    }
    ASSERT_EQ(old_foods, 11u * 7u);
    for (auto& sec : w.sectors) sec.ev.clear();
    w.killSnake(*s, true);
    std::set<std::pair<int, int>> spots;
    size_t total = 0, fresh = 0, told = 0;
    for (auto& sec : w.sectors) {
        for (const sv::Food& f : sec.foods) {
            EXPECT_TRUE(spots.insert({f.x, f.y}).second) << "two foods at " << f.x << "," << f.y;
            ++total;
            bool old_spot = (f.x - 2786) % 2 == 0 && (f.y - 2870) % 3 == 0 && std::abs(f.x - 2796) <= 10 &&
                            std::abs(f.y - 2880) <= 10;
            if (old_spot) {
                EXPECT_EQ(f.sz5, 15) << "old food kept";
                EXPECT_EQ(f.cv, 1);
                continue;
            }
            ++fresh;
            EXPECT_EQ(f.sz5, 80);  // size 16
            // Around the points, the head (2880, 2880) and halfway between: within 10 on each axis.
            EXPECT_GE(f.x, 2786);
            EXPECT_LE(f.x, 2880 + 10);
            EXPECT_GE(f.y, 2870);
            EXPECT_LE(f.y, 2890);
        }
        for (size_t i = 0; i + 5 <= sec.ev.size();) {
            size_t len = (size_t{sec.ev[i]} << 8) | sec.ev[i + 1];
            told += sec.ev[i + 4] == 'b';
            i += 2 + len;
        }
    }
    EXPECT_EQ(total, w.food_count);
    EXPECT_EQ(told, fresh);
    // Far more drops than spots at the pile: they are mostly filled, none twice.
    EXPECT_GT(fresh, 250u);
    EXPECT_LT(fresh, 400u + 4 * 20 * 20);
}

TEST(ServerWorld, RandomClientBytesKeepTheWorldAndItsStreamSound) {
    sv::Config cfg;
    cfg.bots = 6;
    cfg.arena_radius = 3000;
    cfg.seed = 9;
    sv::World w(cfg);
    std::mt19937 rng(1234);
    std::vector<uint8_t> setup, msg;
    std::vector<int> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(w.login(static_cast<int>(rng() % 256), std::string(rng() % 40, 'q'), 0, setup));
    double now = 0;
    for (int t = 0; t < 1500; ++t) {
        for (int k = 0; k < 3; ++k) {
            msg.resize(1 + rng() % 142);
            for (auto& b : msg) b = static_cast<uint8_t>(rng() % 8 == 0 ? 250 + rng() % 6 : rng());
            w.clientMessage(slots[rng() % slots.size()], msg.data(), msg.size(), now);
        }
        now += cfg.tick_ms;
        w.tick(now);
        w.flush(now);
        for (int s : slots) {
            auto& out = w.players[static_cast<size_t>(s)].out;
            // Whole messages of at least a time stamp and a type, nothing left over.
            size_t i = 0;
            while (i + 2 <= out.size()) {
                size_t len = (size_t{out[i]} << 8) | out[i + 1];
                ASSERT_GE(len, 3u);
                i += 2 + len;
            }
            ASSERT_EQ(i, out.size());
            out.clear();
        }
        for (auto& s : w.snakes) {
            ASSERT_GE(s->pts.size(), 2u);
            ASSERT_TRUE(std::isfinite(s->xx) && std::isfinite(s->yy) && std::isfinite(s->fam));
            ASSERT_GE(s->fam, -1e-9);
        }
        // The dead play again, as a player would.
        for (int& s : slots) {
            if (w.players[static_cast<size_t>(s)].state != sv::PState::playing && rng() % 50 == 0) {
                w.logout(s, now);
                s = w.login(3, "again", now, setup);
                ASSERT_GE(s, 0);
            }
        }
    }
}

TEST(ServerWorld, ABotOfSomeSizeHuntsANearbyPlayerAndBoosts) {
    sv::Config cfg;
    cfg.bots = 0;
    cfg.arena_radius = 4000;
    cfg.seed = 2;
    cfg.food_density = 1 << 30;
    sv::World w(cfg);
    std::vector<uint8_t> setup;
    int slot = w.login(0, "prey", 0, setup);
    sv::Snake* me = w.players[static_cast<size_t>(slot)].snake;
    me->frozen = true;
    while (me->pts.size() < 10) me->pts.push_front(me->pts.front());
    sv::Snake* small = w.addSnake(me->xx + 600, me->yy, 0, 10, 0, "small", -1);
    sv::Snake* big = w.addSnake(me->xx, me->yy + 600, 0, 20, 0, "big", -1);
    double now = 0;
    for (int t = 0; t < 50 && big->victim == 0; ++t) {
        now += cfg.tick_ms;
        w.tick(now);
        w.flush(now);
    }
    EXPECT_EQ(big->victim, me->id);
    EXPECT_TRUE(big->accelerating);
    EXPECT_EQ(small->victim, 0);  // ten points are not enough, though it is asked first
}

// Two players: the second passes the first's length while the first types
// its message. The message is the first's to leave only while it holds the
// title; once the second holds it, the first's is refused and the second
// leaves its own.
TEST(ServerWorld, AVictoryMessageGoesOnlyToItsWritersTitle) {
    sv::Config cfg;
    cfg.bots = 0;
    cfg.arena_radius = 4000;
    cfg.seed = 5;
    sv::World w(cfg);
    std::string day = "2026-12-23";
    w.today = [&] { return day; };
    std::vector<std::string> log;
    w.on_log = [&](const std::string& l) { log.push_back(l); };
    std::vector<sv::Longest> stored;
    w.on_longest = [&](const sv::Longest& l) { stored.push_back(l); };
    std::vector<uint8_t> setup;
    int ann = w.login(0, "Ann", 0, setup), bob = w.login(0, "Bob", 0, setup);
    auto& pa = w.players[static_cast<size_t>(ann)];
    auto& pb = w.players[static_cast<size_t>(bob)];
    auto grow = [](sv::Snake* s, int points) {
        while (static_cast<int>(s->pts.size()) < points) s->pts.push_front(s->pts.front());
    };
    auto say = [&](int slot, const std::string& text) {
        std::vector<uint8_t> p = {255, 'v'};
        p.insert(p.end(), text.begin(), text.end());
        w.clientMessage(slot, p.data(), p.size(), 0);
    };
    grow(pa.snake, 10);
    w.killSnake(*pa.snake, false);
    EXPECT_EQ(pa.state, sv::PState::victory);  // Ann's prompt is up
    grow(pb.snake, 20);
    w.killSnake(*pb.snake, false);             // Bob passes her while she types
    EXPECT_EQ(pb.state, sv::PState::victory);
    EXPECT_EQ(w.longest.nick, "Bob");

    say(ann, "Ann was here");
    EXPECT_EQ(w.longest.msg, "");              // refused: it is not her title any more
    EXPECT_EQ(w.longest.nick, "Bob");
    EXPECT_EQ(pa.state, sv::PState::done);     // her game ends as after a message
    EXPECT_EQ(pa.pending_v, 2);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("refused"), std::string::npos);

    say(bob, "Bob rules");
    EXPECT_EQ(w.longest.msg, "Bob rules");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().nick, "Bob");
    EXPECT_EQ(stored.back().msg, "Bob rules");
    say(bob, "again");                         // one message per title
    EXPECT_EQ(w.longest.msg, "Bob rules");

    // A title of yesterday takes no message today.
    int cy = w.login(0, "Cy", 0, setup);
    auto& pc = w.players[static_cast<size_t>(cy)];
    grow(pc.snake, 30);
    w.killSnake(*pc.snake, false);
    ASSERT_EQ(pc.state, sv::PState::victory);
    day = "2026-12-24";
    w.tick(1000);
    say(cy, "too late");
    EXPECT_EQ(w.longest.msg, "");
    EXPECT_EQ(w.longest.nick, "");
}

TEST(ServerStore, TheDatabaseLivesWhereAServiceKeepsItsData) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* want;
    };
    const Case cases[] = {
        {"/srv/data", "/home/k", "/srv/data/kriddle-server/kriddle-server.db"},
        {nullptr, "/home/k", "/home/k/.local/share/kriddle-server/kriddle-server.db"},
        {"", "/home/k", "/home/k/.local/share/kriddle-server/kriddle-server.db"},
        {"relative/dir", "/home/k", "/home/k/.local/share/kriddle-server/kriddle-server.db"},
        {nullptr, nullptr, "kriddle-server.db"},
    };
    for (const Case& c : cases) EXPECT_EQ(sv::defaultDbPath(c.xdg, c.home), c.want) << (c.xdg ? c.xdg : "(unset)");

    // Its folder is made when missing.
    auto dir = std::filesystem::temp_directory_path() / ("kriddle_db_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    {
        ServerFixture f([&](sv::ServerConfig& c) { c.db_path = (dir / "a" / "b.db").string(); });
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "a" / "b.db"));
    std::filesystem::remove_all(dir);
}
