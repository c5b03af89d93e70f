// The renderer's construction and its part of a new game.
#include "render/render.hpp"

Render::Render(World& world, const Clock& clock, Platform& platform, Input& input, bool show_sheets)
    : world(world), clock(clock), platform(platform), input(input), show_sheets(show_sheets) {
    // HUD lines are built in this one string with assign and append, which keep its capacity, so a
    // line within 256 characters allocates nothing.
    hud_text.reserve(256);
}

// The longest-snake batch is left alone, so its text carries over into the new game.
void Render::reset() {
    leaderboard_batch.reset();
    length_batch.reset();
    moving_food_batch.reset();
    // Goes with the emptied batch: the flag tells animateFoods that there are quads to clear.
    has_moving_food = false;
    snake_batch.reset();
    snake_add_batch.reset();
}

void Render::buildLayers() {
    root_layer->addChild(&all_layer);
    all_layer.addChild(&gameholder_layer);
    gameholder_layer.addChild(&bg_layer);
    background_batch.opaque = true;  // tiles of an opaque picture, overlapping
    gameholder_layer.addChild(&game_layer);
    game_layer.addChild(&food_layer);
    game_layer.addChild(&moving_food_batch);
    // Matches the blend joinCellBatch gives cell batches, so food looks the same once it settles.
    moving_food_batch.blend = gfx::Blend::add;
    game_layer.addChild(&snake_batch);
    game_layer.addChild(&snake_add_batch);
    snake_add_batch.blend = gfx::Blend::add;
    // A sibling of gameholder_layer, not its child, so the world zoom never scales the HUD.
    all_layer.addChild(&stats_layer);
    all_layer.addChild(&login_layer);
    all_layer.addChild(&skin_layer);
    skin_layer.visible = false;
    all_layer.addChild(&settings_layer);
    settings_layer.visible = false;
    all_layer.addChild(&arrow_batch);
    all_layer.addChild(&arrow_add_batch);
    arrow_add_batch.blend = gfx::Blend::add;
}
