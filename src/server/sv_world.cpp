// The game server's world and its tick: the order of the rules in one
// step, the sectors and their food, and finding snakes.
#include "server/sv_world.hpp"

#include <algorithm>
#include <cmath>

#include "rules/rules.hpp"
#include "server/sv_util.hpp"
#include <chrono>
#include <ctime>

#include "net/word_test.hpp"
#include "world/growth_table.hpp"

namespace sv {

namespace {

const char* const fallback_names[] = {"Noodle", "Zigzag", "Slinky", "Pretzel", "Wiggles",
                                      "Comet", "Marble", "Pebble", "Ribbon", "Sprout"};

}  // namespace

World::World(Config c) : cfg(std::move(c)) {
    cfg.arena_radius = std::clamp(cfg.arena_radius, 1000, 32000);
    cfg.sector_size = std::clamp(cfg.sector_size, (2 * cfg.arena_radius + 255) / 256, 4000);
    cfg.max_points = std::clamp(cfg.max_points, 10, 4000);
    cfg.tick_ms = std::clamp(cfg.tick_ms, 8.0, 200.0);
    cfg.food_density = std::max(cfg.food_density, 1000);
    cfg.view_sectors = std::clamp(cfg.view_sectors, 1, 20);
    cfg.sector_food_max = std::clamp(cfg.sector_food_max, 1, 65535);
    // Lifetimes are counted on 16 bits of the tick number: at most 30,000 ticks.
    cfg.food_life_ms = std::clamp(cfg.food_life_ms, 0.0, 30000 * cfg.tick_ms);
    food_life_ticks = static_cast<int32_t>(std::ceil(cfg.food_life_ms / cfg.tick_ms));
    ns = (2 * cfg.arena_radius + cfg.sector_size - 1) / cfg.sector_size;
    sectors.resize(static_cast<size_t>(ns) * static_cast<size_t>(ns));
    // A view then spans about nine cells a side, whatever the arena.
    cell_size = std::max(cfg.sector_size, 480);
    gn = static_cast<int32_t>(std::ceil(2.0 * cfg.arena_radius / cell_size));
    buildGrowthTable(cfg.max_points, growth_factors, growth_needed);
    rng.seed(cfg.seed ? cfg.seed
                      : static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    today = [] { return utcDay(static_cast<int64_t>(std::time(nullptr))); };
    if (cfg.bot_names.empty()) cfg.bot_names.assign(std::begin(fallback_names), std::end(fallback_names));
    regrowFood(1 << 30);
    regrowPrey(1 << 30);
    for (auto& s : sectors) s.ev.clear();  // nobody to tell yet
}

bool World::filterOk(const std::string& t) const { return word_test::passes(t, filter_anywhere, filter_joined, filter_words); }

int32_t World::displayedLength(int32_t sct, double fam) const {
    return rules::displayedLength(growth_needed, growth_factors, sct, fam);
}

size_t World::liveSnakes() const {
    size_t n = 0;
    for (auto& s : snakes) n += !s->dead;
    return n;
}

Sector* World::sectorAt(double x, double y) {
    int32_t sx = static_cast<int32_t>(x) / cfg.sector_size, sy = static_cast<int32_t>(y) / cfg.sector_size;
    if (x < 0 || y < 0 || sx >= ns || sy >= ns) return nullptr;
    return &sectors[static_cast<size_t>(sy) * static_cast<size_t>(ns) + static_cast<size_t>(sx)];
}

Snake* World::findSnake(int32_t id) {
    if (id < 1 || id > 65535) return nullptr;
    Snake* s = by_id[static_cast<size_t>(id)];
    return s && !s->dead ? s : nullptr;
}

int32_t World::freeId() {
    for (int tries = 0; tries < 65535; ++tries) {
        int32_t id = next_id;
        next_id = next_id % 65535 + 1;
        if (!by_id[static_cast<size_t>(id)]) return id;
    }
    return 0;
}

// ---- the tick -------------------------------------------------------------------

void World::tick(double now) {
    now_ms = now;
    ++ticks_done;
    ticking = true;
    double frame_ticks = cfg.tick_ms / 8;
    for (auto& s : snakes) {
        if (!s->dead && !s->frozen) moveSnake(*s, frame_ticks);
    }
    movePrey(frame_ticks);
    for (auto& s : snakes) {
        if (s->dead) continue;
        eat(*s);
        boostCost(*s);
    }
    // Collisions in list order, every head against the bodies as they were
    // after the last tick: in a head-on meeting the first tested dies.
    buildHeads();
    double edge2 = cfg.arena_radius * 0.98 * (cfg.arena_radius * 0.98);
    for (size_t i = 0; i < snakes.size(); ++i) {
        Snake& s = *snakes[i];
        if (s.dead) continue;
        bool hit = collides(s);
        double dx = s.xx - cfg.arena_radius, dy = s.yy - cfg.arena_radius;
        if (hit || dx * dx + dy * dy > edge2) {
            ++(s.player >= 0 ? deaths_players : deaths_bots);
            killSnake(s, hit);
        }
    }
    if (now_ms - last_bot_tm >= 100) {
        last_bot_tm = now_ms;
        steerBots();
    }
    for (auto& s : snakes) {
        if (!s->dead) layPoint(*s);
    }
    keepBots();
    decayFood();
    regrowFood(20);
    regrowPrey(4);
    for (auto& s : snakes) {
        if (!s->dead) headingMessages(*s);
    }
    checkDay();
    endGames();
    buildGrid();
    ticking = false;
}

// ---- food -------------------------------------------------------------------

bool World::addFood(int32_t x, int32_t y, double size, int32_t cv, bool fast, bool decays) {
    if (x < 0 || y < 0 || x > 65535 || y > 65535) return false;
    Sector* sec = sectorAt(x, y);
    if (!sec || sec->foods.size() >= static_cast<size_t>(cfg.sector_food_max)) return false;
    for (const Food& f : sec->foods) {
        if (f.x == x && f.y == y) return false;  // positions name foods: one per spot
    }
    Food f{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
           static_cast<uint8_t>(std::clamp<long>(std::lround(size * 5), 1, 255)), static_cast<uint8_t>(cv & 255), 0};
    if (decays) f.until = foodUntil(*sec);
    sec->foods.push_back(f);
    ++food_count;
    // "b" grows in fast, "f" normally
    put(sec->ev, protocol::Food{fast ? protocol::kMsgFoodFast : protocol::kMsgFood, {f.cv, f.x, f.y, f.sz5}});
    return true;
}

// The tick a food dropped now goes in, on 16 bits (never 0, which stays), and
// its sector queued to be looked at then: it is there for food_life_ticks flushes.
uint16_t World::foodUntil(Sector& sec) {
    if (food_life_ticks == 0) return 0;
    // Dropped between ticks (a player leaving), it counts from the next one.
    uint64_t at = ticks_done + static_cast<uint64_t>(food_life_ticks) + (ticking ? 0 : 1);
    if (sec.decay_at != at) {
        sec.decay_at = at;
        decay_queue.emplace_back(at, static_cast<int32_t>(&sec - sectors.data()));
    }
    auto u = static_cast<uint16_t>(at);
    return u == 0 ? 1 : u;  // a tick late, once in 65,536
}

// Food whose lifetime is over goes, told as eaten by nobody to those who know its sector.
void World::decayFood() {
    auto now16 = static_cast<uint16_t>(ticks_done);
    while (!decay_queue.empty() && decay_queue.front().first <= ticks_done) {
        Sector& sec = sectors[static_cast<size_t>(decay_queue.front().second)];
        decay_queue.pop_front();
        for (size_t i = sec.foods.size(); i-- > 0;) {
            const Food f = sec.foods[i];
            if (f.until == 0 || static_cast<int16_t>(static_cast<uint16_t>(f.until - now16)) > 0) continue;
            sec.foods[i] = sec.foods.back();
            sec.foods.pop_back();
            --food_count;
            put(sec.ev, protocol::Eaten{f.x, f.y, 0, false});  // no eater: gone at once
        }
    }
}

// Many foods at once (a death): the same as addFood on each in turn, the
// first at a spot winning, but sorted once instead of each searching its
// sector's list.
void World::dropFoods(std::vector<FoodDrop>& d, double size, bool fast) {
    auto sz5 = static_cast<uint8_t>(std::clamp<long>(std::lround(size * 5), 1, 255));
    // (sector, x, y) above the drop's place in `d`: sorted, the first drop on a spot comes first.
    drop_keys.clear();
    for (uint32_t i = 0; i < d.size(); ++i) {
        FoodDrop& f = d[i];
        Sector* sec = f.x < 0 || f.y < 0 || f.x > 65535 || f.y > 65535 ? nullptr : sectorAt(f.x, f.y);
        f.sector = sec ? static_cast<int32_t>(sec - sectors.data()) : -1;
        f.ok = sec != nullptr;
        if (f.ok) {
            uint64_t spot = (static_cast<uint64_t>(f.sector) << 32) | (static_cast<uint64_t>(f.x) << 16) | static_cast<uint64_t>(f.y);
            drop_keys.emplace_back(spot, i);
        }
    }
    std::sort(drop_keys.begin(), drop_keys.end());
    auto spotOf = [](const std::pair<uint64_t, uint32_t>& k) { return k.first; };
    auto indexOf = [](const std::pair<uint64_t, uint32_t>& k) { return static_cast<size_t>(k.second); };
    for (size_t i = 0; i < drop_keys.size();) {
        int32_t sector = d[indexOf(drop_keys[i])].sector;
        size_t j = i;
        while (j < drop_keys.size() && d[indexOf(drop_keys[j])].sector == sector) ++j;
        for (size_t k = i + 1; k < j; ++k) {
            if (spotOf(drop_keys[k]) == spotOf(drop_keys[k - 1])) d[indexOf(drop_keys[k])].ok = false;  // a later drop on the same spot
        }
        // Spots already taken in the sector.
        uint64_t base = static_cast<uint64_t>(sector) << 32;
        for (const Food& f : sectors[static_cast<size_t>(sector)].foods) {
            uint64_t spot = base | (static_cast<uint64_t>(f.x) << 16) | f.y;
            auto at = std::lower_bound(drop_keys.begin() + static_cast<ptrdiff_t>(i), drop_keys.begin() + static_cast<ptrdiff_t>(j),
                                       std::pair<uint64_t, uint32_t>{spot, 0});
            for (; at != drop_keys.begin() + static_cast<ptrdiff_t>(j) && spotOf(*at) == spot; ++at) d[indexOf(*at)].ok = false;
        }
        i = j;
    }
    for (const FoodDrop& fd : d) {
        if (!fd.ok) continue;
        Sector& sec = sectors[static_cast<size_t>(fd.sector)];
        if (sec.foods.size() >= static_cast<size_t>(cfg.sector_food_max)) continue;  // full: the first drops in order stay
        Food f{static_cast<uint16_t>(fd.x), static_cast<uint16_t>(fd.y), sz5, static_cast<uint8_t>(fd.cv & 255), 0};
        f.until = foodUntil(sec);
        sec.foods.push_back(f);
        ++food_count;
        put(sec.ev, protocol::Food{fast ? protocol::kMsgFoodFast : protocol::kMsgFood, {f.cv, f.x, f.y, f.sz5}});
    }
}

void World::regrowFood(int32_t max_new) {
    double area = kTwoPi / 2 * cfg.arena_radius * cfg.arena_radius;
    size_t target = static_cast<size_t>(area / cfg.food_density);
    double r98 = cfg.arena_radius * 0.98 - 1;
    for (int32_t n = 0; n < max_new && food_count < target; ++n) {
        double a = rnd() * kTwoPi, d = r98 * std::sqrt(rnd());
        auto x = static_cast<int32_t>(cfg.arena_radius + std::cos(a) * d), y = static_cast<int32_t>(cfg.arena_radius + std::sin(a) * d);
        addFood(x, y, 2 + std::pow(rnd(), 2.5) * 14.5, static_cast<int32_t>(rnd() * 9), false);
    }
}

}  // namespace sv
