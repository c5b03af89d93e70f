// The world: the snakes, their bodies, food and prey, with the operations
// that touch nothing but the world. Main is a World; every other part is
// given the world it works on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "world/lookup_tables.hpp"
#include "world/world_state.hpp"

struct Clock;

class World : public WorldState {
public:
    explicit World(Platform& platform) : platform(platform) {}
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // world/world_model.cpp: records, skins, growth, food and prey, reset
    void buildSkinPatterns();  // skin_patterns, at construction
    // The points become the snake's body; the caller's body is left empty,
    // with the room of the one the record had.
    std::shared_ptr<Snake> newSnake(int32_t id, double x, double y, int32_t skin, double angle, Body* points = nullptr);
    // A snake leaving play (out of snakes and live_snakes): its points go and the
    // record goes to snake_pool for a later newSnake.
    void poolSnake(std::shared_ptr<Snake> sp);
    void addLiveSnake(const std::shared_ptr<Snake>& sp);  // live_snakes["s" + id] = sp, reusing a kept entry
    void dropLiveSnake(const Snake& s);            // s's entry out of live_snakes, if it is s's
    void setSkin(Snake& s, int32_t skin);
    void updateLength(Snake& s);   // target length, smoothed while in view
    void refreshSize(Snake& s);    // everything that follows sct
    void setMaxPoints(int32_t n);  // growth table for n points
    // The one length figure shown anywhere, for sct live points and fullness fam.
    int32_t displayedLength(int32_t sct, double fam);
    int32_t displayedLength(const Snake& s) { return displayedLength(s.live_points, s.fullness); }
    std::shared_ptr<Food> newFood(double x, double y, double size, bool fast, int32_t cv);
    void removeFood(int32_t i);    // swap removal at index i
    int32_t findFood(double x, double y);  // index of the last food at exactly (x, y), or -1
    std::shared_ptr<Prey> newPrey(int32_t id, double x, double y, double size, int32_t cv, int32_t dir,
                                  double wang, double ang, double sp);
    void removePrey(int32_t i);    // swap removal at index i
    // A new game: the world's contents go (the containers keep their room,
    // the records and points go to the pools); constants and tables stay.
    void resetWorld();
    // Mark the oldest live point dying; false when every point already is.
    bool retireTail(Snake& s);
    // Record a move of point i of s as a correction (offset = old - new,
    // kind 1 or 2) and add it to the point's display offset at once.
    void addCorrection(Snake& s, size_t i, double ox, double oy, int32_t kind);

    // world/world_check.cpp: the world's invariants (pooled or held points,
    // food and prey lists, cell batches, live_snakes), after every frame when
    // check_world is set and after every input of the fuzzers
    std::string validateWorld() const;  // the first broken invariant in words; empty when all hold
    void checkWorld();                  // a broken invariant is logged and stops the program

    // world/motion.cpp: the world's motion pass, and its steps for one snake:
    // a new pass; the head turns and moves (returns the newest point's index
    // before any is laid this frame); then the tail fades, the corrections
    // age, the rings drain and the snake fades in or out (a snake faded out
    // leaves snakes, at its index).
    void moveWorldSnakes(const Clock& clock);
    void beginMotion();
    int64_t moveHead(Snake& s, const Clock& clock);
    void endMotion(size_t index, int64_t last, const Clock& clock);
    void layPoint(Snake& s, int32_t last);

    // world/prey_motion.cpp: the prey pass, by the frame's clock
    void movePreys(const Clock& clock);

    Platform& platform;                 // its random numbers place new snakes' colours
    const LookupTables& tables = LookupTables::shared();
};
