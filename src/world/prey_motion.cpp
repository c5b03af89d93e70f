// Prey motion, every frame and in both modes: prey swim, turn toward their
// wanted heading, fade in, and shrink away when eaten.
#include <algorithm>
#include <cmath>

#include "core/clock.hpp"
#include "rules/angles.hpp"
#include "world/ease_ring.hpp"
#include "world/grow_in.hpp"
#include "world/world.hpp"

// Prey are walked from the last index down because removePrey swaps another prey into the freed
// index; that one has already had its step this frame, so none is skipped or moved twice.
void World::movePreys(const Clock& clock) {
    for (int32_t i = last_prey; i >= 0; --i) {
        Prey& p = *preys[static_cast<size_t>(i)];
        double mang = prey_turn_rate * clock.frame_ticks;
        double travel = p.speed * clock.frame_ticks / 4;
        if (clock.whole_ticks >= 1) preyRing(p).drain(clock.whole_ticks);

        // Turning, as snakes turn.
        rules::turnToward(p.heading, p.wanted_heading, p.turn_direction, mang);

        size_t k = static_cast<size_t>(angleIndex(p.heading));
        p.x += tables.cosines[k] * travel;
        p.y += tables.sines[k] * travel;

        if (p.eaten) {
            p.fade = std::min(1.5, p.fade + clock.frame_ticks / 150);
            p.eaten_progress += clock.frame_ticks / 41;
            // Without an eater the prey goes at once, unshrunk; p must not be used after the
            // removal.
            if (p.eaten_progress >= 1 || !p.eater) {
                removePrey(i);
                continue;
            }
            // The cube holds the size up at first: at progress 0.5 the scale is still 0.875.
            p.scale = 1 - p.eaten_progress * p.eaten_progress * p.eaten_progress;
        } else if (p.fade != 1) {
            p.fade += clock.frame_ticks / 150;
            // Landing on exactly 1 is what stops this branch from running again.
            if (p.fade >= 1) {
                p.fade = 1;
                p.scale = 1;
            } else {
                p.scale = growIn(p.fade);
            }
        }
    }
}

