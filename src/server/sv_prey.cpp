// Prey: a few per sector, swimming and turning now and then, eaten by a
// mouth as food is, and streamed to the players who know their sector:
// "y" when one comes into a player's sectors, is eaten or leaves them, "j"
// when it turns. A player knows exactly the prey of the sectors it knows.
#include <algorithm>
#include <cmath>

#include "rules/rules.hpp"
#include "server/sv_util.hpp"
#include "server/sv_world.hpp"

namespace sv {

namespace {

// [u16 id][u16 x][u16 y] positions as (value x 3) + 1
uint32_t preyPos(double v) { return static_cast<uint32_t>(std::clamp<long>(std::lround((v - 1) / 3), 0, 65535)); }

}  // namespace

Prey* World::findPrey(int32_t id) {
    if (id < 1 || id > 65535) return nullptr;
    Prey* y = prey_by_id[static_cast<size_t>(id)];
    return y && !y->gone ? y : nullptr;
}

Prey* World::addPrey(double x, double y, double ang, double sp, double sz, int32_t cv) {
    if (preys.size() >= 65535) return nullptr;
    int32_t id = 0;
    for (int tries = 0; tries < 65535 && id == 0; ++tries) {
        if (!prey_by_id[static_cast<size_t>(next_prey_id)]) id = next_prey_id;
        next_prey_id = next_prey_id % 65535 + 1;
    }
    if (id == 0) return nullptr;
    auto p = std::make_unique<Prey>();
    p->id = id;
    p->xx = x;
    p->yy = y;
    p->ang = p->wang = wrapAngle(ang);
    p->sp = sp;
    p->sz = sz;
    p->cv = static_cast<uint8_t>(cv & 255);
    p->sector = sectorOf(x, y);
    p->next_turn_ms = now_ms + 1000 + rnd() * 2000;
    sectors[static_cast<size_t>(p->sector)].prey.push_back(id);
    preyMoved(id, -1, p->sector);
    prey_by_id[static_cast<size_t>(id)] = p.get();
    preys.push_back(std::move(p));
    return preys.back().get();
}

void World::regrowPrey(int32_t max_new) {
    if (cfg.prey_density <= 0) return;
    double area = kTwoPi / 2 * cfg.arena_radius * cfg.arena_radius;
    auto target = static_cast<size_t>(area / cfg.prey_density);
    for (int32_t n = 0; n < max_new && preys.size() < target; ++n) {
        double a = rnd() * kTwoPi, d = cfg.arena_radius * 0.9 * std::sqrt(rnd());
        addPrey(cfg.arena_radius + std::cos(a) * d, cfg.arena_radius + std::sin(a) * d, rnd() * kTwoPi, 4 + rnd() * 2.5, 6 + rnd() * 8,
                static_cast<int32_t>(rnd() * 9));
    }
}

// Each prey swims on and turns toward its wanted heading as a snake does, at
// the prey's own rate; now and then it picks a new heading (back inward
// near the edge) and tells its watchers.
void World::movePrey(double frame_ticks) {
    double mang = k.prey_turn_rate * frame_ticks;
    for (auto& pp : preys) {
        Prey& y = *pp;
        if (y.gone) continue;
        rules::turnToward(y.ang, y.wang, y.dir, mang);
        double travel = y.sp * frame_ticks / 4;
        if (y.ang != y.cos_ang) {  // most swim straight on
            y.cos_ang = y.ang;
            y.ca = std::cos(y.ang);
            y.sa = std::sin(y.ang);
        }
        y.xx += y.ca * travel;
        y.yy += y.sa * travel;
        if (now_ms >= y.next_turn_ms) {
            y.next_turn_ms = now_ms + 1000 + rnd() * 2000;
            double cx = y.xx - cfg.arena_radius, cy = y.yy - cfg.arena_radius;
            double w = std::hypot(cx, cy) > cfg.arena_radius * 0.85 ? std::atan2(-cy, -cx) + (rnd() - 0.5)
                                                            : y.ang + (rnd() - 0.5) * 3;
            y.wang = protocol::ang24(encAng24(w));  // on the grid it is sent in
            double v = angleDiff(y.wang, y.ang);
            y.dir = v == 0 ? 0 : (v < 0 ? 1 : 2);
            y.ang = protocol::ang24(encAng24(y.ang));
            protocol::PreyMove m;  // every field: B 15
            m.id = static_cast<uint32_t>(y.id);
            m.x = preyPos(y.xx), m.y = preyPos(y.yy);
            m.has_dir = m.has_angle = m.has_wanted = m.has_speed = true;
            m.dir = y.dir;
            m.angle = encAng24(y.ang), m.wanted = encAng24(y.wang), m.speed = encSpeed16(y.sp);
            put(sectors[static_cast<size_t>(y.sector)].ev, m);
        }
        int32_t c = sectorOf(y.xx, y.yy);
        if (c != y.sector) {
            auto& from = sectors[static_cast<size_t>(y.sector)].prey;
            if (auto it = std::find(from.begin(), from.end(), y.id); it != from.end()) from.erase(it);
            sectors[static_cast<size_t>(c)].prey.push_back(y.id);
            preyMoved(y.id, y.sector, c);
            y.sector = c;
        }
    }
}

// Prey within the mouth's reach are eaten, each as a food of its size.
void World::eatPrey(Snake& s, double mx, double my) {
    double box = std::min(rules::eatBox(s.sc13), std::sqrt(rules::eatRadius2(s.sc13)));
    int32_t c1 = sectorOf(mx - box, my - box), c2 = sectorOf(mx + box, my + box);
    for (int32_t cy = c1 / ns; cy <= c2 / ns; ++cy) {
        for (int32_t cx = c1 % ns; cx <= c2 % ns; ++cx) {
            auto& list = sectors[static_cast<size_t>(cy * ns + cx)].prey;
            for (size_t i = list.size(); i-- > 0;) {
                Prey& y = *prey_by_id[static_cast<size_t>(list[i])];
                if (y.gone || !rules::inMouth(y.xx - mx, y.yy - my, s.sc13)) continue;
                s.fam += rules::foodGrowth(growth_factors[static_cast<size_t>(growthIndex(s))], y.sz);
                s.fam_changed = true;
                y.gone = true;
                prey_eaten.push_back(&y);
                put(sectors[static_cast<size_t>(y.sector)].ev,
                    protocol::PreyEaten{static_cast<uint32_t>(y.id), static_cast<uint32_t>(s.id)});
            }
        }
    }
}

void World::preyAdd(Player& p, const Prey& y) {
    protocol::PreyAdded a;
    a.id = static_cast<uint32_t>(y.id);
    a.colour = y.cv;
    a.x = encPos24(y.xx), a.y = encPos24(y.yy);
    a.size5 = static_cast<uint32_t>(std::clamp<long>(std::lround(y.sz * 5), 1, 255));
    a.dir = y.dir;
    a.wanted = encAng24(y.wang), a.angle = encAng24(y.ang), a.speed = encSpeed16(y.sp);
    send(p, a);
}

// A prey came into sector `to` (from -1: born), noted in both sectors for
// the players who know one of them.
void World::preyMoved(int32_t id, int32_t from, int32_t to) {
    for (int32_t idx : {from, to}) {
        if (idx < 0) continue;
        auto& list = sectors[static_cast<size_t>(idx)].prey_moves;
        if (list.empty()) prey_moved.push_back(idx);
        list.push_back({id, from, to});
    }
}

// A player knows the prey of the sectors it knows. Their turns and ends come
// with the sectors' messages; here, those that crossed into one of its
// sectors are added whole, and those that crossed out of them are let go.
void World::streamPrey(Player& p, const Sector& sec) {
    for (const PreyMove& m : sec.prey_moves) {
        bool knew = m.from >= 0 && p.known_sectors[static_cast<size_t>(m.from)];
        bool knows = p.known_sectors[static_cast<size_t>(m.to)];
        if (knew == knows) continue;
        Prey* y = prey_by_id[static_cast<size_t>(m.id)];
        if (knows && y && !y->gone && y->sector == m.to) {
            preyAdd(p, *y);
        } else if (knew) {
            send(p, protocol::PreyGone{static_cast<uint32_t>(m.id)});
        }
    }
}

void World::removeGonePrey() {
    for (int32_t idx : prey_moved) sectors[static_cast<size_t>(idx)].prey_moves.clear();
    prey_moved.clear();
    if (prey_eaten.empty()) return;
    for (const Prey* y : prey_eaten) {
        auto& list = sectors[static_cast<size_t>(y->sector)].prey;
        if (auto it = std::find(list.begin(), list.end(), y->id); it != list.end()) list.erase(it);
        prey_by_id[static_cast<size_t>(y->id)] = nullptr;
    }
    std::sort(prey_eaten.begin(), prey_eaten.end());
    auto eaten = [this](const std::unique_ptr<Prey>& y) { return std::binary_search(prey_eaten.begin(), prey_eaten.end(), y.get()); };
    preys.erase(std::remove_if(preys.begin(), preys.end(), eaten), preys.end());
    prey_eaten.clear();
}

}  // namespace sv
