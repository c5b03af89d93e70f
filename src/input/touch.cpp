// Touch tracking: every touch point of the runtime arrives here.
#include <algorithm>
#include <cmath>

#include "core/main.hpp"

namespace {

bool has(const std::vector<int64_t>& v, int64_t id) { return std::find(v.begin(), v.end(), id) != v.end(); }

}  // namespace

void Main::touchToGame(double sx, double sy, double& x, double& y) {
    if (is_mac) {
        sx *= 2;
        sy *= 2;
    }
    x = sx * force_game_scale;
    y = sy * force_game_scale;
}

void Main::startTouch(int64_t id, double sx, double sy) {
    double x, y;
    touchToGame(sx, sy, x, y);
    if (ccfr < 8) return;  // the first frames ignore every touch
    if (has(live_touches, id)) return;  // already down: a platform repeat

    // 5. The buttons.
    if (live_touches.size() >= kMaxLiveTouches) live_touches.erase(live_touches.begin());
    live_touches.push_back(id);
    if (btnsTouchBegin(id, x, y)) return;

    // 6. Double tap.
    unhandledInputDown(x, y);
}

void Main::trackTouch(int64_t id, double sx, double sy) {
    if (!has(live_touches, id)) return;
    double x, y;
    touchToGame(sx, sy, x, y);
    btnsTouchMove(id, x, y);
}

void Main::endTouch(int64_t id, double sx, double sy) {
    auto it = std::find(live_touches.begin(), live_touches.end(), id);
    if (it == live_touches.end()) return;
    live_touches.erase(it);
    double x, y;
    touchToGame(sx, sy, x, y);
    if (btnsTouchEnd(id, x, y)) return;
}

void Main::unhandledInputDown(double x, double y) {
    double now = plat->now();
    (void)now;
    (void)x;
    (void)y;
}
