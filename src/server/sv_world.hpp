// The game server's world: snakes, food by sector, bots, the rules of eating,
// boosting, collisions and death, and what every player is told about them.
//
// The world knows nothing of sockets. Each player has an outbox of whole
// messages, each framed with the 2-byte length header that both sides use
// once the set-up message has gone out; the network side moves the outbox
// to the socket after every tick. Messages meant for everyone who sees a
// snake or a sector are built once per tick in that snake's or sector's
// event buffer and copied to each player who knows it.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "protocol/framing.hpp"
#include "protocol/messages.hpp"
#include "protocol/server_msgs.hpp"
#include "protocol/wire.hpp"

namespace sv {

// ---- settings of one server -------------------------------------------------
struct Config {
    int32_t arena_radius = 8000;  // arena radius, world units; clamped to 1000..32000
    int32_t sector_size = 480;    // food sector side; raised so that at most 256 sectors span the arena
    int32_t max_points = 411;     // growth table size, sent in the set-up message
    double tick_ms = 40;          // fixed simulation step, ms
    int32_t bots = 12;            // server-side bots kept alive
    int32_t max_players = 250;    // logins beyond this are refused
    int32_t food_density = 40000;  // world units^2 of arena per food
    int32_t prey_density = 115200; // world units^2 of arena per prey: 2 per sector of 480; 0: none
    double food_life_ms = 20000;   // a dead snake's food and a boost's go after this long; 0: they stay
    int32_t sector_food_max = 300; // foods in one sector at most: a drop beyond it is not made
    int32_t view_sectors = 3;    // food interest: sectors within this many of the player's sector
    double view_radius = 1700;   // snake interest: half side of the square around the player
    double victory_wait_ms = 120000;  // how long a day's longest may take to leave a message
    double dead_linger_ms = 30000;    // after death the world is still streamed this long
    uint32_t seed = 0;           // 0: from the clock
    std::vector<std::string> bot_names;
};

// World constants the server announces in its set-up message.
struct Consts {
    double speed_turn_divisor = 4.8, base_speed = 4.25, speed_per_scale = 0.5, boost_speed = 12, snake_turn_rate = 0.033, prey_turn_rate = 0.028, tightening = 0.43;
};

struct Pt {
    double x = 0, y = 0;
};

struct Food {
    uint16_t x = 0, y = 0;  // whole world units; a food is found again by its position
    uint8_t sz5 = 10;       // size x 5
    uint8_t cv = 0;         // colour index
    uint16_t until = 0;     // the tick it goes (World::ticks_done, its low 16 bits); 0: it stays
};

// A prey: a small morsel that swims about, turning like a snake; eaten as a food of its size.
struct Prey {
    int32_t id = 0;            // 1..65535, unique among live prey
    double xx = 0, yy = 0;
    double ang = 0, wang = 0;  // heading and wanted heading, radians [0, 2pi)
    double cos_ang = -1, ca = 1, sa = 0;  // the heading whose cosine and sine these are
    int32_t dir = 0;           // 0 none, 1 toward smaller angles, 2 toward larger
    double sp = 5;             // world units per 4 frame units of 8 ms
    double sz = 10;            // size, as a food's
    uint8_t cv = 0;            // colour index
    int32_t sector = -1;       // the sector it swims in
    double next_turn_ms = 0;
    bool gone = false;         // eaten: leaves at the end of the tick
};

// A prey that came into a sector since the last flush: from -1 when born.
struct PreyMove {
    int32_t id = 0, from = -1, to = -1;
};

// A food about to be dropped, with where it goes.
struct FoodDrop {
    int32_t x = 0, y = 0, cv = 0;
    int32_t sector = -1;
    bool ok = false;
};

struct Sector {
    std::vector<Food> foods;
    uint64_t decay_at = 0;      // the last tick queued for its food to go
    std::vector<int32_t> prey;  // ids of the prey in it
    std::vector<PreyMove> prey_moves;  // since the last flush: prey that came in or left
    std::vector<uint8_t> ev;  // this tick's food and prey messages for the players who know the sector
};

// Where the snakes are, by cell of the sector grid, so that collisions, bots
// and interest look only at the cells near them. A run is consecutive body
// points of one snake in one cell, named by their point numbers (Snake::base
// + index), so that a tail retired since the build is simply skipped.
struct Snake;

struct GridRun {
    Snake* s = nullptr;
    int64_t from = 0, to = 0;  // point numbers, both included; from -1: the head
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the run's bounding box
};

struct Snake {
    int32_t id = 0;        // 1..65535, unique among live snakes
    std::string nick;      // at most 24 bytes, already filtered
    int32_t skin = 0;      // as sent by the player, 0..255
    int32_t cv = 0;        // colour index of the skin's first colour
    double xx = 0, yy = 0; // head
    double ang = 0, wang = 0;  // heading and wanted heading, radians [0, 2pi)
    int32_t dir = 0;       // 0 none, 1 toward smaller angles, 2 toward larger
    double sp = 4.75;      // speed, world units per 4 frame units of 8 ms
    double fam = 0;        // fullness; may pass 1 until the next point is laid
    std::deque<Pt> pts;    // live body points, tail first
    int64_t base = 0;      // points retired from the tail so far: pts[i] is the snake's point number base + i
    double sc = 1, sc13 = 1, lsz = 29, scang = 1, normal_speed = 4.75, spang = 1;
    bool accelerating = false;
    double acceleration_amount = 0;  // boost blend 0..1
    double last_poop_tm = 0;         // ms of the last boost cost step
    bool dead = false;
    bool hlt = false;                // a previous head tip exists
    double ltipx = 0, ltipy = 0;
    double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;  // bounding box of head and points, at the last grid build
    int32_t player = -1;             // owning player slot; -1 for a bot
    bool frozen = false;             // held in place, never steered (tests and tools)
    // bot behaviour
    double cowardice = 200;
    double change_target_after_mtm = 0;
    double last_avoidance_dir_change_mtm = 0;
    int32_t avoidance_dir = 0;
    bool excited = false;
    double stop_excitement_after_tm = 0;
    int32_t victim = 0;                 // id of the player's snake being hunted; 0: none
    double stop_violence_after_tm = 0;
    bool has_target = false;
    double tx = 0, ty = 0;
    // what the players were last told
    int32_t s_dir = -1, s_wang = -1, s_sp = -1;
    bool laid_now = false;           // a point was laid this tick
    bool fam_changed = false;        // fullness changed this tick without a message saying so
    std::vector<uint8_t> ev;         // this tick's messages for the players who know the snake
    // Its body's runs by grid cell (cell, run), and the points they were made
    // from: their first number, count and ends; the points' box.
    std::vector<std::pair<uint32_t, GridRun>> runs;
    int64_t runs_base = -1;
    size_t runs_n = 0;
    Pt runs_front, runs_back;
    double rx1 = 0, ry1 = 0, rx2 = 0, ry2 = 0;
    // The body's part of the added-snake message (its tail point, and the
    // steps from there), and the points it was made from
    // (the server changes the points only by laying one or retiring the tail,
    // and either changes their number, first number or ends).
    uint32_t body_tail_x = 0, body_tail_y = 0;
    std::vector<uint8_t> body_msg;  // the steps
    int64_t body_base = -1;
    size_t body_n = 0;
    Pt body_front, body_back;
    uint64_t add_stamp = 0;          // the flush (World::flush_stamp) that built add_msg
    std::vector<uint8_t> add_msg;    // the added-snake message of that flush, framed
};

struct SnakeGrid {
    std::vector<uint32_t> start;  // per cell, its first run; one more entry at the end
    std::vector<GridRun> runs;    // by cell
    std::vector<uint32_t> id_start;  // per cell, its first entry in ids; one more at the end (bodies' grid only)
    std::vector<uint16_t> ids;       // by cell, the ids of the snakes with runs in it, each once
    std::vector<std::pair<uint32_t, GridRun>> scratch;  // (cell, run) while building
    std::vector<uint32_t> fill;
};

enum class PState { playing, dead, victory, done };

struct Player {
    bool active = false;
    std::string nick;       // filtered, at most 24 bytes
    int32_t skin = 0;
    Snake* snake = nullptr; // null once dead
    double vx = 0, vy = 0;  // view centre
    PState state = PState::playing;
    double dead_tm = 0;
    bool boost = false;     // acceleration wanted
    bool want_close = false;  // the network side should close after sending
    int32_t pending_v = -1;   // end-of-game kind to send after this tick's messages
    uint64_t title = 0;       // the day's longest title this player won (World::title); 0: none
    std::vector<uint8_t> out;   // framed messages of this tick
    size_t first_msg = SIZE_MAX;  // offset of this tick's first message in out
    double last_msg_ms = 0;
    double last_lb_ms = 0;
    std::bitset<65536> known_snakes;
    std::vector<int32_t> known_list;     // the ids of known_snakes
    std::vector<uint8_t> known_sectors;  // one flag per sector
    std::vector<int32_t> sector_list;
    int32_t csx = -1, csy = -1;          // sector of the view centre at the last update
    uint64_t bytes_out = 0;
};

// The day's longest player and the message it left.
struct Longest {
    std::string day;   // "YYYY-MM-DD", UTC
    int32_t sct = 0;
    double fam = 0;
    std::string nick;
    std::string msg;
};

// One framed server message built in place: [u16 length][u16 time stamp][u8 type][body].
struct Msg : wire::Writer {
    size_t start;
    Msg(std::vector<uint8_t>& buf, uint8_t type)
        : wire::Writer(buf), start(protocol::beginPacket(buf, protocol::kHeaderShort)) {
        u16(0).u8(type);
    }
    ~Msg() { protocol::endPacket(*out, start, protocol::kHeaderShort); }
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;
};

// One framed message through its codec (protocol/server_msgs.hpp), in the
// layouts of the version this server announces.
template <typename Codec>
void put(std::vector<uint8_t>& buf, const Codec& c) {
    Msg m(buf, c.type());
    c.write(m, protocol::kServerVersion);
}

// The turn under way, [u16 id][u8 angle][u8 wanted angle][u8 speed]: "e"
// turns toward smaller angles, "E" toward larger.
inline protocol::Heading turnMessage(const Snake& s, uint32_t angle, uint32_t wanted, uint32_t speed) {
    protocol::Heading h;
    h.kind = s.dir == 1 ? protocol::kMsgHeading : protocol::kMsgHeadingE;
    h.id = static_cast<uint32_t>(s.id);
    h.has_dir = h.has_angle = h.has_wanted = h.has_speed = true;
    h.dir = s.dir == 1 ? 1 : 2;
    h.angle = angle, h.wanted = wanted, h.speed = speed;
    return h;
}

class World {
public:
    explicit World(Config c);

    Config cfg;
    Consts k;
    int32_t ns = 0;  // sectors per side
    double cell_size = 0;  // side of a cell of the snake grid: a sector, but at least 480 units
    int32_t gn = 0;        // cells per side
    std::vector<double> growth_factors, growth_needed;
    std::vector<std::unique_ptr<Snake>> snakes;
    std::vector<Sector> sectors;
    std::vector<std::unique_ptr<Prey>> preys;
    std::vector<Player> players;
    size_t food_count = 0;
    uint64_t deaths_players = 0, deaths_bots = 0;  // snakes that died in play (not those that left), since the start
    std::mt19937 rng;
    Longest longest;
    uint64_t title = 0;  // counts the day's longest titles: a new holder or a new day makes a new one
    std::vector<std::string> filter_anywhere, filter_joined, filter_words;  // word filter lists

    // Called when the day's longest changes, to store it.
    std::function<void(const Longest&)> on_longest;
    // One line for the server's log.
    std::function<void(const std::string&)> on_log;
    // Today's date, UTC, as "YYYY-MM-DD"; tests replace it.
    std::function<std::string()> today;

    // ---- players ----
    // A login: the player's slot, or -1 when the server is full. `setup`
    // receives the set-up message (unframed: the network side sends it with
    // the 4-byte header the client still reads it with).
    int32_t login(int32_t skin, const std::string& raw_nick, double now, std::vector<uint8_t>& setup);
    void logout(int32_t slot, double now);
    // One client message (a whole payload after the login).
    void clientMessage(int32_t slot, const uint8_t* p, size_t n, double now);

    // ---- the world ----
    void tick(double now);
    // After a tick: every player's messages into its outbox.
    void flush(double now);

    // ---- helpers, public for tests and tools ----
    Snake* addSnake(double x, double y, double ang, int32_t npts, int32_t skin, const std::string& nick, int32_t player);
    Snake* findSnake(int32_t id);
    // Does the head tip's path T1-T2 of `s` touch another live snake's head or body point?
    bool touches(const Snake& s, double t1x, double t1y, double t2x, double t2y) const;
    // The ids of the live snakes with their head or a body point in a cell that the
    // square of half side view_radius + margin around the player's view touches.
    std::vector<int32_t> snakesInView(const Player& p, bool with_margin);
    // The snake grid's cell of a position, and the sector's, clamped to the arena's square.
    int32_t cellOf(double x, double y) const { return cellCoord(y) * gn + cellCoord(x); }
    // One coordinate's cell column or row.
    int32_t cellCoord(double v) const {
        if (!(v > 0)) return 0;
        double q = v / cell_size;
        return q >= gn - 1 ? gn - 1 : static_cast<int32_t>(q);
    }
    int32_t sectorOf(double x, double y) const;
    // A food, unless its spot is taken or its sector full; `decays`: it goes after its lifetime.
    bool addFood(int32_t x, int32_t y, double size, int32_t cv, bool fast, bool decays = false);
    // Every drop as addFood would add it, one food per spot; they decay.
    void dropFoods(std::vector<FoodDrop>& d, double size, bool fast);
    Prey* addPrey(double x, double y, double ang, double sp, double sz, int32_t cv);
    Prey* findPrey(int32_t id);
    Sector* sectorAt(double x, double y);
    void killSnake(Snake& s, bool to_food);
    bool filterOk(const std::string& t) const;
    // The day's longest as the fleet's store has it, told to every player; a
    // new holder ends the title of ours, so its message is refused.
    void takeLongest(const Longest& l, bool new_holder);
    int32_t displayedLength(int32_t sct, double fam) const;
    // 0 <= r < 1 from one 32-bit draw: fine enough for the game, half the work of a 53-bit one.
    double rnd() { return rng() * (1.0 / 4294967296.0); }
    size_t liveSnakes() const;
    uint64_t ticksDone() const { return ticks_done; }

private:
    double now_ms = 0;
    double last_bot_tm = 0;
    double last_bot_birth_tm = 0;
    double violence_allowed_after = 0;   // no bot turns on a player before this
    std::vector<uint8_t> lb_entries;  // the leaderboard's entries, built once per second
    double lb_built_ms = -1;
    int32_t next_id = 1;
    std::vector<int32_t> rank_of = std::vector<int32_t>(65536, 0);  // by snake id, 1-based
    int32_t lb_count = 0;             // live snakes at the last leaderboard
    std::string lb_day_checked;
    std::vector<Snake*> by_id = std::vector<Snake*>(65536, nullptr);  // the snake in `snakes` under each id
    std::vector<Prey*> prey_by_id = std::vector<Prey*>(65536, nullptr);
    std::vector<int32_t> prey_moved;  // sectors with prey_moves
    std::vector<Prey*> prey_eaten;    // this tick's, to leave at its flush
    int32_t next_prey_id = 1;
    SnakeGrid grid;                  // bodies and heads at the end of the last tick
    SnakeGrid heads;                 // heads after this tick's move
    std::vector<Snake*> grid_extra;  // snakes born since the last build, looked at one by one
    std::vector<std::unique_ptr<Snake>> graveyard;  // removed since the last build; the grid may still name them
    uint32_t view_stamp = 0;
    // By snake id, the last view scans (view_stamp) that found it near, and in view.
    std::vector<uint32_t> seen_at = std::vector<uint32_t>(65536, 0), seen_in_at = std::vector<uint32_t>(65536, 0);
    uint64_t ticks_done = 0;
    bool ticking = false;            // inside tick()
    std::vector<int32_t> scan_new;   // the last view scan's snakes in view, by id
    std::vector<FoodDrop> drops;     // a dying snake's food, scratch
    std::vector<std::pair<uint64_t, uint32_t>> drop_keys;  // dropFoods' (spot, drop) sorted, scratch
    uint64_t flush_stamp = 0;        // counts flushes
    int32_t food_life_ticks = 0;     // a decaying food's lifetime, in ticks; 0: none decays
    // (tick, sector): the sector holds food that goes at that tick; in tick order.
    std::deque<std::pair<uint64_t, int32_t>> decay_queue;

    void refreshSize(Snake& s);
    int32_t growthIndex(const Snake& s) const;
    void steerTo(Snake& s, double a);
    void moveSnake(Snake& s, double frame_ticks);
    void eat(Snake& s);
    void boostCost(Snake& s);
    bool collides(Snake& s);
    void layPoint(Snake& s);
    void retireTail(Snake& s);
    void updateBox(Snake& s);
    void popTail(Snake& s);
    void buildGrid();
    void buildHeads();
    void fillGrid(SnakeGrid& g, bool bodies);
    void bodyRuns(Snake& s);
    static bool runsFresh(const Snake& s) {
        return s.runs_base == s.base && s.runs_n == s.pts.size() && !s.pts.empty() && s.runs_front.x == s.pts.front().x &&
               s.runs_front.y == s.pts.front().y && s.runs_back.x == s.pts.back().x && s.runs_back.y == s.pts.back().y;
    }
    static bool bodyFresh(const Snake& s) {
        return s.body_base == s.base && s.body_n == s.pts.size() && !s.pts.empty() && s.body_front.x == s.pts.front().x &&
               s.body_front.y == s.pts.front().y && s.body_back.x == s.pts.back().x && s.body_back.y == s.pts.back().y;
    }
    void encodeBody(Snake& s);
    void scanView(const Player& p);
    bool nearestPoint(const Snake& s, double range, double& x, double& y) const;
    bool clearBox(double x1, double y1, double x2, double y2) const;
    void headingMessages(Snake& s);
    void steerBots();
    void keepBots();
    void regrowFood(int32_t max_new);
    uint16_t foodUntil(Sector& sec);
    void decayFood();
    void regrowPrey(int32_t max_new);
    void movePrey(double frame_ticks);
    void eatPrey(Snake& s, double mx, double my);
    void preyAdd(Player& p, const Prey& y);
    void preyMoved(int32_t id, int32_t from, int32_t to);
    void streamPrey(Player& p, const Sector& sec);
    void removeGonePrey();
    void playerDied(Player& p, Snake& s);
    void checkDay();
    void endGames();
    void sendLongest(Player& p);
    void buildLeaderboard();
    void snakeAdd(Player& p, Snake& s);
    bool updateSectors(Player& p);
    void sectorFoods(Player& p, int32_t sx, int32_t sy);
    int32_t freeId();
    void append(Player& p, const uint8_t* b, size_t n);
    // The player's outbox gets its first message of this tick: it will carry the time stamp.
    static void mark(Player& p) {
        if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
    }
    // A message into the player's outbox.
    static Msg to(Player& p, uint8_t type) {
        mark(p);
        return Msg(p.out, type);
    }
    template <typename Codec>
    static void send(Player& p, const Codec& c) {
        mark(p);
        put(p.out, c);
    }
};

// UTC calendar day of a Unix time in seconds, "YYYY-MM-DD".
std::string utcDay(int64_t unix_s);

}  // namespace sv
