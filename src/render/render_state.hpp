// Rendering state: the display layers, textures and images.
#pragma once

#include "world/lookup_tables.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.hpp"
#include "platform/gfx.hpp"

// A rectangle in sheet pixels.
struct IRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A picture registered with the atlas, and where it ended up.
struct TextureHandle {
    canvas::Picture bm;  // owned from registration on; released by finishTextures
    int sheet = 0;       // 0..9
    int inset = 0;       // trimmed from every side before the sub-texture is cut; 0 = none
    IRect r;             // set by finishTextures: the region in the sheet, inset applied
    gfx::SubTexture texture;  // set by finishTextures; empty (tex null) until then
};

// Food and prey pictures of one colour of the colour table.
struct PerColor {
    uint32_t cs = 0;  // 0xRRGGBB
    std::vector<TextureHandle*> textures;             // food dots, one per size
    std::vector<std::unique_ptr<gfx::Image>> imgs;    // one per entry of textures
    std::vector<double> fws, fhs, fw2s, fh2s;         // 70, 70, 35, 35
    std::vector<TextureHandle*> pr_textures;          // prey dots
    std::vector<std::unique_ptr<gfx::Image>> pr_imgs;
    std::vector<double> pr_fws, pr_fhs, pr_fw2s, pr_fh2s;  // 80, 80, 40, 40
};

// One printable character of the bitmap font.
struct Char {
    double w = 0;                 // advance at the design size, pixels
    TextureHandle* t = nullptr;   // glyph picture in the atlas
    gfx::Image ii;                // pivot (6, 6), white, normal blending
};

// What drawText laid out.
struct TextSize {
    double w = 0, h = 0;
};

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

    // ---- texture atlas: filled by rootCreated, kept for the whole run ----
    std::vector<canvas::Picture> texture_sheets;              // 2048 x 2048 each, at most 10
    std::vector<std::unique_ptr<gfx::Texture>> sprite_textures;  // one per packed sheet
    std::vector<TextureHandle*> textures;                     // registered since startTextures
    std::vector<std::unique_ptr<TextureHandle>> texture_store;   // every handle ever made
    std::map<std::string, std::unique_ptr<gfx::Texture>> named_textures;  // whole-picture cache
    // Development builds lay each sheet over the stage for inspection.
    std::vector<std::unique_ptr<gfx::Texture>> sheet_view_textures;
    std::vector<std::unique_ptr<gfx::Image>> sheet_view_iis;

    // ---- procedural art: textures registered by rootCreated --------------
    TextureHandle* sbg_t = nullptr;
    TextureHandle* arrow_t = nullptr;
    TextureHandle* lbg_t = nullptr;
    TextureHandle* border_t = nullptr;
    TextureHandle* ksmc_t = nullptr;
    std::vector<TextureHandle*> kmc_ts;      // body picture per colour
    std::vector<TextureHandle*> kmc_add_ts;  // body glow picture per colour
    TextureHandle* eye_t = nullptr;
    TextureHandle* bgp_t = nullptr;
    int bgw = 599, bgh = 519;    // background tile period, pixels
    int bgw2 = 299, bgh2 = 259;  // halves, truncated
    std::vector<PerColor> per_color_imgs;  // one per colour, in colour order
    TextureHandle* minimap_t = nullptr;
    TextureHandle* boost_t = nullptr;
    TextureHandle* joystick_bg_t = nullptr;
    TextureHandle* joystick_t = nullptr;
    TextureHandle* flippa_t = nullptr;
    TextureHandle* alert_t = nullptr;
    TextureHandle* myloc_t = nullptr;
    TextureHandle* connect_spinner_t = nullptr;

    // ---- images made from the atlas by rootCreated ------------------------
    gfx::Image arrow_ii, arrow_add_ii;
    gfx::Image lbg_ii;
    gfx::Image border_ii;
    gfx::Image eye_ii;
    gfx::Image ksmc_ii;
    std::vector<std::unique_ptr<gfx::Image>> kmc_iis, kmc_add_iis;  // per colour
    gfx::Image minimap_ii, myloc_ii, boost_ii;
    gfx::Image joystick_bg_ii, joystick_ii, flippa_ii;
    gfx::Image sbg_ii;
    gfx::Image connect_spinner_ii;
    gfx::Image alert_ii;

    // ---- bitmap font: built by rootCreated --------------------------------
    std::array<std::unique_ptr<Char>, 256> chars;  // codes 32..126 set
    double chsz = 52;       // design size, pixels
    double chars_lh = 0;    // line height at the design size, pixels
    canvas::Font game_font;  // the embedded "Arial", loaded on first use
    std::string text_buf;    // drawText's filtered copy of its text, kept to grow once

    // ---- background tiles: laid out by resize, kept for the whole run ----
    // One image per tile position, held in bgtiles_layer (never drawn itself)
    // and baked into bg_batch, the background layer's only child.
    std::vector<std::unique_ptr<gfx::Image>> bg_iis;  // columns outer, rows inner
    gfx::Layer bgtiles_layer;
    gfx::Batch bg_batch;
    int32_t bg_wx = 0, bg_wy = 0;  // columns and rows laid

    // ---- world renderer: camera and view, written by redraw ---------------
    // World units unless marked. resetGame empties the view ring.
    double view_xx = 0, view_yy = 0;  // world point at the screen centre
    double lvx = 0, lvy = 0;          // the view of the previous frame
    double dgsc = 0.7;                // target zoom
    double bgx = 0, bgy = 0;          // background offset, within half a tile
    double view_ang = 0;              // direction of the view from the arena centre, radians
    double view_dist = 0;             // distance of the view from the arena centre
    // The camera's ease ring (LookupTables::kCameraEaseSlots slots): one slot drained per drawn frame.
    std::vector<double> camera_ring_x = std::vector<double>(LookupTables::kCameraEaseSlots);
    std::vector<double> camera_ring_y = std::vector<double>(LookupTables::kCameraEaseSlots);
    int32_t fvpos = 0;                // read position, 0 .. LookupTables::kCameraEaseSlots - 1
    int32_t fvtg = 0;                 // slots still to drain
    double fvx = 0, fvy = 0;          // current camera offset
    // View rectangles, edges inside: bodies and names; food and prey; offline bot removal.
    double bpx1 = 0, bpy1 = 0, bpx2 = 0, bpy2 = 0;
    double fpx1 = 0, fpy1 = 0, fpx2 = 0, fpy2 = 0;
    double spx1 = 0, spy1 = 0, spx2 = 0, spy2 = 0;
    int32_t sgp = 0;                  // segments laid for the snake being drawn
    // The body walk's copy of the drawn point positions (x, y pairs by point
    // index, the head after the newest), grown to the longest body walked.
    std::vector<double> walk_xy;
    // Runs of the body whose box lies outside the view are walked for their
    // length alone (their segments are counted, not placed). Off, every
    // segment is placed: the same picture, kept for tests and benchmarks.
    bool body_cull = true;
    // Off, a frame moves the world but draws nothing: for a harness that
    // plays many frames and needs only some of them drawn.
    bool draw_frames = true;

    // ---- heads-up display batches: placed by resize -----------------------
    gfx::Batch highscore_batch;  // leaderboard, a 183-unit column at the top right
    gfx::Batch victor_batch;     // the day's longest snake and message, top left
    gfx::Batch length_batch;     // length and rank lines, bottom left

    // ---- heads-up display state (length_lines_stale lives with the status messages) --
    double locu_mtm = 0;  // last placement of the minimap locator, ms; 0 forces the next frame
    std::string hud_text;  // the line being laid; keeps its room
};

// One leaderboard row as the heads-up display lays it; the place is its
// position in the list (1 at the top).
struct LeaderRow {
    std::string_view name;  // as shown: the player's own nickname on its own row
    int32_t len = 0;        // displayed length
    int32_t cv = 0;         // colour index of the colour table
    bool mine = false;      // the player's own row: full opacity
};
