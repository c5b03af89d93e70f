// The busy offline scene the benchmarks share: the player among 14 long bots
// coiled around it and about 150 food, played through Main::frame on FakePlatform.
#pragma once

#include <cmath>

#include "busy_layout.hpp"
#include "support/offline_fixture.hpp"

namespace busy {

// The player steered the way a finger circling slowly would.
inline void steerPlayer(Main& m, long frame) {
    if (m.snake && !m.snake->dead && frame % 60 == 0) {
        m.snake->wanted_heading = std::fmod(m.snake->heading + 0.5, 2 * M_PI);
        m.snake->turn_direction = 2;
    }
}

// The busy scene (busy_layout.hpp) of `points`-point bots around a fresh
// offline game, inside the simulation rectangle.
inline void busyScene(OfflineFixture& g, int points) {
    g.start();
    g.frame(16.7);  // the renderer places the view and the simulation rectangle
    layBusyScene(g.m, points);
}

// One frame of the game as the platform's loop runs it, with the player's
// finger moving.
inline void gameFrame(OfflineFixture& g, long n, double ms) {
    steerPlayer(g.m, n);
    g.frame(ms);
}

// A busy scene warmed up: 300 frames fill the pools and lists.
inline void warmBusyScene(OfflineFixture& g, int points, long& n) {
    busyScene(g, points);
    for (long k = 0; k < 300; ++k) gameFrame(g, n++, 16.7);
}

}  // namespace busy
