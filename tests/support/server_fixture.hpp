// A real game server for tests: on ephemeral ports (read them back from the
// server), no bots, a small arena, a fixed seed, no database unless a tweak
// names one, running on its own thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/sv_server.hpp"

inline std::unique_ptr<sv::GameServer> startTestServer(const std::function<void(sv::ServerConfig&)>& tweak = {},
                                                       uint32_t seed = 7) {
    sv::ServerConfig c;
    c.game_port = 0;
    c.ping_port = 0;
    c.http_port = 0;
    c.db_path.clear();
    c.world.bots = 0;
    c.world.arena_radius = 4000;
    c.world.seed = seed;
    if (tweak) tweak(c);
    auto s = std::make_unique<sv::GameServer>(c);
    std::string err;
    EXPECT_TRUE(s->open(err)) << err;
    s->startThread();
    return s;
}

// The server for the length of a test; stopped (its thread joined) at the end.
struct ServerFixture {
    std::unique_ptr<sv::GameServer> srv;

    explicit ServerFixture(const std::function<void(sv::ServerConfig&)>& tweak = {}, uint32_t seed = 7)
        : srv(startTestServer(tweak, seed)) {}
    ~ServerFixture() { srv->stop(); }
};
