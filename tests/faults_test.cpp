// Faults the game has to live through: a server directory that never comes,
// a game server that stalls after the login, a game server that dies in the
// middle of a game, a settings folder that cannot be written and a disk that
// fills up on a flush. In each the frames keep running, the game comes back to
// a state from which the player can start again, and no setting that was
// already on disk is lost.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/file_store.hpp"
#include "platform/headless_platform.hpp"
#include "support/disk_faults.hpp"
#include "support/game_fixture.hpp"
#include "support/loopback_peers.hpp"
#include "support/msg_writer.hpp"
#include "support/test_main.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- loopback peers --------------------------------------------------------

using Peer = peer::RawPeer;
using peer::loopbackDirectory;
using peer::pump;
using peer::refusedPort;

// Frames of the game at 60 a second for `ms` of game time.
void run(GameFixture& g, double ms) {
    for (double t = 0; t < ms; t += 1000.0 / 60) g.frame(1000.0 / 60);
}

// The login screen is back and takes taps: shown at full opacity, the play
// buttons enabled, the spinner gone.
void expectLoginUsable(GameFixture& g) {
    run(g, 8000);  // the way back fades the login screen in
    EXPECT_TRUE(g.m.render.login_layer.visible);
    EXPECT_GT(g.m.render.login_layer.alpha, 0.99f);
    EXPECT_FALSE(g.m.screens.play_button.disabled);
    EXPECT_FALSE(g.m.screens.offline_button.disabled);
    EXPECT_FALSE(g.m.render.spinner_image.visible);
    EXPECT_EQ(g.m.screens.death_time, -1);
}

// The game is where a player can start again: no game, no connection, the
// world empty and the frames running.
void expectIdle(GameFixture& g) {
    EXPECT_FALSE(g.m.net.connected);
    EXPECT_FALSE(g.m.playing);
    EXPECT_FALSE(g.m.net.game_socket);
    EXPECT_TRUE(g.m.snakes.empty());
    EXPECT_EQ(g.m.last_food, -1);
    double before = g.m.clock.ticks;
    run(g, 200);
    EXPECT_GT(g.m.clock.ticks, before);
}

// The play button with `server` the only game server in the directory; the
// server's end of the connection, or -1 when the client did not connect.
int playWith(GameFixture& g, Peer& server) {
    g.listLoopbackServers({{server.port, 50}});
    run(g, 100);
    g.m.screens.play_button.clicked();
    return server.accept(g.fp);
}

// The server's first messages: the set-up (protocol 8, so two-byte headers
// follow it) and a snake that is not the player's.
void serveGame(FakePlatform& fp, int fd) {
    Peer::send(fp, fd, server_messages::packet(server_messages::setup(8).b, 4));
    Peer::send(fp, fd, server_messages::packet(server_messages::snakeAdd(server_messages::straightSnake(7, 20000, 20000, 20)).b, 2));
}

// ---- the server directory never arrives -------------------------------------

TEST(Faults, DirectoryThatNeverArrivesIsRetriedWithAGrowingWait) {
    GameFixture g;
    g.m.net.content_host = "127.0.0.1:9";
    while (g.fp.http_requests.empty() && g.fp.now_ms < 1002000) g.frame(1000.0 / 60);
    ASSERT_EQ(g.fp.http_requests.size(), 1u);  // 666 ms after start
    EXPECT_EQ(g.fp.http_requests[0].url, "http://127.0.0.1:9/i33628.txt");
    std::vector<double> asked{g.fp.now_ms};

    g.m.screens.play_button.clicked();  // play online, before the directory
    EXPECT_TRUE(g.m.net.waiting_for_servers);
    EXPECT_TRUE(g.m.render.spinner_image.visible);
    run(g, 20);
    EXPECT_EQ(g.m.screens.connect_text, "Fetching the server list\u2026");
    EXPECT_EQ(g.fp.http_requests.size(), 1u);  // the tap did not ask twice

    // Each try is given up after 10 s without a reply; the next one waits
    // 2 s, then 4, 8, 16 and at most 30 s: 12, 14, 18, 26, 40, 40 s apart.
    bool said_2s = false;
    const double until = g.fp.now_ms + 400000;
    while (asked.size() < 7 && g.fp.now_ms < until) {
        g.frame(1000.0 / 60);
        if (g.m.screens.connect_text == "Server list unavailable, retrying in 2 s") said_2s = true;
        if (g.fp.http_requests.size() > asked.size()) asked.push_back(g.fp.now_ms);
    }
    ASSERT_EQ(asked.size(), 7u);
    const double gaps[] = {12000, 14000, 18000, 26000, 40000, 40000};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(asked[i + 1] - asked[i], gaps[i], 40) << i;
    EXPECT_TRUE(said_2s);
    EXPECT_TRUE(g.m.render.spinner_image.visible);
    EXPECT_TRUE(g.m.net.waiting_for_servers);

    // A reply to a try that was given up is not taken.
    HttpReply late;
    late.ok = true;
    late.status = 200;
    late.body = loopbackDirectory({{5000, 50}});
    g.fp.http_requests[0].done(late);
    EXPECT_TRUE(g.m.net.servers.empty());
    // Cancel works while it waits: the login screen is back, every button live.
    g.m.screens.cancel_button.clicked();
    EXPECT_FALSE(g.m.net.waiting_for_servers);
    expectIdle(g);
    expectLoginUsable(g);
}

TEST(Faults, AFailedDirectoryDownloadSaysSoAndIsRetried) {
    struct Case {
        const char* what;
        bool ok;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"500", false, 500, "oops"},
        {"no reply (refused, or over the size cap)", false, 0, ""},
        {"garbage", true, 200, "this is not a server list"},
        {"empty", true, 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFixture g;
        g.m.net.content_host = "127.0.0.1:9";
        run(g, 700);
        g.m.screens.play_button.clicked();
        ASSERT_EQ(g.fp.http_requests.size(), 1u);
        HttpReply r;
        r.ok = c.ok;
        r.status = c.status;
        r.body = c.body;
        g.fp.http_requests[0].done(r);
        run(g, 20);
        EXPECT_EQ(g.m.screens.connect_text, "Server list unavailable, retrying in 2 s");
        run(g, 1000);
        EXPECT_EQ(g.m.screens.connect_text, "Server list unavailable, retrying in 1 s");
        EXPECT_EQ(g.fp.http_requests.size(), 1u);
        run(g, 1000);
        EXPECT_EQ(g.fp.http_requests.size(), 2u);  // 2 s later, the next try
        EXPECT_EQ(g.m.screens.connect_text, "Fetching the server list\u2026");
        EXPECT_TRUE(g.m.screens.cancel_button.holder->visible);
        EXPECT_FALSE(g.m.screens.cancel_button.disabled);
    }
}

TEST(Faults, DirectoryArrivingLateStillStartsTheWaitingGame) {
    GameFixture g;
    Peer game;
    g.m.net.ping_port = refusedPort();
    g.m.net.content_host = "127.0.0.1:9";
    run(g, 700);
    ASSERT_EQ(g.fp.http_requests.size(), 1u);
    g.m.screens.play_button.clicked();
    run(g, 30000);  // two tries given up; the third is on its way
    ASSERT_EQ(g.fp.http_requests.size(), 3u);
    HttpReply r;
    r.ok = true;
    r.status = 200;
    r.body = loopbackDirectory({{game.port, 50}});
    g.fp.http_requests[2].done(r);
    g.fp.queue_random({0.0});
    run(g, 100);
    ASSERT_TRUE(g.m.net.game_socket);
    int fd = game.accept(g.fp);
    ASSERT_GE(fd, 0);
    serveGame(g.fp, fd);
    ASSERT_TRUE(pump(g.fp, [&] { return g.m.net.connected; }));
    EXPECT_TRUE(g.m.playing);
}

// ---- a server that stalls after the login -----------------------------------

TEST(Faults, ServerStallingAfterTheLoginIsTaintedAndAnotherTaken) {
    GameFixture g;
    Peer a, b;
    int lo = std::min(a.port, b.port), hi = std::max(a.port, b.port);
    Peer& stall = a.port == lo ? a : b;
    Peer& good = a.port == lo ? b : a;
    g.listLoopbackServers({{lo, 50}, {hi, 50}});
    g.fp.queue_random({0.0});  // the fallback's pick in port order: the lower port
    g.m.net.connect();
    ASSERT_EQ(g.m.net.current_server->port, lo);
    int sfd = stall.accept(g.fp);
    ASSERT_GE(sfd, 0);
    EXPECT_EQ(Peer::recv(g.fp, sfd, 7).size(), 7u);  // the login came; then nothing

    // While the server says nothing the frames run and the attempt stands.
    run(g, 2600);
    EXPECT_TRUE(g.m.net.connecting);
    EXPECT_FALSE(g.m.net.connected);
    EXPECT_FALSE(g.m.net.servers[0]->tainted);

    g.fp.queue_random({0.0});
    run(g, 200);  // past 2700 ms
    EXPECT_TRUE(std::any_of(g.m.net.servers.begin(), g.m.net.servers.end(), [&](auto& s) { return s->port == lo && s->tainted; }));
    ASSERT_TRUE(g.m.net.current_server);
    EXPECT_EQ(g.m.net.current_server->port, hi);
    int gfd = good.accept(g.fp);
    ASSERT_GE(gfd, 0);
    serveGame(g.fp, gfd);
    ASSERT_TRUE(pump(g.fp, [&] { return g.m.net.connected && !g.m.snakes.empty(); }));
    EXPECT_FALSE(g.m.net.connecting);

    // The stalled server finally speaking reaches nothing.
    Peer::send(g.fp, sfd, server_messages::packet(server_messages::setup(8).b, 4));
    run(g, 100);
    EXPECT_TRUE(g.m.net.connected);
    EXPECT_EQ(g.m.net.current_server->port, hi);
}

TEST(Faults, EveryServerStallingKeepsTryingWithoutEndingTheGame) {
    GameFixture g;
    Peer only;
    g.listLoopbackServers({{only.port, 50}});
    g.m.net.connect();
    // The only server stalls every time: each attempt times out and a new
    // one starts; the loop and the frames go on.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto ws = g.m.net.game_socket;
        ASSERT_TRUE(ws);
        int fd = only.accept(g.fp);
        ASSERT_GE(fd, 0);
        run(g, 2800);
        EXPECT_NE(g.m.net.game_socket, ws);
        EXPECT_TRUE(g.m.net.connecting);
        EXPECT_FALSE(g.m.net.connected);
    }
    EXPECT_TRUE(g.m.net.servers[0]->tainted);
}

// ---- the game server killed mid-game -----------------------------------------

TEST(Faults, GameServerKilledMidGameReturnsToAUsableState) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "end of stream");
        GameFixture g;
        Peer server, next;
        int fd = playWith(g, server);
        ASSERT_GE(fd, 0);
        serveGame(g.fp, fd);
        ASSERT_TRUE(pump(g.fp, [&] { return g.m.net.connected && !g.m.snakes.empty(); }));
        run(g, 3000);
        EXPECT_TRUE(g.m.playing);
        EXPECT_GT(g.m.screens.game_fade, 0);  // the login screen has begun to fade out

        server.kill(fd, reset);
        ASSERT_TRUE(pump(g.fp, [&] { return !g.m.net.connected; }));
        expectIdle(g);
        expectLoginUsable(g);

        // Play offline from there.
        g.m.screens.offline_button.clicked();
        EXPECT_TRUE(g.m.playing);
        EXPECT_TRUE(g.m.single_player);
        run(g, 3000);
        EXPECT_TRUE(g.m.snake != nullptr);
    }
}

TEST(Faults, GameServerKilledThenPlayOnlineAgain) {
    GameFixture g;
    Peer server, next;
    int fd = playWith(g, server);
    ASSERT_GE(fd, 0);
    serveGame(g.fp, fd);
    ASSERT_TRUE(pump(g.fp, [&] { return g.m.net.connected; }));
    run(g, 3000);
    server.kill(fd, false);
    ASSERT_TRUE(pump(g.fp, [&] { return !g.m.net.connected; }));
    expectLoginUsable(g);

    // Play online again: a new server is taken and the game starts.
    g.m.net.readDirectory(loopbackDirectory({{next.port, 50}}));
    g.m.screens.play_button.clicked();
    int nfd = next.accept(g.fp);
    ASSERT_GE(nfd, 0);
    serveGame(g.fp, nfd);
    ASSERT_TRUE(pump(g.fp, [&] { return g.m.net.connected && !g.m.snakes.empty(); }));
    EXPECT_TRUE(g.m.playing);
}

TEST(Faults, GameServerKilledHalfWayThroughAPacket) {
    GameFixture g;
    Peer server;
    g.listLoopbackServers({{server.port, 50}});
    g.m.net.connect();
    int fd = server.accept(g.fp);
    ASSERT_GE(fd, 0);
    serveGame(g.fp, fd);
    ASSERT_TRUE(pump(g.fp, [&] { return g.m.net.connected; }));
    Bytes p = server_messages::packet(server_messages::snakeAdd(server_messages::straightSnake(9, 21000, 21000, 30)).b, 2);
    p.resize(p.size() / 2);  // the rest never comes
    Peer::send(g.fp, fd, p);
    server.kill(fd, false);
    ASSERT_TRUE(pump(g.fp, [&] { return !g.m.net.connected; }));
    expectIdle(g);
    expectLoginUsable(g);
}

TEST(Faults, GameServerKilledRightAfterTheSetUp) {
    // The server dies before the first frame of the game: the login screen
    // has not begun to fade out.
    GameFixture g;
    Peer server;
    int fd = playWith(g, server);
    ASSERT_GE(fd, 0);
    serveGame(g.fp, fd);
    server.kill(fd, false);
    ASSERT_TRUE(pump(g.fp, [&] { return !g.m.net.connected && g.m.net.game_socket == nullptr; }));
    expectIdle(g);
    expectLoginUsable(g);
}

// ---- every way out of an online game says why --------------------------------

// An online game under way against `server`: the set-up, the player's snake,
// the login screen fading out. Returns the server's end of the connection.
int startOnline(GameFixture& g, Peer& server, uint8_t version = 8) {
    int fd = playWith(g, server);
    if (fd < 0) return fd;
    Peer::send(g.fp, fd, server_messages::packet(server_messages::setup(version).b, 4));
    Peer::send(g.fp, fd, server_messages::packet(server_messages::snakeAdd(server_messages::straightSnake(7, 20000, 20000, 20)).b, version >= 7 ? 2 : 4));
    if (!pump(g.fp, [&] { return g.m.net.connected && g.m.snake; })) return -1;
    run(g, 1000);
    return fd;
}

TEST(Faults, AnOnlineGameThatEndsWithoutItsEndMessageSaysWhy) {
    struct Case {
        const char* what;
        uint8_t version;
        std::function<void(Peer&, int, FakePlatform&)> end;
        std::string reason;  // the start of what the login screen says
    };
    const Case cases[] = {
        {"the server closes", 8,
         [](Peer& p, int fd, FakePlatform& fp) {
             Peer::drain(fp, fd);  // unread pings would make the kernel reset it
             p.kill(fd, false);
         },
         "Connection lost: server closed the connection"},
        {"the connection is reset", 8, [](Peer& p, int fd, FakePlatform&) { p.kill(fd, true); },
         "Connection lost: network error"},
        {"a packet over 1 MiB is refused", 6,
         [](Peer&, int fd, FakePlatform& fp) { Peer::send(fp, fd, Bytes{0x00, 0x20, 0x00, 0x00, 0, 0, 'p'}); },
         "Connection lost: refused packet (too long)"},
        {"the server goes silent", 8, [](Peer&, int, FakePlatform&) {},
         "Connection lost: server stopped answering"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFixture g;
        Peer server;
        int fd = startOnline(g, server, c.version);
        ASSERT_GE(fd, 0);
        EXPECT_GT(g.m.screens.game_fade, 0);  // the login screen has begun to fade out
        int32_t len = g.m.displayedLength(*g.m.snake);
        c.end(server, fd, g.fp);
        // The silent server is dropped after 5 s without a byte; the others at once.
        for (int i = 0; i < 400 && g.m.net.connected; ++i) {
            g.frame(1000.0 / 60);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_FALSE(g.m.net.connected);
        EXPECT_EQ(g.m.screens.lost_text.rfind(c.reason, 0), 0u) << g.m.screens.lost_text;
        EXPECT_EQ(g.m.screens.final_text, "Your final length was " + std::to_string(len) + "!");
        EXPECT_EQ(g.m.screens.final_score, len);
        EXPECT_EQ(g.fp.store_map["best_score"], std::to_string(len));
        EXPECT_EQ(g.m.clock.lag_factor, 1);  // nothing holds the world slowed down
        expectIdle(g);
        expectLoginUsable(g);
        g.m.screens.offline_button.clicked();  // and a game starts from there
        EXPECT_TRUE(g.m.single_player);
        EXPECT_EQ(g.m.net.lost_reason, "");
    }
}

TEST(Faults, ASilentServerIsDroppedAfter5sAndNotBefore) {
    GameFixture g;
    Peer server;
    int fd = startOnline(g, server);
    ASSERT_GE(fd, 0);
    // The last bytes came at the start of the second of frames above; the
    // world is held at the slowest the lag governor goes.
    run(g, 3700);
    EXPECT_TRUE(g.m.net.connected);
    EXPECT_NEAR(g.m.clock.lag_factor, 0.01, 1e-9);
    Peer::send(g.fp, fd, server_messages::packet(server_messages::Msg('p').b, 2));  // one pong puts the clock back
    ASSERT_TRUE(pump(g.fp, [&] { return !g.m.clock.ping_out; }));
    run(g, 4900);
    EXPECT_TRUE(g.m.net.connected);
    run(g, 200);
    EXPECT_FALSE(g.m.net.connected);
    EXPECT_EQ(g.m.net.lost_reason, "server stopped answering");
    EXPECT_NE(std::find(g.fp.log_lines.begin(), g.fp.log_lines.end(), "server silent for 5 s; closing the connection"),
              g.fp.log_lines.end());
    EXPECT_TRUE(Peer::closedByClient(g.fp, fd));
}

TEST(Faults, EscapeInAGameOpensTheMenu) {
    // Offline the world stands still under the menu; Escape again resumes;
    // "Leave game" brings the login screen back.
    GameFixture g;
    run(g, 200);
    g.m.screens.offline_button.clicked();
    run(g, 1500);
    ASSERT_TRUE(g.m.snake);
    g.fp.events.key(key_escape, true);
    ASSERT_TRUE(g.m.dialogs.shown);
    ASSERT_TRUE(g.m.dialogs.accept_button && g.m.dialogs.decline_button);
    EXPECT_EQ(g.m.dialogs.queue.front().prompt.accept, "Leave game");
    EXPECT_EQ(g.m.dialogs.queue.front().prompt.decline, "Resume");
    double x = g.m.snake->x, y = g.m.snake->y;
    size_t foods = g.m.foods.size();
    run(g, 1000);
    EXPECT_EQ(g.m.snake->x, x);
    EXPECT_EQ(g.m.snake->y, y);
    EXPECT_EQ(g.m.foods.size(), foods);
    g.fp.events.key(key_escape, true);  // resumes
    EXPECT_FALSE(g.m.dialogs.shown);
    run(g, 200);
    EXPECT_NE(g.m.snake->x, x);

    g.fp.events.key(key_escape, true);
    g.m.dialogs.accept_button->clicked();  // "Leave game"
    EXPECT_FALSE(g.m.playing);
    expectLoginUsable(g);
    EXPECT_TRUE(g.m.snakes.empty());
    EXPECT_EQ(g.m.screens.lost_text, "");
    g.m.screens.offline_button.clicked();
    EXPECT_TRUE(g.m.single_player);
}

TEST(Faults, EscapeOnlineLeavesTheWorldRunningAndLeavingCloses) {
    GameFixture g;
    Peer server;
    int fd = startOnline(g, server);
    ASSERT_GE(fd, 0);
    g.fp.events.key(key_escape, true);
    ASSERT_TRUE(g.m.dialogs.shown);
    EXPECT_EQ(g.m.dialogs.queue.front().prompt.decline, "Resume");
    // The server plays on: its messages still move the world.
    double x = g.m.snake->points.back()->x;
    Peer::send(g.fp, fd, server_messages::packet(server_messages::Msg('G').u16(7).u8(138).u8(128).b, 2));
    ASSERT_TRUE(pump(g.fp, [&] { return g.m.snake->points.back()->x == x + 10; }));
    double hx = g.m.snake->x;
    run(g, 200);
    EXPECT_NE(g.m.snake->x, hx);
    EXPECT_TRUE(g.m.net.connected);

    g.m.dialogs.accept_button->clicked();  // "Leave game"
    EXPECT_FALSE(g.m.net.connected);
    EXPECT_FALSE(g.m.net.game_socket);
    EXPECT_TRUE(Peer::closedByClient(g.fp, fd));
    expectLoginUsable(g);
    EXPECT_EQ(g.m.screens.lost_text, "");  // the player's own choice, not a lost connection
}

// What the login screen shows: the nickname field and the login buttons.
struct LoginLook {
    bool nick_visible = false, nick_in_overlay = false, field_visible = false;
    double nick_alpha = 0, nick_scale = 0, field_alpha = 0;
    std::vector<std::pair<bool, double>> buttons;  // shown, opacity
    bool operator==(const LoginLook&) const = default;
};

LoginLook loginLook(Main& m) {
    LoginLook l;
    l.nick_visible = m.screens.nickname_container.visible;
    l.nick_in_overlay = m.screens.nickname_container.in_overlay;
    l.nick_alpha = m.screens.nickname_container.alpha;
    l.nick_scale = m.screens.nickname_container.scale;
    l.field_visible = m.screens.nickname_field->visible;
    l.field_alpha = m.screens.nickname_field->alpha;
    for (Button* b : {&m.screens.play_button, &m.screens.offline_button, &m.screens.skin_button, &m.screens.settings_button, &m.screens.rate_button, &m.screens.rank_button})
        l.buttons.emplace_back(m.input.buttonShown(*b), b->alpha);
    return l;
}

TEST(Faults, CancelOrEscapeLeavesEveryConnectingState) {
    struct Case {
        const char* state;
        double wait_ms;   // after the play tap
        bool escape;      // Escape, else the Cancel button
        bool list_fails = false;  // the server list's download fails
    };
    const Case cases[] = {
        {"Fetching the server list\u2026", 100, false},
        {"Server list unavailable, retrying in ", 100, false, true},
        {"Server list unavailable, retrying in ", 100, true, true},
        {"Connecting to ", 1000, true},
        {"Server not answering, trying another\u2026", 2800, false},
        {"Server not answering, trying another\u2026", 2800, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        GameFixture g;
        Peer server;
        g.m.net.ping_port = refusedPort();
        g.m.net.content_host = "127.0.0.1:9";
        bool fetching = c.wait_ms < 500;
        if (!fetching) g.m.net.readDirectory(loopbackDirectory({{server.port, 50}}));
        run(g, 200);
        const LoginLook before = loginLook(g.m);
        ASSERT_TRUE(before.nick_visible && before.nick_in_overlay && before.field_alpha > 0);
        g.m.screens.play_button.clicked();
        EXPECT_TRUE(g.m.screens.play_button.disabled);
        if (!fetching) ASSERT_GE(server.accept(g.fp), 0);  // takes the login, says nothing
        if (c.list_fails) {
            run(g, 500);
            ASSERT_FALSE(g.fp.http_requests.empty());
            HttpReply r;
            r.ok = false;
            r.status = 500;
            g.fp.http_requests.back().done(r);
        }
        run(g, c.wait_ms);
        EXPECT_EQ(g.m.screens.connect_text.rfind(c.state, 0), 0u) << g.m.screens.connect_text;
        ASSERT_TRUE(g.m.screens.cancel_button.holder->visible);
        auto ws = g.m.net.game_socket;
        if (c.escape) g.fp.events.key(key_escape, true);
        else g.m.screens.cancel_button.clicked();
        EXPECT_FALSE(g.m.net.waiting_for_servers);
        EXPECT_FALSE(g.m.net.connecting);
        EXPECT_FALSE(g.m.net.game_socket);
        if (ws) EXPECT_FALSE(ws->hooked);  // the socket is closed
        EXPECT_FALSE(g.m.render.spinner_image.visible);
        for (Button* b : {&g.m.screens.play_button, &g.m.screens.offline_button, &g.m.screens.skin_button, &g.m.screens.settings_button}) EXPECT_FALSE(b->disabled);
        run(g, 100);
        EXPECT_TRUE(loginLook(g.m) == before) << "the login screen is not as it was";
        run(g, 3000);  // nothing comes back to life
        EXPECT_FALSE(g.m.net.game_socket);
        EXPECT_EQ(g.m.screens.connect_text, "");
        EXPECT_FALSE(g.m.screens.cancel_button.holder->visible);
        expectIdle(g);
        g.m.screens.offline_button.clicked();
        EXPECT_TRUE(g.m.single_player);
    }
}

TEST(Faults, PlayOnlineWithNoServerSetSaysWhereToSetOne) {
    GameFixture g;
    ASSERT_EQ(g.m.net.content_host, "");
    run(g, 1000);
    g.m.screens.play_button.clicked();
    run(g, 20);
    EXPECT_EQ(g.m.screens.connect_text, "No server set: enter one in Settings.");
    EXPECT_TRUE(g.m.screens.connect_text_batch.visible);
    EXPECT_TRUE(g.fp.http_requests.empty());
    EXPECT_FALSE(g.m.render.spinner_image.visible);
    EXPECT_FALSE(g.m.screens.cancel_button.holder->visible);
    for (Button* b : {&g.m.screens.play_button, &g.m.screens.offline_button, &g.m.screens.skin_button, &g.m.screens.settings_button, &g.m.screens.rate_button})
        EXPECT_FALSE(b->disabled);
    run(g, 4100);  // a few seconds, then it goes
    EXPECT_EQ(g.m.screens.connect_text, "");
    g.m.screens.play_button.clicked();
    g.m.screens.offline_button.clicked();  // the offline game starts at once
    EXPECT_TRUE(g.m.single_player);
    EXPECT_TRUE(g.m.playing);
}

// ---- the settings store ------------------------------------------------------

// The game with its store on disk, through the faulty file operations. The
// platform is built first, so the fixture's Main opens this store.
struct DiskPlatform : HeadlessPlatform {
    std::shared_ptr<FaultOps> ops = std::make_shared<FaultOps>();
    DiskPlatform() { file_ops = ops; }
};

struct DiskGame {
    DiskPlatform fp;
    Shell shell{fp};
    std::unique_ptr<Main> m;
    explicit DiskGame(const std::string& dir, bool read_only = false, bool disk_full = false) {
        fp.data_dir = dir;
        fp.ops->readOnly(read_only);
        fp.ops->fail_write = fp.ops->fail_write || disk_full;
        shell.addedToStage();
        m = newTestMain(fp, shell);
        shell.install(*m);
        fp.deliver_root();
    }
    void run(double ms) {
        for (double t = 0; t < ms; t += 1000.0 / 60) {
            fp.now_ms += 1000.0 / 60;
            fp.run_due();
            fp.deliver_root();
            m->frame();
        }
    }
};

// Settings a player made in an earlier run, on disk.
void earlierRun(const std::string& dir) {
    auto s = openFileStore(dir, "game");
    ASSERT_TRUE(s);
    s->set("control_mode", "3");
    s->set("flipped_controls", "yes");
    s->set("best_score", "412");
    s->set("stgalertdone", "2");
    ASSERT_TRUE(s->flush());
}

TEST(Faults, ReadOnlySettingsFolderKeepsTheSettingsOnDisk) {
    TempDir d;
    earlierRun(d.path);
    std::string before = slurp(d.path + "/game.json");

    DiskGame g(d.path, /*read_only=*/true);
    ASSERT_TRUE(g.m->store.isOpen()) << "a folder that cannot be written is still read";
    EXPECT_EQ(g.m->input.control_mode, 3);
    EXPECT_TRUE(g.m->input.flipped_controls);
    EXPECT_EQ(g.m->store.get("best_score"), "412");

    // A change cannot be written: logged, kept in memory, tried again, and
    // the file on disk stays as it was.
    g.m->input.flipControls();
    g.run(3500);
    EXPECT_GE(g.fp.ops->writes, 2);
    EXPECT_NE(std::find(g.fp.log_lines.begin(), g.fp.log_lines.end(), "store: writing to disk failed; will retry"),
              g.fp.log_lines.end());
    EXPECT_EQ(g.m->store.get("flipped_controls"), "no");
    EXPECT_EQ(slurp(d.path + "/game.json"), before);
    EXPECT_FALSE(::access((d.path + "/game.json.tmp").c_str(), F_OK) == 0);
}

TEST(Faults, FullDiskOnFlushLosesNothingAndWritesOnceThereIsRoom) {
    TempDir d;
    earlierRun(d.path);
    std::string before = slurp(d.path + "/game.json");

    DiskGame g(d.path);
    EXPECT_EQ(g.m->input.control_mode, 3);
    g.fp.ops->fail_write = true;
    g.m->input.flipControls();
    g.m->store.set("best_score", "500");
    g.run(5000);
    int failed_writes = g.fp.ops->writes;
    EXPECT_GE(failed_writes, 3);  // once a second
    EXPECT_EQ(slurp(d.path + "/game.json"), before);
    EXPECT_EQ(g.m->store.get("best_score"), "500");

    // Space again: the next retry writes the new values beside the old ones.
    g.fp.ops->fail_write = false;
    g.run(1500);
    EXPECT_GT(g.fp.ops->writes, failed_writes);
    auto reread = openFileStore(d.path, "game");
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->get("best_score"), "500");
    EXPECT_EQ(reread->get("flipped_controls"), "no");
    EXPECT_EQ(reread->get("control_mode"), "3");
    EXPECT_EQ(reread->get("stgalertdone"), "2");

    // And nothing is written again once it is all on disk.
    int writes = g.fp.ops->writes;
    g.run(3000);
    EXPECT_EQ(g.fp.ops->writes, writes);
}

TEST(Faults, SettingChangedJustBeforeQuittingIsWritten) {
    TempDir d;
    earlierRun(d.path);
    {
        DiskGame g(d.path);
        g.run(2000);
        int writes = g.fp.ops->writes;
        g.m->input.flipControls();
        g.run(100);  // quit well before the delayed flush
        EXPECT_EQ(g.fp.ops->writes, writes);
        g.m.reset();
        EXPECT_EQ(g.fp.ops->writes, writes + 1);
    }
    auto reread = openFileStore(d.path, "game");
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->get("flipped_controls"), "no");
    EXPECT_EQ(reread->get("best_score"), "412");
}

}  // namespace
