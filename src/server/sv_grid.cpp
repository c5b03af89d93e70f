// The snakes by grid cell: built once a tick, then asked by collisions, bots
// and each player's view, so that a tick's cost follows the crowd around each
// snake and player, not the number of snakes times the number of players.
#include <algorithm>
#include <cmath>

#include "rules/rules.hpp"
#include "server/sv_util.hpp"
#include "server/sv_world.hpp"

namespace sv {

namespace {

constexpr double kMaxScale = 6;  // rules::scale never passes it

}  // namespace

int32_t World::sectorOf(double x, double y) const {
    auto c = [this](double v) {
        if (!(v > 0)) return 0;
        double q = v / cfg.sector_size;
        return q >= ns - 1 ? ns - 1 : static_cast<int32_t>(q);
    };
    return c(y) * ns + c(x);
}

// A snake's runs of body points by cell. Points move only when one is laid
// (the older ones are pulled together then) or the tail is retired, so the
// runs are made again only when the points' number, first number or ends
// changed: by the grid build, or right after laying while the points are at hand.
void World::bodyRuns(Snake& s) {
    s.runs.clear();
    s.runs_base = s.base;
    s.runs_n = s.pts.size();
    if (!s.pts.empty()) {
        s.runs_front = s.pts.front();
        s.runs_back = s.pts.back();
    }
    int32_t cur = -1;
    GridRun run{&s, 0, 0};
    // The current cell's inside, a hair narrower than the cell: a point
    // there is surely in it, without dividing; others are asked cellOf.
    double lox = 0, hix = 0, loy = 0, hiy = 0;
    int64_t i = -1;
    for (const Pt& q : s.pts) {
        ++i;
        auto fx = static_cast<float>(q.x), fy = static_cast<float>(q.y);
        int32_t c = q.x > lox && q.x < hix && q.y > loy && q.y < hiy ? cur : cellOf(q.x, q.y);
        if (c == cur) {
            run.to = s.base + i;
            run.x1 = std::min(run.x1, fx);
            run.x2 = std::max(run.x2, fx);
            run.y1 = std::min(run.y1, fy);
            run.y2 = std::max(run.y2, fy);
            continue;
        }
        if (cur >= 0) s.runs.push_back({static_cast<uint32_t>(cur), run});
        cur = c;
        run = GridRun{&s, s.base + i, s.base + i, fx, fy, fx, fy};
        constexpr double kHair = 1e-6, kInf = 1e300;
        int32_t cx = c % gn, cy = c / gn;
        lox = cx == 0 ? -kInf : cx * cell_size + kHair;
        hix = cx == gn - 1 ? kInf : (cx + 1) * cell_size - kHair;
        loy = cy == 0 ? -kInf : cy * cell_size + kHair;
        hiy = cy == gn - 1 ? kInf : (cy + 1) * cell_size - kHair;
    }
    if (cur >= 0) s.runs.push_back({static_cast<uint32_t>(cur), run});
    // The points' box from the runs' (a unit wider: they are floats).
    s.rx1 = s.ry1 = 1e300;
    s.rx2 = s.ry2 = -1e300;
    for (const auto& e : s.runs) {
        s.rx1 = std::min(s.rx1, static_cast<double>(e.second.x1) - 1);
        s.rx2 = std::max(s.rx2, static_cast<double>(e.second.x2) + 1);
        s.ry1 = std::min(s.ry1, static_cast<double>(e.second.y1) - 1);
        s.ry2 = std::max(s.ry2, static_cast<double>(e.second.y2) + 1);
    }
}

// Heads, and with `bodies` runs of body points and every snake's bounding box.
void World::fillGrid(SnakeGrid& g, bool bodies) {
    g.scratch.clear();
    for (auto& sp : snakes) {
        Snake& s = *sp;
        if (s.dead) continue;
        g.scratch.push_back({static_cast<uint32_t>(cellOf(s.xx, s.yy)), GridRun{&s, -1, -1}});
        if (!bodies) continue;
        if (!runsFresh(s)) bodyRuns(s);
        g.scratch.insert(g.scratch.end(), s.runs.begin(), s.runs.end());
        s.bx1 = std::min(s.xx, s.rx1);
        s.bx2 = std::max(s.xx, s.rx2);
        s.by1 = std::min(s.yy, s.ry1);
        s.by2 = std::max(s.yy, s.ry2);
    }
    // By cell, keeping each cell's runs in the order they came.
    size_t cells = static_cast<size_t>(gn) * static_cast<size_t>(gn);
    g.start.assign(cells + 1, 0);
    for (auto& e : g.scratch) g.start[e.first + 1]++;
    for (size_t c = 0; c < cells; ++c) g.start[c + 1] += g.start[c];
    g.fill.assign(g.start.begin(), g.start.end() - 1);
    g.runs.resize(g.scratch.size());
    for (auto& e : g.scratch) g.runs[g.fill[e.first]++] = e.second;
    if (!bodies) return;
    // Each snake's runs in a cell came one after another.
    g.id_start.resize(cells + 1);
    g.ids.clear();
    for (size_t c = 0; c < cells; ++c) {
        g.id_start[c] = static_cast<uint32_t>(g.ids.size());
        const Snake* last = nullptr;
        for (uint32_t k = g.start[c]; k < g.start[c + 1]; ++k) {
            if (g.runs[k].s == last) continue;
            last = g.runs[k].s;
            g.ids.push_back(static_cast<uint16_t>(last->id));
        }
    }
    g.id_start[cells] = static_cast<uint32_t>(g.ids.size());
}

void World::buildGrid() {
    grid_extra.clear();
    fillGrid(grid, true);
    graveyard.clear();  // after the build: the new grid names none of them
}

void World::buildHeads() { fillGrid(heads, false); }

bool World::touches(const Snake& s, double t1x, double t1y, double t2x, double t2y) const {
    auto hit = [&](const Snake& o, double px, double py) {
        double r = rules::hitRadius(o.sc);
        return cheb(px, py, t2x, t2y) < rules::hitGate(s.sc, o.sc) && segDist2(px, py, t1x, t1y, t2x, t2y) < r * r;
    };
    auto bodyHit = [&](const Snake& o, int64_t from, int64_t to) {
        int64_t i0 = std::max<int64_t>(from - o.base, 0);
        int64_t i1 = std::min<int64_t>(to - o.base, static_cast<int64_t>(o.pts.size()) - 1);
        for (int64_t i = i1; i >= i0; --i) {
            const Pt& q = o.pts[static_cast<size_t>(i)];
            if (hit(o, q.x, q.y)) return true;
        }
        return false;
    };
    // No point further than the widest gate from T2 can count.
    double reach = rules::hitGate(s.sc, kMaxScale);
    double px1 = std::min(t1x, t2x), px2 = std::max(t1x, t2x), py1 = std::min(t1y, t2y), py2 = std::max(t1y, t2y);
    int32_t c1 = cellOf(t2x - reach, t2y - reach), c2 = cellOf(t2x + reach, t2y + reach);
    for (int32_t cy = c1 / gn; cy <= c2 / gn; ++cy) {
        for (int32_t cx = c1 % gn; cx <= c2 % gn; ++cx) {
            size_t c = static_cast<size_t>(cy * gn + cx);
            if (!heads.start.empty()) {
                for (uint32_t k = heads.start[c]; k < heads.start[c + 1]; ++k) {
                    const Snake& o = *heads.runs[k].s;
                    if (&o != &s && !o.dead && hit(o, o.xx, o.yy)) return true;
                }
            }
            if (grid.start.empty()) continue;
            for (uint32_t k = grid.start[c]; k < grid.start[c + 1]; ++k) {
                const GridRun& r = grid.runs[k];
                if (r.from < 0 || r.s == &s || r.s->dead) continue;
                // A run wholly beyond the gate of every point in it is passed by,
                // and so is one further than the hit radius from the path's box.
                double gate = rules::hitGate(s.sc, r.s->sc) + 1;
                if (t2x < r.x1 - gate || t2x > r.x2 + gate || t2y < r.y1 - gate || t2y > r.y2 + gate) continue;
                double hr = rules::hitRadius(r.s->sc) + 1;
                if (px2 < r.x1 - hr || px1 > r.x2 + hr || py2 < r.y1 - hr || py1 > r.y2 + hr) continue;
                if (bodyHit(*r.s, r.from, r.to)) return true;
            }
        }
    }
    for (const Snake* o : grid_extra) {
        if (o == &s || o->dead) continue;
        double gate = rules::hitGate(s.sc, o->sc);
        if (t2x < o->bx1 - gate || t2x > o->bx2 + gate || t2y < o->by1 - gate || t2y > o->by2 + gate) continue;
        if (hit(*o, o->xx, o->yy) || bodyHit(*o, o->base, o->base + static_cast<int64_t>(o->pts.size()) - 1))
            return true;
    }
    return false;
}

// No live snake's head or body near the box: those in the grid by their runs
// (and heads), give or take the few tens of units they may have moved since
// its build; those born since by their bounding box.
bool World::clearBox(double x1, double y1, double x2, double y2) const {
    constexpr double kSlack = 50;  // more than a head runs or a point is pulled in one tick
    x1 -= kSlack;
    y1 -= kSlack;
    x2 += kSlack;
    y2 += kSlack;
    if (!grid.start.empty()) {
        int32_t c1 = cellOf(x1, y1), c2 = cellOf(x2, y2);
        for (int32_t cy = c1 / gn; cy <= c2 / gn; ++cy) {
            for (int32_t cx = c1 % gn; cx <= c2 % gn; ++cx) {
                size_t c = static_cast<size_t>(cy * gn + cx);
                for (uint32_t k = grid.start[c]; k < grid.start[c + 1]; ++k) {
                    const GridRun& r = grid.runs[k];
                    if (r.s->dead) continue;
                    if (r.from < 0) {
                        if (r.s->xx >= x1 && r.s->xx <= x2 && r.s->yy >= y1 && r.s->yy <= y2) return false;
                    } else if (r.x2 + 1 >= x1 && r.x1 - 1 <= x2 && r.y2 + 1 >= y1 && r.y1 - 1 <= y2) {
                        return false;
                    }
                }
            }
        }
    }
    for (const Snake* o : grid_extra) {
        if (!o->dead && o->bx2 >= x1 && o->bx1 <= x2 && o->by2 >= y1 && o->by1 <= y2) return false;
    }
    return true;
}

// The nearest body point of another snake within `range` (Chebyshev) of a bot's head.
bool World::nearestPoint(const Snake& s, double range, double& x, double& y) const {
    bool found = false;
    auto look = [&](const Snake& o, int64_t from, int64_t to) {
        int64_t i0 = std::max<int64_t>(from - o.base, 0);
        int64_t i1 = std::min<int64_t>(to - o.base, static_cast<int64_t>(o.pts.size()) - 1);
        for (int64_t i = i1; i >= i0; --i) {
            const Pt& q = o.pts[static_cast<size_t>(i)];
            double d = cheb(q.x, q.y, s.xx, s.yy);
            if (d < range) {
                range = d;
                found = true;
                x = q.x;
                y = q.y;
            }
        }
    };
    int32_t c1 = cellOf(s.xx - range, s.yy - range), c2 = cellOf(s.xx + range, s.yy + range);
    if (!grid.start.empty()) {
        for (int32_t cy = c1 / gn; cy <= c2 / gn; ++cy) {
            for (int32_t cx = c1 % gn; cx <= c2 % gn; ++cx) {
                size_t c = static_cast<size_t>(cy * gn + cx);
                for (uint32_t k = grid.start[c]; k < grid.start[c + 1]; ++k) {
                    const GridRun& r = grid.runs[k];
                    if (r.from >= 0 && r.s != &s && !r.s->dead) look(*r.s, r.from, r.to);
                }
            }
        }
    }
    for (const Snake* o : grid_extra) {
        bool near = s.xx >= o->bx1 - range && s.xx <= o->bx2 + range && s.yy >= o->by1 - range && s.yy <= o->by2 + range;
        if (near && o != &s && !o->dead) look(*o, o->base, o->base + static_cast<int64_t>(o->pts.size()) - 1);
    }
    return found;
}

// Marks every live snake with its head or a point in a cell near the view
// (the view square grown by 400 units) as seen, and lists those in a cell of
// the view square itself by id in scan_new.
void World::scanView(const Player& p) {
    ++view_stamp;
    scan_new.clear();
    double in = cfg.view_radius, near = cfg.view_radius + 400;
    int32_t o1 = cellOf(p.vx - near, p.vy - near), o2 = cellOf(p.vx + near, p.vy + near);
    int32_t i1 = cellOf(p.vx - in, p.vy - in), i2 = cellOf(p.vx + in, p.vy + in);
    auto mark = [&](int32_t id, bool inner) {
        seen_at[static_cast<size_t>(id)] = view_stamp;
        if (inner && seen_in_at[static_cast<size_t>(id)] != view_stamp) {
            seen_in_at[static_cast<size_t>(id)] = view_stamp;
            scan_new.push_back(id);  // perhaps dead since the grid's build: the caller looks
        }
    };
    auto innerCell = [&](int32_t cx, int32_t cy) {
        return cx >= i1 % gn && cx <= i2 % gn && cy >= i1 / gn && cy <= i2 / gn;
    };
    if (!grid.id_start.empty()) {
        for (int32_t cy = o1 / gn; cy <= o2 / gn; ++cy) {
            for (int32_t cx = o1 % gn; cx <= o2 % gn; ++cx) {
                size_t c = static_cast<size_t>(cy * gn + cx);
                bool inner = innerCell(cx, cy);
                for (uint32_t k = grid.id_start[c]; k < grid.id_start[c + 1]; ++k) mark(grid.ids[k], inner);
            }
        }
    }
    for (Snake* o : grid_extra) {
        if (o->dead || o->bx2 < p.vx - near - cfg.sector_size || o->bx1 > p.vx + near + cfg.sector_size ||
            o->by2 < p.vy - near - cfg.sector_size || o->by1 > p.vy + near + cfg.sector_size)
            continue;  // no cell of it can touch the view
        auto at = [&](double x, double y) {
            int32_t c = cellOf(x, y), cx = c % gn, cy = c / gn;
            if (cx >= o1 % gn && cx <= o2 % gn && cy >= o1 / gn && cy <= o2 / gn) mark(o->id, innerCell(cx, cy));
        };
        at(o->xx, o->yy);
        for (const Pt& q : o->pts) at(q.x, q.y);
    }
}

std::vector<int32_t> World::snakesInView(const Player& p, bool with_margin) {
    scanView(p);
    std::vector<int32_t> ids;
    if (with_margin) {
        for (auto& s : snakes) {
            if (!s->dead && seen_at[static_cast<size_t>(s->id)] == view_stamp) ids.push_back(s->id);
        }
    } else {
        for (int32_t id : scan_new) {
            const Snake* s = by_id[static_cast<size_t>(id)];
            if (s && !s->dead) ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace sv
