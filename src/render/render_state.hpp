// Rendering state: the display layers, textures and images.
#pragma once

#include <cstdint>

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

    // ---- camera: moved by the renderer every frame and by the player's
    //      new head points; the view ring is emptied by resetGame ----------
    double view_xx = 0, view_yy = 0;  // world point at the screen centre
    double lvx = 0, lvy = 0;          // the view of the previous frame
    double bgx = 0, bgy = 0;          // background offset, world units
    int32_t fvpos = 0;                // view ring (fvxs, fvys): read position, 0..vfc - 1
    int32_t fvtg = 0;                 // view ring: entries still to drain
    double fvx = 0, fvy = 0;          // current camera offset
};
