// The network client: framed socket over real loopback sockets, the wire
// reader, the word filter, the server directory, ping probes, the choice of
// server and the connection's timing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "net/framed_socket.hpp"
#include "protocol/framing.hpp"
#include "protocol/wire.hpp"
#include "support/game_fixture.hpp"
#include "support/msg_writer.hpp"
#include "support/loopback_peers.hpp"
#include "support/scripted_socket.hpp"
#include "support/test_main.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using server_messages::cat;

// ---- a scripted peer on 127.0.0.1 ---------------------------------------

using Peer = peer::RawPeer;
using peer::loopbackDirectory;
using peer::pump;
using peer::refusedPort;

// The big-endian length counts the payload and not its own four bytes, so packet4({112}) is 0, 0,
// 0, 1, 112. An empty payload gives a bare header of four zeros.
Bytes packet4(const Bytes& payload) { return protocol::packet(payload, 4); }

// A framed socket connected to a peer, with everything it reports recorded.
struct Conn {
    // Declared before v because v's initializer takes it by reference. Members are destroyed in
    // reverse order, so Conn's own reference to the socket goes before the platform does.
    FakePlatform fp;
    Peer peer;
    std::shared_ptr<FramedSocket> v = std::make_shared<FramedSocket>(fp);
    std::vector<Bytes> got;
    std::vector<int> got_event;  // the data event each payload came in
    std::vector<std::string> events;
    // Raised before the socket's own handler runs, so payloads cut from one read carry the same
    // number in got_event.
    int data_events = 0;
    int fd = -1;

    // The callbacks capture this, so a Conn must stay where it was built and must not be copied.
    // They are set before connect, so that the connect event itself is recorded, and a test
    // therefore starts with "connect" already in events.
    Conn() {
        v->onConnect = [this] { events.push_back("connect"); };
        v->onClose = [this] { events.push_back("close"); };
        v->onError = [this](const std::string&) { events.push_back("error"); };
        v->receive = [this](Bytes& b) {
            got.push_back(b);
            got_event.push_back(data_events);
        };
        // The handler the FramedSocket installed on its platform socket is copied and called from
        // the wrapper. Replacing it without calling inner would count the events but cut no
        // packets.
        auto inner = v->socket->on_data;
        v->socket->on_data = [this, inner] {
            ++data_events;
            inner();
        };
        v->connect("127.0.0.1", peer.port);
        fd = peer.accept(fp);
        // The accept above completes the peer's side, while did_connect changes when the client's
        // side is polled. Pumping here lets a test send or close at once, without first waiting
        // for the connection.
        pump(fp, [&] { return v->did_connect; });
    }

    void send(const Bytes& b) { Peer::send(fp, fd, b); }
    // Counts payloads handed to receive. A test that replaces receive has to push into got itself,
    // or this wait cannot succeed.
    bool waitFor(size_t payloads) { return pump(fp, [&] { return got.size() >= payloads; }); }
    // Waits for bytes that have been read but not yet cut into a packet. A test uses it to prove
    // that a partial packet has arrived before it sends more or checks that nothing was delivered.
    bool waitPba(size_t n) { return pump(fp, [&] { return v->pending.size() >= n; }); }
};

// ---- framed socket -------------------------------------------------------

TEST(FramedSocket, ConnectsAndDeliversSplitPacketOnceWhenComplete) {
    Conn c;
    ASSERT_GE(c.fd, 0);
    EXPECT_EQ(c.events, std::vector<std::string>{"connect"});
    EXPECT_FALSE(c.v->connecting);

    // Header split across events, then the payload split too.
    c.send({0, 0});
    // TCP may join two writes into one read. Waiting until the first two bytes are pending makes
    // sure the header is really split across two data events.
    ASSERT_TRUE(c.waitPba(2));
    c.send({0, 5, 'h', 'e'});
    // Six bytes are pending: the four header bytes and "he". The header asks for five payload
    // bytes, so the packet must wait for the remaining three.
    ASSERT_TRUE(c.waitPba(6));
    EXPECT_TRUE(c.got.empty());
    c.send({'l', 'l', 'o'});
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.got, (std::vector<Bytes>{Bytes{'h', 'e', 'l', 'l', 'o'}}));
    EXPECT_TRUE(c.v->pending.empty());
}

TEST(FramedSocket, ThreePacketsInOneEventAndAnIncompleteFourthWaits) {
    Conn c;
    // The last piece announces nine bytes but brings two. After three packets are cut, its header
    // and those two bytes stay, which is the six pending bytes waited for below. Seven more bytes
    // then complete it.
    c.send(cat({packet4({1}), packet4({2, 2}), packet4({3, 3, 3}), Bytes{0, 0, 0, 9, 4, 4}}));
    ASSERT_TRUE(c.waitFor(3));
    ASSERT_TRUE(c.waitPba(6));
    EXPECT_EQ(c.got, (std::vector<Bytes>{{1}, {2, 2}, {3, 3, 3}}));
    EXPECT_EQ(c.got_event[0], c.got_event[2]);  // all within one data event
    EXPECT_EQ(c.v->pending, (Bytes{0, 0, 0, 9, 4, 4}));
    c.send({4, 4, 4, 4, 4, 4, 4});
    ASSERT_TRUE(c.waitFor(4));
    EXPECT_EQ(c.got[3], Bytes(9, 4));
}

// The header of an empty packet has to be removed from pending even though receive is not called
// for it. Otherwise the cutter would stay on the same four zeros and the 7 and 8 behind them would
// not arrive.
TEST(FramedSocket, ZeroLengthPacketIsConsumedSilently) {
    Conn c;
    c.send(cat({packet4({}), packet4({7}), packet4({}), packet4({8})}));
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.got, (std::vector<Bytes>{{7}, {8}}));
    EXPECT_TRUE(c.v->pending.empty());
}

TEST(FramedSocket, HeaderWidthChangedInsideReceiveAppliesToTheNextPacket) {
    Conn c;
    // This replaces the recording callback, so it stores the payload by hand. The width has to be
    // read again for each packet: with the old width of 4, the bytes 0, 2, 'b', 'c' would be taken
    // as a huge length.
    c.v->receive = [&](Bytes& b) {
        c.got.push_back(b);
        c.v->header_width = 2;  // as the set-up message of a version 7 server does
    };
    // One 4-byte-header packet, then two 2-byte ones, all in one write.
    c.send(cat({packet4({'a'}), Bytes{0, 2, 'b', 'c'}, Bytes{0, 1, 'd'}}));
    ASSERT_TRUE(c.waitFor(3));
    EXPECT_EQ(c.got, (std::vector<Bytes>{{'a'}, {'b', 'c'}, {'d'}}));

    // Sending uses the new width as well.
    c.v->sendBytes(Bytes{9, 9, 9});
    EXPECT_EQ(Peer::recv(c.fp, c.fd, 5), (Bytes{0, 3, 9, 9, 9}));
}

// The socket does not guard onClose against repeats, so owners must cope with a second call. The
// first close already clears hooked and did_connect, and later data from the peer reaches neither
// receive nor events.
TEST(FramedSocket, CloseTwiceCallsOnCloseTwiceAndNothingArrivesAfter) {
    Conn c;
    c.v->close();
    EXPECT_EQ(c.events, (std::vector<std::string>{"connect", "close"}));
    EXPECT_FALSE(c.v->hooked);
    EXPECT_FALSE(c.v->did_connect);
    c.v->close();
    EXPECT_EQ(c.events, (std::vector<std::string>{"connect", "close", "close"}));
    c.send(packet4({1, 2, 3}));
    Peer::drain(c.fp, c.fd);
    EXPECT_TRUE(c.got.empty());
    EXPECT_TRUE(Peer::closedByClient(c.fp, c.fd));
}

TEST(FramedSocket, PeerClosingGivesOneClose) {
    Conn c;
    c.send(packet4({5}));
    ::shutdown(c.fd, SHUT_WR);
    // The peer shuts down its writing side only, so the client first reads the packet and then the
    // end of the stream. Waiting for two events covers "connect", which Conn recorded, and the
    // single "close".
    ASSERT_TRUE(pump(c.fp, [&] { return c.events.size() == 2; }));
    EXPECT_EQ(c.events, (std::vector<std::string>{"connect", "close"}));
    EXPECT_EQ(c.got, std::vector<Bytes>{Bytes{5}});  // data before the close still came
    EXPECT_FALSE(c.v->did_connect);
}

// One host is a valid address with nobody listening, the other cannot be parsed as an address.
// Both must look the same to the owner: connect returns with connecting set, and a later poll
// reports the error with a text and then the close.
TEST(FramedSocket, FailedConnectionReportsErrorThenClose) {
    for (std::string host : {"127.0.0.1", "not an address"}) {
        FakePlatform fp;
        auto v = std::make_shared<FramedSocket>(fp);
        std::vector<std::string> ev;
        v->onError = [&](const std::string& e) { ev.push_back("error " + std::string(e.empty() ? "" : "text")); };
        v->onClose = [&] { ev.push_back("close"); };
        v->onConnect = [&] { ev.push_back("connect"); };
        v->connect(host, refusedPort());
        EXPECT_TRUE(v->connecting);
        EXPECT_TRUE(ev.empty()) << "events come from the poll, not from connect";
        ASSERT_TRUE(pump(fp, [&] { return ev.size() >= 2; })) << host;
        EXPECT_EQ(ev, (std::vector<std::string>{"error text", "close"})) << host;
        EXPECT_FALSE(v->connecting);
        EXPECT_FALSE(v->hooked);
    }
}

// No callbacks are set, so the built-in ones run. A refused connection reaches both of them, and
// hooked turning false shows that the close has been handled, so both lines can be looked for.
TEST(FramedSocket, DefaultCallbacksLogTheirLines) {
    FakePlatform fp;
    auto v = std::make_shared<FramedSocket>(fp);
    v->connect("127.0.0.1", refusedPort());
    ASSERT_TRUE(pump(fp, [&] { return !v->hooked; }));
    auto has = [&](const std::string& l) {
        return std::find(fp.log_lines.begin(), fp.log_lines.end(), l) != fp.log_lines.end();
    };
    EXPECT_TRUE(has("need to override onError() function in a VelmSocket"));
    EXPECT_TRUE(has("need to override onClose() function in a VelmSocket"));
}

// The payload limit is 16777214 bytes, one below 0xffffff, and a narrower header lowers it
// further: one byte can announce at most 255. A refused payload must leave no bytes on the wire,
// since a stray header would shift every later packet.
TEST(FramedSocket, SendLimits) {
    Conn c;
    // Too long for any header: refused before the write, connection kept.
    Bytes big(16777215, 1);
    c.v->sendBytes(big);
    EXPECT_EQ(c.fp.log_lines.back(), "tried sending invalid packet; length is too long;  16777215");
    // Too long for a 1-byte header: refused too, or the stream would be cut wrong.
    c.v->header_width = 1;
    c.v->sendBytes(Bytes(256, 2));
    c.v->sendBytes(Bytes(255, 3));
    c.v->header_width = 4;
    c.v->sendBytes(Bytes{});  // a bare header of zeros
    // Of the first four sends, the ones of 16777215 and 256 bytes are absent here. What remains is
    // the 255-byte packet with its one-byte header and the empty packet with its four-byte header.
    Bytes want = cat({Bytes{255}, Bytes(255, 3), Bytes{0, 0, 0, 0}});
    EXPECT_EQ(Peer::recv(c.fp, c.fd, want.size()), want);
    EXPECT_TRUE(Peer::drain(c.fp, c.fd).empty());
    EXPECT_TRUE(c.v->did_connect);

    // The longest allowed payload goes out whole with a 4-byte header.
    big.pop_back();
    c.v->sendBytes(big);
    Bytes got = Peer::recv(c.fp, c.fd, big.size() + 4);
    ASSERT_EQ(got.size(), big.size() + 4);
    // 16777214 is 0xfffffe, so the top byte of the four-byte header is zero.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0, 0xff, 0xff, 0xfe}));
    EXPECT_TRUE(std::all_of(got.begin() + 4, got.end(), [](uint8_t b) { return b == 1; }));
}

// Hostile lengths and widths close the connection instead of buffering.
TEST(FramedSocket, OversizedPacketsAndBadWidthsClose) {
    // A length of exactly max_packet is accepted and one more closes. 0x80000000 and 0xffffffff
    // would be negative as signed 32-bit values, so they show that the length is compared as
    // unsigned. Widths 0 and 5 close whatever bytes follow.
    struct Case { Bytes bytes; int32_t header_width; bool closes; };
    const uint32_t cap = FramedSocket::max_packet;
    auto hdr = [](uint32_t n) {
        return Bytes{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                     static_cast<uint8_t>(n)};
    };
    for (const auto& k : {Case{hdr(cap + 1), 4, true}, Case{hdr(0x80000000u), 4, true},
                          Case{hdr(0xffffffffu), 4, true}, Case{{0, 1, 7}, 0, true}, Case{{0, 1, 7}, 5, true},
                          Case{cat({hdr(cap), Bytes(cap, 6)}), 4, false}}) {
        Conn c;
        // Set before the bytes are sent, so that the first header is already read with this width.
        c.v->header_width = k.header_width;
        c.send(k.bytes);
        if (k.closes) {
            ASSERT_TRUE(pump(c.fp, [&] { return !c.v->hooked; })) << k.bytes.size();
            EXPECT_TRUE(c.got.empty());
            EXPECT_EQ(c.events.back(), "close");
            // The closing cases send at most four bytes, so this checks that the announced length
            // has not caused pending to be enlarged.
            EXPECT_LE(c.v->pending.size(), 8u);
            EXPECT_TRUE(Peer::closedByClient(c.fp, c.fd));
        } else {
            ASSERT_TRUE(c.waitFor(1));
            EXPECT_EQ(c.got[0].size(), cap);
            EXPECT_TRUE(c.v->hooked);
        }
    }
}

TEST(FramedSocket, OwnerMayDropTheSocketInsideReceive) {
    Conn c;
    // Watches the socket without keeping it alive. Once receive has reset c.v, the test has no
    // other way to learn that the object is gone, and c.v is null from then on.
    std::weak_ptr<FramedSocket> w = c.v;
    c.v->receive = [&](Bytes& b) {
        c.got.push_back(b);
        c.v->close();
        c.v.reset();  // the last reference goes while the socket is cutting packets
    };
    c.send(cat({packet4({1}), packet4({2})}));
    // The socket has to outlive the callback that drops it and be freed soon after. If it kept a
    // lasting reference to itself, w would not expire and the pump would fail.
    ASSERT_TRUE(pump(c.fp, [&] { return w.expired(); }));
    Peer::drain(c.fp, c.fd);
    EXPECT_EQ(c.got, std::vector<Bytes>{Bytes{1}});

    // Dropped without a close: the packets after it are not delivered either.
    Conn d;
    std::weak_ptr<FramedSocket> wd = d.v;
    d.v->receive = [&](Bytes& b) {
        d.got.push_back(b);
        d.v.reset();
    };
    d.send(cat({packet4({1}), packet4({2})}));
    ASSERT_TRUE(pump(d.fp, [&] { return wd.expired(); }));
    EXPECT_EQ(d.got, std::vector<Bytes>{Bytes{1}});
    EXPECT_TRUE(Peer::closedByClient(d.fp, d.fd));
}

// ---- a scriptable socket, for logic that needs no wire -------------------

using ScriptFixture = ScriptedGame<RecordingPlatform>;

// With refuse set, the platform hands out no socket, so the FramedSocket has nothing to hook. Its
// methods must still be callable: connect sets the flag, and sendBytes returns without a crash or
// a state change.
TEST(FramedSocket, RefusedPlatformSocketOnlySetsConnecting) {
    RecordingPlatform fp;
    fp.refuse = true;
    FramedSocket v(fp);
    EXPECT_EQ(fp.log_lines.back(), "what the...");
    EXPECT_FALSE(v.hooked);
    v.connect("127.0.0.1", 1);
    EXPECT_TRUE(v.connecting);
    v.sendBytes(Bytes{1});  // nothing to write to, nothing reported
    EXPECT_TRUE(v.connecting);
}

TEST(FramedSocket, WriteFailureCloses) {
    RecordingPlatform fp;
    FramedSocket v(fp);
    int closes = 0;
    v.onClose = [&] { ++closes; };
    v.connect("127.0.0.1", 1);
    // The scripted socket is driven by direct calls, so no polling is needed. The connection is
    // brought up first, because the test is about a write failing on a live connection, which must
    // close inside sendBytes itself.
    fp.socks[0]->up();
    fp.socks[0]->write_fails = true;
    v.sendBytes(Bytes{1, 2});
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(v.did_connect);
    EXPECT_TRUE(fp.socks[0]->closed);
}

// ---- wire reader and writer ----------------------------------------------

TEST(Wire, ReadsBigEndianUnsignedAndTurnsShortReadsToZeroForGood) {
    Bytes b{0xff, 0xfe, 0xfd, 0xfc, 0x80, 0x01, 0x02};
    wire::Reader r(b);
    EXPECT_EQ(r.u32(), 0xfffefdfcu);
    EXPECT_EQ(r.u16(), 0x8001u);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.u16(), 0u);  // one byte left: short
    EXPECT_TRUE(r.err);
    EXPECT_EQ(r.left(), 0u);
    EXPECT_EQ(r.u8(), 0u);   // sticky: the leftover byte is not read either
    EXPECT_EQ(r.text(0), "");

    // The three reads need 1 + 2 + 3 = 6 bytes. With {1, 2}, u8 gives 1, u16 finds one byte and
    // gives 0 with err set, and u24 gives 0 because the error sticks. Hence err is expected for
    // sizes below 6.
    struct Case { Bytes b; uint32_t u8, u16, u24; };
    for (const auto& k : {Case{{}, 0, 0, 0}, Case{{7}, 7, 0, 0}, Case{{1, 2}, 1, 0, 0}, Case{{1, 2, 3}, 1, 0x0203, 0},
                          Case{{1, 2, 3, 4, 5, 6}, 1, 0x0203, 0x040506}}) {
        wire::Reader q(k.b);
        EXPECT_EQ(q.u8(), k.u8);
        EXPECT_EQ(q.u16(), k.u16);
        EXPECT_EQ(q.u24(), k.u24);
        EXPECT_EQ(q.err, k.b.size() < 6) << k.b.size();
    }

    Bytes t{3, 'a', 'b', 'c', 0xe9, 'z'};
    wire::Reader q(t);
    // The first byte is the length, 3, and text takes that many bytes. rest then takes what
    // remains, including the non-ASCII byte 0xe9 unchanged, and gives an empty string once nothing
    // is left.
    EXPECT_EQ(q.text(q.u8()), "abc");
    EXPECT_EQ(q.rest(), std::string("\xe9z"));
    EXPECT_FALSE(q.err);
    EXPECT_EQ(q.rest(), "");
}

// The writer adds after the bytes already in the vector. Values too wide for their field lose the
// high bits: 0x1ff becomes 0xff and 0x12345 becomes 0x23, 0x45.
TEST(Wire, WriterAppendsValuesCutToBytes) {
    Bytes out{9, 9};
    wire::Writer w(out);
    w.u8(0x1ff).u16(0x12345).u24(0xabcdef).u32(0x01020304);
    w.text(std::string("h\xffi"));
    EXPECT_EQ(out, (Bytes{9, 9, 0xff, 0x23, 0x45, 0xab, 0xcd, 0xef, 1, 2, 3, 4, 'h', 0xff, 'i'}));
}

// ---- word filter ---------------------------------------------------------

TEST(WordFilter, Table) {
    // flt_g entries are sought in the lowered text with everything but letters and digits removed,
    // flt_w entries must equal a whole word, and flt_a entries may stand anywhere in the text. In
    // the rows, "a\xe9" "b" is split into two literals because b is a hex digit and would
    // otherwise join the escape.
    struct Case { std::string filters, text; bool ok; };
    const Case cases[] = {
        {"flt_g:\nbad", "B.a.D guy", false},           // letters run together: badguy
        {"flt_g:\nbad", "mybadname", false},
        {"flt_w:\nbad", "B.a.D guy", true},            // words b, a, d, guy
        {"flt_w:\nbad", "bad-guy", false},
        {"flt_w:\nbad", "badguy", true},
        {"flt_w:\nbad", "--BAD--", false},
        {"flt_a:\nx  y", "x  y", true},               // two blanks can never match
        {"flt_a:\nx y", "X    Y", false},              // blank runs collapse
        {"x y", "ax yb", false},                       // lines before any header go to filter_anywhere
        {"flt_w: bad\n", "bad", true},                 // the header line adds nothing
        {"flt_w:\nBad", "bad", true},                  // entries are not lower-cased
        {"flt_w:\nBad", "Bad", true},
        {"flt_a:\n bad", "a bad", false},              // no trimming
        {"flt_a:\n bad", "bad", true},
        {"", "1234567", false},                        // seven digits in a row
        {"", "123456", true},
        {"", "123-456 7", false},                      // others don't break the run
        {"", "123456a7", true},                        // a letter does
        {"", "", true},
        {"flt_g:\nab", "a\xe9" "b", false},          // G keeps only ASCII letters and digits
        {"flt_a:\n\xe9t\xe9", std::string("\xc9T\xc9"), false},  // Latin-1 capitals lower too
    };
    for (const auto& k : cases) {
        // A new fixture for each row, since readFilters appends to the lists and entries of
        // earlier rows would otherwise still apply.
        GameFixture g;
        g.m.net.readFilters(k.filters);
        EXPECT_EQ(g.m.net.nameAllowed(k.text), k.ok) << "[" << k.filters << "] " << k.text;
    }
}

TEST(WordFilter, ParsesSectionsAndLineEnds) {
    // The same content with LF, CRLF and CR line ends. The blank line after g2 must add no empty
    // entry, "flt_a: x" must count as a header despite the text behind it, and the CR body shows
    // that the last line needs no line end.
    GameFixture lf, crlf, cr;
    lf.m.net.readFilters("a1\nflt_g:\ng1\ng2\n\nflt_w:\nw1\nflt_a: x\na2\n");
    crlf.m.net.readFilters("a1\r\nflt_g:\r\ng1\r\ng2\r\n\r\nflt_w:\r\nw1\r\nflt_a: x\r\na2\r\n");
    cr.m.net.readFilters("a1\rflt_g:\rg1\rg2\r\rflt_w:\rw1\rflt_a: x\ra2");
    for (Main* m : {&lf.m, &crlf.m, &cr.m}) {
        EXPECT_EQ(m->net.filter_anywhere, (std::vector<std::string>{"a1", "a2"}));
        EXPECT_EQ(m->net.filter_joined, (std::vector<std::string>{"g1", "g2"}));
        EXPECT_EQ(m->net.filter_words, (std::vector<std::string>{"w1"}));
    }
    lf.m.net.readFilters("");  // an empty body changes nothing
    lf.m.net.readFilters("flt_w:\nw2");  // later files append
    EXPECT_EQ(lf.m.net.filter_words, (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(lf.m.net.filter_anywhere.size(), 2u);
}

TEST(WordFilter, DownloadsFromTheContentHostOnly) {
    {
        GameFixture g;  // the default build has no content host
        g.frame(1000);
        EXPECT_TRUE(g.fp.http_requests.empty());
    }
    GameFixture g;
    g.m.net.content_host = "127.0.0.1:8080";
    g.m.net.loadWordFilters();
    // The fake platform stores the request instead of sending it, and the test plays the server by
    // calling done with a reply.
    ASSERT_EQ(g.fp.http_requests.size(), 1u);
    EXPECT_EQ(g.fp.http_requests[0].url, "http://127.0.0.1:8080/filters.txt");
    HttpReply fail;
    // ok keeps its default here. The body holds a valid list on purpose, so an empty filter_words
    // shows that the body of a failed reply is not parsed.
    fail.status = 404;
    fail.body = "flt_w:\nnot used";
    g.fp.http_requests[0].done(fail);
    EXPECT_TRUE(g.m.net.filter_words.empty());
    EXPECT_NE(std::find(g.fp.log_lines.begin(), g.fp.log_lines.end(), "status 404"), g.fp.log_lines.end());

    g.m.net.loadWordFilters();
    HttpReply ok;
    ok.ok = true;
    ok.status = 200;
    ok.body = "flt_w:\nbad";
    g.fp.http_requests[1].done(ok);
    EXPECT_FALSE(g.m.net.nameAllowed("so bad"));
}

// The platform still holds the reply callback after Main is destroyed, so the callback must notice
// this before it touches Main. A failed reply to a living Main logs its status, so an unchanged
// line count shows that it returned before that.
TEST(WordFilter, ReplyAfterMainIsGoneDoesNothing) {
    FakePlatform fp;
    Shell shell{fp};
    auto m = newTestMain(fp, shell);
    m->net.content_host = "127.0.0.1:1";
    m->net.loadWordFilters();
    m.reset();
    size_t lines = fp.log_lines.size();
    fp.http_requests.at(0).done(HttpReply{});
    EXPECT_EQ(fp.log_lines.size(), lines);
}

// ---- server directory ----------------------------------------------------

using Rec = peer::DirEntry;

// The producer's side of the directory code: the inverse of readDirectory.
std::string encodeDirectory(const std::vector<Rec>& recs, int inc) { return peer::directoryText(recs, inc); }

TEST(Directory, DecodesRecordsWithTheShiftSetting) {
    // The first two records share an address and a cluster but not a port, so they must become two
    // servers and one address. The third uses large values, with a port above 16777215, which must
    // come through unclipped.
    const std::vector<Rec> recs = {{{10, 0, 0, 1}, 443, 1000, 3},
                                   {{10, 0, 0, 1}, 444, 0, 3},
                                   {{192, 168, 255, 7}, 16777215 + 10, 16777215, 200}};
    for (int inc : {0, 7, 25, 33}) {
        ScriptFixture f;
        f.m.net.directory_shift = inc;
        // Reading the directory starts a probe for each of the two clusters, and each probe draws
        // a random number to pick its address.
        f.fp.queue_random({0.0, 0.0});
        f.m.net.readDirectory(encodeDirectory(recs, inc));
        ASSERT_EQ(f.m.net.servers.size(), 3u) << inc;
        const Server& s = *f.m.net.servers[0];
        EXPECT_EQ(s.address, "10.0.0.1");
        EXPECT_EQ(s.port, 443);
        EXPECT_EQ(s.activity, 1000);
        // The weight is the activity plus 5, so an idle server can still be picked. Here that is
        // 1000 + 5, and the idle second server adds 0 + 5, which makes the cluster's sum 1010.
        EXPECT_EQ(s.weight, 1005);
        EXPECT_EQ(s.cluster_number, 3);
        EXPECT_EQ(f.m.net.servers[2]->address, "192.168.255.7");
        EXPECT_EQ(f.m.net.servers[2]->port, 16777225);
        EXPECT_EQ(f.m.net.servers[2]->activity, 16777215);
        ASSERT_TRUE(f.m.net.clusters[3]);
        EXPECT_EQ(s.cluster, f.m.net.clusters[3].get());
        EXPECT_EQ(f.m.net.clusters[3]->servers.size(), 2u);
        EXPECT_EQ(f.m.net.clusters[3]->weight_sum, 1005 + 5);
        EXPECT_EQ(f.m.net.clusters[3]->addresses, std::vector<std::string>{"10.0.0.1"});
        // clusters is indexed by cluster number and has null slots for unused numbers, so code
        // that walks it must test each slot. Only 3 and 200 are filled here.
        int n = 0;
        for (auto& c : f.m.net.clusters) n += c != nullptr;
        EXPECT_EQ(n, 2);
    }
}

TEST(Directory, IgnoresTrailingPartsAndSkipsSpoiltRecords) {
    const std::vector<Rec> two = {{{1, 2, 3, 4}, 100, 50, 0}, {{5, 6, 7, 8}, 200, 50, 1}};
    std::string full = encodeDirectory(two, 0);
    // The text starts with one leading character, followed by two characters for each byte.
    // Cutting two characters from the end therefore costs the last record, while an odd extra
    // character or part of a third record changes nothing. An unreadable half spoils just its own
    // record, so the second one is still found.
    struct Case { std::string text; size_t servers; };
    std::string spoilt = full;
    spoilt[3] = 'z';  // a half of 25 in the first record
    for (const auto& k : {Case{full.substr(0, full.size() - 2), 1}, Case{full + "b", 2},
                          Case{full + encodeDirectory({two[0]}, 0).substr(1, 21), 2}, Case{spoilt, 1},
                          Case{"a", 0}, Case{"a\xff\x80\x01 zz", 0}}) {
        ScriptFixture f;
        f.m.net.readDirectory(k.text);
        EXPECT_EQ(f.m.net.servers.size(), k.servers) << k.text;
    }
    ScriptFixture f;
    f.m.net.readDirectory(full);
    f.m.net.readDirectory("");  // nothing changes
    EXPECT_EQ(f.m.net.servers.size(), 2u);
}

TEST(Directory, StartsOneProbePerClusterToARandomAddress) {
    ScriptFixture f;
    f.m.net.ping_port = 4321;
    f.fp.queue_random({0.6, 0.1});  // cluster 2 picks its second address, cluster 9 its only one
    f.m.net.readDirectory(encodeDirectory({{{1, 1, 1, 1}, 100, 0, 2}, {{2, 2, 2, 2}, 100, 0, 2},
                                   {{1, 1, 1, 1}, 101, 0, 2}, {{3, 3, 3, 3}, 100, 0, 9}}, 0));
    EXPECT_EQ(f.m.net.clusters[2]->addresses, (std::vector<std::string>{"1.1.1.1", "2.2.2.2"}));
    ASSERT_EQ(f.fp.socks.size(), 2u);
    EXPECT_EQ(f.fp.socks[0]->host, "2.2.2.2");
    EXPECT_EQ(f.fp.socks[1]->host, "3.3.3.3");
    // Probes go to the shared ping port and not to the port of a game server.
    EXPECT_EQ(f.fp.socks[0]->port, 4321);
    EXPECT_TRUE(f.m.net.clusters[2]->probe && f.m.net.clusters[9]->probe);
}

TEST(Directory, ProbeTakesThreePingTimes) {
    ScriptFixture f;
    f.m.net.readDirectory(encodeDirectory({{{1, 1, 1, 1}, 100, 0, 4}}, 0));
    auto& s = *f.fp.socks.at(0);
    Cluster& c = *f.m.net.clusters[4];
    f.fp.now_ms = 5000;
    s.up();
    // The connection coming up sends the first ping at 5000. Each pong stores the time since its
    // ping and sends the next one, so the pongs at 5030, 5080 and 5120 give 30, 50 and 40.
    EXPECT_EQ(s.written, (Bytes{0, 0, 0, 1, 112}));
    f.fp.now_ms += 30;
    s.deliver(packet4({113}));  // not a pong: ignored
    s.deliver(packet4({112}));
    f.fp.now_ms += 50;
    s.deliver(packet4({112}));
    // Three pings of five bytes. The third pong ends the probe instead of sending a fourth, so the
    // size is the same at the end.
    EXPECT_EQ(s.written.size(), 15u);
    f.fp.now_ms += 40;
    s.deliver(packet4({112}));
    EXPECT_EQ(c.ping_times, (std::vector<double>{30, 50, 40}));
    EXPECT_FALSE(c.probe);
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.written.size(), 15u);
}

TEST(Directory, StaleProbeClosesItself) {
    ScriptFixture f;
    std::string dir = encodeDirectory({{{1, 1, 1, 1}, 100, 0, 4}}, 0);
    f.m.net.readDirectory(dir);
    // Holds the first probe's socket so that it can still be examined after the second directory
    // has replaced the clusters.
    auto old = f.fp.socks.at(0);
    f.m.net.readDirectory(dir);  // a new directory: the old probe has no cluster any more
    EXPECT_TRUE(old->closed);
    EXPECT_EQ(f.fp.socks.size(), 2u);
    EXPECT_TRUE(f.m.net.clusters[4]->ping_times.empty());
}

TEST(Directory, LoadsFromTheContentHost666msAfterStart) {
    GameFixture g;
    g.m.net.content_host = "127.0.0.1:8080";
    // The frame time adds up: nothing is requested at 665 ms, and one more millisecond reaches
    // 666.
    g.frame(665);
    EXPECT_TRUE(g.fp.http_requests.empty());
    g.frame(1);
    ASSERT_EQ(g.fp.http_requests.size(), 1u);
    EXPECT_EQ(g.fp.http_requests[0].url, "http://127.0.0.1:8080/i33628.txt");
}

// ---- server choice -------------------------------------------------------

// A directory of clusters with their ping times set, and no probes running.
void setup(ScriptFixture& f, const std::vector<Rec>& recs, const std::map<int, std::vector<double>>& times) {
    f.m.net.readDirectory(encodeDirectory(recs, 0));
    // Times are set after the directory is read, because reading it creates the clusters. A
    // cluster missing from times keeps its probe and has no ping times.
    for (auto& [n, t] : times) {
        f.m.net.clusters[static_cast<size_t>(n)]->ping_times = t;
        f.m.net.clusters[static_cast<size_t>(n)]->probe.reset();
    }
    // Drops random numbers the probes did not use, so that a test's own queue begins with the
    // choice. Tests must therefore queue their draws after calling this.
    f.fp.scripted.clear();
}

TEST(ServerChoice, BestClusterByScoreHigherNumberWinsTies) {
    ScriptFixture f;
    setup(f, {{{1, 0, 0, 1}, 100, 0, 1}, {{1, 0, 0, 2}, 100, 0, 2}, {{1, 0, 0, 5}, 100, 0, 5},
              {{1, 0, 0, 6}, 100, 0, 6}},
          {{1, {40}}, {2, {35}}, {5, {35}}, {6, {30, 50, 40}}});
    f.m.net.clusters[6]->ping_times = {40, 60, 50};  // 47.5: not the best
    // Clusters 2 and 5 tie at 35 and beat 40 and 47.5, and the higher number wins. One draw is
    // queued for the weighted pick inside the winning cluster, which has a single server.
    f.fp.queue_random({0.5});
    EXPECT_EQ(f.m.net.chooseServer()->address, "1.0.0.5");
    EXPECT_TRUE(f.logged("cluster 2 ping time: 35"));
    EXPECT_TRUE(f.logged("cluster 6 ping time: 47.5"));
    EXPECT_EQ(f.m.net.clusters[1]->servers[0]->ping_score, 40);

    // The score of three times lies below their mean: 30, 50 and 40 average 40 but score 37.5.
    // That is what lets cluster 6 beat cluster 5 at 38; with the plain mean it would lose.
    f.m.net.clusters[6]->ping_times = {30, 50, 40};
    f.m.net.clusters[2]->ping_times = {45};
    f.m.net.clusters[5]->ping_times = {38};
    f.fp.queue_random({0.5});
    EXPECT_EQ(f.m.net.chooseServer()->address, "1.0.0.6");
    EXPECT_TRUE(f.logged("cluster 6 ping time: 37.5"));
}

TEST(ServerChoice, WeightedPickAndTainting) {
    // Weights 10, 30, 60: ranges from 0, 0.1 and 0.4.
    const std::vector<Rec> recs = {{{1, 0, 0, 0}, 100, 5, 0}, {{1, 0, 0, 1}, 100, 25, 0}, {{1, 0, 0, 2}, 100, 55, 0}};
    // left is the number of draws that must remain unused, which shows how many tries were made.
    // The share of a tainted server passes to the nearest untainted one before it: 0.9 falls to
    // server 2 and goes to 1. With server 0 tainted, 0.05 has nobody before it, so the try fails
    // and 0.5 is drawn, leaving 0.7.
    struct Case { std::vector<bool> tainted; std::vector<double> draws; std::string ip; size_t left; };
    for (const auto& k : {Case{{0, 0, 0}, {0.05}, "1.0.0.0", 0}, Case{{0, 0, 0}, {0.0}, "1.0.0.0", 0},
                          Case{{0, 0, 0}, {0.2}, "1.0.0.1", 0}, Case{{0, 0, 0}, {0.99}, "1.0.0.2", 0},
                          Case{{0, 1, 0}, {0.2}, "1.0.0.0", 0},     // the tainted share goes to the first
                          Case{{0, 0, 1}, {0.9}, "1.0.0.1", 0},
                          Case{{1, 0, 0}, {0.05, 0.5, 0.7}, "1.0.0.2", 1},  // first try fails
                          Case{{1, 1, 0}, {0.3, 0.2, 0.45}, "1.0.0.2", 0}}) {
        ScriptFixture f;
        setup(f, recs, {{0, {20}}});
        for (size_t i = 0; i < 3; ++i) f.m.net.clusters[0]->servers[i]->tainted = k.tainted[i];
        f.fp.queue_random(k.draws);
        EXPECT_EQ(f.m.net.chooseServer()->address, k.ip) << k.draws[0];
        EXPECT_EQ(f.fp.scripted.size(), k.left);
        // The range starts come from the weights alone, 10 of 100 here, and tainting does not move
        // them.
        EXPECT_DOUBLE_EQ(f.m.net.clusters[0]->servers[1]->choice_start, 0.1);
    }
}

TEST(ServerChoice, FallbackAfterFiftyFailedTries) {
    ScriptFixture f;
    setup(f, {{{1, 0, 0, 1}, 300, 50, 1}, {{1, 0, 0, 2}, 200, 50, 2}, {{1, 0, 0, 3}, 100, 10, 2}},
          {{1, {10}}, {2, {20}}});
    // Cluster 1 has the best score, and its only server is now tainted, so each weighted try fails
    // whatever number is drawn.
    f.m.net.clusters[1]->servers[0]->tainted = true;
    // 50 draws for the weighted tries, then the fallback's random server:
    // port order is .3, .2, .1; the draw picks .3, bettered by .2 (score 20, busy).
    std::vector<double> draws(50, 0.5);
    draws.push_back(0.1);
    f.fp.queue_random(draws);
    EXPECT_EQ(f.m.net.chooseServer()->address, "1.0.0.2");
    // An empty queue shows that exactly 51 or more numbers were asked for: the 50 tries and the
    // fallback's pick. That pick is 0.1 * 3 = 0.3, index 0.
    EXPECT_TRUE(f.fp.scripted.empty());
    EXPECT_EQ(f.m.net.servers[0]->port, 100);  // the servers sorted by port

    // When the random one has a better score than every candidate, it stays, tainted or not.
    draws.back() = 0.9;
    // Now 0.9 * 3 = 2.7 gives index 2, the tainted server on port 300. Its score of 10 beats the
    // 20 of the busy candidate, so nothing replaces it.
    f.fp.queue_random(draws);
    EXPECT_EQ(f.m.net.chooseServer()->address, "1.0.0.1");
}

TEST(ServerChoice, NoPingTimesTakesTheLowestPortUntaintedBusyServer) {
    ScriptFixture f;
    EXPECT_EQ(f.m.net.chooseServer(), nullptr);  // no directory, no choice
    setup(f, {{{1, 0, 0, 5}, 500, 10, 0}, {{1, 0, 0, 3}, 300, 50, 1}, {{1, 0, 0, 4}, 400, 50, 2},
              {{1, 0, 0, 6}, 600, 50, 0}},
          {});
    f.m.net.servers[1]->tainted = true;
    // With four servers these draws start the fallback at index 0, 1, 2 and 3 in turn. The result
    // must not depend on that start, since all the scores are equal.
    for (double d : {0.0, 0.3, 0.6, 0.99}) {
        f.fp.queue_random({d});
        Server* s = f.m.net.chooseServer();
        EXPECT_EQ(s->address, "1.0.0.4") << d;
        for (auto& p : f.m.net.servers) EXPECT_EQ(p->ping_score, 9999999);
    }
}

// ---- connecting ----------------------------------------------------------

// A directory of game servers on 127.0.0.1 ports; pings go to `ping_port`.
Bytes loginOf(uint8_t skin, const std::string& nick) {
    // The nickname's bytes follow the skin directly, with no length or terminator. An empty one
    // gives three payload bytes, seven with the header, which is the count the tests read from the
    // peer.
    Bytes p{115, 7, skin};
    p.insert(p.end(), nick.begin(), nick.end());
    return packet4(p);
}

TEST(Connect, WaitsForTheDirectoryThenLogsIn) {
    GameFixture g;
    Peer game;
    // Nobody listens there, so the probe cannot produce ping times and the choice has to use the
    // fallback.
    g.m.net.ping_port = refusedPort();
    g.fp.store_map["snakercv"] = "12";
    g.m.net.connect();  // the play button, before the directory
    EXPECT_TRUE(g.m.net.waiting_for_servers);
    EXPECT_FALSE(g.m.net.game_socket);
    // Frames without a directory must leave the request waiting and open no socket. The first
    // frame after the directory is read carries it out.
    g.frame(16);
    g.frame(16);
    EXPECT_FALSE(g.m.net.game_socket);

    g.m.net.readDirectory(loopbackDirectory({{game.port, 100}}));
    g.fp.queue_random({0.0});  // the fallback's random server (no ping times yet)
    g.frame(16);
    ASSERT_TRUE(g.m.net.game_socket);
    EXPECT_FALSE(g.m.net.waiting_for_servers);
    EXPECT_TRUE(g.m.net.connecting);
    EXPECT_EQ(g.m.net.connect_start_time, g.fp.now_ms);
    EXPECT_NE(std::find(g.fp.log_lines.begin(), g.fp.log_lines.end(),
                        "connection to 127.0.0.1 on port " + std::to_string(game.port) + " (cluster 0)"),
              g.fp.log_lines.end());
    // Set to a value other than zero, so that the reset done when the connection comes up can be
    // seen.
    g.m.screens.game_fade = 1;
    int fd = game.accept(g.fp);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Peer::recv(g.fp, fd, 7), loginOf(12, ""));
    EXPECT_EQ(g.m.screens.game_fade, 0);  // showGame
}

TEST(Connect, ProbesMeasurePingOnLoopback) {
    GameFixture g;
    Peer probe;
    g.m.net.ping_port = probe.port;
    g.m.net.readDirectory(loopbackDirectory({{1000, 100}}));
    int fd = probe.accept(g.fp);
    ASSERT_GE(fd, 0);
    Cluster& c = *g.m.net.clusters[0];
    for (double ms : {12.0, 20.0, 16.0}) {
        ASSERT_EQ(Peer::recv(g.fp, fd, 5), (Bytes{0, 0, 0, 1, 112}));
        // Ping times are measured with the fake clock, so moving it between the ping and the pong
        // gives exact results even though the sockets are real.
        g.fp.now_ms += ms;
        Peer::send(g.fp, fd, packet4({112}));
        size_t n = c.ping_times.size();
        ASSERT_TRUE(pump(g.fp, [&] { return c.ping_times.size() > n; }));
    }
    EXPECT_EQ(c.ping_times, (std::vector<double>{12, 20, 16}));
    EXPECT_FALSE(c.probe);
    EXPECT_TRUE(Peer::closedByClient(g.fp, fd));
}

TEST(Connect, RefusingServerIsTaintedAfter2700msAndAnotherTried) {
    GameFixture g;
    Peer good;
    int bad = refusedPort();
    // No ping times: the fallback prefers the busy server (activity above 20).
    g.listLoopbackServers({{good.port, 10}, {bad, 50}});
    g.fp.queue_random({0.0});
    g.m.net.connect();
    auto first = g.m.net.game_socket;
    EXPECT_EQ(g.m.net.current_server->port, bad);
    // A refused socket closes at once, but the attempt stays open: connecting remains true and the
    // server is replaced only when the time is up. At exactly 2700 ms the old socket is still in
    // place, and one millisecond later it is replaced.
    ASSERT_TRUE(pump(g.fp, [&] { return !first->hooked; }));  // refused: error, then close
    EXPECT_TRUE(g.m.net.connecting);
    EXPECT_FALSE(g.m.net.connected);
    g.frame(2700);
    EXPECT_EQ(g.m.net.game_socket, first);

    // Now only the quiet one is left; the random draw picks it in port order.
    g.fp.queue_random({good.port < bad ? 0.0 : 0.9, 0.5});  // server, then the login's skin 4
    g.frame(1);
    EXPECT_TRUE(g.m.net.current_server != nullptr && g.m.net.current_server->port == good.port);
    EXPECT_NE(g.m.net.game_socket, first);
    EXPECT_EQ(g.m.net.connect_start_time, g.fp.now_ms);
    for (auto& s : g.m.net.servers) EXPECT_EQ(s->tainted, s->port == bad);
    int fd = good.accept(g.fp);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Peer::recv(g.fp, fd, 7), loginOf(4, ""));
}

TEST(Connect, SilentServerTimesOutAndItsOldSocketIsIgnored) {
    GameFixture g;
    Peer a, b;
    // Both servers are equally busy, so the lower port is chosen first. The system assigns the
    // ports, so the test has to work out which peer will be called.
    int lo = std::min(a.port, b.port), hi = std::max(a.port, b.port);
    Peer& first_peer = a.port == lo ? a : b;
    g.listLoopbackServers({{lo, 50}, {hi, 50}});
    // One number for the choice of server and one for the skin in the login, as no skin is stored.
    // The same pair is queued again for the second attempt.
    g.fp.queue_random({0.0, 0.3});
    g.m.net.connect();
    auto old = g.m.net.game_socket;
    int fd = first_peer.accept(g.fp);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(pump(g.fp, [&] { return old->did_connect; }));
    Peer::recv(g.fp, fd, 7);  // the login

    g.fp.queue_random({0.0, 0.3});
    g.frame(2701);
    EXPECT_TRUE(g.m.net.servers[0]->tainted);
    EXPECT_NE(g.m.net.game_socket, old);
    EXPECT_EQ(g.m.net.current_server->port, hi);
    EXPECT_FALSE(old->hooked);
    EXPECT_TRUE(Peer::closedByClient(g.fp, fd));
    // A close reported by the old socket does not touch the new game.
    g.m.net.connected = true;
    old->close();
    EXPECT_TRUE(g.m.net.connected);
}

TEST(Connect, ServerClosingAConnectedGameClearsConnected) {
    GameFixture g;
    Peer game;
    g.listLoopbackServers({{game.port, 50}});
    g.m.net.connect();
    int fd = game.accept(g.fp);
    ASSERT_TRUE(pump(g.fp, [&] { return g.m.net.game_socket->did_connect; }));
    g.m.net.connected = true;  // as the set-up message does
    g.m.net.connecting = false;
    g.m.playing = true;
    // Keeps the socket alive after the game lets go of it, so that close can be called on it once
    // more.
    auto s = g.m.net.game_socket;
    ::close(fd);
    // The descriptor has just been closed by hand, so the peer's list must no longer hold it.
    game.conns.clear();
    ASSERT_TRUE(pump(g.fp, [&] { return !g.m.net.connected; }));
    EXPECT_FALSE(g.m.net.game_socket);  // resetGame dropped it
    EXPECT_FALSE(g.m.playing);
    s->close();  // a repeated close is harmless
    EXPECT_FALSE(g.m.net.connected);
}

TEST(Connect, ThirdPingWhileWaitingDelaysTheConnect1300ms) {
    ScriptFixture f;
    // Called before there is a directory, so the request waits. This matters because the third
    // pong sets the ready time for a waiting request.
    f.m.net.connect();
    f.m.net.readDirectory(encodeDirectory({{{1, 1, 1, 1}, 100, 50, 0}}, 0));
    auto& s = *f.fp.socks.at(0);
    s.up();
    for (int i = 0; i < 3; ++i) s.deliver(packet4({112}));
    EXPECT_EQ(f.m.net.servers_ready_time, f.fp.now_ms + 1300);
    // The connect needs the clock to be past the ready time, so at exactly 1300 ms there is still
    // no game socket and the next millisecond opens it.
    f.frame(1300);
    EXPECT_FALSE(f.m.net.game_socket);
    f.fp.queue_random({0.5});
    f.frame(1);
    ASSERT_TRUE(f.m.net.game_socket);
    EXPECT_EQ(f.fp.socks.back()->host, "1.1.1.1");
    EXPECT_EQ(f.fp.socks.back()->port, 100);
}

TEST(Connect, PingEvery300msWhileConnectedOneAtATime) {
    ScriptFixture f;
    f.m.net.readDirectory(encodeDirectory({{{1, 1, 1, 1}, 100, 50, 0}}, 0));
    f.m.net.clusters[0]->probe.reset();
    f.m.net.connect();
    auto& s = *f.fp.socks.back();
    s.up();
    // Coming up has already written the login. Clearing it lets the sizes below count pings alone,
    // five bytes for each.
    s.written.clear();
    f.frame(400);
    EXPECT_TRUE(s.written.empty());  // not connected yet
    f.m.net.connected = true;
    f.frame(16);
    EXPECT_EQ(s.written, (Bytes{0, 0, 0, 1, 112}));
    EXPECT_TRUE(f.m.clock.ping_out);
    EXPECT_EQ(f.m.clock.last_ping_time, f.fp.now_ms);
    f.frame(400);
    EXPECT_EQ(s.written.size(), 5u);  // the pong has not come
    f.m.clock.ping_out = false;
    // From the expected byte, a server of this version is sent 251 as its ping instead of 112. The
    // packet still takes five bytes, which brings the total to ten.
    f.m.net.protocol_version = 5;
    f.frame(16);
    EXPECT_EQ(s.written.size(), 10u);
    EXPECT_EQ(s.written.back(), 251);
    f.m.clock.ping_out = false;
    f.frame(100);
    EXPECT_EQ(s.written.size(), 10u);  // 300 ms have not passed
    // By the next check 400 ms have passed and no pong is outstanding, so choosing a skin is the
    // one thing that holds the ping back.
    f.m.screens.choosing_skin = true;
    f.frame(300);
    EXPECT_EQ(s.written.size(), 10u);
}

// ---- login message -------------------------------------------------------

TEST(Login, NicknameAndSkin) {
    // The stored number is cut to a byte: 300 - 256 = 44, and -1 becomes 255. When it is missing,
    // not a number or not in canonical form, the skin is the draw times nine, rounded down: 0.5
    // gives 4 and 0.999 gives 8. sent is what goes out, kept is what own_nick holds, and they
    // differ when the filter refuses the name.
    struct Case { std::string stored, nick; std::vector<double> draws; uint8_t skin; std::string sent, kept; };
    const std::string n30 = "abcdefghijklmnopqrstuvwxyz1234";
    const Case cases[] = {
        {"12", "Nickname", {}, 12, "", ""},
        {"12", n30, {}, 12, n30.substr(0, 24), n30.substr(0, 24)},
        {"300", "1234567", {}, 44, "", "1234567"},  // the filter refuses: empty sent, kept as typed
        {"-1", "123456", {}, 255, "123456", "123456"},
        {"abc", "me", {0.5}, 4, "me", "me"},
        {"", "me", {0.999}, 8, "me", "me"},
        {"012", "me", {0.0}, 0, "me", "me"},  // not canonical
    };
    for (const auto& k : cases) {
        GameFixture g;
        // An empty string in the table stands for a key that is absent from the store, not for one
        // with an empty value.
        if (!k.stored.empty()) g.fp.store_map["snakercv"] = k.stored;
        g.fp.queue_random(k.draws);
        Bytes out;
        g.m.net.loginMessage(k.nick, out);
        Bytes want{115, 7, k.skin};
        want.insert(want.end(), k.sent.begin(), k.sent.end());
        EXPECT_EQ(out, want) << k.stored << " " << k.nick;
        EXPECT_EQ(g.m.net.own_nick, k.kept);
    }
}

}  // namespace
