// The world on screen: screen layout, food and prey animation, and the world
// renderer, checked on the display list (no GPU) plus one picture on
// software GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/sdl_platform.hpp"
#include "render/body_walk.hpp"
#include "support/game_fixture.hpp"
#include "support/test_main.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- screen layout ---------------------------------------------------------------

// The window changes to w x h pixels, as the desktop platform reports it.
void resizeStage(GameFixture& g, double w, double h) {
    g.fp.stage_w = w;
    g.fp.stage_h = h;
    ASSERT_TRUE(g.fp.events.resized);
    g.fp.events.resized();
}

TEST(Layout, ScreenSizesInGameUnitsAndTileGrid) {
    struct Case {
        double w, h;
        double mww, mww2, mhh, mhh2;
        int32_t wx, wy;
    };
    const Case cases[] = {
        {1920, 1080, 854, 427, 480, 240, 5, 4},
        {2048, 1536, 640, 320, 480, 240, 4, 4},
        {1280, 720, 854, 427, 480, 240, 5, 4},
        {800, 600, 640, 320, 480, 240, 4, 4},
        {3000, 480, 3000, 1500, 480, 240, 17, 4},
    };
    GameFixture g;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        resizeStage(g, c.w, c.h);
        EXPECT_DOUBLE_EQ(g.m.screens.game_scale, 480 / c.h);
        EXPECT_NEAR(g.m.screens.stage_height, 480, 1e-9);
        EXPECT_EQ(g.m.screens.whole_width, c.mww);
        EXPECT_EQ(g.m.screens.half_width, c.mww2);
        EXPECT_EQ(g.m.screens.whole_height, c.mhh);
        EXPECT_EQ(g.m.screens.half_height, c.mhh2);
        EXPECT_FLOAT_EQ(g.m.render.root_layer->scale_x, static_cast<float>(c.h / 480));
        // The tiles: columns outer, rows inner, centred on the layer's origin,
        // all in the one baked batch under the background layer.
        EXPECT_EQ(g.m.render.tile_columns, c.wx);
        EXPECT_EQ(g.m.render.tile_rows, c.wy);
        ASSERT_EQ(g.m.render.tile_images.size(), static_cast<size_t>(c.wx * c.wy));
        EXPECT_EQ(g.m.render.background_batch.numQuads(), g.m.render.tile_images.size());
        EXPECT_EQ(g.m.render.tiles_layer.numChildren(), g.m.render.tile_images.size());
        ASSERT_EQ(g.m.render.bg_layer.numChildren(), 1u);
        EXPECT_EQ(g.m.render.bg_layer.children[0], &g.m.render.background_batch);
        EXPECT_TRUE(g.m.render.background_batch.is_static);
        EXPECT_FLOAT_EQ(g.m.render.tile_images[0]->x, static_cast<float>(-c.wx * 599 / 2.0));
        EXPECT_FLOAT_EQ(g.m.render.tile_images[0]->y, static_cast<float>(-c.wy * 519 / 2.0));
        const gfx::Image& second = *g.m.render.tile_images[1];  // next row of the first column
        EXPECT_FLOAT_EQ(second.x, static_cast<float>(-c.wx * 599 / 2.0));
        EXPECT_FLOAT_EQ(second.y, static_cast<float>(519 - c.wy * 519 / 2.0));
        const gfx::Image& last = *g.m.render.tile_images.back();
        EXPECT_FLOAT_EQ(last.x, static_cast<float>((c.wx - 1) * 599 - c.wx * 599 / 2.0));
        // The grid covers the screen at zoom 0.3 either way from the centre.
        EXPECT_GE(c.wx * 599 * 0.3, c.mww);
        EXPECT_GE(c.wy * 519 * 0.3, c.mhh);

        EXPECT_FLOAT_EQ(g.m.render.all_layer.x, static_cast<float>(c.mww2));
        EXPECT_FLOAT_EQ(g.m.render.all_layer.y, static_cast<float>(c.mhh2));
        EXPECT_FLOAT_EQ(g.m.render.leaderboard_batch.x, static_cast<float>(c.mww2 - 183));
        EXPECT_FLOAT_EQ(g.m.render.leaderboard_batch.y, static_cast<float>(-c.mhh2));
        EXPECT_FLOAT_EQ(g.m.render.longest_batch.x, static_cast<float>(-c.mww2));
        EXPECT_FLOAT_EQ(g.m.render.length_batch.y, static_cast<float>(c.mhh2));
        EXPECT_FLOAT_EQ(g.m.render.flip_image.y, static_cast<float>(-c.mhh2 + 32));
        // Backdrops stretched past the edges.
        EXPECT_FLOAT_EQ(g.m.render.login_backdrop_image.x, static_cast<float>(-c.mww2 - 10));
        EXPECT_NEAR(g.m.render.login_backdrop_image.scale_x * g.m.render.login_backdrop_image.tex.w, c.mww + 20, 1e-3);
        EXPECT_NEAR(g.m.render.login_backdrop_image.scale_y * g.m.render.login_backdrop_image.tex.h, c.mhh + 20, 1e-3);
        EXPECT_FLOAT_EQ(g.m.render.settings_backdrop_image.x, static_cast<float>(-c.mww / 2 - 320));
        EXPECT_NEAR(g.m.render.settings_backdrop_image.scale_x * g.m.render.settings_backdrop_image.tex.w, c.mww + 640, 1e-3);
        EXPECT_FLOAT_EQ(g.m.render.alert_image.x, static_cast<float>(c.mww / 2 - 27));
        EXPECT_FLOAT_EQ(g.m.render.alert_image.y, static_cast<float>(-c.mhh / 2 + 58));
    }
}

TEST(Layout, ControlsAndTheirMirror) {
    GameFixture g;
    resizeStage(g, 1920, 1080);
    EXPECT_EQ(g.m.input.boost_x, 307);
    EXPECT_EQ(g.m.input.boost_y, 120);
    EXPECT_EQ(g.m.input.joystick_x, -337);
    EXPECT_EQ(g.m.input.joystick_y, 150);
    EXPECT_EQ(g.m.screens.minimap_x, 331);
    EXPECT_EQ(g.m.screens.minimap_y, 144);
    EXPECT_FLOAT_EQ(g.m.render.boost_image.x, 307);
    EXPECT_FLOAT_EQ(g.m.render.joystick_knob_image.x, -337);
    EXPECT_FLOAT_EQ(g.m.render.joystick_base_image.y, 150);
    EXPECT_FLOAT_EQ(g.m.render.minimap_image.x, 331);
    // The minimap fills the bottom-right corner up to 2 units from the edges.
    EXPECT_EQ(g.m.screens.half_width - (g.m.screens.minimap_x + 94), 2);
    EXPECT_EQ(g.m.screens.half_height - (g.m.screens.minimap_y + 94), 2);

    g.m.input.flipped_controls = true;
    g.m.screens.placeControls();
    EXPECT_EQ(g.m.input.boost_x, -307);
    EXPECT_EQ(g.m.input.joystick_x, 337);
    EXPECT_FLOAT_EQ(g.m.render.boost_image.x, -307);
    EXPECT_FLOAT_EQ(g.m.render.joystick_knob_image.x, 337);
    // Minimap: left edge 2 units from the screen's left, top 124 above the bottom.
    EXPECT_EQ(g.m.screens.minimap_x - -g.m.screens.half_width, 2);
    EXPECT_EQ(g.m.screens.half_height - g.m.screens.minimap_y, 124);
    EXPECT_FLOAT_EQ(g.m.render.minimap_image.y, static_cast<float>(g.m.screens.minimap_y));

    // A resize keeps the mirror.
    resizeStage(g, 2048, 1536);
    EXPECT_EQ(g.m.input.boost_x, -200);
    EXPECT_EQ(g.m.screens.minimap_x, -318);
}

TEST(Layout, BeforeTheGameIsBuiltOnlyTheScreensAreLaidOut) {
    GameFixture g;
    resizeStage(g, 1920, 1080);
    size_t tiles = g.m.render.tile_images.size();
    double bsx = g.m.input.boost_x;
    float allx = g.m.render.all_layer.x;
    g.m.zoom = 0.5;
    g.m.screens.built_game = false;
    g.fp.stage_w = 3000;
    g.fp.stage_h = 480;
    g.m.screens.game_scale = 1;
    g.m.screens.resize();
    EXPECT_EQ(g.m.screens.whole_width, 3000);
    EXPECT_FLOAT_EQ(g.m.render.alert_image.x, 1500 - 27);     // the screens follow
    EXPECT_EQ(g.m.render.tile_images.size(), tiles);             // tiles, zoom, HUD and controls do not
    EXPECT_EQ(g.m.input.boost_x, bsx);
    EXPECT_EQ(g.m.render.all_layer.x, allx);
    EXPECT_NE(g.m.render.gameholder_layer.scale_x, 0.5f);
    g.m.screens.built_game = true;
    g.m.screens.resize();
    EXPECT_EQ(g.m.render.tile_images.size(), 17u * 4u);
    EXPECT_FLOAT_EQ(g.m.render.gameholder_layer.scale_x, 0.5f);
    EXPECT_FLOAT_EQ(g.m.render.gameholder_layer.scale_y, 0.5f);
}


// ---- a small world on the fake platform ---------------------------------------------

struct WorldFixture : GameFixture {
    WorldFixture() {
        // A large arena, so the scenes below lie far from its edge.
        m.arena_radius = 40000;
        m.arena_edge = 0.98 * m.arena_radius;
        m.sector_size = 480;
        m.setMaxPoints(411);
    }

    // A snake with its head at (x, y) heading `ang`, its body points given
    // from the newest (next to the head) to the oldest.
    std::shared_ptr<Snake> snakeAt(int32_t id, double x, double y, double ang,
                                   const std::vector<std::pair<double, double>>& newest_first, int32_t skin = 0) {
        Body pts;
        for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) pts.push(it->first, it->second);
        auto s = m.newSnake(id, x, y, skin, ang, &pts);
        m.refreshSize(*s);
        s->separation = s->target_separation;
        s->birth_fade = 1;
        s->target_length = s->drawn_length = s->live_points;
        return s;
    }

    // A straight body of n points `gap` apart behind a head at (x, y) heading +x.
    std::vector<std::pair<double, double>> straight(double x, double y, int n, double gap) {
        std::vector<std::pair<double, double>> v;
        for (int i = 1; i <= n; ++i) v.push_back({x - gap * i, y});
        return v;
    }

    // The player's snake, with no body, so that it draws nothing but moves the camera.
    std::shared_ptr<Snake> cameraAt(double x, double y) {
        auto s = snakeAt(1, x, y, 0, {});
        m.snake = s;
        return s;
    }

    // Food that has grown in and settled into its cell's batch.
    std::shared_ptr<Food> settledFood(double x, double y, int32_t cv = 3, double sz = 10) {
        auto f = m.newFood(x, y, sz, false, cv);
        f->cell_x = static_cast<int32_t>(x / m.sector_size);
        f->cell_y = static_cast<int32_t>(y / m.sector_size);
        f->grow_progress = 1;
        f->scale = f->last_scale = 1;
        m.render.joinCellBatch(*f);
        return f;
    }

    void eat(Food& f, const std::shared_ptr<Snake>& by) {
        m.render.unbatchFood(f);
        f.eaten = true;
        f.eater = by;
        f.eaten_progress = 0;
    }

    // Everything inside the food view.
    void wideView() {
        m.camera.food_view.x1 = m.camera.food_view.y1 = -1e9;
        m.camera.food_view.x2 = m.camera.food_view.y2 = 1e9;
    }

    size_t foodIndex(const Food* f) {
        for (size_t i = 0; i < m.foods.size(); ++i)
            if (m.foods[i].get() == f) return i;
        return SIZE_MAX;
    }
};

// The grow-in scale at progress t, worked out here from its definition.
double growIn(double t) {
    auto e = [](double u) { return 0.5 * (1 - std::cos(kPi * u)); };
    double r = e(t);
    return r + (e(r) - r) * 0.66;
}

// Centre, width and opacity of quad i of a batch (unrotated quads).
struct Quad {
    double cx, cy, w, h, alpha;
};
Quad quadOf(const gfx::Batch& b, size_t i) {
    const gfx::Vertex* v = &b.verts[i * 4];
    double w = std::hypot(v[1].x - v[0].x, v[1].y - v[0].y);
    double h = std::hypot(v[3].x - v[0].x, v[3].y - v[0].y);
    return {(v[0].x + v[2].x) / 2.0, (v[0].y + v[2].y) / 2.0, w, h, (v[0].rgba >> 24) / 255.0};
}

// ---- food and prey animation ------------------------------------------------------

TEST(FoodAnim, GrowsInAlongTheCurveAndSettlesAfter150TicksOr75WhenFast) {
    WorldFixture g;
    g.wideView();
    auto slow = g.m.newFood(1000, 1000, 10, false, 3);
    auto fast = g.m.newFood(1010, 1000, 10, true, 5);
    slow->cell_x = fast->cell_x = slow->cell_y = fast->cell_y = 2;
    g.m.clock.frame_ticks = 150.0 / 32;  // each pass moves a slow food 1/32 of the way
    for (int pass = 1; pass <= 32; ++pass) {
        g.m.render.animateFoods();
        SCOPED_TRACE(pass);
        if (pass < 32) {
            EXPECT_DOUBLE_EQ(slow->grow_progress, pass / 32.0);
            EXPECT_DOUBLE_EQ(slow->scale, growIn(pass / 32.0));
            EXPECT_EQ(slow->last_scale, slow->scale);
            EXPECT_EQ(slow->batch, nullptr);
        }
        if (pass < 16) {
            EXPECT_DOUBLE_EQ(fast->grow_progress, pass / 16.0);
        }
        EXPECT_EQ(fast->batch != nullptr, pass >= 16);
        // Growing food is laid into the moving-food batch at its place,
        // opacity fr and its size times the grow-in scale.
        size_t moving = (pass < 32) + (pass < 16);
        ASSERT_EQ(g.m.render.moving_food_batch.numQuads(), moving);
        if (pass < 16) {
            Quad q = quadOf(g.m.render.moving_food_batch, 0);  // the pass runs from the last food down
            EXPECT_NEAR(q.cx, 1010, 1e-3);
            EXPECT_NEAR(q.alpha, fast->grow_progress, 0.003);
            EXPECT_NEAR(q.w, 70 * fast->scale * 1.35 * (10.0 / 16 + 0.2), 1e-3);
        }
    }
    EXPECT_EQ(slow->grow_progress, 1);
    EXPECT_EQ(slow->scale, 1);
    ASSERT_NE(slow->batch, nullptr);
    EXPECT_EQ(slow->batch, fast->batch);            // one cell
    EXPECT_EQ(g.m.render.moving_food_batch.numQuads(), 0u);
    EXPECT_FALSE(g.m.render.has_moving_food);
    // The cell quads: relative to the cell's corner, full size, opacity 1.
    const gfx::Batch& cell = slow->batch->batch;
    ASSERT_EQ(cell.numQuads(), 2u);
    Quad q = quadOf(cell, 1);
    EXPECT_NEAR(q.cx, 1000 - 960, 1e-3);
    EXPECT_NEAR(q.cy, 1000 - 960, 1e-3);
    EXPECT_NEAR(q.w, 70 * 1.35 * (10.0 / 16 + 0.2), 1e-3);
    EXPECT_NEAR(q.alpha, 1, 1e-9);

    // Out of view, growing food lays no quad.
    g.m.camera.food_view.x1 = g.m.camera.food_view.x2 = g.m.camera.food_view.y1 = g.m.camera.food_view.y2 = 0;
    auto hidden = g.m.newFood(5000, 5000, 10, false, 3);
    g.m.render.animateFoods();
    EXPECT_GT(hidden->grow_progress, 0);
    EXPECT_EQ(g.m.render.moving_food_batch.numQuads(), 0u);
}

TEST(FoodAnim, CellBatchChoiceAndReuse) {
    WorldFixture g;
    g.wideView();
    g.fp.log_lines.clear();
    // Two foods of one cell settling in the same pass share one new batch.
    auto a1 = g.m.newFood(100, 100, 10, false, 1);
    auto a2 = g.m.newFood(200, 300, 10, false, 2);
    for (auto& f : {a1, a2}) f->cell_x = f->cell_y = 0;
    g.m.clock.frame_ticks = 150;
    g.m.render.animateFoods();
    ASSERT_EQ(g.m.food_batches.size(), 1u);
    FoodBatch* ba = g.m.food_batches[0].get();
    EXPECT_EQ(a1->batch, ba);
    EXPECT_EQ(a2->batch, ba);
    EXPECT_EQ(ba->count, 2);
    EXPECT_EQ(ba->batch.numQuads(), 2u);
    EXPECT_TRUE(ba->used);
    EXPECT_FALSE(ba->batch.visible);  // shown by the next frame's visibility check
    EXPECT_EQ(ba->batch.parent, &g.m.render.food_layer);
    EXPECT_EQ(ba->batch.blend, gfx::Blend::add);
    EXPECT_EQ(g.fp.log_lines, std::vector<std::string>{"new food_batches.length: 1"});

    // Another cell gets a batch of its own.
    auto b1 = g.settledFood(1000, 1500);
    ASSERT_EQ(g.m.food_batches.size(), 2u);
    FoodBatch* bb = g.m.food_batches[1].get();
    EXPECT_EQ(b1->batch, bb);
    EXPECT_EQ(bb->cell_x, 2);
    EXPECT_EQ(bb->cell_y, 3);
    EXPECT_EQ(bb->x, 960);
    EXPECT_EQ(bb->y, 1440);
    EXPECT_EQ(bb->x2, 1440);
    EXPECT_EQ(bb->y2, 1920);
    EXPECT_FLOAT_EQ(bb->batch.x, 960);
    EXPECT_FLOAT_EQ(bb->batch.y, 1440);

    // Both cells empty out: the batches fall free and hidden at the rebuild.
    for (auto* f : {a1.get(), a2.get(), b1.get()}) {
        g.m.render.unbatchFood(*f);
        g.m.removeFood(static_cast<int32_t>(g.foodIndex(f)));
    }
    g.m.render.rebuildFoodBatches();
    for (auto& b : g.m.food_batches) {
        EXPECT_FALSE(b->used);
        EXPECT_FALSE(b->shown);
        EXPECT_FALSE(b->batch.visible);
        EXPECT_EQ(b->batch.numQuads(), 0u);
    }

    // The first food to settle in an empty cell takes the free batch with the
    // highest index and moves it there; no batch is made.
    auto c1 = g.settledFood(5000, 7000);
    EXPECT_EQ(g.m.food_batches.size(), 2u);
    EXPECT_EQ(c1->batch, bb);
    EXPECT_EQ(bb->cell_x, 10);
    EXPECT_EQ(bb->cell_y, 14);
    EXPECT_EQ(bb->x, 4800);
    EXPECT_EQ(bb->y2, 7200);
    EXPECT_FLOAT_EQ(bb->batch.x, 4800);
    EXPECT_FLOAT_EQ(bb->batch.y, 6720);
    EXPECT_EQ(bb->count, 1);
    // The next cell takes the other free one; a food of a cell with a batch joins it.
    auto d1 = g.settledFood(100, 5000);
    EXPECT_EQ(d1->batch, ba);
    auto c2 = g.settledFood(4900, 6900);
    EXPECT_EQ(c2->batch, bb);
    EXPECT_EQ(bb->count, 2);
    // Only now a third cell needs a new batch.
    auto e1 = g.settledFood(9000, 9000);
    EXPECT_EQ(g.m.food_batches.size(), 3u);
    EXPECT_EQ(e1->batch, g.m.food_batches[2].get());
    EXPECT_EQ(g.fp.log_lines.back(), "new food_batches.length: 3");

    // A reset frees, empties and hides every batch, and the moving-food batch.
    g.m.newFood(100, 100, 10, false, 1);
    g.m.clock.frame_ticks = 1;
    g.m.render.animateFoods();
    ASSERT_EQ(g.m.render.moving_food_batch.numQuads(), 1u);
    g.m.redraw();
    g.m.resetGame();
    EXPECT_EQ(g.m.render.moving_food_batch.numQuads(), 0u);
    EXPECT_FALSE(g.m.render.has_moving_food);
    for (auto& b : g.m.food_batches) {
        EXPECT_FALSE(b->used);
        EXPECT_EQ(b->count, 0);
        EXPECT_EQ(b->batch.numQuads(), 0u);
        EXPECT_FALSE(b->batch.visible);
    }
    EXPECT_EQ(g.m.food_batches.size(), 3u);  // kept for the next game
}

TEST(FoodAnim, EatenFoodFliesToTheMouthAndIsGoneFromItsCellNextRedraw) {
    WorldFixture g;
    auto eater = g.cameraAt(2000, 2000);
    g.m.redraw();  // the view rectangles
    auto f1 = g.settledFood(2100, 2050);
    auto f2 = g.settledFood(2150, 2100);
    auto f3 = g.settledFood(2200, 2150);
    FoodBatch* b = f1->batch;
    g.m.redraw();
    ASSERT_TRUE(b->batch.visible);
    ASSERT_EQ(b->batch.numQuads(), 3u);

    // The middle food is eaten: one frame later its cell holds the other two,
    // and it flies toward a point in front of the eater's mouth.
    g.eat(*f2, eater);
    EXPECT_EQ(b->count, 2);
    EXPECT_TRUE(b->regenerating);
    g.m.clock.frame_ticks = 41.0 / 2;
    g.m.render.animateFoods();
    double q = 0.25;  // eaten_fr 0.5, squared
    EXPECT_DOUBLE_EQ(f2->eaten_progress, 0.5);
    EXPECT_DOUBLE_EQ(f2->scale, 1 - q * 0.5);
    double tx = 2000 + (43 - 24 * q) * (1 - q), ty = 2000;
    EXPECT_NEAR(f2->drawn_x, 2150 + (tx - 2150) * q, 1e-9);
    EXPECT_NEAR(f2->drawn_y, 2100 + (ty - 2100) * q, 1e-9);
    ASSERT_EQ(g.m.render.moving_food_batch.numQuads(), 1u);
    Quad mq = quadOf(g.m.render.moving_food_batch, 0);
    EXPECT_NEAR(mq.cx, f2->drawn_x, 1e-2);
    EXPECT_NEAR(mq.w, 70 * f2->scale * 1.35 * (10.0 / 16 + 0.2), 1e-3);
    g.m.redraw();
    EXPECT_EQ(b->batch.numQuads(), 2u);
    EXPECT_FALSE(b->regenerating);
    EXPECT_TRUE(b->used);
    EXPECT_NEAR(quadOf(b->batch, 0).cx + b->x, 2200, 1e-3);   // rebuilt from the last food down
    EXPECT_NEAR(quadOf(b->batch, 1).cx + b->x, 2100, 1e-3);

    // At eaten_fr 1 it is removed.
    g.m.render.animateFoods();
    EXPECT_EQ(g.m.last_food, 1);
    EXPECT_EQ(g.foodIndex(f2.get()), SIZE_MAX);
    EXPECT_EQ(g.m.render.moving_food_batch.numQuads(), 0u);

    // Food eaten without an eater goes in the next food pass.
    g.m.render.unbatchFood(*f1);
    f1->eaten = true;
    g.m.clock.frame_ticks = 1;
    g.m.render.animateFoods();
    EXPECT_EQ(g.foodIndex(f1.get()), SIZE_MAX);
    // The world removes the last one outright; the batch falls free.
    g.m.render.unbatchFood(*f3);
    g.m.removeFood(static_cast<int32_t>(g.foodIndex(f3.get())));
    g.m.redraw();
    EXPECT_FALSE(b->used);
    EXPECT_FALSE(b->batch.visible);
    EXPECT_EQ(b->batch.numQuads(), 0u);
    EXPECT_EQ(g.m.last_food, -1);
}

TEST(FoodAnim, FoodEatenWhileGrowingShrinksFromItsGrownSize) {
    WorldFixture g;
    g.wideView();
    auto eater = g.cameraAt(0, 0);
    auto f = g.m.newFood(100, 0, 10, false, 3);
    g.m.clock.frame_ticks = 30;
    g.m.render.animateFoods();  // fr 0.2
    double grown = growIn(0.2);
    EXPECT_DOUBLE_EQ(f->last_scale, grown);
    g.eat(*f, eater);
    g.m.clock.frame_ticks = 4.1;  // eaten_fr 0.1
    g.m.render.animateFoods();
    EXPECT_NEAR(f->scale, grown * (1 - 0.01 * 0.1), 1e-12);
    EXPECT_NEAR(quadOf(g.m.render.moving_food_batch, 0).alpha, 0.2, 0.003);
}

TEST(FoodAnim, PreyTurnsSwimsFadesAndIsEaten) {
    WorldFixture g;
    g.m.clock.frame_ticks = 2;
    g.m.clock.whole_ticks = 0;
    // Turning: dir 0 follows wang at once; dir 1 turns by prey_turn_rate * frame_ticks.
    auto p0 = g.m.newPrey(1, 1000, 1000, 10, 3, 0, 1.0, 0.0, 4);
    auto p1 = g.m.newPrey(2, 1000, 1000, 10, 3, 1, 0.5, 1.0, 4);
    g.m.movePreys(g.m.clock);
    EXPECT_DOUBLE_EQ(p0->heading, 1.0);
    EXPECT_NEAR(p1->heading, 1.0 - 0.028 * 2, 1e-12);
    EXPECT_EQ(p1->turn_direction, 1);
    EXPECT_NEAR(p0->x, 1000 + std::cos(1.0) * 2, 1e-3);   // speed 4 per 4 ticks
    EXPECT_NEAR(p0->y, 1000 + std::sin(1.0) * 2, 1e-3);
    EXPECT_DOUBLE_EQ(p0->fade, 2.0 / 150);
    EXPECT_DOUBLE_EQ(p0->scale, growIn(2.0 / 150));
    for (int i = 0; i < 10; ++i) g.m.movePreys(g.m.clock);
    EXPECT_DOUBLE_EQ(p1->heading, 0.5);  // snapped onto wang
    EXPECT_EQ(p1->turn_direction, 0);

    // The position ring drains in frames with whole ticks.
    p0->ring_x[0] = 7;
    p0->ring_steps = 42;
    g.m.clock.whole_ticks = 1;
    g.m.movePreys(g.m.clock);
    EXPECT_EQ(p0->offset_x, 7);
    g.m.clock.whole_ticks = 0;

    // Faded in: fr 1, rad 1.
    g.m.clock.frame_ticks = 150;
    g.m.movePreys(g.m.clock);
    EXPECT_EQ(p0->fade, 1);
    EXPECT_EQ(p0->scale, 1);

    // Eaten: fr runs on to 1.5, rad shrinks by the cube; gone at eaten_fr 1.
    auto eater = g.cameraAt(1000, 1000);
    p0->eaten = true;
    p0->eater = eater;
    g.m.clock.frame_ticks = 41.0 / 2;
    g.m.movePreys(g.m.clock);
    EXPECT_DOUBLE_EQ(p0->fade, std::min(1.5, 1 + 20.5 / 150));
    EXPECT_DOUBLE_EQ(p0->scale, 1 - 0.125);
    g.m.movePreys(g.m.clock);
    EXPECT_EQ(g.m.last_prey, 0);
    EXPECT_EQ(g.m.preys[0], p1);
    // Eaten without an eater: gone in the next pass.
    p1->eaten = true;
    g.m.clock.frame_ticks = 1;
    g.m.movePreys(g.m.clock);
    EXPECT_EQ(g.m.last_prey, -1);
}

// ---- the world renderer ----------------------------------------------------------

TEST(WorldRender, ZoomSnapsAfterAResetThenGlides) {
    WorldFixture g;
    auto me = g.cameraAt(5000, 5000);
    struct Case { int32_t sct; double target_zoom; };
    for (Case c : {Case{2, 0.7}, Case{20, 0.7}, Case{56, 0.525}, Case{4000, 0.35 + 0.35 * 36 / 4016.0}}) {
        me->live_points = c.sct;
        g.m.zoom = 1.01;  // as a reset leaves it
        g.m.redraw();
        EXPECT_NEAR(g.m.render.target_zoom, c.target_zoom, 1e-12) << c.sct;
        EXPECT_EQ(g.m.zoom, g.m.render.target_zoom);
        EXPECT_FLOAT_EQ(g.m.render.gameholder_layer.scale_x, static_cast<float>(g.m.render.target_zoom));
        EXPECT_GT(g.m.render.target_zoom, 0.35);
    }
    // From 0.7 to 0.525: 0.0002 per drawn frame, 875 frames.
    me->live_points = 20;
    g.m.zoom = 1.01;
    g.m.redraw();
    me->live_points = 56;
    for (int i = 0; i < 437; ++i) g.m.redraw();
    EXPECT_NEAR(g.m.zoom, 0.7 - 437 * 0.0002, 1e-9);
    EXPECT_FLOAT_EQ(g.m.render.gameholder_layer.scale_y, static_cast<float>(g.m.zoom));
    for (int i = 0; i < 437; ++i) g.m.redraw();
    EXPECT_GT(g.m.zoom, 0.525);
    g.m.redraw();
    g.m.redraw();
    EXPECT_EQ(g.m.zoom, g.m.render.target_zoom);  // stops on the target
    EXPECT_NEAR(g.m.zoom, 0.525, 1e-12);

    // The skin chooser holds zoom 1 and draws the snake 104 units right of the centre.
    g.m.screens.choosing_skin = true;
    g.m.redraw();
    EXPECT_EQ(g.m.zoom, 1);
    EXPECT_EQ(g.m.camera.x, 5000 - 104);
    EXPECT_FLOAT_EQ(g.m.render.gameholder_layer.scale_x, 1);
    g.m.screens.choosing_skin = false;

    // A reset: the next frame with a snake takes the target at once.
    g.m.resetGame();
    EXPECT_EQ(g.m.zoom, 1.01);
    me = g.cameraAt(5000, 5000);
    g.m.redraw();
    EXPECT_EQ(g.m.zoom, 0.7);
}

TEST(WorldRender, CameraFollowsTheHeadThroughTheViewRingAndScrollsTheBackground) {
    WorldFixture g;
    auto me = g.cameraAt(3000, 4000);
    me->offset_x = 5;
    me->offset_y = -3;
    g.m.redraw();
    EXPECT_EQ(g.m.camera.x, 3005);
    EXPECT_EQ(g.m.camera.y, 3997);
    EXPECT_FLOAT_EQ(g.m.render.game_layer.x, -3005);
    EXPECT_FLOAT_EQ(g.m.render.game_layer.y, -3997);
    me->offset_x = me->offset_y = 0;
    g.m.redraw();
    g.m.camera.background_x = g.m.camera.background_y = 0;

    // The view rectangles around the view, at zoom 0.7 on a 854 x 480 screen.
    double h = 427 / 0.7, v = 240 / 0.7;
    EXPECT_NEAR(g.m.camera.body_view.x1, 3000 - h - 84, 1e-9);
    EXPECT_NEAR(g.m.camera.body_view.y2, 4000 + v + 84, 1e-9);
    EXPECT_NEAR(g.m.camera.food_view.x2, 3000 + h + 24, 1e-9);
    EXPECT_NEAR(g.m.camera.food_view.y1, 4000 - v - 24, 1e-9);
    EXPECT_NEAR(g.m.camera.simulation_view.x1, 3000 - h - 1500, 1e-9);
    EXPECT_NEAR(g.m.camera.simulation_view.y2, 4000 + v + 1500, 1e-9);
    EXPECT_NEAR(g.m.camera.distance, std::hypot(3000 - g.m.arena_radius, 4000 - g.m.arena_radius), 1e-6);
    EXPECT_NEAR(g.m.camera.angle, std::atan2(4000 - g.m.arena_radius, 3000 - g.m.arena_radius), 1e-12);

    // The background moves with the world and stays within half a tile.
    me->x += 100;
    me->y -= 200;
    g.m.redraw();
    EXPECT_EQ(g.m.camera.background_x, -100);
    EXPECT_EQ(g.m.camera.background_y, 200);
    EXPECT_FLOAT_EQ(g.m.render.bg_layer.x, -100);
    me->x += 250;   // background_x -350: one tile back
    g.m.redraw();
    EXPECT_EQ(g.m.camera.background_x, -350 + 599);
    // A jump of several tiles comes back one tile per frame.
    me->y -= 2000;   // background_y 2200
    g.m.redraw();
    EXPECT_EQ(g.m.camera.background_y, 2200 - 519);
    g.m.redraw();
    EXPECT_EQ(g.m.camera.background_y, 2200 - 2 * 519);
    for (int i = 0; i < 5; ++i) g.m.redraw();
    EXPECT_EQ(g.m.camera.background_y, 2200 - 4 * 519);
    EXPECT_LE(std::fabs(g.m.camera.background_y), 259);

    // A jump of the view spread into the ring glides back over 62 frames,
    // one slot per drawn frame.
    const double d = 600;
    for (int j = 0; j < LookupTables::kCameraEaseSlots; ++j) {
        size_t k = static_cast<size_t>((g.m.camera.ease_position + j) % LookupTables::kCameraEaseSlots);
        g.m.camera.ease_x[k] -= d * g.m.tables.camera_ease[static_cast<size_t>(j)];
    }
    g.m.camera.ease_steps = LookupTables::kCameraEaseSlots;
    double head = me->x;
    std::vector<double> views;
    for (int i = 0; i < 62; ++i) {
        g.m.redraw();
        views.push_back(g.m.camera.x);
    }
    EXPECT_EQ(views.front(), head - d);  // still where it was
    EXPECT_EQ(views.back(), head);       // arrived
    for (size_t i = 1; i < views.size(); ++i) EXPECT_GE(views[i], views[i - 1]);
    EXPECT_NEAR(views[30] - head, -d * g.m.tables.camera_ease[30], 1e-9);
    EXPECT_EQ(g.m.camera.ease_steps, 0);
    g.m.redraw();
    EXPECT_EQ(g.m.camera.x, head);

    // A reset empties the ring.
    g.m.camera.ease_x[3] = 9;
    g.m.camera.ease_steps = 5;
    g.m.camera.offset_x = 2;
    g.m.resetGame();
    EXPECT_EQ(g.m.camera.ease_steps, 0);
    EXPECT_EQ(g.m.camera.offset_x, 0);
    for (double e : g.m.camera.ease_x) EXPECT_EQ(e, 0);
}

TEST(WorldRender, CellBatchesShowOnlyWhileTheirCellOverlapsTheFoodView) {
    WorldFixture g;
    auto me = g.cameraAt(5000, 5000);
    auto near = g.settledFood(5100, 5100);
    // The food view reaches x = 5000 + 427 / 0.7 + 24 = 5634: the cell
    // 5280..5760 overlaps it, the cell 5760..6240 does not.
    auto edge = g.settledFood(5700, 5000);
    auto out = g.settledFood(5800, 5000);
    auto far = g.settledFood(9000, 5000);
    g.m.redraw();
    EXPECT_TRUE(near->batch->shown);
    EXPECT_TRUE(near->batch->batch.visible);
    EXPECT_TRUE(edge->batch->shown);
    EXPECT_FALSE(out->batch->shown);
    EXPECT_FALSE(far->batch->shown);
    EXPECT_FALSE(far->batch->batch.visible);
    me->x = 9000;
    g.m.redraw();
    EXPECT_FALSE(near->batch->batch.visible);
    EXPECT_TRUE(far->batch->batch.visible);
    // Without a player's snake the rectangles and batches stay as they were.
    g.m.snake = nullptr;
    g.m.camera.food_view.x1 = g.m.camera.food_view.x2 = 0;
    g.m.redraw();
    EXPECT_TRUE(far->batch->batch.visible);
    EXPECT_EQ(g.m.camera.food_view.x2, 0);
}

TEST(WorldRender, PreyIsDrawnOverTheFoodAtItsDrawnPlaceAndPulledIntoTheMouth) {
    WorldFixture g;
    auto me = g.cameraAt(5000, 5000);
    g.m.redraw();
    auto f = g.m.newFood(5050, 5000, 10, false, 2);
    auto p = g.m.newPrey(7, 5100, 5000, 10, 4, 0, 0, 0, 0);
    p->offset_x = 3;
    p->fade = 1.5;
    p->scale = 0.5;
    auto gone = g.m.newPrey(8, 9000, 5000, 10, 4, 0, 0, 0, 0);  // out of view
    (void)gone;
    g.m.clock.frame_ticks = 1;
    g.m.render.animateFoods();
    g.m.redraw();
    ASSERT_EQ(g.m.render.moving_food_batch.numQuads(), 2u);
    Quad fq = quadOf(g.m.render.moving_food_batch, 0), pq = quadOf(g.m.render.moving_food_batch, 1);
    EXPECT_NEAR(fq.cx, 5050, 1e-2);
    EXPECT_NEAR(pq.cx, 5103, 1e-2);
    EXPECT_NEAR(pq.w, 80 * 0.5, 1e-3);
    EXPECT_NEAR(pq.alpha, 1, 1e-9);  // fr 1.5 draws at full opacity
    EXPECT_TRUE(g.m.render.has_moving_food);
    // The next food pass clears it, prey quads included.
    g.m.removeFood(0);
    g.m.render.animateFoods();
    EXPECT_EQ(g.m.render.moving_food_batch.numQuads(), 0u);

    // Eaten: pulled toward the point in front of the eater's mouth.
    me->heading = kPi / 2;
    p->eaten = true;
    p->eater = me;
    p->eaten_progress = 0.5;
    g.m.redraw();
    double k = 0.25, reach = (43 - 24 * k) * (1 - k);
    pq = quadOf(g.m.render.moving_food_batch, 0);
    EXPECT_NEAR(pq.cx, 5103 + (5000 + std::cos(kPi / 2) * reach - 5103) * k, 1e-2);
    EXPECT_NEAR(pq.cy, 5000 + (5000 + reach - 5000) * k, 1e-2);
}

TEST(WorldRender, BodySamplingOfAStraightSnakeByHand) {
    // Points 800 apart, spacing 100, so every step is long enough to be
    // measured exactly: the head at 5000 heading +x, points at 4200, 3400, 2600.
    struct Case {
        const char* what;
        double cfl, chl;
        std::vector<double> xs;  // expected segment x, head first
        double tol;
    };
    std::vector<double> full{5000};
    for (double x = 4900; x >= 3200; x -= 100) full.push_back(x);
    full.push_back(3200);  // the tail tip, where the walk ended
    std::vector<double> pulled{5000};
    for (double x = 4900; x >= 3300; x -= 100) pulled.push_back(x);
    pulled.push_back(3280);  // the last sample pulled back by 1 + rl / 0.25 = 0.6
    std::vector<double> phased{5000};
    for (double x = 4900; x >= 3500; x -= 100) phased.push_back(x);
    phased.push_back(3480);
    const Case cases[] = {
        {"length 1.5", 1.5, 0, full, 1e-9},
        {"length 1.4", 1.4, 0, pulled, 1e-9},
        // Phase 0.1: samples at t = 0.15, 0.4, 0.65, 0.9 and a quarter less budget;
        // the first step (9 units) is measured through the distance grid.
        {"length 1.5, phase 0.1", 1.5, 0.1, phased, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldFixture g;
        g.cameraAt(4000, 1000);
        auto s = g.snakeAt(2, 5000, 1000, 0, {{4200, 1000}, {3400, 1000}, {2600, 1000}});
        s->separation = s->target_separation = 100;
        s->drawn_length = c.cfl;
        s->travel = c.chl;
        g.m.snakes.erase(g.m.snakes.end() - 1);  // only the body snake is drawn
        g.m.redraw();
        ASSERT_TRUE(s->in_view);
        ASSERT_EQ(g.m.render.segment_count, static_cast<int32_t>(c.xs.size()));
        for (size_t i = 0; i < c.xs.size(); ++i) {
            const Segment& seg = g.m.render.segments[i];
            EXPECT_NEAR(seg.x, c.xs[i], c.tol) << i;
            EXPECT_EQ(seg.y, 1000) << i;
            EXPECT_NEAR(std::cos(seg.angle), i == 0 ? 1 : -1, 1e-12) << i;
            EXPECT_EQ(seg.in_view, seg.x >= g.m.camera.body_view.x1 && seg.x <= g.m.camera.body_view.x2) << i;
        }
    }
}

// The body walk ends where the rest of the body lies outside the view; the
// segments it lays are the full walk's, numbered alike, and the full walk
// lays none in view beyond them. A body that leaves the view and comes back
// is walked to its end.
TEST(WorldRender, BodyWalkStopsWhereTheRestLiesOutsideTheView) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> pts;  // newest first
        bool stops;
    };
    std::vector<std::pair<double, double>> away, back, far_head;
    for (int i = 1; i <= 300; ++i) away.push_back({5000 - 24.0 * i, 5000});  // 7200 units out to the left
    for (int i = 1; i <= 300; ++i) {
        // Out to the left 3600 units, then back along a parallel line 60 below.
        double x = i <= 150 ? 5000 - 24.0 * i : 5000 - 24.0 * (300 - i);
        back.push_back({x, i <= 150 ? 5000 : 5060});
    }
    for (int i = 1; i <= 300; ++i) far_head.push_back({5000 + 24.0 * i, 5000 + 10.0 * i});
    const Case cases[] = {{"tail leaves the view", away, true},
                          {"out and back into the view", back, false},
                          {"down and right, out of the corner", far_head, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldFixture g;
        g.cameraAt(5000, 5000);
        auto s = g.snakeAt(2, 5000, 5000, 0, c.pts);
        g.m.snakes.erase(g.m.snakes.end() - 1);  // the camera's snake draws nothing anyway
        g.m.redraw();
        ASSERT_TRUE(s->in_view);
        std::vector<Segment> walked(g.m.render.segments.begin(), g.m.render.segments.begin() + g.m.render.segment_count);
        // The same walk to the tail (the view rectangles are unchanged).
        s->view_from = 0;
        g.m.render.sampleBody(*s);
        std::vector<Segment> full(g.m.render.segments.begin(), g.m.render.segments.begin() + g.m.render.segment_count);
        EXPECT_EQ(walked.size() < full.size(), c.stops) << walked.size() << " of " << full.size();
        size_t shown = 0;
        for (size_t i = 0; i < full.size(); ++i) {
            if (!full[i].in_view) continue;
            ASSERT_LT(i, walked.size());
            EXPECT_EQ(walked[i].x, full[i].x) << i;
            EXPECT_EQ(walked[i].y, full[i].y) << i;
            EXPECT_EQ(walked[i].angle, full[i].angle) << i;
            EXPECT_TRUE(walked[i].in_view) << i;
            shown++;
        }
        EXPECT_GT(shown, 20u);
    }
}

// The body is walked a run of points at a time, and runs that lie outside
// the view have their segments counted, not placed: on random bodies that
// wind in and out of the view (its edges cutting runs anywhere), at random
// phases, lengths and spacings, the walk by runs with every segment placed
// lays the very segments of the plain walk (point by point, every segment
// placed), and with the runs outside the view counted, every segment the
// plain walk places in view is placed alike, with the same number, and
// every other one is out of view in both.
TEST(WorldRender, CulledBodyWalkPlacesTheSegmentsInViewAsThePlainWalk) {
    std::mt19937 rng(19);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    size_t shown = 0, counted = 0;
    WorldFixture g;
    g.cameraAt(5000, 5000);
    g.m.snakes.clear();  // the camera's snake draws nothing anyway
    g.m.redraw();
    const double right = g.m.camera.body_view.x2;  // the body view's right edge
    for (int k = 0; k < 600; ++k) {
        SCOPED_TRACE(k);
        // Half the bodies wander from a head anywhere within 3000 units of
        // the view's centre, turning at their own rate (tight ones coil);
        // the others come straight in across the right edge of the view
        // from a head 0 to 1600 units beyond it, so that the edge falls at
        // every place within a run.
        bool wander = k % 2 == 0;
        // Every sixth wanders with its points far apart (a server may place
        // them anywhere): steps that lay several segments each, and bodies
        // that use up their share of segments.
        bool sparse = k % 6 == 0;
        double hx = wander ? 5000 + uni(-3000, 3000) : right + (k / 2) * 5.35;
        double hy = wander ? 5000 + uni(-3000, 3000) : 5000 + uni(-300, 300);
        double a = wander ? uni(0, 2 * kPi) : uni(-0.1, 0.1);
        double turn = wander ? uni(-0.3, 0.3) : 0;
        int n = static_cast<int>(uni(20, 400));
        std::vector<std::pair<double, double>> pts;
        double x = hx, y = hy;
        for (int i = 0; i < n; ++i) {
            a += turn + (wander ? uni(-0.2, 0.2) : uni(-0.01, 0.01));
            double step = sparse ? uni(40, 900) : wander ? uni(18, 42) : uni(20, 26);
            x -= std::cos(a) * step;
            y -= std::sin(a) * step;
            pts.push_back({x, y});
        }
        auto s = g.snakeAt(2 + k, hx, hy, a, pts);
        for (auto p : s->points) {
            p->offset_x = uni(-3, 3);
            p->offset_y = uni(-3, 3);
        }
        s->separation = s->target_separation = uni(4.5, 40);
        s->travel = uni(0, 1);
        // Some straight ones run out of length about where they meet the
        // view: the walk ends within a run outside it.
        s->drawn_length = k % 10 == 1 ? uni(1, 80) : uni(n / 2.0, n + 1.0);
        g.m.redraw();  // the view, and where the body walk may stop
        g.m.snakes.clear();

        g.m.render.body_cull = false;
        g.m.render.walk_runs = false;
        g.m.render.sampleBody(*s);
        std::vector<Segment> plain(g.m.render.segments.begin(), g.m.render.segments.begin() + g.m.render.segment_count);
        g.m.render.walk_runs = true;
        g.m.render.sampleBody(*s);
        ASSERT_EQ(g.m.render.segment_count, static_cast<int32_t>(plain.size()));
        for (size_t i = 0; i < plain.size(); ++i) {
            const Segment& seg = g.m.render.segments[i];
            ASSERT_EQ(seg.x, plain[i].x) << i;
            ASSERT_EQ(seg.y, plain[i].y) << i;
            ASSERT_EQ(seg.angle, plain[i].angle) << i;
            ASSERT_EQ(seg.in_view, plain[i].in_view) << i;
        }
        g.m.render.body_cull = true;
        for (Segment& seg : g.m.render.segments) seg.x = NAN;  // placed ones get a number
        g.m.render.sampleBody(*s);
        std::vector<Segment> culled(g.m.render.segments.begin(), g.m.render.segments.begin() + g.m.render.segment_count);

        ASSERT_EQ(culled.size(), plain.size());
        // The tail tip lies where the walk ended, along its last step.
        EXPECT_EQ(culled.back().x, plain.back().x);
        EXPECT_EQ(culled.back().y, plain.back().y);
        EXPECT_EQ(culled.back().angle, plain.back().angle);
        for (size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(culled[i].in_view, plain[i].in_view) << i;
            if (!plain[i].in_view) {
                if (std::isnan(culled[i].x)) counted++;
                continue;
            }
            EXPECT_EQ(culled[i].x, plain[i].x) << i;
            EXPECT_EQ(culled[i].y, plain[i].y) << i;
            EXPECT_EQ(culled[i].angle, plain[i].angle) << i;
            shown++;
        }
    }
    // Both kinds were met often.
    EXPECT_GT(shown, 2000u);
    EXPECT_GT(counted, 2000u);
}

// Where the machine has 256-bit vectors the run's samples are worked out two
// at a time: the same positions, step lengths and state to the last bit as
// the pairwise kernel, on runs with short steps (the distance grid), long
// ones, steps on the grid's edge, and points that are not numbers.
TEST(WorldRender, WideRunSamplesAreThePairwiseOnesBitForBit) {
#if defined(KRIDDLE_WIDE_SAMPLES)
    if (!wideSamples()) GTEST_SKIP() << "no 256-bit vectors on this machine";
    WorldFixture g;
    const std::vector<double>& grid = g.m.tables.cell_distances;
    std::mt19937 rng(30);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    for (int k = 0; k < 3000; ++k) {
        SCOPED_TRACE(k);
        // Steps of up to 8, 40 or 400 units; every fifth run zigzags 60
        // units a point, its steps about 15 units along a side (the edge of
        // the distance grid).
        const double reach = k % 3 == 0 ? 8 : k % 3 == 1 ? 40 : 400;
        const int n = 1 + static_cast<int>(uni(0, 32));
        std::vector<double> xy(2 * static_cast<size_t>(n));
        double x = uni(-1e5, 1e5), y = uni(-1e5, 1e5);
        for (int i = n - 1; i >= 0; --i) {
            if (k % 5 == 4) {
                (i % 2 ? x : y) += 60;  // samples a quarter apart: 15 units
            } else {
                x += uni(-reach, reach);
                y += uni(-reach, reach);
            }
            xy[2 * static_cast<size_t>(i)] = x;
            xy[2 * static_cast<size_t>(i) + 1] = y;
        }
        if (k % 50 == 7) xy[2 * static_cast<size_t>(n / 2)] = NAN;
        if (k % 50 == 9) xy[2 * static_cast<size_t>(n / 2) + 1] = INFINITY;
        const double p = k % 7 == 0 ? 0.25 : uni(1e-6, 0.25);
        const double ts[4] = {p, p + 0.25, p + 0.5, p + 0.75};
        const double tts[4] = {ts[0] * ts[0], ts[1] * ts[1], ts[2] * ts[2], ts[3] * ts[3]};
        BodyWalkState pair{x + uni(-9, 9), y + uni(-9, 9), x + uni(-9, 9), y + uni(-9, 9), x + uni(-9, 9), y + uni(-9, 9), 3, 40, 1, 2, false};
        BodyWalkState wide = pair;
        std::array<double, 8 * 32> q1{}, q2{};
        std::array<double, 4 * 32> d1{}, d2{};
        sampleRun(xy.data(), n - 1, 0, ts, tts, grid, pair, q1.data(), d1.data());
        sampleRunWide(xy.data(), n - 1, 0, ts, tts, grid, wide, q2.data(), d2.data());
        auto bits = [](double v) {
            uint64_t b;
            std::memcpy(&b, &v, sizeof b);
            return b;
        };
        for (size_t i = 0; i < 8 * static_cast<size_t>(n); ++i) ASSERT_EQ(bits(q1[i]), bits(q2[i])) << "sample " << i;
        for (size_t i = 0; i < 4 * static_cast<size_t>(n); ++i) ASSERT_EQ(bits(d1[i]), bits(d2[i])) << "step " << i;
        const double a[] = {pair.ax, pair.ay, pair.sx, pair.sy, pair.lx, pair.ly, pair.ldx, pair.ldy};
        const double b[] = {wide.ax, wide.ay, wide.sx, wide.sy, wide.lx, wide.ly, wide.ldx, wide.ldy};
        for (int i = 0; i < 8; ++i) ASSERT_EQ(bits(a[i]), bits(b[i])) << "state " << i;
        EXPECT_TRUE(wide.stepped);
    }
#else
    GTEST_SKIP() << "no 256-bit kernel in this build";
#endif
}

// A step that reaches the spacing exactly lays its segment at its end, the
// next one starting from nothing, inside and outside the view alike: points
// 200 apart (steps of 50, measured exactly) at spacing 100, the first point
// 800 behind the head, the head far to the right of the view. The whole
// length, and a length that runs out within the first 32 points (outside the
// view: the last samples pulled back toward the one before).
TEST(WorldRender, CulledBodyWalkMeetsTheSpacingExactlyAsThePlainWalk) {
    for (double length : {0.0, 31.5, 30.6}) {
        SCOPED_TRACE(length);
        WorldFixture g;
        g.cameraAt(5000, 5000);
        g.m.snakes.clear();
        g.m.redraw();
        const double hx = g.m.camera.body_view.x2 + 20000;
        std::vector<std::pair<double, double>> pts;
        for (double x = hx - 800; x > 2000; x -= 200) pts.push_back({x, 5000});
        auto s = g.snakeAt(2, hx, 5000, 0, pts);
        s->separation = s->target_separation = 100;
        s->travel = 0;
        s->drawn_length = length > 0 ? length : static_cast<double>(pts.size());
        g.m.redraw();
        g.m.snakes.clear();
        g.m.render.body_cull = false;
        g.m.render.walk_runs = false;
        g.m.render.sampleBody(*s);
        std::vector<Segment> plain(g.m.render.segments.begin(), g.m.render.segments.begin() + g.m.render.segment_count);
        g.m.render.body_cull = true;
        g.m.render.walk_runs = true;
        g.m.render.sampleBody(*s);
        std::vector<Segment> culled(g.m.render.segments.begin(), g.m.render.segments.begin() + g.m.render.segment_count);
        ASSERT_EQ(culled.size(), plain.size());
        EXPECT_EQ(culled.back().x, plain.back().x);
        size_t shown = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(culled[i].in_view, plain[i].in_view) << i;
            if (!plain[i].in_view) continue;
            shown++;
            EXPECT_EQ(culled[i].x, plain[i].x) << i;
            // Segments every 100 units from the head: on the hundreds.
            EXPECT_EQ(std::fmod(plain[i].x - hx, 100), 0) << i;
        }
        if (length == 0) {
            EXPECT_GT(shown, 10u);
        } else {
            // 200 units a point, 100 a segment: about two a point.
            EXPECT_NEAR(static_cast<double>(plain.size()), 2 + 2 * (length + 4), 4);
        }
    }
}

// The snakes in view, and where each body walk may stop, are found alike
// from the positions the motion pass noted (read a run of points at a time
// where a run and the box with it lie outside the view) and from the points
// one by one: on bodies that come into the view from far away at every
// place within a run, wander in and out of it, or have a point that is not
// a number.
TEST(WorldRender, SnakesInViewAreFoundAlikeFromNotedPositionsAndFromThePoints) {
    std::mt19937 rng(31);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    WorldFixture g;
    g.cameraAt(5000, 5000);
    g.m.snakes.clear();
    g.m.redraw();
    const ViewRect view = g.m.camera.body_view;
    std::vector<std::shared_ptr<Snake>> snakes;
    for (int k = 0; k < 300; ++k) {
        int n = static_cast<int>(uni(1, 400));
        std::vector<std::pair<double, double>> pts;
        double hx, hy;
        if (k % 3 == 0) {
            // Straight in from the left, its tail 0 to 2000 units beyond
            // the view's edge: the tail first, so the body is read from there.
            double tail = view.x1 - uni(0, 2000);
            hx = tail + 24.0 * n;
            hy = 5000 + uni(-200, 200);
            for (int i = 1; i <= n; ++i) pts.push_back({hx - 24.0 * i, hy});
        } else {
            hx = 5000 + uni(-6000, 6000);
            hy = 5000 + uni(-6000, 6000);
            double a = uni(0, 2 * kPi), x = hx, y = hy;
            for (int i = 0; i < n; ++i) {
                a += uni(-0.3, 0.3);
                x -= std::cos(a) * 30;
                y -= std::sin(a) * 30;
                pts.push_back({x, y});
            }
        }
        if (k % 25 == 5) pts[pts.size() / 2].first = NAN;
        snakes.push_back(g.snakeAt(2 + k, hx, hy, 0, pts));
    }
    // A motion pass notes the drawn positions, as a frame runs it.
    g.m.clock.frame_ticks = 1;
    g.m.clock.whole_ticks = 1;
    g.m.moveSnakes();
    g.m.clock.frame_ticks = g.m.clock.whole_ticks = 0;
    g.m.motion_live = true;
    g.m.render.drawSnakes();
    std::vector<std::pair<bool, int64_t>> noted;
    for (auto& s : snakes) {
        ASSERT_NE(g.m.render.notedPositions(*s), nullptr);
        noted.push_back({s->in_view, s->view_from});
    }
    g.m.motion_live = false;
    g.m.render.drawSnakes();
    size_t in = 0, stopped = 0;
    for (size_t k = 0; k < snakes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(noted[k].first, snakes[k]->in_view);
        EXPECT_EQ(noted[k].second, snakes[k]->view_from);
        in += snakes[k]->in_view;
        stopped += snakes[k]->view_from > 0 && snakes[k]->view_from < static_cast<int64_t>(snakes[k]->points.size());
    }
    // Both kinds were met often.
    EXPECT_GT(in, 60u);
    EXPECT_GT(stopped, 60u);
}

// The frame's drawing reads the positions its motion pass noted; a drawing
// at any other time (a point may have moved since) reads the points.
TEST(WorldRender, PositionsNotedByTheMotionPassServeOnlyTheFramesOwnDrawing) {
    WorldFixture g;
    g.cameraAt(5000, 5000);
    auto s = g.snakeAt(2, 5300, 5000, 0, g.straight(5300, 5000, 40, 24));
    g.m.snakes.erase(g.m.snakes.end() - 1);
    // A motion pass that ages every point, then the drawing, as a frame runs them.
    g.m.clock.frame_ticks = 1;
    g.m.clock.whole_ticks = 1;
    g.m.moveSnakes();
    g.m.clock.frame_ticks = g.m.clock.whole_ticks = 0;
    g.m.motion_live = true;
    g.m.redraw();
    ASSERT_EQ(s->drawn_points_pass, g.m.motion_pass);
    std::vector<Segment> before(g.m.render.segments.begin(), g.m.render.segments.begin() + g.m.render.segment_count);
    // A point moves after the frame: the next drawing shows it moved.
    s->points[20].y += 50;
    g.m.redraw();
    double most = 0;
    for (size_t i = 0; i < std::min(before.size(), static_cast<size_t>(g.m.render.segment_count)); ++i) most = std::max(most, std::fabs(g.m.render.segments[i].y - before[i].y));
    EXPECT_GT(most, 10);
}

// With drawing off a frame still moves the world but lays nothing, and what
// its motion pass noted is not read by a later drawing; the next frame with
// drawing on draws again.
TEST(WorldRender, FramesWithDrawingOffMoveTheWorldAndDrawNothing) {
    WorldFixture g;
    g.cameraAt(5000, 5000);
    auto s = g.snakeAt(2, 5300, 5000, 0, g.straight(5300, 5000, 40, 24));
    g.frame(16);
    ASSERT_GT(g.m.render.snake_batch.numQuads(), 0u);
    const uint32_t drawn = g.m.render.snake_batch.version;
    const auto pass = g.m.motion_pass;
    g.m.render.draw_frames = false;
    for (int i = 0; i < 3; ++i) g.frame(16);
    EXPECT_EQ(g.m.render.snake_batch.version, drawn);
    EXPECT_EQ(g.m.motion_pass, pass + 3);
    EXPECT_FALSE(g.m.motion_live);
    g.m.render.draw_frames = true;
    g.frame(16);
    EXPECT_NE(g.m.render.snake_batch.version, drawn);
    EXPECT_EQ(s->drawn_points_pass, g.m.motion_pass);
}

// A body lays at most 24 segments per point (the head's piece counted as
// one) besides its head and tail tip: a server that places the points
// millions of units apart cannot make a frame lay a segment every few units
// across the gaps, while a real body of 2,048 points 42 apart at the
// smallest spacing, 4.5, is laid to the end of its length.
TEST(WorldRender, BodyWalkLaysABoundedNumberOfSegments) {
    {
        SCOPED_TRACE("points 2,000,000 units apart, zigzagging across the view");
        WorldFixture g;
        g.cameraAt(5000, 5000);
        std::vector<std::pair<double, double>> pts;
        for (int i = 0; i < 10; ++i) pts.push_back({i % 2 ? 5000 + 1e6 : 5000 - 1e6, 5000 + i});
        pts.push_back({5000, 5010});  // the tail, in view
        auto s = g.snakeAt(2, 5000, 5000, 0, pts);
        s->drawn_length = 11;
        g.m.snakes.erase(g.m.snakes.end() - 1);
        g.m.redraw();
        ASSERT_TRUE(s->in_view);
        EXPECT_LE(g.m.render.segment_count, 1 + 24 * (11 + 1) + 1);
        EXPECT_EQ(g.m.render.segments[0].x, 5000);  // the head is still laid first
        // The segments laid go out from the head toward the first point.
        EXPECT_LT(g.m.render.segments[1].x, 5000);
        EXPECT_LT(g.m.render.segments[5].x, g.m.render.segments[1].x);
        // The tail tip lies on the last segment the walk laid.
        const Segment& tip = g.m.render.segments[static_cast<size_t>(g.m.render.segment_count - 1)];
        const Segment& last = g.m.render.segments[static_cast<size_t>(g.m.render.segment_count - 2)];
        EXPECT_EQ(tip.x, last.x);
        EXPECT_EQ(tip.y, last.y);
    }
    {
        SCOPED_TRACE("a real body of 2,048 points 42 apart, spacing 4.5, walked to its tail");
        WorldFixture g;
        g.cameraAt(5000, 5000);
        auto s = g.snakeAt(2, 5000, 5000, 0, g.straight(5000, 5000, 2048, 42));
        g.m.snakes.erase(g.m.snakes.end() - 1);
        s->separation = s->target_separation = 4.5;
        s->drawn_length = 2000;
        s->view_from = 0;  // the whole body, in view or not
        g.m.render.sampleBody(*s);
        // The budget ends the body a quarter piece past its 2001st piece:
        // 21 (head to the first midpoint) + 2000 x 42 + 10.5 units behind the head.
        const Segment& tip = g.m.render.segments[static_cast<size_t>(g.m.render.segment_count - 1)];
        EXPECT_NEAR(tip.x, 5000 - 21 - 84000 - 10.5, 1e-6);
        // Steps of 10.5 units are measured on the distance grid, within half
        // a percent.
        EXPECT_NEAR(g.m.render.segment_count - 2, 84031.5 / 4.5, 84031.5 / 4.5 * 0.005);
    }
}

TEST(WorldRender, SegmentsLieEvenlyAlongARealSnakeAndSepEasesToWsep) {
    WorldFixture g;
    g.cameraAt(5000, 5000);
    auto s = g.snakeAt(2, 5000, 5000, 0, g.straight(5000, 5000, 30, 24));
    g.m.snakes.pop_back();  // the camera's snake draws nothing anyway
    s->drawn_length = 20;
    double sep = s->target_separation;
    ASSERT_GT(sep, 4);
    g.m.redraw();
    // The budget ends the body a quarter piece past its 21st piece:
    // 12 (head to the first midpoint) + 20 x 24 + 6 units behind the head.
    const Segment& tip = g.m.render.segments[static_cast<size_t>(g.m.render.segment_count - 1)];
    EXPECT_NEAR(tip.x, 5000 - 12 - 480 - 6, 1e-9);
    double body = 498;
    EXPECT_NEAR(g.m.render.segment_count - 2, body / sep, 1.5);
    for (int32_t i = 1; i < g.m.render.segment_count - 1; ++i) {
        double gap = g.m.render.segments[static_cast<size_t>(i - 1)].x - g.m.render.segments[static_cast<size_t>(i)].x;
        // Short steps are measured on the distance grid, which reads a little
        // long; the first piece's steps are the shortest.
        EXPECT_NEAR(gap, sep, sep * (i == 1 ? 0.02 : 0.01)) << i;
    }

    // sep moves toward wsep by 0.003 per drawn frame, stopping on it.
    s->separation = s->target_separation - 0.01;
    g.m.redraw();
    EXPECT_NEAR(s->separation, s->target_separation - 0.007, 1e-12);
    for (int i = 0; i < 5; ++i) g.m.redraw();
    EXPECT_EQ(s->separation, s->target_separation);
}

TEST(WorldRender, QuadsOfASnakeInOrderWithTheirOpacities) {
    WorldFixture g;
    g.cameraAt(5000, 5000);
    auto s = g.snakeAt(2, 5000, 5000, 0, g.straight(5000, 5000, 12, 24), 9);  // striped skin
    s->nick = "Abc";
    s->birth_fade = 0.8;
    s->drawn_length = 8;
    g.m.snakes.pop_back();
    g.m.redraw();
    int32_t n = g.m.render.segment_count;
    ASSERT_GT(n, 10);
    // Names (each glyph twice), head shadows, then per segment shadow and
    // body, then the four eye discs. Segment 0's shadow in the body pass has
    // opacity 0 (k / 9 at k = 0): a quad that changes no pixel is left out.
    size_t names = 6, head_shadows = 9, shadows = static_cast<size_t>(n - 3), bodies = static_cast<size_t>(n);
    ASSERT_EQ(g.m.render.snake_batch.numQuads(), names + head_shadows + shadows + bodies + 4);
    double aa = 0.64, am = aa;
    double sc = s->scale;
    double b = 29 * sc / 64;
    // Head shadow j = 8 comes first after the name, at opacity am * 0.4 * (1 - 8 / 9).
    Quad q = quadOf(g.m.render.snake_batch, names);
    EXPECT_NEAR(q.alpha, am * 0.4 / 9, 0.003);
    // The ring picture is 110 pixels square, clear beyond 49 pixels of
    // (55, 60): its quad is the 98-pixel box of (6, 11) .. (104, 109),
    // pivoted at (55, 55) as the whole picture would be.
    EXPECT_NEAR(q.w, 98 * b, 1e-3);
    EXPECT_NEAR(q.cx, g.m.render.segments[8].x, 1e-2);
    EXPECT_NEAR(q.cy, g.m.render.segments[8].y + 5 * b, 1e-2);
    // The last body quad is the head's, drawn after the shadow of segment 0 is
    // not drawn again: the body list ends with segment 1's body then segment 0's.
    size_t last_body = names + head_shadows + shadows + bodies - 1;
    Quad head = quadOf(g.m.render.snake_batch, last_body);
    EXPECT_NEAR(head.cx, 5000, 1e-2);
    EXPECT_NEAR(head.alpha, aa, 0.003);
    EXPECT_NEAR(head.w, g.m.render.body_images[7]->tex.w * b, 1e-3);  // skin 9 starts with colour 7
    EXPECT_EQ(g.m.render.snake_batch.verts[last_body * 4].u, g.m.render.body_images[7]->tex.x / g.m.render.body_images[7]->tex.tex->w);
    // Segment 1's body, just before, uses the pattern's second colour, 9.
    EXPECT_EQ(g.m.render.snake_batch.verts[(last_body - 1) * 4].u,
              g.m.render.body_images[9]->tex.x / g.m.render.body_images[9]->tex.tex->w);
    // Eyes: whites 12 sc wide either side of the axis, then the pupils 7 sc wide.
    Quad w1 = quadOf(g.m.render.snake_batch, last_body + 1), w2 = quadOf(g.m.render.snake_batch, last_body + 2);
    Quad p1 = quadOf(g.m.render.snake_batch, last_body + 3);
    EXPECT_NEAR(w1.w, 12 * sc, 1e-3);
    EXPECT_NEAR(p1.w, 7 * sc, 1e-3);
    EXPECT_NEAR(w1.cx, 5000 + 6 * sc, 1e-2);
    EXPECT_NEAR(w1.cy, 5000 - (6 * sc + 0.5), 1e-2);
    EXPECT_NEAR(w2.cy, 5000 + (6 * sc + 0.5), 1e-2);
    EXPECT_NEAR(p1.cx, 5000 + 6 * sc + 0.5, 1e-2);
    EXPECT_NEAR(p1.cy, 5000 - 6 * sc, 1e-2);
    EXPECT_NEAR(w1.alpha, 0.75 * aa, 0.003);
    EXPECT_EQ(g.m.render.snake_batch.verts[(last_body + 3) * 4].rgba & 0xffffff, 0u);  // black pupils
    EXPECT_EQ(g.m.render.snake_add_batch.numQuads(), 0u);

    // Boosting: glow on every third segment, shadows lighter by the boost share.
    // The glow phase keeps every ripple clear of 0 (its trough at j / 4 =
    // pi + sfr lies between the samples at j = 12 and 15), so no glow is
    // left out as invisible.
    s->drawn_speed = s->glow_start_speed + 3;
    s->glow_phase = 3.375 - kPi;
    g.m.redraw();
    size_t glows = static_cast<size_t>((g.m.render.segment_count + 2) / 3);
    EXPECT_EQ(g.m.render.snake_add_batch.numQuads(), glows);
    double om = 0.8 * std::clamp((s->drawn_speed - s->glow_base_speed) / (s->full_glow_speed - s->glow_base_speed), 0.0, 1.0);
    EXPECT_NEAR(quadOf(g.m.render.snake_batch, names).alpha, aa * (1 - om) * 0.4 / 9, 0.003);
    Quad glow0 = quadOf(g.m.render.snake_add_batch, glows - 1);  // segment 0, laid last
    EXPECT_NEAR(glow0.alpha, aa * om * (0.5 + 0.5 * std::cos(-s->glow_phase)), 0.003);
    EXPECT_NEAR(glow0.w, g.m.render.body_glow_images[7]->tex.w * 1.5 * b, 1e-3);

    // Dying: the death glow in the snake's colour, pulsing with dead_amt.
    s->drawn_speed = 0;
    s->dead = true;
    s->death_fade = 0.5;
    g.m.redraw();
    EXPECT_EQ(g.m.render.snake_add_batch.numQuads(), glows);
    double f = (0.3 + 0.3 * std::fabs(std::sin(2.5 * kPi))) * std::sin(0.5 * kPi);
    EXPECT_NEAR(quadOf(g.m.render.snake_add_batch, glows - 1).alpha, f * (0.6 + 0.4 * std::cos(-7.5)), 0.003);

    // A reset empties both snake batches.
    g.m.resetGame();
    EXPECT_EQ(g.m.render.snake_batch.numQuads(), 0u);
    EXPECT_EQ(g.m.render.snake_add_batch.numQuads(), 0u);
}

TEST(WorldRender, BodyQuadsAreTheImagesPlacedTurnedAndTinted) {
    // A diagonal snake: its body quads are the body picture at each segment,
    // turned by the segment's direction, as the display list would lay the
    // image itself.
    WorldFixture g;
    g.cameraAt(5000, 5000);
    std::vector<std::pair<double, double>> pts;
    for (int i = 1; i <= 6; ++i) pts.push_back({5000 - 17.0 * i, 5000 - 24.0 * i});
    auto s = g.snakeAt(2, 5000, 5000, std::atan2(24, 17), pts, 4);
    s->birth_fade = 0.9;
    g.m.snakes.pop_back();
    g.m.redraw();
    int32_t n = g.m.render.segment_count;
    ASSERT_GE(n, 6);
    size_t head_shadows = static_cast<size_t>(std::min(9, n));
    // Segment 1's body: after the head shadows, the shadows of segments
    // n - 3 .. 1 (segment 0's is clear) and the bodies of n - 1 .. 2.
    size_t body1 = head_shadows + static_cast<size_t>(n - 3) + static_cast<size_t>(n) - 2;
    const Segment& seg = g.m.render.segments[1];
    gfx::Image img(g.m.render.body_images[4]->tex);
    img.pivot_x = g.m.render.body_images[4]->pivot_x;
    img.pivot_y = g.m.render.body_images[4]->pivot_y;
    img.x = static_cast<float>(seg.x);
    img.y = static_cast<float>(seg.y);
    img.rotation = static_cast<float>(seg.angle);
    img.setScale(static_cast<float>(29 * s->scale / 64));
    gfx::Batch ref;
    ref.addImage(img, static_cast<float>(0.81));
    for (int k = 0; k < 4; ++k) {
        const gfx::Vertex& got = g.m.render.snake_batch.verts[body1 * 4 + static_cast<size_t>(k)];
        const gfx::Vertex& want = ref.verts[static_cast<size_t>(k)];
        EXPECT_NEAR(got.x, want.x, 0.01) << k;
        EXPECT_NEAR(got.y, want.y, 0.01) << k;
        EXPECT_FLOAT_EQ(got.u, want.u);
        EXPECT_FLOAT_EQ(got.v, want.v);
        for (int b = 0; b < 32; b += 8) EXPECT_NEAR((got.rgba >> b) & 255, (want.rgba >> b) & 255, 1) << k;
    }
    EXPECT_NEAR(std::cos(seg.angle), -17 / std::hypot(17.0, 24.0), 0.02);  // pointing back along the body

    // The first quad is the shadow under segment h = min(8, n - 1), never
    // turned, at opacity 0.81 x 0.4 x (1 - h / 9): the shadow picture placed
    // there as the display list would lay it.
    const int32_t h = std::min(8, n - 1);
    const Segment& under = g.m.render.segments[static_cast<size_t>(h)];
    gfx::Image shade(g.m.render.shadow_image.tex);
    shade.pivot_x = g.m.render.shadow_image.pivot_x;
    shade.pivot_y = g.m.render.shadow_image.pivot_y;
    shade.color = g.m.render.shadow_image.color;
    shade.x = static_cast<float>(under.x);
    shade.y = static_cast<float>(under.y);
    shade.setScale(static_cast<float>(29 * s->scale / 64));
    gfx::Batch shade_ref;
    shade_ref.addImage(shade, static_cast<float>(0.81 * 0.4 * (1 - h / 9.0)));
    for (int k = 0; k < 4; ++k) {
        const gfx::Vertex& got = g.m.render.snake_batch.verts[static_cast<size_t>(k)];
        const gfx::Vertex& want = shade_ref.verts[static_cast<size_t>(k)];
        EXPECT_NEAR(got.x, want.x, 0.01) << k;
        EXPECT_NEAR(got.y, want.y, 0.01) << k;
        EXPECT_FLOAT_EQ(got.u, want.u);
        EXPECT_FLOAT_EQ(got.v, want.v);
        for (int b = 0; b < 32; b += 8) EXPECT_NEAR((got.rgba >> b) & 255, (want.rgba >> b) & 255, 1) << k;
    }
}

TEST(WorldRender, SnakesOutOfViewAreSkippedWhileTheirNamesMayShow) {
    WorldFixture g;
    g.cameraAt(5000, 5000);
    g.m.redraw();
    double right = g.m.camera.body_view.x2;
    // Head just inside the body view, every point outside it.
    auto s = g.snakeAt(2, right - 10, 5000, kPi, {{right + 30, 5000}, {right + 60, 5000}});
    s->nick = "edge";
    // Far away: nothing at all.
    auto far = g.snakeAt(3, 20000, 5000, 0, {{19970, 5000}});
    far->nick = "far";
    // In view.
    auto in = g.snakeAt(4, 5000, 5100, 0, {{4976, 5100}, {4952, 5100}});
    g.m.redraw();
    EXPECT_FALSE(s->in_view);
    EXPECT_FALSE(far->in_view);
    EXPECT_TRUE(in->in_view);
    // The drawn snake alone gives bodies; the edge snake gives its name only.
    size_t name_quads = 2 * 4;
    int32_t n = g.m.render.segment_count;  // segments of `in`, the only snake sampled
    size_t head_shadows = static_cast<size_t>(std::min(9, n));
    EXPECT_EQ(g.m.render.snake_batch.numQuads(), name_quads + head_shadows + static_cast<size_t>(n - 3) + n + 4);
    Quad name = quadOf(g.m.render.snake_batch, 0);
    EXPECT_GT(name.cx, right - 10 - 40);
    // A name that fades to nothing is not laid.
    s->name_opacity = 0;
    g.m.redraw();
    EXPECT_EQ(g.m.render.snake_batch.numQuads(), head_shadows + static_cast<size_t>(n - 3) + n + 4);
}

TEST(WorldRender, BorderBandOnlyWithin4000UnitsOfTheEdge) {
    struct Case { double dist; size_t blocks; };
    for (Case c : {Case{0, 0}, Case{16384 - 4001, 0}, Case{16384 - 3999, 41}, Case{16384 - 300, 41},
                   Case{16384 + 3999, 41}, Case{16384 + 4001, 0}}) {
        SCOPED_TRACE(c.dist);
        WorldFixture g;
        g.m.arena_radius = 16384;
        g.m.arena_edge = 0.98 * 16384;
        double a = 0.7;
        g.cameraAt(16384 + std::cos(a) * c.dist, 16384 + std::sin(a) * c.dist);
        g.m.redraw();
        ASSERT_EQ(g.m.render.snake_batch.numQuads(), c.blocks);
        if (!c.blocks) continue;
        // The middle block: at the edge in the view's direction, reaching
        // 1200 units outward, 240 wide.
        const gfx::Vertex* v = &g.m.render.snake_batch.verts[20 * 4];
        double mx = (v[0].x + v[3].x) / 2, my = (v[0].y + v[3].y) / 2;  // middle of the inner side
        EXPECT_NEAR(mx, 16384 + std::cos(a) * g.m.arena_edge, 0.05);
        EXPECT_NEAR(my, 16384 + std::sin(a) * g.m.arena_edge, 0.05);
        EXPECT_NEAR(std::hypot(v[1].x - v[0].x, v[1].y - v[0].y), 1200, 0.05);
        EXPECT_NEAR(std::hypot(v[3].x - v[0].x, v[3].y - v[0].y), 240, 0.05);
        double outx = (v[1].x + v[2].x) / 2 - mx, outy = (v[1].y + v[2].y) / 2 - my;
        EXPECT_NEAR(std::atan2(outy, outx), a, 1e-4);
        // The band spans 2000 units of the edge either side of the view.
        const gfx::Vertex* first = &g.m.render.snake_batch.verts[0];
        double fx = (first[0].x + first[3].x) / 2, fy = (first[0].y + first[3].y) / 2;
        EXPECT_NEAR(std::atan2(fy - 16384, fx - 16384), a - 2000 / 16384.0, 1e-4);
    }
}

// ---- one picture on software GL ------------------------------------------------------

// A scene like an offline game near the arena's edge: the player's snake and
// three more in other skins, settled and growing food, prey, the border band
// and the background, drawn in a window of the given size. With
// KRIDDLE_SCENE_PNG set to a path prefix, the picture is also written to
// PREFIX-WxH.png.
void drawSceneAt(int width, int height) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SdlOptions o;
    o.width = width;
    o.height = height;
    o.hidden = true;
    o.msaa = 0;
    o.seed = 7;
    o.seeded = true;
    o.data_dir = "/dev/null/kriddle";  // never a folder: the store stays in memory
    std::string err;
    auto p = SdlPlatform::create(o, err);
    if (!p) GTEST_SKIP() << "no GL ES 2 context on this machine: " << err;
    p->clear_color = 0x000000;
    Shell shell(*p);
    shell.addedToStage();
    Main m = testMain(*p, shell);
    shell.install(m);
    m.rootCreated();
    m.render.login_layer.visible = false;  // as after the fade into the game
    m.screens.leaveOverlay(m.screens.nickname_container);

    m.arena_radius = 16384;
    m.arena_edge = 0.98 * m.arena_radius;
    m.sector_size = 480;
    m.setMaxPoints(411);
    const double a = -0.6;  // the view's direction from the arena centre
    const double vx = m.arena_radius + std::cos(a) * (m.arena_edge - 350), vy = m.arena_radius + std::sin(a) * (m.arena_edge - 350);
    // A snake of n points 24 apart behind its head, bending by `bend` per point.
    auto snake = [&](int32_t id, double x, double y, double ang, int n, double bend, int32_t skin) {
        std::vector<std::pair<double, double>> at(static_cast<size_t>(n));
        double px = x, py = y, h = ang + kPi;
        for (int i = 0; i < n; ++i) {
            px += std::cos(h) * 24;
            py += std::sin(h) * 24;
            h += bend;
            at[static_cast<size_t>(n - 1 - i)] = {px, py};
        }
        Body pts;
        for (const auto& [ax, ay] : at) pts.push(ax, ay);
        auto s = m.newSnake(id, x, y, skin, ang, &pts);
        m.refreshSize(*s);
        s->separation = s->target_separation;
        s->birth_fade = 1;
        s->target_length = s->drawn_length = s->live_points;
        s->head_angle = s->wanted_head_angle = ang;
        return s;
    };
    auto other1 = snake(20, vx - 250, vy + 120, 0.3, 40, 0.08, 7);   // red
    other1->nick = "Rival";
    auto other2 = snake(21, vx + 60, vy + 170, -2.5, 60, -0.05, 13);  // striped
    other2->nick = "Stripes";
    other2->drawn_speed = other2->glow_start_speed + 4;  // boosting: glow
    auto other3 = snake(22, vx - 80, vy - 150, 2.8, 25, 0.15, 3);
    auto me = snake(1, vx, vy, a + 1.2, 30, 0.1, 0);
    me->nick = "Me";
    m.snake = me;
    // A game starts with the view on the player's head.
    m.camera.x = m.camera.last_x = vx;
    m.camera.y = m.camera.last_y = vy;
    // Food: a settled field and a few growing, then prey.
    for (int i = 0; i < 60; ++i) {
        double fx = vx - 300 + (i % 12) * 50, fy = vy - 250 + (i / 12) * 40 + (i % 3) * 7;
        auto f = m.newFood(fx, fy, 6 + i % 8, false, i);
        f->cell_x = static_cast<int32_t>(fx / m.sector_size);
        f->cell_y = static_cast<int32_t>(fy / m.sector_size);
        f->grow_progress = 1;
        f->scale = f->last_scale = 1;
        m.render.joinCellBatch(*f);
    }
    auto grow = m.newFood(vx - 150, vy + 40, 12, false, 5);
    grow->grow_progress = 0.5;
    m.newPrey(1, vx + 150, vy - 60, 10, 4, 0, 0, 0, 0)->fade = 1;
    m.newPrey(2, vx + 170, vy - 80, 10, 8, 0, 0, 0, 0)->fade = 1;

    ASSERT_EQ(p->stageWidth(), width);
    ASSERT_NEAR(m.screens.game_scale, 480.0 / height, 1e-12);
    m.clock.frame_ticks = 1;
    for (int i = 0; i < 2; ++i) {
        m.render.animateFoods();
        m.redraw();
    }
    ASSERT_TRUE(me->in_view);
    ASSERT_GT(m.render.snake_batch.numQuads(), 200u);
    p->drawFrame();
    std::vector<uint8_t> img;
    int w = 0, h = 0;
    ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    if (const char* out = std::getenv("KRIDDLE_SCENE_PNG"))
        p->screenshot(std::string(out) + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png");

    // The pixel showing a world point.
    auto at = [&](double wx, double wy) {
        double gx = (wx - m.camera.x) * m.zoom + m.screens.half_width, gy = (wy - m.camera.y) * m.zoom + m.screens.half_height;
        int px = static_cast<int>(gx / m.screens.game_scale), py = static_cast<int>(gy / m.screens.game_scale);
        EXPECT_TRUE(px >= 0 && px < w && py >= 0 && py < h) << px << "," << py;
        px = std::clamp(px, 0, w - 1);
        py = std::clamp(py, 0, h - 1);
        const uint8_t* q = &img[(static_cast<size_t>(py) * w + px) * 4];
        return std::array<int, 3>{q[0], q[1], q[2]};
    };
    // Beyond the edge in the view's direction: the dark red band.
    auto band = at(m.arena_radius + std::cos(a) * (m.arena_edge + 100), m.arena_radius + std::sin(a) * (m.arena_edge + 100));
    EXPECT_NEAR(band[0], 0x44, 3);
    EXPECT_LE(band[1], 2);
    EXPECT_LE(band[2], 2);
    // Open arena: the background tile, dimmed but never black.
    auto bg = at(vx - 350, vy + 250);
    EXPECT_GE(std::min({bg[0], bg[1], bg[2]}), 4);
    EXPECT_LE(std::max({bg[0], bg[1], bg[2]}), 4 + 0.6 * 255 + 1);
    // A settled food dot of colour 3 (pale green) glows green.
    auto food = at(vx - 300 + 3 * 50, vy - 250);
    EXPECT_GT(food[1], 150);
    EXPECT_GT(food[1], food[2]);
    // The red snake's body, a few segments behind its head.
    const Snake& r = *other1;
    auto body = at((r.points[r.points.size() - 3].x), r.points[r.points.size() - 3].y);
    EXPECT_GT(body[0], body[1] + 40);
    EXPECT_GT(body[0], body[2] + 40);
    // The player's eye white beside its head's axis, outside the pupil.
    double e = me->head_angle, side = 6 * me->scale + 0.5 + 4.5 * me->scale;
    auto eye = at(me->x + std::cos(e) * 6 * me->scale + std::cos(e - kPi / 2) * side,
                  me->y + std::sin(e) * 6 * me->scale + std::sin(e - kPi / 2) * side);
    EXPECT_GT(std::min({eye[0], eye[1], eye[2]}), 150);

    // Whole-picture statistics: the band fills a good part of the screen,
    // the rest is mostly background, and something glows bright.
    size_t reddish = 0, bright = 0;
    for (size_t i = 0; i < img.size(); i += 4) {
        int R = img[i], G = img[i + 1], B = img[i + 2];
        if (std::abs(R - 0x44) <= 3 && G <= 2 && B <= 2) reddish++;
        if (R + G + B > 600) bright++;
    }
    double px_count = static_cast<double>(w) * h;
    EXPECT_GT(reddish / px_count, 0.05);
    EXPECT_LT(reddish / px_count, 0.6);
    EXPECT_GT(bright, 20u);
}

// Two window sizes, one window each (the offscreen driver keeps the surface
// size a window was made with, so a resized window would be cut).
TEST(WorldPicture, SnakesFoodPreyBorderAndBackgroundOnScreen) {
    for (auto [w, h] : {std::pair{640, 360}, std::pair{480, 400}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        drawSceneAt(w, h);
    }
}

// The renderer needs no game around it: a world, a clock, the input and a
// platform are enough to draw the player's snake.
TEST(RenderAlone, DrawsTheWorldItIsGiven) {
    FakePlatform fp;
    World world(fp);
    Clock clock;
    SettingsStore store(fp, clock);
    Audio audio(fp, store);
    Input input(world, clock, fp, store, audio);
    Render render(world, clock, fp, input, false);
    world.buildSkinPatterns();
    world.arena_radius = 40000;
    world.arena_edge = 0.98 * world.arena_radius;
    world.setMaxPoints(411);
    render.root_layer = &fp.root();
    render.buildLayers();
    render.startTextures();
    render.makeArtTextures();
    render.makeGlyphs();
    render.finishTextures(1);
    render.makeArtImages();
    render.makeGlyphImages();
    EXPECT_EQ(render.game_layer.parent, &render.gameholder_layer);
    ASSERT_EQ(render.snake_batch.parent, &render.game_layer);

    Body pts;
    for (int i = 10; i >= 1; --i) pts.push(30000 - 40.0 * i, 30000);
    world.snake = world.newSnake(1, 30000, 30000, 0, 0, &pts);
    Snake& s = *world.snake;
    world.refreshSize(s);
    s.separation = s.target_separation;
    s.birth_fade = 1;
    s.target_length = s.drawn_length = s.live_points;
    render.redraw(false, 400, 240);

    // The camera on the head; a new game's zoom (above 1) takes its target
    // at once: 0.35 + 0.35 / max(1, (10 + 16) / 36) = 0.7.
    EXPECT_EQ(world.camera.x, 30000);
    EXPECT_EQ(world.camera.y, 30000);
    EXPECT_DOUBLE_EQ(world.zoom, 0.7);
    EXPECT_FLOAT_EQ(render.gameholder_layer.scale_x, 0.7f);
    EXPECT_FLOAT_EQ(render.game_layer.x, -30000.0f);
    // The body view: half the screen over the zoom, and 84 more.
    EXPECT_NEAR(world.camera.body_view.x1, 30000 - 400 / 0.7 - 84, 1e-9);
    EXPECT_NEAR(world.camera.body_view.y2, 30000 + 240 / 0.7 + 84, 1e-9);
    EXPECT_NEAR(world.camera.food_view.x2, 30000 + 400 / 0.7 + 24, 1e-9);
    EXPECT_TRUE(s.in_view);
    EXPECT_GT(render.snake_batch.numQuads(), 10u);  // shadows, body, eyes
    EXPECT_EQ(render.snake_batch.texture, render.sheet_textures[0].get());
}

// A view rectangle holds its edges: a point on any edge is in view, the
// smallest step past it is not.
TEST(ViewRectangle, EdgesAreInside) {
    const ViewRect r{-10, 20, 30, 40};
    struct Case { double x, y; bool in; };
    for (Case c : {Case{-10, 30, true}, Case{30, 30, true}, Case{0, 20, true}, Case{0, 40, true},
                   Case{-10, 20, true}, Case{30, 40, true}, Case{std::nextafter(-10.0, -11.0), 30, false},
                   Case{std::nextafter(30.0, 31.0), 30, false}, Case{0, std::nextafter(20.0, 19.0), false},
                   Case{0, std::nextafter(40.0, 41.0), false}, Case{NAN, 30, false}}) {
        EXPECT_EQ(r.contains(c.x, c.y), c.in) << c.x << ", " << c.y;
    }
}

}  // namespace
