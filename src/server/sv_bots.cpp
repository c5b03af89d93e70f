// The server's bots: fleeing, food, hunting players, excitement, and keeping
// their number up. The brain is shared with the offline bots
// (rules/bot_brain.hpp, which says where they differ).
#include "server/sv_world.hpp"

#include <algorithm>
#include <cmath>

#include "rules/bot_brain.hpp"
#include "server/sv_util.hpp"

namespace sv {

// ---- bots ---------------------------------------------------------------------

void World::steerBots() {
    auto random = [this] { return rnd(); };
    for (auto& sp : snakes) {
        Snake& s = *sp;
        if (s.dead || s.player >= 0 || s.frozen) continue;
        // Flee from the nearest body point of another snake within the threat range.
        double range = s.cowardice * (s.accelerating ? 2 : 1);
        double thx = 0, thy = 0;
        bool threat = nearestPoint(s, range, thx, thy);
        if (threat) s.change_target_after_mtm = rules::bot::afterThreat(now_ms, rnd());
        rules::bot::flipVeerSide(threat, now_ms, s.last_avoidance_dir_change_mtm, s.avoidance_dir);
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
            if (s.has_target) s.change_target_after_mtm = rules::bot::afterTarget(now_ms, rnd());
        }
        // Now and then a bot of some size hunts a nearby player for a while;
        // the longer the player, the sooner the next bot may.
        Snake* victim = s.victim ? findSnake(s.victim) : nullptr;
        if (s.victim && (!victim || now_ms > s.stop_violence_after_tm)) {
            s.victim = 0;
            victim = nullptr;
        }
        if (!s.victim && rules::bot::mayTurnViolent(s.pts.size() > rules::bot::kMinPoints, now_ms, violence_allowed_after, random)) {
            for (auto& op : snakes) {
                Snake& o = *op;
                if (o.dead || o.player < 0 || o.pts.size() <= rules::bot::kMinVictimPoints || cheb(o.xx, o.yy, s.xx, s.yy) > 900) continue;
                violence_allowed_after = rules::bot::violenceAllowedAfter(now_ms, static_cast<double>(o.pts.size()));
                s.victim = o.id;
                s.stop_violence_after_tm = rules::bot::violenceEnds(now_ms, rnd());
                victim = &o;
                break;
            }
        }
        rules::bot::excite(s.excited, s.stop_excitement_after_tm, now_ms, s.pts.size() > rules::bot::kMinPoints,
                           rules::bot::kServerExcitement, random);
        s.accelerating = s.excited || victim;

        double a;
        double cx = s.xx - cfg.arena_radius, cy = s.yy - cfg.arena_radius;
        if (std::hypot(cx, cy) > cfg.arena_radius * 0.85) {
            a = std::atan2(-cy, -cx);  // back from the edge
        } else if (threat) {
            a = rules::bot::fleeHeading(s.xx, s.yy, thx, thy, s.avoidance_dir);
        } else if (victim) {
            // Head for the point just ahead of the player's head.
            a = rules::bot::huntHeading(s.xx, s.yy, victim->xx, victim->yy, victim->ang);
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
        double a = rnd() * kTwoPi, d = cfg.arena_radius * 0.7 * std::sqrt(rnd());
        double x = cfg.arena_radius + std::cos(a) * d, y = cfg.arena_radius + std::sin(a) * d;
        int32_t n = 2 + static_cast<int32_t>(std::floor(40 * rnd() * rnd()));
        double ang = rnd() * kTwoPi;
        // The body trails behind the head: keep it inside and clear of everyone.
        double tailx = x - std::cos(ang) * kPointSpacing * n, taily = y - std::sin(ang) * kPointSpacing * n;
        if (std::hypot(tailx - cfg.arena_radius, taily - cfg.arena_radius) > cfg.arena_radius * 0.9) continue;
        double bx1 = std::min(x, tailx) - 300, bx2 = std::max(x, tailx) + 300;
        double by1 = std::min(y, taily) - 300, by2 = std::max(y, taily) + 300;
        if (!clearBox(bx1, by1, bx2, by2)) continue;
        int32_t skin = rnd() < 0.3 ? static_cast<int32_t>(rnd() * 39) : static_cast<int32_t>(rnd() * 9);
        const std::string& name = cfg.bot_names[static_cast<size_t>(rnd() * static_cast<double>(cfg.bot_names.size())) %
                                                cfg.bot_names.size()];
        addSnake(x, y, ang, n, skin, filterOk(name) ? name : std::string(), -1);
        return;
    }
}

}  // namespace sv
