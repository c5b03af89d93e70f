// Snake messages: snakes added and removed, headings and speeds, fullness,
// tails dropped and new head points. A snake is found through os; a message
// for an id that is not there is ignored. See dispatch.cpp for how short
// messages are read.
#include <algorithm>
#include <cmath>

#include "core/main.hpp"
#include "net/msg_util.hpp"
#include "protocol/messages.hpp"
#include "protocol/wire.hpp"
#include "rules/angles.hpp"
#include "world/ease_ring.hpp"

namespace {

Snake* findSnake(Main& m, uint32_t id) {
    auto it = m.os.find(osKey(static_cast<int32_t>(id)));
    return it == m.os.end() ? nullptr : it->second.get();
}

// Most body points a snake keeps; older ones beyond it are dropped.
size_t bodyCap(const Main&) { return msgs::kBodyCap; }

// Drop the oldest points of a body grown past the cap (a stream of new head
// points with no frame in between to retire the dying ones).
void trimBody(Main& m, Snake& s) {
    size_t cap = bodyCap(m);
    if (s.pts.size() <= cap) return;
    size_t k = s.pts.size() - cap;
    const uint8_t* dying = s.pts.dyings();
    for (size_t i = 0; i < k; ++i) {
        if (!dying[i] && s.sct > 0) s.sct--;
    }
    s.pts.eraseFront(k);
}

// The tightening pass of a new head point, for a body of at least 4 points:
// from the point third from the end (the anchor) towards the tail, the k-th
// point visited moves toward the new position of the point visited before it
// by cst * k / 4 for k up to 4 and by cst beyond; in view, each move is also
// recorded as a correction (kind 2). Every point of the body moves for every
// new head point, so this is the costliest step of a busy stream. Each step
// depends on the one before: the anchor's position is carried in registers
// rather than read back from the point just written (a store and a reload on
// that chain for every point), the factors of the first four steps are worked
// out once, and so is the in-view test (it picks one of two instances of
// the loop, only one of which records corrections).
template <bool kInView>
void tightenRun(Body& body, size_t j, double ax, double ay, const double (&fk)[5], double cst) {
    double* xs = body.xs();
    double* ys = body.ys();
    uint16_t move = kInView ? body.moveFor(2) : 0;
    size_t k = 0;
    while (j-- > 0) {
        ++k;
        double f = k <= 4 ? fk[k] : cst;
        double ox = xs[j], oy = ys[j];
        double nx = ox + (ax - ox) * f, ny = oy + (ay - oy) * f;
        xs[j] = nx;
        ys[j] = ny;
        if constexpr (kInView) body.addCorrection(j, ox - nx, oy - ny, move);
        ax = nx;
        ay = ny;
    }
}

void tighten(Main& m, Snake& s) {
    size_t j = s.pts.size() - 3;  // visits j - 1 down to 0
    double ax = s.pts.xs()[j], ay = s.pts.ys()[j];
    const double cst = m.cst;
    const double fk[5] = {0, cst * 1 / 4, cst * 2 / 4, cst * 3 / 4, cst * 4 / 4};
    if (s.iiv)
        tightenRun<true>(s.pts, j, ax, ay, fk, cst);
    else
        tightenRun<false>(s.pts, j, ax, ay, fk, cst);
}

// The fields a heading message may carry, in the order they are applied.
struct Heading {
    bool has_dir = false, has_ang = false, has_wang = false, has_sp = false;
    int32_t dir = 0;
    double ang = 0, wang = 0, sp = 0;
};

// Field kinds of a heading layout; an implied direction is written as D1/D2.
enum F : uint8_t { END, D1, D2, DIG, ANG, WANG, SP };

// The heading layout for a version, type and body length; null when the
// combination carries nothing.
const F* headingLayout(int32_t version, uint8_t type, size_t b) {
    static const F none[] = {END};
    if (version >= protocol::kAng8From) {
        // rows: B = 5, 4, 3; columns: "e", "E", "4", "3", "5"
        static const F t[3][5][5] = {
            {{D1, ANG, WANG, SP}, {D2, ANG, WANG, SP}, {D2, ANG, WANG, SP}, {D2, ANG, WANG, SP}, {D2, ANG, WANG, SP}},
            {{ANG, SP, END}, {D1, WANG, SP, END}, {D2, WANG, SP, END}, {D1, ANG, WANG, END}, {D2, ANG, WANG, END}},
            {{ANG, END}, {D1, WANG, END}, {D2, WANG, END}, {SP, END}, {END}},
        };
        if (b < 3 || b > 5) return none;
        int col = type == protocol::kMsgHeading ? 0 : type == protocol::kMsgHeadingE ? 1 : type == protocol::kMsgHeading4 ? 2 : type == protocol::kMsgHeading3 ? 3 : 4;
        return t[5 - b][col];
    }
    if (version >= protocol::kNarrowFrom) {
        // rows: B = 7 .. 3; column 0 type "3", column 1 the others (their
        // direction is 1 for "e", 2 for "E", "4", "5")
        static const F t3[5][4] = {{ANG, WANG, SP, END}, {ANG, WANG, END}, {ANG, SP, END}, {ANG, END}, {SP, END}};
        static const F d1[5][5] = {{D1, ANG, WANG, SP, END}, {D1, ANG, WANG, END}, {D1, WANG, SP, END},
                                   {D1, WANG, END}, {SP, END}};
        static const F d2[5][5] = {{D2, ANG, WANG, SP, END}, {D2, ANG, WANG, END}, {D2, WANG, SP, END},
                                   {D2, WANG, END}, {SP, END}};
        if (b < 3 || b > 7) return none;
        size_t row = 7 - b;
        if (type == protocol::kMsgHeading3) return t3[row];
        return type == protocol::kMsgHeading ? d1[row] : d2[row];
    }
    // Version 2: the type letter does not matter.
    static const F v11[] = {DIG, ANG, WANG, SP, END}, v9[] = {DIG, ANG, WANG, END}, v8[] = {DIG, WANG, SP, END},
                   v7[] = {ANG, SP, END}, v6[] = {DIG, WANG, END}, v5[] = {ANG, END}, v4[] = {SP, END};
    switch (b) {
        case 11: return v11;
        case 9: return v9;
        case 8: return v8;
        case 7: return v7;
        case 6: return v6;
        case 5: return v5;
        case 4: return v4;
        default: return none;
    }
}

}  // namespace

// Added (B > 6): [u16 id][u24 ang][u8 dir digit, unused][u24 wang][u16 sp*1000][u24 fam][u8 skin]
//   [u24 x*5][u24 y*5][u8 N][N nick][u24 x*5][u24 y*5 of the tail point] then per point [u8 dx+127 *2][u8 dy+127 *2]
// Removed (B <= 6): [u16 id][u8 1: dies visibly, else vanishes]
void Main::msgSnake(wire::Reader& r) {
    if (r.size() - 3 <= 6) {
        uint32_t id = r.u16();
        uint32_t kind = r.u8();
        if (r.err) {
            logShort(r, protocol::kMsgSnake);
            if (r.size() < 5) return;  // no id
        }
        auto key = static_cast<int32_t>(id);
        for (size_t i = snakes.size(); i-- > 0;) {
            Snake& s = *snakes[i];
            if (s.id != key) continue;
            s.id = -1234;
            if (kind == 1) {
                s.dead = true;
                s.dead_amt = 0;
                s.edir = 0;
            } else {
                snakes.erase(snakes.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
        }
        os.erase(osKey(key));
        return;
    }

    uint32_t id = r.u16();
    double ang = protocol::ang24(r.u24());
    r.u8();  // the turn direction: a new snake does not turn
    double wang = protocol::ang24(r.u24());
    double sp = r.u16() / 1000.0;
    double fam = protocol::frac24(r.u24());
    uint32_t skin = r.u8();
    double x = r.u24() / 5.0, y = r.u24() / 5.0;
    uint32_t nl = r.u8();
    const uint8_t* name = r.take(nl);
    double px = r.u24() / 5.0, py = r.u24() / 5.0;
    if (r.err) {
        logShort(r, protocol::kMsgSnake);  // no tail point: nothing to add
        return;
    }

    // The body: the tail point, then a step per 2 bytes (an odd last byte is
    // no step). Only the newest bodyCap points are kept.
    size_t steps = r.left() / 2;
    size_t total = steps + 1;
    size_t skip = total > bodyCap(*this) ? total - bodyCap(*this) : 0;
    Body& pts = msg_body;
    pts.clear();
    pts.reserve(total - skip);
    double lx = px, ly = py;
    for (size_t i = 0; i < total; ++i) {
        double ex = 0, ey = 0;
        if (i > 0) {
            ex = (static_cast<double>(r.u8()) - 127) / 2;
            ey = (static_cast<double>(r.u8()) - 127) / 2;
            lx += ex;
            ly += ey;
        }
        if (i < skip) continue;
        SnakePoint p = pts[pts.push(lx, ly)];
        if (i > skip) {
            p.ebx = ex;
            p.eby = ey;
        }
        p.pid = static_cast<int32_t>(pts.size() - 1);
    }

    // A snake still live under this id would linger in snakes unreached by
    // any message: it goes now, as a removal without dying would take it.
    auto key = static_cast<int32_t>(id);
    if (auto it = os.find(osKey(key)); it != os.end()) {
        Snake* old = it->second.get();
        auto at = std::find_if(snakes.begin(), snakes.end(), [old](const auto& s) { return s.get() == old; });
        if (at != snakes.end()) snakes.erase(at);
        old->id = -1234;
        os.erase(it);
    }

    double lastx = pts.back().xx, lasty = pts.back().yy;
    auto sp_ = newSnake(key, x, y, static_cast<int32_t>(skin), ang, &pts);
    Snake& s = *sp_;
    s.cpid = static_cast<int32_t>(s.pts.size());
    if (!snake) {
        view_xx = lvx = lastx;
        view_yy = lvy = lasty;
        snake = sp_;
        twang = ang;
        s.nick = my_nick;
    } else {
        s.nick.assign(reinterpret_cast<const char*>(name), nl);
        if (!gdnm(s.nick)) s.nick.clear();
        if (plat->logging()) plat->log("snake " + std::to_string(key) + " joins: " + s.nick);
    }
    s.eang = s.wang = wang;
    s.sp = sp;
    s.spang = std::min(1.0, s.sp / spangdv);
    s.fam = fam;
    refreshSize(s);
    s.sep = s.wsep;
    snl(s);
}

// [u16 id] then by protocol version, type and B: a turn direction, angle,
// wanted angle and speed (v6+: u8 angles, u8 sp*18; v3-5: u16 angles, u8
// sp*18; v2: u8 dir digit, u24 angles, u16 sp*1000)
void Main::msgHeading(wire::Reader& r, uint8_t type) {
    const F* f = headingLayout(protocol_version, type, r.size() - 3);
    uint32_t id = r.u16();
    Heading h;
    for (; *f != END; ++f) {
        switch (*f) {
            case D1: h.has_dir = true, h.dir = 1; break;
            case D2: h.has_dir = true, h.dir = 2; break;
            case DIG: h.has_dir = true, h.dir = protocol::digit(r.u8()); break;
            case ANG:
                h.has_ang = true;
                h.ang = protocol_version >= protocol::kAng8From ? protocol::ang8(r.u8())
                        : protocol_version >= protocol::kNarrowFrom ? protocol::ang16(r.u16()) : protocol::ang24(r.u24());
                break;
            case WANG:
                h.has_wang = true;
                h.wang = protocol_version >= protocol::kAng8From ? protocol::ang8(r.u8())
                         : protocol_version >= protocol::kNarrowFrom ? protocol::ang16(r.u16()) : protocol::ang24(r.u24());
                break;
            case SP:
                h.has_sp = true;
                h.sp = protocol_version >= protocol::kNarrowFrom ? r.u8() / 18.0 : r.u16() / 1000.0;
                break;
            case END: break;
        }
    }
    if (r.err) {  // only a body too short for its id: the layouts fit their B
        logShort(r, type);
        return;
    }
    Snake* s = findSnake(*this, id);
    if (!s) return;
    if (h.has_dir) s->dir = h.dir;
    if (h.has_ang) {
        if (s->iiv) headingRing(*s).spread(0, rules::angleDiff(h.ang, s->ang), tables.angle_ease);
        s->ang = h.ang;
    }
    if (h.has_wang) {
        s->wang = h.wang;
        if (s != snake.get()) s->eang = h.wang;  // the player's eyes follow the player's steering
    }
    if (h.has_sp) {
        s->sp = h.sp;
        s->spang = std::min(1.0, s->sp / spangdv);
    }
}

// [u16 id][u24 fam]
void Main::msgFullness(wire::Reader& r) {
    uint32_t id = r.u16();
    double fam = protocol::frac24(r.u24());
    if (r.err) {
        logShort(r, protocol::kMsgFullness);
        if (r.size() < 5) return;
    }
    Snake* s = findSnake(*this, id);
    if (!s) return;
    s->fam = fam;
    snl(*s);
}

// [u16 id] then [u24 fam] when B >= 4
void Main::msgTail(wire::Reader& r) {
    bool has_fam = r.size() - 3 >= 4;
    uint32_t id = r.u16();
    double fam = has_fam ? protocol::frac24(r.u24()) : 0;
    if (r.err) {
        logShort(r, protocol::kMsgTail);
        if (r.size() < 5) return;
    }
    Snake* s = findSnake(*this, id);
    if (!s) return;
    if (has_fam) s->fam = fam;
    if (retireTail(*s)) {
        if (s->sct > 0) s->sct--;
        refreshSize(*s);
    }
    snl(*s);
}

// [u16 id] then the new point: v3+ "g"/"n" [u16 x][u16 y], "G"/"N" [u8 dx+128][u8 dy+128]
// from the last point; v2 [u24 x*5][u24 y*5]; then "n"/"N" [u24 fam]
void Main::msgPoint(wire::Reader& r, uint8_t type) {
    if (!playing) return;
    bool grow = type == protocol::kMsgPointGrow || type == protocol::kMsgPointRelGrow;
    bool rel = protocol_version >= protocol::kNarrowFrom && (type == protocol::kMsgPointRel || type == protocol::kMsgPointRelGrow);
    uint32_t id = r.u16();
    uint32_t a = 0, b = 0;
    size_t need = 5;  // the bytes that hold the id and the position
    if (protocol_version < protocol::kNarrowFrom) {
        a = r.u24(), b = r.u24();
        need += 6;
    } else if (rel) {
        a = r.u8(), b = r.u8();
        need += 2;
    } else {
        a = r.u16(), b = r.u16();
        need += 4;
    }
    double fam = grow ? protocol::frac24(r.u24()) : 0;
    if (r.err) {
        logShort(r, type);
        if (r.size() < need) return;  // no position: no point to lay
    }
    Snake* sp_ = findSnake(*this, id);
    if (!sp_ || sp_->pts.empty()) return;  // a body to lay from is needed
    Snake& s = *sp_;
    const double lastx = s.pts.back().xx, lasty = s.pts.back().yy;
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
        s.sct++;
        s.fam = fam;
    } else {
        retireTail(s);
    }

    // 2. The new point.
    size_t pi = s.pts.push(nx, ny);
    {
        SnakePoint p = s.pts[pi];
        p.ebx = nx - lastx;
        p.eby = ny - lasty;
        p.pid = s.cpid++;
    }

    // 3. Drawn where the head was drawn, gliding to its place.
    if (s.iiv) s.pts.addCorrection(pi, s.xx + s.fx - nx, s.yy + s.fy - ny, 1);

    // 4. Tightening: the older points are pulled toward the newer ones.
    if (s.pts.size() >= 4) tighten(*this, s);

    trimBody(*this, s);
    // 5. Size, and the length for a growing snake.
    refreshSize(s);
    if (grow) snl(s);

    // 6. - 8. The head runs ahead of its new point by the stream's lateness.
    bool mine = &s == snake.get();
    double ovx = s.xx + s.fx, ovy = s.yy + s.fy;
    double d = s.sp * (clock.lateness / 8) / 4 * clock.lag_factor;
    double ochl = s.chl - 1;
    s.chl = d / s.msl;
    double hx = s.xx, hy = s.yy;
    int ai = angIndex(s.ang);
    s.xx = nx + tables.cosines[static_cast<size_t>(ai)] * d;
    s.yy = ny + tables.sines[static_cast<size_t>(ai)] * d;
    if (s.iiv) {
        EaseRing ring = headRing(s);
        ring.spread(head_x, s.xx - hx, tables.position_ease);
        ring.spread(head_y, s.yy - hy, tables.position_ease);
        ring.spread(head_chl, s.chl - ochl, tables.position_ease);
    }
    // 9. The eyes follow the direction the point was laid in.
    s.ehl = 0;

    // 10. The camera follows the player's head, smoothly.
    if (mine) {
        lvx = view_xx;
        lvy = view_yy;
        view_xx = s.xx + s.fx;
        view_yy = s.yy + s.fy;
        bgx -= view_xx - lvx;
        bgy -= view_yy - lvy;
        EaseRing vr = pairRing(camera_ring_x, camera_ring_y, fvpos, fvtg, fvx, fvy);
        vr.spread(0, view_xx - ovx, tables.camera_ease);
        vr.spread(1, view_yy - ovy, tables.camera_ease);
    }
}
