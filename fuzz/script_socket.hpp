// An in-memory socket, a platform that hands them out and the game started on
// it, so the fuzzers drive the game's network code without touching the
// network.
#pragma once

#include <memory>
#include <vector>

#include "platform/fake_platform.hpp"
#include "support/game_fixture.hpp"
#include "support/scripted_socket.hpp"

// Counts what the game writes rather than keeping it: a fuzzer runs for long.
struct ScriptSocket : InboxSocket {
    size_t written = 0;
    bool write(const uint8_t*, size_t n) override {
        written += n;
        return !closed;
    }
};

struct ScriptNetPlatform : FakePlatform {
    std::unique_ptr<TcpSocket> newSocket() override { return std::make_unique<ScriptSocket>(); }
};

// The game on that platform, started through rootCreated.
using Game = ScriptedGame<ScriptNetPlatform>;
