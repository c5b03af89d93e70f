// The game server as a service, on loopback: /healthz, /readyz and /metrics
// on its HTTP port (checked by promtool too), refusals counted by reason, the
// graceful drain; and the executable's signals, exit status and settings file.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "protocol/framing.hpp"
#include "server/sv_content.hpp"
#include "server/sv_net.hpp"
#include "support/blocking_client.hpp"
#include "support/fleet_support.hpp"
#include "support/server_fixture.hpp"
#include "support/server_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A player on the game port: logs in, then reads whatever comes.
struct Player : BlockingClient {
    std::vector<uint8_t> buf;
    Clock::time_point last_bytes{};

    bool connect(int port) {
        asio::error_code ec;
        s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
        return !ec;
    }
    void sendLogin(const std::string& nick) {
        std::vector<uint8_t> p = {115, 7, 3};
        p.insert(p.end(), nick.begin(), nick.end());
        asio::error_code ec;
        asio::write(s, asio::buffer(protocol::packet(p, protocol::kHeaderFirst)), ec);
    }
    // Logged in: the set-up message came back within a few seconds.
    bool login(int port, const std::string& nick) {
        if (!connect(port)) return false;
        sendLogin(nick);
        std::vector<uint8_t> a;
        for (auto t0 = Clock::now(); since(t0) < 5;) {
            if (takePacket(buf, protocol::kHeaderFirst, a)) return a.size() >= 3 && a[2] == 'a';
            if (!readInto(buf, 200) && eof) return false;
        }
        return false;
    }
    // Reads for up to `s` seconds; true when the server closed the connection.
    bool closedWithin(double secs) {
        for (auto t0 = Clock::now(); since(t0) < secs;) {
            buf.clear();
            if (readInto(buf, 100)) last_bytes = Clock::now();
            if (eof) return true;
        }
        return false;
    }
};

struct Reply {
    int status = -1;  // -1: no answer
    std::string body, type;
    explicit operator bool() const { return status >= 0; }
    const Reply* operator->() const { return this; }
};

Reply get(int port, const std::string& path) {
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(10, 0);
    Reply out;
    if (auto r = http.Get(path)) {
        out.status = r->status;
        out.body = r->body;
        out.type = r->get_header_value("Content-Type");
    }
    return out;
}

// The value of one sample line of /metrics ("name{labels} value"), or -1.
double sample(const std::string& text, const std::string& series) {
    size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + at + series.size() + 2);
}

double metric(int port, const std::string& series) {
    auto r = get(port, "/metrics");
    return r && r->status == 200 ? sample(r->body, series) : -2;
}

// Log lines captured from the server's sink.
struct Lines {
    std::mutex mu;
    std::vector<std::string> all;
    void attach(sv::ServerConfig& c) {
        c.log_sink.json = true;
        c.log_sink.out = [this](const std::string& l) {
            std::lock_guard<std::mutex> g(mu);
            all.push_back(l);
        };
    }
    // The events logged so far, in order.
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> g(mu);
        std::vector<std::string> e;
        std::regex ev("\"event\":\"([a-z_]+)\"");
        for (const auto& l : all) {
            std::smatch m;
            if (std::regex_search(l, m, ev) && m[1] != "log") e.push_back(m[1]);
        }
        return e;
    }
    bool has(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        for (const auto& l : all)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

bool stopsWithin(sv::GameServer& srv, double secs) {
    for (auto t0 = Clock::now(); since(t0) < secs;) {
        if (srv.stopped()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return srv.stopped();
}

}  // namespace

TEST(ServerService, HealthReadinessAndMetricsOnTheHttpPort) {
    ServerFixture f;
    int port = f.srv->httpPort();
    auto h = get(port, "/healthz");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
    EXPECT_EQ(h->body.substr(0, 4), "ok: ");
    auto r = get(port, "/readyz");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "ready\n");

    Player p;
    ASSERT_TRUE(p.login(f.srv->gamePort(), "counted"));
    Reply m;
    for (auto t0 = Clock::now(); since(t0) < 10;) {  // until a tick has been timed
        m = get(port, "/metrics");
        if (sample(m.body, "kriddle_tick_duration_seconds_count") > 0) break;
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(m->status, 200);
    EXPECT_EQ(m.type, "text/plain; version=0.0.4; charset=utf-8");
    const std::string& t = m->body;
    EXPECT_EQ(sample(t, "kriddle_build_info{version=\"0.1.0\"}"), 1);
    EXPECT_EQ(sample(t, "kriddle_players"), 1);
    EXPECT_EQ(sample(t, "kriddle_bots"), 0);
    EXPECT_EQ(sample(t, "kriddle_connections{kind=\"game\"}"), 1);
    EXPECT_EQ(sample(t, "kriddle_connections{kind=\"http\"}"), 1);  // this very request
    EXPECT_EQ(sample(t, "kriddle_connections{kind=\"ping\"}"), 0);
    EXPECT_EQ(sample(t, "kriddle_logins_total"), 1);
    EXPECT_EQ(sample(t, "kriddle_draining"), 0);
    EXPECT_GT(sample(t, "kriddle_food"), 0);
    EXPECT_GT(sample(t, "kriddle_tick_duration_seconds_count"), 0);
    EXPECT_GT(sample(t, "kriddle_network_sent_bytes_total"), 0);
    // the login and the requests before this one
    EXPECT_GT(sample(t, "kriddle_network_received_bytes_total"), 3 * 20);
    for (const char* name : {"kriddle_tick_overruns_total", "kriddle_deaths_total{snake=\"player\"}", "kriddle_prey",
                             "kriddle_connections_refused_total{reason=\"untrusted_proxy\"}"})
        EXPECT_GE(sample(t, name), 0) << name;
}

// A loop that stops ticking is not healthy once its last tick is 2 s old,
// and is again as soon as it ticks.
TEST(ServerService, HealthFailsWhileTheTicksAreHeld) {
    ServerFixture f;
    int port = f.srv->httpPort();
    // The server's clock stopped, a tick run on it, then the ticks held: the
    // last tick ended at the time the clock shows, and only the test moves it.
    f.srv->holdClock();
    uint64_t ticks = f.srv->stats().ticks;
    ASSERT_TRUE(waitUntil([&] { return f.srv->stats().ticks > ticks; }, 60000));
    f.srv->holdTicks(true);
    f.srv->stats();  // the hold has been taken
    auto first = get(port, "/healthz");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200) << first->body;
    f.srv->holdClock(1999);
    auto before = get(port, "/healthz");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->status, 200) << before->body;
    f.srv->holdClock(1);
    Reply r = get(port, "/healthz");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503) << r->body;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r->body, m, std::regex("stalled: last tick ended ([0-9.]+) s ago\n"))) << r->body;
    EXPECT_DOUBLE_EQ(std::stod(m[1]), 2.0);
    f.srv->holdTicks(false);
    EXPECT_TRUE(waitUntil([&] {
        r = get(port, "/healthz");
        return r && r->status == 200;
    }, 60000));
}

// Each way a connection is turned away counts once under its own reason.
TEST(ServerService, RefusalsAreCountedByReason) {
    ServerFixture f([](sv::ServerConfig& c) {
        c.max_per_address = 2;
        c.world.max_players = 1;
        c.flood_burst = 5;
        c.flood_rate = 1;
    });
    int game = f.srv->gamePort(), http = f.srv->httpPort();
    auto refused = [&](const char* why) {
        return metric(http, std::string("kriddle_connections_refused_total{reason=\"") + why + "\"}");
    };
    Player a;
    ASSERT_TRUE(a.login(game, "first"));
    {
        Player full;  // the one player's place is taken
        ASSERT_TRUE(full.connect(game));
        full.sendLogin("second");
        EXPECT_TRUE(full.closedWithin(10));
        Player garbage;
        ASSERT_TRUE(garbage.connect(game));
        asio::write(garbage.s, asio::buffer(protocol::packet({1, 2, 3}, protocol::kHeaderFirst)));
        EXPECT_TRUE(garbage.closedWithin(10));
    }
    EXPECT_EQ(refused("pools_full"), 1);
    EXPECT_EQ(refused("bad_packet"), 1);
    {
        Player b, over;  // the address' second connection is let in; its third is not
        ASSERT_TRUE(b.connect(game));
        ASSERT_TRUE(over.connect(game));
        EXPECT_TRUE(over.closedWithin(10));
    }
    for (auto t0 = Clock::now(); since(t0) < 10 && refused("per_address") < 1;) {}
    EXPECT_EQ(refused("per_address"), 1);
    // Six pings at once: the burst holds five.
    std::vector<uint8_t> pings;
    for (int i = 0; i < 6; ++i) {
        auto one = protocol::packet({251}, protocol::kHeaderShort);
        pings.insert(pings.end(), one.begin(), one.end());
    }
    asio::write(a.s, asio::buffer(pings));
    EXPECT_TRUE(a.closedWithin(10));
    EXPECT_EQ(refused("flood"), 1);
    EXPECT_EQ(refused("draining"), 0);
    EXPECT_EQ(refused("untrusted_proxy"), 0);
}

// The drain: not ready at once, a new login refused, the player in the
// arena plays on until the deadline, then the server stops by itself, its
// database closed, each step logged.
TEST(ServerDrain, PlayersPlayOnUntilTheDeadlineNewLoginsRefused) {
    Lines log;
    ServerFixture f([&](sv::ServerConfig& c) {
        c.drain_seconds = 1.5;
        log.attach(c);
    });
    Player a;
    ASSERT_TRUE(a.login(f.srv->gamePort(), "stayer"));
    auto t0 = Clock::now();
    f.srv->drain();
    auto r = get(f.srv->httpPort(), "/readyz");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, "draining\n");
    EXPECT_EQ(metric(f.srv->httpPort(), "kriddle_draining"), 1);
    Player late;
    ASSERT_TRUE(late.connect(f.srv->gamePort()));
    late.sendLogin("late");
    EXPECT_TRUE(late.closedWithin(10));
    EXPECT_EQ(metric(f.srv->httpPort(), "kriddle_connections_refused_total{reason=\"draining\"}"), 1);

    EXPECT_TRUE(a.closedWithin(20));
    double played = std::chrono::duration<double>(a.last_bytes - t0).count();
    EXPECT_GE(played, 1.0) << "the player's game stopped before the drain's end";
    ASSERT_TRUE(stopsWithin(*f.srv, 10));
    EXPECT_GE(since(t0), 1.5);
    EXPECT_EQ(log.events(), (std::vector<std::string>{"drain_start", "drain_end", "stopped"}));
    EXPECT_TRUE(log.has("\"cause\":\"deadline\""));
    EXPECT_TRUE(log.has("\"players\":1,\"seconds\":1.5"));
}

TEST(ServerDrain, AnEmptyArenaEndsTheDrainEarly) {
    Lines log;
    ServerFixture f([&](sv::ServerConfig& c) {
        c.drain_seconds = 600;
        log.attach(c);
    });
    {
        Player a;
        ASSERT_TRUE(a.login(f.srv->gamePort(), "leaver"));
        f.srv->drain();
        for (auto t0 = Clock::now(); since(t0) < 10 && log.events().empty();) {}
        EXPECT_FALSE(f.srv->stopped());
    }  // the player leaves
    EXPECT_TRUE(stopsWithin(*f.srv, 20));
    EXPECT_TRUE(log.has("\"cause\":\"empty\""));
}

// A second request to drain, or a drain of 0 s, stops at once whoever plays.
TEST(ServerDrain, AskedTwiceOrGivenNoTimeItStopsAtOnce) {
    struct Case {
        double secs;
        int asks;
        std::vector<std::string> events;
    };
    for (const Case& k : {Case{600, 2, {"drain_start", "drain_cut", "stopped"}},
                          Case{0, 1, {"drain_start", "drain_end", "stopped"}}}) {
        Lines log;
        ServerFixture f([&](sv::ServerConfig& c) {
            c.drain_seconds = k.secs;
            log.attach(c);
        });
        Player a;
        ASSERT_TRUE(a.login(f.srv->gamePort(), "player"));
        for (int i = 0; i < k.asks; ++i) f.srv->drain();
        EXPECT_TRUE(stopsWithin(*f.srv, 20)) << k.secs;
        EXPECT_EQ(log.events(), k.events) << k.secs;
        EXPECT_TRUE(a.closedWithin(10));
    }
}

// The day's longest won during a drain is in the database after it.
TEST(ServerDrain, TheDayLongestIsStored) {
    auto db = std::filesystem::temp_directory_path() / ("kriddle_drain_test_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(db);
    Lines log;
    ServerFixture f([&](sv::ServerConfig& c) {
        c.db_path = db.string();
        c.drain_seconds = 2;
        log.attach(c);
    });
    Player a;
    ASSERT_TRUE(a.login(f.srv->gamePort(), "champion"));
    f.srv->drain();
    // Its snake runs out of the arena: the first death of the day holds the
    // title, and its holder may write a message until the drain's end.
    f.srv->call([](sv::World& w) {
        for (auto& s : w.snakes) {
            if (s->player < 0 || s->dead) continue;
            for (auto& pt : s->pts) pt.x = pt.y = w.cfg.arena_radius * 2.0;
            s->xx = s->yy = w.cfg.arena_radius * 2.0;
        }
    });
    EXPECT_TRUE(a.closedWithin(30));
    ASSERT_TRUE(stopsWithin(*f.srv, 10));
    EXPECT_TRUE(log.has("\"event\":\"database_closed\""));
    EXPECT_TRUE(log.has("\"ok\":true"));
    sv::LongestDb check;
    std::string err;
    ASSERT_TRUE(check.open(db.string(), err)) << err;
    auto l = check.load(sv::utcDay(std::time(nullptr)));
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->nick, "champion");
    std::filesystem::remove(db);
}

// ---- the executable: its signals, exit status and settings file ----------------

namespace {

std::filesystem::path scratchDir(const std::string& name) {
    auto d = std::filesystem::temp_directory_path() /
             ("kriddle_" + name + "_" + std::to_string(::getpid()) + "_" + std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(d);
    return d;
}

// A server process on free ports with its database in `dir`; its game port.
int startProcess(ServerProcess& p, const std::filesystem::path& dir, std::vector<std::string> more) {
    std::vector<std::string> args = {"--port", "0", "--ping-port", "0", "--http-port", "0", "--bots", "0",
                                     "--arena", "2000", "--db", (dir / "longest.db").string()};
    args.insert(args.end(), more.begin(), more.end());
    if (!p.start(args)) return -1;
    std::string port;
    if (!p.waitFor("game port ([0-9]+)|\"port_of\":\"game\",\"port\":([0-9]+)", 20, &port)) return -1;
    if (port.empty()) {
        std::smatch m;
        std::regex_search(p.err, m, std::regex("\"port_of\":\"game\",\"port\":([0-9]+)"));
        port = m[1];
    }
    return std::stoi(port);
}

// Today's longest, stored before the server starts.
void seedLongest(const std::filesystem::path& dir) {
    sv::LongestDb db;
    std::string err;
    ASSERT_TRUE(db.open((dir / "longest.db").string(), err)) << err;
    ASSERT_TRUE(db.save(sv::Longest{sv::utcDay(std::time(nullptr)), 400, 0.5, "yesterday's hero", "hi"}));
}

std::string storedNick(const std::filesystem::path& dir) {
    sv::LongestDb db;
    std::string err;
    if (!db.open((dir / "longest.db").string(), err)) return "(no database)";
    auto l = db.load(sv::utcDay(std::time(nullptr)));
    return l ? l->nick : "(none)";
}

// The positions of each part in `text`, in order; npos for a missing one.
bool inOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const auto& p : parts) {
        at = text.find(p, at);
        if (at == std::string::npos) return false;
    }
    return true;
}

}  // namespace

TEST(ServerProcess, SigtermDrainsThePlayersThenExitsZeroWithTheLongestKept) {
    auto dir = scratchDir("sigterm");
    seedLongest(dir);
    ServerProcess p;
    int game = startProcess(p, dir, {"--drain-seconds", "1.5"});
    ASSERT_GT(game, 0) << p.err;
    Player a;
    ASSERT_TRUE(a.login(game, "stayer"));
    auto t0 = Clock::now();
    p.signal(SIGTERM);
    ASSERT_TRUE(p.waitFor("SIGTERM: draining", 10)) << p.err;
    Player late;
    ASSERT_TRUE(late.connect(game));
    late.sendLogin("late");
    EXPECT_TRUE(late.closedWithin(10));
    EXPECT_TRUE(a.closedWithin(20));
    EXPECT_GE(std::chrono::duration<double>(a.last_bytes - t0).count(), 1.0);
    ASSERT_TRUE(p.ended(20)) << p.err;
    EXPECT_GE(since(t0), 1.5);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(inOrder(p.err, {"SIGTERM: draining: not ready, new logins refused, 1 players play on for up to 1.50 s",
                                "drain: time is up with 1 players in the arena", "day's longest stored",
                                "kriddle-server: stopped"}))
        << p.err;
    EXPECT_EQ(storedNick(dir), "yesterday's hero");
    std::filesystem::remove_all(dir);
}

TEST(ServerProcess, ASecondSignalEndsTheDrainAtOnce) {
    auto dir = scratchDir("second");
    ServerProcess p;
    int game = startProcess(p, dir, {"--drain-seconds", "600"});
    ASSERT_GT(game, 0) << p.err;
    Player a;
    ASSERT_TRUE(a.login(game, "stayer"));
    p.signal(SIGTERM);
    ASSERT_TRUE(p.waitFor("SIGTERM: draining", 60)) << p.err;
    // Still draining: a ping probe sent after that line is answered.
    std::string ping;
    ASSERT_TRUE(p.waitFor("ping port ([0-9]+)", 60, &ping)) << p.err;
    BlockingClient probe;
    asio::error_code ec;
    probe.s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(ping))}, ec);
    ASSERT_FALSE(ec) << ec.message();
    asio::write(probe.s, asio::buffer(protocol::packet({112}, 4)), ec);
    std::vector<uint8_t> in, pong;
    for (auto t0 = Clock::now(); !takePacket(in, 4, pong) && since(t0) < 60;)
        if (!probe.readInto(in, 1000) && probe.eof) break;
    EXPECT_EQ(pong, std::vector<uint8_t>{112}) << "ended on the first signal";
    p.signal(SIGINT);
    ASSERT_TRUE(p.ended(20)) << p.err;
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(inOrder(p.err, {"SIGINT again: the drain ends now with 1 players", "kriddle-server: stopped"})) << p.err;
    EXPECT_TRUE(a.closedWithin(10));
    std::filesystem::remove_all(dir);
}

// Settings from a file; an option on the command line wins over it; a key
// the server does not know is an error that names it.
TEST(ServerProcess, SettingsFile) {
    auto dir = scratchDir("config");
    auto conf = dir / "server.conf";
    {
        std::ofstream f(conf);
        f << "# a public server\nlog-format = \"json\"\ndrain-seconds = 0\nbots = 0\n";
    }
    {  // from the file: JSON lines, and a drain of no time
        ServerProcess p;
        ASSERT_GT(startProcess(p, dir, {"--config", conf.string()}), 0) << p.err;
        EXPECT_EQ(p.err.substr(0, 9), "{\"time\":\"") << p.err;
        p.signal(SIGTERM);
        ASSERT_TRUE(p.ended(20)) << p.err;
        EXPECT_EQ(p.status, 0);
        EXPECT_TRUE(p.err.find("\"event\":\"drain_start\",\"fields\":{\"cause\":\"SIGTERM\",\"players\":0,\"seconds\":0.0}") !=
                    std::string::npos)
            << p.err;
    }
    {  // the command line over the file
        ServerProcess p;
        ASSERT_GT(startProcess(p, dir, {"--config", conf.string(), "--log-format", "text", "--drain-seconds", "7"}), 0)
            << p.err;
        EXPECT_EQ(p.err.substr(0, 26), "kriddle-server: game port ") << p.err;
        p.signal(SIGTERM);
        ASSERT_TRUE(p.ended(20)) << p.err;
        EXPECT_EQ(p.status, 0);
        EXPECT_NE(p.err.find("0 players play on for up to 7.00 s"), std::string::npos) << p.err;
    }
    {
        std::ofstream f(conf, std::ios::app);
        f << "max-player = 3\n";
    }
    ServerProcess p;
    ASSERT_TRUE(p.start({"--config", conf.string(), "--port", "0", "--ping-port", "0", "--http-port", "0"}));
    ASSERT_TRUE(p.ended(20)) << p.err;
    EXPECT_EQ(p.status, 2);
    EXPECT_NE(p.err.find(conf.string() + ": unknown setting \"max-player\""), std::string::npos) << p.err;
    std::filesystem::remove_all(dir);
}

// promtool's own check of a live server's /metrics, after some play.
TEST(ServerService, PromtoolAcceptsTheMetrics) {
    if (std::system("command -v promtool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool not installed (Debian's prometheus package; scripts/packages-hosting.txt)";
    ServerFixture f([](sv::ServerConfig& c) { c.world.bots = 3; });
    Player a;
    ASSERT_TRUE(a.login(f.srv->gamePort(), "scraped"));
    Player garbage;
    ASSERT_TRUE(garbage.connect(f.srv->gamePort()));
    asio::write(garbage.s, asio::buffer(protocol::packet({1, 2, 3}, protocol::kHeaderFirst)));
    EXPECT_TRUE(garbage.closedWithin(10));
    auto m = get(f.srv->httpPort(), "/metrics");
    ASSERT_EQ(m.status, 200);
    auto dir = scratchDir("promtool");
    {
        std::ofstream out(dir / "metrics.txt");
        out << m.body;
    }
    std::string cmd = "promtool check metrics < " + (dir / "metrics.txt").string() + " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char b[512];
    while (size_t n = std::fread(b, 1, sizeof b, pipe)) said.append(b, n);
    int rc = ::pclose(pipe);
    EXPECT_EQ(rc, 0) << said;
    EXPECT_EQ(said, "") << said;  // no lint remarks either
    std::filesystem::remove_all(dir);
}

// The hooks other parts of the server hang on the drain: one when it starts,
// one when the server stops after it, in that order, each once.
TEST(ServerDrain, HooksRunAtItsStartAndAtTheStop) {
    sv::ServerConfig c;
    c.http_port = -1;
    c.world.bots = 0;
    c.world.arena_radius = 1000;
    c.drain_seconds = 600;
    c.log_sink.out = [](const std::string&) {};
    sv::GameServer::Impl srv(c);
    srv.clock_ms = 0;
    std::vector<std::string> seen;
    srv.on_drain.push_back([&] { seen.push_back("drain " + std::to_string(srv.player_count)); });
    srv.on_stop.push_back([&] { seen.push_back(std::string("stop") + (srv.stopping ? ", ports closed" : "")); });
    std::vector<uint8_t> out;
    srv.admit(asio::ip::tcp::socket(srv.io), sv::ConnKind::game, &out);
    auto conn = srv.conns.back();
    std::vector<uint8_t> login = protocol::packet({115, 7, 3, 'A'}, protocol::kHeaderFirst);
    std::memcpy(conn->rd.data(), login.data(), login.size());
    conn->onRead(asio::error_code(), login.size());
    ASSERT_EQ(srv.player_count, 1);

    srv.beginDrain("asked");
    EXPECT_EQ(seen, std::vector<std::string>{"drain 1"});
    srv.clock_ms += 1000;
    srv.checkDrain(srv.now());
    EXPECT_FALSE(srv.ended);
    conn->onRead(asio::error::eof, 0);  // the last player leaves
    srv.checkDrain(srv.now());
    EXPECT_TRUE(srv.ended);
    srv.beginDrain("asked again");  // after the stop: nothing more
    EXPECT_EQ(seen, (std::vector<std::string>{"drain 1", "stop, ports closed"}));
}

// Log lines for people and for machines; bytes from players (a nickname) need
// not be UTF-8 and must still make a valid JSON line.
TEST(ServerLog, TextOrOneJsonObjectPerLine) {
    std::vector<std::string> lines;
    sv::LogSink sink;
    sink.out = [&](const std::string& l) { lines.push_back(l); };
    sink.write(sv::LogLevel::warn, "drain_start", {{"cause", "SIGTERM"}, {"players", 3}, {"seconds", 1.5}}, "draining");
    sink.json = true;
    sink.write(sv::LogLevel::warn, "drain_start",
               {{"cause", "SIGTERM"}, {"players", 3}, {"seconds", 1.5}, {"ok", true}}, "draining");
    sink.text(std::string("a \"nick\"\n\xff\xfe"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "kriddle-server: draining");
    std::regex time("^\\{\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z\",");
    EXPECT_TRUE(std::regex_search(lines[1], time)) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].find("\"level\"")),
              "\"level\":\"warn\",\"event\":\"drain_start\",\"fields\":{\"cause\":\"SIGTERM\",\"players\":3,"
              "\"seconds\":1.5,\"ok\":true}}");
    EXPECT_EQ(lines[2].substr(lines[2].find("\"level\"")),
              "\"level\":\"info\",\"event\":\"log\",\"fields\":{\"text\":\"a \\\"nick\\\"\\n\xef\xbf\xbd\xef\xbf\xbd\"}}");
    bool json = false;
    EXPECT_TRUE(sv::parseLogFormat("json", json) && json);
    EXPECT_TRUE(sv::parseLogFormat("text", json) && !json);
    EXPECT_FALSE(sv::parseLogFormat("xml", json));
}
