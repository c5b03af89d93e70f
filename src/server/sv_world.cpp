// The game server's world: the rules of the arena and what each player is told.
#include "server/sv_world.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "net/word_test.hpp"
#include "world/growth_table.hpp"

namespace sv {

namespace {

constexpr double pi2 = 6.283185307179586;
constexpr double msl = 42;  // distance between the head and the newest point at which a point is laid

double norm(double a) {
    a = std::fmod(a, pi2);
    if (a < 0) a += pi2;
    return a;
}

// a - b brought into (-pi, pi].
double signedDiff(double a, double b) {
    double d = norm(a - b);
    return d > pi2 / 2 ? d - pi2 : d;
}

uint32_t ang8(double a) { return static_cast<uint32_t>(std::lround(norm(a) / pi2 * 256)) & 255; }
double fromAng8(uint32_t q) { return q * pi2 / 256; }
uint32_t ang24(double a) {
    return static_cast<uint32_t>(std::min(16777215.0, std::round(norm(a) / pi2 * 16777215)));
}
uint32_t frac24(double f) { return static_cast<uint32_t>(std::lround(std::clamp(f, 0.0, 1.0) * 16777215)); }
uint32_t sp8(double sp) { return static_cast<uint32_t>(std::clamp<long>(std::lround(sp * 18), 0, 255)); }
uint32_t coord24(double v) { return static_cast<uint32_t>(std::clamp<long>(std::lround(v * 5), 0, 16777215)); }
double cheb(double ax, double ay, double bx, double by) { return std::max(std::fabs(ax - bx), std::fabs(ay - by)); }

// The first colour of each skin's pattern: the snake's colour on the leaderboard.
int32_t skinColour(int32_t skin) {
    static const int8_t first[30] = {7, 9, 11, 7, 14, 9, 0, 15, 9, 7, 9, 3, 3, 5, 16,
                                     23, 21, 24, 25, 18, 11, 10, 10, 20, 12, 7, 7, 16, 22, 18};
    if (skin > 38) skin %= 8;
    if (skin >= 9) return first[skin - 9];
    return skin % 9;
}

// Squared distance from P to the segment A-B.
double segDist2(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
    double qx = ax + dx * t - px, qy = ay + dy * t - py;
    return qx * qx + qy * qy;
}

const char* const fallback_names[] = {"Noodle", "Zigzag", "Slinky", "Pretzel", "Wiggles",
                                      "Comet", "Marble", "Pebble", "Ribbon", "Sprout"};

}  // namespace

std::string utcDay(int64_t unix_s) {
    std::time_t t = static_cast<std::time_t>(unix_s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

World::World(Config c) : cfg(std::move(c)) {
    cfg.grd = std::clamp(cfg.grd, 1000, 32000);
    cfg.sector_size = std::clamp(cfg.sector_size, (2 * cfg.grd + 255) / 256, 4000);
    cfg.mscps = std::clamp(cfg.mscps, 10, 4000);
    cfg.tick_ms = std::clamp(cfg.tick_ms, 8.0, 200.0);
    cfg.food_density = std::max(cfg.food_density, 1000);
    cfg.view_sectors = std::clamp(cfg.view_sectors, 1, 20);
    ns = (2 * cfg.grd + cfg.sector_size - 1) / cfg.sector_size;
    sectors.resize(static_cast<size_t>(ns) * static_cast<size_t>(ns));
    buildGrowthTable(cfg.mscps, fmlts, fpsls);
    rng.seed(cfg.seed ? cfg.seed
                      : static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    today = [] { return utcDay(static_cast<int64_t>(std::time(nullptr))); };
    if (cfg.bot_names.empty()) cfg.bot_names.assign(std::begin(fallback_names), std::end(fallback_names));
    regrowFood(1 << 30);
    for (auto& s : sectors) s.ev.clear();  // nobody to tell yet
}

bool World::filterOk(const std::string& t) const { return word_test::passes(t, flt_a, flt_g, flt_w); }

int32_t World::displayedLength(int32_t sct, double fam) const {
    size_t i = static_cast<size_t>(std::clamp<int64_t>(sct, 0, static_cast<int64_t>(fpsls.size()) - 1));
    return static_cast<int32_t>(std::floor((fpsls[i] + fam / fmlts[i] - 1) * 15 - 5));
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
    for (auto& s : snakes) {
        if (s->id == id && !s->dead) return s.get();
    }
    return nullptr;
}

int32_t World::freeId() {
    for (int tries = 0; tries < 65535; ++tries) {
        int32_t id = next_id;
        next_id = next_id % 65535 + 1;
        bool used = false;
        for (auto& s : snakes) used = used || s->id == id;
        if (!used) return id;
    }
    return 0;
}

// ---- snakes -------------------------------------------------------------------

void World::refreshSize(Snake& s) {
    int32_t sct = static_cast<int32_t>(s.pts.size());
    s.sc = std::min(6.0, 1 + (sct - 2) / 106.0);
    s.sc13 = std::pow(s.sc, 1.3);
    s.lsz = 29 * s.sc;
    double t = (7 - s.sc) / 6;
    s.scang = 0.13 + 0.87 * t * t;
    s.normal_speed = k.nsp1 + k.nsp2 * s.sc;
}

int32_t World::growthIndex(const Snake& s) const {
    int64_t i = static_cast<int64_t>(static_cast<double>(s.pts.size()) + s.fam);
    return static_cast<int32_t>(std::clamp<int64_t>(i, 0, cfg.mscps - 1));
}

Snake* World::addSnake(double x, double y, double ang, int32_t npts, int32_t skin, const std::string& nick,
                       int32_t player) {
    int32_t id = freeId();
    if (id == 0) return nullptr;
    auto s = std::make_unique<Snake>();
    s->id = id;
    s->nick = nick.substr(0, 24);
    s->skin = skin & 255;
    s->cv = skinColour(s->skin);
    s->ang = s->wang = fromAng8(ang8(ang));
    npts = std::max(npts, 2);
    // The body trails behind the head, the newest point 42 units back.
    for (int32_t i = npts; i >= 1; --i) {
        Pt p{std::round(x - std::cos(s->ang) * msl * i), std::round(y - std::sin(s->ang) * msl * i)};
        s->pts.push_back(p);
    }
    s->xx = x;
    s->yy = y;
    s->player = player;
    refreshSize(*s);
    s->sp = s->normal_speed;
    s->spang = std::min(1.0, s->sp / k.spangdv);
    s->s_dir = 0;
    s->s_wang = static_cast<int32_t>(ang8(s->wang));
    s->s_sp = static_cast<int32_t>(sp8(s->sp));
    s->cowardice = 84 * (1.5 + rnd() * 4);
    updateBox(*s);
    snakes.push_back(std::move(s));
    return snakes.back().get();
}

void World::updateBox(Snake& s) {
    s.bx1 = s.bx2 = s.xx;
    s.by1 = s.by2 = s.yy;
    for (const Pt& p : s.pts) {
        s.bx1 = std::min(s.bx1, p.x);
        s.bx2 = std::max(s.bx2, p.x);
        s.by1 = std::min(s.by1, p.y);
        s.by2 = std::max(s.by2, p.y);
    }
}

// A new wanted heading, on the 256-step grid the players are told it in,
// turning toward it the shorter way.
void World::steerTo(Snake& s, double a) {
    a = fromAng8(ang8(a));
    double v = signedDiff(a, s.ang);
    if (v == 0) return;
    s.dir = v < 0 ? 1 : 2;
    s.wang = a;
}

void World::moveSnake(Snake& s, double vfr) {
    // The boost blend.
    double damp = 1 + 0.305 * (s.sc - 1);
    if (s.accelerating) {
        if (s.acceleration_amount < 0.9999) s.acceleration_amount = std::min(1.0, s.acceleration_amount + 0.015 * vfr / damp);
    } else if (s.acceleration_amount > 0) {
        s.acceleration_amount = std::max(0.0, s.acceleration_amount - 0.02 * vfr / damp);
    }
    s.sp = s.normal_speed + (k.nsp3 - s.normal_speed) * s.acceleration_amount;
    s.spang = std::min(1.0, s.sp / k.spangdv);

    // Turning.
    double mang = k.mamu * vfr * s.scang * s.spang;
    if (s.dir == 1) {
        s.ang = norm(s.ang - mang);
        if (signedDiff(s.wang, s.ang) > 0) {
            s.ang = s.wang;
            s.dir = 0;
        }
    } else if (s.dir == 2) {
        s.ang = norm(s.ang + mang);
        if (signedDiff(s.wang, s.ang) < 0) {
            s.ang = s.wang;
            s.dir = 0;
        }
    } else {
        s.ang = s.wang;
    }

    double csp = std::min(msl, s.sp * vfr / 4);
    s.xx += std::cos(s.ang) * csp;
    s.yy += std::sin(s.ang) * csp;
}

// Food near the mouth is eaten; long snakes grow more slowly.
void World::eat(Snake& s) {
    double reach = (0.36 * s.lsz + 31) * s.sp / 4.8;
    double mx = s.xx + std::cos(s.ang) * reach, my = s.yy + std::sin(s.ang) * reach;
    double box = 70 * s.sc13, r2 = 1600 * s.sc13;
    int32_t sx1 = std::max(0, static_cast<int32_t>((mx - box) / cfg.sector_size));
    int32_t sy1 = std::max(0, static_cast<int32_t>((my - box) / cfg.sector_size));
    int32_t sx2 = std::min(ns - 1, static_cast<int32_t>((mx + box) / cfg.sector_size));
    int32_t sy2 = std::min(ns - 1, static_cast<int32_t>((my + box) / cfg.sector_size));
    for (int32_t sy = sy1; sy <= sy2; ++sy) {
        for (int32_t sx = sx1; sx <= sx2; ++sx) {
            Sector& sec = sectors[static_cast<size_t>(sy) * static_cast<size_t>(ns) + static_cast<size_t>(sx)];
            for (size_t i = sec.foods.size(); i-- > 0;) {
                const Food f = sec.foods[i];
                double dx = f.x - mx, dy = f.y - my;
                if (std::fabs(dx) >= box || std::fabs(dy) >= box || dx * dx + dy * dy >= r2) continue;
                double sz = f.sz5 / 5.0;
                s.fam += fmlts[static_cast<size_t>(growthIndex(s))] * sz * sz * 25 / 7845;
                s.fam_changed = true;
                sec.foods[i] = sec.foods.back();
                sec.foods.pop_back();
                --food_count;
                // [u16 x][u16 y][u16 eater id]
                Msg(sec.ev, 'c').u16(f.x).u16(f.y).u16(static_cast<uint32_t>(s.id));
            }
        }
    }
}

// Boosting costs fullness and, when it runs out, the tail; it drops small food behind.
void World::boostCost(Snake& s) {
    if (!s.accelerating || now_ms - s.last_poop_tm <= 150) return;
    s.last_poop_tm = now_ms;
    if (s.pts.size() > 2 || s.fam >= 0.14) {
        const Pt& t = s.pts.front();
        double x = std::floor(t.x), y = std::floor(t.y);
        if (std::hypot(x - cfg.grd, y - cfg.grd) < cfg.grd * 0.98) {
            addFood(static_cast<int32_t>(x), static_cast<int32_t>(y), 3 + std::pow(rnd(), 2.5),
                    static_cast<int32_t>(rnd() * 9), true);
        }
    }
    s.fam -= 0.16 * fmlts[static_cast<size_t>(growthIndex(s))];
    s.fam_changed = true;
    if (s.fam <= 0) {
        if (s.pts.size() <= 2) {
            s.fam = 0;
            s.accelerating = false;
            if (s.player >= 0) players[static_cast<size_t>(s.player)].boost = false;
        } else {
            s.fam += 0.999999999;
            retireTail(s);
        }
    }
}

void World::retireTail(Snake& s) {
    s.pts.pop_front();
    refreshSize(s);
    // [u16 id][u24 fullness]
    Msg(s.ev, 'r').u16(static_cast<uint32_t>(s.id)).u24(frac24(s.fam));
    s.fam_changed = false;
}

// The head tip against every other live snake's head and body: the tip's
// path since the last tick must pass within the other snake's half width.
bool World::collides(Snake& s) {
    double tx = s.xx + std::cos(s.ang) * s.sc * 29 / 2, ty = s.yy + std::sin(s.ang) * s.sc * 29 / 2;
    double t1x = s.hlt ? s.ltipx : tx, t1y = s.hlt ? s.ltipy : ty;
    s.hlt = true;
    s.ltipx = tx;
    s.ltipy = ty;
    for (auto& op : snakes) {
        Snake& o = *op;
        if (&o == &s || o.dead) continue;
        double gate = 29 * (s.sc + o.sc);
        if (tx < o.bx1 - gate || tx > o.bx2 + gate || ty < o.by1 - gate || ty > o.by2 + gate) continue;
        double r = 0.975 * o.sc * 29 / 2, r2 = r * r;
        auto hit = [&](double px, double py) {
            return cheb(px, py, tx, ty) < gate && segDist2(px, py, t1x, t1y, tx, ty) < r2;
        };
        if (hit(o.xx, o.yy)) return true;
        for (size_t i = o.pts.size(); i-- > 0;) {
            if (hit(o.pts[i].x, o.pts[i].y)) return true;
        }
    }
    return false;
}

void World::layPoint(Snake& s) {
    const Pt q = s.pts.back();
    if (std::hypot(s.xx - q.x, s.yy - q.y) < msl) return;
    bool grew = s.fam >= 1;
    if (grew) {
        s.fam -= 1;
    } else {
        s.pts.pop_front();
    }
    // Points sit on whole units, so the relative forms carry them exactly.
    Pt p{std::clamp(std::round(s.xx), 0.0, 65535.0), std::clamp(std::round(s.yy), 0.0, 65535.0)};
    s.pts.push_back(p);
    // Older points are pulled together, as every client does with the same points.
    int64_t a = static_cast<int64_t>(s.pts.size()) - 3;
    if (a >= 1) {
        Pt anchor = s.pts[static_cast<size_t>(a)];
        double f = 0;
        int n = 0;
        for (int64_t j = a - 1; j >= 0; --j) {
            ++n;
            if (n <= 4) f = k.cst * n / 4;
            Pt& o = s.pts[static_cast<size_t>(j)];
            o.x += (anchor.x - o.x) * f;
            o.y += (anchor.y - o.y) * f;
            anchor = o;
        }
    }
    refreshSize(s);
    s.laid_now = true;
    double dx = p.x - q.x, dy = p.y - q.y;
    bool rel = std::fabs(dx) <= 127 && std::fabs(dy) <= 127 && dx == std::round(dx) && dy == std::round(dy);
    char type = grew ? (rel ? 'N' : 'n') : (rel ? 'G' : 'g');
    // [u16 id][u16 x][u16 y] or [u16 id][u8 dx+128][u8 dy+128]; growing: then [u24 fullness]
    Msg m(s.ev, type);
    m.u16(static_cast<uint32_t>(s.id));
    if (rel) {
        m.u8(static_cast<uint32_t>(dx + 128)).u8(static_cast<uint32_t>(dy + 128));
    } else {
        m.u16(static_cast<uint32_t>(p.x)).u16(static_cast<uint32_t>(p.y));
    }
    if (grew) {
        m.u24(frac24(s.fam));
        s.fam_changed = false;
    }
}

// Heading updates in their compact forms: the full form when the turn
// changes, and with every laid point while turning; the speed alone when only
// it changed.
void World::headingMessages(Snake& s) {
    int32_t wq = static_cast<int32_t>(ang8(s.wang)), spq = static_cast<int32_t>(sp8(s.sp));
    bool turn = s.dir != 0 && (s.dir != s.s_dir || wq != s.s_wang || s.laid_now);
    if (turn) {
        uint32_t aq = ang8(s.ang);
        s.ang = fromAng8(aq);  // both sides now hold the same heading
        // [u16 id][u8 angle][u8 wanted angle][u8 speed]: "e" turns toward smaller angles, "E" larger
        Msg(s.ev, s.dir == 1 ? 'e' : 'E').u16(static_cast<uint32_t>(s.id)).u8(aq).u8(static_cast<uint32_t>(wq)).u8(
            static_cast<uint32_t>(spq));
        s.s_dir = s.dir;
        s.s_wang = wq;
        s.s_sp = spq;
    } else if (spq != s.s_sp) {
        Msg(s.ev, '3').u16(static_cast<uint32_t>(s.id)).u8(static_cast<uint32_t>(spq));  // [u16 id][u8 speed]
        s.s_sp = spq;
    }
    if (s.fam_changed) {
        Msg(s.ev, 'h').u16(static_cast<uint32_t>(s.id)).u24(frac24(s.fam));  // [u16 id][u24 fullness]
        s.fam_changed = false;
    }
}

void World::killSnake(Snake& s, bool to_food) {
    if (s.dead) return;
    if (to_food) {
        double qx = s.xx, qy = s.yy;
        for (size_t i = s.pts.size(); i-- > 0;) {
            const Pt& b = s.pts[i];
            for (int h = 0; h < 2; ++h) {
                double x = h == 0 ? qx : (qx + b.x) / 2, y = h == 0 ? qy : (qy + b.y) / 2;
                x += s.lsz * (rnd() - 0.5);
                y += s.lsz * (rnd() - 0.5);
                if (std::hypot(x - cfg.grd, y - cfg.grd) >= cfg.grd * 0.98) continue;
                addFood(static_cast<int32_t>(x), static_cast<int32_t>(y), 16, static_cast<int32_t>(rnd() * 8), true);
            }
            qx = b.x;
            qy = b.y;
        }
    }
    s.dead = true;
    Msg(s.ev, 's').u16(static_cast<uint32_t>(s.id)).u8(1);  // [u16 id][u8 1: dies visibly]
    if (s.player >= 0) playerDied(players[static_cast<size_t>(s.player)], s);
}

// ---- food -------------------------------------------------------------------

bool World::addFood(int32_t x, int32_t y, double size, int32_t cv, bool fast) {
    if (x < 0 || y < 0 || x > 65535 || y > 65535) return false;
    Sector* sec = sectorAt(x, y);
    if (!sec) return false;
    for (const Food& f : sec->foods) {
        if (f.x == x && f.y == y) return false;  // positions name foods: one per spot
    }
    Food f{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
           static_cast<uint8_t>(std::clamp<long>(std::lround(size * 5), 1, 255)), static_cast<uint8_t>(cv & 255)};
    sec->foods.push_back(f);
    ++food_count;
    // [u8 colour][u16 x][u16 y][u8 size x 5]: "b" grows in fast, "f" normally
    Msg(sec->ev, fast ? 'b' : 'f').u8(f.cv).u16(f.x).u16(f.y).u8(f.sz5);
    return true;
}

void World::regrowFood(int32_t max_new) {
    double area = pi2 / 2 * cfg.grd * cfg.grd;
    size_t target = static_cast<size_t>(area / cfg.food_density);
    double r98 = cfg.grd * 0.98 - 1;
    for (int32_t n = 0; n < max_new && food_count < target; ++n) {
        double a = rnd() * pi2, d = r98 * std::sqrt(rnd());
        auto x = static_cast<int32_t>(cfg.grd + std::cos(a) * d), y = static_cast<int32_t>(cfg.grd + std::sin(a) * d);
        addFood(x, y, 2 + std::pow(rnd(), 2.5) * 14.5, static_cast<int32_t>(rnd() * 9), false);
    }
}

// ---- bots ---------------------------------------------------------------------

void World::steerBots() {
    for (auto& sp : snakes) {
        Snake& s = *sp;
        if (s.dead || s.player >= 0 || s.frozen) continue;
        // Flee from the nearest body point of another snake within the threat range.
        double range = s.cowardice * (s.accelerating ? 2 : 1);
        bool threat = false;
        double thx = 0, thy = 0;
        for (auto& op : snakes) {
            const Snake& o = *op;
            if (&o == &s || o.dead) continue;
            if (s.xx < o.bx1 - range || s.xx > o.bx2 + range || s.yy < o.by1 - range || s.yy > o.by2 + range) continue;
            for (size_t i = o.pts.size(); i-- > 0;) {
                double d = cheb(o.pts[i].x, o.pts[i].y, s.xx, s.yy);
                if (d < range) {
                    range = d;
                    threat = true;
                    thx = o.pts[i].x;
                    thy = o.pts[i].y;
                }
            }
        }
        if (threat) {
            s.change_target_after_mtm = now_ms + 1000 + static_cast<int>(rnd() * 500);
        } else if (now_ms - s.last_avoidance_dir_change_mtm > 2000) {
            s.last_avoidance_dir_change_mtm = now_ms;
            s.avoidance_dir = s.avoidance_dir == 1 ? 2 : 1;
        }
        // The nearest food within two sectors, held for a few seconds.
        if (s.has_target) {
            Sector* ts = sectorAt(s.tx, s.ty);
            bool there = false;
            if (ts) {
                for (const Food& f : ts->foods) there = there || (f.x == s.tx && f.y == s.ty);
            }
            s.has_target = there;
        }
        if (!s.has_target || now_ms > s.change_target_after_mtm) {
            int32_t csx = static_cast<int32_t>(s.xx) / cfg.sector_size, csy = static_cast<int32_t>(s.yy) / cfg.sector_size;
            double best = 1e18;
            for (int32_t sy = std::max(0, csy - 2); sy <= std::min(ns - 1, csy + 2); ++sy) {
                for (int32_t sx = std::max(0, csx - 2); sx <= std::min(ns - 1, csx + 2); ++sx) {
                    for (const Food& f : sectors[static_cast<size_t>(sy) * static_cast<size_t>(ns) + static_cast<size_t>(sx)].foods) {
                        double d = cheb(f.x, f.y, s.xx, s.yy);
                        if (d < best) {
                            best = d;
                            s.tx = f.x;
                            s.ty = f.y;
                            s.has_target = true;
                        }
                    }
                }
            }
            if (s.has_target) s.change_target_after_mtm = now_ms + 3000 + static_cast<int>(rnd() * 500);
        }
        // Now and then a bot of some size hunts a nearby player for a while;
        // the longer the player, the sooner the next bot may.
        Snake* victim = s.victim ? findSnake(s.victim) : nullptr;
        if (s.victim && (!victim || now_ms > s.stop_violence_after_tm)) {
            s.victim = 0;
            victim = nullptr;
        }
        if (!s.victim && s.pts.size() > 10 && now_ms > allow_violence_after_tm && rnd() < 0.3) {
            for (auto& op : snakes) {
                Snake& o = *op;
                if (o.dead || o.player < 0 || o.pts.size() <= 7 || cheb(o.xx, o.yy, s.xx, s.yy) > 900) continue;
                allow_violence_after_tm = now_ms + 16000 - 25 * (static_cast<double>(o.pts.size()) - 7);
                s.victim = o.id;
                s.stop_violence_after_tm = now_ms + 4000 + std::floor(rnd() * 7500);
                victim = &o;
                break;
            }
        }
        if (s.excited) {
            if (now_ms > s.stop_excitement_after_tm) s.excited = false;
        } else if (s.pts.size() > 10 && rnd() < 0.01) {
            s.excited = true;
            s.stop_excitement_after_tm = now_ms + 500 + std::floor(rnd() * 3000);
        }
        s.accelerating = s.excited || victim;

        double a;
        double cx = s.xx - cfg.grd, cy = s.yy - cfg.grd;
        if (std::hypot(cx, cy) > cfg.grd * 0.85) {
            a = std::atan2(-cy, -cx);  // back from the edge
        } else if (threat) {
            a = std::atan2(s.yy - thy, s.xx - thx) + (s.avoidance_dir == 1 ? 0.26 : -0.26);
        } else if (victim) {
            // Head for the point just ahead of the player's head.
            a = std::atan2(victim->yy + std::sin(victim->ang) * 95 - s.yy, victim->xx + std::cos(victim->ang) * 95 - s.xx);
        } else if (s.has_target) {
            a = std::atan2(s.ty - s.yy, s.tx - s.xx);
        } else {
            a = s.ang + (rnd() - 0.5) * 0.6;  // wander
        }
        steerTo(s, a);
    }
}

void World::keepBots() {
    int32_t bots = 0;
    for (auto& s : snakes) bots += !s->dead && s->player < 0;
    if (bots >= cfg.bots || now_ms - last_bot_birth_tm < 500) return;
    last_bot_birth_tm = now_ms;
    for (int tries = 0; tries < 20; ++tries) {
        double a = rnd() * pi2, d = cfg.grd * 0.7 * std::sqrt(rnd());
        double x = cfg.grd + std::cos(a) * d, y = cfg.grd + std::sin(a) * d;
        int32_t n = 2 + static_cast<int32_t>(std::floor(40 * rnd() * rnd()));
        double ang = rnd() * pi2;
        // The body trails behind the head: keep it inside and clear of everyone.
        double tailx = x - std::cos(ang) * msl * n, taily = y - std::sin(ang) * msl * n;
        if (std::hypot(tailx - cfg.grd, taily - cfg.grd) > cfg.grd * 0.9) continue;
        double bx1 = std::min(x, tailx) - 300, bx2 = std::max(x, tailx) + 300;
        double by1 = std::min(y, taily) - 300, by2 = std::max(y, taily) + 300;
        bool clear = true;
        for (auto& o : snakes) {
            if (!o->dead && o->bx2 >= bx1 && o->bx1 <= bx2 && o->by2 >= by1 && o->by1 <= by2) clear = false;
        }
        if (!clear) continue;
        int32_t skin = rnd() < 0.3 ? static_cast<int32_t>(rnd() * 39) : static_cast<int32_t>(rnd() * 9);
        const std::string& name = cfg.bot_names[static_cast<size_t>(rnd() * static_cast<double>(cfg.bot_names.size())) %
                                                cfg.bot_names.size()];
        addSnake(x, y, ang, n, skin, filterOk(name) ? name : std::string(), -1);
        return;
    }
}

// ---- players ------------------------------------------------------------------

int32_t World::login(int32_t skin, const std::string& raw_nick, double now, std::vector<uint8_t>& setup) {
    int32_t active = 0;
    size_t slot = players.size();
    for (size_t i = 0; i < players.size(); ++i) {
        if (players[i].active) {
            ++active;
        } else if (slot == players.size()) {
            slot = i;
        }
    }
    if (active >= cfg.max_players) return -1;
    if (slot == players.size()) players.emplace_back();
    Player& p = players[slot];
    p = Player{};
    p.active = true;
    p.nick = raw_nick.substr(0, 24);
    if (!filterOk(p.nick)) p.nick.clear();
    p.skin = skin & 255;
    p.known_sectors.assign(sectors.size(), 0);

    // A clear spot in the inner arena.
    double x = cfg.grd, y = cfg.grd, ang = rnd() * pi2;
    for (int tries = 0; tries < 30; ++tries) {
        double a = rnd() * pi2, d = cfg.grd * 0.5 * std::sqrt(rnd());
        x = cfg.grd + std::cos(a) * d;
        y = cfg.grd + std::sin(a) * d;
        bool clear = true;
        for (auto& o : snakes) {
            if (!o->dead && o->bx2 >= x - 400 && o->bx1 <= x + 400 && o->by2 >= y - 400 && o->by1 <= y + 400) clear = false;
        }
        if (clear) break;
    }
    p.snake = addSnake(x, y, ang, 2, p.skin, p.nick, static_cast<int32_t>(slot));
    if (!p.snake) {
        p.active = false;
        return -1;
    }
    p.vx = x;
    p.vy = y;
    p.last_msg_ms = now;
    p.last_lb_ms = now - 1000;

    // [u24 grd][u16 mscps][u16 sector][u16 0][u8 spangdv x10][u16 nsp1 x100][u16 nsp2 x100]
    // [u16 nsp3 x100][u16 mamu x1000][u16 mamu2 x1000][u16 cst x1000][u8 version 8]
    setup.clear();
    {
        Msg m(setup, 'a');
        m.u24(static_cast<uint32_t>(cfg.grd)).u16(static_cast<uint32_t>(cfg.mscps)).u16(static_cast<uint32_t>(cfg.sector_size)).u16(0);
        m.u8(static_cast<uint32_t>(std::lround(k.spangdv * 10)));
        for (double v : {k.nsp1 * 100, k.nsp2 * 100, k.nsp3 * 100, k.mamu * 1000, k.mamu2 * 1000, k.cst * 1000})
            m.u16(static_cast<uint32_t>(std::lround(v)));
        m.u8(8);
    }
    setup.erase(setup.begin(), setup.begin() + 2);  // the caller frames it
    sendLongest(p);
    return static_cast<int32_t>(slot);
}

void World::logout(int32_t slot, double) {
    if (slot < 0 || static_cast<size_t>(slot) >= players.size()) return;
    Player& p = players[static_cast<size_t>(slot)];
    if (!p.active) return;
    if (p.snake) {
        p.snake->player = -1;  // it dies as anyone's would, but tells nobody it was theirs
        killSnake(*p.snake, true);
    }
    p = Player{};
}

void World::clientMessage(int32_t slot, const uint8_t* b, size_t n, double now) {
    if (slot < 0 || static_cast<size_t>(slot) >= players.size() || n == 0) return;
    Player& p = players[static_cast<size_t>(slot)];
    if (!p.active) return;
    uint8_t c = b[0];
    if (c <= 250) {  // the wanted heading in 251 steps
        if (p.snake) steerTo(*p.snake, c * pi2 / 251);
    } else if (c == 251) {
        if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
        Msg(p.out, 'p');
    } else if (c == 253 || c == 254) {
        p.boost = c == 253;
        if (p.snake) p.snake->accelerating = p.boost;
    } else if (c == 255 && n >= 2 && b[1] == 'v') {
        if (p.state != PState::victory) return;
        p.pending_v = 2;
        p.state = PState::done;
        p.dead_tm = now;
        if (p.title != title) {  // someone else took the title (or a new day began) while this one typed
            if (on_log) on_log("victory message of \"" + p.nick + "\" refused: the title has passed on");
            return;
        }
        std::string msg(reinterpret_cast<const char*>(b + 2), std::min<size_t>(n - 2, 140));
        if (!filterOk(msg)) msg.clear();
        longest.msg = msg;
        if (on_longest) on_longest(longest);
        for (auto& o : players) {
            if (o.active) sendLongest(o);
        }
    }
    // Anything else is not ours to understand, and is ignored.
}

void World::playerDied(Player& p, Snake& s) {
    p.snake = nullptr;
    p.boost = false;
    p.state = PState::dead;
    p.dead_tm = now_ms;
    p.vx = s.xx;
    p.vy = s.yy;
    std::string day = today();
    if (longest.day != day) {
        longest = Longest{day, 0, 0, "", ""};
        ++title;
    }
    int32_t len = displayedLength(static_cast<int32_t>(s.pts.size()), std::min(1.0, s.fam));
    if (len > 0 && len > displayedLength(longest.sct, longest.fam)) {
        longest = Longest{day, static_cast<int32_t>(s.pts.size()), std::min(1.0, s.fam), p.nick, ""};
        p.title = ++title;
        if (on_longest) on_longest(longest);
        for (auto& o : players) {
            if (o.active) sendLongest(o);
        }
        p.pending_v = 1;
        p.state = PState::victory;
    } else {
        p.pending_v = 0;
    }
}

// [u24 body parts][u24 fullness][u8 name length][name][message to the end]
void World::sendLongest(Player& p) {
    if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
    bool today_ok = longest.day == today();
    std::string nick = today_ok ? longest.nick.substr(0, 255) : std::string();
    Msg m(p.out, 'm');
    m.u24(today_ok ? static_cast<uint32_t>(longest.sct) : 0).u24(today_ok ? frac24(longest.fam) : 0);
    m.u8(static_cast<uint32_t>(nick.size())).text(nick).text(today_ok ? longest.msg : std::string());
}

// The top ten, and every live snake's rank.
void World::buildLeaderboard() {
    std::vector<Snake*> live;
    for (auto& s : snakes) {
        if (!s->dead) live.push_back(s.get());
    }
    std::stable_sort(live.begin(), live.end(), [](const Snake* a, const Snake* b) {
        return static_cast<double>(a->pts.size()) + a->fam > static_cast<double>(b->pts.size()) + b->fam;
    });
    lb_count = static_cast<int32_t>(live.size());
    for (size_t i = 0; i < live.size(); ++i) rank_of[static_cast<size_t>(live[i]->id)] = static_cast<int32_t>(i + 1);
    lb_entries.clear();
    for (size_t i = 0; i < live.size() && i < 10; ++i) {
        const Snake& s = *live[i];
        // [u16 body parts][u24 fullness][u8 colour][u8 name length][name]
        lb_entries.push_back(static_cast<uint8_t>(s.pts.size() >> 8));
        lb_entries.push_back(static_cast<uint8_t>(s.pts.size()));
        uint32_t f = frac24(s.fam);
        lb_entries.insert(lb_entries.end(), {static_cast<uint8_t>(f >> 16), static_cast<uint8_t>(f >> 8),
                                             static_cast<uint8_t>(f), static_cast<uint8_t>(s.cv),
                                             static_cast<uint8_t>(s.nick.size())});
        lb_entries.insert(lb_entries.end(), s.nick.begin(), s.nick.end());
    }
    lb_built_ms = now_ms;
}

// ---- the tick -------------------------------------------------------------------

void World::tick(double now) {
    now_ms = now;
    double vfr = cfg.tick_ms / 8;
    for (auto& s : snakes) {
        if (!s->dead && !s->frozen) moveSnake(*s, vfr);
    }
    for (auto& s : snakes) {
        if (s->dead) continue;
        eat(*s);
        boostCost(*s);
    }
    // Collisions in list order: in a head-on meeting the first tested dies.
    for (size_t i = 0; i < snakes.size(); ++i) {
        Snake& s = *snakes[i];
        if (s.dead) continue;
        bool hit = collides(s);
        if (hit || std::hypot(s.xx - cfg.grd, s.yy - cfg.grd) > cfg.grd * 0.98) {
            killSnake(s, hit);
            continue;
        }
        layPoint(s);
        updateBox(s);
    }
    if (now_ms - last_bot_tm >= 100) {
        last_bot_tm = now_ms;
        steerBots();
    }
    keepBots();
    regrowFood(20);
    for (auto& s : snakes) {
        if (!s->dead) headingMessages(*s);
    }

    // A new day clears the day's longest.
    std::string day = today();
    if (day != lb_day_checked) {
        lb_day_checked = day;
        if (!longest.day.empty() && longest.day != day) {
            longest = Longest{day, 0, 0, "", ""};
            ++title;
            for (auto& p : players) {
                if (p.active) sendLongest(p);
            }
        }
    }
    for (auto& p : players) {
        if (!p.active || p.state == PState::playing) continue;
        if (p.state == PState::victory && now_ms - p.dead_tm > cfg.victory_wait_ms) {
            p.pending_v = 2;
            p.state = PState::done;
            p.dead_tm = now_ms;
        } else if (p.state != PState::victory && now_ms - p.dead_tm > cfg.dead_linger_ms) {
            p.want_close = true;
        }
    }
}

void World::append(Player& p, const uint8_t* b, size_t n) {
    if (n == 0) return;
    if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
    p.out.insert(p.out.end(), b, b + n);
}

bool World::inView(const Player& p, const Snake& s, double margin) const {
    double r = cfg.view_radius + margin;
    return s.bx2 >= p.vx - r && s.bx1 <= p.vx + r && s.by2 >= p.vy - r && s.by1 <= p.vy + r;
}

// [u16 id][u24 ang][u8 dir digit][u24 wang][u16 speed x1000][u24 fullness][u8 skin][u24 x x5][u24 y x5]
// [u8 name length][name][u24 tail x x5][u24 tail y x5] then [u8 dx x2 + 127][u8 dy x2 + 127] per point
void World::snakeAdd(Player& p, const Snake& s) {
    if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
    {
        Msg m(p.out, 's');
        m.u16(static_cast<uint32_t>(s.id)).u24(ang24(s.ang)).u8(static_cast<uint32_t>('0' + s.dir)).u24(ang24(s.wang));
        m.u16(static_cast<uint32_t>(std::clamp<long>(std::lround(s.sp * 1000), 0, 65535))).u24(frac24(s.fam));
        m.u8(static_cast<uint32_t>(s.skin)).u24(coord24(s.xx)).u24(coord24(s.yy));
        m.u8(static_cast<uint32_t>(s.nick.size())).text(s.nick);
        // The tail on a whole unit and every step to the client's copy of the
        // previous point, so that the newest point arrives exact.
        double cx = std::round(s.pts.front().x), cy = std::round(s.pts.front().y);
        m.u24(coord24(cx)).u24(coord24(cy));
        for (size_t i = 1; i < s.pts.size(); ++i) {
            auto step = [](double d) { return std::clamp<long>(std::lround(d * 2 + 127), 0, 255); };
            long dx = step(s.pts[i].x - cx), dy = step(s.pts[i].y - cy);
            m.u8(static_cast<uint32_t>(dx)).u8(static_cast<uint32_t>(dy));
            cx += (static_cast<double>(dx) - 127) / 2;
            cy += (static_cast<double>(dy) - 127) / 2;
        }
    }
    if (s.dir != 0) {  // a new snake starts without a turn; tell it the one under way
        Msg(p.out, s.dir == 1 ? 'e' : 'E').u16(static_cast<uint32_t>(s.id)).u8(ang8(s.ang)).u8(ang8(s.wang)).u8(sp8(s.sp));
    }
}

// "F": [u8 colour][u16 x][u16 y][u8 size x 5] per food, all of one sector
void World::sectorFoods(Player& p, int32_t sx, int32_t sy) {
    const Sector& sec = sectors[static_cast<size_t>(sy) * static_cast<size_t>(ns) + static_cast<size_t>(sx)];
    for (size_t i = 0; i < sec.foods.size(); i += 1000) {
        if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
        Msg m(p.out, 'F');
        for (size_t j = i; j < sec.foods.size() && j < i + 1000; ++j) {
            const Food& f = sec.foods[j];
            m.u8(f.cv).u16(f.x).u16(f.y).u8(f.sz5);
        }
    }
}

void World::updateSectors(Player& p) {
    int32_t csx = std::clamp(static_cast<int32_t>(p.vx / cfg.sector_size), 0, ns - 1);
    int32_t csy = std::clamp(static_cast<int32_t>(p.vy / cfg.sector_size), 0, ns - 1);
    if (csx == p.csx && csy == p.csy) return;
    p.csx = csx;
    p.csy = csy;
    int32_t kk = cfg.view_sectors;
    // Sectors a little beyond the view stay, so that wandering along an edge
    // does not send them again and again.
    for (size_t i = p.sector_list.size(); i-- > 0;) {
        int32_t idx = p.sector_list[i], sx = idx % ns, sy = idx / ns;
        if (std::abs(sx - csx) <= kk + 1 && std::abs(sy - csy) <= kk + 1) continue;
        p.known_sectors[static_cast<size_t>(idx)] = 0;
        p.sector_list[i] = p.sector_list.back();
        p.sector_list.pop_back();
        if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
        Msg(p.out, 'w').u8(static_cast<uint32_t>(sx)).u8(static_cast<uint32_t>(sy));  // [u8 sector x][u8 sector y]
    }
    for (int32_t sy = std::max(0, csy - kk); sy <= std::min(ns - 1, csy + kk); ++sy) {
        for (int32_t sx = std::max(0, csx - kk); sx <= std::min(ns - 1, csx + kk); ++sx) {
            int32_t idx = sy * ns + sx;
            if (p.known_sectors[static_cast<size_t>(idx)]) continue;
            p.known_sectors[static_cast<size_t>(idx)] = 1;
            p.sector_list.push_back(idx);
            sectorFoods(p, sx, sy);
        }
    }
}

void World::flush(double now) {
    for (auto& p : players) {
        if (!p.active) continue;
        // The player's own snake is always the first it hears of.
        const Snake* fresh = nullptr;  // added just now, with this tick's state
        if (p.snake) {
            p.vx = p.snake->xx;
            p.vy = p.snake->yy;
            if (!p.known_snakes[static_cast<size_t>(p.snake->id)]) {
                snakeAdd(p, *p.snake);
                p.known_snakes[static_cast<size_t>(p.snake->id)] = true;
                fresh = p.snake;
            }
        }
        for (int32_t idx : p.sector_list) {
            const auto& ev = sectors[static_cast<size_t>(idx)].ev;
            append(p, ev.data(), ev.size());
        }
        for (auto& sp : snakes) {
            Snake& s = *sp;
            if (&s == fresh) continue;
            size_t id = static_cast<size_t>(s.id);
            bool known = p.known_snakes[id];
            if (known) {
                if (s.dead) {
                    append(p, s.ev.data(), s.ev.size());
                    p.known_snakes[id] = false;
                } else if (p.snake != &s && !inView(p, s, 400)) {
                    if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
                    Msg(p.out, 's').u16(static_cast<uint32_t>(s.id)).u8(0);  // [u16 id][u8 0: vanishes]
                    p.known_snakes[id] = false;
                } else {
                    append(p, s.ev.data(), s.ev.size());
                }
            } else if (!s.dead && inView(p, s, 0)) {
                snakeAdd(p, s);
                p.known_snakes[id] = true;
            }
        }
        updateSectors(p);
        if (now - p.last_lb_ms >= 1000) {
            p.last_lb_ms = now;
            if (lb_built_ms != now_ms) buildLeaderboard();
            int32_t rank = p.snake ? rank_of[static_cast<size_t>(p.snake->id)] : 0;
            if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
            // [u8 own position][u16 rank][u16 snakes] then the entries
            Msg m(p.out, 'l');
            m.u8(rank >= 1 && rank <= 10 ? static_cast<uint32_t>(rank) : 0).u16(static_cast<uint32_t>(rank)).u16(
                static_cast<uint32_t>(lb_count));
            p.out.insert(p.out.end(), lb_entries.begin(), lb_entries.end());
        }
        if (p.pending_v >= 0) {
            if (p.first_msg == SIZE_MAX) p.first_msg = p.out.size();
            Msg(p.out, 'v').u8(static_cast<uint32_t>(p.pending_v));  // [u8 kind]
            p.pending_v = -1;
        }
        // The time stamp: ms since the previous message to this player.
        if (p.first_msg != SIZE_MAX) {
            auto ts = static_cast<uint32_t>(std::clamp<long>(std::lround(now - p.last_msg_ms), 0, 65535));
            p.out[p.first_msg + 2] = static_cast<uint8_t>(ts >> 8);
            p.out[p.first_msg + 3] = static_cast<uint8_t>(ts);
            p.last_msg_ms = now;
            p.first_msg = SIZE_MAX;
        }
    }
    for (auto& s : sectors) s.ev.clear();
    for (auto& s : snakes) {
        s->ev.clear();
        s->laid_now = false;
    }
    snakes.erase(std::remove_if(snakes.begin(), snakes.end(), [](const auto& s) { return s->dead; }), snakes.end());
}

}  // namespace sv
