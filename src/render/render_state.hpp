// Rendering state: the display layers, textures and images.
#pragma once

#include "platform/gfx.hpp"

struct RenderState {
    // ---- display layers: built by rootCreated, kept for the whole run ---
    // Back to front; each layer's children are drawn in list order.
    gfx::Layer* starfield = nullptr;  // the platform's root; scale 1 / force_game_scale
    gfx::Layer all_layer;             // origin at the screen centre
    gfx::Layer gameholder_layer;      // scaled by the zoom
    gfx::Layer bg_layer;              // background tiles
    gfx::Layer game_layer;            // shifted by the camera
    gfx::Layer food_layer;            // one batch per food cell
    gfx::Batch moving_food_batch;
    gfx::Batch snake_batch;
    gfx::Batch snake_add_batch;       // additive
    gfx::Layer stats_layer;           // heads-up display
    gfx::Layer login_layer;
    gfx::Layer skin_layer;            // hidden at start
    gfx::Layer settings_layer;        // hidden at start
    gfx::Batch arrow_batch;
    gfx::Batch arrow_add_batch;       // additive

    // ---- camera: moved by redraw each frame with a player's snake --------
    double view_xx = 0, view_yy = 0;  // world point at the screen centre
    double lvx = 0, lvy = 0;          // the view of the previous frame
    // Simulation rectangle, world units: the view plus half the visible
    // width or height plus 1500 on each side (offline bot removal).
    double spx1 = 0, spy1 = 0, spx2 = 0, spy2 = 0;
};
