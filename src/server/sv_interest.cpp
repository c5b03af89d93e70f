// What each player is told: the snakes, sectors and food around its view,
// this tick's events of each, the leaderboard, all in its outbox.
#include "server/sv_world.hpp"

#include <algorithm>
#include <cmath>

#include "server/sv_util.hpp"

namespace sv {

void World::append(Player& p, const uint8_t* b, size_t n) {
    if (n == 0) return;
    mark(p);
    p.out.insert(p.out.end(), b, b + n);
}


// protocol::SnakeAdded, then the turn under way as a protocol::Heading. Built once per flush and copied to everyone who meets the snake in it; the
// body's part is kept until the points change.
void World::snakeAdd(Player& p, Snake& s) {
    if (s.add_stamp != flush_stamp) {
        s.add_stamp = flush_stamp;
        if (!bodyFresh(s)) encodeBody(s);
        s.add_msg.clear();
        protocol::SnakeAdded a;
        a.id = static_cast<uint32_t>(s.id);
        a.angle = encAng24(s.ang);
        a.dir = s.dir;
        a.wanted = encAng24(s.wang);
        a.speed = encSpeed16(s.sp);
        a.fullness = encFrac24(s.fam);
        a.skin = static_cast<uint32_t>(s.skin);
        a.x = encPos24(s.xx), a.y = encPos24(s.yy);
        a.nick = s.nick;
        a.tail_x = s.body_tail_x, a.tail_y = s.body_tail_y;
        a.steps = s.body_msg;
        put(s.add_msg, a);
        if (s.dir != 0) {  // a new snake starts without a turn; tell it the one under way
            put(s.add_msg, turnMessage(s, encAng8(s.ang), encAng8(s.wang), encSpeed8(s.sp)));
        }
    }
    append(p, s.add_msg.data(), s.add_msg.size());
}

// The tail on a whole unit and every step to the client's copy of the
// previous point, so that the newest point arrives exact.
void World::encodeBody(Snake& s) {
    s.body_base = s.base;
    s.body_n = s.pts.size();
    s.body_front = s.pts.front();
    s.body_back = s.pts.back();
    s.body_msg.clear();
    double cx = std::round(s.pts.front().x), cy = std::round(s.pts.front().y);
    s.body_tail_x = encPos24(cx);
    s.body_tail_y = encPos24(cy);
    s.body_msg.resize(2 * (s.pts.size() - 1));
    uint8_t* o = s.body_msg.data();
    using protocol::SnakeAdded;
    for (auto it = s.pts.begin() + 1; it != s.pts.end(); ++it) {
        uint8_t dx = SnakeAdded::stepByte(it->x - cx), dy = SnakeAdded::stepByte(it->y - cy);
        *o++ = dx;
        *o++ = dy;
        cx += SnakeAdded::stepOf(dx);
        cy += SnakeAdded::stepOf(dy);
    }
}

// protocol::SectorFood: a protocol::FoodRecord per food, all of one sector
void World::sectorFoods(Player& p, int32_t sx, int32_t sy) {
    const Sector& sec = sectors[static_cast<size_t>(sy) * static_cast<size_t>(ns) + static_cast<size_t>(sx)];
    for (size_t i = 0; i < sec.foods.size(); i += 1000) {
        Msg m = to(p, protocol::SectorFood{}.type());
        size_t n = std::min<size_t>(1000, sec.foods.size() - i);
        uint8_t* o = m.grow(protocol::FoodRecord::kSize * n);
        for (size_t j = i; j < i + n; ++j, o += protocol::FoodRecord::kSize) {
            const Food& f = sec.foods[j];
            protocol::FoodRecord{f.cv, f.x, f.y, f.sz5}.put(o);
        }
    }
}

bool World::updateSectors(Player& p) {
    int32_t csx = std::clamp(static_cast<int32_t>(p.vx / cfg.sector_size), 0, ns - 1);
    int32_t csy = std::clamp(static_cast<int32_t>(p.vy / cfg.sector_size), 0, ns - 1);
    if (csx == p.csx && csy == p.csy) return false;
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
        protocol::SectorGone gone;
        gone.sx = static_cast<uint32_t>(sx), gone.sy = static_cast<uint32_t>(sy);
        send(p, gone);
        for (int32_t id : sectors[static_cast<size_t>(idx)].prey) {
            if (!prey_by_id[static_cast<size_t>(id)]->gone) send(p, protocol::PreyGone{static_cast<uint32_t>(id)});
        }
    }
    for (int32_t sy = std::max(0, csy - kk); sy <= std::min(ns - 1, csy + kk); ++sy) {
        for (int32_t sx = std::max(0, csx - kk); sx <= std::min(ns - 1, csx + kk); ++sx) {
            int32_t idx = sy * ns + sx;
            if (p.known_sectors[static_cast<size_t>(idx)]) continue;
            p.known_sectors[static_cast<size_t>(idx)] = 1;
            p.sector_list.push_back(idx);
            sectorFoods(p, sx, sy);
            for (int32_t id : sectors[static_cast<size_t>(idx)].prey) {
                const Prey& y = *prey_by_id[static_cast<size_t>(id)];
                if (!y.gone) preyAdd(p, y);
            }
        }
    }
    return true;
}

void World::flush(double now) {
    ++flush_stamp;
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
                p.known_list.push_back(p.snake->id);
                fresh = p.snake;
            }
        }
        // The sectors' food and prey news, and the prey that crossed into or out of them.
        for (int32_t idx : p.sector_list) {
            const Sector& sec = sectors[static_cast<size_t>(idx)];
            append(p, sec.ev.data(), sec.ev.size());
            if (!sec.prey_moves.empty()) streamPrey(p, sec);
        }
        // What it knows: this tick's events, the death, or the snake leaving the view.
        scanView(p);
        for (size_t i = 0; i < p.known_list.size();) {
            int32_t id = p.known_list[i];
            Snake* s = by_id[static_cast<size_t>(id)];
            bool keep = true;
            if (s == fresh) {
                ++i;
                continue;
            }
            if (!s || s->dead) {
                if (s) append(p, s->ev.data(), s->ev.size());
                keep = false;
            } else if (s != p.snake && seen_at[static_cast<size_t>(id)] != view_stamp) {
                send(p, protocol::SnakeGone{static_cast<uint32_t>(id), 0});  // vanishes
                keep = false;
            } else {
                append(p, s->ev.data(), s->ev.size());
            }
            if (keep) {
                ++i;
            } else {
                p.known_snakes[static_cast<size_t>(id)] = false;
                p.known_list[i] = p.known_list.back();
                p.known_list.pop_back();
            }
        }
        // What came into view.
        for (int32_t id : scan_new) {
            if (p.known_snakes[static_cast<size_t>(id)]) continue;
            Snake* s = by_id[static_cast<size_t>(id)];
            if (!s || s->dead) continue;
            snakeAdd(p, *s);
            p.known_snakes[static_cast<size_t>(s->id)] = true;
            p.known_list.push_back(s->id);
        }
        updateSectors(p);
        if (now - p.last_lb_ms >= 1000) {
            p.last_lb_ms = now;
            if (lb_built_ms != now_ms) buildLeaderboard();
            int32_t rank = p.snake ? rank_of[static_cast<size_t>(p.snake->id)] : 0;
            protocol::Leaderboard lb;
            lb.own_row = rank >= 1 && rank <= 10 ? static_cast<uint32_t>(rank) : 0;
            lb.rank = static_cast<uint32_t>(rank);
            lb.snakes = static_cast<uint32_t>(lb_count);
            lb.rows = lb_entries;
            send(p, lb);
        }
        if (p.pending_v >= 0) {
            send(p, protocol::End{static_cast<uint32_t>(p.pending_v)});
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
    removeGonePrey();
    // The dead leave the world; the grid may name them until its next build.
    for (auto& s : snakes) {
        if (!s->dead) continue;
        if (by_id[static_cast<size_t>(s->id)] == s.get()) by_id[static_cast<size_t>(s->id)] = nullptr;
        graveyard.push_back(std::move(s));
    }
    snakes.erase(std::remove(snakes.begin(), snakes.end(), nullptr), snakes.end());
}

}  // namespace sv
