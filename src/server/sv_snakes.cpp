// The rules of a snake's life on the server: size, steering, motion, eating,
// the boost and its cost, laying and retiring points, collisions and death,
// and the messages that tell them.
#include "server/sv_world.hpp"

#include <algorithm>
#include <cmath>

#include "rules/bot_brain.hpp"
#include "rules/rules.hpp"
#include "server/sv_util.hpp"

namespace sv {

// ---- snakes -------------------------------------------------------------------

void World::refreshSize(Snake& s) {
    int32_t sct = static_cast<int32_t>(s.pts.size());
    s.sc = rules::scale(sct);
    s.sc13 = rules::scale13(s.sc);
    s.lsz = rules::bodyWidth(s.sc);
    s.scang = rules::turnFactor(s.sc);
    s.normal_speed = rules::normalSpeed(k.base_speed, k.speed_per_scale, s.sc);
}

int32_t World::growthIndex(const Snake& s) const {
    return static_cast<int32_t>(rules::growthIndex(static_cast<double>(s.pts.size()), s.fam, cfg.max_points));
}

Snake* World::addSnake(double x, double y, double ang, int32_t npts, int32_t skin, const std::string& nick,
                       int32_t player) {
    int32_t id = freeId();
    if (id == 0) return nullptr;
    auto s = std::make_unique<Snake>();
    s->id = id;
    s->nick = nick.substr(0, protocol::kNickMax);
    s->skin = skin & 255;
    s->cv = skinColour(s->skin);
    s->ang = s->wang = protocol::ang8(encAng8(ang));
    npts = std::max(npts, 2);
    // The body trails behind the head, the newest point 42 units back.
    for (int32_t i = npts; i >= 1; --i) {
        Pt p{std::round(x - std::cos(s->ang) * kPointSpacing * i), std::round(y - std::sin(s->ang) * kPointSpacing * i)};
        s->pts.push_back(p);
    }
    s->xx = x;
    s->yy = y;
    s->player = player;
    refreshSize(*s);
    s->sp = s->normal_speed;
    s->spang = std::min(1.0, s->sp / k.speed_turn_divisor);
    s->s_dir = 0;
    s->s_wang = static_cast<int32_t>(encAng8(s->wang));
    s->s_sp = static_cast<int32_t>(encSpeed8(s->sp));
    s->cowardice = 84 * (1.5 + rnd() * 4);
    updateBox(*s);
    by_id[static_cast<size_t>(id)] = s.get();
    grid_extra.push_back(s.get());  // until the next grid build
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
    rules::bot::turnShorterWay(protocol::ang8(encAng8(a)), s.ang, s.dir, s.wang);
}

void World::moveSnake(Snake& s, double frame_ticks) {
    // The boost blend.
    if (s.accelerating) {
        if (s.acceleration_amount < rules::kBoostFull) s.acceleration_amount = rules::boostRise(s.acceleration_amount, frame_ticks, s.sc);
    } else if (s.acceleration_amount > 0) {
        s.acceleration_amount = rules::boostFall(s.acceleration_amount, frame_ticks, s.sc);
    }
    s.sp = rules::boostedSpeed(s.normal_speed, k.boost_speed, s.acceleration_amount);
    s.spang = std::min(1.0, s.sp / k.speed_turn_divisor);

    // Turning, as every snake turns.
    rules::turnToward(s.ang, s.wang, s.dir, k.snake_turn_rate * frame_ticks * s.scang * s.spang);

    double csp = std::min(kPointSpacing, s.sp * frame_ticks / 4);
    s.xx += std::cos(s.ang) * csp;
    s.yy += std::sin(s.ang) * csp;
}

// Food near the mouth is eaten; long snakes grow more slowly.
void World::eat(Snake& s) {
    double reach = rules::mouthReach(s.lsz, s.sp);
    double mx = s.xx + std::cos(s.ang) * reach, my = s.yy + std::sin(s.ang) * reach;
    // Only food within the eating radius counts, and it is the smaller bound for any size.
    double box = std::min(rules::eatBox(s.sc13), std::sqrt(rules::eatRadius2(s.sc13)));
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
                if (!rules::inMouth(dx, dy, s.sc13)) continue;
                s.fam += rules::foodGrowth(growth_factors[static_cast<size_t>(growthIndex(s))], f.sz5 / 5.0);
                s.fam_changed = true;
                sec.foods[i] = sec.foods.back();
                sec.foods.pop_back();
                --food_count;
                put(sec.ev, protocol::Eaten{f.x, f.y, static_cast<uint32_t>(s.id), true});
            }
        }
    }
    eatPrey(s, mx, my);
}

// Boosting costs fullness and, when it runs out, the tail; it drops small food behind.
void World::boostCost(Snake& s) {
    if (!s.accelerating || now_ms - s.last_poop_tm <= rules::kBoostStepMs) return;
    s.last_poop_tm = now_ms;
    if (s.pts.size() > static_cast<size_t>(rules::kMinBoostPoints) || s.fam >= rules::kBoostDropFam) {
        const Pt& t = s.pts.front();
        double x = std::floor(t.x), y = std::floor(t.y);
        if (std::hypot(x - cfg.arena_radius, y - cfg.arena_radius) < cfg.arena_radius * 0.98) {
            addFood(static_cast<int32_t>(x), static_cast<int32_t>(y), rules::boostDropSize(rnd()),
                    static_cast<int32_t>(rnd() * 9), true, true);
        }
    }
    s.fam -= rules::kBoostCost * growth_factors[static_cast<size_t>(growthIndex(s))];
    s.fam_changed = true;
    if (s.fam <= 0) {
        if (s.pts.size() <= static_cast<size_t>(rules::kMinBoostPoints)) {
            s.fam = 0;
            s.accelerating = false;
            if (s.player >= 0) players[static_cast<size_t>(s.player)].boost = false;
        } else {
            s.fam += rules::kTailRefund;
            retireTail(s);
        }
    }
}

void World::popTail(Snake& s) {
    s.pts.pop_front();
    ++s.base;
}

void World::retireTail(Snake& s) {
    popTail(s);
    refreshSize(s);
    put(s.ev, protocol::Tail{static_cast<uint32_t>(s.id), encFrac24(s.fam), true});
    s.fam_changed = false;
}

// The head tip against every other live snake's head and body: the tip's
// path since the last tick must pass within the other snake's half width.
bool World::collides(Snake& s) {
    double tx = s.xx + std::cos(s.ang) * rules::tipReach(s.sc), ty = s.yy + std::sin(s.ang) * rules::tipReach(s.sc);
    double t1x = s.hlt ? s.ltipx : tx, t1y = s.hlt ? s.ltipy : ty;
    s.hlt = true;
    s.ltipx = tx;
    s.ltipy = ty;
    return touches(s, t1x, t1y, tx, ty);
}

void World::layPoint(Snake& s) {
    const Pt q = s.pts.back();
    double d2 = (s.xx - q.x) * (s.xx - q.x) + (s.yy - q.y) * (s.yy - q.y);
    if (d2 < kPointSpacing * kPointSpacing) return;  // most ticks: no point yet
    double d = std::sqrt(d2);
    // A point at the head, unless the head ran further than one step of the
    // added-snake message can carry (a fast snake at a slow tick): then one
    // point spacing toward it, the rest of the way left for the next tick.
    double hx = s.xx, hy = s.yy;
    if (d > kMaxBodyStep) {
        hx = q.x + (s.xx - q.x) * kPointSpacing / d;
        hy = q.y + (s.yy - q.y) * kPointSpacing / d;
    }
    bool grew = s.fam >= 1;
    if (grew) {
        s.fam -= 1;
    } else {
        popTail(s);
    }
    // Points sit on whole units, so the relative forms carry them exactly.
    Pt p{std::clamp(std::round(hx), 0.0, 65535.0), std::clamp(std::round(hy), 0.0, 65535.0)};
    s.pts.push_back(p);
    // Older points are pulled together, as every client does with the same points.
    int64_t a = static_cast<int64_t>(s.pts.size()) - 3;
    if (a >= 1) {
        auto it = s.pts.begin() + a;
        Pt anchor = *it;
        double f = 0;
        int n = 0;
        while (it != s.pts.begin()) {
            --it;
            ++n;
            if (n <= 4) f = k.tightening * n / 4;
            Pt& o = *it;
            o.x += (anchor.x - o.x) * f;
            o.y += (anchor.y - o.y) * f;
            anchor = o;
        }
    }
    refreshSize(s);
    bodyRuns(s);  // the points are at hand now; the grid build takes these runs
    s.laid_now = true;
    double dx = p.x - q.x, dy = p.y - q.y;
    bool rel = std::fabs(dx) <= 127 && std::fabs(dy) <= 127 && dx == std::round(dx) && dy == std::round(dy);
    uint8_t type = grew ? (rel ? protocol::kMsgPointRelGrow : protocol::kMsgPointGrow)
                        : (rel ? protocol::kMsgPointRel : protocol::kMsgPoint);
    // The point absolute, or relative to the one before; growing, with the fullness.
    protocol::Point m;
    m.kind = type;
    m.id = static_cast<uint32_t>(s.id);
    if (rel) {
        m.x = static_cast<uint32_t>(dx + 128), m.y = static_cast<uint32_t>(dy + 128);
    } else {
        m.x = static_cast<uint32_t>(p.x), m.y = static_cast<uint32_t>(p.y);
    }
    if (grew) {
        m.fullness = encFrac24(s.fam);
        s.fam_changed = false;
    }
    put(s.ev, m);
}

// Heading updates in their compact forms: the full form when the turn
// changes, and with every laid point while turning; the speed alone when only
// it changed.
void World::headingMessages(Snake& s) {
    int32_t wq = static_cast<int32_t>(encAng8(s.wang)), spq = static_cast<int32_t>(encSpeed8(s.sp));
    bool turn = s.dir != 0 && (s.dir != s.s_dir || wq != s.s_wang || s.laid_now);
    if (turn) {
        uint32_t aq = encAng8(s.ang);
        s.ang = protocol::ang8(aq);  // both sides now hold the same heading
        put(s.ev, turnMessage(s, aq, static_cast<uint32_t>(wq), static_cast<uint32_t>(spq)));
        s.s_dir = s.dir;
        s.s_wang = wq;
        s.s_sp = spq;
    } else if (spq != s.s_sp) {
        protocol::Heading h;  // [u16 id][u8 speed]
        h.kind = protocol::kMsgHeading3;
        h.id = static_cast<uint32_t>(s.id);
        h.has_speed = true;
        h.speed = static_cast<uint32_t>(spq);
        put(s.ev, h);
        s.s_sp = spq;
    }
    if (s.fam_changed) {
        put(s.ev, protocol::Fullness{static_cast<uint32_t>(s.id), encFrac24(s.fam)});
        s.fam_changed = false;
    }
}

void World::killSnake(Snake& s, bool to_food) {
    if (s.dead) return;
    if (to_food) {
        drops.clear();
        double qx = s.xx, qy = s.yy, edge2 = cfg.arena_radius * 0.98 * (cfg.arena_radius * 0.98);
        for (size_t i = s.pts.size(); i-- > 0;) {
            const Pt& b = s.pts[i];
            for (int h = 0; h < 2; ++h) {
                double x = h == 0 ? qx : (qx + b.x) / 2, y = h == 0 ? qy : (qy + b.y) / 2;
                x += s.lsz * (rnd() - 0.5);
                y += s.lsz * (rnd() - 0.5);
                if ((x - cfg.arena_radius) * (x - cfg.arena_radius) + (y - cfg.arena_radius) * (y - cfg.arena_radius) >= edge2) continue;
                FoodDrop d;
                d.x = static_cast<int32_t>(x);
                d.y = static_cast<int32_t>(y);
                d.cv = static_cast<int32_t>(rnd() * 8);
                drops.push_back(d);
            }
            qx = b.x;
            qy = b.y;
        }
        dropFoods(drops, 16, true);
    }
    s.dead = true;
    put(s.ev, protocol::SnakeGone{static_cast<uint32_t>(s.id), 1});  // dies visibly
    if (s.player >= 0) playerDied(players[static_cast<size_t>(s.player)], s);
}

}  // namespace sv
