// Server messages are handled in order, at most a budget of them a frame;
// what is left waits in the socket (which then stops taking more from the
// platform), and nothing is dropped.
#include <gtest/gtest.h>

#include "core/shell.hpp"
#include "core/main.hpp"
#include "support/msg_writer.hpp"
#include "support/scripted_socket.hpp"

namespace {

using server_messages::Bytes;

struct Flooded {
    RecordingPlatform fp;
    Shell shell{fp};
    Main m{fp, shell, true, false, true};

    Flooded() {
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
        for (int i = 0; i < 10; ++i) frame();
        auto s = std::make_shared<Server>();
        s->address = "127.0.0.1";
        s->port = 1;
        m.net.servers.push_back(s);
        m.net.connect();
        fp.last().up();
        Bytes start = server_messages::packet(server_messages::setup(8).b, 4);
        Bytes me = server_messages::packet(server_messages::snakeAdd(server_messages::straightSnake(7, 20000, 20000, 10)).b, 2);
        start.insert(start.end(), me.begin(), me.end());
        fp.last().deliver(start);
        frame();
    }
    void frame() {
        fp.now_ms += 16;
        fp.run_due();
        fp.deliver_root();
        m.frame();
    }
};

TEST(MessageBudget, AFloodIsHandledAFrameAtATimeInOrderAndNothingIsDropped) {
    Flooded f;
    Main& m = f.m;
    ASSERT_TRUE(m.net.connected && m.snake);
    const int32_t before = m.last_food + 1;
    // 60000 food messages of 9 bytes, all at once. A frame handles 1 MiB of
    // messages, each counted with 16 bytes beside its own: at most 1048576 /
    // 25 rounded up, 41944 of them.
    const int n = 60000;
    const int32_t per_frame = 41944;
    Bytes flood;
    for (int i = 0; i < n; ++i) {
        Bytes p = server_messages::packet(server_messages::food('f', 1, 100 + i % 200, 100 + i / 200, 5).b, 2);
        flood.insert(flood.end(), p.begin(), p.end());
    }
    f.frame();  // a fresh budget
    f.fp.last().deliver(flood);
    int32_t got = m.last_food + 1 - before;
    EXPECT_EQ(got, per_frame);
    // The rest waits with the platform: the socket took only a little more.
    EXPECT_LE(m.net.game_socket->pending.size(), FramedSocket::read_ahead);
    EXPECT_GE(f.fp.last().inbox.size(), flood.size() - static_cast<size_t>(got) * 11 - FramedSocket::read_ahead);

    f.frame();
    ASSERT_EQ(m.last_food + 1 - before, n);  // nothing dropped
    for (int i = 0; i < n; ++i) {            // and in the order sent
        const Food& food = *m.foods[static_cast<size_t>(before + i)];
        ASSERT_EQ(food.x, 100 + i % 200) << i;
        ASSERT_EQ(food.y, 100 + i / 200) << i;
    }
    EXPECT_TRUE(f.fp.last().inbox.empty());
    EXPECT_TRUE(m.net.game_socket->pending.empty());
}

TEST(MessageBudget, APacketLongerThanTheReadAheadIsTakenWhole) {
    Flooded f;
    Main& m = f.m;
    // The longest packet a 2-byte header can carry, 65535 bytes, one more
    // than the read-ahead with its header: a sector food message of 10922
    // records (a time, a type, then 6 bytes each).
    server_messages::Msg big('F');
    for (int i = 0; i < 10922; ++i) big.u8(1).u16(300 + i % 100).u16(300).u8(5);
    ASSERT_EQ(big.b.size(), 65535u);
    f.frame();
    const int32_t before = m.last_food + 1;
    f.fp.last().deliver(server_messages::packet(big.b, 2));
    EXPECT_TRUE(m.net.connected);
    EXPECT_EQ(m.last_food + 1 - before, 10922);
    EXPECT_TRUE(m.net.game_socket->pending.empty());
}

}  // namespace
