// CPU pictures in the browser: the vector drawing and the text go through
// the browser's own Canvas 2D (one offscreen canvas per picture), the
// filters and pixel work through canvas_common.cpp on a copy of the pixels
// in wasm memory, and PNGs are decoded with stb_image.
//
// A picture's pixels live on two sides: the canvas (for drawing) and the
// wasm copy (for pixel work and texture upload). Each side is brought up
// to date only when the other one changed and it is needed, so a run of
// drawing calls, or of pixel edits, costs one copy at its end. Canvas
// pixels are straight RGBA bytes; ours are premultiplied 0xAARRGGBB words.
#include <emscripten.h>
#include <emscripten/em_js.h>
#include <stb_image.h>

#include <algorithm>
#include <cstring>

#include "platform/canvas.hpp"
#include "platform/canvas_pixels.hpp"

// ---- the browser side ---------------------------------------------------------

// Canvases by id (0 is none); fonts by id, each a FontFace of its own family.
EM_JS(void, canvas_setup, (), {
    if (Module.kriddleCanvas) return;
    Module.kriddleCanvas = {canvases: [null], free: [], fonts: [null], ready: []};
    Module.kriddleCanvas.make = function(w, h) {
        var c;
        if (typeof OffscreenCanvas !== 'undefined') c = new OffscreenCanvas(w, h);
        else { c = document.createElement('canvas'); c.width = w; c.height = h; }
        var ctx = c.getContext('2d', {willReadFrequently: true});
        return {c: c, ctx: ctx};
    };
    Module.kriddleCanvas.color = function(rgb, a) {
        return 'rgba(' + ((rgb >> 16) & 255) + ',' + ((rgb >> 8) & 255) + ',' + (rgb & 255) + ',' + a + ')';
    };
    // [kind, rgb, alpha, x0, y0, r0, x1, y1, r1, nstops, (at, rgb, alpha) ...]
    Module.kriddleCanvas.paint = function(ctx, p) {
        var d = HEAPF64, i = p >> 3;
        var kind = d[i];
        if (kind == 0) return Module.kriddleCanvas.color(d[i + 1], d[i + 2]);
        var g = kind == 1 ? ctx.createLinearGradient(d[i + 3], d[i + 4], d[i + 6], d[i + 7])
                          : ctx.createRadialGradient(d[i + 3], d[i + 4], d[i + 5], d[i + 6], d[i + 7], d[i + 8]);
        var n = d[i + 9];
        for (var k = 0; k < n; k++) {
            var at = Math.min(1, Math.max(0, d[i + 10 + k * 3]));
            g.addColorStop(at, Module.kriddleCanvas.color(d[i + 11 + k * 3], d[i + 12 + k * 3]));
        }
        return g;
    };
    // [op, v0 .. v5] per command: 0 move, 1 line, 2 curve, 3 close
    Module.kriddleCanvas.path = function(ctx, p, n) {
        var d = HEAPF64, i = p >> 3;
        ctx.beginPath();
        for (var k = 0; k < n; k++, i += 7) {
            var op = d[i];
            if (op == 0) ctx.moveTo(d[i + 1], d[i + 2]);
            else if (op == 1) ctx.lineTo(d[i + 1], d[i + 2]);
            else if (op == 2) ctx.bezierCurveTo(d[i + 1], d[i + 2], d[i + 3], d[i + 4], d[i + 5], d[i + 6]);
            else ctx.closePath();
        }
    };
    Module.kriddleCanvas.matrix = function(ctx, p) {
        var d = HEAPF64, i = p >> 3;
        ctx.setTransform(d[i], d[i + 1], d[i + 2], d[i + 3], d[i + 4], d[i + 5]);
    };
});

EM_JS(int, canvas_new, (int w, int h), {
    var id = Module.kriddleCanvas.free.length ? Module.kriddleCanvas.free.pop() : Module.kriddleCanvas.canvases.length;
    Module.kriddleCanvas.canvases[id] = Module.kriddleCanvas.make(w, h);
    return id;
});

EM_JS(void, canvas_delete, (int id), {
    if (!Module.kriddleCanvas.canvases[id]) return;
    Module.kriddleCanvas.canvases[id].c.width = 0;  // lets the browser drop the backing store at once
    Module.kriddleCanvas.canvases[id] = null;
    Module.kriddleCanvas.free.push(id);
});

// Straight RGBA bytes at `ptr` onto the canvas, replacing its pixels.
EM_JS(void, canvas_put_pixels, (int id, const uint8_t* ptr, int w, int h), {
    var e = Module.kriddleCanvas.canvases[id];
    var img = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4).slice(), w, h);
    e.ctx.putImageData(img, 0, 0);
});

EM_JS(void, canvas_get_pixels, (int id, uint8_t* ptr, int w, int h), {
    var e = Module.kriddleCanvas.canvases[id];
    var img = e.ctx.getImageData(0, 0, w, h);
    HEAPU8.set(img.data, ptr);
});

EM_JS(void, canvas_fill, (int id, const double* path, int n, const double* m, const double* paint, int evenodd), {
    var ctx = Module.kriddleCanvas.canvases[id].ctx;
    Module.kriddleCanvas.matrix(ctx, m);
    Module.kriddleCanvas.path(ctx, path, n);
    ctx.fillStyle = Module.kriddleCanvas.paint(ctx, paint);
    ctx.fill(evenodd ? 'evenodd' : 'nonzero');
});

EM_JS(void, canvas_stroke, (int id, const double* path, int n, const double* m, const double* paint, double width,
                        int join, double miter, int cap), {
    var ctx = Module.kriddleCanvas.canvases[id].ctx;
    Module.kriddleCanvas.matrix(ctx, m);
    Module.kriddleCanvas.path(ctx, path, n);
    ctx.strokeStyle = Module.kriddleCanvas.paint(ctx, paint);
    ctx.lineWidth = width;
    ctx.lineJoin = ['miter', 'round', 'bevel'][join];
    ctx.miterLimit = miter;
    ctx.lineCap = ['butt', 'round', 'square'][cap];
    ctx.stroke();
});

EM_JS(void, canvas_draw, (int dst, int src, const double* m, double alpha, int smooth), {
    var ctx = Module.kriddleCanvas.canvases[dst].ctx;
    ctx.save();
    Module.kriddleCanvas.matrix(ctx, m);
    ctx.globalAlpha = alpha;
    ctx.imageSmoothingEnabled = !!smooth;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(Module.kriddleCanvas.canvases[src].c, 0, 0);
    ctx.restore();
});

// A font from file bytes: its own family name, usable once the browser has
// parsed it (Module.kriddleCanvas.ready holds the promises).
EM_JS(int, font_new, (const uint8_t* data, int size), {
    var id = Module.kriddleCanvas.fonts.length;
    var family = 'kriddle-font-' + id;
    var face = new FontFace(family, HEAPU8.slice(data, data + size).buffer);
    document.fonts.add(face);
    Module.kriddleCanvas.ready.push(face.load().catch(function(e) { console.warn('font: ' + e); }));
    var probe = Module.kriddleCanvas.make(1, 1).ctx;
    Module.kriddleCanvas.fonts[id] = {family: family, ctx: probe};
    return id;
});

EM_JS(void, font_select, (int id, double size), {
    var f = Module.kriddleCanvas.fonts[id];
    f.ctx.font = size + 'px "' + f.family + '"';
    if ('fontKerning' in f.ctx) f.ctx.fontKerning = 'none';
});

// [width, ascent, descent] at `out`.
EM_JS(void, font_measure, (int id, double size, const char* text, double* out), {
    var f = Module.kriddleCanvas.fonts[id];
    f.ctx.font = size + 'px "' + f.family + '"';
    if ('fontKerning' in f.ctx) f.ctx.fontKerning = 'none';
    var t = f.ctx.measureText(UTF8ToString(text));
    var i = out >> 3;
    HEAPF64[i] = t.width;
    // The font's own line metrics (hhea), as the desktop reads them.
    HEAPF64[i + 1] = t.fontBoundingBoxAscent !== undefined ? t.fontBoundingBoxAscent : size * 0.905;
    HEAPF64[i + 2] = t.fontBoundingBoxDescent !== undefined ? t.fontBoundingBoxDescent : size * 0.212;
});

EM_JS(void, canvas_text, (int id, int font, double size, const char* text, double x, double baseline, int rgb,
                      double alpha), {
    var ctx = Module.kriddleCanvas.canvases[id].ctx;
    var f = Module.kriddleCanvas.fonts[font];
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.font = size + 'px "' + f.family + '"';
    if ('fontKerning' in ctx) ctx.fontKerning = 'none';
    ctx.textBaseline = 'alphabetic';
    ctx.textAlign = 'left';
    ctx.fillStyle = Module.kriddleCanvas.color(rgb, alpha);
    ctx.fillText(UTF8ToString(text), x, baseline);
});

namespace canvas {

namespace {

void addPath(std::vector<double>& out, const Path& p) {
    out.clear();
    out.reserve(p.commands.size() * 7);
    for (const auto& c : p.commands) {
        out.push_back(static_cast<double>(c.op));
        out.insert(out.end(), c.points, c.points + 6);
    }
}

void addPaint(std::vector<double>& out, const Paint& p) {
    out = {static_cast<double>(p.kind), static_cast<double>(p.rgb), p.alpha, p.x0, p.y0, p.r0, p.x1, p.y1, p.r1,
           static_cast<double>(p.stops.size())};
    for (const Stop& s : p.stops) out.insert(out.end(), {s.at, static_cast<double>(s.rgb), s.alpha});
}

void addMatrix(double out[6], const Matrix& m) {
    out[0] = m.a; out[1] = m.b; out[2] = m.c; out[3] = m.d; out[4] = m.tx; out[5] = m.ty;
}

std::vector<double> path_buf, paint_buf;  // reused by every call
std::vector<uint8_t> rgba_buf;

}  // namespace

// ---- fonts --------------------------------------------------------------------

struct Font::Impl {
    int id = 0;
};

Font::Font() = default;
Font::~Font() = default;
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;

bool Font::empty() const { return !impl_; }

Font Font::fromMemory(const uint8_t* data, size_t size) {
    Font f;
    if (!data || size < 12) return f;
    // One face per font file: the same bytes loaded twice share it.
    static std::vector<std::pair<const uint8_t*, int>> known;
    canvas_setup();
    int id = 0;
    for (auto& k : known)
        if (k.first == data) id = k.second;
    if (id == 0) {
        id = font_new(data, static_cast<int>(size));
        known.push_back({data, id});
    }
    f.impl_ = std::make_unique<Impl>();
    f.impl_->id = id;
    return f;
}

Font Font::fromFile(const std::string&) { return Font{}; }  // no files in a page

TextMetrics Font::measure(const std::string& text, double size) const {
    TextMetrics m;
    if (!impl_) return m;
    double out[3] = {0, 0, 0};
    font_measure(impl_->id, size, text.c_str(), out);
    m.width = text.empty() ? 0 : out[0];
    m.ascent = out[1];
    m.height = out[1] + out[2];
    return m;
}

// ---- pictures -----------------------------------------------------------------

struct Picture::Impl {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // premultiplied 0xAARRGGBB
    int canvas_id = 0;                // the canvas; 0 until the first drawing
    enum Side : uint8_t { both, ours, canvas };
    Side newer = both;         // the side that changed since the last copy
    ~Impl() {
        if (canvas_id) canvas_delete(canvas_id);
    }

    // The wasm copy, brought up to date.
    void pull() {
        if (newer != canvas) return;
        rgba_buf.resize(px.size() * 4);
        canvas_get_pixels(canvas_id, rgba_buf.data(), w, h);
        const uint8_t* s = rgba_buf.data();
        for (size_t i = 0; i < px.size(); ++i, s += 4)
            px[i] = premul((uint32_t(s[3]) << 24) | (uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2]);
        newer = both;
    }
    // The canvas, brought up to date (made on first use).
    void push() {
        if (!canvas_id) {
            canvas_id = canvas_new(w, h);
            bool blank = std::all_of(px.begin(), px.end(), [](uint32_t p) { return p == 0; });
            if (blank) {
                newer = both;
                return;
            }
            newer = ours;
        }
        if (newer != ours) return;
        rgba_buf.resize(px.size() * 4);
        uint8_t* d = rgba_buf.data();
        for (size_t i = 0; i < px.size(); ++i, d += 4) {
            uint32_t s = unpremul(px[i]);
            d[0] = static_cast<uint8_t>(s >> 16);
            d[1] = static_cast<uint8_t>(s >> 8);
            d[2] = static_cast<uint8_t>(s);
            d[3] = static_cast<uint8_t>(s >> 24);
        }
        canvas_put_pixels(canvas_id, rgba_buf.data(), w, h);
        newer = both;
    }
};

Picture::Picture() = default;
Picture::~Picture() = default;
Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;

Picture::Picture(int w, int h) {
    w = std::max(0, w);
    h = std::max(0, h);
    if (w == 0 || h == 0 || static_cast<int64_t>(w) * h > (int64_t(1) << 26)) return;
    canvas_setup();
    impl_ = std::make_unique<Impl>();
    impl_->w = w;
    impl_->h = h;
    impl_->px.assign(static_cast<size_t>(w) * h, 0);
}

bool Picture::empty() const { return !impl_; }
int Picture::width() const { return impl_ ? impl_->w : 0; }
int Picture::height() const { return impl_ ? impl_->h : 0; }
void Picture::release() { impl_.reset(); }

uint32_t* Picture::pixels() {
    if (!impl_) return nullptr;
    impl_->pull();
    impl_->newer = Impl::ours;  // the caller may write through the pointer
    return impl_->px.data();
}

const uint32_t* Picture::pixels() const {
    if (!impl_) return nullptr;
    impl_->pull();
    return impl_->px.data();
}

void Picture::changed() {
    if (impl_) impl_->newer = Impl::ours;
}

void Picture::fill(const Path& p, const Paint& paint, const Matrix& m, FillRule rule) {
    if (!impl_ || p.commands.empty()) return;
    impl_->push();
    addPath(path_buf, p);
    addPaint(paint_buf, paint);
    double mm[6];
    addMatrix(mm, m);
    canvas_fill(impl_->canvas_id, path_buf.data(), static_cast<int>(p.commands.size()), mm, paint_buf.data(),
            rule == FillRule::evenodd);
    impl_->newer = Impl::canvas;
}

void Picture::stroke(const Path& p, const Paint& paint, const StrokeStyle& st, const Matrix& m) {
    if (!impl_ || p.commands.empty()) return;
    impl_->push();
    addPath(path_buf, p);
    addPaint(paint_buf, paint);
    double mm[6];
    addMatrix(mm, m);
    canvas_stroke(impl_->canvas_id, path_buf.data(), static_cast<int>(p.commands.size()), mm, paint_buf.data(), st.width,
              static_cast<int>(st.join), st.miter_limit, static_cast<int>(st.cap));
    impl_->newer = Impl::canvas;
}

void Picture::fillCircle(double cx, double cy, double r, uint32_t rgb, double alpha, const Matrix& m) {
    fill(Path{}.circle(cx, cy, r), Paint::color(rgb, alpha), m);
}

void Picture::draw(const Picture& src, const Matrix& m, double alpha, bool smooth) {
    if (!impl_ || !src.impl_) return;
    if (src.impl_.get() == impl_.get()) {
        Picture c = src.copy();
        draw(c, m, alpha, smooth);
        return;
    }
    src.impl_->push();
    impl_->push();
    double mm[6];
    addMatrix(mm, m);
    canvas_draw(impl_->canvas_id, src.impl_->canvas_id, mm, alpha, smooth);
    impl_->newer = Impl::canvas;
}

void Picture::drawText(const Font& font, double size, const std::string& text, double x, double y, uint32_t rgb,
                       double alpha) {
    if (!impl_ || font.empty() || text.empty()) return;
    impl_->push();
    TextMetrics tm = font.measure(text, size);
    canvas_text(impl_->canvas_id, font.impl()->id, size, text.c_str(), x, y + tm.ascent, static_cast<int>(rgb), alpha);
    impl_->newer = Impl::canvas;
}

bool Picture::writePng(const std::string&) const { return false; }  // no files in a page

Picture Picture::readPng(const std::string&) { return Picture{}; }

Picture Picture::readPng(const uint8_t* data, size_t size) {
    if (!data || size == 0 || size > (1u << 30)) return Picture{};
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
    if (!px) return Picture{};
    Picture p(w, h);
    if (!p.empty()) {
        uint32_t* d = p.pixels();
        const stbi_uc* s = px;
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i, s += 4)
            d[i] = premul((uint32_t(s[3]) << 24) | (uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2]);
        p.changed();
    }
    stbi_image_free(px);
    return p;
}

}  // namespace canvas
