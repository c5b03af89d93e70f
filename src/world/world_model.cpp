// The world model: skins, growth and length bookkeeping, food and prey
// containers, and the reset between games.
#include <algorithm>
#include <cmath>
#include <utility>

#include "world/world.hpp"
#include "rules/rules.hpp"
#include "world/growth_table.hpp"
#include "world/ease_ring.hpp"

namespace {

// A run of one colour index in a skin pattern.
struct Run {
    int32_t cv;
    int32_t n;
};

// Skins 9..38, as runs of colour indexes from the head backwards.
const std::vector<std::vector<Run>>& patternRuns() {
    static const std::vector<std::vector<Run>> runs = {
        /* 9 */ {{7, 1}, {9, 1}, {7, 1}, {9, 1}, {7, 1}, {9, 1}, {7, 1}, {9, 1}, {7, 1}, {9, 1}, {7, 1}, {10, 9}},
        /* 10 */ {{9, 5}, {1, 5}, {7, 5}},
        /* 11 */ {{11, 5}, {7, 5}, {12, 5}},
        /* 12 */ {{7, 5}, {9, 5}, {13, 5}},
        /* 13 */ {{14, 5}, {9, 5}, {7, 5}},
        /* 14 */ {{9, 7}, {7, 7}},
        /* 15 */ {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}},
        /* 16 */ {{15, 7}, {4, 7}},
        /* 17 */ {{9, 7}, {16, 7}},
        /* 18 */ {{7, 7}, {9, 7}},
        /* 19 */ {{9, 1}},
        /* 20 */ {{3, 5}, {0, 5}},
        /* 21 */ {{3, 7}, {18, 6}, {20, 1}, {19, 1}, {20, 1}, {19, 1}, {20, 1}, {19, 1}, {20, 1}, {18, 6}},
        /* 22 */ {{5, 7}, {9, 7}, {13, 7}},
        /* 23 */ {{16, 7}, {18, 7}, {7, 7}},
        /* 24 */ {{23, 9}, {18, 9}},
        /* 25 */ {{21, 12}, {22, 9}},
        /* 26 */ {{24, 1}},
        /* 27 */ {{25, 1}},
        /* 28 */ {{18, 7}, {25, 7}, {7, 7}},
        /* 29 */ {{11, 2}, {4, 1}, {11, 4}, {4, 1}, {11, 2}},
        /* 30 */ {{10, 2}, {19, 1}, {20, 1}, {10, 2}, {20, 1}, {19, 1}},
        /* 31 */ {{10, 2}},
        /* 32 */ {{20, 2}},
        /* 33 */ {{12, 1}, {11, 2}},
        /* 34 */ {{7, 2}, {9, 1}, {13, 2}, {9, 1}, {16, 2}, {9, 1}, {12, 2}, {9, 1}, {7, 2}, {9, 1}, {16, 2}, {9, 1}},
        /* 35 */ {{7, 2}, {9, 2}, {6, 2}, {9, 2}},
        /* 36 */ {{16, 2}, {9, 2}, {15, 2}, {9, 2}},
        /* 37 */ {{22, 1}},
        /* 38 */ {{18, 1}},
    };
    return runs;
}

// The non-negative remainder of a by m.
int32_t modPos(int32_t a, int32_t m) {
    int32_t r = a % m;
    return r < 0 ? r + m : r;
}

// Size class of a drawn thing: (int) v, held to 0 .. images - 1 (and to 0 for
// a value that is not a number).
int32_t sizeClass(double v, int32_t images) {
    if (!(v >= 0)) return 0;
    return static_cast<int32_t>(std::min(v, static_cast<double>(images - 1)));
}

// One food image and one prey image per colour are drawn (procedural art).
constexpr int32_t kFoodImages = 1;
constexpr int32_t kPreyImages = 1;

// Growth tables cover at most this many points; the server sends a u16.
constexpr int32_t kMaxGrowthPoints = 65535;

int32_t channelNear(double v) { return std::clamp(static_cast<int32_t>(std::lround(v)), 0, 255); }

// Room in a new snake's body list, and in foods: the bots' bodies and the
// offline food supply fit without growing.
constexpr size_t kFreshBodyRoom = 128;
constexpr size_t kFoodsRoom = 1024;
constexpr size_t kNickRoom = 48;  // the longest bot name

// Most points a kept body keeps room for: a longer one gives its memory
// back, so records kept for later snakes do not hold the longest bodies
// ever seen.
constexpr size_t kKeptBodyRoom = 1024;

// A snake's points go; its body keeps its room (up to kKeptBodyRoom).
void returnPoints(Snake& s) {
    if (s.points.capacity() > kKeptBodyRoom) {
        s.points = Body{};
    } else {
        s.points.clear();
    }
}

// A kept snake record made as new: every field at its start value, its
// points gone, its body and name keeping their room.
void freshSnake(Snake& s) {
    returnPoints(s);
    Body pts = std::move(s.points);
    std::string nick = std::move(s.nick);
    nick.clear();
    s = Snake{};
    s.points = std::move(pts);
    s.nick = std::move(nick);
}

// A live_snakes entry taken out, kept (holding no snake) for the next snake's entry.
void keepLiveSnakeNode(std::vector<std::unordered_map<int32_t, std::shared_ptr<Snake>>::node_type>& nodes,
                std::unordered_map<int32_t, std::shared_ptr<Snake>>::node_type nh) {
    if (nh.empty()) return;
    nh.mapped() = nullptr;
    if (nodes.size() >= kSnakePoolCap) return;  // released
    if (nodes.capacity() == 0) nodes.reserve(kSnakePoolCap);
    nodes.push_back(std::move(nh));
}

}  // namespace

void World::buildSkinPatterns() {
    skin_patterns.assign(256, {});
    for (int32_t i = 0; i < 256; ++i) skin_patterns[static_cast<size_t>(i)] = {i % 9};
    const auto& runs = patternRuns();
    for (size_t k = 0; k < runs.size(); ++k) {
        auto& list = skin_patterns[9 + k];
        list.clear();
        for (const Run& r : runs[k]) list.insert(list.end(), static_cast<size_t>(r.n), r.cv);
    }
}

std::shared_ptr<Snake> World::newSnake(int32_t id, double x, double y, int32_t skin, double angle, Body* points) {
    // A kept record nothing else refers to any more, or a new one.
    std::shared_ptr<Snake> sp;
    for (size_t k = snake_pool.size(); k-- > 0;) {
        if (snake_pool[k].use_count() != 1) continue;
        sp = std::move(snake_pool[k]);
        snake_pool[k] = std::move(snake_pool.back());
        snake_pool.pop_back();
        break;
    }
    if (sp) {
        freshSnake(*sp);
    } else {
        // In memory an old record gave back, with a kept body list and name.
        sp = std::allocate_shared<Snake>(PoolAllocator<Snake>(snake_blocks));
        if (!spare_bodies.empty()) {
            sp->points = std::move(spare_bodies.back());
            spare_bodies.pop_back();
        } else {
            sp->points.reserve(kFreshBodyRoom);
        }
        if (!spare_nicks.empty()) {
            sp->nick = std::move(spare_nicks.back());
            spare_nicks.pop_back();
        } else {
            sp->nick.reserve(kNickRoom);
        }
    }
    Snake& s = *sp;
    s.id = id;
    s.x = x;
    s.y = y;
    // Skins beyond the chooser's range fold onto the first eight (so do
    // negative values, which no honest source sends).
    if (skin > max_skin || skin < 0) skin = modPos(skin, 8);
    setSkin(s, skin);
    s.name_fade_ticks = 0;
    s.name_opacity = 1;
    s.travel = 0;
    s.drawn_speed = 0;
    s.glow_phase = 0;
    size_t c = static_cast<size_t>(s.colour);
    s.name_red = std::min(255, reds[c] + static_cast<int32_t>(platform.random() * 20));
    s.name_green = std::min(255, greens[c] + static_cast<int32_t>(platform.random() * 20));
    s.name_blue = std::min(255, blues[c] + static_cast<int32_t>(platform.random() * 20));
    s.name_colour = s.name_red * 65536 + s.name_green * 256 + s.name_blue;
    s.scale = 1;
    s.reach_scale = 1;
    s.body_width = rules::kBodyWidth;
    s.glow_base_speed = rules::normalSpeed(base_speed, speed_per_scale, s.scale);
    s.glow_start_speed = s.glow_base_speed + 0.1;
    s.full_glow_speed = boost_speed;
    s.separation = s.target_separation = base_separation;
    s.drawn_points_pass = 0;  // no positions noted for this body yet
    s.head_ring_x.fill(0);
    s.head_ring_y.fill(0);
    s.head_ring_travel.fill(0);
    s.head_ring_position = s.head_ring_steps = 0;
    s.offset_x = s.offset_y = s.travel_offset = 0;
    s.heading_ring.fill(0);
    s.heading_ring_position = s.heading_ring_steps = 0;
    s.heading_offset = 0;
    s.head_angle = s.wanted_head_angle = angle;
    s.head_settle = 1;
    s.max_step = static_cast<int32_t>(rules::kPointSpacing);
    s.fullness = 0;
    s.heading = s.eye_angle = s.wanted_heading = angle;
    s.pupil_x = s.pupil_y = 0;
    s.speed = 2;
    if (points) {
        // The larger room stays with the record.
        if (points->capacity() >= s.points.capacity()) {
            std::swap(s.points, *points);
        } else {
            s.points.assignPoints(*points);
        }
        points->clear();
    }
    s.live_points = static_cast<int32_t>(s.points.size());
    if (!s.points.empty() && s.points[0]->dying) s.live_points--;
    s.length_ring.fill(0);
    s.length_ring_position = 0;
    s.length_offset = 0;
    s.length_ring_steps = 0;
    s.target_length = s.live_points + s.fullness;
    s.drawn_length = s.target_length;
    s.size_turn_factor = 1;
    s.normal_speed = rules::normalSpeed(base_speed, speed_per_scale, s.scale);
    s.death_fade = 0;
    s.birth_fade = 0;
    snakes.insert(snakes.begin(), sp);
    addLiveSnake(sp);
    return sp;
}

void World::poolSnake(std::shared_ptr<Snake> sp) {
    if (!sp) return;
    // Alone, its points serve the next bodies at once; a snake still
    // referred to (the player's, a food being eaten by it) keeps its body
    // until the record is taken again.
    if (sp.use_count() == 1) returnPoints(*sp);
    if (snake_pool.size() >= kSnakePoolCap) return;  // released
    if (snake_pool.capacity() == 0) snake_pool.reserve(kSnakePoolCap);
    snake_pool.push_back(std::move(sp));
}

void World::addLiveSnake(const std::shared_ptr<Snake>& sp) {
    int32_t key = liveSnakeKey(sp->id);
    auto it = live_snakes.find(key);
    if (it != live_snakes.end()) {
        it->second = sp;
        return;
    }
    if (live_snake_nodes.empty()) {
        live_snakes.emplace(key, sp);
        return;
    }
    auto nh = std::move(live_snake_nodes.back());
    live_snake_nodes.pop_back();
    nh.key() = key;
    nh.mapped() = sp;
    live_snakes.insert(std::move(nh));
}

void World::dropLiveSnake(const Snake& s) {
    auto it = live_snakes.find(liveSnakeKey(s.id));
    if (it == live_snakes.end() || it->second.get() != &s) return;
    keepLiveSnakeNode(live_snake_nodes, live_snakes.extract(it));
}

void World::setSkin(Snake& s, int32_t skin) {
    // Only 0..255 exist; anything else (a damaged store, a stray caller)
    // wraps round like the byte it stands for.
    skin = modPos(skin, 256);
    s.skin = skin;
    s.pupil_travel = 2.3;
    s.eye_colour = 0xFFFFFF;
    s.pupil_opacity = 1;
    s.pupil_colour = 0;
    s.pattern = &skin_patterns[static_cast<size_t>(skin)];
    s.pattern_length = static_cast<int32_t>(s.pattern->size());
    s.colour = (*s.pattern)[0];
    size_t c = static_cast<size_t>(s.colour);
    s.arrow_colour = channelNear(64 + 0.75 * reds[c]) * 65536 + channelNear(64 + 0.75 * greens[c]) * 256 +
                    channelNear(64 + 0.75 * blues[c]);
}

void World::updateLength(Snake& s) {
    double old = s.target_length;
    s.target_length = s.live_points + std::min(1.0, s.fullness);
    if (s.in_view) lengthRing(s).spread(0, s.target_length - old, tables.length_ease);
    // The player's length and rank lines are laid again.
    if (&s == snake.get()) length_lines_stale = true;
}

void World::refreshSize(Snake& s) {
    s.scale = rules::scale(s.live_points);
    s.reach_scale = rules::scale13(s.scale);
    s.body_width = rules::bodyWidth(s.scale);
    s.size_turn_factor = rules::turnFactor(s.scale);
    s.normal_speed = rules::normalSpeed(base_speed, speed_per_scale, s.scale);
    s.glow_base_speed = s.normal_speed;
    s.glow_start_speed = s.glow_base_speed + 0.1;
    s.target_separation = std::max(base_separation * s.scale, 4.5 / zoom);
}

void World::setMaxPoints(int32_t n) {
    // No table for fewer than one point: keep whatever table there is.
    if (n < 1) return;
    n = std::min(n, kMaxGrowthPoints);
    if (n == max_points) return;
    // The table is the point count's alone: a server that switches between
    // two counts swaps the two tables instead of building one again.
    previous_growth_factors.swap(growth_factors);
    previous_growth_needed.swap(growth_needed);
    std::swap(previous_max_points, max_points);
    if (n == max_points) return;
    max_points = n;
    buildGrowthTable(n, growth_factors, growth_needed);
}

int32_t World::displayedLength(int32_t sct, double fam) { return rules::displayedLength(growth_needed, growth_factors, sct, fam); }

std::shared_ptr<Food> World::newFood(double x, double y, double size, bool fast, int32_t cv) {
    // Made afresh, every field at its start value, in memory a food that
    // left the world gave back.
    auto f = std::allocate_shared<Food>(PoolAllocator<Food>(food_blocks));
    f->x = f->drawn_x = x;
    f->y = f->drawn_y = y;
    f->grow_rate = fast ? 2 : 1;
    f->colour = modPos(cv, 26);
    f->size = size;
    f->scale = f->last_scale = 0.000001;
    f->size_class = sizeClass(kFoodImages * size / 16.5, kFoodImages);
    f->grow_progress = 0;
    f->eaten_progress = 0;
    f->eaten = false;
    f->batch = nullptr;
    f->eater = nullptr;
    if (foods.capacity() < kFoodsRoom) foods.reserve(kFoodsRoom);
    foods.push_back(f);
    last_food = static_cast<int32_t>(foods.size()) - 1;
    food_at.emplace(FoodPos(x, y), last_food);
    return f;
}

void World::removeFood(int32_t i) {
    if (i < 0 || i > last_food) return;
    size_t ui = static_cast<size_t>(i);
    // The index follows the swap: i's entry goes, the last food's entry
    // points at i.
    auto entry = [this](int32_t k) {
        const Food& f = *foods[static_cast<size_t>(k)];
        auto [a, b] = food_at.equal_range(FoodPos(f.x, f.y));
        for (; a != b; ++a)
            if (a->second == k) return a;
        return food_at.end();
    };
    if (auto it = entry(i); it != food_at.end()) food_at.erase(it);
    if (i != last_food) {
        if (auto it = entry(last_food); it != food_at.end()) it->second = i;
        else food_at.emplace(FoodPos(foods[static_cast<size_t>(last_food)]->x, foods[static_cast<size_t>(last_food)]->y), i);
        foods[ui] = std::move(foods[static_cast<size_t>(last_food)]);
    }
    foods.pop_back();
    last_food--;
}

int32_t World::findFood(double x, double y) {
    // The last food at that place, as a scan from the back would find it.
    // An entry left behind by a list emptied without the index is skipped.
    int32_t best = -1;
    auto [a, b] = food_at.equal_range(FoodPos(x, y));
    for (; a != b; ++a) {
        int32_t k = a->second;
        if (k <= best || k > last_food) continue;
        const Food& f = *foods[static_cast<size_t>(k)];
        if (f.x == x && f.y == y) best = k;
    }
    return best;
}

std::shared_ptr<Prey> World::newPrey(int32_t id, double x, double y, double size, int32_t cv, int32_t dir,
                                    double wang, double ang, double sp) {
    auto p = std::make_shared<Prey>();
    p->id = id;
    p->x = x;
    p->y = y;
    p->scale = 0.00001;
    p->size = size;
    p->colour = modPos(cv, 26);
    p->turn_direction = dir;
    p->wanted_heading = wang;
    p->heading = ang;
    p->speed = sp;
    p->fade = 0;
    p->size_class = sizeClass(kPreyImages * zoom * size / 9, kPreyImages);
    p->ring_x.fill(0);
    p->ring_y.fill(0);
    p->ring_position = p->ring_steps = 0;
    p->offset_x = p->offset_y = 0;
    p->eaten = false;
    p->eaten_progress = 0;
    preys.push_back(p);
    last_prey = static_cast<int32_t>(preys.size()) - 1;
    return p;
}

void World::removePrey(int32_t i) {
    if (i < 0 || i > last_prey) return;
    size_t ui = static_cast<size_t>(i);
    if (i != last_prey) preys[ui] = std::move(preys[static_cast<size_t>(last_prey)]);
    preys.pop_back();
    last_prey--;
}

void World::resetWorld() {
    // Every food batch freed for the next game.
    for (auto& b : food_batches) {
        b->count = 0;
        b->used = false;
        b->shown = false;
        b->regenerating = false;
        b->batch.reset();
        b->batch.visible = false;
    }

    // The world's contents (the containers keep their capacity).
    snake = nullptr;
    while (!live_snakes.empty()) keepLiveSnakeNode(live_snake_nodes, live_snakes.extract(live_snakes.begin()));
    foods.clear();
    food_at.clear();
    preys.clear();
    // The snakes go; the points, body lists and names of those nothing else
    // holds serve the next game's snakes.
    for (auto& sp : snakes) {
        if (sp.use_count() != 1) continue;
        returnPoints(*sp);
        if (spare_bodies.capacity() == 0) spare_bodies.reserve(kSnakePoolCap);
        if (spare_nicks.capacity() == 0) spare_nicks.reserve(kSnakePoolCap);
        if (spare_bodies.size() < kSnakePoolCap) spare_bodies.push_back(std::move(sp->points));
        if (spare_nicks.size() < kSnakePoolCap) {
            sp->nick.clear();
            spare_nicks.push_back(std::move(sp->nick));
        }
    }
    snakes.clear();
    last_food = last_prey = -1;
    rank = 0;
    snake_count = 0;
    single_player = false;
    playing = false;
    zoom = 1.01;
    camera.stopEasing();
}

bool World::retireTail(Snake& s) {
    uint8_t* dy = s.points.dyings();
    for (size_t i = 0, n = s.points.size(); i < n; ++i) {
        if (!dy[i]) {
            dy[i] = 1;
            s.points.moved();
            return true;
        }
    }
    return false;
}

void World::addCorrection(Snake& s, size_t i, double ox, double oy, int32_t kind) {
    if (i < s.points.size()) s.points.addCorrection(i, ox, oy, kind);
}
