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
    FoodBatch* b = f.batch;
    if (!b) return;
    b->regenerating = true;
    b->count--;
    f.batch = nullptr;
}

void Render::joinCellBatch(Food& f) {
    // The batch already serving the food's cell, else the free batch with
    // the highest index, else a new one.
    FoodBatch* take = nullptr;
    FoodBatch* free_b = nullptr;
    for (size_t i = world.food_batches.size(); i-- > 0;) {
        FoodBatch* b = world.food_batches[i].get();
        if (b->used) {
            if (b->cell_x == f.cell_x && b->cell_y == f.cell_y) {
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
        take->cell_x = f.cell_x;
        take->cell_y = f.cell_y;
        take->x = f.cell_x * world.sector_size;
        take->y = f.cell_y * world.sector_size;
        take->x2 = take->x + world.sector_size;
        take->y2 = take->y + world.sector_size;
        take->batch.x = static_cast<float>(take->x);
        take->batch.y = static_cast<float>(take->y);
    }
    take->used = true;
    take->count++;
    f.batch = take;
    layFoodQuad(f, take->batch, f.drawn_x - take->x, f.drawn_y - take->y, 1, 1.35 * (f.size / 16 + 0.2));
}

void Render::animateFoods() {
    // The moving-food batch holds only this frame's quads.
    if (has_moving_food) {
        has_moving_food = false;
        moving_food_batch.reset();
    }
    for (int32_t i = world.last_food; i >= 0; --i) {
        Food& f = *world.foods[static_cast<size_t>(i)];
        double full = 1.35 * (f.size / 16 + 0.2);
        if (f.eaten) {
            f.eaten_progress += clock.frame_ticks / 41;
            if (f.eaten_progress >= 1 || !f.eater) {
                unbatchFood(f);
                world.removeFood(i);
                continue;
            }
            // The flight: shrinking from the size it had when eaten, toward
            // a point in front of the eater's mouth that closes in on the head.
            const Snake& e = *f.eater;
            double q = f.eaten_progress * f.eaten_progress;
            f.scale = f.last_scale * (1 - q * f.eaten_progress);
            double hx = e.x + e.offset_x, hy = e.y + e.offset_y;
            size_t k = static_cast<size_t>(angleIndex(e.heading + e.heading_offset));
            double reach = (43 - 24 * q) * (1 - q);
            double tx = hx + world.tables.cosines[k] * reach, ty = hy + world.tables.sines[k] * reach;
            f.drawn_x = f.x + (tx - f.x) * q;
            f.drawn_y = f.y + (ty - f.y) * q;
            if (inFoodView(f.drawn_x, f.drawn_y)) {
                layFoodQuad(f, moving_food_batch, f.drawn_x, f.drawn_y, f.grow_progress, f.scale * full);
                has_moving_food = true;
            }
            continue;
        }
        if (f.grow_progress != 1) {
            f.grow_progress += f.grow_rate * clock.frame_ticks / 150;
            if (f.grow_progress >= 1) {
                f.grow_progress = 1;
                f.scale = 1;
                joinCellBatch(f);
            } else {
                f.scale = growIn(f.grow_progress);
                if (inFoodView(f.drawn_x, f.drawn_y)) {
                    layFoodQuad(f, moving_food_batch, f.drawn_x, f.drawn_y, f.grow_progress, f.scale * full);
                    has_moving_food = true;
                }
            }
            f.last_scale = f.scale;
        }
        f.drawn_x = f.x;
        f.drawn_y = f.y;
    }
}
