// The world's plain records: snakes (their bodies in body.hpp), food, prey,
// the per-cell food batches and the renderer's body segments.
// Public fields only; behaviour lives in Main's operations.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/gfx.hpp"
#include "world/body.hpp"

struct Snake;

// Blocks of one size kept for reuse. Food records live in them together
// with their shared_ptr bookkeeping (see PoolAllocator): the memory of a
// food that leaves the world comes back here once the last reference to it
// (a bot's weak target too) lets go, and the next food takes it, so the
// world's food supply allocates nothing once the game has warmed up.
struct BlockPool {
    size_t size = 0;           // bytes of a block; set by the first request
    std::vector<void*> free;   // blocks ready for reuse, last in first out
    size_t cap = 8192;         // blocks kept at most; beyond it they go back to the heap

    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool() {
        for (void* p : free) ::operator delete(p);
    }
    void* get(size_t bytes) {
        if (size == 0) size = bytes;
        if (bytes == size && !free.empty()) {
            void* p = free.back();
            free.pop_back();
            return p;
        }
        return ::operator new(bytes);
    }
    void add(void* p, size_t bytes) {
        if (bytes != size || free.size() >= cap) {
            ::operator delete(p);
            return;
        }
        if (free.capacity() == 0) free.reserve(1024);
        free.push_back(p);
    }
};

// Allocator for std::allocate_shared over a BlockPool. Each control block
// keeps a copy, and with it the pool, alive until its memory is back.
template <class T>
struct PoolAllocator {
    using value_type = T;
    std::shared_ptr<BlockPool> pool;

    explicit PoolAllocator(std::shared_ptr<BlockPool> p) : pool(std::move(p)) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& o) : pool(o.pool) {}  // NOLINT: rebinding
    T* allocate(size_t n) { return static_cast<T*>(pool->get(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { pool->add(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>& o) const {
        return pool == o.pool;
    }
};

struct Food;

struct Snake {
    // ---- identity and look ------------------------------------------------
    int32_t id = 0;     // server id; 1 offline player; 10..65009 bots; -1234 once dead
    std::string nick;
    int32_t skin = 0;   // skin value, 0..255
    const std::vector<int32_t>* pattern = nullptr;  // the skin's pattern, shared with skin_patterns
    int32_t pattern_length = 0;  // length of pattern
    int32_t colour = 0;          // first colour index of the pattern
    int32_t name_red = 0, name_green = 0, name_blue = 0;  // name colour channels
    int32_t name_colour = 0;  // name colour 0xRRGGBB
    int32_t arrow_colour = 0;       // 0xRRGGBB
    int32_t eye_colour = 0xFFFFFF;  // eye colour
    int32_t pupil_colour = 0;       // pupil colour
    double pupil_opacity = 1;       // pupil opacity
    double pupil_travel = 2.3;      // pupil travel, in size-scale units

    // ---- heading, eyes and head -------------------------------------------
    double x = 0, y = 0;              // head position
    double heading = 0;               // heading, radians
    double wanted_heading = 0;        // wanted heading
    int32_t turn_direction = 0;       // 0 none, 1 toward smaller angles, 2 toward larger
    double eye_angle = 0;             // where the pupils look
    double pupil_x = 0, pupil_y = 0;  // pupil offset
    double head_angle = 0;            // drawn head angle
    double wanted_head_angle = 0;     // wanted drawn head angle
    int32_t head_turn_direction = 0;  // turning state of ehang, as dir
    double head_settle = 1;           // 0 when a point was just laid, rising to 1
    bool has_last_tip = false;        // offline: ltipx, ltipy hold last frame's head tip
    double last_tip_x = 0, last_tip_y = 0;

    // ---- speed ----------------------------------------------------------------
    double speed = 2;              // world units per 4 ticks
    double speed_turn_factor = 0;  // min(1, sp / speed_turn_divisor)
    double size_turn_factor = 1;   // size turn factor
    double normal_speed = 0;
    double drawn_speed = 0;       // drawn speed, eases toward sp
    double glow_base_speed = 0;   // normal speed for the glow scale
    double glow_start_speed = 0;  // ssp + 0.1; boost glow above it
    double full_glow_speed = 0;   // speed of full glow
    double glow_phase = 0;        // glow ripple phase
    bool accelerating = false;        // offline: boost wanted
    double acceleration_amount = 0;   // offline: boost blend 0..1
    double last_boost_cost_time = 0;  // offline: last boost cost step, ms

    // ---- body and size ----------------------------------------------------------
    Body points;                    // tail first; dying points lead
    int32_t live_points = 0;        // live points
    double fullness = 0;            // fullness toward the next point
    double scale = 1;               // size scale, 1..6
    double reach_scale = 1;         // sc^1.3
    double body_width = 29;         // body width
    int32_t max_step = 42;          // cap of one frame's head travel, unit of chl
    double travel = 0;              // head travel since the last laid point, in 42s
    double target_length = 0;       // target drawn length in points
    double drawn_length = 0;        // current drawn length in points
    double target_separation = 0;   // target segment separation
    double separation = 0;          // segment separation (renderer eases it to wsep)
    int32_t next_point_number = 0;  // online: pid of the next point

    // ---- display smoothing (ease rings; counts are -1 when idle) -----------
    std::array<double, 128> length_ring{};  // length ring (lfc)
    int32_t length_ring_position = 0, length_ring_steps = 0;
    double length_offset = 0;
    std::array<double, 42> head_ring_x{}, head_ring_y{}, head_ring_travel{};  // head ring (rfc)
    int32_t head_ring_position = 0, head_ring_steps = 0;
    double offset_x = 0, offset_y = 0, travel_offset = 0;
    std::array<double, 26> heading_ring{};  // heading ring (afc)
    int32_t heading_ring_position = 0, heading_ring_steps = 0;
    double heading_offset = 0;

    // ---- life and view ------------------------------------------------------------
    bool dead = false;
    double death_fade = 0;    // death fade 0..1; at 1 the snake leaves snakes
    double birth_fade = 0;    // birth fade 0..1
    bool collided = false;    // offline, between the collision and the death
    bool in_view = false;     // in view; set by the renderer each frame
    // Drawing: the points below this index, with the two above it, lie in a
    // box outside the body view, so the body walk stops there (set by the
    // renderer each frame).
    int64_t view_from = 0;
    // The points' drawn positions (x, y pairs by index) as the motion pass
    // numbered dxy_pass left them, noted by its ageing step: the drawing of
    // that frame reads them here, in order, instead of from each point's
    // own record (see Main::motion_live).
    std::vector<double> drawn_points;
    uint64_t drawn_points_pass = 0;
    double name_opacity = 1;      // name opacity
    int32_t name_fade_ticks = 0;  // whole ticks counted for the name fade

    // ---- offline collision boxes: the live points' bounding boxes, one per
    //      run of Offline::kCollisionRun points, rebuilt when first asked for
    //      after the points changed (offline/collisions.cpp) ---
    struct CollisionBox {
        double x1, y1, x2, y2;  // bounds of the run's points
        int64_t from, to;       // point indices [from, to)
    };
    std::vector<CollisionBox> collision_boxes;
    uint64_t collision_boxes_version = 0;  // the body's version they were built at; 0: none
    size_t reach_row = 0;                  // its row in the motion pass's reach table

    // ---- bot state (offline) ----------------------------------------------------
    double cowardice = 0;
    bool violent = false;
    double violence_ends = 0;
    bool excited = false;
    double excitement_ends = 0;
    double target_change_time = 0;
    double avoidance_change_time = 0;
    double avoidance_direction = 0;  // 1 veers +0.26 rad, anything else -0.26
    // Food the bot heads for; it reads as gone once the food leaves the world,
    // and holds no food alive (a food also holds its eater). What the bot
    // steers by outlives it: the place, and whether it was being eaten.
    std::weak_ptr<Food> target_food;
    bool has_target = false;
    double target_x = 0, target_y = 0;
    bool target_eaten = false;  // last seen being eaten (or eaten and gone)
};

struct FoodBatch {
    gfx::Batch batch;                // the cell's settled food, placed at the cell's corner
    int32_t cell_x = 0, cell_y = 0;  // sector indexes
    int32_t x = 0, y = 0;            // top-left corner
    int32_t x2 = 0, y2 = 0;          // opposite corner
    int32_t count = 0;               // settled foods
    bool regenerating = false;       // rebuilt by the renderer this frame
    bool shown = false;
    bool used = false;               // assigned to a cell
};

struct Food {
    double x = 0, y = 0;
    double drawn_x = 0, drawn_y = 0;  // drawn position
    int32_t cell_x = 0, cell_y = 0;   // cell of its batch
    FoodBatch* batch = nullptr;       // owned by food_batches
    double grow_rate = 1;             // grow-in rate, 2 for fast food
    int32_t colour = 0;               // colour index 0..25
    int32_t size_class = 0;           // size class
    double size = 0;
    double scale = 0.000001;          // grow-in and eaten scale
    double last_scale = 0.000001;
    double grow_progress = 0;         // grow-in progress and opacity 0..1
    bool eaten = false;
    std::shared_ptr<Snake> eater;
    double eaten_progress = 0;        // eating progress 0..1
};

struct Prey {
    int32_t id = 0;
    double x = 0, y = 0;
    double heading = 0, wanted_heading = 0;
    int32_t turn_direction = 0;
    double speed = 0;
    double size = 0;
    int32_t colour = 0;        // colour index 0..25
    int32_t size_class = 0;    // size class
    double scale = 0.00001;
    double fade = 0;           // fade-in 0..1, runs to 1.5 while eaten
    std::array<double, 42> ring_x{}, ring_y{};  // position ring (rfc)
    int32_t ring_position = 0, ring_steps = 0;
    double offset_x = 0, offset_y = 0;
    bool eaten = false;
    std::shared_ptr<Snake> eater;
    double eaten_progress = 0;
};

