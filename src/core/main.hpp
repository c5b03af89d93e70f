// The game controller. Main owns all game state; its fields are grouped into
// one plain struct per subsystem (declared beside the code that owns them)
// and its operations are declared here, one banner per subsystem, and defined
// in that subsystem's folder.
#pragma once

#include <cstdint>
#include <string>

#include "core/core_state.hpp"
#include "input/input_state.hpp"
#include "net/net_state.hpp"
#include "render/render_state.hpp"
#include "screens/screen_state.hpp"
#include "world/world_state.hpp"

class Main : public CoreState,
             public WorldState,
             public NetState,
             public RenderState,
             public InputState,
             public ScreenState {
public:
    Main(Platform& stage, KriddleV2& shell, bool is_android, bool is_kindle, bool final_build);
    ~Main();
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    // ==== core/main.cpp: start-up and lifecycle ===========================
    void rootCreated();
    bool isPhone();
    void showGame();
    void onStageActive();
    void onStageDeactivate();

    // ==== core/loop.cpp: frame clock and main loop ========================
    void oef();
    void frameClock();
    void redraw();

    // ==== core/tables.cpp: lookup tables ==================================
    void buildAngleTables();
    void buildEaseTables();
    void buildGridTables();

    // ==== core/store.cpp: local settings store ============================
    std::string getSo(const std::string& key);
    void setSo(const std::string& key, const std::string& value);
    // The number stored under `key` when its text is canonical and within
    // [lo, hi]; `fallback` otherwise.
    int64_t getSoInt(const std::string& key, int64_t fallback, int64_t lo = INT64_MIN, int64_t hi = INT64_MAX);
    void flushStore();  // delayed flush, run from the loop

    // ==== input/touch.cpp: touch tracking =================================
    void startTouch(int64_t id, double sx, double sy);
    void trackTouch(int64_t id, double sx, double sy);
    void endTouch(int64_t id, double sx, double sy);
    void touchToGame(double sx, double sy, double& x, double& y);

    // ==== world/: world model, snake motion, food and prey, steering ======

    // ==== offline/: offline world, bots, eating, boosting, collisions =====

    // ==== net/: socket, directory and connection, messages, word filter ===

    // ==== render/: atlas, procedural art, bitmap text, renderer, HUD ======
    // render/atlas.cpp: texture atlas
    void startTextures();
    void checkSheetExistence(int n);
    TextureHandle* prepareTexture(canvas::Picture bm, int sheet = 0);
    TextureHandle* prepareTextureFromClip(const canvas::Picture& source, double scale = 1, int sheet = 0);
    void finishTextures();
    canvas::Picture assetPicture(const std::string& name);  // a fresh copy; empty when absent
    gfx::Texture* assetTexture(const std::string& name);    // whole picture, cached by name
    gfx::SubTexture assetSubTexture(const std::string& name);
    bool writeSheetPng(int sheet, const std::string& path);
    // render/art.cpp: procedural art
    void makeArtTextures();  // every picture, in registration order
    void makeArtImages();    // the reusable images, once the atlas is finished
    // render/text.cpp: bitmap text
    canvas::Font& gameFont();
    void makeGlyphs();
    void makeGlyphImages();
    TextSize drawText(const std::string& text, gfx::Batch& batch, double x, double y, double size = 12,
                      uint32_t colour = 0x000000, double opacity = 1, int align = 0,
                      double max_width = 2147483647, bool wrap = false);

    // ==== input/: buttons and control modes ==============================

    // ==== screens/: layout, login, skin chooser, settings, death ==========
};

// The canonical decimal text of a whole number: "0", "7", "-12". `text`
// parses only when it is exactly that text for its own number.
bool parseCanonicalInt(const std::string& text, int64_t& out);

// Angle table index of an angle in radians, any sign and size.
inline int angIndex(double a) { return static_cast<int32_t>(a * 10430.378350470453) & 65535; }
