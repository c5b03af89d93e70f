// The network client on its own, with no game around it: what it hears
// from the server it reports through its events, and it calls nothing else.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "audio/audio.hpp"
#include "core/clock.hpp"
#include "core/settings_store.hpp"
#include "net/net.hpp"
#include "platform/fake_platform.hpp"
#include "support/msg_writer.hpp"
#include "world/world.hpp"

namespace {

using server_messages::Msg;

// A net, the world it works on, and every event it raised, in order.
struct Alone : ::testing::Test {
    FakePlatform fp;
    Clock clock;
    World world{fp};
    SettingsStore store{fp, clock};
    Audio audio{fp, store};
    Net net{world, clock, fp, store, audio};
    std::vector<std::string> heard;
    double added_angle = 0;

    Alone() {
        world.buildSkinPatterns();  // as the game does when it is built
        Net::Events& e = net.events;
        e.clear_game = [this] { heard.push_back("clear_game"); };
        e.opened = [this] { heard.push_back("opened"); };
        e.connected = [this] { heard.push_back("connected"); };
        e.game_ended = [this](int32_t kind) { heard.push_back("game_ended " + std::to_string(kind)); };
        e.victory_taken = [this] { heard.push_back("victory_taken"); };
        e.connection_lost = [this](const std::string& why) {
            heard.push_back("connection_lost " + why + " " + std::to_string(net.lost_length));
        };
        e.leaderboard_changed = [this] { heard.push_back("leaderboard_changed"); };
        e.longest_changed = [this] { heard.push_back("longest_changed"); };
        e.own_snake_added = [this](double angle) {
            heard.push_back("own_snake_added");
            added_angle = angle;
        };
    }
    void feed(const Msg& m) { net.handleMessage(m.b.data(), m.b.size()); }
    void feed(const server_messages::Bytes& b) { net.handleMessage(b.data(), b.size()); }
};

TEST_F(Alone, TheServersWordsBecomeEvents) {
    struct Case {
        const char* name;
        server_messages::Bytes message;
        std::vector<std::string> want;
    };
    Msg board('l');
    board.u8(2).u16(7).u16(30);  // the player on row 2, rank 7 of 30
    board.u16(2).frac24(0).u8(3).name("first");
    board.u16(2).frac24(0).u8(4).name("whoever");
    Msg longest('m');
    longest.u24(2).frac24(0).name("long one").text("hello");
    const Case cases[] = {
        {"set-up", server_messages::setup(8).b, {"connected"}},
        {"pong", Msg('p').b, {}},
        {"ordinary end", Msg('v').u8(0).b, {"game_ended 0"}},
        {"end as the day's longest", Msg('v').u8(1).b, {"game_ended 1"}},
        {"victory message taken", Msg('v').u8(2).b, {"victory_taken"}},
        {"leaderboard", board.b, {"leaderboard_changed"}},
        {"day's longest", longest.b, {"longest_changed"}},
    };
    for (const Case& c : cases) {
        heard.clear();
        feed(c.message);
        EXPECT_EQ(heard, c.want) << c.name;
    }
    // What the events point at is the net's own to read.
    EXPECT_TRUE(net.connected);
    EXPECT_TRUE(world.playing);
    EXPECT_EQ(world.rank, 7);
    EXPECT_EQ(world.snake_count, 30);
    ASSERT_EQ(net.leaderboard_rows.size(), 2u);
    EXPECT_EQ(net.leaderboard_own_row, 2);
    EXPECT_EQ(net.leaderboard_rows[0].nick, "first");
    EXPECT_EQ(net.longest_nick, "long one");
    EXPECT_EQ(net.longest_message, "hello");
}

TEST_F(Alone, ThePlayersSnakeIsReportedAndTheCameraFollowsIt) {
    feed(server_messages::setup(8));
    // The first snake is the player's; with no steps its body is the tail
    // point alone, where the camera starts.
    server_messages::SnakeDesc me;
    me.id = 5;
    me.ang = 1.5;
    me.x = 1000, me.y = 1000;
    me.tx = 990, me.ty = 1010;
    heard.clear();
    feed(server_messages::snakeAdd(me));
    EXPECT_EQ(heard, (std::vector<std::string>{"own_snake_added"}));
    EXPECT_NEAR(added_angle, 1.5, 1e-6);  // as the u24 angle carries it
    ASSERT_TRUE(world.snake);
    EXPECT_EQ(world.snake->id, 5);
    EXPECT_EQ(world.camera.x, 990);
    EXPECT_EQ(world.camera.y, 1010);

    // Another snake moves no camera.
    server_messages::SnakeDesc other = me;
    other.id = 6;
    other.tx = 3000;
    heard.clear();
    feed(server_messages::snakeAdd(other));
    feed(server_messages::point('g', 6, 3001, 1000));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(world.camera.x, 990);

    // A new head point of the player's: the camera goes to the drawn head.
    feed(server_messages::point('g', 5, 991, 1010));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(world.camera.last_x, 990);
    EXPECT_EQ(world.camera.x, world.snake->x + world.snake->offset_x);
    EXPECT_EQ(world.camera.y, world.snake->y + world.snake->offset_y);
}

TEST_F(Alone, ALostConnectionIsReportedBeforeTheGameIsCleared) {
    net.connectionLost("server stopped answering");
    // No snake: the length is -1.
    EXPECT_EQ(heard, (std::vector<std::string>{"connection_lost server stopped answering -1", "clear_game"}));
    EXPECT_EQ(net.lost_reason, "server stopped answering");
    EXPECT_FALSE(net.connected);
}

TEST_F(Alone, CancelClearsTheGameOnlyWhenAnAttemptIsUnderWay) {
    EXPECT_FALSE(net.cancelConnect());
    EXPECT_TRUE(heard.empty());
    net.connect();  // no directory yet: it waits for one
    EXPECT_TRUE(net.waiting_for_servers);
    EXPECT_TRUE(net.cancelConnect());
    EXPECT_FALSE(net.waiting_for_servers);
    EXPECT_EQ(heard, (std::vector<std::string>{"clear_game"}));
}

TEST_F(Alone, ANewGameForgetsTheBoostStateLastSent) {
    clock.frame_time = 1000;
    SteeringToSend first;
    net.chooseBoost(true, first);
    EXPECT_TRUE(first.boost && first.boost_on);
    // A new game: the server of the next one has been told nothing yet.
    net.reset();
    clock.frame_time = 1200;  // past the 150 ms between two sends
    SteeringToSend again;
    net.chooseBoost(true, again);
    EXPECT_TRUE(again.boost && again.boost_on);
}

}  // namespace
