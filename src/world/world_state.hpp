// World model state: snakes, body points, food, prey and the world constants.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "world/camera.hpp"
#include "world/colour_table.hpp"
#include "world/records.hpp"

// A food's place as the food index keys it: the bits of its position, with
// -0 taken as 0 (the positions compare equal).
// (memcpy rather than std::bit_cast: the browser build's library has none.)
struct FoodPos {
    uint64_t x = 0, y = 0;
    FoodPos(double fx, double fy) : x(bits(fx + 0.0)), y(bits(fy + 0.0)) {}
    static uint64_t bits(double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    }
    bool operator==(const FoodPos&) const = default;
};
struct FoodPosHash {
    size_t operator()(const FoodPos& p) const noexcept {
        uint64_t h = p.x * 0x9E3779B97F4A7C15ull ^ (p.y + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

struct WorldState {
    // ---- colour table: set up by the constructor, never changed ---------
    // Base colours by colour index (world/colour_table.hpp).
    std::vector<int> reds{std::begin(colour_table::kRed), std::end(colour_table::kRed)};
    std::vector<int> greens{std::begin(colour_table::kGreen), std::end(colour_table::kGreen)};
    std::vector<int> blues{std::begin(colour_table::kBlue), std::end(colour_table::kBlue)};

    // ---- skin patterns: built by the constructor, never changed ---------
    // For every skin value 0..255 the colour indexes repeated along the body,
    // from the head backwards.
    std::vector<std::vector<int32_t>> skin_patterns;

    // ---- world constants: the server's set-up message or the offline
    //      set-up overwrites them; resetGame keeps them ---------------------
    double arena_radius = 16384;  // arena radius; the centre is (arena_radius, arena_radius)
    double arena_edge = 0;        // arena edge 0.98 * arena_radius; 0 until a game sets arena_radius
    int32_t sector_size = 480;    // side of a food cell
    double speed_turn_divisor = 4.8;  // speed-to-turn divisor
    double base_speed = 4.25;         // base speed
    double speed_per_scale = 0.5;     // speed gain per unit of size scale
    double boost_speed = 12;          // full boost speed
    double snake_turn_rate = 0.033;   // snake turn rate, radians per tick
    double prey_turn_rate = 0.028;    // prey turn rate, radians per tick
    double tightening = 0.43;         // strength of the tightening pass
    double lay_distance = 42;         // head-to-newest-point distance that lays a point
    double base_separation = 8.5;     // segment separation at size 1; 6.5 off phones
    int32_t max_skin = 38;            // highest skin a player can choose
    double zoom = 1.01;               // game zoom; reset by resetGame

    // ---- growth table: built by setMaxPoints, kept by resetGame -------------
    double max_points = 0;               // point count the table is built for; 0 = none yet
    std::vector<double> growth_factors;  // growth multiplier at i live points
    std::vector<double> growth_needed;   // growth needed to reach i points
    double previous_max_points = 0;      // the table built before this one, kept for a switch back
    std::vector<double> previous_growth_factors, previous_growth_needed;

    // ---- the world's contents: emptied by resetGame ----------------------
    std::vector<std::shared_ptr<Snake>> snakes;  // newest first; passes run from the back
    std::unordered_map<int32_t, std::shared_ptr<Snake>> live_snakes;  // live snakes by id
    std::shared_ptr<Snake> snake;                // the player's snake
    std::vector<std::shared_ptr<Food>> foods;    // dense; last_food + 1 entries
    int32_t last_food = -1;
    // Every food's index in foods under its position (xx, yy), kept by
    // newFood, removeFood and resetGame: the server names a food by its place.
    // Its entries live in a pool of their own, so a warm game allocates none.
    std::shared_ptr<BlockPool> food_at_blocks = std::make_shared<BlockPool>();
    using FoodIndexAlloc = PoolAllocator<std::pair<const FoodPos, int32_t>>;
    std::unordered_multimap<FoodPos, int32_t, FoodPosHash, std::equal_to<FoodPos>, FoodIndexAlloc> food_at{
        0, FoodPosHash{}, std::equal_to<FoodPos>{}, FoodIndexAlloc(food_at_blocks)};
    std::vector<std::shared_ptr<Prey>> preys;    // dense; last_prey + 1 entries
    int32_t last_prey = -1;
    int32_t rank = 0;         // the player's rank
    int32_t snake_count = 0;  // snakes in the game, for "Your rank: "
    bool length_lines_stale = false;  // the player's length or rank changed: its lines are laid again

    // ---- pools: kept for the whole run ------------------------------------
    // Snake records out of play (faded out after death, or culled), for
    // the next births; a record is taken again only once nothing else (a
    // food still being eaten by it) refers to it. They keep their body
    // lists' and names' capacity. At most kSnakePoolCap.
    std::vector<std::shared_ptr<Snake>> snake_pool;
    // Entries of live_snakes once used, for the next snake's entry: keyed anew,
    // holding no snake meanwhile.
    std::vector<std::unordered_map<int32_t, std::shared_ptr<Snake>>::node_type> live_snake_nodes;
    // Memory of food and snake records (see BlockPool).
    std::shared_ptr<BlockPool> food_blocks = std::make_shared<BlockPool>();
    std::shared_ptr<BlockPool> snake_blocks = std::make_shared<BlockPool>();
    // Body lists (empty) and names (cleared) of snakes a reset let go, for
    // new snake records; at most kSnakePoolCap each.
    std::vector<Body> spare_bodies;
    Body message_body;  // scratch: a body being read from a message; empty between uses
    std::vector<std::string> spare_nicks;
    // Motion passes run, and whether the points are still where the last
    // one left them (see Snake::dxy): set by the frame loop after its motion
    // pass, which nothing between it and the frame's drawing moves a point
    // after; cleared by redraw.
    uint64_t motion_pass = 0;
    bool motion_live = false;
    std::vector<std::unique_ptr<FoodBatch>> food_batches;  // reused, never discarded

    // ---- checks: debug builds, and the tests, check the world's invariants
    //      after every frame (validateWorld); never reset --------------------
#ifdef NDEBUG
    bool check_world = false;
#else
    bool check_world = true;
#endif

    // ---- mode: set when a game starts -----------------------------------
    bool single_player = false;  // an offline game is running
    bool playing = false;        // a game (online or offline) is running

    // ---- the camera: moved by the renderer, placed by a new player's snake;
    //      its ease ring emptied by resetGame ---------------------------------
    Camera camera;
};

// Snake records and live_snakes entries kept out of play at most.
inline constexpr size_t kSnakePoolCap = 64;

// Key of a snake in live_snakes. Snakes are known by "s" followed by the decimal id;
// that text stands for exactly one id, so the id itself is the key (no text
// is built for every message that names a snake).
inline int32_t liveSnakeKey(int32_t id) { return id; }
