// Collisions: a head that touches another snake's head or live body dies and
// leaves a trail of big food; a head beyond the arena edge dies and leaves
// nothing.
#include <algorithm>
#include <cmath>
#include <utility>

#include "offline/geometry.hpp"
#include "offline/offline.hpp"
#include "rules/rules.hpp"
#include "world/world.hpp"

void Offline::collideSnake(Snake& s) {
    World& w = world;
    std::vector<std::shared_ptr<Snake>>& snakes = w.snakes;
    // 1. The head tip, half a body width ahead, and where it was last frame.
    double half = rules::tipReach(s.scale);
    double t2x = s.x + std::cos(s.heading) * half, t2y = s.y + std::sin(s.heading) * half;
    double t1x = t2x, t1y = t2y;
    if (s.has_last_tip) {
        t1x = s.last_tip_x;
        t1y = s.last_tip_y;
    }
    s.has_last_tip = true;
    s.last_tip_x = t2x;
    s.last_tip_y = t2y;
    double lx = t2x - t1x, ly = t2y - t1y;
    double len = std::sqrt(lx * lx + ly * ly);

    // 2. Against every other live snake's head and live points. The sweep
    //    samples every 2 units of the tip's travel, each a tenth of the way
    //    further: a fast tip is tested beyond where it is. Only points within
    //    the gate of the tip can touch, so a snake (or a run of its points)
    //    whose box lies a gate away from the tip is passed over unread.
    //    In a motion pass the reach table passes over the snakes out of
    //    reach without reading them.
    const size_t rows = reach_live ? reach.size() : snakes.size();
    // The tip widened by its own part of the gate, and a hair more.
    const double own = rules::hitGate(s.scale, 0) * (1 + 1e-9) + 1e-9 * (std::fabs(t2x) + std::fabs(t2y) + 1);
    const double rx1 = t2x + own, rx2 = t2x - own, ry1 = t2y + own, ry2 = t2y - own;
    for (size_t o = rows; o-- > 0 && !s.collided;) {
        if (reach_live) {
            const Reach& row = reach[o];
            if (row.snake == &s || !row.live) continue;
            if ((rx1 <= row.x1) | (rx2 >= row.x2) | (ry1 <= row.y1) | (ry2 >= row.y2)) continue;
        }
        Snake& other = reach_live ? *reach[o].snake : *snakes[o];
        if (&other == &s || other.dead) continue;
        double gate = rules::hitGate(s.scale, other.scale);
        double r = rules::hitRadius(other.scale);
        auto touches = [&](double px, double py) {
            if (!(chebyshev(px - t2x, py - t2y) < gate)) return false;
            for (double m = 0; m <= len; m += 2) {
                double dx = px - (t1x + lx * m / 10), dy = py - (t1y + ly * m / 10);
                if (chebyshev(dx, dy) < r && dx * dx + dy * dy < r * r) return true;
            }
            return false;
        };
        if (touches(other.x, other.y)) {
            s.collided = true;
            break;
        }
        // Boxes lie a gate away when the tip is at least that far outside.
        auto away = [&](const Snake::CollisionBox& b) {
            return t2x <= b.x1 - gate || t2x >= b.x2 + gate || t2y <= b.y1 - gate || t2y >= b.y2 + gate;
        };
        const std::vector<Snake::CollisionBox>& boxes = collisionBoxes(other);
        if (boxes.empty() || away(boxes[0])) continue;  // box 0 holds every live point
        for (size_t k = 1; k < boxes.size() && !s.collided; ++k) {
            const Snake::CollisionBox& b = boxes[k];
            if (away(b)) continue;
            const double* px = std::as_const(other.points).xs();
            const double* py = std::as_const(other.points).ys();
            for (int64_t j = b.to - 1; j >= b.from; --j) {
                if (touches(px[j], py[j])) {
                    s.collided = true;
                    break;
                }
            }
        }
    }

    // 3. A collided snake turns into food.
    if (s.collided) snakeToFood(s);

    // 4. Death by collision or beyond the edge (an edge of 0 is an arena
    //    not set up yet, which has no edge to cross).
    double dx = s.x - w.arena_radius, dy = s.y - w.arena_radius;
    bool beyond = w.arena_edge > 0 && std::sqrt(dx * dx + dy * dy) > w.arena_edge;
    if (s.collided || beyond) killSnake(s);
}

void Offline::beginCollisionPass() {
    reach.clear();
    reach_live = true;
    for (const auto& sp : world.snakes) {
        sp->reach_row = reach.size();
        reach.push_back({0, 0, 0, 0, 0, sp.get(), false});
        refreshCollisionRow(*sp);
    }
}

void Offline::refreshCollisionRow(Snake& s) {
    if (!reach_live || s.reach_row >= reach.size() || reach[s.reach_row].snake != &s) return;
    Reach& row = reach[s.reach_row];
    row.live = !s.dead;
    row.sc = s.scale;
    if (s.dead) return;
    row.x1 = row.x2 = s.x;
    row.y1 = row.y2 = s.y;
    // A head that is not a number touches nothing; keep it read the plain way.
    if (std::isnan(s.x) || std::isnan(s.y)) row.x1 = row.y1 = -INFINITY, row.x2 = row.y2 = INFINITY;
    const std::vector<Snake::CollisionBox>& boxes = collisionBoxes(s);
    if (!boxes.empty()) {
        row.x1 = std::min(row.x1, boxes[0].x1);
        row.y1 = std::min(row.y1, boxes[0].y1);
        row.x2 = std::max(row.x2, boxes[0].x2);
        row.y2 = std::max(row.y2, boxes[0].y2);
    }
    const double part = rules::hitGate(0, s.scale) * (1 + 1e-9);
    row.x1 -= part + 1e-9 * (std::fabs(row.x1) + 1);
    row.y1 -= part + 1e-9 * (std::fabs(row.y1) + 1);
    row.x2 += part + 1e-9 * (std::fabs(row.x2) + 1);
    row.y2 += part + 1e-9 * (std::fabs(row.y2) + 1);
}

const std::vector<Snake::CollisionBox>& Offline::collisionBoxes(Snake& s) {
    if (s.collision_boxes_version == s.points.version()) return s.collision_boxes;
    s.collision_boxes_version = s.points.version();
    s.collision_boxes.clear();
    // The live points: those after the newest dying one (dying points never
    // kill; they are the tail's).
    int64_t n = static_cast<int64_t>(s.points.size()), from = n;
    const Body& pts = s.points;
    const uint8_t* dying = pts.dyings();
    while (from > 0 && !dying[from - 1]) --from;
    const double* px = pts.xs();
    const double* py = pts.ys();
    if (from == n) return s.collision_boxes;
    s.collision_boxes.push_back({0, 0, 0, 0, from, n});  // all of them; its bounds come last
    double ax1 = INFINITY, ay1 = INFINITY, ax2 = -INFINITY, ay2 = -INFINITY;
    for (int64_t a = from; a < n; a += kCollisionRun) {
        int64_t b = std::min(n, a + kCollisionRun);
        double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
        bool odd = false;  // a coordinate that is not a number
        for (int64_t j = a; j < b; ++j) {
            x1 = std::min(x1, px[j]);
            x2 = std::max(x2, px[j]);
            y1 = std::min(y1, py[j]);
            y2 = std::max(y2, py[j]);
            odd = odd || std::isnan(px[j]) || std::isnan(py[j]);
        }
        // A point that is not a number touches nothing, but keep such runs
        // scanned the plain way rather than reason about them.
        if (odd) x1 = y1 = -INFINITY, x2 = y2 = INFINITY;
        s.collision_boxes.push_back({x1, y1, x2, y2, a, b});
        ax1 = std::min(ax1, x1);
        ay1 = std::min(ay1, y1);
        ax2 = std::max(ax2, x2);
        ay2 = std::max(ay2, y2);
    }
    s.collision_boxes[0].x1 = ax1;
    s.collision_boxes[0].y1 = ay1;
    s.collision_boxes[0].x2 = ax2;
    s.collision_boxes[0].y2 = ay2;
    return s.collision_boxes;
}

void Offline::snakeToFood(Snake& s) {
    World& w = world;
    // Two big foods per live point: one where the walk is, one halfway to
    // the next point, each scattered within a body width.
    double qx = s.x, qy = s.y;
    for (int64_t j = static_cast<int64_t>(s.points.size()) - 1; j >= 0; --j) {
        const SnakePoint b = s.points[static_cast<size_t>(j)];
        if (b.dying) break;
        for (int h = 0; h < 2; ++h) {
            double bx = h == 0 ? qx : (qx + b.x) / 2;
            double by = h == 0 ? qy : (qy + b.y) / 2;
            double x = bx + s.body_width * (platform.random() - 0.5);
            double y = by + s.body_width * (platform.random() - 0.5);
            int32_t cv = static_cast<int32_t>(std::floor(platform.random() * 8));
            std::shared_ptr<Food> f = w.newFood(x, y, 16, true, cv);
            f->cell_x = w.sector_size > 0 ? static_cast<int32_t>(x / w.sector_size) : 0;
            f->cell_y = w.sector_size > 0 ? static_cast<int32_t>(y / w.sector_size) : 0;
        }
        qx = b.x;
        qy = b.y;
    }
}

void Offline::killSnake(Snake& s) {
    world.dropLiveSnake(s);
    s.id = -1234;
    s.dead = true;
    s.death_fade = 0;
    s.head_turn_direction = 0;
    s.collided = false;
    if (world.snake.get() == &s && events.player_died) events.player_died();
}
