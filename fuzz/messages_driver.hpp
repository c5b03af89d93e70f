// One game, built once, that plays any number of server message streams,
// each from the same start: the messages fuzzer runs every input on it, and
// a test runs one input twice (with others between) to show that nothing of
// an input is left for the next.
//
// Input: [u8 version selector][u8 flags] then chunks [u8 n][n bytes], each
// one message; n = 255 is followed by [u16 n] for a longer one, and n = 0
// runs a frame of 40 ms (the frame clock's longest step, 5 ticks: 16 frames
// let fast food grow in and settle into its cell's batch). Flags: bit 0
// marks every snake in view (so the smoothing paths run), bit 1 lags the
// stream (clock.lateness, clock.lag_factor), bit 2 starts without the
// player's snake. At most kMaxFrames frames run; later frame chunks are
// skipped. One more frame ends the input, and only it is drawn: the frames
// before it move the world without drawing it (drawing was most of an
// input's cost; the last frame draws the world they made).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "script_socket.hpp"

// The fields outside the world that a message or a frame may change and that
// a game start does not set: the frame clock and lag governor, the status
// messages, the death and victory flow, the camera and the steering.
#define KRIDDLE_MESSAGES_KEPT(X)                                                               \
    X(clock) X(arena_radius) X(arena_edge) X(sector_size) X(speed_turn_divisor) X(base_speed)  \
    X(speed_per_scale) X(boost_speed) X(snake_turn_rate) X(prey_turn_rate) X(tightening)       \
    X(lay_distance) X(base_separation) X(max_skin) X(length_lines_stale) X(camera)
// The same, of the renderer.
#define KRIDDLE_MESSAGES_KEPT_RENDER(X) X(target_zoom) X(locator_time)
// The same, of the input (m.input).
#define KRIDDLE_MESSAGES_KEPT_INPUT(X)                                                                       \
    X(steer_x) X(steer_y) X(arrow_angle) X(last_steer_x) X(last_steer_y)                                   \
    X(key_steering) X(key_angle) X(last_tap_time) X(last_tap_x) X(last_tap_y)
// The same, of the screens (m.screens).
#define KRIDDLE_MESSAGES_KEPT_SCREENS(X)                                                                     \
    X(game_fade) X(final_score) X(had_death) X(final_text) X(best_text) X(death_time) X(want_ad)                 \
    X(want_close_socket) X(want_victory_message) X(victory_hide_stage) X(victory_hide_progress)
// The same, of the net (m.net).
#define KRIDDLE_MESSAGES_KEPT_NET(X)                                                                         \
    X(connecting) X(connected) X(message_time) X(previous_message_time) X(leaderboard_rows)                  \
    X(leaderboard_own_row) X(longest_length) X(longest_nick) X(longest_message) X(protocol_version)          \
    X(heading_wanted) X(heading_time) X(boost_time)

struct MessagesRig {
    static constexpr int kMaxFrames = 16;
    static constexpr double kStartMs = 1000000;

    Game g;

#define KRIDDLE_KEPT_FIELD(n) decltype(Main::n) n{};
#define KRIDDLE_KEPT_RENDER_FIELD(n) decltype(Render::n) n{};
    struct Kept {
        KRIDDLE_MESSAGES_KEPT(KRIDDLE_KEPT_FIELD)
        KRIDDLE_MESSAGES_KEPT_RENDER(KRIDDLE_KEPT_RENDER_FIELD)
    } kept;
#undef KRIDDLE_KEPT_RENDER_FIELD
#undef KRIDDLE_KEPT_FIELD
#define KRIDDLE_KEPT_FIELD(n) decltype(Input::n) n{};
    struct KeptInput {
        KRIDDLE_MESSAGES_KEPT_INPUT(KRIDDLE_KEPT_FIELD)
    } kept_input;
#undef KRIDDLE_KEPT_FIELD
#define KRIDDLE_KEPT_FIELD(n) decltype(Net::n) n{};
    struct KeptNet {
        KRIDDLE_MESSAGES_KEPT_NET(KRIDDLE_KEPT_FIELD)
    } kept_net;
#undef KRIDDLE_KEPT_FIELD
#define KRIDDLE_KEPT_FIELD(n) decltype(Screens::n) n{};
    struct KeptScreens {
        KRIDDLE_MESSAGES_KEPT_SCREENS(KRIDDLE_KEPT_FIELD)
    } kept_screens;
#undef KRIDDLE_KEPT_FIELD
    std::map<std::string, std::string> store0;
    double store_change0 = -1;
    std::vector<uint8_t> setup_msg;

    MessagesRig() {
        g.m.check_world = false;  // the rig checks after every frame itself
        g.m.resetGame();
        g.fp.now_ms = kStartMs;
        g.m.clock.last_frame_time = g.m.clock.frame_time = kStartMs - 16;
#define KRIDDLE_KEEP(n) kept.n = g.m.n;
        KRIDDLE_MESSAGES_KEPT(KRIDDLE_KEEP)
#undef KRIDDLE_KEEP
#define KRIDDLE_KEEP_RENDER(n) kept.n = g.m.render.n;
        KRIDDLE_MESSAGES_KEPT_RENDER(KRIDDLE_KEEP_RENDER)
#undef KRIDDLE_KEEP_RENDER
#define KRIDDLE_KEEP(n) kept_input.n = g.m.input.n;
        KRIDDLE_MESSAGES_KEPT_INPUT(KRIDDLE_KEEP)
#undef KRIDDLE_KEEP
#define KRIDDLE_KEEP(n) kept_net.n = g.m.net.n;
        KRIDDLE_MESSAGES_KEPT_NET(KRIDDLE_KEEP)
#undef KRIDDLE_KEEP
#define KRIDDLE_KEEP(n) kept_screens.n = g.m.screens.n;
        KRIDDLE_MESSAGES_KEPT_SCREENS(KRIDDLE_KEEP)
#undef KRIDDLE_KEEP
        store_change0 = g.m.store.firstChangeTime();
        store0 = g.fp.store_map;
        // The growth table the set-up message asks for, built once here and
        // put back whenever an input's own set-up message changed it.
        startGame(7, true);
        mscps0 = g.m.max_points;
        warmUp();
        reset();
    }
    double mscps0 = 0;

    // The game's pools filled as far as an input fills them, so that what an
    // input allocates it frees within its run: the fuzzer runs its costly
    // leak search after every input that allocates more than it frees, and
    // a pool taking in a record for the first time is such an input. As
    // many snake records (their bodies with room for a long body), names
    // and live_snakes entries as the game keeps; room for the foods of a long input.
    void warmUp() {
        Main& m = g.m;
        for (int32_t id = 1; id <= static_cast<int32_t>(kSnakePoolCap); ++id)
            m.newSnake(1000 + id, 0, 0, 0, 0)->points.reserve(1024);
        for (int32_t i = 0; i < 1024; ++i) m.newFood(10 + 3 * i, 10, 5, false, 0);
    }

    // ---- growth tables kept across inputs ------------------------------------
    // A set-up message asking for a new point count builds its growth table
    // (a power for each point: up to 65,535). The fuzzer plays many inputs
    // made from the same one in a row, and comes back to an input later, so
    // the rig keeps a copy of each table the game built, by count, and puts
    // it in the game's previous table just before a set-up message asks for
    // that count: the game's setMaxPoints then swaps it in instead of building
    // it. The game ends as it would have (the count's table current, its
    // former table previous) and builds every count the rig does not hold.
    // Copies, not the game's own lists: those keep their room, so that
    // neither the game nor the rig allocates for a table once the store of
    // copies is full (an input that allocates more than it frees costs the
    // fuzzer a leak search).
    struct Tables {
        std::vector<double> growth_factors, growth_needed;
        uint64_t used = 0;
    };
    static constexpr size_t kTablesBudget = size_t{16} << 20;  // doubles kept at most (128 MB)
    std::map<int32_t, Tables> tables;
    size_t tables_size = 0;
    uint64_t tables_clock = 0;

    // The point count a set-up message asks for, as the dispatcher reads
    // it ([u16 time]['a'][u24 arena_radius][u16 max_points]), or 0 for another message.
    static int32_t setupCount(const uint8_t* msg, size_t n) {
        if (n < 3 || msg[2] != 'a') return 0;
        auto at = [&](size_t k) { return k < n ? int32_t{msg[k]} : 0; };
        return (at(6) << 8) | at(7);
    }

    // Before a set-up message of count n: its kept table as the previous one.
    void lendTable(int32_t n) {
        Main& m = g.m;
        if (n < 1 || n == static_cast<int32_t>(m.max_points) || n == static_cast<int32_t>(m.previous_max_points)) return;
        auto it = tables.find(n);
        if (it == tables.end()) return;
        m.previous_growth_factors = it->second.growth_factors;
        m.previous_growth_needed = it->second.growth_needed;
        m.previous_max_points = n;
        it->second.used = ++tables_clock;
    }

    // After it: a table the game built, copied.
    void keepTable(int32_t n) {
        Main& m = g.m;
        if (n < 1 || n != static_cast<int32_t>(m.max_points) || n == static_cast<int32_t>(mscps0) || tables.count(n)) return;
        size_t size = m.growth_factors.size() + m.growth_needed.size();
        while (tables_size + size > kTablesBudget && !tables.empty()) {
            auto old = tables.begin();
            for (auto k = tables.begin(); k != tables.end(); ++k) {
                if (k->second.used < old->second.used) old = k;
            }
            tables_size -= old->second.growth_factors.size() + old->second.growth_needed.size();
            tables.erase(old);
        }
        Tables& t = tables[n];
        t.growth_factors = m.growth_factors;
        t.growth_needed = m.growth_needed;
        t.used = ++tables_clock;
        tables_size += size;
    }

    void feed(const std::vector<uint8_t>& b) { g.m.net.handleMessage(b.data(), b.size()); }

    // A set-up message of the given version and the player's snake of 3 points.
    void startGame(int version, bool with_snake) {
        feed({0, 0, 'a', 0, 64, 0, 1, 155, 1, 224, 0, 0, 48, 1, 169, 0, 50, 4, 176, 0, 33, 0, 28, 1, 174,
              static_cast<uint8_t>(version)});
        if (!with_snake) return;
        // [id 1][ang 0][dir][wang 0][sp 5.5][fam 0][skin 3][head 4000, 4000][no name]
        // [tail 3991.6, 4000][two steps of +10]
        feed({0, 0, 's', 0, 1, 0, 0, 0, '0', 0, 0, 0, 0x15, 0x7c, 0, 0, 0, 3, 0, 0x4e, 0x20, 0, 0x4e, 0x20, 0, 0,
              0x4d, 0xf6, 0, 0x4e, 0x20, 147, 127, 147, 127});
    }

    // Back to the state the rig was built in: the world emptied by the
    // game's own reset, the platform's clock, random source, timers and
    // store as they were, and every kept field as it was.
    void reset() {
        Main& m = g.m;
        m.resetGame();
        g.fp.now_ms = kStartMs;
        g.fp.timers.clearAll();
        g.fp.scripted.clear();
        g.fp.rng.seed(1);
        g.fp.log_lines.clear();
        g.fp.store_map = store0;
        // The game keeps the table built before the input's own: going back
        // swaps the two, and an input asking for the same count again swaps
        // them back without building it.
        m.setMaxPoints(static_cast<int32_t>(mscps0));
#define KRIDDLE_RESTORE(n) m.n = kept.n;
        KRIDDLE_MESSAGES_KEPT(KRIDDLE_RESTORE)
#undef KRIDDLE_RESTORE
#define KRIDDLE_RESTORE_RENDER(n) m.render.n = kept.n;
        KRIDDLE_MESSAGES_KEPT_RENDER(KRIDDLE_RESTORE_RENDER)
#undef KRIDDLE_RESTORE_RENDER
#define KRIDDLE_RESTORE(n) m.input.n = kept_input.n;
        KRIDDLE_MESSAGES_KEPT_INPUT(KRIDDLE_RESTORE)
#undef KRIDDLE_RESTORE
#define KRIDDLE_RESTORE(n) m.net.n = kept_net.n;
        KRIDDLE_MESSAGES_KEPT_NET(KRIDDLE_RESTORE)
#undef KRIDDLE_RESTORE
#define KRIDDLE_RESTORE(n) m.screens.n = kept_screens.n;
        KRIDDLE_MESSAGES_KEPT_SCREENS(KRIDDLE_RESTORE)
#undef KRIDDLE_RESTORE
        m.store.restoreFirstChange(store_change0);
    }

    // The world's invariants, after every frame.
    void check() {
        std::string why = g.m.validateWorld();
        if (why.empty()) return;
        std::fprintf(stderr, "world: %s\n", why.c_str());
        std::abort();
    }

    void frame(bool draw = false) {
        g.fp.now_ms += 40;
        g.m.render.draw_frames = draw;
        g.m.frame();
        g.m.render.draw_frames = true;
        check();
    }

    // One input, played from the state reset() leaves, then reset() again:
    // what the input allocated goes back to the game's pools within the
    // same run (the fuzzer's leak check runs only for inputs that allocate
    // more than they free).
    void run(const uint8_t* data, size_t size) {
        play(data, size);
        reset();
    }

    void play(const uint8_t* data, size_t size) {
        if (size < 2) return;
        Main& m = g.m;
        static const int versions[] = {2, 3, 4, 5, 6, 7, 8, 9};
        uint8_t flags = data[1];
        startGame(versions[data[0] % 8], !(flags & 4));
        if (flags & 2) {
            m.clock.lateness = 85;
            m.clock.lag_factor = 0.5;
        }
        int frames = 0;
        size_t i = 2;
        while (i < size) {
            size_t n = data[i++];
            if (n == 255 && i + 2 <= size) {
                n = (size_t{data[i]} << 8) | data[i + 1];
                i += 2;
            }
            n = std::min(n, size - i);
            if (n == 0) {
                if (frames++ < kMaxFrames) frame();
                continue;
            }
            int32_t count = setupCount(data + i, n);
            lendTable(count);
            m.net.handleMessage(data + i, n);
            keepTable(count);
            i += n;
            if (flags & 1) {
                for (auto& s : m.snakes) s->in_view = true;
            }
        }
        frame(true);
    }
};

// The world in text, every real number exactly: snakes with their bodies,
// food, prey, the world constants, the camera and the status messages.
inline std::string worldDigest(const Main& m) {
    std::string out;
    char buf[256];
    auto add = [&](const char* fmt, auto... v) {
        std::snprintf(buf, sizeof buf, fmt, v...);
        out += buf;
    };
    add("grd %a sector %d nsp %a %a %a mamu %a %a cst %a mscps %a gsc %a\n", m.arena_radius, m.sector_size, m.base_speed, m.speed_per_scale,
        m.boost_speed, m.snake_turn_rate, m.prey_turn_rate, m.tightening, m.max_points, m.zoom);
    // The growth table, every bit of it.
    uint64_t table = 1469598103934665603ull;
    for (const auto* list : {&m.growth_factors, &m.growth_needed}) {
        for (double v : *list) {
            uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            table = (table ^ bits) * 1099511628211ull;
        }
    }
    add("growth table of %zu %zu entries, hash %llx\n", m.growth_factors.size(), m.growth_needed.size(),
        static_cast<unsigned long long>(table));
    add("etm %a lag %a %d playing %d connected %d version %d view %a %a\n", m.clock.lateness, m.clock.lag_factor, m.clock.lagging, m.playing,
        m.net.connected, m.net.protocol_version, m.camera.x, m.camera.y);
    add("rank %d of %d lb %zu at %d longest %d '%s' '%s' dead_mtm %a\n", m.rank, m.snake_count, m.net.leaderboard_rows.size(),
        m.net.leaderboard_own_row, m.net.longest_length, m.net.longest_nick.c_str(), m.net.longest_message.c_str(), m.screens.death_time);
    for (const auto& r : m.net.leaderboard_rows) add("  row '%s' %d %d %a\n", r.nick.c_str(), r.length, r.colour, r.alpha);
    for (const auto& sp : m.snakes) {
        const Snake& s = *sp;
        add("snake %d colour %d %x\n", s.id, s.colour, s.name_colour);
        add("snake %d '%s' skin %d at %a %a ang %a %a dir %d sp %a sct %d fam %a sc %a tl %a cfl %a\n", s.id,
            s.nick.c_str(), s.skin, s.x, s.y, s.heading, s.wanted_heading, s.turn_direction, s.speed, s.live_points, s.fullness, s.scale, s.target_length, s.drawn_length);
        add("  off %a %a %a fa %a fl %a dead %d %a alive %a iiv %d chl %a ehang %a sep %a\n", s.offset_x, s.offset_y, s.travel_offset, s.heading_offset,
            s.length_offset, s.dead, s.death_fade, s.birth_fade, s.in_view, s.travel, s.head_angle, s.separation);
        for (const auto& p : s.points)
            add("  pt %a %a off %a %a dying %d %a pid %d eiu %d\n", p->x, p->y, p->offset_x, p->offset_y, p->dying, p->dying_progress, p->number,
                p->correction_count);
    }
    add("player %d\n", m.snake ? m.snake->id : -1);
    for (const auto& fp : m.foods) {
        const Food& f = *fp;
        add("food %a %a drawn %a %a cell %d %d cv %d sz %a rad %a fr %a eaten %d %a by %d batched %d\n", f.x, f.y,
            f.drawn_x, f.drawn_y, f.cell_x, f.cell_y, f.colour, f.size, f.scale, f.grow_progress, f.eaten, f.eaten_progress, f.eater ? f.eater->id : 0,
            f.batch != nullptr);
    }
    for (const auto& pp : m.preys) {
        const Prey& p = *pp;
        add("prey %d %a %a ang %a %a dir %d sp %a sz %a cv %d fr %a off %a %a eaten %d %a\n", p.id, p.x, p.y, p.heading,
            p.wanted_heading, p.turn_direction, p.speed, p.size, p.colour, p.fade, p.offset_x, p.offset_y, p.eaten, p.eaten_progress);
    }
    return out;
}
