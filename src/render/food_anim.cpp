// Food animation, every frame and in both modes: new food grows in and fades
// up, then settles into the batch of its world cell where it costs nothing
// per frame; eaten food shrinks and flies into the eater's mouth. Food
// growing in or in flight is laid each frame into the one shared moving-food
// batch, and only while it is in view.
#include <cmath>

#include "core/clock.hpp"
#include "render/render.hpp"
#include "world/grow_in.hpp"
#include "world/world.hpp"
#include "rules/angles.hpp"
#include "world/ease_ring.hpp"

namespace {

// Quads a cell batch has room for from the start: a cell rarely holds more
// settled food, so its vertex list seldom grows during a game.
constexpr size_t kCellQuadRoom = 128;

}  // namespace

void Render::unbatchFood(Food& f) {
    FoodBatch* b = f.food_batch;
    if (!b) return;
    b->regenerating = true;
    b->count--;
    f.food_batch = nullptr;
}

void Render::joinCellBatch(Food& f) {
    // The batch already serving the food's cell, else the free batch with
    // the highest index, else a new one.
    FoodBatch* take = nullptr;
    FoodBatch* free_b = nullptr;
    for (size_t i = world.food_batches.size(); i-- > 0;) {
        FoodBatch* b = world.food_batches[i].get();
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
            world.food_batches.push_back(std::make_unique<FoodBatch>());
            free_b = world.food_batches.back().get();
            free_b->batch.verts.reserve(4 * kCellQuadRoom);
            free_b->batch.visible = false;
            free_b->batch.touchable = false;
            free_b->batch.blend = gfx::Blend::add;
            food_layer.addChild(&free_b->batch);
            platform.log("new food_batches.length: " + std::to_string(world.food_batches.size()));
        }
        // A free batch moves to this cell; it holds nothing and stays
        // hidden until the next frame's visibility check shows it.
        take = free_b;
        take->batch.reset();
        take->sx = f.sx;
        take->sy = f.sy;
        take->xx = f.sx * world.sector_size;
        take->yy = f.sy * world.sector_size;
        take->xx2 = take->xx + world.sector_size;
        take->yy2 = take->yy + world.sector_size;
        take->batch.x = static_cast<float>(take->xx);
        take->batch.y = static_cast<float>(take->yy);
    }
    take->used = true;
    take->count++;
    f.food_batch = take;
    layFoodQuad(f, take->batch, f.rx - take->xx, f.ry - take->yy, 1, 1.35 * (f.sz / 16 + 0.2));
}

void Render::animateFoods() {
    // The moving-food batch holds only this frame's quads.
    if (has_moving_food) {
        has_moving_food = false;
        moving_food_batch.reset();
    }
    for (int32_t i = world.last_food; i >= 0; --i) {
        Food& f = *world.foods[static_cast<size_t>(i)];
        double full = 1.35 * (f.sz / 16 + 0.2);
        if (f.eaten) {
            f.eaten_fr += clock.frame_ticks / 41;
            if (f.eaten_fr >= 1 || !f.eaten_by) {
                unbatchFood(f);
                world.removeFood(i);
                continue;
            }
            // The flight: shrinking from the size it had when eaten, toward
            // a point in front of the eater's mouth that closes in on the head.
            const Snake& e = *f.eaten_by;
            double q = f.eaten_fr * f.eaten_fr;
            f.rad = f.lrrad * (1 - q * f.eaten_fr);
            double hx = e.xx + e.fx, hy = e.yy + e.fy;
            size_t k = static_cast<size_t>(angleIndex(e.ang + e.fa));
            double reach = (43 - 24 * q) * (1 - q);
            double tx = hx + world.tables.cosines[k] * reach, ty = hy + world.tables.sines[k] * reach;
            f.rx = f.xx + (tx - f.xx) * q;
            f.ry = f.yy + (ty - f.yy) * q;
            if (inFoodView(f.rx, f.ry)) {
                layFoodQuad(f, moving_food_batch, f.rx, f.ry, f.fr, f.rad * full);
                has_moving_food = true;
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
                if (inFoodView(f.rx, f.ry)) {
                    layFoodQuad(f, moving_food_batch, f.rx, f.ry, f.fr, f.rad * full);
                    has_moving_food = true;
                }
            }
            f.lrrad = f.rad;
        }
        f.rx = f.xx;
        f.ry = f.yy;
    }
}
