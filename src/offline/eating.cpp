// Eating, the cost of boosting and the boost blend: the same rules for the
// player and the bots.
#include <cmath>

#include "audio/audio.hpp"
#include "core/clock.hpp"
#include "offline/geometry.hpp"
#include "offline/offline.hpp"
#include "rules/rules.hpp"
#include "world/world.hpp"

namespace {

// Index into the growth table for a snake's size.
size_t growthIndex(const World& w, const Snake& s) { return rules::growthIndex(s.live_points, s.fullness, w.max_points); }

}  // namespace

void Offline::eatFood(const std::shared_ptr<Snake>& sp) {
    World& w = world;
    Snake& s = *sp;
    if (s.dead || w.growth_factors.empty()) return;
    // The mouth reaches further ahead the bigger and faster the snake.
    double reach = rules::mouthReach(s.body_width, s.speed);
    double mx = s.x + std::cos(s.heading) * reach, my = s.y + std::sin(s.heading) * reach;
    for (int32_t i = w.last_food; i >= 0; --i) {
        Food& f = *w.foods[static_cast<size_t>(i)];
        if (f.eaten) continue;
        double dx = f.x - mx, dy = f.y - my;
        if (!rules::inMouth(dx, dy, s.reach_scale)) continue;
        f.eaten = true;
        leaveBatch(f);
        f.eater = sp;
        f.eaten_progress = 0;
        if (sp == w.snake) audio.playEat(f.size);
        s.fullness += rules::foodGrowth(w.growth_factors[growthIndex(w, s)], f.size);
        w.updateLength(s);
    }
}

void Offline::payBoost(Snake& s) {
    World& w = world;
    if (s.dead || !s.accelerating || !(clock.frame_time - s.last_boost_cost_time > rules::kBoostStepMs) || w.growth_factors.empty()) return;
    s.last_boost_cost_time = clock.frame_time;

    // A small food dropped at the tail.
    if (s.live_points > rules::kMinBoostPoints || s.fullness >= rules::kBoostDropFam) {
        // The oldest live point.
        size_t tail = 0, n = s.points.size();
        const uint8_t* dying = s.points.dyings();
        while (tail < n && dying[tail]) ++tail;
        if (tail < n) {
            double x = std::floor(s.points.xs()[tail]), y = std::floor(s.points.ys()[tail]);
            double dx = x - w.arena_radius, dy = y - w.arena_radius;
            if (std::sqrt(dx * dx + dy * dy) < w.arena_edge) {
                double size = rules::boostDropSize(platform.random());
                int32_t cv = static_cast<int32_t>(std::floor(platform.random() * 9));
                std::shared_ptr<Food> f = w.newFood(x, y, size, true, cv);
                f->cell_x = w.sector_size > 0 ? static_cast<int32_t>(x / w.sector_size) : 0;
                f->cell_y = w.sector_size > 0 ? static_cast<int32_t>(y / w.sector_size) : 0;
            }
        }
    }

    // Fullness pays; when it runs out, a body point does.
    s.fullness -= rules::kBoostCost * w.growth_factors[growthIndex(w, s)];
    if (s.fullness <= 0) {
        if (s.live_points <= rules::kMinBoostPoints) {
            s.fullness = 0;
            s.accelerating = false;  // too short to boost any more
        } else {
            s.fullness += rules::kTailRefund;
            if (w.retireTail(s)) s.live_points -= 1;
            w.refreshSize(s);
        }
    }
    w.updateLength(s);
}

void Offline::blendBoost(Snake& s) {
    if (s.accelerating) {
        if (!(s.acceleration_amount < rules::kBoostFull)) return;
        s.acceleration_amount = rules::boostRise(s.acceleration_amount, clock.frame_ticks, s.scale);
    } else {
        if (!(s.acceleration_amount > 0)) return;
        s.acceleration_amount = rules::boostFall(s.acceleration_amount, clock.frame_ticks, s.scale);
    }
    s.speed = rules::boostedSpeed(s.normal_speed, world.boost_speed, s.acceleration_amount);
    s.speed_turn_factor = std::min(1.0, s.speed / world.speed_turn_divisor);
}
