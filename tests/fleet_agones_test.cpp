// An arena on Agones, against a stand-in for the SDK server that follows
// its published REST API and records every call.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/sv_agones.hpp"
#include "server/sv_server.hpp"
#include "support/agones_sdk.hpp"
#include "support/fleet_support.hpp"
#include "support/redis_server.hpp"
#include "support/server_fixture.hpp"

namespace {

using namespace std::chrono_literals;

// How long a wait for the server's next call may take: a bound that only a
// failing test reaches, as each wait ends on the call it waits for.
constexpr int kWaitMs = 60000;

// The lifecycle calls so far, in order, health pings left out.
bool lifecycleIs(AgonesSdkStandIn& sdk, const std::vector<std::string>& want, int ms = kWaitMs) {
    return waitUntil([&] { return sdk.lifecycle() == want; }, ms);
}

std::string show(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += "\n  " + x;
    return s;
}

TEST(Agones, WhereAgonesSaysPlayersReachTheArena) {
    struct Case {
        const char* json;
        bool ok;
        const char* ip;
        int port;
    } cases[] = {
        {R"({"status":{"address":"10.1.2.3","ports":[{"name":"ping","port":81},{"name":"game","port":7311}]}})", true,
         "10.1.2.3", 7311},
        // No IPv4 in "address": the node's addresses, an external one first.
        {R"({"status":{"address":"node-1","addresses":[{"type":"InternalIP","address":"192.168.0.4"},
            {"type":"ExternalIP","address":"203.0.113.9"},{"type":"Hostname","address":"node-1"}],
            "ports":[{"name":"game","port":7000}]}})",
         true, "203.0.113.9", 7000},
        {R"({"status":{"address":"10.1.2.3","ports":[{"name":"ping","port":81}]}})", false, "", 0},
        {R"({"status":{"address":"","ports":[{"name":"game","port":7311}]}})", false, "", 0},
        {R"({"status":{"address":"10.1.2.3","ports":[{"name":"game","port":70000}]}})", false, "", 0},
        {R"({"status":{"address":"10.1.2.3","ports":[{"name":"game","port":"7311"}]}})", false, "", 0},
        {R"({"status":{"state":"Scheduled"}})", false, "", 0},
        {R"([1,2])", false, "", 0},
        {"not json", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string ip;
        int32_t port = 0;
        EXPECT_EQ(sv::agonesAddress(c.json, "game", ip, port), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(ip, c.ip);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(Agones, LifecycleFollowsThePlayersAndTheDrain) {
    AgonesSdkStandIn sdk;
    sdk.declareCounter("players", 0, 1000);
    auto started = std::chrono::steady_clock::now();
    ServerFixture f([&](sv::ServerConfig& c) {
        c.agones_port = sdk.port;
        c.world.max_players = 5;
        c.drain_seconds = 60;
    });
    std::vector<std::string> want = {"POST /ready", R"(PATCH /v1beta1/counters/players {"capacity":"5","count":"0"})"};
    ASSERT_TRUE(lifecycleIs(sdk, want)) << show(sdk.lifecycle());
    EXPECT_EQ(sdk.gameServerState(), "Ready");
    EXPECT_EQ(sdk.counter("players"), (std::pair<long long, long long>{0, 5}));

    // The first player allocates the arena; the second only counts.
    ArenaPlayer a, b;
    ASSERT_TRUE(a.join(f.srv->gamePort()));
    want.push_back("POST /allocate");
    want.push_back(R"(PATCH /v1beta1/counters/players {"capacity":"5","count":"1"})");
    ASSERT_TRUE(lifecycleIs(sdk, want)) << show(sdk.lifecycle());
    EXPECT_EQ(sdk.gameServerState(), "Allocated");
    ASSERT_TRUE(b.join(f.srv->gamePort()));
    want.push_back(R"(PATCH /v1beta1/counters/players {"capacity":"5","count":"2"})");
    ASSERT_TRUE(lifecycleIs(sdk, want)) << show(sdk.lifecycle());

    // Empty again: ready for another allocation.
    a.leave();
    b.leave();
    auto last = [&] { auto l = sdk.lifecycle(); return l.empty() ? std::string() : l.back(); };
    ASSERT_TRUE(waitUntil([&] { return last() == "POST /ready"; }, kWaitMs)) << show(sdk.lifecycle());
    EXPECT_EQ(sdk.counter("players").first, 0);
    EXPECT_EQ(sdk.gameServerState(), "Ready");

    // Health every 2 s while it ticks: they keep coming, never more than one
    // for each 2 s since the server started (the k-th is sent 2k s after its
    // start at the earliest, and arrives no sooner; a slow machine makes
    // fewer, never more).
    auto health = [&] {
        std::vector<std::chrono::steady_clock::time_point> at;
        for (auto& call : sdk.calls())
            if (call.path == "/health") at.push_back(call.at);
        return at;
    };
    ASSERT_TRUE(waitUntil([&] { return health().size() >= 3; }, kWaitMs));
    auto pings = health();
    auto span = pings.back() - started;
    EXPECT_LE(pings.size(), static_cast<size_t>(span / 2000ms) + 1)
        << "pings in " << std::chrono::duration<double>(span).count() << " s";

    // A drain: the last player's leaving ends it with a shutdown, not another ready.
    ArenaPlayer c;
    ASSERT_TRUE(c.join(f.srv->gamePort()));
    ASSERT_TRUE(waitUntil([&] { return sdk.counter("players").first == 1; }, kWaitMs));
    f.srv->drain();
    c.leave();
    ASSERT_TRUE(waitUntil([&] { return f.srv->stopped(); }, kWaitMs));
    auto tail = sdk.lifecycle();
    tail.erase(tail.begin(), tail.end() - 4);
    EXPECT_EQ(tail, (std::vector<std::string>{"POST /allocate",
                                              R"(PATCH /v1beta1/counters/players {"capacity":"5","count":"1"})",
                                              R"(PATCH /v1beta1/counters/players {"capacity":"5","count":"0"})",
                                              "POST /shutdown"}))
        << show(sdk.lifecycle());
    EXPECT_EQ(sdk.gameServerState(), "Shutdown");

    // Every call one of the published API, with a body of its schema.
    if (AgonesSdkStandIn::referenceDir().empty()) {
        std::printf("note: no Agones reference files beside the repository; calls not checked against them\n");
    } else {
        for (auto& call : sdk.calls()) {
            std::string why;
            EXPECT_TRUE(AgonesSdkStandIn::conforms(call, why)) << call.method << " " << call.path << ": " << why;
        }
    }
}

TEST(Agones, HealthStopsWhenTheTicksDo) {
    AgonesSdkStandIn sdk;
    sdk.declareCounter("players", 0, 1000);
    ServerFixture f([&](sv::ServerConfig& c) { c.agones_port = sdk.port; });
    auto pings = [&] {
        size_t n = 0;
        for (auto& call : sdk.calls()) n += call.path == "/health";
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return pings() >= 2; }, 5000));
    f.srv->holdTicks(true);  // the loop runs, the arena does not
    std::this_thread::sleep_for(200ms);
    size_t held = pings();
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(pings(), held);
    f.srv->holdTicks(false);
    EXPECT_TRUE(waitUntil([&] { return pings() > held; }, 3000));
}

TEST(Agones, SlowOrAbsentSdkHoldsNoTick) {
    for (bool absent : {false, true}) {
        AgonesSdkStandIn sdk;
        sdk.declareCounter("players", 0, 1000);
        sdk.delay_ms = 3000;
        int port = absent ? freeLoopbackPort() : sdk.port;
        ServerFixture f([&](sv::ServerConfig& c) {
            c.agones_port = port;
            c.world.tick_ms = 20;
        });
        ArenaPlayer p;
        ASSERT_TRUE(p.join(f.srv->gamePort())) << (absent ? "absent" : "slow");
        // Every call waits out the client's 1 s time-out: a tick that waited on
        // one would take that long, by the server's own measure, and a hundred
        // of them would take well over the minute allowed here (2 s due).
        f.srv->stats(true);
        EXPECT_TRUE(waitUntil([&] { return f.srv->stats().ticks >= 100; }, 60000)) << (absent ? "absent" : "slow");
        EXPECT_LT(f.srv->stats().max_ms, 500) << (absent ? "absent" : "slow");
        auto t0 = std::chrono::steady_clock::now();
        f.srv->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 6s);  // the end waits a bounded time for the SDK
    }
}

TEST(Agones, ArenaRegistersWhereAgonesSaysPlayersReachIt) {
    if (!RedisServer::available()) GTEST_SKIP() << "redis-server is not installed here (scripts/packages-fleet.txt)";
    RedisServer redis;
    ASSERT_TRUE(redis.start());
    AgonesSdkStandIn sdk;
    sdk.declareCounter("players", 0, 1000);
    sdk.address = "10.20.30.40";
    sdk.ports = {{"ping", 81}, {"game", 7311}};
    ServerFixture f([&](sv::ServerConfig& c) {
        c.agones_port = sdk.port;
        c.registry = redis.url();
        c.bind = "0.0.0.0";  // as in a pod
        c.http_port = -1;
        c.cluster = 6;
    });
    EXPECT_TRUE(waitUntil([&] { return redis.get("kriddle:arena:10.20.30.40:7311") == "1 10.20.30.40 7311 0 250 6"; },
                          4000));
}

}  // namespace
