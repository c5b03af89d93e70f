// Online games end to end, from the login screen's play button: the client
// downloads the word filter and the server directory over real HTTP (libcurl)
// from a loopback responder, measures its cluster's ping on a loopback probe
// endpoint, connects to a scripted loopback game server, plays and dies. The game's clock is the
// fake one, advanced by hand; only the sockets and HTTP run in real time, and
// every wait for them is capped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "core/shell.hpp"
#include "core/main.hpp"
#include "support/curl_platform.hpp"
#include "support/loopback_peers.hpp"
#include "support/msg_writer.hpp"
#include "support/test_main.hpp"

namespace {

using server_messages::Bytes;
using server_messages::cat;
using server_messages::Msg;

constexpr const char* kFilters = "flt_w:\r\nbadword\r\nflt_g:\r\nrude\r\n";

// The game with a content host, a ping port and a directory shift of its own
// (the settings a command line would give), and the peers it talks to.
struct Online {
    peer::HttpResponder web;
    peer::GameServer probe{true};
    std::vector<std::unique_ptr<peer::GameServer>> games;
    CurlPlatform fp;
    Shell shell{fp};
    std::unique_ptr<Main> mp;
    int shift = 5;

    // `ping_port` 0: the probe endpoint; anything else, that port.
    explicit Online(size_t n_games = 1, int ping_port = 0) {
        for (size_t i = 0; i < n_games; ++i) games.push_back(std::make_unique<peer::GameServer>());
        web.files["/filters.txt"] = kFilters;
        shell.options.content_host = web.host();
        shell.options.ping_port = ping_port ? ping_port : probe.port();
        shell.options.directory_shift = shift;
        fp.store_map["snakercv"] = "12";
        shell.addedToStage();
        mp = newTestMain(fp, shell);
        shell.install(*mp);
        fp.deliver_root();
    }
    Main& m() { return *mp; }
    peer::GameServer& game(size_t i = 0) { return *games.at(i); }

    void serve(const std::vector<peer::DirEntry>& servers) {
        web.files["/i33628.txt"] = peer::directoryText(servers, shift);
    }

    void pollAll() {
        fp.poll_net();
        fp.pollHttp();
        web.poll();
        probe.poll();
        for (auto& g : games) g->poll();
    }
    // Poll everything until `done`, for at most 60 s of real time (a bound
    // only a failing test reaches).
    bool pump(const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            pollAll();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Poll everything for `ms` of real time.
    void settle(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            pollAll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // One frame `ms` of game time later, after the peers had their turn.
    void frame(double ms) {
        fp.now_ms += ms;
        fp.run_due();
        pollAll();
        fp.deliver_root();
        m().frame();
    }
    // Start-up up to a decoded directory: the filter lists, then 666 ms later
    // the directory.
    void startUp() {
        ASSERT_TRUE(pump([&] { return !m().net.filter_words.empty(); }));
        for (int i = 0; i < 8; ++i) frame(16);  // past the first frames' input guard
        frame(700);
        ASSERT_TRUE(pump([&] { return !m().net.servers.empty(); }));
    }
    // The online play button.
    void tapPlay() { m().screens.play_button.clicked(); }

    // The payloads a connection got so far, once it has at least `n`.
    bool waitPayloads(peer::GameConn& c, size_t n) {
        return pump([&] { return c.got.size() >= n; });
    }
    void send(peer::GameConn& c, const Msg& msg) { game().send(c, msg.b); }
};

// The login as it goes on the wire: 4-byte header, "s", 7, skin, nickname.
Bytes loginPacket(uint8_t skin, const std::string& nick) {
    Bytes p{115, 7, skin};
    p.insert(p.end(), nick.begin(), nick.end());
    return server_messages::packet(p, 4);
}

TEST(OnlineGame, FromPlayToDeathWithEveryClientByteChecked) {
    Online o;
    Main& m = o.m();
    o.serve({{{127, 0, 0, 1}, o.game().port(), 100, 3}});
    o.startUp();
    EXPECT_EQ(o.fp.urls, (std::vector<std::string>{"http://" + o.web.host() + "/filters.txt",
                                                    "http://" + o.web.host() + "/i33628.txt"}));
    EXPECT_EQ(m.net.filter_words, (std::vector<std::string>{"badword"}));
    EXPECT_EQ(m.net.filter_joined, (std::vector<std::string>{"rude"}));
    ASSERT_EQ(m.net.servers.size(), 1u);  // decoded with the shift setting
    EXPECT_EQ(m.net.servers[0]->address, "127.0.0.1");
    EXPECT_EQ(m.net.servers[0]->port, o.game().port());
    EXPECT_EQ(m.net.servers[0]->cluster_number, 3);

    // The cluster's probe: three pings of 112, each answered, then it closes.
    ASSERT_TRUE(o.pump([&] { return m.net.clusters[3] && m.net.clusters[3]->ping_times.size() == 3; }));
    EXPECT_FALSE(m.net.clusters[3]->probe);
    ASSERT_EQ(o.probe.connCount(), 1u);
    EXPECT_EQ(o.probe.conn().got, (std::vector<Bytes>{{112}, {112}, {112}}));
    EXPECT_TRUE(o.pump([&] { return o.probe.conn().closed; }));

    // Play: the login goes out as soon as TCP is up, with the nickname typed
    // into the field and the stored skin.
    ASSERT_TRUE(m.screens.nickname_field);
    m.screens.nickname_field->text = "Slinky Sam";
    o.tapPlay();
    EXPECT_TRUE(m.net.connecting);
    ASSERT_TRUE(o.pump([&] { return o.game().connCount() == 1 && !o.game().conn().got.empty(); }));
    peer::GameConn& c = o.game().conn();
    const Bytes login = loginPacket(12, "Slinky Sam");
    EXPECT_EQ(c.raw, login);
    EXPECT_TRUE(c.logged_in);
    EXPECT_EQ(c.skin, 12);
    EXPECT_EQ(c.nick, "Slinky Sam");
    EXPECT_EQ(m.screens.game_fade, 0);  // the game view is shown

    // Set-up of version 8 (2-byte headers from here on), the player's snake,
    // two others (one named by a filtered word), food and a leaderboard, all
    // in one go.
    auto me = server_messages::straightSnake(1, 1000, 1000, 5);
    me.nick = "server name";
    auto rude = server_messages::straightSnake(7, 3000, 3000, 5);
    rude.nick = "BadWord";
    auto friendly = server_messages::straightSnake(8, 4000, 3000, 8);
    friendly.nick = "friend";
    o.send(c, server_messages::setup(8));
    o.send(c, server_messages::snakeAdd(me));
    o.send(c, server_messages::snakeAdd(rude));
    o.send(c, server_messages::snakeAdd(friendly));
    o.send(c, server_messages::food('b', 4, 1100, 1010, 30));
    Msg lb('l');
    lb.u8(2).u16(2).u16(3).u16(20).frac24(0.5).u8(1).name("friend").u16(5).frac24(0).u8(2).name("anyone");
    o.send(c, lb);
    ASSERT_TRUE(o.pump([&] { return m.live_snakes.size() == 3 && m.last_food == 0 && !m.net.leaderboard_rows.empty(); }));
    EXPECT_TRUE(m.net.connected);
    EXPECT_FALSE(m.net.connecting);
    EXPECT_TRUE(m.playing);
    EXPECT_EQ(m.net.protocol_version, 8);
    EXPECT_EQ(m.net.game_socket->header_width, 2);
    ASSERT_TRUE(m.snake);
    EXPECT_EQ(m.snake->id, 1);
    EXPECT_EQ(m.snake->nick, "Slinky Sam");                  // the player's own name, not the server's
    EXPECT_EQ(m.live_snakes.at(liveSnakeKey(7))->nick, "");  // refused by the downloaded word list
    EXPECT_EQ(m.live_snakes.at(liveSnakeKey(8))->nick, "friend");
    EXPECT_EQ(m.rank, 2);
    EXPECT_EQ(m.snake_count, 3);
    ASSERT_EQ(m.net.leaderboard_rows.size(), 2u);
    EXPECT_EQ(m.net.leaderboard_rows[1].nick, "Slinky Sam");  // the player's own row

    // The first frame of the game pings; the pong clears the wait.
    o.frame(16);
    EXPECT_TRUE(m.clock.ping_out);
    ASSERT_TRUE(o.pump([&] { return !m.clock.ping_out; }));
    EXPECT_EQ(c.pings, 1u);

    // Steering in the finger mode: the point straight left of the head is a
    // heading of pi, the byte 125; Space holds a boost. Both go out on the
    // next frame.
    m.input.control_mode = mode_finger;
    m.input.steer_x = -100;
    m.input.steer_y = 0;
    o.fp.events.key(key_boost, true);
    o.frame(16);
    ASSERT_TRUE(o.waitPayloads(c, 4));

    // The world moves: a new head point for the player, a turn for another.
    double last_x = m.snake->points.back()->x;
    o.send(c, Msg('G').u16(1).u8(138).u8(128));
    o.send(c, Msg('e').u16(8).u8(64).u8(99));  // version 6+, "e" with B 4: angle and speed
    ASSERT_TRUE(o.pump([&] { return m.snake->points.back()->x == last_x + 10; }));
    ASSERT_TRUE(o.pump([&] { return std::abs(m.live_snakes.at(liveSnakeKey(8))->heading - server_messages::kPi2 / 4) < 1e-9; }));
    // Letting go of Space: the boost ends, no sooner than 150 ms after the
    // last boost message; a turn too small to change the byte sends nothing.
    o.fp.events.key(key_boost, false);
    m.input.steer_x = -100;
    m.input.steer_y = 0.1;
    for (int i = 0; i < 9; ++i) o.frame(16);  // 144 ms
    o.settle(20);
    EXPECT_EQ(c.got.size(), 4u);  // login, ping, heading, boost on
    o.frame(16);
    ASSERT_TRUE(o.waitPayloads(c, 5));
    EXPECT_EQ(c.got.back(), Bytes{254});

    // 300 ms after the last ping the next one goes out.
    o.frame(300);
    ASSERT_TRUE(o.pump([&] { return c.pings == 2 && !m.clock.ping_out; }));

    // Death.
    int32_t len = m.displayedLength(*m.snake);
    o.send(c, Msg('v').u8(0));
    ASSERT_TRUE(o.pump([&] { return m.screens.death_time != -1; }));
    EXPECT_EQ(m.screens.death_time, o.fp.now_ms);
    EXPECT_EQ(m.screens.final_score, len);
    EXPECT_EQ(o.fp.store_map["best_score"], std::to_string(len));
    EXPECT_TRUE(m.screens.want_close_socket);

    // Every byte the client sent, in order: the login with its 4-byte
    // header, then 2-byte headers: ping, heading, boost on, boost off, ping.
    o.settle(50);  // nothing else is on its way
    EXPECT_EQ(c.raw, cat({login, {0, 1, 251}, {0, 1, 125}, {0, 1, 253}, {0, 1, 254}, {0, 1, 251}}));

    // The world runs on behind the death screen; once its fade is over the
    // client hangs up and the world is emptied.
    for (int i = 0; i < 600 && m.net.game_socket; ++i) o.frame(16);
    EXPECT_FALSE(m.net.game_socket);
    EXPECT_FALSE(m.net.connected);
    EXPECT_FALSE(m.playing);
    EXPECT_TRUE(m.snakes.empty());
    EXPECT_TRUE(o.pump([&] { return c.closed; }));
}

TEST(OnlineGame, RefusingServerIsLeftForAnotherAfterTheTimeOut) {
    // Both clusters ping alike (the fake clock stands still); on equal scores
    // the higher cluster number is best, so the refusing server is tried first.
    Online o;
    Main& m = o.m();
    int refused = peer::refusedPort();
    o.serve({{{127, 0, 0, 1}, o.game().port(), 50, 1}, {{127, 0, 0, 1}, refused, 50, 2}});
    o.startUp();
    ASSERT_TRUE(o.pump([&] { return m.net.clusters[1]->ping_times.size() == 3 && m.net.clusters[2]->ping_times.size() == 3; }));

    o.tapPlay();
    auto first = m.net.game_socket;
    EXPECT_EQ(m.net.current_server->port, refused);
    ASSERT_TRUE(o.pump([&] { return !first->hooked; }));  // refused: error, then close
    EXPECT_TRUE(m.net.connecting);
    EXPECT_FALSE(m.net.connected);
    o.frame(2000);
    EXPECT_EQ(m.net.game_socket, first);  // nothing happens before the time-out
    o.frame(701);
    EXPECT_NE(m.net.game_socket, first);
    EXPECT_EQ(m.net.current_server->port, o.game().port());
    ASSERT_TRUE(o.pump([&] { return o.game().connCount() == 1 && !o.game().conn().got.empty(); }));
    o.send(o.game().conn(), server_messages::setup(8));
    ASSERT_TRUE(o.pump([&] { return m.net.connected; }));
    for (auto& s : m.net.servers) EXPECT_EQ(s->tainted, s->port == refused);
}

TEST(OnlineGame, SilentServerIsTaintedAfter2700msAndAnotherTaken) {
    // No probe answers: the fallback takes the earliest busy server by port.
    Online o(2, peer::refusedPort());
    Main& m = o.m();
    bool first_low = o.game(0).port() < o.game(1).port();
    peer::GameServer& silent = first_low ? o.game(0) : o.game(1);
    peer::GameServer& good = first_low ? o.game(1) : o.game(0);
    o.serve({{{127, 0, 0, 1}, good.port(), 50, 0}, {{127, 0, 0, 1}, silent.port(), 50, 0}});
    o.startUp();

    m.screens.nickname_field->text = "Rude Boy";  // refused by the downloaded list: sent empty
    o.tapPlay();
    auto first = m.net.game_socket;
    EXPECT_EQ(m.net.current_server->port, silent.port());
    ASSERT_TRUE(o.pump([&] { return silent.connCount() == 1 && !silent.conn().got.empty(); }));
    EXPECT_EQ(silent.conn().raw, loginPacket(12, ""));
    EXPECT_EQ(m.net.own_nick, "Rude Boy");
    o.frame(2700);
    EXPECT_EQ(m.net.game_socket, first);  // 2700 ms is not more than 2700 ms
    EXPECT_TRUE(m.net.connecting);

    o.frame(1);
    EXPECT_NE(m.net.game_socket, first);
    EXPECT_EQ(m.net.current_server->port, good.port());
    for (auto& s : m.net.servers) EXPECT_EQ(s->tainted, s->port == silent.port());
    EXPECT_EQ(m.net.connect_start_time, o.fp.now_ms);
    ASSERT_TRUE(o.pump([&] { return silent.conn().closed; }));  // the old attempt is dropped
    ASSERT_TRUE(o.pump([&] { return good.connCount() == 1 && !good.conn().got.empty(); }));
    EXPECT_EQ(good.conn().raw, loginPacket(12, ""));
    good.send(good.conn(), server_messages::setup(8).b);
    ASSERT_TRUE(o.pump([&] { return m.net.connected; }));
    o.frame(3000);  // no time-out once the set-up came
    EXPECT_EQ(m.net.current_server->port, good.port());
    EXPECT_FALSE(m.net.connecting);
    EXPECT_EQ(silent.connCount(), 1u);
}

TEST(OnlineGame, DirectoryArrivingAfterThePlayTap) {
    Online o(1, peer::refusedPort());
    Main& m = o.m();
    o.serve({{{127, 0, 0, 1}, o.game().port(), 50, 0}});
    o.web.held.insert("/i33628.txt");
    ASSERT_TRUE(o.pump([&] { return !m.net.filter_words.empty(); }));
    o.frame(700);
    ASSERT_TRUE(o.pump([&] { return o.web.requests.size() == 2; }));

    o.tapPlay();
    EXPECT_TRUE(m.net.waiting_for_servers);
    EXPECT_FALSE(m.net.game_socket);
    for (int i = 0; i < 20; ++i) o.frame(16);
    EXPECT_FALSE(m.net.game_socket);  // waiting, retried every frame
    EXPECT_EQ(o.game().connCount(), 0u);

    o.web.release("/i33628.txt");
    ASSERT_TRUE(o.pump([&] { return !m.net.servers.empty(); }));
    EXPECT_FALSE(m.net.game_socket);
    o.frame(16);  // the first frame after the directory came connects
    ASSERT_TRUE(m.net.game_socket);
    EXPECT_FALSE(m.net.waiting_for_servers);
    EXPECT_TRUE(m.net.connecting);
    ASSERT_TRUE(o.pump([&] { return o.game().connCount() == 1 && !o.game().conn().got.empty(); }));
    EXPECT_EQ(o.game().conn().raw, loginPacket(12, ""));
}

TEST(OnlineGame, MissingFilesAreLoggedAndOnlyTheDirectoryIsRetried) {
    Online o(1, peer::refusedPort());
    Main& m = o.m();
    o.web.files.clear();  // both answer 404
    for (int i = 0; i < 8; ++i) o.frame(16);
    o.frame(700);
    auto logged = [&](const std::string& l) {
        return std::find(o.fp.log_lines.begin(), o.fp.log_lines.end(), l) != o.fp.log_lines.end();
    };
    ASSERT_TRUE(o.pump([&] { return logged("download failed: filters.txt") && logged("download failed: i33628.txt"); }));
    EXPECT_TRUE(logged("status 404"));
    EXPECT_TRUE(logged("server list unavailable (status 404); retrying in 2 s"));
    EXPECT_TRUE(m.net.filter_anywhere.empty() && m.net.filter_joined.empty() && m.net.filter_words.empty());
    EXPECT_FALSE(m.net.nameAllowed("call 5551234"));  // the digit rule needs no list
    EXPECT_TRUE(m.net.nameAllowed("badword"));

    // The play tap does not wait out the delay: it asks again at once, and
    // the second failure in a row waits 4 s.
    o.tapPlay();
    o.frame(16);
    EXPECT_EQ(m.screens.connect_text, "Fetching the server list\u2026");
    ASSERT_TRUE(o.pump([&] { return o.web.requests.size() == 3 && !m.net.directory_loading; }));
    o.frame(16);
    EXPECT_EQ(m.screens.connect_text, "Server list unavailable, retrying in 4 s");
    auto asked = o.web.requests;
    std::sort(asked.begin(), asked.end());
    // The word filter is asked for once: a failed filter never holds up play.
    EXPECT_EQ(asked, (std::vector<std::string>{"/filters.txt", "/i33628.txt", "/i33628.txt"}));
    EXPECT_TRUE(m.net.waiting_for_servers);
    EXPECT_FALSE(m.net.game_socket);
    EXPECT_EQ(o.game().connCount(), 0u);
}

TEST(OnlineGame, ADirectoryThatAnswersAfter25sIsFoundByARetry) {
    Online o(1, peer::refusedPort());
    Main& m = o.m();
    o.serve({{{127, 0, 0, 1}, o.game().port(), 50, 0}});
    o.web.held.insert("/i33628.txt");
    ASSERT_TRUE(o.pump([&] { return !m.net.filter_words.empty(); }));
    for (int i = 0; i < 8; ++i) o.frame(16);
    o.tapPlay();  // before the directory: the download starts at once
    ASSERT_TRUE(o.pump([&] { return o.web.requests.size() == 2; }));
    // Given up at 10 s, tried again at 12 s, given up at 22 s; the content
    // server comes back at 25 s and the try at 26 s finds it.
    for (int i = 0; i < 25 * 4; ++i) o.frame(250);
    ASSERT_TRUE(o.pump([&] { return o.web.requests.size() == 3; }));
    EXPECT_TRUE(m.net.servers.empty());
    EXPECT_EQ(m.screens.connect_text, "Server list unavailable, retrying in 2 s");
    o.web.release("/i33628.txt");
    o.settle(20);
    EXPECT_TRUE(m.net.servers.empty());  // what the given-up tries get is not taken
    for (int i = 0; i < 8; ++i) o.frame(250);
    ASSERT_TRUE(o.pump([&] { return !m.net.servers.empty(); }));
    o.frame(16);
    ASSERT_TRUE(m.net.game_socket);
    EXPECT_TRUE(m.net.connecting);
    EXPECT_EQ(m.screens.connect_text, "Connecting to 127.0.0.1:" + std::to_string(o.game().port()) + "\u2026");
    ASSERT_TRUE(o.pump([&] { return o.game().connCount() == 1 && !o.game().conn().got.empty(); }));
    o.send(o.game().conn(), server_messages::setup(8));
    ASSERT_TRUE(o.pump([&] { return m.net.connected; }));
    o.frame(16);
    EXPECT_EQ(m.screens.connect_text, "");
    EXPECT_FALSE(m.screens.cancel_button.holder->visible);
}

TEST(OnlineGame, ServerClosingMidGameResetsTheWorld) {
    Online o(1, peer::refusedPort());
    Main& m = o.m();
    o.serve({{{127, 0, 0, 1}, o.game().port(), 50, 0}});
    o.startUp();
    o.tapPlay();
    ASSERT_TRUE(o.pump([&] { return o.game().connCount() == 1 && !o.game().conn().got.empty(); }));
    peer::GameConn& c = o.game().conn();
    o.send(c, server_messages::setup(8));
    o.send(c, server_messages::snakeAdd(server_messages::straightSnake(1, 1000, 1000, 5)));
    o.send(c, server_messages::snakeAdd(server_messages::straightSnake(7, 3000, 3000, 5)));
    o.send(c, server_messages::food('b', 4, 1100, 1010, 30));
    o.send(c, server_messages::preyAdd(3, 2, 1200, 1000, 4, 1, 0, 0, 3));
    ASSERT_TRUE(o.pump([&] { return m.live_snakes.size() == 2 && m.last_prey == 0 && m.last_food == 0; }));
    for (int i = 0; i < 5; ++i) o.frame(16);
    auto socket = m.net.game_socket;

    // A packet cut off in the middle, then the server hangs up.
    Bytes half = server_messages::packet(Msg('G').u16(1).u8(138).u8(128).b, 2);
    half.resize(half.size() - 2);
    o.game().sendRaw(c, half);
    o.game().close(c);
    ASSERT_TRUE(o.pump([&] { return !m.net.connected; }));
    EXPECT_FALSE(m.playing);
    EXPECT_FALSE(m.net.game_socket);
    EXPECT_FALSE(m.snake);
    EXPECT_TRUE(m.snakes.empty());
    EXPECT_TRUE(m.live_snakes.empty());
    EXPECT_EQ(m.last_food, -1);
    EXPECT_EQ(m.last_prey, -1);
    socket->close();  // a repeated close is harmless
    for (int i = 0; i < 30; ++i) o.frame(16);
    EXPECT_FALSE(m.net.connected);

    // And the next game starts afresh.
    o.tapPlay();
    ASSERT_TRUE(o.pump([&] { return o.game().connCount() == 2 && !o.game().conn(1).got.empty(); }));
    o.send(o.game().conn(1), server_messages::setup(8));
    o.send(o.game().conn(1), server_messages::snakeAdd(server_messages::straightSnake(4, 2000, 2000, 5)));
    ASSERT_TRUE(o.pump([&] { return m.snake && m.snake->id == 4; }));
}

}  // namespace
