// Buttons: every tappable control of the screens. A button takes a touch
// through its touch region, a rectangle refreshed at every touch begin from
// its picture's bounds; it darkens while pressed and clicks when the touch
// ends on it.
#include <algorithm>
#include <cmath>

#include "audio/audio.hpp"
#include "core/clock.hpp"
#include "input/input.hpp"
#include "platform/canvas.hpp"
#include "platform/platform.hpp"

namespace {

// (x, y) -> (a x + c y + tx, b x + d y + ty), as the display list draws.
struct Xf {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Xf of(const gfx::Node& n) {
        double cs = std::cos(n.rotation), sn = std::sin(n.rotation);
        return {cs * n.scale_x, sn * n.scale_x, -sn * n.scale_y, cs * n.scale_y, n.x, n.y};
    }
    Xf then(const Xf& o) const {
        return {o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d, o.b * c + o.d * d,
                o.a * tx + o.c * ty + o.tx, o.b * tx + o.d * ty + o.ty};
    }
};

struct Box {
    bool any = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    void add(const Xf& m, double x, double y) {
        double px = m.a * x + m.c * y + m.tx, py = m.b * x + m.d * y + m.ty;
        if (!any) {
            x1 = x2 = px;
            y1 = y2 = py;
            any = true;
            return;
        }
        x1 = std::min(x1, px);
        x2 = std::max(x2, px);
        y1 = std::min(y1, py);
        y2 = std::max(y2, py);
    }
};

// Bounds of `n` and everything under it, through `m` (n's own transform
// included).
void nodeBox(const gfx::Node& n, const Xf& m, Box& box) {
    switch (n.kind) {
        case gfx::NodeKind::image: {
            auto& img = static_cast<const gfx::Image&>(n);
            if (img.tex.w <= 0 || img.tex.h <= 0) return;
            double x0 = -img.pivot_x, y0 = -img.pivot_y;
            double x1 = img.tex.w - img.pivot_x, y1 = img.tex.h - img.pivot_y;
            box.add(m, x0, y0);
            box.add(m, x1, y0);
            box.add(m, x1, y1);
            box.add(m, x0, y1);
            break;
        }
        case gfx::NodeKind::batch: {
            auto& b = static_cast<const gfx::Batch&>(n);
            size_t nv = std::min(b.verts.size(), b.quad_count * 4);
            for (size_t i = 0; i < nv; ++i) box.add(m, b.verts[i].x, b.verts[i].y);
            break;
        }
        case gfx::NodeKind::layer:
            for (const gfx::Node* c : static_cast<const gfx::Layer&>(n).children) nodeBox(*c, Xf::of(*c).then(m), box);
            break;
    }
}

// Tint channel for brightness brightness: brightness x 256 to the nearest whole, within 0..255.
uint32_t tintOf(double brightness) {
    long v = std::lround(brightness * 256);
    uint32_t c = static_cast<uint32_t>(std::clamp<long>(v, 0, 255));
    return (c << 16) | (c << 8) | c;
}

void tintNode(gfx::Node& n, uint32_t col) {
    if (n.kind == gfx::NodeKind::image) {
        static_cast<gfx::Image&>(n).color = col;
    } else if (n.kind == gfx::NodeKind::layer) {
        for (gfx::Node* c : static_cast<gfx::Layer&>(n).children) tintNode(*c, col);
    }
}

bool within(const TouchRegion& r, double x, double y) {
    return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;  // edges count
}

// A rounded rectangle whose corners are quarter circles of `pts` points each.
canvas::Path pillPath(double x, double y, double w, double h, double r, int pts) {
    canvas::Path p;
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    struct Corner { double cx, cy, a0; };
    const Corner corners[4] = {{x + w - r, y + r, -M_PI / 2}, {x + w - r, y + h - r, 0},
                               {x + r, y + h - r, M_PI / 2}, {x + r, y + r, M_PI}};
    bool first = true;
    for (const Corner& c : corners) {
        for (int i = 0; i < pts; ++i) {
            double a = c.a0 + (M_PI / 2) * i / (pts - 1);
            double px = c.cx + r * std::cos(a), py = c.cy + r * std::sin(a);
            if (first) {
                p.moveTo(px, py);
                first = false;
            } else {
                p.lineTo(px, py);
            }
        }
    }
    p.closePath();
    return p;
}

// A drop shadow under the picture: its alpha blurred `blur` pixels wide in
// `quality` box passes, times `strength`, in `rgb` at `alpha`, moved
// `distance` pixels along `angle` degrees.
void dropShadow(canvas::Picture& pic, double distance, double angle, uint32_t rgb, double alpha, double blur,
                double strength, int quality) {
    canvas::Picture shadow = pic.copy();
    shadow.colorTransform(0, 0, 0, 1, (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, 0);
    shadow.blur(blur, quality);
    shadow.colorTransform(1, 1, 1, std::min(1.0, strength) * alpha, 0, 0, 0, 0);
    double rad = angle * M_PI / 180;
    canvas::Picture out(pic.width(), pic.height());
    out.draw(shadow, canvas::Matrix::translate(distance * std::cos(rad), distance * std::sin(rad)), 1, true);
    out.draw(pic, {}, 1, false);
    pic = std::move(out);
}

}  // namespace

void Input::addButton(Button& b) {
    buttons.push_back(&b);
    b.brightness = b.target_brightness = 1;
    if (!(b.touch_padding >= 0)) b.touch_padding = 0;
    if (!b.clicked) b.clicked = [] {};
}

void Input::makeTextButton(Button& b, gfx::Layer& layer, const std::string& text, uint32_t text_colour,
                       double text_size, uint32_t top_colour, uint32_t bottom_colour, double height,
                       double side_space, double text_offset) {
    b.holder_store = std::make_unique<gfx::Layer>();
    b.container_store = std::make_unique<gfx::Layer>();
    b.label_store = std::make_unique<gfx::Batch>();
    b.pill_store = std::make_unique<gfx::Image>();
    b.pill_texture = std::make_unique<gfx::Texture>();
    b.holder = b.holder_store.get();
    b.label = b.label_store.get();
    b.pill = b.pill_store.get();

    // 1. The label, centred on (0, 0).
    LabelSize ts = events.draw_label(text, *b.label, text_size, text_colour);

    // 2. The pill at double size with a 20-pixel margin, its ends nearly
    //    half circles.
    double tw = std::ceil(ts.w + side_space);
    int pw = static_cast<int>(2 * tw + 40), ph = static_cast<int>(2 * height + 40);
    canvas::Picture pic(pw, ph);
    canvas::Path pill = pillPath(20, 20, 2 * tw, 2 * height, height - 2, 33);
    // 3. Top colour at the pill's top, bottom colour 40 pixels below its bottom.
    pic.fill(pill, canvas::Paint::linearGradient(0, 20, 0, 20 + 2 * height + 40,
                                                 {{0, top_colour, 1}, {1, bottom_colour, 1}}));
    // 4. A soft shadow straight down.
    dropShadow(pic, 4, 90, 0x000000, 0.5, 16, 1, 3);

    // 5. Its own texture, shown centred at half size in the container.
    gfx::Texture& tex = *b.pill_texture;
    tex.w = pic.width();
    tex.h = pic.height();
    pic.toRGBA(tex.rgba);
    b.pill->tex = gfx::SubTexture{&tex, 0, 0, static_cast<float>(tex.w), static_cast<float>(tex.h)};
    b.pill->alignPivotCenter();
    b.pill->setScale(0.5f);
    b.container_store->addChild(b.pill);
    b.picture = b.container_store.get();
    b.colorable = {b.pill};

    // 6. The holder: the pill's container, then the label.
    b.holder->addChild(b.container_store.get());
    b.holder->addChild(b.label);
    b.label->y = static_cast<float>(-ts.h / 2 + text_offset);
    layer.addChild(b.holder);
    b.layer = &layer;

    addButton(b);
}

void showButtonLook(Button& b) {
    double dim = b.disabled && b.dims ? kDisabledButtonAlpha : 1;
    if (b.holder) {
        if (b.container_store) b.container_store->alpha = static_cast<float>(dim);
        if (b.label) b.label->alpha = static_cast<float>(dim);
        b.holder->alpha = static_cast<float>(b.alpha);
    } else if (b.picture) {
        b.picture->alpha = static_cast<float>(b.alpha * dim);
    }
}

void Input::enable(Button& b) {
    b.disabled = false;
    showButtonLook(b);
}

void Input::disable(Button& b) {
    if (b.disabled) return;
    b.disabled = true;
    showButtonLook(b);
    clearTouchRegion(b);
    // A press under way can no longer end on it: let it go, so the button
    // brightens back instead of staying dark until its next press.
    if (b.down) {
        b.down = false;
        b.target_brightness = 1;
    }
}

void Input::setTouchRegion(Button& b, double x1, double y1, double x2, double y2) {
    for (TouchRegion& r : touch_regions) {
        if (r.button == &b) {
            r.x1 = x1;
            r.y1 = y1;
            r.x2 = x2;
            r.y2 = y2;
            return;
        }
    }
    TouchRegion r;
    r.button = &b;
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    touch_regions.push_back(r);
}

void Input::clearTouchRegion(Button& b) {
    touch_regions.erase(std::remove_if(touch_regions.begin(), touch_regions.end(),
                                       [&](const TouchRegion& r) { return r.button == &b; }),
                        touch_regions.end());
}

bool Input::buttonBounds(const Button& b, double& x1, double& y1, double& x2, double& y2) const {
    if (!b.picture) return false;
    // Up through the parents to the root, whose own scale turns game units
    // into stage pixels: what is left is game units from the top-left.
    Xf m = Xf::of(*b.picture);
    const gfx::Layer* root = &platform_.root();
    for (const gfx::Layer* p = b.picture->parent; p && p != root; p = p->parent) m = m.then(Xf::of(*p));
    Box box;
    nodeBox(*b.picture, m, box);
    if (!box.any) return false;
    double pad = b.touch_padding;
    x1 = box.x1 - pad;
    y1 = box.y1 - pad;
    x2 = box.x2 + pad;
    y2 = box.y2 + pad;
    return true;
}

bool Input::buttonShown(const Button& b) const {
    if (!b.picture) return false;
    const gfx::Layer* root = &platform_.root();
    for (const gfx::Node* n = b.picture; n && n != root; n = n->parent) {
        if (!n->visible || !(n->alpha > 0)) return false;
    }
    return true;
}

bool Input::buttonsTouchBegin(int64_t id, double x, double y) {
    for (size_t i = buttons.size(); i-- > 0;) {
        Button& b = *buttons[i];
        if (b.disabled) {
            clearTouchRegion(b);  // set disabled by hand: no region either
            continue;
        }
        double x1, y1, x2, y2;
        if (buttonBounds(b, x1, y1, x2, y2)) {
            setTouchRegion(b, x1, y1, x2, y2);
        } else {
            clearTouchRegion(b);  // nothing to show, nothing to touch
        }
    }
    for (size_t i = touch_regions.size(); i-- > 0;) {
        TouchRegion& r = touch_regions[i];
        if (!within(r, x, y)) continue;
        r.has_touch = true;
        r.touch_id = id;
        r.inside = true;
        pressDown(*r.button, r);
        return true;
    }
    return false;
}

void Input::buttonsTouchMove(int64_t id, double x, double y) {
    for (TouchRegion& r : touch_regions) {
        if (!r.has_touch || r.touch_id != id) continue;
        r.inside = within(r, x, y);
        pressMove(*r.button, r);
    }
}

bool Input::buttonsTouchEnd(int64_t id, double x, double y) {
    for (size_t i = touch_regions.size(); i-- > 0;) {
        TouchRegion& r = touch_regions[i];
        if (!r.has_touch || r.touch_id != id) continue;
        // The touch is over: its id may come again for a new touch.
        r.has_touch = false;
        if (within(r, x, y)) {
            // The click may disable the button and so remove this region:
            // the region is left clear and the button sees a copy inside.
            TouchRegion at = r;
            at.inside = true;
            r.inside = false;
            pressUp(*at.button, at);
            return true;
        }
        r.inside = false;
        pressUp(*r.button, r);
    }
    return false;
}

void Input::pressDown(Button& b, TouchRegion& r) {
    (void)r;
    if (b.disabled || b.down) return;
    b.down = true;
    b.target_brightness = 0.4;
    if (std::find(tinting_buttons.begin(), tinting_buttons.end(), &b) == tinting_buttons.end()) tinting_buttons.push_back(&b);
}

void Input::pressMove(Button& b, TouchRegion& r) {
    if (!b.down) return;
    b.target_brightness = r.inside ? 0.4 : 1;  // shows whether letting go here would click
}

void Input::pressUp(Button& b, TouchRegion& r) {
    if (!b.down) return;
    b.down = false;
    b.target_brightness = 1;
    if (!r.inside) return;
    b.brightness = 0.4;  // a flash on the click, brightening back
    if (std::find(tinting_buttons.begin(), tinting_buttons.end(), &b) == tinting_buttons.end()) tinting_buttons.push_back(&b);
    audio_.play(sound_click, 1, 0.5);
    if (b.clicked) b.clicked();
}

void Input::tintButtons() {
    double step = clock_.frame_ticks / 40;
    for (size_t i = tinting_buttons.size(); i-- > 0;) {
        Button& b = *tinting_buttons[i];
        if (b.brightness < b.target_brightness) {
            b.brightness = std::min(b.target_brightness, b.brightness + step);
        } else if (b.brightness > b.target_brightness) {
            b.brightness = std::max(b.target_brightness, b.brightness - step);
        }
        uint32_t col = tintOf(b.brightness);
        if (!b.colorable.empty()) {
            for (gfx::Image* img : b.colorable) img->color = col;
        } else if (b.picture) {
            tintNode(*b.picture, col);
        }
        if (!b.down && b.brightness == 1) tinting_buttons.erase(tinting_buttons.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
