// The offline world: the game played with no server. It sets the world up,
// runs its upkeep each frame (food around the player, bot births and
// culling, the made-up leaderboard, the offline tick of eating, boost cost
// and bot steering), turns the player's snake, and tests every head for
// collisions and the arena edge. It works on the world it is given and
// reports what the parts above it must show through its events.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "world/world.hpp"

class Audio;
struct Clock;
class SettingsStore;

// One row of the made-up leaderboard.
struct BoardEntry {
    std::string name;
    double length = 0;   // in body points including fullness; 75..325 when invented
    int32_t colour = 0;  // colour index
};

// A leaderboard row as last laid: what the heads-up display draws for a
// place (1 at the top).
struct BoardRow {
    int32_t place = 0;                  // 1..10
    const BoardEntry* entry = nullptr;  // the entry shown there
    int32_t length = 0;                 // its shown length
    double alpha = 0;                   // 1 for the player's row, fading down the board otherwise
};

class Offline {
public:
    // What happened that the parts above must show; each does nothing until
    // Main wires it.
    struct Events {
        std::function<void()> player_died;               // the player's snake died: the death screen
        std::function<void()> board_updated;             // board_rows were laid again
    };

    Offline(World& world, const Clock& clock, Platform& platform, SettingsStore& store, Audio& audio);
    Offline(const Offline&) = delete;
    Offline& operator=(const Offline&) = delete;

    // A new game keeps everything of the offline world's own: the names and
    // the board stay, and the upkeep timers run on.
    void reset() {}

    // offline/offline_world.cpp: set-up, upkeep, food supply, births, cull, leaderboard
    void loadBotNames();  // split the bot names, pick the 50 leaderboard entries (at start-up)
    // An offline game in the emptied world: its constants, the player's snake
    // named `nick` with the stored skin and the camera on it, food around it.
    // The controls and the screens are the caller's.
    void start(const std::string& nick);
    void frame();  // the offline world's part of each frame, before the motion pass
    void spawnFood();      // maybe one food near the player's head
    void removeFarFood();  // food 1600 or more from the player's head on either axis
    void birthBot();       // maybe one bot, 1200 from the player's head
    void cullBots();       // bots with no live point in the camera's simulation view
    void updateBoard();    // drift, sort and rank the made-up leaderboard

    // offline/bots.cpp: bot steering, once per offline tick
    void steerBots();
    // The player's wanted heading (radians, [0, 2pi)): the snake turns
    // toward it on the shorter side.
    void turnPlayer(double heading);

    // offline/eating.cpp: eating, boost cost and the boost blend
    void eatFood(const std::shared_ptr<Snake>& s);
    void payBoost(Snake& s);
    void blendBoost(Snake& s);

    // offline/collisions.cpp: head against heads and bodies, the arena edge, death
    void collideSnake(Snake& s);  // for a live snake whose head just moved
    // A motion pass's collision tests read every other snake's reach from
    // one table: the bounds of its head and live points, and its scale, by
    // the snake. Begun with the pass; each snake's row is brought up to date
    // right after its own step (its head moved, it laid a point or died) and
    // before its tail ages; ended with the pass. Outside a pass the tests
    // read the snakes themselves.
    void beginCollisionPass();
    void refreshCollisionRow(Snake& s);
    void endCollisionPass() { reach_live = false; }
    // The live points' bounding boxes (box 0 over all, then one per run of
    // kCollisionRun), rebuilt when first asked for after the points changed.
    const std::vector<Snake::CollisionBox>& collisionBoxes(Snake& s);
    static constexpr int64_t kCollisionRun = 32;
    void snakeToFood(Snake& s);  // a collided snake's body becomes a trail of big food
    void killSnake(Snake& s);

    Events events;

    // ---- the motion pass's reach table (see beginCollisionPass): rows in
    //      the snakes' order at the start of the pass ---------------------------
    struct Reach {
        // Bounds of the head and the live points, widened by the snake's own
        // part of the gate (and a hair more, for rounding): a tip that much
        // further out, with its own part, reaches nothing of it.
        double x1, y1, x2, y2;
        double sc;              // the snake's scale
        Snake* snake;
        bool live;              // not dead
    };
    std::vector<Reach> reach;
    bool reach_live = false;

    // ---- bot names and the made-up leaderboard: built at start-up, kept for
    //      the whole run (a new game keeps them) -------------------------------
    std::vector<std::string> bot_names;                      // bot nicknames, less the 50 on the board
    std::vector<std::shared_ptr<BoardEntry>> board_entries;  // 50 invented entries and my_entry; ascending by length after an update
    std::shared_ptr<BoardEntry> my_entry;                    // the player's own entry (also in board_entries)
    std::array<BoardRow, 10> board_rows{};                   // the top ten of the last update, highest first

    // ---- timers of the offline upkeep, ms on clock.frame_time: never reset, so
    //      a new game's first upkeep runs at once when enough time has passed --
    double last_cull_time = 0;          // last culling of far bots
    double last_board_update_time = 0;  // last leaderboard update
    double last_tick_time = 0;          // last offline tick
    double last_birth_time = 0;         // last bot birth
    double violence_allowed_after = 0;  // no bot turns on the player before this

    // ---- scratch: kept for the whole run ------------------------------------
    Body birth_body;  // a body being laid; empty between uses

private:
    World& world;
    const Clock& clock;
    Platform& platform;
    SettingsStore& store;
    Audio& audio;  // the player's eating blip
};
