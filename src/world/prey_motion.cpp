// Prey motion, every frame and in both modes: prey swim, turn toward their
// wanted heading, fade in, and shrink away when eaten.
#include <algorithm>
#include <cmath>

#include "core/clock.hpp"
#include "rules/angles.hpp"
#include "world/ease_ring.hpp"
#include "world/grow_in.hpp"
#include "world/world.hpp"

void World::movePreys(const Clock& clock) {
    for (int32_t i = last_prey; i >= 0; --i) {
        Prey& p = *preys[static_cast<size_t>(i)];
        double mang = prey_turn_rate * clock.frame_ticks;
        double travel = p.sp * clock.frame_ticks / 4;
        if (clock.whole_ticks >= 1) preyRing(p).drain(clock.whole_ticks);

        // Turning, as snakes turn.
        rules::turnToward(p.ang, p.wang, p.dir, mang);

        size_t k = static_cast<size_t>(angleIndex(p.ang));
        p.xx += tables.cosines[k] * travel;
        p.yy += tables.sines[k] * travel;

        if (p.eaten) {
            p.fr = std::min(1.5, p.fr + clock.frame_ticks / 150);
            p.eaten_fr += clock.frame_ticks / 41;
            if (p.eaten_fr >= 1 || !p.eaten_by) {
                removePrey(i);
                continue;
            }
            p.rad = 1 - p.eaten_fr * p.eaten_fr * p.eaten_fr;
        } else if (p.fr != 1) {
            p.fr += clock.frame_ticks / 150;
            if (p.fr >= 1) {
                p.fr = 1;
                p.rad = 1;
            } else {
                p.rad = growIn(p.fr);
            }
        }
    }
}

