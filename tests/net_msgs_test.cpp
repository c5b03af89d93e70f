// Server messages applied to the world, and the client's heading, boost and
// victory messages. Messages are built by the test-side writer
// (support/msg_writer.hpp) and fed to Main's dispatcher, or delivered as
// packets through a scripted game socket where the header width matters.
#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <cmath>

#include "net/framed_socket.hpp"
#include "support/game_fixture.hpp"
#include "support/msg_writer.hpp"
#include "support/scripted_socket.hpp"

namespace {

using server_messages::Bytes;
using server_messages::Msg;
constexpr double kPi = 3.141592653589793;

// ---- a scripted game socket ------------------------------------------------


// The game on a platform whose sockets the test scripts.
struct Game : ScriptedGame<RecordingPlatform> {
    // Bytes go straight to the dispatcher with no packet header: the time stamp is the first two
    // bytes and the type letter is the third. Tests that depend on the header width use arrive()
    // instead.
    void feed(const Bytes& b) { m.net.handleMessage(b.data(), b.size()); }
    void feed(const Msg& msg) { feed(msg.b); }

    // A connected game socket: one server in the directory, connect, TCP up.
    RecordingSocket& open() {
        // The directory holds this one server, so connect() has a single address to choose from.
        // Call it before arrive(), which takes the newest scripted socket and needs
        // m.net.game_socket to exist.
        auto s = std::make_shared<Server>();
        s->address = "10.0.0.1";
        s->port = 444;
        s->activity = 50;
        s->weight = 55;
        m.net.servers.push_back(s);
        m.net.connect();
        RecordingSocket& w = *fp.socks.back();
        m.net.game_socket->socket->on_connect();
        // Whatever was written while connecting is dropped, so a test can compare w.written with
        // just the bytes it caused itself.
        w.written.clear();
        return w;
    }
    // Bytes arriving on the game socket in one data event.
    void arrive(const Bytes& b) {
        // The whole buffer is queued before the one on_data() call, so several packets in b are
        // parsed within a single event. Calling on_data() per packet would hide mistakes that show
        // between packets of one arrival.
        RecordingSocket& w = *fp.socks.back();
        w.inbox.insert(w.inbox.end(), b.begin(), b.end());
        m.net.game_socket->socket->on_data();
    }

    // A world: set-up at `version`, the player's snake (id 1, 5 points from
    // (1000, 1000) along +x) and another snake (id 7).
    void world(int version = 8) {
        // The order matters: the set-up message has to come first because it fixes the protocol
        // version and starts play, and snake 1 must precede snake 7 because the first snake added
        // becomes the player's.
        feed(server_messages::setup(version));
        auto me = server_messages::straightSnake(1, 1000, 1000, 5);
        me.nick = "server name";
        feed(server_messages::snakeAdd(me));
        auto other = server_messages::straightSnake(7, 3000, 3000, 5);
        // The two angles differ from each other and from the player's, so a heading test can tell
        // which of them a message changed. HeadingCase repeats 1.0 and 1.5 as its defaults and has
        // to be kept in step with them.
        other.ang = 1.0;
        other.wang = 1.5;
        feed(server_messages::snakeAdd(other));
    }
    // Lookup goes through the map of live snakes, so at() throws for an id that was removed, even
    // while its fading record is still in m.snakes. The reference is valid only as long as
    // somebody owns the snake.
    Snake& sn(int id) { return *m.live_snakes.at(liveSnakeKey(id)); }
};

// ---- dispatcher and clock ------------------------------------------------------

TEST(Dispatch, ClockCorrectionByArrivalAgainstTimeStamp) {
    // The expected change is the arrival gap minus the time stamp, held within 90 either way. A
    // gap of 10 with stamp 50 gives -40; 200 with 50 would be 150 and comes out as 90; 0 with 1000
    // comes out as -90.
    struct Case { double gap_ms; uint32_t ts; double d_etm; };
    // The first message after a reset counts as arriving with an interval of 0.
    const Case cases[] = {{200, 50, 90}, {10, 50, -40}, {100, 100, 0}, {0, 1000, -90}, {75, 0, 75}};
    for (const auto& k : cases) {
        Game g;
        // With an interval of 0 the stamp of 30 alone sets the lateness to 0 - 30 = -30, the base
        // that the second message then shifts.
        g.feed(Msg('p', 30));
        EXPECT_DOUBLE_EQ(g.m.clock.lateness, -30);  // interval 0
        EXPECT_EQ(g.m.net.message_time, g.fp.now_ms);
        g.fp.now_ms += k.gap_ms;
        g.feed(Msg('W', k.ts).cut(2));  // a bare time stamp only corrects the clock
        EXPECT_DOUBLE_EQ(g.m.clock.lateness, -30 + k.d_etm) << k.gap_ms << " " << k.ts;
        EXPECT_EQ(g.m.net.previous_message_time, g.fp.now_ms - k.gap_ms);
    }
    Game g;
    // One byte cannot hold the two-byte stamp, so not even the arrival time is recorded and
    // message_time stays 0.
    g.feed(Bytes{9});  // shorter than a time stamp: nothing at all
    EXPECT_EQ(g.m.net.message_time, 0);
    // A reset must put message_time back to 0, or the first message of the next game would be
    // measured against the last one of the old game and shift the clock.
    g.m.net.message_time = 5;
    g.m.resetGame();
    EXPECT_EQ(g.m.net.message_time, 0);
}

// Each pair of messages is sent twice, first with logging off and then on, so the test covers both
// the switch and the text of the lines.
TEST(Dispatch, LogsTypeAndLengthAndShortMessages) {
    Game g;
    g.fp.log_lines.clear();
    g.feed(server_messages::setup(8));
    g.feed(Msg('h').u16(1).u8(1));
    EXPECT_FALSE(g.logged("message a 26"));  // only under --log
    g.fp.log_enabled = true;
    g.feed(server_messages::setup(8));
    g.feed(Msg('h').u16(1).u8(1));
    g.fp.log_enabled = false;
    // The length counts the whole message: 2 bytes of time stamp, 1 of type and 23 of set-up body
    // make 26. The 'h' message has 2 + 1 + 3 = 6, which lacks its three fullness bytes and is
    // therefore also reported as short.
    EXPECT_TRUE(g.logged("message a 26"));
    EXPECT_TRUE(g.logged("message h 6"));
    EXPECT_TRUE(g.logged("message h short: 6 bytes"));
}

// ---- set-up and status -----------------------------------------------------------

TEST(Setup, StoresTheWorldAndStartsTheGame) {
    Game g;
    g.m.net.connecting = true;
    // 11 is a marker that no set-up in this test sends. It has to survive the first message, which
    // has no version byte, and give way to 6 after the second.
    g.m.net.protocol_version = 11;
    g.feed(server_messages::setup(-1, 20000, 300, 500));  // 25 bytes: no version byte
    EXPECT_FALSE(g.m.net.connecting);
    EXPECT_TRUE(g.m.net.connected);
    EXPECT_TRUE(g.m.playing);
    EXPECT_EQ(g.m.net.protocol_version, 11);
    EXPECT_EQ(g.m.arena_radius, 20000);
    // The edge lies at 98 % of the radius: 20000 * 0.98 = 19600.
    EXPECT_DOUBLE_EQ(g.m.arena_edge, 19600);
    EXPECT_EQ(g.m.sector_size, 500);
    EXPECT_DOUBLE_EQ(g.m.speed_turn_divisor, 4.8);
    EXPECT_DOUBLE_EQ(g.m.base_speed, 4.25);
    EXPECT_DOUBLE_EQ(g.m.speed_per_scale, 0.5);
    EXPECT_DOUBLE_EQ(g.m.boost_speed, 12);
    EXPECT_DOUBLE_EQ(g.m.snake_turn_rate, 0.033);
    EXPECT_DOUBLE_EQ(g.m.prey_turn_rate, 0.028);
    EXPECT_DOUBLE_EQ(g.m.tightening, 0.43);
    EXPECT_EQ(g.m.max_points, 300);
    // The table runs well past max_points: 300 + 2049 = 2349 entries, so a body longer than the
    // announced maximum still finds a factor.
    EXPECT_EQ(g.m.growth_factors.size(), 300u + 2049);
    g.feed(server_messages::setup(6));
    EXPECT_EQ(g.m.net.protocol_version, 6);
}

// A zero radius, sector size or turn divisor is ignored and the old value stays, because later
// code divides by them. Fields such as base_speed and max_points do accept 0, and play starts
// regardless.
TEST(Setup, ZeroDivisorsKeepTheirValues) {
    Game g;
    Msg a('a');
    a.u24(0).u16(0).u16(0).u16(0).u8(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u8(8);
    g.feed(a);
    EXPECT_EQ(g.m.arena_radius, 16384);
    EXPECT_EQ(g.m.sector_size, 480);
    EXPECT_DOUBLE_EQ(g.m.speed_turn_divisor, 4.8);
    EXPECT_EQ(g.m.max_points, 0);  // no table for 0 points
    EXPECT_EQ(g.m.base_speed, 0);
    EXPECT_TRUE(g.m.playing);
}

// The set-up packet has a 4-byte header, while the next packet in the same buffer already uses the
// width that the version calls for. If the width changed only after the whole arrival was parsed,
// the snake packet of versions 7 and 8 would be cut at the wrong place and no player snake would
// appear.
TEST(Setup, VersionSevenSwitchesHeadersBeforeTheNextPacketOfTheSameArrival) {
    struct Case { int version; int header_width; };
    // 7 is the first version with 2-byte headers, so 7 and 6 test both sides of the switch.
    for (auto k : {Case{8, 2}, Case{7, 2}, Case{6, 4}}) {
        Game g;
        RecordingSocket& w = g.open();
        EXPECT_TRUE(g.m.net.connecting);
        // The three-point snake serves as a probe: it can only arrive whole if its header was read
        // at the right width.
        auto snake = server_messages::snakeAdd(server_messages::straightSnake(1, 500, 500, 3));
        g.arrive([&] {
            Bytes b = server_messages::packet(server_messages::setup(k.version).b, 4);
            Bytes s = server_messages::packet(snake.b, k.header_width);
            b.insert(b.end(), s.begin(), s.end());
            return b;
        }());
        EXPECT_EQ(g.m.net.game_socket->header_width, k.header_width) << k.version;
        EXPECT_TRUE(g.m.net.connected);
        EXPECT_FALSE(g.m.net.connecting);
        ASSERT_TRUE(g.m.snake) << k.version;
        EXPECT_EQ(g.m.snake->points.size(), 3u);
        g.m.net.sendBoost(true);
        // Outgoing packets follow the same width. The header is the payload length, high byte
        // first, so the one-byte boost message 253 becomes 0 1 253 or 0 0 0 1 253.
        Bytes want = k.header_width == 2 ? Bytes{0, 1, 253} : Bytes{0, 0, 0, 1, 253};
        EXPECT_EQ(w.written, want);
    }
}

// A pong that ends a lag scales the lateness by the lag factor, 40 * 0.5 = 20. Both messages carry
// stamp 0 and come with no time passed, so the ordinary clock correction adds nothing and the
// change is due to the pong alone.
TEST(Setup, PongClearsTheWaitAndTheLag) {
    Game g;
    g.m.clock.ping_out = true;
    g.m.clock.lagging = true;
    g.m.clock.lag_factor = 0.5;
    g.m.clock.lateness = 40;
    g.feed(Msg('p', 0).u8(1).u8(2));
    EXPECT_FALSE(g.m.clock.ping_out);
    EXPECT_FALSE(g.m.clock.lagging);
    EXPECT_DOUBLE_EQ(g.m.clock.lateness, 20);
    g.m.clock.ping_out = true;
    g.feed(Msg('p', 0));  // not lagging: the lateness stays
    EXPECT_FALSE(g.m.clock.ping_out);
    EXPECT_DOUBLE_EQ(g.m.clock.lateness, 20);
}

// Builds a leaderboard with two irregular rows, provided there are enough rows: row 4 has colour
// 31, beyond the table, and row 5 has a name the filter refuses. Rows count from 1 here, as the
// own-row field does, but from 0 in leaderboard_rows.
Msg leaderboard(uint32_t own, uint32_t rank, uint32_t count, int rows) {
    Msg l('l');
    l.u8(own).u16(rank).u16(count);
    for (int i = 1; i <= rows; ++i) {
        l.u16(2).frac24(0).u8(i == 4 ? 31 : static_cast<uint32_t>(i)).name(i == 5 ? "1234567" : "p" + std::to_string(i));
    }
    return l;
}

TEST(Leaderboard, RowsRankAndOwnRow) {
    Game g;
    g.feed(server_messages::setup(8));
    g.m.net.own_nick = "me";
    g.feed(leaderboard(3, 42, 512, 10));
    EXPECT_EQ(g.m.rank, 42);
    EXPECT_EQ(g.m.snake_count, 512);
    EXPECT_EQ(g.m.net.leaderboard_own_row, 3);
    EXPECT_TRUE(g.m.length_lines_stale);
    ASSERT_EQ(g.m.net.leaderboard_rows.size(), 10u);
    const auto& r = g.m.net.leaderboard_rows;
    EXPECT_EQ(r[0].nick, "p1");
    EXPECT_EQ(r[0].length, 10);  // two parts, fullness 0
    EXPECT_EQ(r[0].colour, 1);
    // The expected opacities fit 0.9 * (0.2 + 0.8 * (1 - row / 10)^2). Row 1 gives 0.81 for the
    // square and about 0.763 in all; row 10 gives 0 for the square and so 0.18.
    EXPECT_DOUBLE_EQ(r[0].alpha, 0.9 * (0.2 + 0.8 * 0.81));
    EXPECT_EQ(r[2].nick, "me");  // own row: own nickname, full opacity
    EXPECT_DOUBLE_EQ(r[2].alpha, 1);
    EXPECT_EQ(r[3].colour, 31 % 26);  // a colour beyond the table wraps
    EXPECT_EQ(r[4].nick, "");         // refused by the word filter, and logged
    EXPECT_EQ(std::count(g.fp.log_lines.begin(), g.fp.log_lines.end(), "filtered 1234567"), 1);
    EXPECT_NEAR(r[9].alpha, 0.18, 1e-12);

    // A partial last row is dropped; a new message replaces the rows.
    Msg l = leaderboard(0, 1, 2, 2);
    // These three bytes are the length of a row and the first byte of its fullness, so the third
    // row breaks off. The own row is 0 here, which matches no row, and the first row therefore
    // keeps its name from the message.
    l.u16(2).u8(1);
    g.feed(l);
    EXPECT_EQ(g.m.net.leaderboard_rows.size(), 2u);
    EXPECT_EQ(g.m.net.leaderboard_rows[0].nick, "p1");

    // Rows beyond the cap are read past, not kept.
    g.feed(leaderboard(0, 1, 2, static_cast<int>(kMaxLeaderboardRows) + 20));
    // The message has 20 rows more than the cap. They must still be read so that parsing ends
    // cleanly, but storing them would let one message grow the list without limit.
    EXPECT_EQ(g.m.net.leaderboard_rows.size(), kMaxLeaderboardRows);
}

// Name and message are filtered separately from the length: a refused text becomes empty while the
// length is stored. One part with fullness 0 yields -5, so a negative length has to be expected by
// whoever draws it.
TEST(Longest, LengthNameAndMessage) {
    struct Case { std::string name, msg; uint32_t parts; std::string want_name, want_msg; int32_t len; };
    const Case cases[] = {
        {"champ", "hello all", 2, "champ", "hello all", 10},
        {"1234567", "call 5551234", 2, "", "", 10},  // both refused
        {"", "", 2, "", "", 10},
        {"x", "", 1, "x", "", -5},  // one part: no notice to draw
    };
    for (const auto& k : cases) {
        Game g;
        g.feed(server_messages::setup(8));
        // The name carries its own length, while the message text simply follows it up to the end.
        g.feed(Msg('m').u24(k.parts).frac24(0).name(k.name).text(k.msg));
        EXPECT_EQ(g.m.net.longest_nick, k.want_name);
        EXPECT_EQ(g.m.net.longest_message, k.want_msg);
        EXPECT_EQ(g.m.net.longest_length, k.len) << k.name;
    }
}

// A two-point player's snake with fullness 0: displayed length 10.
void smallPlayer(Game& g) {
    g.feed(server_messages::setup(8));
    auto me = server_messages::straightSnake(1, 1000, 1000, 2);
    // straightSnake() gives a fullness of 0.25 unless told otherwise. Setting 0 makes the length a
    // round 10, which the end-of-game tests compare with stored scores.
    me.fam = 0;
    g.feed(server_messages::snakeAdd(me));
}

// The stored best is text and is trusted only as a plain number. "abc" counts as no score, and so
// does "012", although 12 would beat 10. A tie with "10" is not a new best: the stored value stays
// and the text names it.
TEST(EndOfGame, DeathKeepsTheBestLength) {
    struct Case { std::string stored, want_stored, text; };
    const Case cases[] = {
        {"", "10", "That is your best score so far!"},
        {"5", "10", "That is your best score so far!"},
        {"10", "10", "Your best length ever was 10"},
        {"120", "120", "Your best length ever was 120"},
        {"abc", "10", "That is your best score so far!"},
        {"012", "10", "That is your best score so far!"},
    };
    for (const auto& k : cases) {
        Game g;
        // An empty string in the case means that the key is missing from the store, not that it
        // holds an empty value.
        if (!k.stored.empty()) g.fp.store_map["best_score"] = k.stored;
        smallPlayer(g);
        g.feed(Msg('v').u8(0));
        EXPECT_EQ(g.m.screens.final_score, 10);
        EXPECT_EQ(g.fp.store_map["best_score"], k.want_stored) << k.stored;
        EXPECT_EQ(g.m.screens.best_text, k.text);
        EXPECT_EQ(g.m.screens.death_time, g.fp.now_ms);
        EXPECT_TRUE(g.m.screens.want_ad);
        EXPECT_TRUE(g.m.screens.want_close_socket);
        EXPECT_FALSE(g.m.screens.want_victory_message);
        EXPECT_TRUE(g.m.render.login_layer.visible);
        // The login layer is switched on fully transparent, so it has to be faded in later; at the
        // moment of death nothing of it shows yet.
        EXPECT_EQ(g.m.render.login_layer.alpha, 0);
        EXPECT_TRUE(g.m.net.connected);  // the connection stays until the death fade is over
    }
}

// Kind 1 keeps the socket open because the player's victory message still has to go out on it.
// Kind 2 is the answer that accepts it: the request flag is dropped, the form starts to hide and
// the socket may close.
TEST(EndOfGame, DaysLongestThenAcceptance) {
    Game g;
    smallPlayer(g);
    g.feed(Msg('v').u8(1));
    EXPECT_TRUE(g.m.screens.want_victory_message);
    EXPECT_FALSE(g.m.screens.want_close_socket);
    EXPECT_EQ(g.m.screens.final_score, 10);
    g.feed(Msg('v').u8(2));
    EXPECT_TRUE(g.m.screens.want_close_socket);
    EXPECT_FALSE(g.m.screens.want_victory_message);
    EXPECT_EQ(g.m.screens.victory_hide_stage, 1);
    EXPECT_EQ(g.m.screens.victory_hide_progress, 0);

    // Before the player's snake exists: a death of length 0, nothing stored.
    Game h;
    // With no player snake there is no length to measure, so the score is 0 and the best score
    // must not be written. The death time is set all the same; -1 stands for no death.
    h.feed(server_messages::setup(8));
    h.feed(Msg('v').u8(0));
    EXPECT_EQ(h.m.screens.final_score, 0);
    EXPECT_EQ(h.fp.store_map.count("best_score"), 0u);
    EXPECT_NE(h.m.screens.death_time, -1);
}

// ---- snakes ------------------------------------------------------------------------

TEST(SnakeMsgs, AddedSnakesAndThePlayersOwn) {
    Game g;
    g.feed(server_messages::setup(8));
    g.m.net.own_nick = "me";
    server_messages::SnakeDesc me;
    // The head position (1100, 1000) and the end of the body (1090, 810) differ, so the asserts
    // below can tell which of the two a value came from.
    me.id = 12;
    me.ang = 1.0;
    me.wang = 2.0;
    me.sp = 5.5;
    me.fam = 0.5;
    me.skin = 45;  // beyond the chooser: folds to 45 mod 8
    me.x = 1100;
    me.y = 1000;
    me.nick = "from server";
    // The body is laid from this tail point. A step byte is an offset from 127 in half units, so
    // 147 is (147 - 127) / 2 = 10 and 107 is -10. Nine such steps make ten points, ending at 1000
    // + 90 = 1090 and 900 - 90 = 810.
    me.tx = 1000;
    me.ty = 900;
    for (int i = 0; i < 9; ++i) me.steps.push_back({147, 107});  // +10, -10
    g.feed(server_messages::snakeAdd(me));
    ASSERT_TRUE(g.m.snake);
    Snake& s = *g.m.snake;
    EXPECT_EQ(g.m.live_snakes.at(liveSnakeKey(12)).get(), &s);
    EXPECT_EQ(s.id, 12);
    EXPECT_EQ(s.points.size(), 10u);
    EXPECT_EQ(s.live_points, 10);
    EXPECT_EQ(s.next_point_number, 10);
    EXPECT_EQ(s.points[0].x, 1000);
    EXPECT_EQ(s.points[0].y, 900);
    // The tail point has no point before it to step from, so its step is 0.
    EXPECT_EQ(s.points[0].step_x, 0);
    EXPECT_EQ(s.points[9].x, 1090);
    EXPECT_EQ(s.points[9].y, 810);
    EXPECT_EQ(s.points[9].step_x, 10);
    EXPECT_EQ(s.points[9].step_y, -10);
    EXPECT_EQ(s.points[9].number, 9);
    EXPECT_EQ(s.skin, 5);
    // The player's snake takes the nickname typed in locally; "from server" is not used for it.
    EXPECT_EQ(s.nick, "me");
    EXPECT_NEAR(s.heading, 1.0, 1e-6);
    EXPECT_NEAR(s.wanted_heading, 2.0, 1e-6);
    EXPECT_NEAR(s.eye_angle, 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(s.speed, 5.5);
    // The factor is the speed over the turn divisor, capped at 1: 5.5 / 4.8 is above 1.
    EXPECT_DOUBLE_EQ(s.speed_turn_factor, 1);
    EXPECT_NEAR(s.fullness, 0.5, 1e-7);
    EXPECT_EQ(s.separation, s.target_separation);
    // The target length is the number of live points plus the fullness, 10 + 0.5.
    EXPECT_NEAR(s.target_length, 10.5, 1e-7);
    EXPECT_EQ(s.x, 1100);
    // The camera starts at the newest body point, not at the head position 1100, 1000 that the
    // snake itself takes.
    EXPECT_EQ(g.m.camera.x, 1090);
    EXPECT_EQ(g.m.camera.y, 810);
    EXPECT_EQ(g.m.camera.last_x, 1090);
    EXPECT_NEAR(g.m.input.arrow_angle, 1.0, 1e-6);

    // Later snakes carry their own (filtered) names.
    for (auto [id, name, want] : {std::tuple{20u, "bob", "bob"}, std::tuple{21u, "1234567", ""}}) {
        auto o = server_messages::straightSnake(id, 2000, 2000, 2);
        o.nick = name;
        g.feed(server_messages::snakeAdd(o));
        EXPECT_EQ(g.sn(static_cast<int>(id)).nick, want);
    }
    // Only the first snake after set-up becomes the player's; later ones must not take its place
    // or its nickname.
    EXPECT_EQ(g.m.snake.get(), &s);
    EXPECT_EQ(g.m.snakes.size(), 3u);
}

TEST(SnakeMsgs, ReAddedIdReplacesTheOldSnakeAndHugeBodiesAreBounded) {
    Game g;
    g.world();
    // This copy shares ownership and keeps the replaced record alive, so its fields can still be
    // read after the game has let go of it.
    auto old = g.m.live_snakes.at(liveSnakeKey(7));
    g.feed(server_messages::snakeAdd(server_messages::straightSnake(7, 5000, 5000, 3)));
    EXPECT_EQ(g.m.snakes.size(), 2u);  // the old record does not linger
    EXPECT_NE(g.m.live_snakes.at(liveSnakeKey(7)), old);
    // -1234 is the id given to a record that has left the map, so that no message can match it
    // again.
    EXPECT_EQ(old->id, -1234);
    EXPECT_TRUE(std::find(g.m.snakes.begin(), g.m.snakes.end(), old) == g.m.snakes.end());
    EXPECT_EQ(g.sn(7).points.size(), 3u);

    // A body of 200000 steps in a 400 kB message keeps only the newest points.
    auto big = server_messages::straightSnake(9, 100, 100, 1);
    // 200000 steps make 200001 points before the cap. Bytes 128 and 127 mean half a unit along x
    // and nothing along y.
    big.steps.assign(200000, {128, 127});
    g.feed(server_messages::snakeAdd(big));
    Snake& b = g.sn(9);
    const size_t cap = 2048;  // the body cap
    EXPECT_EQ(b.points.size(), cap);
    EXPECT_EQ(b.live_points, static_cast<int32_t>(cap));
    // The surplus is taken from the tail end, and the dropped steps still count toward the
    // position: 100 + 100000 = 100100. Stopping after the first 2048 points would leave the body
    // far from its head.
    EXPECT_DOUBLE_EQ(b.points.back()->x, 100 + 200000 * 0.5);
}

TEST(SnakeMsgs, RemovedVisiblyOrAtOnce) {
    Game g;
    g.world();
    auto other = g.m.live_snakes.at(liveSnakeKey(7));
    // Kind 1 is a visible death: the record leaves the map at once but stays in m.snakes for the
    // fade, so the list and the map differ in size until it is over.
    g.feed(server_messages::snakeGone(7, 1));
    EXPECT_TRUE(other->dead);
    EXPECT_EQ(other->id, -1234);
    EXPECT_EQ(other->death_fade, 0);
    EXPECT_EQ(g.m.snakes.size(), 2u);
    EXPECT_EQ(g.m.live_snakes.count(liveSnakeKey(7)), 0u);
    // A new snake 7 is not matched by the fading record.
    g.feed(server_messages::snakeAdd(server_messages::straightSnake(7, 3000, 3000, 2)));
    // Kind 0 removes the new snake 7 with no fade. The two records left are the player's snake and
    // the older fading 7, which must not be taken for it.
    g.feed(server_messages::snakeGone(7, 0));
    EXPECT_EQ(g.m.snakes.size(), 2u);
    EXPECT_TRUE(std::find(g.m.snakes.begin(), g.m.snakes.end(), other) != g.m.snakes.end());
    // The player's snake leaves the map but stays the player's.
    g.feed(server_messages::snakeGone(1, 0));
    EXPECT_EQ(g.m.live_snakes.count(liveSnakeKey(1)), 0u);
    EXPECT_TRUE(g.m.snake);
    // Only the fading record is still listed. g.m.snake holds the player's snake separately, so
    // screens that show it after its removal have something to read.
    EXPECT_EQ(g.m.snakes.size(), 1u);
    g.feed(server_messages::fullness(1, 0.5));  // finds nothing
    // The message named id 1, which is no longer in the map, so the snake keeps the 0.25 it was
    // added with.
    EXPECT_NEAR(g.m.snake->fullness, 0.25, 1e-7);
}

// One heading case: unset expectations keep the snake's values (dir 0,
// ang 1.0, wang 1.5, sp 5.5).
struct HeadingCase {
    int version;
    char type;
    Bytes body;  // after the id
    int dir = 0;
    double ang = 1.0, wang = 1.5, sp = 5.5;
};

// The high byte comes first, as on the wire: 16384 becomes 0x40, 0x00.
Bytes u16b(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes u24b(uint32_t v) { return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A heading message does not say which fields it has; version, type letter and body length decide
// together. In version 6, 64 128 means both angles for type '3', while 64 36 means angle and speed
// for type 'e'. A length that fits no layout must leave the snake unchanged, as the rows without
// expectations check.
TEST(SnakeMsgs, HeadingLayoutsForEveryVersion) {
    // One-byte angles divide the turn by 256, the wider ones by their largest value, 65535 or
    // 16777215. So 64 is exactly a quarter turn, while 16384 of 65535 is slightly more. Using the
    // same divisor rule for both would break the tolerance below.
    const double a8 = 64 * 2 * kPi / 256, w8 = 128 * 2 * kPi / 256;
    const double a16 = 16384 * 2 * kPi / 65535, w16 = 32768 * 2 * kPi / 65535;
    const double a24 = 4194304 * 2 * kPi / 16777215, w24 = 8388608 * 2 * kPi / 16777215;
    const Bytes A16 = u16b(16384), W16 = u16b(32768), A24 = u24b(4194304), W24 = u24b(8388608);
    const HeadingCase cases[] = {
        // version 6 and up: u8 angles, u8 speed / 18
        {6, 'e', {64, 128, 36}, 1, a8, w8, 2},
        {6, 'E', {64, 128, 36}, 2, a8, w8, 2},
        {8, '4', {64, 128, 36}, 2, a8, w8, 2},
        {6, '3', {64, 128, 36}, 2, a8, w8, 2},
        {6, '5', {64, 128, 36}, 2, a8, w8, 2},
        {6, 'e', {64, 36}, 0, a8, 1.5, 2},
        {6, 'E', {128, 36}, 1, 1.0, w8, 2},
        {6, '4', {128, 36}, 2, 1.0, w8, 2},
        {6, '3', {64, 128}, 1, a8, w8},
        {6, '5', {64, 128}, 2, a8, w8},
        {6, 'e', {64}, 0, a8},
        {6, 'E', {128}, 1, 1.0, w8},
        {6, '4', {128}, 2, 1.0, w8},
        {6, '3', {36}, 0, 1.0, 1.5, 2},
        {6, '5', {36}},                // nothing
        {6, 'e', {64, 128, 36, 1}},    // not a layout
        // versions 3 to 5: u16 angles, u8 speed
        {4, '3', join({A16, W16, {36}}), 0, a16, w16, 2},
        {4, 'e', join({A16, W16, {36}}), 1, a16, w16, 2},
        {5, 'E', join({A16, W16}), 2, a16, w16},
        {3, '3', join({A16, {36}}), 0, a16, 1.5, 2},
        {4, 'e', join({W16, {36}}), 1, 1.0, w16, 2},
        {4, '4', W16, 2, 1.0, w16},
        {4, '3', A16, 0, a16},
        {4, '5', {36}, 0, 1.0, 1.5, 2},
        {4, 'e', {36}, 0, 1.0, 1.5, 2},
        {4, 'e', join({A16, W16, {36, 0}})},
        // version 2: u8 digit, u24 angles, u16 speed / 1000
        {2, 'e', join({{'2'}, A24, W24, u16b(2500)}), 2, a24, w24, 2.5},
        {2, 'E', join({{'1'}, A24, W24}), 1, a24, w24},
        {2, '3', join({{'2'}, W24, u16b(2500)}), 2, 1.0, w24, 2.5},
        {2, 'e', join({A24, u16b(2500)}), 0, a24, 1.5, 2.5},
        {2, '5', join({{'1'}, W24}), 1, 1.0, w24},
        {2, 'e', A24, 0, a24},
        {2, '4', u16b(2500), 0, 1.0, 1.5, 2.5},
        {2, 'e', join({{'1'}, A24, W24, {0}})},
    };
    for (const auto& k : cases) {
        Game g;
        g.world(k.version);
        Snake& s = g.sn(7);
        // In view, a heading change would start the smoothing that the next test covers. Out of
        // view the new heading has to apply in one step.
        s.in_view = false;
        Msg h(k.type);
        h.u16(7);
        for (uint8_t c : k.body) h.u8(c);
        g.feed(h);
        // B in the failure text is the body length after the 3 bytes of stamp and type. It
        // includes the two id bytes, so one angle byte shows as B3.
        std::string at = std::to_string(k.version) + " " + k.type + " B" + std::to_string(h.size() - 3);
        EXPECT_EQ(s.turn_direction, k.dir) << at;
        EXPECT_NEAR(s.heading, k.ang, 1e-6) << at;
        EXPECT_NEAR(s.wanted_heading, k.wang, 1e-6) << at;
        // For a snake that is not the player's, the eyes take the wanted angle at once.
        EXPECT_NEAR(s.eye_angle, k.wang, 1e-6) << at;
        EXPECT_NEAR(s.speed, k.sp, 1e-9) << at;
        // 4.8 is the turn divisor from the set-up message. A speed of 2 gives about 0.417, while
        // the unchanged 5.5 is capped at 1.
        EXPECT_NEAR(s.speed_turn_factor, std::min(1.0, k.sp / 4.8), 1e-9) << at;
        EXPECT_EQ(s.heading_ring_steps, 0) << at;  // out of view: no smoothing
    }
}

TEST(SnakeMsgs, HeadingInViewSmoothsTheShortWayAndThePlayersEyesStay) {
    Game g;
    g.world(2);
    Snake& s = g.sn(7);
    s.heading = 6.2;
    s.in_view = true;
    // In version 2 a body of just one 24-bit angle sets the heading and leaves the wanted angle
    // alone.
    g.feed(Msg('e').u16(7).ang24(0.1));
    EXPECT_NEAR(s.heading, 0.1, 1e-6);
    EXPECT_EQ(s.heading_ring_steps, 26);
    // Going from 6.2 to 0.1 crosses the full turn, so the short way is 0.1 + 6.283 - 6.2 = 0.183
    // forward. The offset is the negative of it: heading plus offset is the old angle, from which
    // the drawing eases in. Without the wrap the snake would spin 6.1 back.
    EXPECT_NEAR(s.heading_offset, -(0.1 + 2 * kPi - 6.2), 1e-6);  // a jump of about +0.18 eased in

    Snake& me = *g.m.snake;
    me.eye_angle = 0.7;
    // A digit followed by one angle is the wanted heading. The player's eyes follow local input,
    // so the server's value may change wanted_heading but not eye_angle.
    g.feed(Msg('e').u16(1).u8('1').ang24(2.0));
    EXPECT_NEAR(me.wanted_heading, 2.0, 1e-6);
    EXPECT_EQ(me.eye_angle, 0.7);
}

TEST(SnakeMsgs, FullnessAndTail) {
    Game g;
    g.world();
    Snake& s = g.sn(7);
    g.feed(server_messages::fullness(7, 0.75));
    EXPECT_NEAR(s.fullness, 0.75, 1e-7);
    // The target length follows the fullness at once: 5 live points + 0.75.
    EXPECT_NEAR(s.target_length, 5.75, 1e-7);

    // The oldest point that is not yet dying is marked, not erased, so points keeps its size while
    // live_points drops. The length then is 4 + 0.5.
    g.feed(server_messages::tail(7, 0.5));
    EXPECT_TRUE(s.points[0].dying);
    EXPECT_EQ(s.live_points, 4);
    EXPECT_NEAR(s.fullness, 0.5, 1e-7);
    EXPECT_NEAR(s.target_length, 4.5, 1e-7);
    g.feed(server_messages::tail(7));  // no fullness: kept
    EXPECT_TRUE(s.points[1].dying);
    EXPECT_EQ(s.live_points, 3);
    EXPECT_NEAR(s.fullness, 0.5, 1e-7);
    // Three points are still live, so the last two of these five messages have nothing to mark.
    // The count must stop at 0 and not go negative.
    for (int i = 0; i < 5; ++i) g.feed(server_messages::tail(7));
    EXPECT_EQ(s.live_points, 0);  // every point dying: nothing more is marked
    for (auto p : s.points) EXPECT_TRUE(p.dying);
}

TEST(SnakeMsgs, NewHeadPointCarriedForwardByLateness) {
    Game g;
    g.world();
    Snake& s = *g.m.snake;  // points at 1000 .. 1040, head at 1060
    g.m.clock.lateness = 80;
    // Type 'g' moves the snake: one point is added at the head and one retired at the tail, so
    // live_points stays at 5 while points grows to 6 until the retired one has faded.
    g.feed(server_messages::point('g', 1, 1050, 1000));
    ASSERT_EQ(s.points.size(), 6u);
    const SnakePoint p = s.points.back();
    EXPECT_EQ(p.x, 1050);
    EXPECT_EQ(p.step_x, 10);
    EXPECT_EQ(p.number, 5);
    EXPECT_EQ(s.next_point_number, 6);
    EXPECT_TRUE(s.points[0].dying);
    EXPECT_EQ(s.live_points, 5);
    // Tightening toward the third point from the end, at tightening/4, tightening/2, 3 tightening/4.
    double x2 = 1020 + 10 * 0.43 / 4, x1 = 1010 + (x2 - 1010) * 0.43 / 2, x0 = 1000 + (x1 - 1000) * 0.43 * 3 / 4;
    // The three newest points keep their places; the pull starts behind them. The values are
    // 1021.075, then about 1012.381, then about 1003.993, each taken from the moved neighbour and
    // not from its old place.
    EXPECT_DOUBLE_EQ(s.points[3].x, 1030);
    EXPECT_DOUBLE_EQ(s.points[2].x, x2);
    EXPECT_DOUBLE_EQ(s.points[1].x, x1);
    EXPECT_DOUBLE_EQ(s.points[0].x, x0);
    // sp 5.5 and lateness 80: 5.5 * 10 / 4 = 13.75 ahead of the point along ang 0.
    EXPECT_DOUBLE_EQ(s.x, 1063.75);
    EXPECT_DOUBLE_EQ(s.y, 1000);
    EXPECT_DOUBLE_EQ(s.travel, 13.75 / 42);
    EXPECT_EQ(s.head_settle, 0);
    EXPECT_EQ(s.points[2].correction_count, 0);  // out of view: no corrections
    // The camera follows the player's head: the view ring starts at the old drawn head.
    EXPECT_DOUBLE_EQ(g.m.camera.x, 1063.75);
    // When the snake was added the camera was placed on the last body point, 1040, so that is what
    // it moved away from: 23.75 in all, which the background follows in the opposite direction.
    EXPECT_DOUBLE_EQ(g.m.camera.last_x, 1040);
    EXPECT_DOUBLE_EQ(g.m.camera.background_x, -(1063.75 - 1040));
    EXPECT_EQ(g.m.camera.ease_steps, 62);
    // Camera position plus offset is 1060, the head's place before the message, so the picture
    // does not jump and the remaining 3.75 is eased in.
    EXPECT_DOUBLE_EQ(g.m.camera.offset_x, -(1063.75 - 1060));
}

TEST(SnakeMsgs, NewHeadPointInViewGlides) {
    Game g;
    g.world();
    Snake& s = g.sn(7);  // points at 3000 .. 3040, head at 3060, ang 1.0
    s.in_view = true;
    g.m.clock.lateness = 0;
    // Type 'n' grows the snake: a point is added without retiring the tail, and the new fullness
    // comes along. That makes 6 live points and a length of 6.5.
    g.feed(server_messages::point('n', 7, 3050, 3000).frac24(0.5));
    ASSERT_EQ(s.points.size(), 6u);
    EXPECT_EQ(s.live_points, 6);
    EXPECT_FALSE(s.points[0].dying);
    EXPECT_NEAR(s.fullness, 0.5, 1e-7);
    const SnakePoint p = s.points.back();
    // Drawn at the old head first (kind 1), older points at their old places (kind 2).
    EXPECT_EQ(p.correction_count, 1);
    // 3050 + 10 is the old head at 3060. The logical place is the new one at once; only the offset
    // is eased away.
    EXPECT_DOUBLE_EQ(p.offset_x, 10);
    EXPECT_EQ(p.correctionKind(0), 1);
    EXPECT_EQ(s.points[2].correction_count, 1);
    EXPECT_EQ(s.points[2].correctionKind(0), 2);
    EXPECT_DOUBLE_EQ(s.points[2].x + s.points[2].offset_x, 3020);
    // No lateness: the head sits on its point, drawn where it was.
    EXPECT_DOUBLE_EQ(s.x, 3050);
    EXPECT_EQ(s.head_ring_steps, 42);
    // The head jumps from 3060 to 3050 in the data, and the offset of 10 keeps it drawn in place
    // until the ring has run off.
    EXPECT_DOUBLE_EQ(s.x + s.offset_x, 3060);
    EXPECT_DOUBLE_EQ(s.travel, 0);
    EXPECT_DOUBLE_EQ(s.travel_offset, -1);  // the drawn phase starts one point back and eases in
    EXPECT_NEAR(s.target_length, 6.5, 1e-7);
    EXPECT_EQ(g.m.camera.ease_steps, 0);  // not the player's: the camera stays
}

// The whole body follows, beyond the first four steps too: every older point
// moves toward the new place of the one after it, exactly as the rule reads
// step by step, and in view each move is recorded as a kind-2 correction.
TEST(SnakeMsgs, TighteningRunsDownTheWholeBody) {
    for (bool in_view : {false, true}) {
        Game g;
        g.world();
        auto d = server_messages::straightSnake(9, 5000, 5000, 1);
        // The steps vary in both axes, so the points do not lie on one line and a mix-up of x and
        // y or of neighbours changes the result. One point and 11 steps make a body of 12.
        for (int i = 1; i < 12; ++i) d.steps.push_back({147 + (i * 7) % 11, 120 + (i * 5) % 13});
        g.feed(server_messages::snakeAdd(d));
        Snake& s = g.sn(9);
        s.in_view = in_view;
        std::vector<double> ox, oy;
        for (auto p : s.points) {
            // The old places have to be copied before the message is fed, because tightening
            // overwrites them.
            ox.push_back(p->x);
            oy.push_back(p->y);
        }
        g.feed(server_messages::point('n', 9, static_cast<uint32_t>(ox.back() + 10), static_cast<uint32_t>(oy.back())).frac24(0.1));
        ASSERT_EQ(s.points.size(), 13u);
        // With 12 old points the anchor is index 10; once the new point is index 12, that is the
        // third from the end. The anchor itself does not move, so the place of the new point has
        // no influence on the older ones.
        size_t anchor = ox.size() - 2;  // third from the end once the new point is in
        double ax = ox[anchor], ay = oy[anchor];
        EXPECT_EQ(s.points[anchor].x, ax);
        // The test of j comes before the decrement, so the unsigned index runs from anchor - 1
        // down to 0 without wrapping in the body.
        for (size_t j = anchor, k = 1; j-- > 0; ++k) {
            // The pull builds up over the first four points behind the anchor: 0.1075, 0.215,
            // 0.3225 and then the full 0.43 for the rest.
            double f = k <= 4 ? g.m.tightening * static_cast<double>(k) / 4 : g.m.tightening;
            double nx = ox[j] + (ax - ox[j]) * f, ny = oy[j] + (ay - oy[j]) * f;
            const SnakePoint p = s.points[j];
            // The comparison is exact, without tolerance, so a change in the order of the
            // arithmetic in the game code can fail here by a rounding bit.
            EXPECT_EQ(p.x, nx) << j;
            EXPECT_EQ(p.y, ny) << j;
            if (in_view) {
                ASSERT_EQ(p.correction_count, 1) << j;
                // A correction holds old place minus new place, so adding it to the point gives
                // where the point was drawn before.
                EXPECT_EQ(p.correctionX(0), ox[j] - nx);
                EXPECT_EQ(p.correctionY(0), oy[j] - ny);
                EXPECT_EQ(p.correctionKind(0), 2);
            } else {
                EXPECT_EQ(p.correction_count, 0);
            }
            // The next point is pulled toward the moved neighbour. Carrying the old place forward
            // instead would give other values from the second point on.
            ax = nx;
            ay = ny;
        }
        EXPECT_NE(s.points[0].x, ox[0]);  // the tail moved too
    }
}

TEST(SnakeMsgs, RelativeAndVersionTwoPointsAndWhenPointsAreIgnored) {
    Game g;
    g.world();
    Snake& s = g.sn(7);
    // Relative positions are offsets from 128 in whole units, unlike the steps of an added snake.
    // 128, 128 is no move, and 138, 118 below is +10, -10 from the point laid by this message.
    g.feed(Msg('G').u16(7).u8(128).u8(128));
    EXPECT_EQ(s.points.back()->x, 3040);  // on the previous last point
    EXPECT_EQ(s.points.back()->y, 3000);
    g.feed(Msg('N').u16(7).u8(138).u8(118).frac24(0.25));
    EXPECT_EQ(s.points.back()->x, 3050);
    EXPECT_EQ(s.points.back()->y, 2990);
    EXPECT_EQ(s.live_points, 6);

    Game v2;
    v2.world(2);
    Snake& t = v2.sn(7);
    // In version 2 even 'G' holds absolute coordinates: 3050.4 is sent as 15252 and divided by 5.
    // Reading them as offsets would put the point next to the old one.
    v2.feed(Msg('G').u16(7).pos24(3050.4).pos24(2999.8));  // v2: every form is u24 / 5
    EXPECT_DOUBLE_EQ(t.points.back()->x, 3050.4);
    EXPECT_DOUBLE_EQ(t.points.back()->y, 2999.8);

    // Not playing: ignored, even for an existing snake.
    size_t n = s.points.size();
    // s refers to snake 7 of the first game, which still exists, so only the playing flag can be
    // what stops the point.
    g.m.playing = false;
    g.feed(server_messages::point('g', 7, 1, 1));
    EXPECT_EQ(s.points.size(), n);
    g.m.playing = true;
    // A snake with no points has nothing to lay from.
    auto empty = g.m.newSnake(30, 100, 100, 0, 0);
    g.feed(server_messages::point('g', 30, 1, 1));
    g.feed(Msg('N').u16(30).u8(1).u8(1).u24(0));
    EXPECT_TRUE(empty->points.empty());
    // Unknown ids are ignored.
    g.feed(server_messages::point('n', 999, 1, 1).u24(0));
    EXPECT_EQ(s.points.size(), n);
}

TEST(SnakeMsgs, AFloodOfNewPointsStaysBounded) {
    Game g;
    g.world();
    Snake& s = g.sn(7);
    // A growth table for 65535 points (the most a set-up message can ask)
    // does not raise the body cap of 2048 points.
    g.m.setMaxPoints(65535);
    const size_t cap = 2048;
    // 2548 growth messages reach a snake of 5 points, so about 500 of them come when the body is
    // already full.
    for (int i = 0; i < static_cast<int>(cap) + 500; ++i) g.feed(server_messages::point('n', 7, 3000 + i % 50, 3000).u24(0));
    EXPECT_EQ(s.points.size(), cap);
    EXPECT_LE(s.live_points, static_cast<int32_t>(cap));
    // Retired points stay in the list until they fade, and no frames run here. They must count
    // toward the cap too, or a flood of moves would grow the list even though live_points does not
    // rise.
    for (int i = 0; i < 300; ++i) g.feed(server_messages::point('g', 7, 3000, 3000 + i % 50));
    EXPECT_EQ(s.points.size(), cap);
}

// ---- food, sectors, prey ------------------------------------------------------------

TEST(FoodMsgs, SectorFoodAndSingleFood) {
    Game g;
    g.feed(server_messages::setup(8));
    Msg f('F');
    // A record is colour, x, y and size, 6 bytes in all. The size byte is in fifths, so 25 becomes
    // 5 and 10 becomes 2.
    f.u8(3).u16(500).u16(100).u8(25).u8(30).u16(1500).u16(2000).u8(10);
    g.feed(f);
    // last_food is an index, not a count: 1 means two foods and -1 means none.
    ASSERT_EQ(g.m.last_food, 1);
    const Food& a = *g.m.foods[0];
    const Food& b = *g.m.foods[1];
    EXPECT_EQ(a.x, 500);
    EXPECT_EQ(a.y, 100);
    EXPECT_EQ(a.size, 5);
    EXPECT_EQ(a.colour, 3);
    EXPECT_EQ(a.grow_rate, 2);
    EXPECT_EQ(b.colour, 4);  // 30 mod 26
    EXPECT_EQ(b.size, 2);
    // 500 / 480 gives column 1. The second food at 1500, 2000 would fall in cell (3, 4) on its
    // own, but a sector message puts its foods in the cell of the first record.
    EXPECT_EQ(a.cell_x, 1);  // both in the first record's sector
    EXPECT_EQ(b.cell_x, 1);
    EXPECT_EQ(b.cell_y, 0);

    g.feed(server_messages::food('b', 5, 1500, 2000, 10));
    g.feed(server_messages::food('f', 6, 1500, 2000, 10));
    ASSERT_EQ(g.m.last_food, 3);
    // Types 'b' and 'f' have the same layout and differ in how fast the food grows in.
    EXPECT_EQ(g.m.foods[2]->grow_rate, 2);
    EXPECT_EQ(g.m.foods[3]->grow_rate, 1);
    // A single food gets its cell from its own position: 1500 / 480 is 3 and 2000 / 480 is 4,
    // rounded down.
    EXPECT_EQ(g.m.foods[3]->cell_x, 3);
    EXPECT_EQ(g.m.foods[3]->cell_y, 4);
    g.feed(server_messages::food('f', 6, 1500, 2000, 10).cut(7));  // B 4: not a food
    EXPECT_EQ(g.m.last_food, 3);
}

// Foods at (100, 100) twice and (200, 100), all in one batch of 3.
void threeFoods(Game& g) {
    g.world();
    g.m.food_batches.push_back(std::make_unique<FoodBatch>());
    FoodBatch* fb = g.m.food_batches.back().get();
    // The batch count must equal the number of foods that point to it. The batch is attached by
    // hand below, so the count is set by hand as well.
    fb->count = 3;
    fb->used = true;
    for (auto [x, y] : {std::pair{100, 100}, std::pair{100, 100}, std::pair{200, 100}}) {
        g.feed(server_messages::food('f', 1, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 5));
        // A plain pointer is enough: the batch is held by a unique_ptr, so it stays in place when
        // the list of batches grows.
        g.m.foods.back()->batch = fb;
    }
}

TEST(FoodMsgs, EatenWithAndWithoutEater) {
    Game g;
    threeFoods(g);
    FoodBatch& fb = *g.m.food_batches.back();
    // The copy keeps the food readable after the game has removed it, and lets the search further
    // down compare by identity.
    auto later = g.m.foods[1];
    // Of two foods at one place the later one is taken. It leaves its batch at once, which lowers
    // the count and asks for the batch to be rebuilt, but it stays in the list until its animation
    // is over.
    g.feed(server_messages::eaten(100, 100, 7));
    EXPECT_TRUE(later->eaten);
    EXPECT_EQ(later->eater.get(), &g.sn(7));
    EXPECT_EQ(later->batch, nullptr);
    EXPECT_FALSE(g.m.foods[0]->eaten);  // only the later of the two
    EXPECT_EQ(fb.count, 2);
    EXPECT_TRUE(fb.regenerating);
    EXPECT_EQ(g.m.last_food, 2);  // stays for the eaten animation

    // What counts is whether an eater id was sent, not whether that snake exists. With an unknown
    // id the food is still marked and kept.
    g.feed(server_messages::eaten(200, 100, 555));  // no such snake: eaten, no eater
    EXPECT_TRUE(g.m.foods[2]->eaten);
    EXPECT_FALSE(g.m.foods[2]->eater);
    EXPECT_EQ(g.m.last_food, 2);

    auto first = g.m.foods[0];
    // Without an id there is nobody to move toward, so the food is removed now. The search does
    // not skip foods already marked as eaten.
    g.feed(server_messages::eaten(100, 100));  // no eater id: the later match (already eaten) goes at once
    EXPECT_EQ(g.m.last_food, 1);
    EXPECT_TRUE(std::find(g.m.foods.begin(), g.m.foods.end(), later) == g.m.foods.end());
    g.feed(server_messages::eaten(300, 300));  // no food there
    EXPECT_EQ(g.m.last_food, 1);
}

TEST(FoodMsgs, EatenFindsItsFoodByPlaceWhateverLeftBefore) {
    // Removal fills the gap with the last food; the food at a place is
    // found all the same, among as many foods as a full world holds.
    Game g;
    g.world();
    g.m.resetGame();
    g.m.playing = true;
    // The foods form a grid of 200 by 100 with one food in each place, so a position identifies a
    // food and can serve as the key of the set.
    for (uint32_t i = 0; i < 20000; ++i) g.feed(server_messages::food('f', 1, i % 200, i / 200, 5));
    ASSERT_EQ(g.m.last_food, 19999);
    // Taken in this order; the second (5, 0) finds nothing.
    const std::pair<uint32_t, uint32_t> gone[] = {{5, 0}, {199, 99}, {0, 0}, {5, 0}, {17, 42}, {198, 99}};
    std::set<std::pair<double, double>> left;
    for (uint32_t i = 0; i < 20000; ++i) left.insert({i % 200, i / 200});
    for (auto [x, y] : gone) {
        g.feed(server_messages::eaten(x, y));
        left.erase({x, y});
        // Erasing a missing key leaves the set as it is, so the repeated (5, 0) checks that a
        // second removal at the same place does not take some other food.
        ASSERT_EQ(g.m.last_food + 1, static_cast<int32_t>(left.size())) << x << "," << y;
    }
    std::set<std::pair<double, double>> have;
    for (auto& f : g.m.foods) have.insert({f->x, f->y});
    EXPECT_EQ(have, left);
    // Every food that stays is found where it is.
    for (int32_t i = 0; i <= g.m.last_food; ++i) {
        const Food& f = *g.m.foods[static_cast<size_t>(i)];
        // Since a removal moves the last food into the gap, whatever index the search uses has to
        // be updated for the moved food too. A stale entry would show up here as a wrong number.
        ASSERT_EQ(g.m.findFood(f.x, f.y), i);
    }
    EXPECT_EQ(g.m.findFood(5, 0), -1);
}

TEST(FoodMsgs, SectorRemovedByMode) {
    // Sector numbers are two bytes each in version 7 and one byte each in version 8. The same four
    // zero bytes therefore work in both, but version 8 reads just the first two.
    struct Case { int version; Msg msg; int left; };
    const Case cases[] = {
        {7, std::move(Msg('w').u8(1).u16(0).u16(0)), 3},  // mode 1 keeps everything
        {7, std::move(Msg('w').u8(0).u16(0).u16(0)), 0},
        {7, std::move(Msg('w').u8(0).u16(1).u16(0)), 3},  // another sector
        {8, std::move(Msg('w').u8(0).u8(0)), 0},
        {8, std::move(Msg('w').u8(0).u16(0).u16(0)), 0},  // v8 reads [sx][sy] = 0, 0
    };
    for (const auto& k : cases) {
        Game g;
        threeFoods(g);
        // threeFoods() sends a version 8 set-up, so the version of the case can only be put in
        // afterwards.
        g.m.net.protocol_version = k.version;
        g.feed(k.msg);
        EXPECT_EQ(g.m.last_food + 1, k.left);
        EXPECT_EQ(g.m.food_batches.back()->count, k.left);
        // Removing foods lowers the batch count and asks for a rebuild; if the message removes
        // nothing, the batch must stay untouched. The three foods all lie in sector (0, 0), so
        // here it is all or nothing.
        EXPECT_EQ(g.m.food_batches.back()->regenerating, k.left == 0);
    }
}

TEST(PreyMsgs, AddedMovedAndGone) {
    Game g;
    g.world();
    // Colour 29 wraps to 29 mod 26 = 3.
    g.feed(server_messages::preyAdd(9, 29, 500, 600.4, 3, 2, 1.25, 0.5, 2));
    ASSERT_EQ(g.m.last_prey, 0);
    Prey& p = *g.m.preys[0];
    EXPECT_EQ(p.id, 9);
    EXPECT_EQ(p.colour, 3);
    EXPECT_DOUBLE_EQ(p.x, 500);
    EXPECT_DOUBLE_EQ(p.y, 600.4);
    EXPECT_DOUBLE_EQ(p.size, 3);
    EXPECT_EQ(p.turn_direction, 2);
    EXPECT_NEAR(p.wanted_heading, 1.25, 1e-6);  // the wanted angle comes first here
    EXPECT_NEAR(p.heading, 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(p.speed, 2);

    // Moved, carried forward at its old speed along its (new) heading.
    g.m.clock.lateness = 80;  // 2 * 10 / 4 = 5 units
    // A move gives positions in steps of 3 with an offset of 1: 100 * 3 + 1 = 301 and 200 * 3 + 1
    // = 601. The 5 units of lateness are added along x, as the new angle is 0. They come from the
    // old speed 2, since 4 applies only after the move.
    g.feed(Msg('j').u16(9).u16(100).u16(200).ang24(0).u16(4000));  // B 11: angle, speed
    EXPECT_NEAR(p.x, 306, 1e-6);
    EXPECT_NEAR(p.y, 601, 1e-6);
    EXPECT_DOUBLE_EQ(p.speed, 4);
    EXPECT_EQ(p.ring_steps, 42);
    EXPECT_NEAR(p.x + p.offset_x, 500, 1e-6);  // drawn where it was, gliding
    EXPECT_NEAR(p.y + p.offset_y, 600.4, 1e-6);
    g.m.clock.lateness = 0;
    // With B 14 the bytes after the position are ignored: direction and speed keep their values,
    // and the position becomes 10 * 3 + 1 = 31 and 20 * 3 + 1 = 61.
    g.feed(Msg('j').u16(9).u16(10).u16(20).u24(1).u24(2).u16(3));  // B 14: position only
    EXPECT_DOUBLE_EQ(p.x, 31);
    EXPECT_DOUBLE_EQ(p.y, 61);
    EXPECT_EQ(p.turn_direction, 2);
    EXPECT_DOUBLE_EQ(p.speed, 4);
    g.feed(Msg('j').u16(9).u16(10).u16(20).u8('1').ang24(2).ang24(3).u16(500));  // B 15: all
    EXPECT_EQ(p.turn_direction, 1);
    EXPECT_NEAR(p.heading, 2, 1e-6);
    EXPECT_NEAR(p.wanted_heading, 3, 1e-6);
    EXPECT_DOUBLE_EQ(p.speed, 0.5);
    g.feed(Msg('j').u16(8).u16(0).u16(0));  // no such prey
    EXPECT_DOUBLE_EQ(p.x, 31);

    // Eaten by a snake: stays for the animation; by nobody: gone at once.
    g.feed(server_messages::preyAdd(10, 1, 50, 50, 1, 0, 0, 0, 1));
    g.feed(Msg('y').u16(9).u16(7));
    EXPECT_TRUE(p.eaten);
    EXPECT_EQ(p.eater.get(), &g.sn(7));
    EXPECT_EQ(g.m.last_prey, 1);
    // Unlike food, prey with an eater id that matches no snake is removed at once instead of being
    // kept for the animation.
    g.feed(Msg('y').u16(10).u16(555));
    EXPECT_EQ(g.m.last_prey, 0);
    // A message without an eater also removes prey 9, which is already marked as eaten. p refers
    // to that prey and must not be used from here on.
    g.feed(Msg('y').u16(9));
    EXPECT_EQ(g.m.last_prey, -1);
}

// ---- short and hostile messages -----------------------------------------------------

// Every message the client reads, in full, for the prefix test below.
std::vector<Msg> everyMessage() {
    // The ids 7 and 9 and the place 100, 100 exist in the world built by the prefix test, so the
    // longer prefixes really change something and do not just fail the lookup.
    std::vector<Msg> v;
    v.push_back(server_messages::setup(8));
    v.push_back(server_messages::setup(-1));
    v.push_back(Msg('p'));
    v.push_back(leaderboard(2, 3, 4, 3));
    v.push_back(std::move(Msg('m').u24(20).frac24(0.5).name("n").text("msg")));
    v.push_back(std::move(Msg('v').u8(0)));
    auto s = server_messages::straightSnake(40, 100, 100, 4);
    s.nick = "abc";
    v.push_back(server_messages::snakeAdd(s));
    v.push_back(server_messages::snakeGone(7, 1));
    for (char t : {'e', 'E', '3', '4', '5'}) v.push_back(std::move(Msg(t).u16(7).u8('1').u24(1).u24(2).u16(3)));
    v.push_back(server_messages::fullness(7, 0.5));
    v.push_back(server_messages::tail(7, 0.5));
    for (char t : {'g', 'n', 'G', 'N'}) v.push_back(std::move(Msg(t).u16(7).u16(3000).u16(3000).u24(9)));
    v.push_back(std::move(Msg('F').u8(1).u16(2).u16(3).u8(4).u8(1).u16(2).u16(3).u8(4)));
    v.push_back(server_messages::food('b', 1, 2, 3, 4));
    v.push_back(server_messages::food('f', 1, 2, 3, 4));
    v.push_back(server_messages::eaten(100, 100, 7));
    v.push_back(std::move(Msg('w').u8(0).u16(0).u16(0)));
    v.push_back(std::move(Msg('W').u8(0).u8(0)));
    v.push_back(std::move(Msg('j').u16(9).u16(1).u16(2).u8('1').u24(1).u24(2).u16(3)));
    v.push_back(server_messages::preyAdd(9, 1, 2, 3, 4, 1, 2, 3, 4));
    v.push_back(std::move(Msg('y').u16(9).u16(7)));
    return v;
}

// The world is whole: dense lists match their counts, the map holds only
// listed live snakes, bodies are finite.
void expectWhole(Game& g, const std::string& at) {
    // Call it after a message or a frame. It checks only rules that hold at each such moment, so
    // records that are still fading or being eaten are allowed.
    Main& m = g.m;
    EXPECT_EQ(m.last_food + 1, static_cast<int32_t>(m.foods.size())) << at;
    EXPECT_EQ(m.last_prey + 1, static_cast<int32_t>(m.preys.size())) << at;
    for (auto& [k, s] : m.live_snakes) {
        // The key is rebuilt from the snake's own id, so a record already marked with -1234 but
        // left in the map is caught here.
        EXPECT_EQ(k, liveSnakeKey(s->id)) << at;
        EXPECT_TRUE(std::find(m.snakes.begin(), m.snakes.end(), s) != m.snakes.end()) << at;
    }
    for (auto& s : m.snakes) {
        EXPECT_GE(s->live_points, 0) << at;
        EXPECT_LE(static_cast<size_t>(s->live_points), s->points.size()) << at;
        EXPECT_TRUE(std::isfinite(s->x) && std::isfinite(s->y)) << at;
    }
}

TEST(Hostile, EveryPrefixOfEveryMessageIsSafe) {
    int runs = 0;
    for (int version : {2, 4, 6, 8}) {
        Game g;
        for (const Msg& full : everyMessage()) {
            for (size_t n = 0; n <= full.size(); ++n) {
                // One Game serves all runs of a version, so each run first clears what the prefix
                // before it left. world() then sends the version again, which matters because the
                // set-up messages in the list may have changed it.
                g.m.resetGame();
                g.world(version);
                g.feed(server_messages::preyAdd(9, 1, 500, 500, 1, 0, 0, 0, 1));
                g.feed(server_messages::food('f', 1, 100, 100, 5));
                Bytes b = full.cut(n);
                g.feed(b);
                // full.b[2] is the type letter, after the two bytes of time stamp. It is taken
                // from the full message because a short prefix does not have it.
                std::string at = "v" + std::to_string(version) + " " + static_cast<char>(full.b[2]) + " " +
                                 std::to_string(n) + "/" + std::to_string(full.size());
                expectWhole(g, at);
                // A bad value may do no harm until the snakes, foods and prey are moved and drawn,
                // so a few frames run and the world is checked once more.
                for (int f = 0; f < 3; ++f) g.frame(16);
                expectWhole(g, at + " after frames");
                ++runs;
            }
        }
    }
    // Guards the test itself: if the list or a loop became empty by mistake, nothing would be
    // checked and the test would still pass.
    EXPECT_GT(runs, 1500);  // every version, message and prefix ran
}

// A short message reads its missing bytes as 0 and is applied as far as that
// is meaningful.
TEST(Hostile, ShortMessagesReadMissingBytesAsZero) {
    struct Case {
        const char* what;
        Bytes msg;
        std::function<void(Game&)> check;
    };
    const std::vector<Case> cases = {
        {"h without fullness bytes: fam 0", Msg('h').u16(7).u8(200).b,
         [](Game& g) { EXPECT_EQ(g.sn(7).fullness, 0); }},
        {"h without its id: nothing", Msg('h').u8(0).b, [](Game& g) { EXPECT_NEAR(g.sn(7).fullness, 0.25, 1e-7); }},
        {"r with B 4: fam 0, tail retired", Msg('r').u16(7).u16(0xffff).b,
         [](Game& g) {
             // Two of the three fullness bytes are present, both 0xff. An incomplete field reads
             // as 0 as a whole, so the result is 0 and not nearly 1.
             EXPECT_EQ(g.sn(7).fullness, 0);
             EXPECT_EQ(g.sn(7).live_points, 4);
         }},
        {"a of 14 bytes: grd and sector from the bytes, the rest 0", server_messages::setup(8).cut(14),
         [](Game& g) {
             EXPECT_EQ(g.m.arena_radius, 16384);
             EXPECT_EQ(g.m.sector_size, 480);
             EXPECT_DOUBLE_EQ(g.m.base_speed, 0);  // its second byte is missing
             EXPECT_DOUBLE_EQ(g.m.snake_turn_rate, 0);
             EXPECT_EQ(g.m.net.protocol_version, 8);  // 15 bytes: no version byte
             EXPECT_TRUE(g.m.playing);
         }},
        {"l with the own row only: rank 0 of 0, no rows", Msg('l').u8(1).b,
         [](Game& g) {
             EXPECT_EQ(g.m.rank, 0);
             EXPECT_EQ(g.m.snake_count, 0);
             EXPECT_TRUE(g.m.net.leaderboard_rows.empty());
         }},
        {"m without a name length: no name, no message", Msg('m').u24(2).frac24(0).b,
         [](Game& g) {
             // The two parts and the fullness came through whole, so the length is that of any
             // two-part snake, 10, even though the texts are missing.
             EXPECT_EQ(g.m.net.longest_length, 10);
             EXPECT_EQ(g.m.net.longest_nick, "");
         }},
        {"m with a short name: no name", Msg('m').u24(2).frac24(0).u8(9).text("ab").b,
         [](Game& g) { EXPECT_EQ(g.m.net.longest_nick, ""); }},
        {"v without a kind: an ordinary death", Msg('v').b,
         [](Game& g) {
             EXPECT_TRUE(g.m.screens.want_close_socket);
             EXPECT_NE(g.m.screens.death_time, -1);
         }},
        {"s added without its tail point: nothing", server_messages::snakeAdd(server_messages::straightSnake(40, 1, 1, 1)).cut(30),
         [](Game& g) { EXPECT_EQ(g.m.live_snakes.count(liveSnakeKey(40)), 0u); }},
        {"s removed without a kind: vanishes", Msg('s').u16(7).b,
         [](Game& g) {
             // The missing kind reads as 0, the removal without a fade, so the player's snake is
             // the only record left.
             EXPECT_EQ(g.m.live_snakes.count(liveSnakeKey(7)), 0u);
             EXPECT_EQ(g.m.snakes.size(), 1u);
         }},
        {"s removed without an id: nothing", Msg('s').u8(0).b, [](Game& g) { EXPECT_EQ(g.m.snakes.size(), 2u); }},
        {"g with half a position: nothing", Msg('g').u16(7).u16(3000).u8(1).b,
         [](Game& g) { EXPECT_EQ(g.sn(7).points.size(), 5u); }},
        {"n without fullness: grows with fam 0", Msg('n').u16(7).u16(3050).u16(3000).u8(1).b,
         [](Game& g) {
             // The point itself is complete, so the snake grows to 6 live points; the fullness
             // field is cut and reads as 0.
             EXPECT_EQ(g.sn(7).live_points, 6);
             EXPECT_EQ(g.sn(7).fullness, 0);
         }},
        {"F with a partial second record: one food", Msg('F').u8(1).u16(2).u16(3).u8(4).u8(1).u16(2).b,
         [](Game& g) { EXPECT_EQ(g.m.last_food, 1); }},
        {"b with B 5: size 0", Msg('b').u8(1).u16(2).u16(3).b,
         [](Game& g) {
             // Index 1 is the food from the short message, as the one placed before it has index
             // 0.
             ASSERT_EQ(g.m.last_food, 1);
             EXPECT_EQ(g.m.foods[1]->size, 0);
         }},
        {"c without a whole position: nothing", Msg('c').u16(100).u8(0).b,
         [](Game& g) { EXPECT_FALSE(g.m.foods[0]->eaten); }},
        {"c with B 5: eater id 0, no such snake", Msg('c').u16(100).u16(100).u8(7).b,
         [](Game& g) {
             // One byte of an id is enough to count as an eater being sent. The food is therefore
             // marked and kept, whereas the 4-byte form would remove it at once.
             EXPECT_TRUE(g.m.foods[0]->eaten);
             EXPECT_FALSE(g.m.foods[0]->eater);
         }},
        {"w without a whole sector: nothing", Msg('w').u8(0).b, [](Game& g) { EXPECT_EQ(g.m.last_food, 0); }},
        {"j without a position: nothing", Msg('j').u16(9).u16(1).u8(1).b,
         [](Game& g) { EXPECT_EQ(g.m.preys[0]->x, 500); }},
        {"y added short: no prey", server_messages::preyAdd(11, 1, 2, 3, 4, 1, 2, 3, 4).cut(13),
         [](Game& g) { EXPECT_EQ(g.m.last_prey, 0); }},
        {"e without an id: nothing", Msg('e').u8(7).b, [](Game& g) { EXPECT_EQ(g.sn(7).turn_direction, 0); }},
    };
    for (const auto& k : cases) {
        Game g;
        g.world();
        // The checks above count from this start: snakes 1 and 7, one prey at x 500 and one food
        // at 100, 100. Changing it means changing the expected indexes and sizes in the table.
        g.feed(server_messages::preyAdd(9, 1, 500, 500, 1, 0, 0, 0, 1));
        g.feed(server_messages::food('f', 1, 100, 100, 5));  // in sector (0, 0)
        g.fp.log_lines.clear();
        g.feed(k.msg);
        // The asserts inside the lambdas do not know their case, so the trace adds its description
        // to their failure output.
        SCOPED_TRACE(k.what);
        k.check(g);
        expectWhole(g, k.what);
    }
}

TEST(Hostile, ColoursAndSkinsOutOfRangeStayInTheirTables) {
    Game g;
    g.world();
    // 39 is the first value above the highest skin, 38, and 255 is the largest that fits the byte.
    // Each snake gets its own id, so none replaces another.
    for (uint32_t skin : {39u, 200u, 255u}) {
        auto s = server_messages::straightSnake(50 + skin, 100, 100, 2);
        s.skin = skin;
        g.feed(server_messages::snakeAdd(s));
        Snake& n = g.sn(static_cast<int>(50 + skin));
        EXPECT_LE(n.skin, 38);
        EXPECT_LT(n.colour, 26);
    }
    // 255 mod 26 is 21, and for the prey 200 mod 26 is 18. An unwrapped value would index past the
    // 26 colours.
    g.feed(server_messages::food('b', 255, 10, 10, 255));
    EXPECT_EQ(g.m.foods.back()->colour, 255 % 26);
    g.feed(server_messages::preyAdd(3, 200, 1, 1, 1, 1, 0, 0, 0));
    EXPECT_EQ(g.m.preys.back()->colour, 200 % 26);
}

TEST(Hostile, FoodAndPreyFloodsAreCapped) {
    Game g;
    g.world();
    Msg f('F');
    // One message of 70000 records, 420000 bytes in all, asks for 4464 foods more than the cap of
    // 65536.
    for (int i = 0; i < 70000; ++i) f.u8(1).u16(static_cast<uint32_t>(i)).u16(5).u8(5);
    g.feed(f);
    EXPECT_EQ(g.m.last_food + 1, 65536);
    // Single foods come in by another message and must respect the same limit.
    g.feed(server_messages::food('f', 1, 1, 1, 1));
    EXPECT_EQ(g.m.last_food + 1, 65536);
    for (int i = 0; i < 5000; ++i) g.feed(server_messages::preyAdd(static_cast<uint32_t>(i), 1, 1, 1, 1, 1, 0, 0, 0));
    // World and food messages bring no prey, so 4096 of the 5000 are kept and the last 904 are
    // refused.
    EXPECT_EQ(g.m.last_prey + 1, 4096);
}

// ---- the client's messages -------------------------------------------------------

TEST(ClientMsgs, HeadingBoostAndVictoryInBothLayouts) {
    Game g;
    Bytes out;
    // From version 5 on the heading is one byte and is held at 250, which keeps it clear of 253
    // and 254, the boost messages. Below version 5 it is 101 and three bytes, held at 0xffffff, so
    // 0x1000000 does not wrap to 0.
    struct Heading { int version; uint32_t v; Bytes want; };
    for (const auto& k : {Heading{5, 125, {125}}, Heading{8, 0, {0}}, Heading{5, 250, {250}},
                          Heading{5, 251, {250}}, Heading{6, 0xffffff, {250}},
                          Heading{4, 4194303, {101, 0x3f, 0xff, 0xff}}, Heading{2, 0, {101, 0, 0, 0}},
                          Heading{4, 0x1000000, {101, 0xff, 0xff, 0xff}}}) {
        g.m.net.protocol_version = k.version;
        // out is reused for each case and compared whole, so the builders have to replace its
        // contents and not append to them.
        g.m.net.headingMessage(k.v, out);
        EXPECT_EQ(out, k.want) << k.version << " " << k.v;
    }
    for (auto [version, on, want] : {std::tuple{5, true, Bytes{253}}, std::tuple{5, false, Bytes{254}},
                                     std::tuple{4, true, Bytes{109, 1}}, std::tuple{4, false, Bytes{109, 0}}}) {
        g.m.net.protocol_version = version;
        g.m.net.boostMessage(on, out);
        EXPECT_EQ(out, want);
    }
    g.m.net.protocol_version = 5;
    // From version 5 on a 255 precedes the letter 'v' (118), as a lone 118 would read as a heading
    // there.
    g.m.net.victoryMessage("gg", out);
    EXPECT_EQ(out, (Bytes{255, 118, 'g', 'g'}));
    g.m.net.protocol_version = 4;
    g.m.net.victoryMessage("", out);
    EXPECT_EQ(out, (Bytes{118}));
    // The text has 151 characters. After the cut there are 140, plus the type byte 118, and the
    // last one kept is an 'x'.
    g.m.net.victoryMessage(std::string(150, 'x') + "\xe9", out);
    ASSERT_EQ(out.size(), 141u);  // cut to 140 characters
    EXPECT_EQ(out.back(), 'x');
    g.m.net.victoryMessage("\xe9", out);
    EXPECT_EQ(out, (Bytes{118, 0xe9}));  // one byte per character
}

TEST(ClientMsgs, SentOnTheGameSocketOnlyWhenThereIsOne) {
    Game g;
    // The player can steer and boost at times when no connection exists, so the send methods have
    // to check for a socket themselves.
    g.m.net.sendHeading(10);
    g.m.net.sendBoost(true);
    g.m.net.sendVictory("x");  // no socket: nothing, and no crash
    RecordingSocket& w = g.open();
    // The header is 4 bytes because the socket is new; this very message switches it to 2 for what
    // is sent next.
    g.arrive(server_messages::packet(server_messages::setup(8).b, 4));
    g.m.net.sendHeading(10);
    g.m.net.sendBoost(false);
    g.m.net.sendVictory("hi");
    // Three packets in a row, each with a 2-byte length: 1 for the heading 10, 1 for boost off
    // (254) and 4 for 255, 118 and the two letters.
    EXPECT_EQ(w.written, (Bytes{0, 1, 10, 0, 1, 254, 0, 4, 255, 118, 'h', 'i'}));
}

// ---- the connection's reset ------------------------------------------------------------

TEST(Connection, ConnectResetsTheWorldAndAClosedGameResetsIt) {
    Game g;
    g.open();
    g.arrive(server_messages::packet(server_messages::setup(8).b, 4));
    auto me = server_messages::snakeAdd(server_messages::straightSnake(1, 100, 100, 3));
    // The header is 2 bytes wide by now, since the version 8 set-up has been handled.
    g.arrive(server_messages::packet(me.b, 2));
    ASSERT_TRUE(g.m.snake);
    EXPECT_TRUE(g.m.playing);
    // Set by hand so the test can see it cleared. Left standing, a close request from the old game
    // would act on the next connection.
    g.m.screens.want_close_socket = true;

    // The server goes away mid-game: the world is emptied.
    auto ws = g.m.net.game_socket;
    ws->socket->on_close();
    EXPECT_FALSE(g.m.net.connected);
    EXPECT_FALSE(g.m.playing);
    EXPECT_FALSE(g.m.snake);
    EXPECT_TRUE(g.m.snakes.empty());
    EXPECT_FALSE(g.m.net.game_socket);
    EXPECT_FALSE(g.m.screens.want_close_socket);
    EXPECT_EQ(g.m.net.message_time, 0);

    // A new attempt starts from an empty world on a fresh socket.
    g.feed(server_messages::setup(8));
    g.feed(server_messages::snakeAdd(server_messages::straightSnake(1, 100, 100, 3)));
    g.m.net.connect();
    EXPECT_FALSE(g.m.snake);
    EXPECT_FALSE(g.m.playing);
    EXPECT_TRUE(g.m.net.connecting);
    EXPECT_TRUE(g.m.net.game_socket);
    EXPECT_NE(g.m.net.game_socket, ws);
}

}  // namespace

namespace {

TEST(SnakeMsgs, RetiredTailPointsFadeOutBetweenMessages) {
    Game g;
    g.world();
    Snake& s = g.sn(7);
    // Moving adds a sixth point and marks the oldest as dying. The message handler does not erase
    // it; that is left to the frames.
    g.feed(server_messages::point('g', 7, 3050, 3000));
    ASSERT_EQ(s.points.size(), 6u);
    EXPECT_TRUE(s.points[0].dying);
    // 400 frames at 0.003 add up to 1.2, which leaves some margin over a full fade.
    for (int i = 0; i < 400; ++i) {  // 0.003 per frame of 2 ticks
        g.frame(16);
        g.feed(Msg('p'));  // the server answers the pings: no lag
    }
    // The faded point is gone from the front and its neighbour is now points[0]. live_points stays
    // at 5, because the retired point was already taken off when it was marked.
    EXPECT_EQ(s.points.size(), 5u);
    EXPECT_FALSE(s.points[0].dying);
    EXPECT_EQ(s.live_points, 5);
}

}  // namespace
