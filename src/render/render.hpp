// The renderer: the display layers, the texture atlas and the pictures the
// game draws for itself, the bitmap font, the world's drawing (camera, zoom,
// background, food, prey, snakes, the arena edge) and the heads-up display.
// It works on the world, reads the frame clock and the input's fingers and
// control mode, and calls nothing above it: the screens and the frame loop
// call it, handing in what they know (the screen's size, the skin chooser).
#pragma once

#include <array>
#include <span>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.hpp"
#include "platform/gfx.hpp"
#include "platform/platform.hpp"

class World;
struct Clock;
class Input;
struct Food;
struct Snake;

// A rectangle in sheet pixels.
struct IRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A picture registered with the atlas, and where it ended up.
struct TextureHandle {
    canvas::Picture picture;  // owned from registration on; released by finishTextures
    int sheet = 0;            // 0..9
    int inset = 0;            // trimmed from every side before the sub-texture is cut; 0 = none
    IRect region;             // set by finishTextures: where it lies in the sheet, inset applied
    gfx::SubTexture texture;  // set by finishTextures; empty (tex null) until then
};

// Food and prey pictures of one colour of the colour table.
struct ColourPictures {
    uint32_t rgb = 0;  // 0xRRGGBB
    std::vector<TextureHandle*> food_textures;             // food dots, one per size
    std::vector<std::unique_ptr<gfx::Image>> food_images;  // one per entry of food_textures
    std::vector<double> food_widths, food_heights, food_half_widths, food_half_heights;  // 70, 70, 35, 35
    std::vector<TextureHandle*> prey_textures;             // prey dots
    std::vector<std::unique_ptr<gfx::Image>> prey_images;
    std::vector<double> prey_widths, prey_heights, prey_half_widths, prey_half_heights;  // 80, 80, 40, 40
};

// One printable character of the bitmap font.
struct Glyph {
    double advance = 0;                // at the design size, pixels
    TextureHandle* texture = nullptr;  // its picture in the atlas
    gfx::Image image;                  // pivot (6, 6), white, normal blending
};

// A point of a snake's body walk where one body picture goes.
struct Segment {
    double x = 0, y = 0;
    double angle = 0;      // radians
    bool in_view = false;  // inside the body view: drawn
};

// What drawText laid out.
struct TextSize {
    double w = 0, h = 0;
};

// One leaderboard row as the heads-up display lays it; the place is its
// position in the list (1 at the top).
struct LeaderRow {
    std::string_view name;  // as shown: the player's own nickname on its own row
    int32_t length = 0;     // displayed length
    int32_t colour = 0;     // index of the colour table
    bool mine = false;      // the player's own row: full opacity
};

class Render {
public:
    Render(World& world, const Clock& clock, Platform& platform, Input& input, bool show_sheets);
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    // A new game: the leaderboard and length texts, the moving food's and
    // the snakes' batches emptied.
    void reset();
    // Start-up, once root_layer is set: the layers under it, back to front.
    void buildLayers();

    // ==== render/atlas.cpp: texture atlas ==================================
    void startTextures();
    void ensureSheet(int n);  // sheets 0 .. n exist (n at most 9)
    TextureHandle* prepareTexture(canvas::Picture picture, int sheet = 0);
    TextureHandle* prepareTextureFromClip(const canvas::Picture& source, double scale = 1, int sheet = 0);
    // Packs and uploads; game_scale (480 / stage height) places the
    // development builds' sheet views in stage pixels.
    void finishTextures(double game_scale);
    canvas::Picture assetPicture(const std::string& name);  // a fresh copy; empty when absent
    gfx::Texture* assetTexture(const std::string& name);    // whole picture, cached by name
    gfx::SubTexture assetSubTexture(const std::string& name);
    bool writeSheetPng(int sheet, const std::string& path);
    // ==== render/art.cpp: procedural art ===================================
    void makeArtTextures();  // every picture, in registration order
    void makeArtImages();    // the reusable images, once the atlas is finished
    // ==== render/text.cpp: bitmap text =====================================
    canvas::Font& gameFont();
    void makeGlyphs();
    void makeGlyphImages();
    TextSize drawText(const std::string& text, gfx::Batch& batch, double x, double y, double size = 12,
                      uint32_t colour = 0x000000, double opacity = 1, int align = 0,
                      double max_width = 2147483647, bool wrap = false);

    // ==== render/world_render.cpp: world renderer ==========================
    // The last step of every frame. skin_preview: the skin chooser is open
    // (the snake right of the centre, at zoom 1); half_width, half_height:
    // half the screen in game units.
    void redraw(bool skin_preview, double half_width, double half_height);
    void applyZoom();              // the world zoom onto gameholder_layer
    void rebuildFoodBatches();     // cell batches that lost a food, laid again
    void drawPreys();
    void drawSnakes();
    // The drawn positions the frame's motion pass noted for s's points, or
    // null when the points may have moved since (then each is read itself).
    const double* notedPositions(const Snake& s) const;
    void sampleBody(Snake& s);     // segments along the body into segments[0 .. segment_count - 1]
    void drawSnakeQuads(Snake& s);
    void drawBorder();
    bool inBodyView(double x, double y) const;
    // Food pictures, for the food pass.
    gfx::Image* foodImage(const Food& f);  // the food dot of its colour and size
    void layFoodQuad(const Food& f, gfx::Batch& b, double x, double y, double alpha, double scale);
    // render/food_anim.cpp: the food pass — grow-in, settling into the cell
    // batches, flight into the eater's mouth; eaten food leaves the world
    void animateFoods();
    void joinCellBatch(Food& f);   // a food that has grown in settles into its cell's batch
    // Take a settled food out of its cell batch (eaten or removed); the
    // batch is laid again without it this frame.
    void unbatchFood(Food& f);
    bool inFoodView(double x, double y) const;  // inside the food view rectangle, edges included

    // ==== render/hud.cpp: the heads-up display ============================
    void addHudImages();      // start-up: the stats layer's children
    // At a game's start: the controls of the mode, the joystick's knob on
    // its base's centre (the input's joystick centre).
    void showGameControls();
    // Empties the leaderboard and lays these rows, the first at the top;
    // the length and rank lines are laid again too.
    void layLeaderboard(std::span<const LeaderRow> rows);
    // Empties the day's longest and, when len is above 0, lays it with its
    // name and message (either may be empty).
    void layLongest(int32_t len, std::string_view nick, std::string_view msg);
    void layLengthLines();    // redraw step 7
    void layArrows();         // redraw step 2
    // Loop: the minimap locator (the minimap's top-left at minimap_x,
    // minimap_y from the screen centre) and the player's name fade.
    void playerHudFrame(double minimap_x, double minimap_y);

    World& world;
    const Clock& clock;
    Platform& platform;
    Input& input;
    bool show_sheets;  // development builds lay each atlas sheet over the stage

    // ---- display layers: built by rootCreated, kept for the whole run ---
    // Back to front; each layer's children are drawn in list order.
    gfx::Layer* root_layer = nullptr;  // the platform's root; scale 1 / the game scale (480 / stage height)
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
    std::vector<std::unique_ptr<gfx::Texture>> sheet_textures;  // one per packed sheet
    std::vector<TextureHandle*> textures;                     // registered since startTextures
    std::vector<std::unique_ptr<TextureHandle>> texture_store;   // every handle ever made
    std::map<std::string, std::unique_ptr<gfx::Texture>> named_textures;  // whole-picture cache
    // Development builds lay each sheet over the stage for inspection.
    std::vector<std::unique_ptr<gfx::Texture>> sheet_view_textures;
    std::vector<std::unique_ptr<gfx::Image>> sheet_view_images;

    // ---- procedural art: textures registered by rootCreated --------------
    TextureHandle* settings_backdrop_texture = nullptr;
    TextureHandle* arrow_texture = nullptr;
    TextureHandle* login_backdrop_texture = nullptr;
    TextureHandle* border_texture = nullptr;
    TextureHandle* shadow_texture = nullptr;
    std::vector<TextureHandle*> body_textures;       // body picture per colour
    std::vector<TextureHandle*> body_glow_textures;  // body glow picture per colour
    TextureHandle* eye_texture = nullptr;
    TextureHandle* background_texture = nullptr;
    int tile_width = 599, tile_height = 519;            // background tile period, pixels
    int half_tile_width = 299, half_tile_height = 259;  // halves, truncated
    std::vector<ColourPictures> colour_pictures;  // one per colour, in colour order
    TextureHandle* minimap_texture = nullptr;
    TextureHandle* boost_texture = nullptr;
    TextureHandle* joystick_base_texture = nullptr;
    TextureHandle* joystick_knob_texture = nullptr;
    TextureHandle* flip_texture = nullptr;
    TextureHandle* alert_texture = nullptr;
    TextureHandle* locator_texture = nullptr;
    TextureHandle* spinner_texture = nullptr;

    // ---- images made from the atlas by rootCreated ------------------------
    gfx::Image arrow_image, arrow_glow_image;
    gfx::Image login_backdrop_image;
    gfx::Image border_image;
    gfx::Image eye_image;
    gfx::Image shadow_image;
    std::vector<std::unique_ptr<gfx::Image>> body_images, body_glow_images;  // per colour
    gfx::Image minimap_image, locator_image, boost_image;
    gfx::Image joystick_base_image, joystick_knob_image, flip_image;
    gfx::Image settings_backdrop_image;
    gfx::Image spinner_image;
    gfx::Image alert_image;

    // ---- bitmap font: built by rootCreated --------------------------------
    std::array<std::unique_ptr<Glyph>, 256> glyphs;  // codes 32..126 set
    double glyph_size = 52;   // design size, pixels
    double line_height = 0;   // at the design size, pixels
    canvas::Font game_font;   // the embedded "Arial", loaded on first use
    std::string text_buffer;  // drawText's filtered copy of its text, kept to grow once

    // ---- background tiles: laid out by resize, kept for the whole run ----
    // One image per tile position, held in tiles_layer (never drawn itself)
    // and baked into background_batch, the background layer's only child.
    std::vector<std::unique_ptr<gfx::Image>> tile_images;  // columns outer, rows inner
    gfx::Layer tiles_layer;
    gfx::Batch background_batch;
    int32_t tile_columns = 0, tile_rows = 0;  // laid

    // ---- world renderer: written by redraw (the camera is the world's) ---
    double target_zoom = 0.7;
    // The moving-food batch holds something (the food pass's grow-ins and
    // flights, redraw's prey): the food pass empties it next frame.
    bool has_moving_food = false;
    // The body walk's segments: segment_count laid for the snake being drawn.
    std::vector<Segment> segments;
    int32_t segment_count = 0;
    // The body walk's copy of the drawn point positions (x, y pairs by point
    // index, the head after the newest), grown to the longest body walked.
    std::vector<double> walk_points;
    // Runs of the body whose box lies outside the view are walked for their
    // length alone (their segments are counted, not placed). Off, every
    // segment is placed: the same picture, kept for tests and benchmarks.
    bool body_cull = true;
    // Off, the body walk goes point by point, no run's samples worked out
    // ahead of it: the same segments, the reference the tests hold the run
    // walk to.
    bool walk_runs = true;
    // Off, a frame moves the world but draws nothing: for a harness that
    // plays many frames and needs only some of them drawn.
    bool draw_frames = true;

    // ---- heads-up display batches: placed by resize -----------------------
    gfx::Batch leaderboard_batch;  // a 183-unit column at the top right
    gfx::Batch longest_batch;      // the day's longest snake and message, top left
    gfx::Batch length_batch;       // length and rank lines, bottom left

    // ---- heads-up display state (length_lines_stale lives with the status messages) --
    double locator_time = 0;  // last placement of the minimap locator, ms; 0 forces the next frame
    std::string hud_text;     // the line being laid; keeps its room
};
