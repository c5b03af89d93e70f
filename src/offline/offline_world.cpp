// The offline world: its set-up, the upkeep of each frame, the food supply
// around the player, the births and culling of bots, and the made-up
// leaderboard.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/main.hpp"
#include "rules/rules.hpp"
#include "offline/bot_names.hpp"
#include "offline/geometry.hpp"

namespace {

constexpr int kFakeEntries = 50;        // invented leaderboard entries
constexpr size_t kMaxSnakes = 15;       // no birth once snakes holds this many
constexpr double kFoodCap = 150;        // no spawning above this many foods
constexpr int kBirthTries = 20;         // ids tried per birth

// Strictly inside the arena edge.
bool insideEdge(const Main& m, double x, double y) {
    double dx = x - m.grd, dy = y - m.grd;
    return std::sqrt(dx * dx + dy * dy) < m.grd98;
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

void Main::loadFakeNames() {
    // The names, one text split at backquotes (an empty piece is no name).
    fake_names.clear();
    std::string_view text = botNamesText();
    size_t b = 0;
    while (b <= text.size()) {
        size_t e = text.find('`', b);
        if (e == std::string_view::npos) e = text.size();
        if (e > b) fake_names.emplace_back(text.substr(b, e - b));
        b = e + 1;
    }

    // Fifty invented entries, each name taken out of the bots' list.
    fake_top.clear();
    fake_top.reserve(kFakeEntries + 1);
    for (int k = 0; k < kFakeEntries; ++k) {
        auto e = std::make_shared<FakeEntry>();
        double r = plat->random();
        if (!fake_names.empty()) {
            size_t i = std::min(static_cast<size_t>(r * static_cast<double>(fake_names.size())), fake_names.size() - 1);
            e->n = std::move(fake_names[i]);
            fake_names.erase(fake_names.begin() + static_cast<std::ptrdiff_t>(i));
        }
        e->v = 75 + std::pow(plat->random(), 2.3) * 250;
        e->cv = static_cast<int32_t>(std::floor(plat->random() * 8));
        fake_top.push_back(std::move(e));
    }
    fake_me = std::make_shared<FakeEntry>();
    fake_top.push_back(fake_me);
    fake_rows = {};
}

void Main::startSinglePlayer() {
    // 1. An empty world.
    resetGame();
    warmFoodMemory(food_blocks);

    // 2. The offline world's constants.
    grd = 21600;
    grd98 = 0.98 * grd;
    sector_size = 450;
    spangdv = 4.8;
    nsp1 = 5.39;
    nsp2 = 0.4;
    nsp3 = 14;
    mamu = 0.033;
    mamu2 = 0.028;
    cst = 0.43;
    setMscps(411);

    // 3. A game is on, with the joystick, boost and flip controls of the
    //    control mode.
    playing = true;
    single_player = true;
    showGameControls();

    // 4. "Your rank: 500 of" about 500.
    rank = 500;
    snake_count = 500 + static_cast<int32_t>(std::floor(plat->random() * 32 - 16));

    // 5. The chosen skin, or a random plain one.
    int32_t skin = static_cast<int32_t>(store.getInt("snakercv", -1, 0, 255));
    if (skin < 0) skin = static_cast<int32_t>(plat->random() * 9);

    // 6. Two points behind the arena centre along a random heading.
    double a = plat->random() * kTwoPi;
    double ca = std::cos(a), sa = std::sin(a);
    Body& body = birth_body;
    body.clear();
    for (int k = 2; k >= 1; --k) {
        SnakePoint p = body[body.push(grd - rules::kPointSpacing * k * ca, grd - rules::kPointSpacing * k * sa)];
        p.ebx = -rules::kPointSpacing * ca;
        p.eby = -rules::kPointSpacing * sa;
    }

    // 7. The player's snake, its head at the centre, the view on it.
    snake = newSnake(1, grd, grd, skin, a, &body);
    Snake& s = *snake;
    view_xx = lvx = s.xx;
    view_yy = lvy = s.yy;
    twang = a;
    s.nick = my_nick;

    // 8. Heading, speed and size.
    s.eang = s.wang = a;
    s.sp = nsp1;
    s.spang = std::min(1.0, s.sp / spangdv);
    s.fam = 0;
    refreshSize(s);
    s.sep = s.wsep;
    snl(s);

    // 9. Food scattered over a 1600-unit square around the head.
    for (int k = 0; k < 100; ++k) {
        int32_t cv = static_cast<int32_t>(std::floor(plat->random() * 9));
        double x = static_cast<int32_t>(s.xx + 1600 * (plat->random() - 0.5));
        double y = static_cast<int32_t>(s.yy + 1600 * (plat->random() - 0.5));
        if (!insideEdge(*this, x, y)) continue;
        double size = 2 + std::pow(plat->random(), 2.5) * 14.5;
        std::shared_ptr<Food> f = newFood(x, y, size, false, cv);
        f->sx = cellOf(x, sector_size);
        f->sy = cellOf(y, sector_size);
    }

    // 10. The player's row on the board.
    if (fake_me) {
        fake_me->n = my_nick;
        fake_me->cv = skin % 9;
    }

    // 11. Into the game.
    showGame();
}

void Main::offlineFrame() {
    spawnFood();
    if (clock.frame_time - lcfsbtm > 1000) {
        lcfsbtm = clock.frame_time;
        cullFakeSnakes();
    }
    if (clock.frame_time - lfhsutm > 1500) {
        lfhsutm = clock.frame_time;
        updateFakeTop();
    }
    if (clock.frame_time - lspfmtm > 100) {
        // The offline tick: far food goes, every snake eats and pays for its
        // boost, a bot may be born, and the bots choose where to go.
        lspfmtm = clock.frame_time;
        removeFarFood();
        for (int64_t i = static_cast<int64_t>(snakes.size()) - 1; i >= 0; --i) {
            const std::shared_ptr<Snake>& s = snakes[static_cast<size_t>(i)];
            eatFood(s);
            payBoost(*s);
        }
        birthFakeSnake();
        steerBots();
    }
    for (int64_t i = static_cast<int64_t>(snakes.size()) - 1; i >= 0; --i) blendBoost(*snakes[static_cast<size_t>(i)]);
}

void Main::spawnFood() {
    if (!snake) return;
    double r = plat->random();
    if (!(foods_cm1 < kFoodCap && ((foods_cm1 < 25 && r < 0.3) || r < 0.1))) return;
    int32_t cv = static_cast<int32_t>(std::floor(plat->random() * 9));
    double a = plat->random() * kTwoPi;
    double d = 300 + std::pow(plat->random(), 0.3) * 950;
    double x = static_cast<int32_t>(snake->xx + std::cos(a) * d);
    double y = static_cast<int32_t>(snake->yy + std::sin(a) * d);
    if (!insideEdge(*this, x, y)) return;  // dropped, not retried
    double size = 2 + std::pow(plat->random(), 2.5) * 14.5;
    std::shared_ptr<Food> f = newFood(x, y, size, false, cv);
    f->sx = cellOf(x, sector_size);
    f->sy = cellOf(y, sector_size);
}

void Main::removeFarFood() {
    if (!snake) return;
    double hx = snake->xx, hy = snake->yy;
    for (int32_t i = foods_cm1; i >= 0; --i) {
        Food& f = *foods[static_cast<size_t>(i)];
        if (std::fabs(f.xx - hx) >= 1600 || std::fabs(f.yy - hy) >= 1600) {
            leaveBatch(f);
            removeFood(i);
        }
    }
}

void Main::birthFakeSnake() {
    if (!snake || snakes.size() >= kMaxSnakes || !(clock.frame_time - last_fake_snake_creation_tm > 700)) return;
    last_fake_snake_creation_tm = clock.frame_time;

    // 2. A free id.
    int32_t id = -1;
    for (int k = 0; k < kBirthTries && id < 0; ++k) {
        int32_t c = static_cast<int32_t>(10 + plat->random() * 65000);
        if (os.find(osKey(c)) == os.end()) id = c;
    }
    if (id < 0) return;

    // 3. Skin: mostly a plain one.
    double angle = 2 * plat->random() * kPi;
    int32_t skin = static_cast<int32_t>(plat->random() * 9);
    if (plat->random() < 0.3) skin = std::min(max_skin_cv, static_cast<int32_t>(plat->random() * 39));

    // 4. The head 1200 units from the player's, and a name.
    double hx = static_cast<int32_t>(snake->xx + std::cos(angle) * 1200);
    double hy = static_cast<int32_t>(snake->yy + std::sin(angle) * 1200);
    const std::string* nick = nullptr;
    {
        double r = plat->random();
        if (!fake_names.empty()) {
            size_t i = std::min(static_cast<size_t>(r * static_cast<double>(fake_names.size())), fake_names.size() - 1);
            nick = &fake_names[i];
        }
    }

    // 5. Length and heading: facing back toward the player's side.
    double r = plat->random();
    int32_t c = 2 + static_cast<int32_t>(std::floor(70 * r * r));
    angle += plat->random() * 0.9 - 0.45;
    double w = angle + kPi;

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
        angle += 3 * (plat->random() - 0.5) / c;
        if (!insideEdge(*this, px, py)) {
            abandoned = true;
            break;
        }
        {
            SnakePoint p = body[body.push(px, py)];
            p.ebx = px - lx;
            p.eby = py - ly;
        }
        for (const auto& o : snakes) {
            const double* qx = o->pts.xs();
            const double* qy = o->pts.ys();
            const uint8_t* qd = o->pts.dyings();
            for (int64_t j = static_cast<int64_t>(o->pts.size()) - 1; j >= 0 && !abandoned; --j) {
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
    std::shared_ptr<Snake> sp = newSnake(id, hx, hy, skin, w, &body);
    Snake& s = *sp;
    if (nick) s.nick = *nick;
    s.eang = s.wang = w;
    s.sp = nsp1;
    s.spang = std::min(1.0, s.sp / spangdv);
    s.fam = 0;
    s.cowardice = 84 * (1.5 + plat->random() * 4);
    refreshSize(s);
    s.sep = s.wsep;
    snl(s);
}

void Main::cullFakeSnakes() {
    for (int64_t i = static_cast<int64_t>(snakes.size()) - 1; i >= 0; --i) {
        const std::shared_ptr<Snake>& sp = snakes[static_cast<size_t>(i)];
        if (sp == snake) continue;
        bool seen = false;
        const double* px = sp->pts.xs();
        const double* py = sp->pts.ys();
        const uint8_t* pd = sp->pts.dyings();
        for (size_t j = 0, n = sp->pts.size(); j < n; ++j) {
            if (pd[j]) continue;
            if (px[j] >= spx1 && px[j] <= spx2 && py[j] >= spy1 && py[j] <= spy2) {
                seen = true;
                break;
            }
        }
        if (seen) continue;
        osDrop(*sp);
        // Its record and points serve the next births rather than going
        // back to the heap.
        poolSnake(std::move(snakes[static_cast<size_t>(i)]));
        snakes.erase(snakes.begin() + i);  // gone at once, no fade
    }
}

void Main::updateFakeTop() {
    // 1. The number of players wanders between about 470 and 530.
    if (plat->random() < 0.33) {
        if (snake_count < 470) {
            snake_count++;
        } else if (snake_count > 530) {
            snake_count--;
        } else {
            snake_count += plat->random() < 0.5 ? 1 : -1;
        }
    }
    if (rank > snake_count) rank = snake_count;

    // 2. Invented players grow and shrink a little, within 75..325.
    if (!fmlts.empty()) {
        int32_t top = std::max(0, static_cast<int32_t>(mscps) - 1);
        for (const auto& e : fake_top) {
            if (e == fake_me) continue;
            int32_t i = e->v >= top ? top : std::max(0, static_cast<int32_t>(e->v));
            e->v += fmlts[static_cast<size_t>(i)] * (plat->random() - 0.5);
            e->v = std::clamp(e->v, 75.0, 325.0);
        }
    }

    // 3. The player's own entry is its real length.
    if (fake_me && snake) fake_me->v = snake->sct + snake->fam;

    // 4. Ascending by length. The list is nearly sorted from the last update:
    //    an insertion sort is stable, allocates nothing and runs in a few steps.
    for (size_t i = 1; i < fake_top.size(); ++i) {
        for (size_t j = i; j > 0 && fake_top[j - 1]->v > fake_top[j]->v; --j) std::swap(fake_top[j - 1], fake_top[j]);
    }

    // 5. Rank: the place on the board, or, below every invented entry, a
    //    place among the snake count that falls as the snake grows toward 75.
    //    The factor is held at 0, so a snake longer than 75 that is still the
    //    lowest ranks just below the board, never above entries it trails.
    const int32_t n = static_cast<int32_t>(fake_top.size());
    int32_t me = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (fake_top[static_cast<size_t>(i)] == fake_me) me = i;
    }
    if (me == 0) {
        double f = std::max(0.0, 1 - fake_me->v / 75);
        rank = n + static_cast<int32_t>(std::floor((snake_count - n) * f));
    } else if (me > 0) {
        rank = n - me;
    }

    // 6. The top ten, highest first.
    fake_rows = {};
    for (int32_t k = 1; k <= 10 && n - k >= 0; ++k) {
        const FakeEntry& e = *fake_top[static_cast<size_t>(n - k)];
        int32_t i = static_cast<int32_t>(std::floor(e.v));
        FakeRow& row = fake_rows[static_cast<size_t>(k - 1)];
        row.n = k;
        row.e = &e;
        row.len = displayedLength(i, e.v - i);
        row.alpha = &e == fake_me.get() ? 1 : rules::rowAlpha(k);
    }
    // 7. The heads-up display lays the rows (and marks the rank line).
    std::array<LeaderRow, 10> shown{};
    size_t nshown = 0;
    for (const FakeRow& r : fake_rows) {
        if (!r.e) continue;
        shown[nshown++] = LeaderRow{r.e->n, r.len, r.e->cv, r.e == fake_me.get()};
    }
    layLeaderboard(std::span<const LeaderRow>(shown.data(), nshown));
}
