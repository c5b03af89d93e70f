// Snake messages: snakes added and removed, headings and speeds, fullness,
// tails dropped and new head points. A snake is found through live_snakes; a message
// for an id that is not there is ignored. See dispatch.cpp for how short
// messages are read.
#include <algorithm>
#include <cmath>

#include "net/net.hpp"
#include "core/clock.hpp"
#include "world/world.hpp"
#include "net/msg_util.hpp"
#include "protocol/messages.hpp"
#include "protocol/server_msgs.hpp"
#include "protocol/wire.hpp"
#include "rules/angles.hpp"
#include "world/ease_ring.hpp"

namespace {

Snake* findSnake(Net& m, uint32_t id) {
    auto it = m.world.live_snakes.find(liveSnakeKey(static_cast<int32_t>(id)));
    return it == m.world.live_snakes.end() ? nullptr : it->second.get();
}

// Most body points a snake keeps; older ones beyond it are dropped.
size_t bodyCap(const Net&) { return msgs::kBodyCap; }

// Drop the oldest points of a body grown past the cap (a stream of new head
// points with no frame in between to retire the dying ones).
void trimBody(Net& m, Snake& s) {
    size_t cap = bodyCap(m);
    if (s.points.size() <= cap) return;
    size_t k = s.points.size() - cap;
    const uint8_t* dying = s.points.dyings();
    for (size_t i = 0; i < k; ++i) {
        if (!dying[i] && s.live_points > 0) s.live_points--;
    }
    s.points.eraseFront(k);
}

// The tightening pass of a new head point, for a body of at least 4 points:
// from the point third from the end (the anchor) towards the tail, the k-th
// point visited moves toward the new position of the point visited before it
// by tightening * k / 4 for k up to 4 and by tightening beyond; in view, each move is also
// recorded as a correction (kind 2). Every point of the body moves for every
// new head point, so this is the costliest step of a busy stream. Each step
// depends on the one before: the anchor's position is carried in registers
// rather than read back from the point just written (a store and a reload on
// that chain for every point), the factors of the first four steps are worked
// out once, and so is the in-view test (it picks one of two instances of
// the loop, only one of which records corrections).
template <bool kInView>
void tightenRun(Body& body, size_t j, double ax, double ay, const double (&fk)[5], double tightening) {
    double* xs = body.xs();
    double* ys = body.ys();
    uint16_t move = kInView ? body.moveFor(2) : 0;
    size_t k = 0;
    while (j-- > 0) {
        ++k;
        double f = k <= 4 ? fk[k] : tightening;
        double ox = xs[j], oy = ys[j];
        double nx = ox + (ax - ox) * f, ny = oy + (ay - oy) * f;
        xs[j] = nx;
        ys[j] = ny;
        if constexpr (kInView) body.addCorrection(j, ox - nx, oy - ny, move);
        ax = nx;
        ay = ny;
    }
}

void tighten(Net& m, Snake& s) {
    size_t j = s.points.size() - 3;  // visits j - 1 down to 0
    double ax = s.points.xs()[j], ay = s.points.ys()[j];
    const double tightening = m.world.tightening;
    const double fk[5] = {0, tightening * 1 / 4, tightening * 2 / 4, tightening * 3 / 4, tightening * 4 / 4};
    if (s.in_view)
        tightenRun<true>(s.points, j, ax, ay, fk, tightening);
    else
        tightenRun<false>(s.points, j, ax, ay, fk, tightening);
    s.points.moved();
}

}  // namespace

// Added: protocol::SnakeAdded; gone: protocol::SnakeGone (B <= 6)
void Net::onSnake(wire::Reader& r) {
    if (protocol::isSnakeGone(r)) {
        protocol::SnakeGone msg;
        msg.read(r, protocol_version);
        uint32_t id = msg.id, kind = msg.kind;
        if (r.err) {
            logShortMessage(r, protocol::kMsgSnake);
            if (!msg.named) return;  // no id
        }
        auto key = static_cast<int32_t>(id);
        for (size_t i = world.snakes.size(); i-- > 0;) {
            Snake& s = *world.snakes[i];
            if (s.id != key) continue;
            s.id = -1234;
            if (kind == 1) {
                s.dead = true;
                s.death_fade = 0;
                s.head_turn_direction = 0;
            } else {
                world.snakes.erase(world.snakes.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        }
        world.live_snakes.erase(liveSnakeKey(key));
        return;
    }

    protocol::SnakeAdded msg;
    msg.read(r, protocol_version);
    if (r.err) {
        logShortMessage(r, protocol::kMsgSnake);  // no tail point: nothing to add
        return;
    }
    uint32_t id = msg.id;
    double ang = protocol::ang24(msg.angle);  // the turn direction is not read: a new snake does not turn
    double wang = protocol::ang24(msg.wanted);
    double sp = msg.speed / 1000.0;
    double fam = protocol::frac24(msg.fullness);
    uint32_t skin = msg.skin;
    double x = msg.x / 5.0, y = msg.y / 5.0;
    double px = msg.tail_x / 5.0, py = msg.tail_y / 5.0;

    // The body: the tail point, then a step per 2 bytes (an odd last byte is
    // no step). Only the newest bodyCap points are kept.
    size_t steps = msg.stepCount();
    const uint8_t* step = msg.steps.data();
    size_t total = steps + 1;
    size_t skip = total > bodyCap(*this) ? total - bodyCap(*this) : 0;
    Body& pts = world.message_body;
    pts.clear();
    pts.reserve(total - skip);
    double lx = px, ly = py;
    for (size_t i = 0; i < total; ++i) {
        double ex = 0, ey = 0;
        if (i > 0) {
            ex = protocol::SnakeAdded::stepOf(step[0]);
            ey = protocol::SnakeAdded::stepOf(step[1]);
            step += 2;
            lx += ex;
            ly += ey;
        }
        if (i < skip) continue;
        SnakePoint p = pts[pts.push(lx, ly)];
        if (i > skip) {
            p.step_x = ex;
            p.step_y = ey;
        }
        p.number = static_cast<int32_t>(pts.size() - 1);
    }

    // A snake still live under this id would linger in snakes unreached by
    // any message: it goes now, as a removal without dying would take it.
    auto key = static_cast<int32_t>(id);
    if (auto it = world.live_snakes.find(liveSnakeKey(key)); it != world.live_snakes.end()) {
        Snake* old = it->second.get();
        auto at = std::find_if(world.snakes.begin(), world.snakes.end(), [old](const auto& s) { return s.get() == old; });
        if (at != world.snakes.end()) world.snakes.erase(at);
        old->id = -1234;
        world.live_snakes.erase(it);
    }

    double lastx = pts.back().x, lasty = pts.back().y;
    auto sp_ = world.newSnake(key, x, y, static_cast<int32_t>(skin), ang, &pts);
    Snake& s = *sp_;
    s.next_point_number = static_cast<int32_t>(s.points.size());
    if (!world.snake) {
        world.camera.x = world.camera.last_x = lastx;
        world.camera.y = world.camera.last_y = lasty;
        world.snake = sp_;
        events.own_snake_added(ang);  // the arrow points its way
        s.nick = own_nick;
    } else {
        s.nick.assign(msg.nick);
        if (!nameAllowed(s.nick)) s.nick.clear();
        if (platform.logging()) platform.log("snake " + std::to_string(key) + " joins: " + s.nick);
    }
    s.eye_angle = s.wanted_heading = wang;
    s.speed = sp;
    s.speed_turn_factor = std::min(1.0, s.speed / world.speed_turn_divisor);
    s.fullness = fam;
    world.refreshSize(s);
    s.separation = s.target_separation;
    world.updateLength(s);
}

// Heading: protocol::Heading, its fields chosen by version, type and B
void Net::onHeading(wire::Reader& r, uint8_t type) {
    protocol::Heading msg;
    msg.kind = type;
    msg.read(r, protocol_version);
    if (r.err) {  // only a body too short for its id: the layouts fit their B
        logShortMessage(r, type);
        return;
    }
    uint32_t id = msg.id;
    const protocol::Heading& h = msg;
    Snake* s = findSnake(*this, id);
    if (!s) return;
    if (h.has_dir) s->turn_direction = h.dir;
    if (h.has_angle) {
        const double h_ang = protocol::Heading::angleOf(protocol_version, h.angle);
        if (s->in_view) headingRing(*s).spread(0, rules::angleDiff(h_ang, s->heading), world.tables.angle_ease);
        s->heading = h_ang;
    }
    if (h.has_wanted) {
        const double h_wang = protocol::Heading::angleOf(protocol_version, h.wanted);
        s->wanted_heading = h_wang;
        if (s != world.snake.get()) s->eye_angle = h_wang;  // the player's eyes follow the player's steering
    }
    if (h.has_speed) {
        s->speed = protocol::Heading::speedOf(protocol_version, h.speed);
        s->speed_turn_factor = std::min(1.0, s->speed / world.speed_turn_divisor);
    }
}

// Fullness: protocol::Fullness
void Net::onFullness(wire::Reader& r) {
    protocol::Fullness msg;
    msg.read(r, protocol_version);
    if (r.err) {
        logShortMessage(r, protocol::kMsgFullness);
        if (!msg.named) return;
    }
    uint32_t id = msg.id;
    double fam = protocol::frac24(msg.fullness);
    Snake* s = findSnake(*this, id);
    if (!s) return;
    s->fullness = fam;
    world.updateLength(*s);
}

// Tail retired: protocol::Tail
void Net::onTail(wire::Reader& r) {
    protocol::Tail msg;
    msg.read(r, protocol_version);
    if (r.err) {
        logShortMessage(r, protocol::kMsgTail);
        if (!msg.named) return;
    }
    uint32_t id = msg.id;
    bool has_fam = msg.has_fullness;
    double fam = protocol::frac24(msg.fullness);
    Snake* s = findSnake(*this, id);
    if (!s) return;
    if (has_fam) s->fullness = fam;
    if (world.retireTail(*s)) {
        if (s->live_points > 0) s->live_points--;
        world.refreshSize(*s);
    }
    world.updateLength(*s);
}

// New head point: protocol::Point
void Net::onPoint(wire::Reader& r, uint8_t type) {
    if (!world.playing) return;
    protocol::Point msg;
    msg.kind = type;
    msg.read(r, protocol_version);
    if (r.err) {
        logShortMessage(r, type);
        if (!msg.named) return;  // no position: no point to lay
    }
    bool grow = msg.grows();
    bool rel = msg.relative(protocol_version);
    uint32_t id = msg.id, a = msg.x, b = msg.y;
    double fam = protocol::frac24(msg.fullness);
    Snake* sp_ = findSnake(*this, id);
    if (!sp_ || sp_->points.empty()) return;  // a body to lay from is needed
    Snake& s = *sp_;
    const double lastx = s.points.back().x, lasty = s.points.back().y;
    double nx, ny;
    if (protocol_version < protocol::kNarrowFrom) {
        nx = a / 5.0, ny = b / 5.0;
    } else if (rel) {
        nx = lastx + (static_cast<double>(a) - 128), ny = lasty + (static_cast<double>(b) - 128);
    } else {
        nx = a, ny = b;
    }

    // 1. Growth, or the tail retires and the count stays.
    if (grow) {
        s.live_points++;
        s.fullness = fam;
    } else {
        world.retireTail(s);
    }

    // 2. The new point.
    size_t pi = s.points.push(nx, ny);
    {
        SnakePoint p = s.points[pi];
        p.step_x = nx - lastx;
        p.step_y = ny - lasty;
        p.number = s.next_point_number++;
    }

    // 3. Drawn where the head was drawn, gliding to its place.
    if (s.in_view) s.points.addCorrection(pi, s.x + s.offset_x - nx, s.y + s.offset_y - ny, 1);

    // 4. Tightening: the older points are pulled toward the newer ones.
    if (s.points.size() >= 4) tighten(*this, s);

    trimBody(*this, s);
    // 5. Size, and the length for a growing snake.
    world.refreshSize(s);
    if (grow) world.updateLength(s);

    // 6. - 8. The head runs ahead of its new point by the stream's lateness.
    bool mine = &s == world.snake.get();
    double ovx = s.x + s.offset_x, ovy = s.y + s.offset_y;
    double d = s.speed * (clock.lateness / 8) / 4 * clock.lag_factor;
    double ochl = s.travel - 1;
    s.travel = d / s.max_step;
    double hx = s.x, hy = s.y;
    int ai = angleIndex(s.heading);
    s.x = nx + world.tables.cosines[static_cast<size_t>(ai)] * d;
    s.y = ny + world.tables.sines[static_cast<size_t>(ai)] * d;
    if (s.in_view) {
        EaseRing ring = headRing(s);
        ring.spread(head_x, s.x - hx, world.tables.position_ease);
        ring.spread(head_y, s.y - hy, world.tables.position_ease);
        ring.spread(head_chl, s.travel - ochl, world.tables.position_ease);
    }
    // 9. The eyes follow the direction the point was laid in.
    s.head_settle = 0;

    // 10. The camera follows the player's head, smoothly.
    if (mine) {
        Camera& camera = world.camera;
        camera.last_x = camera.x;
        camera.last_y = camera.y;
        camera.x = s.x + s.offset_x;
        camera.y = s.y + s.offset_y;
        camera.background_x -= camera.x - camera.last_x;
        camera.background_y -= camera.y - camera.last_y;
        EaseRing vr = pairRing(camera.ease_x, camera.ease_y, camera.ease_position, camera.ease_steps, camera.offset_x,
                               camera.offset_y);
        vr.spread(0, camera.x - ovx, world.tables.camera_ease);
        vr.spread(1, camera.y - ovy, world.tables.camera_ease);
    }
}
