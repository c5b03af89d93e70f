// The camera on the player's snake in an online game: placed when the
// snake arrives, then following its head point by point, smoothly.
#include <algorithm>
#include <array>

#include "core/main.hpp"
#include "world/ease_ring.hpp"

void Main::placeCamera(double x, double y) {
    view_xx = lvx = x;
    view_yy = lvy = y;
}

void Main::followHead(const Snake& s, double old_x, double old_y) {
    lvx = view_xx;
    lvy = view_yy;
    view_xx = s.xx + s.fx;
    view_yy = s.yy + s.fy;
    bgx -= view_xx - lvx;
    bgy -= view_yy - lvy;
    EaseRing vr = pairRing(camera_ring_x, camera_ring_y, fvpos, fvtg, fvx, fvy);
    vr.spread(0, view_xx - old_x, tables.camera_ease);
    vr.spread(1, view_yy - old_y, tables.camera_ease);
}

void Main::layNetLeaderboard() {
    // The player's row at full opacity.
    std::array<LeaderRow, kMaxLbRows> shown{};
    size_t n = std::min(net.leaderboard_rows.size(), shown.size());
    for (size_t k = 0; k < n; ++k) {
        const LbRow& row = net.leaderboard_rows[k];
        shown[k] = {row.nick, row.len, row.cv, static_cast<int64_t>(k + 1) == net.leaderboard_own_row};
    }
    layLeaderboard(std::span<const LeaderRow>(shown.data(), n));
}
