// The game on FakePlatform, started through rootCreated, driven frame by frame;
// the same on a platform of the test's own, and a game not yet started.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/shell.hpp"
#include "core/main.hpp"
#include "platform/fake_platform.hpp"
#include "support/loopback_peers.hpp"
#include "support/test_main.hpp"

// The tests check the world's invariants after every frame (the build
// defines KRIDDLE_CHECK_WORLD for them); benchmarks on the same fixtures do not.
#ifdef KRIDDLE_CHECK_WORLD
inline constexpr bool kFixtureChecksWorld = true;
#else
inline constexpr bool kFixtureChecksWorld = false;
#endif

// Main on FakePlatform before its root exists: nothing is built yet, so the
// test or benchmark starts the shell itself (and may register its own art).
struct Unbuilt {
    FakePlatform fp;
    Shell shell{fp};
    Main m = testMain(fp, shell);

    Unbuilt() { m.check_world = m.check_world || kFixtureChecksWorld; }
};

// The game, started through rootCreated, on a platform of the test's own.
// With `kPollNet` each frame polls the platform's sockets first; without it
// the test scripts the sockets and frames never touch the network.
template <class Platform, bool kPollNet = false>
struct ScriptedGame {
    Platform fp;
    Shell shell{fp};
    Main m = testMain(fp, shell);

    ScriptedGame() {
        m.check_world = m.check_world || kFixtureChecksWorld;
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
    }

    // Advance the clock by `ms`, deliver due timers and pending events, then
    // run one frame.
    void frame(double ms) {
        fp.now_ms += ms;
        fp.run_due();
        if constexpr (kPollNet) fp.poll_net();
        fp.deliver_root();
        m.frame();
    }

    bool logged(const std::string& l) const {
        return std::find(fp.log_lines.begin(), fp.log_lines.end(), l) != fp.log_lines.end();
    }
};

// The game on FakePlatform, started through rootCreated, driven frame by
// frame over real loopback sockets.
struct GameFixture : ScriptedGame<FakePlatform, true> {
    // The directory lists game servers on 127.0.0.1 as (port, activity), and
    // ping probes are refused: the server is chosen without ping times.
    void listLoopbackServers(const std::vector<std::pair<int, int>>& port_activity) {
        m.net.ping_port = peer::refusedPort();
        m.net.readDirectory(peer::loopbackDirectory(port_activity));
    }
};
