// The fleet's registry of arenas against a real redis-server, and the
// server list built from it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/framing.hpp"
#include "server/sv_registry.hpp"
#include "server/sv_server.hpp"
#include "support/blocking_client.hpp"
#include "support/game_fixture.hpp"
#include "support/redis_server.hpp"
#include "support/server_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

#define NEED_REDIS()                                                                     \
    if (!RedisServer::available()) GTEST_SKIP() << "redis-server is not installed here " \
                                                   "(scripts/packages-fleet.txt)"

std::string keyOf(const sv::GameServer& s) { return "kriddle:arena:127.0.0.1:" + std::to_string(s.gamePort()); }

// The servers a list names, as the client decodes them.
struct Listed {
    std::string ip;
    int po, ac, clu;
    bool operator==(const Listed&) const = default;
};
std::vector<Listed> decodeList(const std::string& text, int shift = 0) {
    GameFixture g;
    g.m.net.directory_shift = shift;
    g.m.net.readDirectory(text);
    std::vector<Listed> out;
    for (auto& s : g.m.net.servers) out.push_back({s->address, s->port, s->activity, s->cluster_number});
    return out;
}
// The server's log lines, each with the server's own tick count and clocks
// at the moment it wrote it (the sink runs on the server's thread).
struct LogWatch {
    struct Line {
        std::string text;
        uint64_t ticks;
        std::chrono::system_clock::time_point wall;
    };
    std::mutex mu;
    std::vector<Line> lines;
    std::atomic<const sv::World*> world{nullptr};

    sv::LogSink sink() {
        sv::LogSink s;
        s.out = [this](const std::string& l) {
            const sv::World* w = world.load();
            std::lock_guard<std::mutex> g(mu);
            lines.push_back({l, w ? w->ticksDone() : 0, std::chrono::system_clock::now()});
        };
        return s;
    }
    void watch(sv::GameServer& s) {
        s.call([this](sv::World& w) { world = &w; });
    }
    std::vector<Line> with(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        std::vector<Line> out;
        for (auto& l : lines)
            if (l.text.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
};

// When redis-server last said it was ready, by its own log's clock.
std::chrono::system_clock::time_point redisReadyAt(const RedisServer& r) {
    std::ifstream f(r.dir / "redis.log");
    std::string line, last;
    while (std::getline(f, line))
        if (line.find("Ready to accept connections") != std::string::npos) last = line;
    // "PID:M 04 Jan 2027 16:50:00.123 * Ready to accept connections tcp"
    std::tm tm{};
    int ms = 0;
    size_t at = last.find(':');
    if (at == std::string::npos || at + 3 > last.size()) return {};
    std::istringstream in(last.substr(at + 3));
    in >> std::get_time(&tm, "%d %b %Y %H:%M:%S");
    char dot = 0;
    if (!in || !(in >> dot >> ms) || dot != '.') return {};
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

std::vector<Listed> fetchList(int http_port) {
    httplib::Client http("127.0.0.1", http_port);
    auto r = http.Get("/i33628.txt");
    return r && r->status == 200 ? decodeList(r->body) : std::vector<Listed>{};
}

TEST(Registry, ArenaValueReadsBackAndAnythingElseIsRefused) {
    sv::ArenaInfo a{"10.0.3.7", 8090, 12, 250, 3};
    EXPECT_EQ(sv::arenaKey(a), "kriddle:arena:10.0.3.7:8090");
    EXPECT_EQ(sv::arenaValue(a), "1 10.0.3.7 8090 12 250 3");
    sv::ArenaInfo b;
    ASSERT_TRUE(sv::parseArenaValue(sv::arenaValue(a), b));
    EXPECT_EQ(b.ip, a.ip);
    EXPECT_EQ(b.port, 8090);
    EXPECT_EQ(b.players, 12);
    EXPECT_EQ(b.capacity, 250);
    EXPECT_EQ(b.cluster, 3);
    for (const char* bad : {"", "1", "2 10.0.3.7 8090 12 250 3", "1 10.0.3.7 8090 12 250", "1 10.0.3.7 8090 12 250 3 x",
                            "1 host 8090 12 250 3", "1 10.0.3.7 9 12 250 3", "1 10.0.3.7 65536 12 250 3",
                            "1 10.0.3.7 8090 -1 250 3", "1 10.0.3.7 8090 16777216 250 3", "1 10.0.3.7 8090 12 250 256",
                            "1 10.0.3.7 8090 12x 250 3", "1 300.0.3.7 8090 12 250 3"}) {
        sv::ArenaInfo c;
        EXPECT_FALSE(sv::parseArenaValue(bad, c)) << bad;
    }
}

TEST(Registry, RedisAddress) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"redis://10.0.0.4:6380", true, "10.0.0.4", 6380},
        {"redis://redis", true, "redis", 6379},
        {"redis://redis.kriddle.svc:7000/", true, "redis.kriddle.svc", 7000},
        {"redis://:secret@10.0.0.4:6380", false, "", 0},
        {"redis://10.0.0.4:6380/2", false, "", 0},
        {"redis://10.0.0.4:0", false, "", 0},
        {"redis://10.0.0.4:65536", false, "", 0},
        {"redis://:6379", false, "", 0},
        {"http://10.0.0.4:6379", false, "", 0},
        {"10.0.0.4:6379", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host, err;
        int32_t port = 0;
        EXPECT_EQ(sv::parseRedisUrl(c.url, host, port, err), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        } else {
            EXPECT_FALSE(err.empty()) << c.url;
        }
    }
}

TEST(Registry, FleetListNamesEachServerOnceByClusterWithItsPlayers) {
    std::vector<sv::ArenaInfo> arenas = {
        {"10.0.2.1", 8091, 40, 250, 2}, {"10.0.1.1", 8090, 7, 250, 1}, {"10.0.2.1", 8090, 0, 250, 2},
        {"10.0.1.1", 8090, 9, 250, 1},  // read twice: the first stays
    };
    std::vector<sv::DirEntry> peers = {{"10.0.2.1", 8091, 0, 2}, {"10.9.9.9", 4444, 0, 0}};
    auto listed = decodeList(sv::fleetDirectory(arenas, peers, 5), 5);
    std::vector<Listed> want = {
        {"10.9.9.9", 4444, 0, 0}, {"10.0.1.1", 8090, 7, 1}, {"10.0.2.1", 8090, 0, 2}, {"10.0.2.1", 8091, 40, 2}};
    EXPECT_EQ(listed, want);
    EXPECT_EQ(sv::fleetDirectory({}, {}, 0), "a");
}

TEST(RegistryRedis, ArenaRegistersWithinTwoSecondsWithItsPlayers) {
    NEED_REDIS();
    RedisServer redis;
    ASSERT_TRUE(redis.start());
    LogWatch logs;
    auto t0 = std::chrono::system_clock::now();
    ServerFixture f([&](sv::ServerConfig& c) {
        c.registry = redis.url();
        c.cluster = 4;
        c.world.max_players = 30;
        c.http_port = -1;
        c.log_sink = logs.sink();
    });
    std::string key = keyOf(*f.srv);
    ASSERT_TRUE(waitUntil([&] { return !redis.get(key).empty(); }, 60000));
    // The registration goes with the connection; timed by the server's own
    // log, not by when this test got to look.
    auto connected = logs.with("registry: connected to");
    ASSERT_FALSE(connected.empty());
    EXPECT_LE(connected.front().wall - t0, std::chrono::seconds(2));
    std::string port = std::to_string(f.srv->gamePort());
    EXPECT_EQ(redis.get(key), "1 127.0.0.1 " + port + " 0 30 4");
    long long ttl = redis.pttl(key);
    EXPECT_GT(ttl, 0);
    EXPECT_LE(ttl, 3000);

    ArenaPlayer p1, p2;
    ASSERT_TRUE(p1.join(f.srv->gamePort()));
    ASSERT_TRUE(p2.join(f.srv->gamePort()));
    EXPECT_TRUE(waitUntil([&] { return redis.get(key) == "1 127.0.0.1 " + port + " 2 30 4"; }, 60000))
        << redis.get(key);
    // Renewed before it runs out: the time Redis gives it to live goes up
    // again, to at most 3 s, and the key is there at every look meanwhile.
    long long before = redis.pttl(key);
    ASSERT_GT(before, 0);
    long long after = 0, low = before;
    bool lapsed = false;
    EXPECT_TRUE(waitUntil([&] {
        after = redis.pttl(key);
        lapsed = lapsed || after == -2;
        if (after > low) return true;
        if (after > 0) low = after;
        return false;
    }, 60000)) << before << " " << low << " " << after;
    EXPECT_FALSE(lapsed) << "the key ran out before it was renewed";
    EXPECT_LE(after, 3000);
}

// Redis says what became of the key: deleted by the server (stopped, or
// draining: at once, well inside the key's 3 s), or run out (killed).
TEST(RegistryRedis, StoppedOrDrainingArenaIsDeletedAtOnceKilledOneExpires) {
    NEED_REDIS();
    RedisServer redis;
    ASSERT_TRUE(redis.start());
    {
        ServerFixture f([&](sv::ServerConfig& c) { c.registry = redis.url(); });
        std::string key = keyOf(*f.srv);
        ASSERT_TRUE(waitUntil([&] { return !redis.get(key).empty(); }, 60000));
        RedisKeyEvents events(redis);
        f.srv->stop();
        EXPECT_EQ(events.next(key, 60000), "del");
        EXPECT_EQ(redis.get(key), "");
    }
    {
        // A drain: gone from the registry and from its own list at once, while its player plays on.
        ServerFixture f([&](sv::ServerConfig& c) {
            c.registry = redis.url();
            c.drain_seconds = 60;
        });
        std::string key = keyOf(*f.srv);
        ArenaPlayer p;
        ASSERT_TRUE(p.join(f.srv->gamePort()));
        ASSERT_TRUE(waitUntil([&] { return !redis.get(key).empty() && fetchList(f.srv->httpPort()).size() == 1; }, 60000));
        RedisKeyEvents events(redis);
        f.srv->drain();
        EXPECT_EQ(events.next(key, 60000), "del") << "deleted by the server, not left to run out";
        EXPECT_TRUE(fetchList(f.srv->httpPort()).empty());
        std::vector<uint8_t> more;
        EXPECT_TRUE(p.readInto(more, 10000));  // still streamed to
        EXPECT_FALSE(f.srv->stopped());
    }

    // The executable, killed: nobody deletes its key, which lives out its 3 s.
    // Its ports are the kernel's choice; its key, the one arena in this Redis, names them.
    std::string url = redis.url();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(KRIDDLE_SERVER_EXE, "kriddle-server", "--registry", url.c_str(), "--port", "0", "--ping-port", "0",
                "--http-port", "0", "--db", "", "--bots", "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::vector<std::string> keys;
    bool registered = waitUntil([&] { return !(keys = redis.keys("kriddle:arena:127.0.0.1:*")).empty(); }, 60000);
    RedisKeyEvents events(redis);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(registered);
    ASSERT_EQ(keys.size(), 1u);
    long long ttl = redis.pttl(keys[0]);
    EXPECT_TRUE(ttl > 0 && ttl <= 3000) << ttl;
    EXPECT_EQ(events.next(keys[0], 60000), "expired");
    EXPECT_EQ(redis.get(keys[0]), "");
}

TEST(RegistryRedis, ArenaRegistersAgainWhenRedisReturns) {
    NEED_REDIS();
    RedisServer redis;
    ASSERT_TRUE(redis.start());
    LogWatch logs;
    ServerFixture f([&](sv::ServerConfig& c) {
        c.registry = redis.url();
        c.log_sink = logs.sink();
    });
    std::string key = keyOf(*f.srv);
    ASSERT_TRUE(waitUntil([&] { return !redis.get(key).empty(); }, 60000));
    redis.stop();  // and its data with it
    uint64_t ticks = f.srv->stats().ticks;
    EXPECT_TRUE(waitUntil([&] { return f.srv->stats().ticks > ticks + 10; }, 60000));  // the arena plays on
    size_t connects = logs.with("registry: connected to").size();
    ASSERT_TRUE(redis.start());
    ASSERT_TRUE(waitUntil([&] { return !redis.get(key).empty(); }, 60000));
    // Within 2 s of Redis's return, by Redis's ready line and the server's
    // own line for the connection that registers it.
    auto connected = logs.with("registry: connected to");
    ASSERT_GT(connected.size(), connects);
    auto ready = redisReadyAt(redis);
    ASSERT_NE(ready, std::chrono::system_clock::time_point{}) << "no ready line in " << (redis.dir / "redis.log");
    EXPECT_LE(connected[connects].wall - ready, std::chrono::seconds(2));
}

TEST(RegistryRedis, RedisThatNeverAnswersHoldsNoTick) {
    NEED_REDIS();
    RedisServer redis;
    ASSERT_TRUE(redis.start());
    LogWatch logs;
    ServerFixture f([&](sv::ServerConfig& c) {
        c.registry = redis.url();
        c.world.tick_ms = 20;
        c.log_sink = logs.sink();
    });
    logs.watch(*f.srv);
    std::string key = keyOf(*f.srv);
    ASSERT_TRUE(waitUntil([&] { return !redis.get(key).empty(); }, 60000));
    // Stopped, Redis still takes connections into its backlog but answers
    // nothing: the server gives a connection up when its command has waited
    // 1.5 s, makes a new one and waits again. Between two give-ups it was
    // waiting on Redis all along; the ticks it ran meanwhile, counted on its
    // own thread, show the waiting held none of them (a tick held until each
    // wait ends would make one or two).
    redis.signal(SIGSTOP);
    const char* slow = "registry: Redis answers too slowly";
    bool two = waitUntil([&] { return logs.with(slow).size() >= 2; }, 60000);
    auto drops = logs.with(slow);
    redis.signal(SIGCONT);
    ASSERT_TRUE(two) << "the server never gave up a connection Redis did not answer";
    EXPECT_GE(drops[1].ticks - drops[0].ticks, 10u)
        << "ticks while waiting " << std::chrono::duration<double>(drops[1].wall - drops[0].wall).count() << " s";
    // It went on trying: registered again, with a fresh time to live.
    EXPECT_TRUE(waitUntil([&] { long long t = redis.pttl(key); return t > 2000; }, 60000));
}

TEST(RegistryRedis, ConnectionThatNeverAnswersIsMadeAfresh) {
    NEED_REDIS();
    // Something that takes the connection and then says nothing, as a host
    // gone from the network would: it has to be given up, and Redis found
    // when it comes in its place.
    asio::io_context io;
    asio::ip::tcp::acceptor mute(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    int port = mute.local_endpoint().port();
    ServerFixture f([&](sv::ServerConfig& c) {
        c.registry = "redis://127.0.0.1:" + std::to_string(port);
        c.http_port = -1;
    });
    asio::ip::tcp::socket held(io);
    mute.non_blocking(true);
    ASSERT_TRUE(waitUntil([&] {
        asio::error_code ec;
        mute.accept(held, ec);  // and never read
        return !ec;
    }, 5000));
    mute.close();
    RedisServer redis;
    redis.port = port;
    ASSERT_TRUE(redis.start());
    ASSERT_EQ(redis.port, port) << "the port was taken meanwhile";
    EXPECT_TRUE(waitUntil([&] { return !redis.get(keyOf(*f.srv)).empty(); }, 6000));
}

TEST(RegistryRedis, ListOfAThousandArenas) {
    NEED_REDIS();
    RedisServer redis;
    ASSERT_TRUE(redis.start());
    // Replies far larger than one read, over several SCAN rounds.
    for (int i = 0; i < 1200; ++i) {
        sv::ArenaInfo a{"10.7." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1), 7000, i % 250, 250, i % 4};
        ASSERT_TRUE(redis.set(sv::arenaKey(a), sv::arenaValue(a), 60000));
    }
    ServerFixture list([&](sv::ServerConfig& c) {
        c.registry = redis.url();
        c.list_only = true;
    });
    std::vector<Listed> got;
    EXPECT_TRUE(waitUntil([&] { return (got = fetchList(list.srv->httpPort())).size() == 1200; }, 5000)) << got.size();
    if (got.size() == 1200) {
        EXPECT_EQ(got.front(), (Listed{"10.7.0.1", 7000, 0, 0}));
        EXPECT_EQ(got.back(), (Listed{"10.7.5.96", 7000, 95, 3}));  // arena 1095: the last address of cluster 3
    }
}

TEST(RegistryRedis, ServerListNamesEveryRegisteredArena) {
    NEED_REDIS();
    RedisServer redis;
    ASSERT_TRUE(redis.start());
    ServerFixture a([&](sv::ServerConfig& c) {
        c.registry = redis.url();
        c.cluster = 2;
        c.http_port = -1;
    });
    ServerFixture b([&](sv::ServerConfig& c) {
        c.registry = redis.url();
        c.cluster = 1;
        c.peers.push_back(sv::DirEntry{"10.9.9.9", 4444, 0, 0});
    });
    ServerFixture list([&](sv::ServerConfig& c) {
        c.registry = redis.url();
        c.list_only = true;
        c.peers.push_back(sv::DirEntry{"10.9.9.9", 4444, 0, 0});
    });
    EXPECT_EQ(list.srv->gamePort(), 0);  // no arena there
    EXPECT_EQ(list.srv->pingPort(), 0);
    // An arena of another host, and what is not an arena.
    ASSERT_TRUE(redis.set("kriddle:arena:10.0.5.5:9000", "1 10.0.5.5 9000 17 250 5", 60000));
    ASSERT_TRUE(redis.set("kriddle:arena:10.0.5.5:9001", "not an arena", 60000));
    ASSERT_TRUE(redis.set("kriddle:other", "1 10.0.6.6 9000 1 250 5", 60000));
    ArenaPlayer p;
    ASSERT_TRUE(p.join(a.srv->gamePort()));

    std::vector<Listed> want = {{"10.9.9.9", 4444, 0, 0},
                                {"127.0.0.1", b.srv->gamePort(), 0, 1},
                                {"127.0.0.1", a.srv->gamePort(), 1, 2},
                                {"10.0.5.5", 9000, 17, 5}};
    for (auto* s : {&b, &list}) {
        std::vector<Listed> got;
        bool same = waitUntil([&] { return (got = fetchList(s->srv->httpPort())) == want; }, 4000);
        EXPECT_TRUE(same) << "list of " << (s == &b ? "an arena" : "a list-only server") << ": " << got.size()
                          << " servers";
    }

    // A stopped arena leaves the lists at the next rebuild, within a second or so.
    int gone = a.srv->gamePort();
    a.srv->stop();
    EXPECT_TRUE(waitUntil(
        [&] {
            for (auto& l : fetchList(list.srv->httpPort()))
                if (l.po == gone) return false;
            return true;
        },
        2500));
}

TEST(RegistryRedis, ListOnlyServerNeedsSomethingToList) {
    sv::ServerConfig c;
    c.list_only = true;
    c.http_port = 0;
    sv::GameServer s(c);
    std::string err;
    EXPECT_FALSE(s.open(err));
    EXPECT_NE(err.find("--registry"), std::string::npos) << err;
}

// What runs once per host of a fleet: the ping probes' answers, and nothing else.
TEST(Fleet, PingOnlyServerAnswersProbesAndHostsNoArena) {
    ServerFixture f([](sv::ServerConfig& c) {
        c.ping_only = true;
        c.registry = "redis://127.0.0.1:1";  // not an arena of the fleet: never registered
    });
    EXPECT_EQ(f.srv->gamePort(), 0);
    EXPECT_EQ(f.srv->httpPort(), -1);
    BlockingClient probe;
    asio::error_code ec;
    probe.s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                            static_cast<unsigned short>(f.srv->pingPort())), ec);
    ASSERT_FALSE(ec) << ec.message();
    for (int i = 0; i < 3; ++i) {
        auto ping = protocol::packet({112}, 4);
        asio::write(probe.s, asio::buffer(ping), ec);
        std::vector<uint8_t> buf, pong;
        while (!takePacket(buf, 4, pong))
            ASSERT_TRUE(probe.readInto(buf, 3000));
        EXPECT_EQ(pong, std::vector<uint8_t>{112});
    }
}

}  // namespace
