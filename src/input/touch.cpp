// Touch tracking: every touch point of the runtime arrives here.
#include "core/main.hpp"

void Main::touchToGame(double sx, double sy, double& x, double& y) {
    if (is_mac) {
        sx *= 2;
        sy *= 2;
    }
    x = sx * force_game_scale;
    y = sy * force_game_scale;
}

void Main::startTouch(int64_t id, double sx, double sy) {
    (void)id;
    double x, y;
    touchToGame(sx, sy, x, y);
    if (ccfr < 8) return;  // the first frames ignore every touch
    (void)x;
    (void)y;
}

void Main::trackTouch(int64_t id, double sx, double sy) {
    (void)id;
    (void)sx;
    (void)sy;
}

void Main::endTouch(int64_t id, double sx, double sy) {
    (void)id;
    (void)sx;
    (void)sy;
}
