// The fleet's day's longest in a real PostgreSQL: arenas on loopback sharing
// one row per day, taken only by a longer snake, heard of by every arena's
// players, its victory message written only by its holder, and kept while
// the database is away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/sv_records.hpp"
#include "server/sv_server.hpp"
#include "server/sv_test_commands.hpp"
#include "support/blocking_client.hpp"
#include "support/postgres_server.hpp"
#include "support/server_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Waits (at most `ms`) for `ok`, looking every 20 ms.
bool eventually(const std::function<bool()>& ok, int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!ok()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A player on one arena: logs in, then reads what the server says.
struct Player : BlockingClient {
    int header_width = 4;
    std::vector<uint8_t> buf;
    std::string nick;

    bool join(int port, const std::string& name) {
        nick = name;
        asio::error_code ec;
        s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        if (ec) return false;
        std::vector<uint8_t> p = {115, 7, 0};
        p.insert(p.end(), name.begin(), name.end());
        auto pk = protocol::packet(p, header_width);
        asio::write(s, asio::buffer(pk), ec);
        std::vector<uint8_t> a;
        if (!next(a, 5000) || a.size() < 3 || a[2] != 'a') return false;
        header_width = 2;
        return true;
    }
    bool next(std::vector<uint8_t>& m, int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (takePacket(buf, header_width, m)) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || !readInto(buf, static_cast<int>(left))) return false;
        }
    }
    void say(const std::string& text) {
        std::vector<uint8_t> p = {255, 'v'};
        p.insert(p.end(), text.begin(), text.end());
        auto pk = protocol::packet(p, header_width);
        asio::error_code ec;
        asio::write(s, asio::buffer(pk), ec);
    }
    // The day's longest as this player was last told, waiting (at most `ms`)
    // until it names `who` with the message `msg`.
    // [u16 ts]['m'][u24 parts][u24 fullness][u8 name length][name][message]
    bool toldLongest(const std::string& who, const std::string& msg, int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        std::vector<uint8_t> m;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || !next(m, static_cast<int>(left))) return false;
            if (m.size() < 10 || m[2] != 'm') continue;
            size_t n = m[9];
            if (m.size() < 10 + n) continue;
            std::string name(m.begin() + 10, m.begin() + 10 + static_cast<ptrdiff_t>(n));
            std::string text(m.begin() + 10 + static_cast<ptrdiff_t>(n), m.end());
            if (name == who && text == msg) return true;
        }
    }
    // The end of this player's game: 1 when it holds the day's longest.
    int ended(int ms) {
        std::vector<uint8_t> m;
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || !next(m, static_cast<int>(left))) return -1;
            if (m.size() >= 4 && m[2] == 'v') return m[3];
        }
    }
};

// Arenas sharing one database of a PostgreSQL of the test's own.
struct FleetRecords : ::testing::Test {
    static inline PostgresServer* pg = nullptr;
    std::string db;
    std::mutex mu;
    std::vector<std::string> lines;  // every arena's log

    static void SetUpTestSuite() { pg = new PostgresServer(); }
    static void TearDownTestSuite() {
        delete pg;
        pg = nullptr;
    }
    void SetUp() override {
        if (!pg->ok()) GTEST_SKIP() << "skipped: " << pg->why_not;
        db = "t" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : db) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
        db = db.substr(0, 60);
        pg->sql("CREATE DATABASE " + db);
    }
    std::unique_ptr<sv::GameServer> arena(const std::string& name) {
        return startTestServer([&](sv::ServerConfig& c) {
            c.records_url = pg->url(db);
            c.log = true;
            c.log_sink.out = [this, name](const std::string& l) {
                std::lock_guard<std::mutex> g(mu);
                lines.push_back(name + ": " + l.substr(l.find(": ") + 2));  // past "kriddle-server: "
            };
        });
    }
    std::string dump() {
        std::lock_guard<std::mutex> g(mu);
        std::string all;
        for (auto& l : lines) all += l + "\n";
        return all;
    }
    bool logged(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        for (auto& l : lines) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }
    std::string row(const std::string& day_sql = "to_char(now() at time zone 'UTC', 'YYYY-MM-DD')") {
        return pg->sql("SELECT convert_from(nick, 'SQL_ASCII') || '|' || len || '|' || convert_from(msg, 'SQL_ASCII') "
                       "FROM longest WHERE day = " + day_sql, db);
    }
    // A player on arena `a`; the snakes there are held still, so that none dies before a test says so.
    static bool join(Player& p, sv::GameServer& a, const std::string& nick) {
        bool ok = p.join(a.gamePort(), nick);
        a.call([](sv::World& w) {
            for (auto& s : w.snakes) s->frozen = true;
        });
        return ok;
    }
    static void die(sv::GameServer& a, const std::string& nick, int parts) {
        std::string said;
        a.call([&](sv::World& w) { said = sv::testCommand(w, "die " + nick + " " + std::to_string(parts)); });
        ASSERT_NE(said.find("died"), std::string::npos) << said;
    }
    static int length(sv::GameServer& a, int parts) {
        int n = 0;
        a.call([&](sv::World& w) { n = w.displayedLength(parts, 0); });
        return n;
    }
};

}  // namespace

// A record set on one arena reaches the players of another with its holder's
// message; a shorter snake elsewhere leaves it be, a longer one takes it.
// The name goes to the database as bytes, whatever it holds.
TEST_F(FleetRecords, ARecordReachesEveryArenaAndOnlyALongerSnakeTakesIt) {
    auto a = arena("a"), b = arena("b");
    const std::string ann = "an'n\");--";
    Player holder, watch_b, watch_a;
    ASSERT_TRUE(join(holder, *a, ann));
    ASSERT_TRUE(join(watch_b, *b, "watcher"));
    ASSERT_TRUE(join(watch_a, *a, "watcher2"));
    ASSERT_TRUE(eventually([&] { return logged("a: records: connected") && logged("b: records: connected"); }, 20000)) << dump();

    die(*a, ann, 40);
    EXPECT_EQ(holder.ended(3000), 1);
    ASSERT_TRUE(watch_b.toldLongest(ann, "", 10000));
    EXPECT_TRUE(eventually([&] { return row() == ann + "|" + std::to_string(length(*a, 40)) + "|"; }, 10000)) << row();

    holder.say("hello fleet");
    EXPECT_TRUE(watch_b.toldLongest(ann, "hello fleet", 10000));
    EXPECT_TRUE(eventually([&] { return row() == ann + "|" + std::to_string(length(*a, 40)) + "|hello fleet"; }, 10000));

    Player shorter, same, longer;
    ASSERT_TRUE(join(shorter, *b, "shorter"));
    die(*b, "shorter", 20);
    EXPECT_EQ(shorter.ended(3000), 0);
    ASSERT_TRUE(join(same, *b, "same"));
    die(*b, "same", 40);
    EXPECT_EQ(same.ended(3000), 0);  // a tie does not take it
    ASSERT_TRUE(join(longer, *b, "longer"));
    die(*b, "longer", 80);
    EXPECT_EQ(longer.ended(3000), 1);
    EXPECT_TRUE(watch_a.toldLongest("longer", "", 10000));
    EXPECT_TRUE(eventually([&] { return row() == "longer|" + std::to_string(length(*b, 80)) + "|"; }, 10000)) << row();
    EXPECT_EQ(pg->sql("SELECT count(*) FROM longest", db), "1");
}

// Two arenas each see a new longest at the same moment and each tells its
// own players; the database keeps the longer, every arena ends up showing it,
// and only its holder's victory message is written.
TEST_F(FleetRecords, TwoArenasRacingLeaveOneRecordTheLongerAndOnlyItsHolderWrites) {
    struct Case {
        int a_parts, b_parts;
    };
    for (Case c : {Case{30, 60}, Case{60, 30}}) {
        SCOPED_TRACE(std::to_string(c.a_parts) + " against " + std::to_string(c.b_parts));
        pg->sql("DELETE FROM longest", db);
        auto a = arena("a"), b = arena("b");
        Player pa, pb, watch_a, watch_b;
        ASSERT_TRUE(join(pa, *a, "alpha"));
        ASSERT_TRUE(join(pb, *b, "beta"));
        ASSERT_TRUE(join(watch_a, *a, "wa"));
        ASSERT_TRUE(join(watch_b, *b, "wb"));
        ASSERT_TRUE(eventually([&] { return logged("a: records: connected") && logged("b: records: connected"); }, 20000)) << dump();
        std::thread ta([&] { die(*a, "alpha", c.a_parts); });
        std::thread tb([&] { die(*b, "beta", c.b_parts); });
        ta.join();
        tb.join();
        bool a_wins = c.a_parts > c.b_parts;
        Player& winner = a_wins ? pa : pb;
        Player& loser = a_wins ? pb : pa;
        std::string win = a_wins ? "alpha" : "beta";
        int len = length(*a, std::max(c.a_parts, c.b_parts));
        EXPECT_EQ(winner.ended(3000), 1);
        EXPECT_EQ(loser.ended(3000), 1);  // it was the longest its arena knew of
        EXPECT_TRUE(eventually([&] { return row() == win + "|" + std::to_string(len) + "|"; }, 10000)) << row();
        EXPECT_TRUE(watch_a.toldLongest(win, "", 10000));
        EXPECT_TRUE(watch_b.toldLongest(win, "", 10000));

        loser.say("not mine to say");
        winner.say("mine");
        EXPECT_TRUE(watch_a.toldLongest(win, "mine", 10000));
        EXPECT_TRUE(watch_b.toldLongest(win, "mine", 10000));
        EXPECT_TRUE(eventually([&] { return row() == win + "|" + std::to_string(len) + "|mine"; }, 10000)) << row();
        // Its arena had heard of the winner already, so it refused the message itself.
        std::string lose = a_wins ? "beta" : "alpha";
        EXPECT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> g(mu);
            for (auto& l : lines) {
                std::string want = "victory message of \"" + lose + "\" refused: the title has passed on";
                if (l.size() >= want.size() && l.compare(l.size() - want.size(), want.size(), want) == 0) return true;
            }
            return false;
        }, 5000));
        {
            std::lock_guard<std::mutex> g(mu);
            lines.clear();
        }
    }
}

// A row the arena never heard of (written behind its back): its own
// player's claim takes it only when longer; otherwise the row and its
// holder's message stay, the claim's message is refused, and the arena
// learns whose the row is and tells its players.
TEST_F(FleetRecords, AClaimTakesTheRowOnlyWhenLongerThanTheOneItHolds) {
    struct Case {
        const char* nick;
        int parts;
        bool takes;
        const char* says;  // its victory message; empty: it leaves without one
    };
    for (Case c : {Case{"shorter", 40, false, ""}, Case{"equal", 50, false, "mine now"},
                   Case{"longer", 60, true, "mine now"}}) {
        SCOPED_TRACE(c.nick);
        pg->sql("DELETE FROM longest", db);
        auto a = arena("a");
        Player p, watch;
        ASSERT_TRUE(join(p, *a, c.nick));
        ASSERT_TRUE(join(watch, *a, "watch"));
        ASSERT_TRUE(eventually([&] { return logged("a: records: connected"); }, 20000));
        std::string len = std::to_string(length(*a, 50));
        pg->sql("INSERT INTO longest (day, len, sct, fam, nick, msg, claim) VALUES "
                "(to_char(now() at time zone 'UTC', 'YYYY-MM-DD'), " + len + ", 50, 0, 'held', 'held here', 'x/1')", db);
        die(*a, c.nick, c.parts);
        EXPECT_EQ(p.ended(3000), 1);  // as far as its arena knows
        if (*c.says) p.say(c.says);
        if (c.takes) {
            EXPECT_TRUE(eventually([&] { return row() == std::string(c.nick) + "|" + std::to_string(length(*a, c.parts)) + "|mine now"; }, 15000)) << row();
        } else {
            EXPECT_TRUE(watch.toldLongest("held", "held here", 15000));
            if (*c.says) EXPECT_TRUE(eventually([&] { return logged("refused"); }, 10000));
            EXPECT_EQ(row(), "held|" + len + "|held here");
        }
        std::lock_guard<std::mutex> g(mu);
        lines.clear();
    }
}

// A read of the day's row is on its way when a player of ours takes the
// title: the row it brings back is older than the claim and must not undo
// it. The read is held up by a lock on the table until the claim is made.
TEST_F(FleetRecords, AReadOnItsWayDoesNotUndoALaterClaim) {
    auto a = arena("a");
    Player p, watch;
    ASSERT_TRUE(join(p, *a, "mine"));
    ASSERT_TRUE(join(watch, *a, "watch"));
    ASSERT_TRUE(eventually([&] { return logged("a: records: connected"); }, 20000));
    const std::string today = "to_char(now() at time zone 'UTC', 'YYYY-MM-DD')";
    pg->sql("INSERT INTO longest (day, len, sct, fam, nick, msg, claim) VALUES (" + today + ", " +
            std::to_string(length(*a, 30)) + ", 30, 0, 'held', '', 'x/1')", db);
    std::string cmd = pg->bin + "/psql -X -q -h 127.0.0.1 -p " + std::to_string(pg->port) + " -U kriddle -d " + db +
                      " >/dev/null 2>&1";
    FILE* locker = popen(cmd.c_str(), "w");
    ASSERT_NE(locker, nullptr);
    std::fputs("BEGIN; LOCK TABLE longest IN ACCESS EXCLUSIVE MODE;\n", locker);
    std::fflush(locker);
    ASSERT_TRUE(eventually([&] {
        return pg->sql("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE "
                       "c.relname = 'longest' AND l.mode = 'AccessExclusiveLock' AND l.granted", db) == "1";
    }, 10000));
    pg->sql("SELECT pg_notify('longest', " + today + ")", db);  // another arena's news: the arena reads the row
    ASSERT_TRUE(eventually([&] {
        return pg->sql("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'kriddle-server' AND "
                       "wait_event_type = 'Lock'", db) == "1";
    }, 10000));
    die(*a, "mine", 60);
    EXPECT_EQ(p.ended(3000), 1);
    p.say("kept");
    std::fputs("COMMIT;\n", locker);
    pclose(locker);
    EXPECT_TRUE(eventually([&] { return row() == "mine|" + std::to_string(length(*a, 60)) + "|kept"; }, 10000)) << row();
    std::string shown;
    a->call([&](sv::World& w) { shown = w.longest.nick + "|" + w.longest.msg; });
    EXPECT_EQ(shown, "mine|kept");
}

// With the database away the arenas play on; the record set meanwhile is
// stored when it is back and reaches the other arena. One whose day has
// passed by then is dropped with a log line.
TEST_F(FleetRecords, ARecordSetWhileTheDatabaseIsAwayIsStoredWhenItIsBackUnlessItsDayHasPassed) {
    auto a = arena("a"), b = arena("b");
    Player pa, watch_a, watch_b;
    ASSERT_TRUE(join(pa, *a, "patient"));
    ASSERT_TRUE(join(watch_a, *a, "wa"));
    ASSERT_TRUE(join(watch_b, *b, "wb"));
    ASSERT_TRUE(eventually([&] { return logged("a: records: connected") && logged("b: records: connected"); }, 20000)) << dump();

    ASSERT_TRUE(pg->stop());
    ASSERT_TRUE(eventually([&] { return logged("a: records: no connection"); }, 10000));
    die(*a, "patient", 50);
    EXPECT_EQ(pa.ended(3000), 1);
    EXPECT_TRUE(watch_a.toldLongest("patient", "", 3000));  // its own arena is told at once
    uint64_t t0 = a->stats().ticks;
    std::vector<uint8_t> m;
    EXPECT_TRUE(watch_a.next(m, 3000));  // the game goes on
    EXPECT_TRUE(eventually([&] { return a->stats().ticks >= t0 + 10; }, 5000));
    pa.say("waited");

    ASSERT_TRUE(pg->start());
    EXPECT_TRUE(eventually([&] { return row() == "patient|" + std::to_string(length(*a, 50)) + "|waited"; }, 15000))
        << row();
    EXPECT_TRUE(watch_b.toldLongest("patient", "waited", 15000));

    // Yesterday's record, still waiting when the day turned.
    Player late;
    ASSERT_TRUE(join(late, *a, "late"));
    {
        std::lock_guard<std::mutex> g(mu);
        lines.clear();
    }
    ASSERT_TRUE(pg->stop());
    ASSERT_TRUE(eventually([&] { return logged("a: records: no connection"); }, 10000));
    auto day = std::make_shared<std::string>("2030-01-01");
    a->call([&](sv::World& w) { w.today = [day] { return *day; }; });
    die(*a, "late", 60);
    a->call([&](sv::World&) { *day = "2030-01-02"; });
    ASSERT_TRUE(pg->start());
    EXPECT_TRUE(eventually([&] { return logged("of 2030-01-01 (\"late\") was not stored: its day has passed"); }, 15000));
    EXPECT_EQ(row("'2030-01-01'"), "");
}

// A host name is looked up off the server's loop (libpq would look it up
// on the caller's thread) and the connection made to what it names.
TEST_F(FleetRecords, AHostNameIsLookedUpOffTheLoop) {
    auto a = startTestServer([&](sv::ServerConfig& c) {
        c.records_url = "postgresql://kriddle@localhost:" + std::to_string(pg->port) + "/" + db;
        c.log = true;
        c.log_sink.out = [this](const std::string& l) {
            std::lock_guard<std::mutex> g(mu);
            lines.push_back("a: " + l.substr(l.find(": ") + 2));
        };
    });
    EXPECT_TRUE(eventually([&] { return logged("a: records: connected to postgresql://kriddle@localhost:") ||
                                        logged("a: records: back: postgresql://kriddle@localhost:"); }, 20000))
        << dump();
}

// Passwords never reach a log line: the URL's user:password@, a password=
// parameter or a key=value password are masked, the rest kept.
TEST(FleetRecordsUrl, PasswordsAreMasked) {
    struct Case {
        const char* url;
        const char* shown;
    };
    for (Case c : {
             Case{"postgresql://kriddle:s3cret@db:5432/game", "postgresql://kriddle:***@db:5432/game"},
             Case{"postgres://u:p%40ss:w@10.0.0.4/game?sslmode=require", "postgres://u:***@10.0.0.4/game?sslmode=require"},
             Case{"postgresql://u@h/d?password=s3cret&sslmode=disable", "postgresql://u@h/d?password=***&sslmode=disable"},
             Case{"postgresql://u@h/d?sslmode=disable&password=s3cret", "postgresql://u@h/d?sslmode=disable&password=***"},
             Case{"host=db user=u password=s3cret dbname=game", "host=db user=u password=*** dbname=game"},
             Case{"host=db password = 'a b\\'c' dbname=game", "host=db password = *** dbname=game"},
             Case{"postgresql://u@h:5432/d", "postgresql://u@h:5432/d"},
             Case{"postgresql://h:5432/d", "postgresql://h:5432/d"},
             Case{"postgresql://mypassword@h/d", "postgresql://mypassword@h/d"},
         }) {
        EXPECT_EQ(sv::maskPassword(c.url), c.shown) << c.url;
    }
}

// A server with a password in its URL logs it masked, whether the URL is
// refused or the database cannot be reached, and its games go on.
TEST(FleetRecordsUrl, TheServerNeverLogsThePassword) {
    std::mutex mu;
    std::vector<std::string> lines;
    sv::ServerConfig c;
    c.game_port = 0;
    c.ping_port = 0;
    c.http_port = -1;
    c.records_url = "postgresql://kriddle:hunter2@127.0.0.1:1/game?connect_timeout=2";
    c.log = true;
    c.log_sink.out = [&](const std::string& l) {
        std::lock_guard<std::mutex> g(mu);
        lines.push_back(l);
    };
    {
        sv::GameServer s(c);
        std::string err;
        ASSERT_TRUE(s.open(err)) << err;
        s.startThread();
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> g(mu);
            return !lines.empty();
        }, 10000));
        uint64_t t0 = s.stats().ticks;
        EXPECT_TRUE(eventually([&] { return s.stats().ticks > t0 + 5; }, 5000));
        s.stop();
    }
    ASSERT_FALSE(lines.empty());
    for (auto& l : lines) {
        EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
    }
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("kriddle:***@127.0.0.1:1/") != std::string::npos; }))
        << lines[0];

    c.records_url = "postgresql://kriddle:hunter2@127.0.0.1:1/game?nonsense=1";
    sv::GameServer bad(c);
    std::string err;
    EXPECT_FALSE(bad.open(err));
    EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
    EXPECT_NE(err.find("***"), std::string::npos) << err;
}
