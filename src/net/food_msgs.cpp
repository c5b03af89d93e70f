// Food, sector and prey messages. Food is found again by its exact position
// (through the food index: the last food at that place), prey by id; scans
// run from the last entry, so removing during one never skips an entry. See dispatch.cpp for how short messages are read.
#include <algorithm>

#include "core/main.hpp"
#include "net/msg_util.hpp"
#include "protocol/messages.hpp"
#include "protocol/wire.hpp"
#include "world/ease_ring.hpp"

namespace {

// Take a food out of its cell's batch; the renderer rebuilds the batch.
void unlinkFood(Food& f) {
    if (!f.food_batch) return;
    f.food_batch->regenerating = true;
    f.food_batch->count--;
    f.food_batch = nullptr;
}

// Index of the last prey with this id, or -1.
int32_t findPrey(const Main& m, uint32_t id) {
    for (int32_t i = m.preys_cm1; i >= 0; --i) {
        if (m.preys[static_cast<size_t>(i)]->id == static_cast<int32_t>(id)) return i;
    }
    return -1;
}

std::shared_ptr<Snake> findSnake(Main& m, uint32_t id) {
    auto it = m.os.find(osKey(static_cast<int32_t>(id)));
    return it == m.os.end() ? nullptr : it->second;
}

}  // namespace

// Records to the end: [u8 colour][u16 x][u16 y][u8 size*5]; all in the first record's sector
void Main::msgSectorFood(wire::Reader& r) {
    int32_t sx = 0, sy = 0;
    bool first = true;
    while (r.left() > 0) {
        uint32_t cv = r.u8();
        uint32_t x = r.u16(), y = r.u16();
        uint32_t sz = r.u8();
        if (r.err) {
            logShort(r, protocol::kMsgSectorFood);  // a partial record is dropped
            return;
        }
        if (first) {
            sx = static_cast<int32_t>(x) / sector_size;
            sy = static_cast<int32_t>(y) / sector_size;
            first = false;
        }
        if (foods_cm1 + 1 >= msgs::kMaxFoods) continue;
        auto f = newFood(x, y, sz / 5.0, true, static_cast<int32_t>(cv));
        f->sx = sx;
        f->sy = sy;
    }
}

// [u8 colour][u16 x][u16 y][u8 size*5], taken only when B >= 5
void Main::msgFood(wire::Reader& r, bool fast) {
    if (r.size() - 3 < 5) return;
    uint32_t cv = r.u8();
    uint32_t x = r.u16(), y = r.u16();
    uint32_t sz = r.u8();
    if (r.err) logShort(r, fast ? protocol::kMsgFoodFast : protocol::kMsgFood);
    if (foods_cm1 + 1 >= msgs::kMaxFoods) return;
    auto f = newFood(x, y, sz / 5.0, fast, static_cast<int32_t>(cv));
    f->sx = static_cast<int32_t>(x) / sector_size;
    f->sy = static_cast<int32_t>(y) / sector_size;
}

// [u16 x][u16 y] then [u16 eater id] when B >= 5
void Main::msgEaten(wire::Reader& r) {
    bool has_eater = r.size() - 3 >= 5;
    uint32_t x = r.u16(), y = r.u16();
    uint32_t eater = has_eater ? r.u16() : 0;
    if (r.err) {
        logShort(r, protocol::kMsgEaten);
        if (r.size() < 7) return;  // no position
    }
    int32_t i = findFood(x, y);
    if (i < 0) return;
    Food& f = *foods[static_cast<size_t>(i)];
    f.eaten = true;
    unlinkFood(f);
    if (has_eater) {
        f.eaten_by = findSnake(*this, eater);  // none: the food animation drops it
        f.eaten_fr = 0;
        if (snake && f.eaten_by == snake) audio.playEat(f.sz);
    } else {
        removeFood(i);
    }
}

// v8+: [u8 sx][u8 sy]; before: [u8 mode][u16 sx][u16 sy], mode 1 keeps the food
void Main::msgSectorGone(wire::Reader& r) {
    uint32_t mode = 2, sx, sy;
    if (protocol_version >= protocol::kSectorGoneU8From) {
        sx = r.u8(), sy = r.u8();
    } else {
        mode = r.u8();
        sx = r.u16(), sy = r.u16();
    }
    if (r.err) {
        logShort(r, protocol::kMsgSectorGone);  // no sector
        return;
    }
    if (mode == 1) return;
    for (int32_t i = foods_cm1; i >= 0; --i) {
        Food& f = *foods[static_cast<size_t>(i)];
        if (f.sx != static_cast<int32_t>(sx) || f.sy != static_cast<int32_t>(sy)) continue;
        unlinkFood(f);
        removeFood(i);
    }
}

// [u16 id][u16 x: 1 + 3v][u16 y: 1 + 3v] then by B: 8 [u16 sp*1000]; 9 [u24 ang];
// 10 [u8 dir digit][u24 wang]; 11 [u24 ang][u16 sp]; 12 [dir][u24 wang][u16 sp];
// 13 [dir][u24 ang][u24 wang]; 15 [dir][u24 ang][u24 wang][u16 sp]
void Main::msgPreyMove(wire::Reader& r) {
    size_t b = r.size() - 3;
    uint32_t id = r.u16();
    double x = 1 + r.u16() * 3.0, y = 1 + r.u16() * 3.0;
    bool has_dir = b == 10 || b == 12 || b == 13 || b == 15;
    bool has_ang = b == 9 || b == 11 || b == 13 || b == 15;
    bool has_wang = b == 10 || b == 12 || b == 13 || b == 15;
    bool has_sp = b == 8 || b == 11 || b == 12 || b == 15;
    int32_t dir = has_dir ? protocol::digit(r.u8()) : 0;
    double ang = has_ang ? protocol::ang24(r.u24()) : 0;
    double wang = has_wang ? protocol::ang24(r.u24()) : 0;
    double sp = has_sp ? r.u16() / 1000.0 : 0;
    if (r.err) {
        logShort(r, protocol::kMsgPreyMove);  // no position
        return;
    }
    int32_t i = findPrey(*this, id);
    if (i < 0) return;
    Prey& p = *preys[static_cast<size_t>(i)];
    double d = p.sp * (clock.lateness / 8) / 4 * clock.lag_factor;
    double ox = p.xx, oy = p.yy;
    if (has_dir) p.dir = dir;
    if (has_ang) p.ang = ang;
    if (has_wang) p.wang = wang;
    if (has_sp) p.sp = sp;
    int ai = angIndex(p.ang);
    p.xx = x + tables.cosines[static_cast<size_t>(ai)] * d;
    p.yy = y + tables.sines[static_cast<size_t>(ai)] * d;
    EaseRing ring = preyRing(p);
    ring.spread(0, p.xx - ox, tables.position_ease);
    ring.spread(1, p.yy - oy, tables.position_ease);
}

// [u16 id] then by B: 2 gone; 4 [u16 eater id]; else added:
// [u8 colour][u24 x*5][u24 y*5][u8 size*5][u8 dir digit][u24 wang][u24 ang][u16 sp*1000]
void Main::msgPrey(wire::Reader& r) {
    size_t b = r.size() - 3;
    uint32_t id = r.u16();
    if (b == 2 || b == 4) {
        uint32_t eater = b == 4 ? r.u16() : 0;
        if (r.err) return;  // cannot happen: B fits the layout
        int32_t i = findPrey(*this, id);
        if (i < 0) return;
        if (b == 2) {
            removePrey(i);
            return;
        }
        Prey& p = *preys[static_cast<size_t>(i)];
        p.eaten = true;
        p.eaten_by = findSnake(*this, eater);
        if (p.eaten_by) {
            p.eaten_fr = 0;
        } else {
            removePrey(i);
        }
        return;
    }
    uint32_t cv = r.u8();
    double x = r.u24() / 5.0, y = r.u24() / 5.0;
    double sz = r.u8() / 5.0;
    int32_t dir = protocol::digit(r.u8());
    double wang = protocol::ang24(r.u24());
    double ang = protocol::ang24(r.u24());
    double sp = r.u16() / 1000.0;
    if (r.err) {
        logShort(r, protocol::kMsgPrey);  // an added prey needs all its fields
        return;
    }
    if (preys_cm1 + 1 >= msgs::kMaxPreys) return;
    newPrey(static_cast<int32_t>(id), x, y, sz, static_cast<int32_t>(cv), dir, wang, ang, sp);
}
