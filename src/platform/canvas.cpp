// CPU pictures on Cairo image surfaces; text through FreeType and cairo-ft.
// What works on the pixels alone (filters, copies) is in canvas_common.cpp.
#include "platform/canvas.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace canvas {

// ---- fonts --------------------------------------------------------------------

namespace {

// Draws shapes, pictures and text on 32-bit Cairo surfaces, measures text, and reads and writes
// PNGs. Each drawing call opens a short-lived context on the picture's surface, sets matrix, path
// and source, paints, and destroys it, so no drawing state carries over to the next call. Fonts
// keep a context of their own for measuring, with the same text options as drawing. A picture or
// font without an Impl is empty, and calls on it do nothing or return zeros. The FreeType library
// is started once, on first use; if that fails it stays null and fonts load as empty.
FT_Library ftLibrary() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// Cairo identifies attached data by the address of the key, not by its contents, so this must stay
// one static object.
const cairo_user_data_key_t ft_face_key{};

// Measuring and drawing both go through here. With hinting off, glyph shapes and advances are not
// snapped to whole pixels, so a measured width matches what drawText() later covers.
void setTextOptions(cairo_t* cr) {
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
}

}  // namespace

struct Font::Impl {
    // FreeType does not copy the bytes of a memory face, so they have to stay allocated. This
    // stays empty for fromMemory(), where the caller keeps them.
    std::vector<uint8_t> owned;  // file bytes when loaded from a file
    cairo_font_face_t* face = nullptr;
    cairo_surface_t* scratch = nullptr;
    cairo_t* cr = nullptr;  // for measuring
    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (scratch) cairo_surface_destroy(scratch);
        if (face) cairo_font_face_destroy(face);
    }
};

// The special members are defaulted here, not in the header, because unique_ptr needs the complete
// Impl to destroy it.
Font::Font() = default;
Font::~Font() = default;
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;

bool Font::empty() const { return !impl_; }

Font Font::fromMemory(const uint8_t* data, size_t size) {
    Font f;
    FT_Library lib = ftLibrary();
    if (!lib || !data || size == 0) return f;
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(lib, data, static_cast<FT_Long>(size), 0, &ft) != 0) return f;
    auto made = std::make_unique<Impl>();
    // The Cairo face refers to the FT_Face but does not own it, hence the user data attached next.
    made->face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    // Hands the FT_Face to the Cairo face: the callback frees it once the last reference to that
    // face is gone. If attaching fails, no callback is registered, so the FT_Face is freed by hand
    // below.
    if (cairo_font_face_set_user_data(made->face, &ft_face_key, ft,
                                      [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); }) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(made->face);
        // Cleared so that ~Impl does not destroy the face a second time.
        made->face = nullptr;
        FT_Done_Face(ft);
        return f;
    }
    // A context needs a target even if it only measures; nothing is painted on this single pixel.
    made->scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    made->cr = cairo_create(made->scratch);
    cairo_set_font_face(made->cr, made->face);
    setTextOptions(made->cr);
    // Set last, so the early returns above hand back an empty font.
    f.impl_ = std::move(made);
    return f;
}

Font Font::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Font{};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The face reads the bytes for as long as it lives: keep them in the Impl.
    auto keep = std::make_unique<std::vector<uint8_t>>(std::move(bytes));
    Font f = fromMemory(keep->data(), keep->size());
    if (f.impl_) f.impl_->owned = std::move(*keep);  // vector move keeps the buffer's address
    return f;
}

// Changes the size on the font's one measuring context although it is const, so two threads must
// not measure with the same font at once. Empty text still gets the font's height and ascent, with
// width 0.
TextMetrics Font::measure(const std::string& text, double size) const {
    TextMetrics m;
    if (!impl_) return m;
    cairo_set_font_size(impl_->cr, size);
    cairo_font_extents_t fe;
    cairo_font_extents(impl_->cr, &fe);
    m.ascent = fe.ascent;
    m.height = fe.ascent + fe.descent;
    if (!text.empty()) {
        cairo_text_extents_t te;
        cairo_text_extents(impl_->cr, text.c_str(), &te);
        // The advance counts leading and trailing spaces; the ink width in te.width would leave
        // them out.
        m.width = te.x_advance;
    }
    return m;
}

// ---- pictures -----------------------------------------------------------------

struct Picture::Impl {
    cairo_surface_t* s = nullptr;
    int w = 0, h = 0;
    ~Impl() {
        if (s) cairo_surface_destroy(s);
    }
};

namespace {

cairo_surface_t* surfaceOf(const std::unique_ptr<Picture::Impl>& impl_) { return impl_ ? impl_->s : nullptr; }

// Cairo takes the six numbers in the same order and meaning as Matrix, so they pass straight
// through.
void setMatrix(cairo_t* cr, const Matrix& m) {
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    cairo_set_matrix(cr, &cm);
}

// Cairo transforms points as they are added, so setMatrix() has to run before this.
void addPath(cairo_t* cr, const Path& p) {
    cairo_new_path(cr);
    for (const auto& c : p.commands) {
        switch (c.op) {
            case Path::move: cairo_move_to(cr, c.points[0], c.points[1]); break;
            case Path::line: cairo_line_to(cr, c.points[0], c.points[1]); break;
            case Path::curve: cairo_curve_to(cr, c.points[0], c.points[1], c.points[2], c.points[3], c.points[4], c.points[5]); break;
            case Path::close: cairo_close_path(cr); break;
        }
    }
}

// One channel as 0..1; shift 16 is red, 8 green, 0 blue. For 0xFF8000 that gives 1.0, 0.502 and 0.
double ch(uint32_t rgb, int shift) { return ((rgb >> shift) & 255) / 255.0; }

// Call after setMatrix(): Cairo ties a gradient to the matrix in force when it becomes the source.
// Gradients take colour and alpha from their stops alone; rgb and alpha of the Paint count only
// for solid.
void setPaint(cairo_t* cr, const Paint& p) {
    if (p.kind == Paint::solid) {
        cairo_set_source_rgba(cr, ch(p.rgb, 16), ch(p.rgb, 8), ch(p.rgb, 0), p.alpha);
        return;
    }
    cairo_pattern_t* pat = p.kind == Paint::linear
                               ? cairo_pattern_create_linear(p.x0, p.y0, p.x1, p.y1)
                               : cairo_pattern_create_radial(p.x0, p.y0, p.r0, p.x1, p.y1, p.r1);
    for (const Stop& s : p.stops)
        cairo_pattern_add_color_stop_rgba(pat, s.at, ch(s.rgb, 16), ch(s.rgb, 8), ch(s.rgb, 0), s.alpha);
    cairo_set_source(cr, pat);
    // The context holds its own reference, so ours can go now.
    cairo_pattern_destroy(pat);
}

}  // namespace

Picture::Picture() = default;
Picture::~Picture() = default;
Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;

// A size of 0 or a failed allocation leaves the picture empty, so callers should test empty() and
// not rely on the size they asked for. Cairo clears new surfaces, which makes the pixels
// transparent.
Picture::Picture(int w, int h) {
    w = std::max(0, w);
    h = std::max(0, h);
    if (w == 0 || h == 0) return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface here, not null.
        cairo_surface_destroy(s);
        return;
    }
    impl_ = std::make_unique<Impl>();
    impl_->s = s;
    impl_->w = w;
    impl_->h = h;
}

bool Picture::empty() const { return !impl_; }
int Picture::width() const { return impl_ ? impl_->w : 0; }
int Picture::height() const { return impl_ ? impl_->h : 0; }
void Picture::release() { impl_.reset(); }

uint32_t* Picture::pixels() {
    if (!impl_) return nullptr;
    // Finishes pending drawing before the memory is touched directly. ARGB32 rows take exactly
    // width * 4 bytes, which lets callers index by y * width + x.
    cairo_surface_flush(impl_->s);
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(impl_->s));
}

const uint32_t* Picture::pixels() const {
    if (!impl_) return nullptr;
    cairo_surface_flush(impl_->s);
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(impl_->s));
}

void Picture::changed() {
    // Tells Cairo the memory was altered behind its back, so that it drops anything it cached
    // about the surface.
    if (impl_) cairo_surface_mark_dirty(impl_->s);
}

void Picture::fill(const Path& p, const Paint& paint, const Matrix& m, FillRule rule) {
    cairo_surface_t* s = surfaceOf(impl_);
    if (!s) return;
    cairo_t* cr = cairo_create(s);
    setMatrix(cr, m);
    cairo_set_fill_rule(cr, rule == FillRule::evenodd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    addPath(cr, p);
    setPaint(cr, paint);
    cairo_fill(cr);
    cairo_destroy(cr);
}

void Picture::stroke(const Path& p, const Paint& paint, const StrokeStyle& st, const Matrix& m) {
    cairo_surface_t* s = surfaceOf(impl_);
    if (!s) return;
    cairo_t* cr = cairo_create(s);
    setMatrix(cr, m);
    addPath(cr, p);
    // The width is in the shape's coordinates and is scaled by `m` at the stroke: width 2 under a
    // scale of 3 gives 6 pixels.
    cairo_set_line_width(cr, st.width);
    cairo_set_line_join(cr, st.join == Join::miter   ? CAIRO_LINE_JOIN_MITER
                            : st.join == Join::round ? CAIRO_LINE_JOIN_ROUND
                                                     : CAIRO_LINE_JOIN_BEVEL);
    cairo_set_miter_limit(cr, st.miter_limit);
    cairo_set_line_cap(cr, st.cap == Cap::butt    ? CAIRO_LINE_CAP_BUTT
                           : st.cap == Cap::round ? CAIRO_LINE_CAP_ROUND
                                                  : CAIRO_LINE_CAP_SQUARE);
    setPaint(cr, paint);
    cairo_stroke(cr);
    cairo_destroy(cr);
}

void Picture::fillCircle(double cx, double cy, double r, uint32_t rgb, double alpha, const Matrix& m) {
    cairo_surface_t* s = surfaceOf(impl_);
    if (!s) return;
    cairo_t* cr = cairo_create(s);
    setMatrix(cr, m);
    // The fresh context has no current point, so the arc starts without a joining line.
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, ch(rgb, 16), ch(rgb, 8), ch(rgb, 0), alpha);
    cairo_fill(cr);
    cairo_destroy(cr);
}

void Picture::draw(const Picture& src, const Matrix& m, double alpha, bool smooth) {
    cairo_surface_t* s = surfaceOf(impl_);
    cairo_surface_t* from = surfaceOf(src.impl_);
    if (!s || !from) return;
    cairo_surface_flush(from);
    cairo_t* cr = cairo_create(s);
    setMatrix(cr, m);
    cairo_set_source_surface(cr, from, 0, 0);
    // The filter belongs to the pattern that cairo_set_source_surface() just made, so it must be
    // set after that call.
    cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // Smooth scaling fades past the source's edge; the clip holds the paint inside the source's
    // own rectangle, as mapped by `m`.
    cairo_rectangle(cr, 0, 0, src.width(), src.height());
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_destroy(cr);
}

void Picture::drawText(const Font& font, double size, const std::string& text, double x, double y, uint32_t rgb,
                       double alpha) {
    cairo_surface_t* s = surfaceOf(impl_);
    if (!s || font.empty() || text.empty()) return;
    cairo_t* cr = cairo_create(s);
    cairo_set_font_face(cr, font.impl()->face);
    setTextOptions(cr);
    cairo_set_font_size(cr, size);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // Cairo places text by its baseline: with y = 10 and an ascent of 12 the baseline lies at 22.
    cairo_move_to(cr, x, y + fe.ascent);
    cairo_set_source_rgba(cr, ch(rgb, 16), ch(rgb, 8), ch(rgb, 0), alpha);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
}

bool Picture::writePng(const std::string& path) const {
    if (!impl_) return false;
    cairo_surface_flush(impl_->s);
    return cairo_surface_write_to_png(impl_->s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

namespace {

// Takes over `s` and destroys it on both ways out, error surfaces included.
Picture fromSurface(cairo_surface_t* s) {
    Picture p;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return p;
    }
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    p = Picture(w, h);
    if (!p.empty()) {
        // Copy into our own surface so that every picture has the same layout.
        cairo_surface_flush(s);
        cairo_format_t f = cairo_image_surface_get_format(s);
        int stride = cairo_image_surface_get_stride(s);
        const uint8_t* sp = cairo_image_surface_get_data(s);
        uint32_t* dp = p.pixels();
        if (sp && (f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24)) {
            for (int y = 0; y < h; ++y) {
                // The source is stepped by its own stride in bytes, since its rows need not match
                // ours. The top byte of an RGB24 word is undefined, so alpha is forced to 255 for
                // that format.
                const uint32_t* row = reinterpret_cast<const uint32_t*>(sp + static_cast<size_t>(y) * stride);
                for (int x = 0; x < w; ++x)
                    dp[static_cast<size_t>(y) * w + x] = f == CAIRO_FORMAT_RGB24 ? (row[x] | 0xff000000u) : row[x];
            }
            p.changed();
        }  // PNGs load as ARGB32 or RGB24; anything else stays transparent
    }
    cairo_surface_destroy(s);
    return p;
}

// Reading position in a PNG held in memory. `at` never passes `size`, so size - at cannot wrap.
struct ReadCursor {
    const uint8_t* data;
    size_t size, at;
};

}  // namespace

Picture Picture::readPng(const std::string& path) {
    return fromSurface(cairo_image_surface_create_from_png(path.c_str()));
}

Picture Picture::readPng(const uint8_t* data, size_t size) {
    if (!data || size == 0) return Picture{};
    ReadCursor cur{data, size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* c, unsigned char* out, unsigned int n) -> cairo_status_t {
            auto* rc = static_cast<ReadCursor*>(c);
            // Cairo expects exactly n bytes. With 4 left and 8 wanted the read fails, the surface
            // carries an error, and fromSurface() returns an empty picture.
            if (rc->size - rc->at < n) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, rc->data + rc->at, n);
            rc->at += n;
            return CAIRO_STATUS_SUCCESS;
        },
        &cur);
    return fromSurface(s);
}

}  // namespace canvas
