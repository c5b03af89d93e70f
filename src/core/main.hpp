// The game controller. Main owns all game state; its fields are grouped into
// one plain struct per subsystem (declared beside the code that owns them)
// and its operations are declared here, one banner per subsystem, and defined
// in that subsystem's folder.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/core_state.hpp"
#include "input/input_state.hpp"
#include "net/net_state.hpp"
#include "render/render_state.hpp"
#include "screens/screen_state.hpp"
#include "world/world_state.hpp"

namespace wire {
struct Reader;
}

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
    // world/world_model.cpp: records, skins, growth, food and prey, reset
    void buildSkinPatterns();  // rbcs_pre, at construction
    std::shared_ptr<Snake> newSnake(int32_t id, double x, double y, int32_t skin, double angle,
                                    std::vector<std::unique_ptr<SnakePoint>> points = {});
    void setSkin(Snake& s, int32_t skin);
    void snl(Snake& s);            // target length, smoothed while in view
    void refreshSize(Snake& s);    // everything that follows sct
    void setMscps(int32_t n);      // growth table for n points
    // The one length figure shown anywhere, for sct live points and fullness fam.
    int32_t displayedLength(int32_t sct, double fam);
    int32_t displayedLength(const Snake& s) { return displayedLength(s.sct, s.fam); }
    std::shared_ptr<Food> newFood(double x, double y, double size, bool fast, int32_t cv);
    void removeFood(int32_t i);    // swap removal at index i
    std::shared_ptr<Prey> newPrey(int32_t id, double x, double y, double size, int32_t cv, int32_t dir,
                                  double wang, double ang, double sp);
    void removePrey(int32_t i);    // swap removal at index i
    void resetGame();
    // A body point from the pool (or new), cleared for laying.
    std::unique_ptr<SnakePoint> takePoint();
    // Mark the oldest live point dying; false when every point already is.
    bool retireTail(Snake& s);
    // Record a move of p as a correction (offset = old - new, kind 1 or 2)
    // and add it to p's display offset at once.
    void addCorrection(SnakePoint& p, double ox, double oy, int32_t kind);

    // world/motion.cpp: snake motion
    void moveSnakes();             // the per-frame pass over snakes
    void layPoint(Snake& s, int32_t last);

    // ==== offline/: offline world, bots, eating, boosting, collisions =====

    // ==== net/: socket, directory and connection, messages, word filter ===
    // net/word_filter.cpp: the word filter
    void loadWordFilters();
    void gotFilters(const std::string& text);
    bool gdnm(const std::string& text);
    void ipe(const std::string& what, const HttpReply& reply);  // logs a failed download
    // net/directory.cpp: server directory, ping probes, server choice, connection
    void loadIPfile();
    void gotIPfile(const std::string& text);
    void startPing(int32_t clu, const std::string& ip);
    Server* chooseServer();
    void connect();
    void connectWait();     // loop: connect once the directory is in
    void connectTimeout();  // loop: give up an attempt after 2700 ms
    // net/client_msgs.cpp: the client's messages. The *Message builders
    // fill `out` in the layout of the current protocol_version; the send*
    // operations build into msg_out and send on ws (nothing without one).
    void loginMessage(const std::string& nick_text, std::vector<uint8_t>& out);
    void sendPing();
    // Heading value already quantised by the steering: 0..250 from version
    // 5 (anything above is held to 250, never a command byte), else 0..16777215.
    void headingMessage(uint32_t v, std::vector<uint8_t>& out);
    void sendHeading(uint32_t v);
    void accelMessage(bool on, std::vector<uint8_t>& out);
    void sendAccel(bool on);
    void victoryMessage(const std::string& text, std::vector<uint8_t>& out);  // cut to 140 characters
    void sendVictory(const std::string& text);
    // net/dispatch.cpp: every server message, the clock correction, set-up and status
    void gotMessage(const uint8_t* p, size_t n);
    void resetNet();  // resetGame's part: the game socket, its close request, the message clock
    void msgSetup(wire::Reader& r);        // "a"
    void msgPong();                        // "p"
    void msgLeaderboard(wire::Reader& r);  // "l"
    void msgLongest(wire::Reader& r);      // "m"
    void msgEnd(wire::Reader& r);          // "v"
    // net/snake_msgs.cpp: snakes, headings, fullness, tails and new head points
    void msgSnake(wire::Reader& r);                   // "s"
    void msgHeading(wire::Reader& r, uint8_t type);   // "e", "E", "3", "4", "5"
    void msgFullness(wire::Reader& r);                // "h"
    void msgTail(wire::Reader& r);                    // "r"
    void msgPoint(wire::Reader& r, uint8_t type);     // "g", "n", "G", "N"
    // net/food_msgs.cpp: food, sectors and prey
    void msgSectorFood(wire::Reader& r);              // "F"
    void msgFood(wire::Reader& r, bool fast);         // "b" (fast), "f"
    void msgEaten(wire::Reader& r);                   // "c"
    void msgSectorGone(wire::Reader& r);              // "w"
    void msgPreyMove(wire::Reader& r);                // "j"
    void msgPrey(wire::Reader& r);                    // "y"
    // Under --log: a handler found its message short.
    void logShort(const wire::Reader& r, uint8_t type);

    // ==== render/: atlas, procedural art, bitmap text, renderer, HUD ======

    // ==== input/: buttons and control modes ==============================

    // ==== screens/: layout, login, skin chooser, settings, death ==========
    // screens/death_online.cpp: the death screen's set-up for the server's
    // end-of-game message, kind 0 (ordinary death) or 1 (the day's longest)
    void endMultiPlayer(int32_t kind);
};

// The canonical decimal text of a whole number: "0", "7", "-12". `text`
// parses only when it is exactly that text for its own number.
bool parseCanonicalInt(const std::string& text, int64_t& out);

// Angle table index of an angle in radians, any sign and size.
// Products beyond 32 bits keep their low bits, as a wrapping conversion
// would; a value that is not finite reads entry 0.
inline int angIndex(double a) {
    double v = a * 10430.378350470453;
    if (!(v > -2147483648.0 && v < 2147483648.0)) {
        if (!std::isfinite(v)) return 0;
        v = std::fmod(std::trunc(v), 65536.0);
    }
    return static_cast<int32_t>(v) & 65535;
}
