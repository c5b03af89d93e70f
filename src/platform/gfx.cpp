/*
 * Links display nodes into a tree, flattens images into batch quads, and measures what a frame
 * would draw. Layers and nodes point at each other without ownership, so adding, removing and
 * destroying keep both sides in step. Adding an image and baking a layer meet in one append
 * routine, which transforms the corners on the CPU and bumps the batch version that tells the
 * renderer to resend vertices. The opaque rectangle search stands apart and reads only raw texels.
 */
#include "platform/gfx.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace gfx {

TexelRect opaqueCore(int w, int h, const uint8_t* rgba, int margin) {
    TexelRect out;
    if (w <= 0 || h <= 0 || !rgba) return out;
    int cx = w / 2, cy = h / 2;
    auto opaque = [&](int x, int y) { return rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 + 3] == 255; };
    if (!opaque(cx, cy)) return out;
    // Each row's run of opaque texels through the centre column, for the
    // rows whose centre texel is opaque and joined to the centre row.
    std::vector<int> left(static_cast<size_t>(h)), right(static_cast<size_t>(h));
    int top = cy, bottom = cy + 1;
    auto run = [&](int y) {
        int l = cx, r = cx + 1;
        while (l > 0 && opaque(l - 1, y)) --l;
        while (r < w && opaque(r, y)) ++r;
        left[static_cast<size_t>(y)] = l;
        right[static_cast<size_t>(y)] = r;
    };
    while (top > 0 && opaque(cx, top - 1)) --top;
    while (bottom < h && opaque(cx, bottom)) ++bottom;
    for (int y = top; y < bottom; ++y) run(y);
    // Grow from the centre row one row at a time.
    int y0 = cy, y1 = cy + 1, l = left[static_cast<size_t>(cy)], r = right[static_cast<size_t>(cy)];
    long best = -1;
    while (true) {
        // Both sides are tested below because two negative ones would multiply to a positive area.
        // An all-opaque 8 x 6 picture with margin 2 first fits at five rows, area 4, and ends at
        // (2, 2)-(6, 4), area 8.
        long area = static_cast<long>(r - l - 2 * margin) * (y1 - y0 - 2 * margin);
        if (r - l > 2 * margin && y1 - y0 > 2 * margin && area > best) {
            best = area;
            out = {l + margin, y0 + margin, r - margin, y1 - margin};
        }
        // Width left after taking the next row, or -1 when that side has none. Each run holds the
        // centre column, so growth stops only when both sides are used up.
        int up = y0 > top ? std::min(r, right[static_cast<size_t>(y0 - 1)]) - std::max(l, left[static_cast<size_t>(y0 - 1)]) : -1;
        int down = y1 < bottom ? std::min(r, right[static_cast<size_t>(y1)]) - std::max(l, left[static_cast<size_t>(y1)]) : -1;
        if (up <= 0 && down <= 0) break;
        int y = up >= down ? --y0 : y1++;
        l = std::max(l, left[static_cast<size_t>(y)]);
        r = std::min(r, right[static_cast<size_t>(y)]);
    }
    return out;
}

Node::~Node() { removeFromParent(); }

void Node::removeFromParent() {
    if (parent) parent->removeChild(this);
}

// Children outlive the layer, so their parent is cleared here; otherwise a child's own destructor
// would call into a dead layer.
Layer::~Layer() {
    for (Node* c : children) c->parent = nullptr;
    children.clear();
}

void Layer::addChild(Node* n) { addChildAt(n, children.size()); }

void Layer::addChildAt(Node* n, size_t index) {
    if (!n || n == this) return;
    n->removeFromParent();
    // Clamped after the removal, which may have shortened this same list: re-adding A to A, B, C
    // asks for index 3, gets 2 and gives B, C, A.
    index = std::min(index, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), n);
    n->parent = this;
}

void Layer::removeChild(Node* n) {
    auto it = std::find(children.begin(), children.end(), n);
    if (it == children.end()) return;
    children.erase(it);
    n->parent = nullptr;
}

namespace {

// Premultiplies the tint: 0xff8000 at alpha 0.5 gives r 128, g 64, b 0, a 128, packed as
// 0x80004080.
uint32_t packColor(uint32_t rgb, float alpha) {
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    auto ch = [&](uint32_t c) { return static_cast<uint32_t>(std::lround(c * alpha)); };
    uint32_t r = ch((rgb >> 16) & 255), g = ch((rgb >> 8) & 255), b = ch(rgb & 255);
    uint32_t a = static_cast<uint32_t>(std::lround(alpha * 255));
    return r | (g << 8) | (b << 16) | (a << 24);
}

// A 2D affine map: (x, y) -> (a x + c y + tx, b x + d y + ty).
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    // Scales first, then rotates, then moves to the node's position; the pivot is left to
    // appendQuad.
    static Affine of(const Node& n) {
        float cs = std::cos(n.rotation), sn = std::sin(n.rotation);
        return {cs * n.scale_x, sn * n.scale_x, -sn * n.scale_y, cs * n.scale_y, n.x, n.y};
    }
    Affine then(const Affine& o) const {  // apply this, then o
        return {o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d, o.b * c + o.d * d,
                o.a * tx + o.c * ty + o.tx, o.b * tx + o.d * ty + o.ty};
    }
    void map(float x, float y, float& ox, float& oy) const {
        ox = a * x + c * y + tx;
        oy = b * x + d * y + ty;
    }
};

void appendQuad(Batch& b, const Image& img, const Affine& m, float alpha) {
    const SubTexture& st = img.tex;
    if (!b.texture) b.texture = st.tex;
    float tw = st.tex && st.tex->w ? static_cast<float>(st.tex->w) : 1.f;
    float th = st.tex && st.tex->h ? static_cast<float>(st.tex->h) : 1.f;
    float u0 = st.x / tw, v0 = st.y / th, u1 = (st.x + st.w) / tw, v1 = (st.y + st.h) / th;
    float x0 = -img.pivot_x, y0 = -img.pivot_y, x1 = st.w - img.pivot_x, y1 = st.h - img.pivot_y;
    uint32_t col = packColor(img.color, alpha);
    size_t at = b.quad_count * 4;
    // Grows only past the largest size so far; after a reset the old vertices are overwritten in
    // place.
    if (b.verts.size() < at + 4) b.verts.resize(at + 4);
    Vertex* v = &b.verts[at];
    // Corners run clockwise from the top left, the order the renderer's shared index pattern
    // expects.
    m.map(x0, y0, v[0].x, v[0].y);
    m.map(x1, y0, v[1].x, v[1].y);
    m.map(x1, y1, v[2].x, v[2].y);
    m.map(x0, y1, v[3].x, v[3].y);
    v[0].u = u0; v[0].v = v0;
    v[1].u = u1; v[1].v = v0;
    v[2].u = u1; v[2].v = v1;
    v[3].u = u0; v[3].v = v1;
    for (int i = 0; i < 4; ++i) v[i].rgba = col;
    ++b.quad_count;
    ++b.version;
}

// Opacity multiplies down the tree. Hidden nodes drop their whole subtree, and nested batches are
// passed over.
void bakeInto(const Layer& layer, const Affine& m, float alpha, Batch& out) {
    for (const Node* n : layer.children) {
        if (!n->visible) continue;
        Affine mm = Affine::of(*n).then(m);
        if (n->kind == NodeKind::layer) {
            bakeInto(static_cast<const Layer&>(*n), mm, alpha * n->alpha, out);
        } else if (n->kind == NodeKind::image) {
            appendQuad(out, static_cast<const Image&>(*n), mm, alpha * n->alpha);
        }
    }
}

// Counts one call per image or non-empty batch; the renderer can issue more when it splits one.
void countInto(const Node& n, DrawStats& s) {
    if (!n.visible || n.alpha <= 0) return;
    switch (n.kind) {
        case NodeKind::layer:
            for (const Node* c : static_cast<const Layer&>(n).children) countInto(*c, s);
            break;
        case NodeKind::image:
            s.draw_calls++;
            s.quads++;
            break;
        case NodeKind::batch: {
            auto& b = static_cast<const Batch&>(n);
            if (b.quad_count) {
                s.draw_calls++;
                s.quads += b.quad_count;
            }
            break;
        }
    }
}

}  // namespace

// Starts at 1 and is atomic, so batches made on different threads still get distinct keys.
uint64_t Batch::nextSerial() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

void Batch::addImage(const Image& img) { addImage(img, img.alpha); }

void Batch::addImage(const Image& img, float a) { appendQuad(*this, img, Affine::of(img), a); }

void Batch::reset() {
    // Resetting an empty batch changes nothing, so its version stays.
    if (quad_count) ++version;
    quad_count = 0;
}

// The layer's own opacity and visibility are ignored too. The batch keeps a texture it already
// has.
void bakeLayer(const Layer& layer, Batch& out) {
    out.reset();
    out.is_static = true;
    bakeInto(layer, Affine{}, 1.f, out);
}

DrawStats countDraws(const Node& root) {
    DrawStats s;
    countInto(root, s);
    return s;
}

}  // namespace gfx
