// The offline world: its set-up, the upkeep of each frame, the food supply
// around the player, the births and culling of bots, and the made-up
// leaderboard.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/clock.hpp"
#include "core/settings_store.hpp"
#include "offline/bot_names.hpp"
#include "offline/geometry.hpp"
#include "offline/offline.hpp"
#include "rules/rules.hpp"
#include "world/world.hpp"

namespace {

constexpr int kInventedEntries = 50;    // invented leaderboard entries
constexpr size_t kMaxSnakes = 15;       // no birth once snakes holds this many
constexpr double kFoodCap = 150;        // no spawning above this many foods
constexpr int kBirthTries = 20;         // ids tried per birth

// Strictly inside the arena edge.
bool insideEdge(const World& w, double x, double y) {
    double dx = x - w.arena_radius, dy = y - w.arena_radius;
    return std::sqrt(dx * dx + dy * dy) < w.arena_edge;
}

// A cell index of a world coordinate.
int32_t cellOf(double v, int32_t sector_size) {
    return sector_size > 0 ? static_cast<int32_t>(v / sector_size) : 0;
}

// Memory for this many foods is at hand when a game starts: a busy game
// (bots dying into trails of food) then finds every food's memory kept.
constexpr size_t kWarmFoods = 2048;

void warmFoodMemory(const std::shared_ptr<BlockPool>& pool) {
    if (pool->free.size() >= kWarmFoods) return;
    std::vector<std::shared_ptr<Food>> made;
    made.reserve(kWarmFoods);
    while (pool->free.size() + made.size() < kWarmFoods) made.push_back(std::allocate_shared<Food>(PoolAllocator<Food>(pool)));
}



}  // namespace

Offline::Offline(World& world, const Clock& clock, Platform& platform, SettingsStore& store, Audio& audio)
    : world(world), clock(clock), platform(platform), store(store), audio(audio) {}

void Offline::loadBotNames() {
    // The names, one text split at backquotes (an empty piece is no name).
    bot_names.clear();
    std::string_view text = botNamesText();
    size_t b = 0;
    while (b <= text.size()) {
        size_t e = text.find('`', b);
        if (e == std::string_view::npos) e = text.size();
        if (e > b) bot_names.emplace_back(text.substr(b, e - b));
        b = e + 1;
    }

    // Fifty invented entries, each name taken out of the bots' list.
    board_entries.clear();
    board_entries.reserve(kInventedEntries + 1);
    for (int k = 0; k < kInventedEntries; ++k) {
        auto e = std::make_shared<BoardEntry>();
        double r = platform.random();
        if (!bot_names.empty()) {
            size_t i = std::min(static_cast<size_t>(r * static_cast<double>(bot_names.size())), bot_names.size() - 1);
            e->name = std::move(bot_names[i]);
            bot_names.erase(bot_names.begin() + static_cast<std::ptrdiff_t>(i));
        }
        e->length = 75 + std::pow(platform.random(), 2.3) * 250;
        e->colour = static_cast<int32_t>(std::floor(platform.random() * 8));
        board_entries.push_back(std::move(e));
    }
    my_entry = std::make_shared<BoardEntry>();
    board_entries.push_back(my_entry);
    board_rows = {};
}

void Offline::start(const std::string& nick) {
    // 1. The emptied world keeps memory at hand for a busy game's food.
    World& w = world;
    warmFoodMemory(w.food_blocks);

    // 2. The offline world's constants.
    w.arena_radius = 21600;
    w.arena_edge = 0.98 * w.arena_radius;
    w.sector_size = 450;
    w.speed_turn_divisor = 4.8;
    w.base_speed = 5.39;
    w.speed_per_scale = 0.4;
    w.boost_speed = 14;
    w.snake_turn_rate = 0.033;
    w.prey_turn_rate = 0.028;
    w.tightening = 0.43;
    w.setMaxPoints(411);

    // 3. A game is on.
    w.playing = true;
    w.single_player = true;

    // 4. "Your rank: 500 of" about 500.
    w.rank = 500;
    w.snake_count = 500 + static_cast<int32_t>(std::floor(platform.random() * 32 - 16));

    // 5. The chosen skin, or a random plain one.
    int32_t skin = static_cast<int32_t>(store.getInt("snakercv", -1, 0, 255));
    if (skin < 0) skin = static_cast<int32_t>(platform.random() * 9);

    // 6. Two points behind the arena centre along a random heading.
    double a = platform.random() * kTwoPi;
    double ca = std::cos(a), sa = std::sin(a);
    Body& body = birth_body;
    body.clear();
    for (int k = 2; k >= 1; --k) {
        SnakePoint p = body[body.push(w.arena_radius - rules::kPointSpacing * k * ca, w.arena_radius - rules::kPointSpacing * k * sa)];
        p.step_x = -rules::kPointSpacing * ca;
        p.step_y = -rules::kPointSpacing * sa;
    }

    // 7. The player's snake, its head at the centre, the view on it.
    w.snake = w.newSnake(1, w.arena_radius, w.arena_radius, skin, a, &body);
    Snake& s = *w.snake;
    w.camera.x = w.camera.last_x = s.x;
    w.camera.y = w.camera.last_y = s.y;
    s.nick = nick;

    // 8. Heading, speed and size.
    s.eye_angle = s.wanted_heading = a;
    s.speed = w.base_speed;
    s.speed_turn_factor = std::min(1.0, s.speed / w.speed_turn_divisor);
    s.fullness = 0;
    w.refreshSize(s);
    s.separation = s.target_separation;
    w.updateLength(s);

    // 9. Food scattered over a 1600-unit square around the head.
    for (int k = 0; k < 100; ++k) {
        int32_t cv = static_cast<int32_t>(std::floor(platform.random() * 9));
        double x = static_cast<int32_t>(s.x + 1600 * (platform.random() - 0.5));
        double y = static_cast<int32_t>(s.y + 1600 * (platform.random() - 0.5));
        if (!insideEdge(w, x, y)) continue;
        double size = 2 + std::pow(platform.random(), 2.5) * 14.5;
        std::shared_ptr<Food> f = w.newFood(x, y, size, false, cv);
        f->cell_x = cellOf(x, w.sector_size);
        f->cell_y = cellOf(y, w.sector_size);
    }

    // 10. The player's row on the board.
    if (my_entry) {
        my_entry->name = nick;
        my_entry->colour = skin % 9;
    }
}

void Offline::frame() {
    spawnFood();
    if (clock.frame_time - last_cull_time > 1000) {
        last_cull_time = clock.frame_time;
        cullBots();
    }
    if (clock.frame_time - last_board_update_time > 1500) {
        last_board_update_time = clock.frame_time;
        updateBoard();
    }
    std::vector<std::shared_ptr<Snake>>& snakes = world.snakes;
    if (clock.frame_time - last_tick_time > 100) {
        // The offline tick: far food goes, every snake eats and pays for its
        // boost, a bot may be born, and the bots choose where to go.
        last_tick_time = clock.frame_time;
        removeFarFood();
        for (int64_t i = static_cast<int64_t>(snakes.size()) - 1; i >= 0; --i) {
            const std::shared_ptr<Snake>& s = snakes[static_cast<size_t>(i)];
            eatFood(s);
            payBoost(*s);
        }
        birthBot();
        steerBots();
    }
    for (int64_t i = static_cast<int64_t>(snakes.size()) - 1; i >= 0; --i) blendBoost(*snakes[static_cast<size_t>(i)]);
}

void Offline::spawnFood() {
    World& w = world;
    if (!w.snake) return;
    double r = platform.random();
    if (!(w.last_food < kFoodCap && ((w.last_food < 25 && r < 0.3) || r < 0.1))) return;
    int32_t cv = static_cast<int32_t>(std::floor(platform.random() * 9));
    double a = platform.random() * kTwoPi;
    double d = 300 + std::pow(platform.random(), 0.3) * 950;
    double x = static_cast<int32_t>(w.snake->x + std::cos(a) * d);
    double y = static_cast<int32_t>(w.snake->y + std::sin(a) * d);
    if (!insideEdge(w, x, y)) return;  // dropped, not retried
    double size = 2 + std::pow(platform.random(), 2.5) * 14.5;
    std::shared_ptr<Food> f = w.newFood(x, y, size, false, cv);
    f->cell_x = cellOf(x, w.sector_size);
    f->cell_y = cellOf(y, w.sector_size);
}

void Offline::removeFarFood() {
    World& w = world;
    if (!w.snake) return;
    double hx = w.snake->x, hy = w.snake->y;
    for (int32_t i = w.last_food; i >= 0; --i) {
        Food& f = *w.foods[static_cast<size_t>(i)];
        if (std::fabs(f.x - hx) >= 1600 || std::fabs(f.y - hy) >= 1600) {
            leaveBatch(f);
            w.removeFood(i);
        }
    }
}

void Offline::birthBot() {
    World& w = world;
    if (!w.snake || w.snakes.size() >= kMaxSnakes || !(clock.frame_time - last_birth_time > 700)) return;
    last_birth_time = clock.frame_time;

    // 2. A free id.
    int32_t id = -1;
    for (int k = 0; k < kBirthTries && id < 0; ++k) {
        int32_t c = static_cast<int32_t>(10 + platform.random() * 65000);
        if (w.live_snakes.find(liveSnakeKey(c)) == w.live_snakes.end()) id = c;
    }
    if (id < 0) return;

    // 3. Skin: mostly a plain one.
    double angle = 2 * platform.random() * kPi;
    int32_t skin = static_cast<int32_t>(platform.random() * 9);
    if (platform.random() < 0.3) skin = std::min(w.max_skin, static_cast<int32_t>(platform.random() * 39));

    // 4. The head 1200 units from the player's, and a name.
    double hx = static_cast<int32_t>(w.snake->x + std::cos(angle) * 1200);
    double hy = static_cast<int32_t>(w.snake->y + std::sin(angle) * 1200);
    const std::string* nick = nullptr;
    {
        double r = platform.random();
        if (!bot_names.empty()) {
            size_t i = std::min(static_cast<size_t>(r * static_cast<double>(bot_names.size())), bot_names.size() - 1);
            nick = &bot_names[i];
        }
    }

    // 5. Length and heading: facing back toward the player's side.
    double r = platform.random();
    int32_t c = 2 + static_cast<int32_t>(std::floor(70 * r * r));
    angle += platform.random() * 0.9 - 0.45;
    double heading = angle + kPi;

    // 6, 7. The body, laid outward from the head with a slight random bend;
    //    given up when a point leaves the arena or comes near another body.
    Body& body = birth_body;
    body.clear();
    double px = hx, py = hy;
    bool abandoned = false;
    for (int32_t k = 0; k < c && !abandoned; ++k) {
        double lx = px, ly = py;
        px += rules::kPointSpacing * std::cos(angle);
        py += rules::kPointSpacing * std::sin(angle);
        angle += 3 * (platform.random() - 0.5) / c;
        if (!insideEdge(w, px, py)) {
            abandoned = true;
            break;
        }
        {
            SnakePoint p = body[body.push(px, py)];
            p.step_x = px - lx;
            p.step_y = py - ly;
        }
        for (const auto& o : w.snakes) {
            const double* qx = o->points.xs();
            const double* qy = o->points.ys();
            const uint8_t* qd = o->points.dyings();
            for (int64_t j = static_cast<int64_t>(o->points.size()) - 1; j >= 0 && !abandoned; --j) {
                if (qd[j]) break;
                if (std::fabs(qx[j] - px) < 160 && std::fabs(qy[j] - py) < 160) abandoned = true;
            }
            if (abandoned) break;
        }
    }
    if (abandoned) {
        body.clear();  // its room serves the next birth
        return;
    }
    // The first point laid sits next to the head: the list runs tail first.
    body.reverse();

    // 8. The bot.
    std::shared_ptr<Snake> sp = w.newSnake(id, hx, hy, skin, heading, &body);
    Snake& s = *sp;
    if (nick) s.nick = *nick;
    s.eye_angle = s.wanted_heading = heading;
    s.speed = w.base_speed;
    s.speed_turn_factor = std::min(1.0, s.speed / w.speed_turn_divisor);
    s.fullness = 0;
    s.cowardice = 84 * (1.5 + platform.random() * 4);
    w.refreshSize(s);
    s.separation = s.target_separation;
    w.updateLength(s);
}

void Offline::cullBots() {
    World& w = world;
    const ViewRect& area = w.camera.simulation_view;
    for (int64_t i = static_cast<int64_t>(w.snakes.size()) - 1; i >= 0; --i) {
        const std::shared_ptr<Snake>& sp = w.snakes[static_cast<size_t>(i)];
        if (sp == w.snake) continue;
        bool seen = false;
        const double* px = sp->points.xs();
        const double* py = sp->points.ys();
        const uint8_t* pd = sp->points.dyings();
        for (size_t j = 0, n = sp->points.size(); j < n; ++j) {
            if (pd[j]) continue;
            if (area.contains(px[j], py[j])) {
                seen = true;
                break;
            }
        }
        if (seen) continue;
        w.dropLiveSnake(*sp);
        // Its record and points serve the next births rather than going
        // back to the heap.
        w.poolSnake(std::move(w.snakes[static_cast<size_t>(i)]));
        w.snakes.erase(w.snakes.begin() + i);  // gone at once, no fade
    }
}

void Offline::updateBoard() {
    World& w = world;
    // 1. The number of players wanders between about 470 and 530.
    if (platform.random() < 0.33) {
        if (w.snake_count < 470) {
            w.snake_count++;
        } else if (w.snake_count > 530) {
            w.snake_count--;
        } else {
            w.snake_count += platform.random() < 0.5 ? 1 : -1;
        }
    }
    if (w.rank > w.snake_count) w.rank = w.snake_count;

    // 2. Invented players grow and shrink a little, within 75..325.
    if (!w.growth_factors.empty()) {
        int32_t top = std::max(0, static_cast<int32_t>(w.max_points) - 1);
        for (const auto& e : board_entries) {
            if (e == my_entry) continue;
            int32_t i = e->length >= top ? top : std::max(0, static_cast<int32_t>(e->length));
            e->length += w.growth_factors[static_cast<size_t>(i)] * (platform.random() - 0.5);
            e->length = std::clamp(e->length, 75.0, 325.0);
        }
    }

    // 3. The player's own entry is its real length.
    if (my_entry && w.snake) my_entry->length = w.snake->live_points + w.snake->fullness;

    // 4. Ascending by length. The list is nearly sorted from the last update:
    //    an insertion sort is stable, allocates nothing and runs in a few steps.
    for (size_t i = 1; i < board_entries.size(); ++i) {
        for (size_t j = i; j > 0 && board_entries[j - 1]->length > board_entries[j]->length; --j) {
            std::swap(board_entries[j - 1], board_entries[j]);
        }
    }

    // 5. Rank: the place on the board, or, below every invented entry, a
    //    place among the snake count that falls as the snake grows toward 75.
    //    The factor is held at 0, so a snake longer than 75 that is still the
    //    lowest ranks just below the board, never above entries it trails.
    const int32_t n = static_cast<int32_t>(board_entries.size());
    int32_t me = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (board_entries[static_cast<size_t>(i)] == my_entry) me = i;
    }
    if (me == 0) {
        double f = std::max(0.0, 1 - my_entry->length / 75);
        w.rank = n + static_cast<int32_t>(std::floor((w.snake_count - n) * f));
    } else if (me > 0) {
        w.rank = n - me;
    }

    // 6. The top ten, highest first.
    board_rows = {};
    for (int32_t k = 1; k <= 10 && n - k >= 0; ++k) {
        const BoardEntry& e = *board_entries[static_cast<size_t>(n - k)];
        int32_t i = static_cast<int32_t>(std::floor(e.length));
        BoardRow& row = board_rows[static_cast<size_t>(k - 1)];
        row.place = k;
        row.entry = &e;
        row.length = w.displayedLength(i, e.length - i);
        row.alpha = &e == my_entry.get() ? 1 : rules::rowAlpha(k);
    }
    // 7. The heads-up display lays the rows (and marks the rank line).
    if (events.board_updated) events.board_updated();
}
