// Food and prey animation, every frame and in both modes: new food grows in
// and fades up, then settles into the batch of its world cell where it costs
// nothing per frame; eaten food shrinks and flies into the eater's mouth;
// prey swim, turn toward their wanted heading, fade in, and shrink away when
// eaten. Food growing in or in flight is laid each frame into the one shared
// moving-food batch, and only while it is in view.
#include <cmath>

#include "core/main.hpp"
#include "rules/angles.hpp"
#include "world/ease_ring.hpp"

using rules::kPi;

namespace {

// Quads a cell batch has room for from the start: a cell rarely holds more
// settled food, so its vertex list seldom grows during a game.
constexpr size_t kCellQuadRoom = 128;

// Smooth step of [0, 1] onto [0, 1].
double ease(double t) { return 0.5 * (1 - std::cos(kPi * t)); }

// The grow-in scale at progress t: the ease applied once, then two thirds
// of the way toward applying it twice.
double growIn(double t) {
    double r = ease(t);
    r += (ease(r) - r) * 0.66;
    return r;
}

}  // namespace

void Main::unbatchFood(Food& f) {
    FoodBatch* b = f.food_batch;
    if (!b) return;
    b->regenerating = true;
    b->count--;
    f.food_batch = nullptr;
}

void Main::joinCellBatch(Food& f) {
    // The batch already serving the food's cell, else the free batch with
    // the highest index, else a new one.
    FoodBatch* take = nullptr;
    FoodBatch* free_b = nullptr;
    for (size_t i = food_batches.size(); i-- > 0;) {
        FoodBatch* b = food_batches[i].get();
        if (b->used) {
            if (b->sx == f.sx && b->sy == f.sy) {
                take = b;
                break;
            }
        } else if (!free_b) {
            free_b = b;
        }
    }
    if (!take) {
        if (!free_b) {
            food_batches.push_back(std::make_unique<FoodBatch>());
            free_b = food_batches.back().get();
            free_b->batch.verts.reserve(4 * kCellQuadRoom);
            free_b->batch.visible = false;
            free_b->batch.touchable = false;
            free_b->batch.blend = gfx::Blend::add;
            render.food_layer.addChild(&free_b->batch);
            plat->log("new food_batches.length: " + std::to_string(food_batches.size()));
        }
        // A free batch moves to this cell; it holds nothing and stays
        // hidden until the next frame's visibility check shows it.
        take = free_b;
        take->batch.reset();
        take->sx = f.sx;
        take->sy = f.sy;
        take->xx = f.sx * sector_size;
        take->yy = f.sy * sector_size;
        take->xx2 = take->xx + sector_size;
        take->yy2 = take->yy + sector_size;
        take->batch.x = static_cast<float>(take->xx);
        take->batch.y = static_cast<float>(take->yy);
    }
    take->used = true;
    take->count++;
    f.food_batch = take;
    render.layFoodQuad(f, take->batch, f.rx - take->xx, f.ry - take->yy, 1, 1.35 * (f.sz / 16 + 0.2));
}

void Main::movePreys() {
    for (int32_t i = preys_cm1; i >= 0; --i) {
        Prey& p = *preys[static_cast<size_t>(i)];
        double mang = mamu2 * clock.frame_ticks;
        double travel = p.sp * clock.frame_ticks / 4;
        if (clock.whole_ticks >= 1) preyRing(p).drain(clock.whole_ticks);

        // Turning, as snakes turn.
        rules::turnToward(p.ang, p.wang, p.dir, mang);

        size_t k = static_cast<size_t>(angIndex(p.ang));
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

void Main::animateFoods() {
    // The moving-food batch holds only this frame's quads.
    if (render.has_moving_food) {
        render.has_moving_food = false;
        render.moving_food_batch.reset();
    }
    for (int32_t i = foods_cm1; i >= 0; --i) {
        Food& f = *foods[static_cast<size_t>(i)];
        double full = 1.35 * (f.sz / 16 + 0.2);
        if (f.eaten) {
            f.eaten_fr += clock.frame_ticks / 41;
            if (f.eaten_fr >= 1 || !f.eaten_by) {
                unbatchFood(f);
                removeFood(i);
                continue;
            }
            // The flight: shrinking from the size it had when eaten, toward
            // a point in front of the eater's mouth that closes in on the head.
            const Snake& e = *f.eaten_by;
            double q = f.eaten_fr * f.eaten_fr;
            f.rad = f.lrrad * (1 - q * f.eaten_fr);
            double hx = e.xx + e.fx, hy = e.yy + e.fy;
            size_t k = static_cast<size_t>(angIndex(e.ang + e.fa));
            double reach = (43 - 24 * q) * (1 - q);
            double tx = hx + tables.cosines[k] * reach, ty = hy + tables.sines[k] * reach;
            f.rx = f.xx + (tx - f.xx) * q;
            f.ry = f.yy + (ty - f.yy) * q;
            if (render.inFoodView(f.rx, f.ry)) {
                render.layFoodQuad(f, render.moving_food_batch, f.rx, f.ry, f.fr, f.rad * full);
                render.has_moving_food = true;
            }
            continue;
        }
        if (f.fr != 1) {
            f.fr += f.rsp * clock.frame_ticks / 150;
            if (f.fr >= 1) {
                f.fr = 1;
                f.rad = 1;
                joinCellBatch(f);
            } else {
                f.rad = growIn(f.fr);
                if (render.inFoodView(f.rx, f.ry)) {
                    render.layFoodQuad(f, render.moving_food_batch, f.rx, f.ry, f.fr, f.rad * full);
                    render.has_moving_food = true;
                }
            }
            f.lrrad = f.rad;
        }
        f.rx = f.xx;
        f.ry = f.yy;
    }
}
