// The world renderer: the last step of every frame. It moves the camera
// after the player's snake, sets the zoom from its length, scrolls the
// background, shows and hides the food cells' batches and rebuilds those
// that lost a food, and lays the quads of prey, names, snake bodies with
// their shadows, glows and eyes, and the dark band beyond the arena edge.
// On the way it publishes the view rectangles and every snake's in-view flag.
#include <algorithm>
#include <cmath>

#include "render/body_walk.hpp"
#include "render/render.hpp"
#include "world/world.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Segments a snake's body walk may lay per point of its body. A real body
// lays one about every sep units along points at most a point spacing
// (42 units) apart, and sep is never under 4.5: fewer than 10 a point. A
// body whose points lie far apart (a server placing them anywhere) would
// lay one every few units across the whole gap; the walk ends once it has
// laid this many per point, the head's piece counted as a point, so no body
// lays more than kSegmentsPerPoint x (points + 1) segments besides its head
// and tail tip in a frame.
constexpr int64_t kSegmentsPerPoint = 24;

// Move v toward target by at most step, stopping on it.
void approach(double& v, double target, double step) {
    if (v < target) {
        v = std::min(target, v + step);
    } else if (v > target) {
        v = std::max(target, v - step);
    }
}

// Direction of a step (dx, dy): read from the direction grid at 1/8 unit
// for short steps, at 1 unit for medium ones, else worked out.
double stepDir(const std::vector<double>& grid, double dx, double dy) {
    if (grid.size() == 65536) {
        double s = 0;
        if (dx >= -15 && dx < 15 && dy >= -15 && dy < 15) {
            s = 8;
        } else if (dx >= -127 && dx < 127 && dy >= -127 && dy < 127) {
            s = 1;
        }
        if (s > 0) {
            int row = static_cast<int>(dy * s + 128), col = static_cast<int>(dx * s + 128);
            return grid[static_cast<size_t>(row * 256 + col)];
        }
    }
    return std::atan2(dy, dx);
}

// Length of a step: read from the distance grid when both sides are short.
// (Inlined: as a call it would make the body walk keep its state in memory.)
[[gnu::always_inline]] inline double stepDist(const std::vector<double>& grid, double dx, double dy) {
    double ax = std::fabs(dx), ay = std::fabs(dy);
    if (ax < 15 && ay < 15 && grid.size() == 65536) {
        return grid[static_cast<size_t>(static_cast<int>(ay * 16) * 256 + static_cast<int>(ax * 16))];
    }
    return std::sqrt(dx * dx + dy * dy);
}

// Points in a run of the body walk: each run's box decides whether its
// segments are placed or only counted.
constexpr int64_t kWalkRun = 32;

// What a quad of an image takes from the image, worked out once for all the
// quads of that image a pass lays: texture, texture corners, corners around
// the pivot.
struct QuadForm {
    gfx::Texture* tex = nullptr;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // texture corners
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // corners, pivot at the origin
    uint32_t rgb = 0;                      // tint 0xRRGGBB
};

QuadForm formOf(const gfx::Image& img) {
    const gfx::SubTexture& st = img.tex;
    QuadForm f;
    f.tex = st.tex;
    float iw = st.tex && st.tex->w ? 1.0f / static_cast<float>(st.tex->w) : 1.f;
    float ih = st.tex && st.tex->h ? 1.0f / static_cast<float>(st.tex->h) : 1.f;
    f.u0 = st.x * iw, f.v0 = st.y * ih, f.u1 = (st.x + st.w) * iw, f.v1 = (st.y + st.h) * ih;
    f.x0 = -img.pivot_x, f.y0 = -img.pivot_y, f.x1 = st.w - img.pivot_x, f.y1 = st.h - img.pivot_y;
    f.rgb = img.color;
    return f;
}

// Premultiplied tint times opacity, bytes R, G, B, A.
uint32_t tintOf(uint32_t rgb, double alpha) {
    float al = static_cast<float>(alpha);
    if (!(al > 0)) al = 0;  // also a value that is not a number
    if (al > 1) al = 1;
    auto ch = [al](uint32_t v) { return static_cast<uint32_t>(static_cast<float>(v) * al + 0.5f); };
    return ch((rgb >> 16) & 255) | (ch((rgb >> 8) & 255) << 8) | (ch(rgb & 255) << 16) |
           (static_cast<uint32_t>(al * 255 + 0.5f) << 24);
}

// Write at v the quad of form f centred (by its pivot) on (x, y), scaled by
// `s` and turned by the angle whose cosine and sine are `cs` and `sn`, tint
// `col`: the quad Batch::addImage makes of the image placed there, without
// working out a rotation or calling into the maths library for each of the
// tens of thousands of body quads a busy frame lays.
inline void putQuad(gfx::Vertex* v, const QuadForm& f, double x, double y, double s, double cs, double sn,
                    uint32_t col) {
    float a = static_cast<float>(cs * s), c = static_cast<float>(-sn * s), bb = -c, d = a;
    float tx = static_cast<float>(x), ty = static_cast<float>(y);
    v[0] = {a * f.x0 + c * f.y0 + tx, bb * f.x0 + d * f.y0 + ty, f.u0, f.v0, col};
    v[1] = {a * f.x1 + c * f.y0 + tx, bb * f.x1 + d * f.y0 + ty, f.u1, f.v0, col};
    v[2] = {a * f.x1 + c * f.y1 + tx, bb * f.x1 + d * f.y1 + ty, f.u1, f.v1, col};
    v[3] = {a * f.x0 + c * f.y1 + tx, bb * f.x0 + d * f.y1 + ty, f.u0, f.v1, col};
}

// The corners of form f scaled by `s` and turned by the angle whose cosine
// and sine are `cs` and `sn`, around its pivot: what putQuad adds to the
// quad's place, worked out once for quads that all share that turn and size
// (the shadows under a body).
struct TurnedForm {
    const QuadForm* f = nullptr;
    float x[4] = {}, y[4] = {};
};

TurnedForm turnedForm(const QuadForm& f, double s, double cs, double sn) {
    float a = static_cast<float>(cs * s), c = static_cast<float>(-sn * s), bb = -c, d = a;
    TurnedForm t;
    t.f = &f;
    const float cx[4] = {f.x0, f.x1, f.x1, f.x0}, cy[4] = {f.y0, f.y0, f.y1, f.y1};
    for (int i = 0; i < 4; ++i) {
        t.x[i] = a * cx[i] + c * cy[i];
        t.y[i] = bb * cx[i] + d * cy[i];
    }
    return t;
}

// putQuad for a quad of a turned form: the same vertices, the same sums.
inline void putTurnedQuad(gfx::Vertex* v, const TurnedForm& t, double x, double y, uint32_t col) {
    const QuadForm& f = *t.f;
    float tx = static_cast<float>(x), ty = static_cast<float>(y);
    v[0] = {t.x[0] + tx, t.y[0] + ty, f.u0, f.v0, col};
    v[1] = {t.x[1] + tx, t.y[1] + ty, f.u1, f.v0, col};
    v[2] = {t.x[2] + tx, t.y[2] + ty, f.u1, f.v1, col};
    v[3] = {t.x[3] + tx, t.y[3] + ty, f.u0, f.v1, col};
}

// Quads of one pass written straight into a batch's vertex list; done()
// counts them into the batch. The list keeps its length across frames, so
// once it has grown to the scene a quad costs one comparison for room.
struct QuadWriter {
    gfx::Batch& b;
    size_t from;  // the pass's first vertex
    gfx::Vertex* v;
    gfx::Vertex* end;
    explicit QuadWriter(gfx::Batch& batch)
        : b(batch), from(batch.quad_count * 4), v(batch.verts.data() + from), end(batch.verts.data() + batch.verts.size()) {}
    // A quad whose tint rounds to nothing changes no pixel, with either
    // blending: it is left out (a fading snake, a boost's hidden shadow).
    [[gnu::always_inline]] void put(const QuadForm& f, double x, double y, double s, double cs, double sn, uint32_t col) {
        if (!b.texture) b.texture = f.tex;
        if (col == 0) return;
        if (end - v < 4) grow();
        putQuad(v, f, x, y, s, cs, sn, col);
        v += 4;
    }
    [[gnu::always_inline]] void put(const TurnedForm& t, double x, double y, uint32_t col) {
        if (!b.texture) b.texture = t.f->tex;
        if (col == 0) return;
        if (end - v < 4) grow();
        putTurnedQuad(v, t, x, y, col);
        v += 4;
    }
    void grow() {
        size_t at = static_cast<size_t>(v - b.verts.data());
        b.verts.resize(at + 4);  // the capacity grows by doubling
        v = b.verts.data() + at;
        end = b.verts.data() + b.verts.size();
    }
    void done() {
        size_t n = (static_cast<size_t>(v - b.verts.data()) - from) / 4;
        b.quad_count += n;
        if (n) ++b.version;
    }
};

// Lay one quad of `img` into `b` (see putQuad) at opacity `alpha`.
void lay(gfx::Batch& b, const gfx::Image& img, double x, double y, double s, double cs, double sn, double alpha) {
    QuadWriter w(b);
    w.put(formOf(img), x, y, s, cs, sn, tintOf(img.color, alpha));
    w.done();
}

}  // namespace

bool Render::inBodyView(double x, double y) const { return world.camera.body_view.contains(x, y); }

void Render::applyZoom() { gameholder_layer.setScale(static_cast<float>(world.zoom)); }

bool Render::inFoodView(double x, double y) const { return world.camera.food_view.contains(x, y); }

gfx::Image* Render::foodImage(const Food& f) {
    if (f.colour < 0 || static_cast<size_t>(f.colour) >= colour_pictures.size()) return nullptr;
    ColourPictures& pc = colour_pictures[static_cast<size_t>(f.colour)];
    if (pc.food_images.empty()) return nullptr;
    size_t k = f.size_class < 0 ? 0 : std::min(static_cast<size_t>(f.size_class), pc.food_images.size() - 1);
    return pc.food_images[k].get();
}

void Render::layFoodQuad(const Food& f, gfx::Batch& b, double x, double y, double alpha, double scale) {
    gfx::Image* src = foodImage(f);
    if (!src) return;
    // The per-colour image is shared: set everything a quad takes from it.
    gfx::Image& img = *src;
    img.x = static_cast<float>(x);
    img.y = static_cast<float>(y);
    img.rotation = 0;
    img.setScale(static_cast<float>(scale));
    b.addImage(img, static_cast<float>(alpha));
}

void Render::redraw(bool skin_preview, double half_width, double half_height) {
    // 1. Zoom and camera, while the player's snake exists; otherwise the
    //    camera, zoom and rectangles keep their last values.
    if (world.snake) {
        Snake& me = *world.snake;
        target_zoom = 0.35 + 0.35 / std::max(1.0, (me.live_points + 16) / 36.0);
        if (world.zoom != target_zoom) {
            // A zoom above 1 is unset (a new game): take the target at once.
            if (world.zoom > 1) {
                world.zoom = target_zoom;
            } else {
                approach(world.zoom, target_zoom, 0.0002);
            }
            applyZoom();
        }

        // The camera's ease ring: one slot per drawn frame.
        if (world.camera.ease_steps > 0 && LookupTables::kCameraEaseSlots > 0 && world.camera.ease_x.size() >= static_cast<size_t>(LookupTables::kCameraEaseSlots) && world.camera.ease_y.size() >= static_cast<size_t>(LookupTables::kCameraEaseSlots)) {
            world.camera.ease_steps--;
            if (world.camera.ease_position < 0 || world.camera.ease_position >= LookupTables::kCameraEaseSlots) world.camera.ease_position = 0;
            size_t k = static_cast<size_t>(world.camera.ease_position);
            world.camera.offset_x = world.camera.ease_x[k];
            world.camera.offset_y = world.camera.ease_y[k];
            world.camera.ease_x[k] = 0;
            world.camera.ease_y[k] = 0;
            if (++world.camera.ease_position == LookupTables::kCameraEaseSlots) world.camera.ease_position = 0;
        }

        world.camera.last_x = world.camera.x;
        world.camera.last_y = world.camera.y;
        world.camera.x = me.x + me.offset_x + world.camera.offset_x;
        world.camera.y = me.y + me.offset_y + world.camera.offset_y;

        // The skin chooser shows the snake right of the centre, at zoom 1.
        if (skin_preview) {
            world.camera.x -= 104;
            world.zoom = target_zoom = 1;
            applyZoom();
        }

        game_layer.x = static_cast<float>(-world.camera.x);
        game_layer.y = static_cast<float>(-world.camera.y);

        // The background moves with the world, kept within half a tile (a
        // jump of more than a tile comes back by one tile per frame).
        world.camera.background_x -= world.camera.x - world.camera.last_x;
        world.camera.background_y -= world.camera.y - world.camera.last_y;
        if (world.camera.background_x > half_tile_width) {
            world.camera.background_x -= tile_width;
        } else if (world.camera.background_x < -half_tile_width) {
            world.camera.background_x += tile_width;
        }
        if (world.camera.background_y > half_tile_height) {
            world.camera.background_y -= tile_height;
        } else if (world.camera.background_y < -half_tile_height) {
            world.camera.background_y += tile_height;
        }
        bg_layer.x = static_cast<float>(world.camera.background_x);
        bg_layer.y = static_cast<float>(world.camera.background_y);

        world.camera.angle = std::atan2(world.camera.y - world.arena_radius, world.camera.x - world.arena_radius);
        world.camera.distance = std::sqrt((world.camera.x - world.arena_radius) * (world.camera.x - world.arena_radius) + (world.camera.y - world.arena_radius) * (world.camera.y - world.arena_radius));

        // Half the screen in world units, and the three view rectangles.
        double h = half_width / world.zoom, v = half_height / world.zoom;
        world.camera.body_view.x1 = world.camera.x - h - 84;
        world.camera.body_view.y1 = world.camera.y - v - 84;
        world.camera.body_view.x2 = world.camera.x + h + 84;
        world.camera.body_view.y2 = world.camera.y + v + 84;
        world.camera.food_view.x1 = world.camera.x - h - 24;
        world.camera.food_view.y1 = world.camera.y - v - 24;
        world.camera.food_view.x2 = world.camera.x + h + 24;
        world.camera.food_view.y2 = world.camera.y + v + 24;
        world.camera.simulation_view.x1 = world.camera.x - h - 1500;
        world.camera.simulation_view.y1 = world.camera.y - v - 1500;
        world.camera.simulation_view.x2 = world.camera.x + h + 1500;
        world.camera.simulation_view.y2 = world.camera.y + v + 1500;

        // Cell batches show while their square overlaps the food view.
        for (size_t i = world.food_batches.size(); i-- > 0;) {
            FoodBatch& b = *world.food_batches[i];
            if (!b.used) continue;
            bool vis = b.x2 >= world.camera.food_view.x1 && b.y2 >= world.camera.food_view.y1 && b.x <= world.camera.food_view.x2 && b.y <= world.camera.food_view.y2;
            if (vis != b.shown) {
                b.shown = vis;
                b.batch.visible = vis;
            }
        }
    }

    // 2. Steering arrows under the fingers (arrow control mode).
    layArrows();

    // 3. Cell batches that lost a food.
    rebuildFoodBatches();

    // 4. Prey, over this frame's growing and flying food.
    drawPreys();

    // 5. Names, then the snakes' bodies.
    drawSnakes();

    // 6. The arena border near the view.
    drawBorder();

    // 7. Length and rank text.
    layLengthLines();

    // Points may move before the next motion pass: their noted positions
    // are stale from here on.
    world.motion_live = false;
}

const double* Render::notedPositions(const Snake& s) const {
    bool fresh = world.motion_live && s.drawn_points_pass == world.motion_pass && s.drawn_points.size() >= 2 * s.points.size();
    return fresh ? s.drawn_points.data() : nullptr;
}

void Render::rebuildFoodBatches() {
    bool any = false;
    for (auto& b : world.food_batches) {
        if (b->regenerating) {
            b->batch.reset();
            any = true;
        }
    }
    if (any) {
        for (int32_t i = world.last_food; i >= 0; --i) {
            Food& f = *world.foods[static_cast<size_t>(i)];
            if (f.grow_progress != 1 || f.eaten || !f.batch || !f.batch->regenerating) continue;
            FoodBatch& b = *f.batch;
            layFoodQuad(f, b.batch, f.drawn_x - b.x, f.drawn_y - b.y, 1, 1.35 * (f.size / 16 + 0.2));
        }
    }
    for (auto& b : world.food_batches) {
        b->regenerating = false;
        if (b->used && b->count <= 0) {
            b->count = 0;
            b->used = false;
            b->shown = false;
            b->batch.visible = false;
        }
    }
}

void Render::drawPreys() {
    for (int32_t i = world.last_prey; i >= 0; --i) {
        Prey& p = *world.preys[static_cast<size_t>(i)];
        double px = p.x + p.offset_x, py = p.y + p.offset_y;
        if (p.eaten && p.eater) {
            // Pulled toward a point in front of the eater's mouth that
            // closes in on the head as it is swallowed.
            const Snake& e = *p.eater;
            double k = p.eaten_progress * p.eaten_progress;
            double ex = e.x + e.offset_x, ey = e.y + e.offset_y, a = e.heading + e.heading_offset;
            double reach = (43 - 24 * k) * (1 - k);
            px += (ex + std::cos(a) * reach - px) * k;
            py += (ey + std::sin(a) * reach - py) * k;
        }
        if (!inFoodView(px, py)) continue;
        if (p.colour < 0 || static_cast<size_t>(p.colour) >= colour_pictures.size()) continue;
        ColourPictures& pc = colour_pictures[static_cast<size_t>(p.colour)];
        if (pc.prey_images.empty()) continue;
        size_t k = p.size_class < 0 ? 0 : std::min(static_cast<size_t>(p.size_class), pc.prey_images.size() - 1);
        lay(moving_food_batch, *pc.prey_images[k], px, py, p.scale, 1, 0, std::min(1.0, p.fade));
        // The food pass empties the batch next frame only when this is set.
        has_moving_food = true;
    }
}

// The box of points x1 .. x2, y1 .. y2 grown by the n points at xy (x, y
// side by side) as std::min and std::max grow it a point at a time.
static void runBox(const double* xy, int64_t n, double& x1, double& y1, double& x2, double& y2) {
#if defined(__SSE2__)
    __m128d lo = _mm_set_pd(y1, x1), up = _mm_set_pd(y2, x2);
    for (int64_t j = 0; j < n; ++j) {
        __m128d p = _mm_loadu_pd(xy + 2 * j);
        lo = _mm_min_pd(p, lo);  // p < lo ? p : lo, as std::min(lo, p)
        up = _mm_max_pd(p, up);  // p > up ? p : up, as std::max(up, p)
    }
    x1 = lo[0], y1 = lo[1], x2 = up[0], y2 = up[1];
#else
    for (int64_t j = 0; j < n; ++j) {
        x1 = std::min(x1, xy[2 * j]);
        x2 = std::max(x2, xy[2 * j]);
        y1 = std::min(y1, xy[2 * j + 1]);
        y2 = std::max(y2, xy[2 * j + 1]);
    }
#endif
}

void Render::drawSnakes() {
    snake_batch.reset();
    snake_add_batch.reset();

    // Pass 1: which snakes are in view, and their names (under all bodies).
    // The points are read from the tail: the box of those read so far tells
    // where the body walk may stop (view_from), and the first in view ends
    // the reading.
    for (size_t i = world.snakes.size(); i-- > 0;) {
        Snake& s = *world.snakes[i];
        s.in_view = false;
        size_t n = s.points.size();
        s.view_from = static_cast<int64_t>(n);
        double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
        bool boxed = false;  // the box reached the view
        const double* noted = notedPositions(s);
        const double* pxs = s.points.xs();
        const double* pys = s.points.ys();
        const double* pfx = s.points.offsetXs();
        const double* pfy = s.points.offsetYs();
        const ViewRect& view = world.camera.body_view;
        for (size_t j = 0; j < n; ++j) {
            // With the positions noted, a run of points whose box, and the
            // box with it, lie outside the view is taken in one step: none
            // of its points is in view, and the box is the one the points
            // one by one would make (the smaller and the greater of two,
            // a coordinate that is not a number left out alike).
            if (noted && !boxed && j % kWalkRun == 0 && n - j >= static_cast<size_t>(kWalkRun)) {
                double bx1 = x1, by1 = y1, bx2 = x2, by2 = y2;
                runBox(noted + 2 * j, kWalkRun, bx1, by1, bx2, by2);
                if (bx2 < view.x1 || bx1 > view.x2 || by2 < view.y1 || by1 > view.y2) {
                    x1 = bx1, y1 = by1, x2 = bx2, y2 = by2;
                    j += kWalkRun - 1;
                    continue;
                }
            }
            double x, y;
            if (noted) {
                x = noted[2 * j];
                y = noted[2 * j + 1];
            } else {
                x = pxs[j] + pfx[j];
                y = pys[j] + pfy[j];
            }
            if (!boxed) {
                x1 = std::min(x1, x);
                x2 = std::max(x2, x);
                y1 = std::min(y1, y);
                y2 = std::max(y2, y);
                // A coordinate that is not a number fails every test: such
                // a box is taken as reaching the view.
                if (!(x2 < view.x1 || x1 > view.x2 || y2 < view.y1 || y1 > view.y2)) {
                    boxed = true;
                    s.view_from = static_cast<int64_t>(j);
                }
            }
            if (inBodyView(x, y)) {
                s.in_view = true;
                break;
            }
        }
        double x = s.x + s.offset_x, y = s.y + s.offset_y + 30 + 13 * s.scale;
        if (s.name_opacity > 0 && x >= world.camera.body_view.x1 - 100 && x <= world.camera.body_view.x2 + 100 && y >= world.camera.body_view.y1 && y <= world.camera.body_view.y2)
            drawText(s.nick, snake_batch, x, y, 16, static_cast<uint32_t>(s.name_colour), 0.8 * s.name_opacity * (1 - s.death_fade), 1);
    }

    // Pass 2: the snakes in view, older ones first so newer ones lie on top.
    for (size_t i = world.snakes.size(); i-- > 0;) {
        Snake& s = *world.snakes[i];
        if (!s.in_view) continue;
        sampleBody(s);
        drawSnakeQuads(s);
    }
}

// The segments n of a run outside the view, counted in one step (see
// countAwayRun): numbered, marked out of view.
static void skipSegments(std::vector<Segment>& segments, int32_t& segment_count, int64_t n) {
    size_t end = static_cast<size_t>(segment_count) + static_cast<size_t>(n);
    if (segments.size() < end) segments.resize(end);
    for (size_t k = static_cast<size_t>(segment_count); k < end; ++k) segments[k].in_view = false;
    segment_count = static_cast<int32_t>(end);
}

void Render::sampleBody(Snake& s) {
    segment_count = 0;
    auto addSeg = [this](double x, double y, double a) {
        if (static_cast<size_t>(segment_count) == segments.size()) segments.emplace_back();
        Segment& g = segments[static_cast<size_t>(segment_count++)];
        g.x = x;
        g.y = y;
        g.angle = a;
        g.in_view = inBodyView(x, y);
    };
    // A segment of a run outside the view: numbered, never drawn.
    auto skipSeg = [this] {
        if (static_cast<size_t>(segment_count) == segments.size()) segments.emplace_back();
        segments[static_cast<size_t>(segment_count++)].in_view = false;
    };

    // Segment 0 is the head.
    double hx = s.x + s.offset_x, hy = s.y + s.offset_y;
    addSeg(hx, hy, s.heading + s.heading_offset);

    approach(s.separation, s.target_separation, 0.003);
    double sep = s.separation;
    if (!(sep > 0)) return;  // no spacing to lay segments by

    // Phase of the head between points, and the length budget in pieces.
    double c = s.travel + s.travel_offset;
    double cm = std::fmod(c, 0.25);
    if (cm < 0) cm += 0.25;
    if (cm >= 0.25) cm = 0;
    double n = 0.25 - cm;  // (0, 0.25]
    const double ts[4] = {n, n + 0.25, n + 0.5, n + 0.75};
    const double tts[4] = {ts[0] * ts[0], ts[1] * ts[1], ts[2] * ts[2], ts[3] * ts[3]};
    double rl = s.drawn_length + 1 - 0.25 * std::ceil(c / 0.25);

    // The walk: previous sample A, piece start S, previous point L, and the
    // distance r since the last segment.
    double ax = hx, ay = hy, sx = hx, sy = hy, lx = hx, ly = hy, r = 0;
    double ldx = 0, ldy = 0;  // the last step
    bool stepped = false, done = false;
    // The piece laid at point pi lies within the box of points pi .. pi + 2;
    // once every point from pi + 2 down to the tail lies in a box outside the
    // view, no later segment can be in view: the walk ends there (segments
    // are numbered from the head, so those in view are laid as before).
    const int64_t stop = s.view_from - 3;
    // The head's segment, then at most this many laid by the walk.
    const int64_t cap = 1 + kSegmentsPerPoint * (static_cast<int64_t>(s.points.size()) + 1);

    // The points are copied (drawn positions) a run at a time ahead of the
    // walk, the head after the newest. Each run's box (its points and the
    // three before it toward the head, which shape its first piece) tells
    // whether any of its segments can be in view; in a run outside the view
    // the segments are only counted, by the same sums, so the ones after it
    // are placed and numbered as the full walk places them.
    const int64_t np = static_cast<int64_t>(s.points.size());
    const int64_t lowest = std::max<int64_t>(stop + 1, 0);
    if (walk_points.size() < 2 * static_cast<size_t>(np + 1)) walk_points.resize(2 * static_cast<size_t>(np + 1));
    double* xy = walk_points.data();
    xy[2 * np] = hx;
    xy[2 * np + 1] = hy;
    const double* pxs = s.points.xs();
    const double* pys = s.points.ys();
    const double* pfx = s.points.offsetXs();
    const double* pfy = s.points.offsetYs();
    const double* noted = notedPositions(s);
    int64_t run_lo = np;  // the lowest point copied so far
    double run_samples[8 * kWalkRun], run_steps[4 * kWalkRun];  // a run's samples and steps
    bool away = false;    // the current run lies outside the view
    for (int64_t pi = np - 1; pi >= lowest && rl > -0.25; --pi) {
        if (pi < run_lo) {
            int64_t hi = pi;
            run_lo = std::max(lowest, hi - (kWalkRun - 1));
            if (noted) {
                std::copy(noted + 2 * run_lo, noted + 2 * (hi + 1), xy + 2 * run_lo);
            } else {
                for (int64_t j = hi; j >= run_lo; --j) {
                    xy[2 * j] = pxs[j] + pfx[j];
                    xy[2 * j + 1] = pys[j] + pfy[j];
                }
            }
            away = false;
            // A run whose first point is in view touches the view: no box.
            if (body_cull && !inBodyView(xy[2 * hi], xy[2 * hi + 1])) {
                double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY, bad = 0;
                for (int64_t j = run_lo, e = std::min(hi + 3, np); j <= e; ++j) {
                    double x = xy[2 * j], y = xy[2 * j + 1];
                    x1 = std::min(x1, x);
                    x2 = std::max(x2, x);
                    y1 = std::min(y1, y);
                    y2 = std::max(y2, y);
                    bad += (x - x) + (y - y);  // not a number once any is infinite or not a number
                }
                // A unit of room keeps a segment rounded onto the box's edge
                // out of the view too.
                away = bad == 0 && (x2 + 1 < world.camera.body_view.x1 || x1 - 1 > world.camera.body_view.x2 || y2 + 1 < world.camera.body_view.y1 || y1 - 1 > world.camera.body_view.y2);
            }
            // A run whose every point finds the budget at 1 or more has its
            // samples worked out first (see sampleRun), then the distance
            // since the last segment runs through their steps: the same
            // sums in the same order as the walk point by point below.
            const int64_t m = hi - run_lo + 1;
            if (walk_runs && rl >= static_cast<double>(m)) {
                BodyWalkState w{ax, ay, sx, sy, lx, ly, r, rl, ldx, ldy, stepped};
#if defined(KRIDDLE_WIDE_SAMPLES)
                if (wideSamples()) {
                    sampleRunWide(xy, hi, run_lo, ts, tts, world.tables.cell_distances, w, run_samples, run_steps);
                } else
#endif
                {
                    sampleRun(xy, hi, run_lo, ts, tts, world.tables.cell_distances, w, run_samples, run_steps);
                }
                const int64_t steps = 4 * m;
                double pax = ax, pay = ay;  // the previous sample
                if (away) {
                    // Outside the view the segments are only counted.
                    int64_t laid = 0;
                    const int64_t room = cap - segment_count;
                    for (int64_t k = 0; k < steps; ++k) {
                        double d = run_steps[k];
                        if (r + d < sep) {
                            r += d;
                            continue;
                        }
                        double at = sep - r, last = 0;
                        while (at <= d && laid < room) {
                            ++laid;
                            last = at;
                            at += sep;
                        }
                        if (laid >= room && at <= d) {
                            double qx = run_samples[2 * k], qy = run_samples[2 * k + 1];
                            if (k > 0) pax = run_samples[2 * k - 2], pay = run_samples[2 * k - 1];
                            double dx = qx - pax, dy = qy - pay;
                            ax = pax + dx * last / d;
                            ay = pay + dy * last / d;
                            ldx = dx;
                            ldy = dy;
                            stepped = true;
                            done = true;
                            break;
                        }
                        r = d - last;
                    }
                    skipSegments(segments, segment_count, laid);
                } else {
                    for (int64_t k = 0; k < steps; ++k) {
                        double d = run_steps[k];
                        double qx = run_samples[2 * k], qy = run_samples[2 * k + 1];
                        if (r + d < sep) {
                            r += d;
                        } else {
                            double dx = qx - pax, dy = qy - pay;
                            double at = sep - r, last = 0;
                            double a = stepDir(world.tables.atan_grid, dx, dy);
                            while (at <= d && segment_count < cap) {
                                addSeg(pax + dx * at / d, pay + dy * at / d, a);
                                last = at;
                                at += sep;
                            }
                            if (segment_count >= cap && at <= d) {
                                ax = pax + dx * last / d;
                                ay = pay + dy * last / d;
                                ldx = dx;
                                ldy = dy;
                                stepped = true;
                                done = true;
                                break;
                            }
                            r = d - last;
                        }
                        pax = qx;
                        pay = qy;
                    }
                }
                if (done) break;
                ax = w.ax, ay = w.ay, sx = w.sx, sy = w.sy, lx = w.lx, ly = w.ly;
                ldx = w.ldx, ldy = w.ldy, stepped = true;
                rl -= static_cast<double>(m);
                pi = run_lo;
                continue;
            }
        }
        double px = xy[2 * pi], py = xy[2 * pi + 1];
        // The piece: the quadratic curve from S to M, the midpoint of P and
        // L, with L as its control point.
        double mx = (px + lx) / 2, my = (py + ly) / 2;
        // Q(t) = S + 2 (L - S) t + (S - 2 L + M) t^2, the same point as
        // I + (J - I) t with I = S + (L - S) t and J = L + (M - L) t.
        double bx = 2 * (lx - sx), by = 2 * (ly - sy);
        double cx = sx - 2 * lx + mx, cy = sy - 2 * ly + my;
        for (int q = 0; q < 4; ++q) {
            double t = ts[q], t2 = tts[q];
            double qx = sx + bx * t + cx * t2, qy = sy + by * t + cy * t2;
            if (rl < 0) {
                // Past the end of the budget: pull the sample back toward A.
                double f = 1 + rl / 0.25;
                qx = ax + (qx - ax) * f;
                qy = ay + (qy - ay) * f;
            }
            double dx = qx - ax, dy = qy - ay;
            double d = stepDist(world.tables.cell_distances, dx, dy);
            if (r + d < sep) {
                r += d;
            } else {
                double at = sep - r, last = 0;
                if (!away) {
                    double a = stepDir(world.tables.atan_grid, dx, dy);
                    while (at <= d && segment_count < cap) {
                        addSeg(ax + dx * at / d, ay + dy * at / d, a);
                        last = at;
                        at += sep;
                    }
                } else {
                    while (at <= d && segment_count < cap) {
                        skipSeg();
                        last = at;
                        at += sep;
                    }
                }
                if (segment_count >= cap && at <= d) {
                    // The walk's share is used up: the tail tip goes on
                    // the last segment laid.
                    ax += dx * last / d;
                    ay += dy * last / d;
                    ldx = dx;
                    ldy = dy;
                    stepped = true;
                    done = true;
                    break;
                }
                r = d - last;
            }
            ldx = dx;
            ldy = dy;
            stepped = true;
            ax = qx;
            ay = qy;
            if (rl < 1) {
                rl -= 0.25;
                if (rl <= -0.25) {
                    done = true;
                    break;
                }
            }
        }
        if (done) break;
        if (rl >= 1) rl -= 1;
        sx = mx;
        sy = my;
        lx = px;
        ly = py;
    }
    // The tail tip.
    addSeg(ax, ay, stepped ? stepDir(world.tables.atan_grid, ldx, ldy) : s.heading + s.heading_offset);
}

void Render::drawSnakeQuads(Snake& s) {
    double b = 29 * s.scale / 64;
    double life = s.birth_fade * (1 - s.death_fade);
    double aa = life * life;
    bool boosting = s.drawn_speed > s.glow_start_speed;
    double om = 0, shadow = 1;
    if (boosting) {
        // Boosting means tsp > ssp, so the share is never 0 / 0.
        om = life * std::clamp((s.drawn_speed - s.glow_base_speed) / (s.full_glow_speed - s.glow_base_speed), 0.0, 1.0);
        shadow = 1 - om;
    }
    double am = aa * shadow;
    auto glowImage = [&](int32_t cv) -> gfx::Image* {
        if (cv < 0 || static_cast<size_t>(cv) >= body_glow_images.size()) return nullptr;
        return body_glow_images[static_cast<size_t>(cv)].get();
    };

    // What the passes lay, worked out once for the snake: the shadow and
    // its tints, and per entry of the skin pattern its body picture at
    // opacity aa (a missing picture lays nothing).
    const QuadForm shade_form = formOf(shadow_image);
    const TurnedForm shade = turnedForm(shade_form, b, 1, 0);  // shadows are never turned
    uint32_t shade_under[9], shade_over[9];
    for (int k = 0; k < 9; ++k) {
        shade_under[k] = tintOf(shade_form.rgb, am * 0.4 * (1 - k / 9.0));
        shade_over[k] = tintOf(shade_form.rgb, am * 0.4 * k / 9);
    }
    const uint32_t shade_full = tintOf(shade_form.rgb, am * 0.4);
    constexpr int32_t kForms = 64;  // longer patterns look each picture up
    QuadForm body[kForms];
    uint32_t body_col[kForms];
    bool body_has[kForms];
    const int32_t pattern = s.pattern && s.pattern_length > 0 ? s.pattern_length : 0;
    auto bodyImage = [&](int32_t k) -> gfx::Image* {
        int32_t cv = (*s.pattern)[static_cast<size_t>(k)];
        if (cv < 0 || static_cast<size_t>(cv) >= body_images.size()) return nullptr;
        return body_images[static_cast<size_t>(cv)].get();
    };
    for (int32_t k = 0; k < std::min(pattern, kForms); ++k) {
        gfx::Image* img = bodyImage(k);
        body_has[k] = img != nullptr;
        if (img) {
            body[k] = formOf(*img);
            body_col[k] = tintOf(body[k].rgb, aa);
        }
    }

    {
        QuadWriter w(snake_batch);

        // 1. Shadows under the head, fading out over the first nine segments.
        for (int32_t j = std::min(8, segment_count - 1); j >= 0; --j) {
            const Segment& g = segments[static_cast<size_t>(j)];
            if (g.in_view) w.put(shade, g.x, g.y, shade_under[j]);
        }

        // 2. Body, tail first; each shadow just before the body two segments back.
        int32_t pk = pattern > 0 && segment_count > 0 ? (segment_count - 1) % pattern : 0;  // (j mod rbl)
        for (int32_t j = segment_count - 1; j >= 0; --j) {
            if (j >= 2) {
                int32_t k = j - 2;
                const Segment& g = segments[static_cast<size_t>(k)];
                if (g.in_view) w.put(shade, g.x, g.y, k < 9 ? shade_over[k] : shade_full);
            }
            const Segment& g = segments[static_cast<size_t>(j)];
            int32_t k = pk;
            if (pattern > 0 && --pk < 0) pk = pattern - 1;
            if (!g.in_view || pattern == 0) continue;
            size_t ka = static_cast<size_t>(angleIndex(g.angle));
            if (k < kForms) {
                if (body_has[k]) w.put(body[k], g.x, g.y, b, world.tables.cosines[ka], world.tables.sines[ka], body_col[k]);
            } else if (gfx::Image* img = bodyImage(k)) {
                w.put(formOf(*img), g.x, g.y, b, world.tables.cosines[ka], world.tables.sines[ka], tintOf(img->color, aa));
            }
        }
        w.done();
    }

    // 3. Boost glow, rippling along the body with the glow phase.
    if (boosting && pattern > 0) {
        QuadWriter w(snake_add_batch);
        for (int32_t j = segment_count - 1; j >= 0; --j) {
            if (j % 3 != 0) continue;
            const Segment& g = segments[static_cast<size_t>(j)];
            if (!g.in_view) continue;
            gfx::Image* img = glowImage((*s.pattern)[static_cast<size_t>(j % s.pattern_length)]);
            if (!img) continue;
            double ripple = 0.5 + 0.5 * world.tables.cosines[static_cast<size_t>(angleIndex(j / 4.0 - s.glow_phase))];
            w.put(formOf(*img), g.x, g.y, 1.5 * b, 1, 0, tintOf(img->color, aa * om * ripple));
        }
        w.done();
    }

    // 4. Death glow, pulsing five times while the snake fades.
    if (s.dead) {
        double f = (0.3 + 0.3 * std::fabs(std::sin(5 * kPi * s.death_fade))) * std::sin(kPi * s.death_fade);
        if (gfx::Image* img = glowImage(s.colour)) {
            const QuadForm glow = formOf(*img);
            QuadWriter w(snake_add_batch);
            for (int32_t j = segment_count - 1; j >= 0; --j) {
                if (j % 3 != 0) continue;
                const Segment& g = segments[static_cast<size_t>(j)];
                if (!g.in_view) continue;
                size_t ka = static_cast<size_t>(angleIndex(g.angle));
                w.put(glow, g.x, g.y, b, world.tables.cosines[ka], world.tables.sines[ka],
                      tintOf(glow.rgb, f * (0.6 + 0.4 * std::cos(j / 4.0 - 15 * s.death_fade))));
            }
            w.done();
        }
    }

    // 5. Eyes: whites either side of the head's axis, then the pupils
    //    looking along (rex, rey). The disc is never rotated.
    double hx = s.x + s.offset_x, hy = s.y + s.offset_y;
    size_t ke = static_cast<size_t>(angleIndex(s.head_angle));
    size_t kl = static_cast<size_t>(angleIndex(s.head_angle - kPi / 2));
    size_t kr = static_cast<size_t>(angleIndex(s.head_angle + kPi / 2));
    double ux = world.tables.cosines[ke], uy = world.tables.sines[ke];
    double lftx = world.tables.cosines[kl], lfty = world.tables.sines[kl], rgtx = world.tables.cosines[kr], rgty = world.tables.sines[kr];
    double eye_w = eye_image.tex.w > 0 ? eye_image.tex.w : 32;
    double sc = s.scale;
    // The disc is tinted white, then black: the one image serves all four.
    eye_image.color = static_cast<uint32_t>(s.eye_colour) & 0xffffff;
    double wx = hx + ux * 6 * sc, wy = hy + uy * 6 * sc, side = 6 * sc + 0.5;
    lay(snake_batch, eye_image, wx + lftx * side, wy + lfty * side, 12 * sc / eye_w, 1, 0, 0.75 * aa);
    lay(snake_batch, eye_image, wx + rgtx * side, wy + rgty * side, 12 * sc / eye_w, 1, 0, 0.75 * aa);
    eye_image.color = static_cast<uint32_t>(s.pupil_colour) & 0xffffff;
    double px = hx + ux * (6 * sc + 0.5) + s.pupil_x * sc, py = hy + uy * (6 * sc + 0.5) + s.pupil_y * sc;
    lay(snake_batch, eye_image, px + lftx * 6 * sc, py + lfty * 6 * sc, 7 * sc / eye_w, 1, 0, s.pupil_opacity * aa);
    lay(snake_batch, eye_image, px + rgtx * 6 * sc, py + rgty * 6 * sc, 7 * sc / eye_w, 1, 0, s.pupil_opacity * aa);
}

void Render::drawBorder() {
    if (!(std::fabs(world.arena_radius - world.camera.distance) < 4000) || !(world.arena_radius > 0)) return;
    // 41 blocks either side of the view's direction, overlapping into one
    // dark red band that reaches 1200 units outward from the edge.
    for (int j = -2000; j <= 2000; j += 100) {
        double a = world.camera.angle + j / world.arena_radius;
        double cs = std::cos(a), sn = std::sin(a);
        lay(snake_batch, border_image, world.arena_radius + cs * world.arena_edge, world.arena_radius + sn * world.arena_edge, 20, cs, sn, 1);
    }
}
