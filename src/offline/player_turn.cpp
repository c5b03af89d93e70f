// Offline, the player's snake turns toward the wanted heading at once.
#include <cmath>

#include "core/main.hpp"
#include "rules/angles.hpp"

void Main::turnPlayer(Snake& s, double a) {
    // The signed difference, into (-pi, pi]: the side of the shorter turn.
    double v = rules::angleDiff(a, s.ang);
    if (v == 0 || !std::isfinite(v)) return;
    s.dir = v < 0 ? 1 : 2;
    s.wang = a;
}
