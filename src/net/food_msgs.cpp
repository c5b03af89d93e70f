// Food, sector and prey messages. Food is found again by its exact position
// (through the food index: the last food at that place), prey by id; scans
// run from the last entry, so removing during one never skips an entry. See dispatch.cpp for how short messages are read.
#include <algorithm>

#include "net/net.hpp"
#include "audio/audio.hpp"
#include "core/clock.hpp"
#include "world/world.hpp"
#include "net/msg_util.hpp"
#include "protocol/messages.hpp"
#include "protocol/server_msgs.hpp"
#include "protocol/wire.hpp"
#include "world/ease_ring.hpp"

namespace {

// Take a food out of its cell's batch; the renderer rebuilds the batch.
void unlinkFood(Food& f) {
    if (!f.batch) return;
    f.batch->regenerating = true;
    f.batch->count--;
    f.batch = nullptr;
}

// Index of the last prey with this id, or -1.
int32_t findPrey(const Net& m, uint32_t id) {
    for (int32_t i = m.world.last_prey; i >= 0; --i) {
        if (m.world.preys[static_cast<size_t>(i)]->id == static_cast<int32_t>(id)) return i;
    }
    return -1;
}

std::shared_ptr<Snake> findSnake(Net& m, uint32_t id) {
    auto it = m.world.live_snakes.find(liveSnakeKey(static_cast<int32_t>(id)));
    return it == m.world.live_snakes.end() ? nullptr : it->second;
}

}  // namespace

// Sector food: protocol::SectorFood, all in the first record's sector
void Net::onSectorFood(wire::Reader& r) {
    protocol::SectorFood msg;
    msg.read(r, protocol_version);
    int32_t sx = 0, sy = 0;
    bool first = true;
    wire::Reader records = msg.recordReader();
    while (records.left() > 0) {
        protocol::FoodRecord rec;
        rec.read(records, protocol_version);
        uint32_t cv = rec.colour, x = rec.x, y = rec.y, sz = rec.size5;
        if (first) {
            sx = static_cast<int32_t>(x) / world.sector_size;
            sy = static_cast<int32_t>(y) / world.sector_size;
            first = false;
        }
        if (world.last_food + 1 >= msgs::kMaxFoods) continue;
        auto f = world.newFood(x, y, sz / 5.0, true, static_cast<int32_t>(cv));
        f->cell_x = sx;
        f->cell_y = sy;
    }
    if (r.err) logShortMessage(r, protocol::kMsgSectorFood);  // a partial record is dropped
}

// One food: protocol::Food, taken only when B >= 5
void Net::onFood(wire::Reader& r, bool fast) {
    protocol::Food msg;
    msg.read(r, protocol_version);
    if (!msg.taken) return;
    if (r.err) logShortMessage(r, fast ? protocol::kMsgFoodFast : protocol::kMsgFood);
    uint32_t cv = msg.food.colour, x = msg.food.x, y = msg.food.y, sz = msg.food.size5;
    if (world.last_food + 1 >= msgs::kMaxFoods) return;
    auto f = world.newFood(x, y, sz / 5.0, fast, static_cast<int32_t>(cv));
    f->cell_x = static_cast<int32_t>(x) / world.sector_size;
    f->cell_y = static_cast<int32_t>(y) / world.sector_size;
}

// Eaten: protocol::Eaten
void Net::onEaten(wire::Reader& r) {
    protocol::Eaten msg;
    msg.read(r, protocol_version);
    if (r.err) {
        logShortMessage(r, protocol::kMsgEaten);
        if (!msg.named) return;  // no position
    }
    bool has_eater = msg.has_eater;
    uint32_t x = msg.x, y = msg.y, eater = msg.eater;
    int32_t i = world.findFood(x, y);
    if (i < 0) return;
    Food& f = *world.foods[static_cast<size_t>(i)];
    f.eaten = true;
    unlinkFood(f);
    if (has_eater) {
        f.eater = findSnake(*this, eater);     // none: the food animation drops it
        f.eaten_progress = 0;
        if (world.snake && f.eater == world.snake) audio.playEat(f.size);
    } else {
        world.removeFood(i);
    }
}

// Sector gone: protocol::SectorGone
void Net::onSectorGone(wire::Reader& r) {
    protocol::SectorGone msg;
    msg.read(r, protocol_version);
    if (r.err) {
        logShortMessage(r, protocol::kMsgSectorGone);  // no sector
        return;
    }
    if (msg.keepsFood()) return;
    uint32_t sx = msg.sx, sy = msg.sy;
    for (int32_t i = world.last_food; i >= 0; --i) {
        Food& f = *world.foods[static_cast<size_t>(i)];
        if (f.cell_x != static_cast<int32_t>(sx) || f.cell_y != static_cast<int32_t>(sy)) continue;
        unlinkFood(f);
        world.removeFood(i);
    }
}

// Prey moved: protocol::PreyMove
void Net::onPreyMove(wire::Reader& r) {
    protocol::PreyMove msg;
    msg.read(r, protocol_version);
    if (r.err) {
        logShortMessage(r, protocol::kMsgPreyMove);  // no position
        return;
    }
    uint32_t id = msg.id;
    double x = protocol::PreyMove::posOf(msg.x), y = protocol::PreyMove::posOf(msg.y);
    bool has_dir = msg.has_dir, has_ang = msg.has_angle, has_wang = msg.has_wanted, has_sp = msg.has_speed;
    int32_t i = findPrey(*this, id);
    if (i < 0) return;
    Prey& p = *world.preys[static_cast<size_t>(i)];
    double d = p.speed * (clock.lateness / 8) / 4 * clock.lag_factor;
    double ox = p.x, oy = p.y;
    if (has_dir) p.turn_direction = msg.dir;
    if (has_ang) p.heading = protocol::ang24(msg.angle);
    if (has_wang) p.wanted_heading = protocol::ang24(msg.wanted);
    if (has_sp) p.speed = msg.speed / 1000.0;
    int ai = angleIndex(p.heading);
    p.x = x + world.tables.cosines[static_cast<size_t>(ai)] * d;
    p.y = y + world.tables.sines[static_cast<size_t>(ai)] * d;
    EaseRing ring = preyRing(p);
    ring.spread(0, p.x - ox, world.tables.position_ease);
    ring.spread(1, p.y - oy, world.tables.position_ease);
}

// Prey gone, eaten or added: protocol::PreyGone, PreyEaten, PreyAdded
void Net::onPrey(wire::Reader& r) {
    protocol::PreyForm form = protocol::preyForm(r);
    if (form != protocol::PreyForm::added) {
        protocol::PreyEaten msg;  // gone: the id alone
        if (form == protocol::PreyForm::gone) {
            protocol::PreyGone gone;
            gone.read(r, protocol_version);
            msg.id = gone.id;
        } else {
            msg.read(r, protocol_version);
        }
        if (r.err) return;  // cannot happen: B fits the layout
        uint32_t id = msg.id, eater = msg.eater;
        int32_t i = findPrey(*this, id);
        if (i < 0) return;
        if (form == protocol::PreyForm::gone) {
            world.removePrey(i);
            return;
        }
        Prey& p = *world.preys[static_cast<size_t>(i)];
        p.eaten = true;
        p.eater = findSnake(*this, eater);
        if (p.eater) {
            p.eaten_progress = 0;
        } else {
            world.removePrey(i);
        }
        return;
    }
    protocol::PreyAdded msg;
    msg.read(r, protocol_version);
    if (r.err) {
        logShortMessage(r, protocol::kMsgPrey);  // an added prey needs all its fields
        return;
    }
    if (world.last_prey + 1 >= msgs::kMaxPreys) return;
    world.newPrey(static_cast<int32_t>(msg.id), msg.x / 5.0, msg.y / 5.0, msg.size5 / 5.0, static_cast<int32_t>(msg.colour),
            msg.dir, protocol::ang24(msg.wanted), protocol::ang24(msg.angle), msg.speed / 1000.0);
}
