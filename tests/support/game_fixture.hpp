// The game on FakePlatform, started through rootCreated, driven frame by frame;
// the same on a platform of the test's own, and a game not yet started.
#pragma once

#include <algorithm>
#include <string>

#include "core/kriddle_v2.hpp"
#include "core/main.hpp"
#include "platform/fake_platform.hpp"
#include "support/test_main.hpp"

// The tests check the world's invariants after every frame (the build
// defines KRIDDLE_CHECK_WORLD for them); benchmarks on the same fixtures do not.
#ifdef KRIDDLE_CHECK_WORLD
inline constexpr bool kFixtureChecksWorld = true;
#else
inline constexpr bool kFixtureChecksWorld = false;
#endif

struct GameFixture {
    FakePlatform fp;
    KriddleV2 shell{fp};
    Main m = testMain(fp, shell);

    GameFixture() {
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
        fp.poll_net();
        fp.deliver_root();
        m.oef();
    }
};

// Main on FakePlatform before its root exists: nothing is built yet, so the
// test or benchmark starts the shell itself (and may register its own art).
struct Unbuilt {
    FakePlatform fp;
    KriddleV2 shell{fp};
    Main m = testMain(fp, shell);

    Unbuilt() { m.check_world = m.check_world || kFixtureChecksWorld; }
};

// The game, started through rootCreated, on a platform of the test's own
// whose sockets the test scripts: frames run without polling the network.
template <class Platform>
struct ScriptedGame {
    Platform fp;
    KriddleV2 shell{fp};
    Main m = testMain(fp, shell);

    ScriptedGame() {
        m.check_world = m.check_world || kFixtureChecksWorld;
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
    }

    void frame(double ms) {
        fp.now_ms += ms;
        fp.run_due();
        fp.deliver_root();
        m.oef();
    }

    bool logged(const std::string& l) const {
        return std::find(fp.log_lines.begin(), fp.log_lines.end(), l) != fp.log_lines.end();
    }
};
