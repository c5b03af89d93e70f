// An in-memory socket, a platform that hands them out and the game started on
// it, so the fuzzers drive the game's network code without touching the
// network.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "core/kriddle_v2.hpp"
#include "core/main.hpp"
#include "platform/fake_platform.hpp"

struct ScriptSocket : TcpSocket {
    std::vector<uint8_t> inbox;
    size_t written = 0;
    bool closed = false;

    void connect(const std::string&, int) override {}
    size_t available() const override { return inbox.size(); }
    size_t read(uint8_t* dst, size_t n) override {
        n = std::min(n, inbox.size());
        std::copy_n(inbox.begin(), n, dst);
        inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    bool write(const uint8_t*, size_t n) override {
        written += n;
        return !closed;
    }
    void close() override { closed = true; }
};

struct ScriptNetPlatform : FakePlatform {
    std::unique_ptr<TcpSocket> newSocket() override { return std::make_unique<ScriptSocket>(); }
};

// The game on that platform, started through rootCreated.
struct Game {
    ScriptNetPlatform fp;
    KriddleV2 shell{fp};
    Main m{fp, shell, true, false, true};
    Game() {
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
    }
};
