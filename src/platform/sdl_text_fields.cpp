/*
 * Keeps a list of text fields owned elsewhere, edits the focused one from SDL key and text events,
 * and paints them over the frame. Each field has an Entry with its texture and a snapshot of the
 * values that texture shows; draw() compares the two and has render() repaint with Cairo when they
 * differ. Edits change the TextField itself, so the next draw picks them up. Callbacks run after
 * the overlay's own state is settled, since they may move the focus or remove a field. Textures of
 * removed fields wait in dead_ until a call that has the renderer.
 */
#include "platform/sdl_text_fields.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gl_renderer.hpp"
#include "render/assets.hpp"

namespace {

constexpr int max_side = 4096;  // pixels; a field larger than this is clipped

// The overlay's font: the game's embedded face, loaded once for the life of
// the process. Should it fail to load, Cairo's own sans-serif face stands in.
cairo_font_face_t* overlayFont() {
    // The static runs its initializer once, so a failure is remembered too and not tried again on
    // later drawings. The FreeType library and face stay open on success because the Cairo face
    // uses them, and FT_New_Memory_Face reads the asset's bytes in place, so these must stay where
    // they are.
    static cairo_font_face_t* face = [] () -> cairo_font_face_t* {
        const EmbeddedAsset* a = findAsset("Arial");
        if (!a) return nullptr;
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) return nullptr;
        FT_Face ft = nullptr;
        if (FT_New_Memory_Face(lib, a->data, static_cast<FT_Long>(a->size), 0, &ft) != 0) return nullptr;
        cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(ft, 0);
        if (cairo_font_face_status(cf) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(cf);
            FT_Done_Face(ft);
            return nullptr;
        }
        return cf;
    }();
    return face;
}

// Plain ASCII only, so each character typed or pasted is one byte and the caret can step and erase
// by bytes.
bool printable(unsigned char c) { return c >= 32 && c <= 126; }

void setRgb(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
}

// Adds the path without painting it. The radius is held to half the shorter side so that opposite
// corners cannot overlap, and a radius of 0 gives a plain rectangle. With y pointing down the arcs
// run clockwise from the top right, and Cairo joins them with the straight sides.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Without a new sub-path Cairo would draw a line from the current point to the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Scales the colour by alpha and packs it with red in the lowest byte and alpha in the highest.
// 0xff8040 at alpha 0.5 gives channels 128, 64, 32 and alpha 128, packed as 0x80204080.
uint32_t premul(uint32_t rgb, double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    auto ch = [&](uint32_t c) { return static_cast<uint32_t>(std::lround(c * alpha)); };
    return ch((rgb >> 16) & 255) | (ch((rgb >> 8) & 255) << 8) | (ch(rgb & 255) << 16) |
           (static_cast<uint32_t>(std::lround(alpha * 255)) << 24);
}

}  // namespace

// The overlay's side of one field. f is null once the field has been removed and the entry waits
// in dead_ for its texture to be released.
struct SdlTextFields::Entry {
    TextField* f = nullptr;
    gfx::Texture tex;
    // False before the first drawing and after releaseAll, which makes stale() true whatever the
    // snapshot holds.
    bool rendered = false;
    // What the texture shows.
    std::string text;
    double font_size = 0, width = 0, height = 0, scale = 0, corner_radius = 0;
    uint32_t color = 0, background = 0, border_color = 0;
    bool has_background = false, has_border = false, centered = false;
    size_t caret = 0;
    bool focused = false;
    // Where the caret goes, in texture pixels; how far the text is scrolled.
    double caret_x = 0, caret_y = 0, caret_h = 0;
    // Kept from one drawing to the next, so the text moves only when the caret would leave the
    // visible part.
    double scroll = 0;
    uint64_t refused_mtm = 0;  // when a character was last refused
    bool refused = false;

    // Position, alpha and visibility are left out on purpose: draw() applies them to the finished
    // texture, so moving or fading a field at a fixed scale costs no repaint. Any new field value
    // that render() reads must be added here and to the snapshot at its end.
    bool stale() const {
        return !rendered || text != f->text || caret != f->caret || focused != f->focused ||
               font_size != f->font_size || width != f->width ||
               height != f->height || scale != f->scale || corner_radius != f->corner_radius ||
               color != f->color || background != f->background || border_color != f->border_color ||
               has_background != f->has_background || has_border != f->has_border || centered != f->centered;
    }
};

// Defined here, where Entry is a complete type, because destroying the unique_ptrs that hold
// entries needs it.
SdlTextFields::SdlTextFields() = default;
SdlTextFields::~SdlTextFields() = default;

// Null and a field already added are ignored. The pointer is kept but not owned and is read at
// each draw, so a field must be removed before it is destroyed. Later fields are drawn over
// earlier ones.
void SdlTextFields::add(TextField* f) {
    if (!f || std::find(order_.begin(), order_.end(), f) != order_.end()) return;
    order_.push_back(f);
    auto e = std::make_unique<Entry>();
    e->f = f;
    e->tex.mipmaps = false;
    e->tex.keep_pixels = true;  // handed back to pixels_ once uploaded
    entries_.push_back(std::move(e));
}

// No renderer is at hand here, so the texture moves to dead_ for the next draw() or releaseAll().
// A focused field loses the keyboard without its on_focus_out being called.
void SdlTextFields::remove(TextField* f) {
    auto it = std::find(order_.begin(), order_.end(), f);
    if (it == order_.end()) return;
    order_.erase(it);
    for (auto e = entries_.begin(); e != entries_.end(); ++e) {
        if ((*e)->f == f) {
            (*e)->f = nullptr;
            dead_.push_back(std::move(*e));
            entries_.erase(e);
            break;
        }
    }
    if (focus_ == f) {
        focus_ = nullptr;
        f->focused = false;
        SDL_StopTextInput();
    }
}

SdlTextFields::Entry* SdlTextFields::entry(TextField* f) {
    for (auto& e : entries_)
        if (e->f == f) return e.get();
    return nullptr;
}

void SdlTextFields::setFocus(TextField* f) {
    if (f && (!f->editable || !entry(f))) return;  // only an added, editable field takes the keyboard
    // A repeated focus changes nothing: the caret stays where it is and no callback runs.
    if (f == focus_) return;
    TextField* old = focus_;
    focus_ = f;
    if (old) old->focused = false;
    if (f) {
        f->focused = true;
        f->caret = f->text.size();  // the caret comes in at the end
        blink_start_ms_ = now();
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
    // Callbacks last: they may move the focus again.
    if (old && old->on_focus_out) {
        // A copy is called, so the handler may replace itself or remove the field without
        // destroying the function that is running.
        auto fn = old->on_focus_out;
        fn();
    }
    // The first callback may have moved the focus or removed f. Testing focus_ before reading f's
    // members keeps a removed field from being touched, as remove() clears focus_.
    if (f && focus_ == f && f->on_focus_in) {
        auto fn = f->on_focus_in;
        fn();
    }
}

// Searches from the topmost field down, so where two overlap the one drawn last wins. The right
// and bottom edges are outside: x 100, width 200 and scale 1.5 take presses from 100 up to but not
// including 400. A press that hits no field drops the focus and returns false, so the caller can
// use it for the game.
bool SdlTextFields::press(double x, double y) {
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        TextField* f = *it;
        // A field that cannot be seen takes no press (faded out, hidden).
        if (!f->visible || !f->editable || !(f->alpha > 0) || !(f->scale > 0)) continue;
        double w = f->width * f->scale, h = f->height * f->scale;
        if (x >= f->x && x < f->x + w && y >= f->y && y < f->y + h) {
            setFocus(f);
            // Needed as well as the one in setFocus, which returns early when the field already
            // has the focus.
            blink_start_ms_ = now();
            return true;
        }
    }
    if (focus_) setFocus(nullptr);
    return false;
}

uint64_t SdlTextFields::now() const { return clock ? clock() : SDL_GetTicks64(); }

// Ends each edit. The callback may remove the field, so callers must not touch f afterwards.
void SdlTextFields::changed(TextField* f) {
    blink_start_ms_ = now();
    if (f->on_change) {
        auto fn = f->on_change;
        fn();
    }
}

// Stores just the time; draw() works out the shake and the tint from it, so no repaint is needed.
// A further refusal starts the effect again.
void SdlTextFields::refuse(TextField* f) {
    if (Entry* e = entry(f)) {
        e->refused = true;
        e->refused_mtm = now();
    }
}

// Takes what it can and skips the rest: "aéb" adds a and b and counts one refusal, since the first
// byte of é (0xC3) counts and the second (0xA9) does not. However many characters go in, on_change
// runs once.
void SdlTextFields::insert(TextField* f, const char* s) {
    // The text may have been shortened from outside since the caret was last set.
    f->caret = std::min(f->caret, f->text.size());
    bool added = false, refused = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (!printable(*p)) {
            // One refusal per character: a multi-byte character's trailing
            // bytes (10xxxxxx) belong to its first.
            if ((*p & 0xc0) != 0x80) refused = true;
            continue;
        }
        // A max_chars of 0 means no limit.
        if (f->max_chars && f->text.size() >= f->max_chars) {
            refused = true;
            break;
        }
        f->text.insert(f->caret, 1, static_cast<char>(*p));
        f->caret++;
        added = true;
    }
    // The refusal comes first because changed() may end with the field removed.
    if (refused) refuse(f);
    if (added) changed(f);
}

void SdlTextFields::text(const char* utf8) {
    if (focus_ && utf8) insert(focus_, utf8);
}

// True means the event is used up. Each press is taken while a field has the focus, even one that
// does nothing here, so typing m does not also mute the game. The characters themselves arrive
// through text().
bool SdlTextFields::key(const SDL_KeyboardEvent& e) {
    TextField* f = focus_;
    if (!f) return false;
    // Releases go on to the game: a key held down before the field took the
    // focus (Space for a boost) must still let go.
    if (e.type != SDL_KEYDOWN) return false;
    SDL_Keycode k = e.keysym.sym;
    bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
    // A reference into the field, so it must not be used after changed() or another callback.
    size_t& c = f->caret;
    c = std::min(c, f->text.size());
    if (k == SDLK_BACKSPACE) {
        if (c > 0) {
            f->text.erase(--c, 1);
            changed(f);
        }
    } else if (k == SDLK_DELETE) {
        if (c < f->text.size()) {
            f->text.erase(c, 1);
            changed(f);
        }
    } else if (k == SDLK_LEFT || k == SDLK_RIGHT || k == SDLK_HOME || k == SDLK_END) {
        if (k == SDLK_LEFT && c > 0) c--;
        if (k == SDLK_RIGHT && c < f->text.size()) c++;
        if (k == SDLK_HOME) c = 0;
        if (k == SDLK_END) c = f->text.size();
        blink_start_ms_ = now();  // the caret shows where it went
    } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
        if (f->on_enter) {
            auto fn = f->on_enter;
            fn();
        }
        // The handler may have moved the focus or removed the field, so it is dropped only if it
        // is still here. This compares pointers and does not read f.
        if (focus_ == f) setFocus(nullptr);
    } else if (k == SDLK_ESCAPE) {
        setFocus(nullptr);
    } else if ((ctrl && k == SDLK_v) || ((e.keysym.mod & KMOD_SHIFT) && k == SDLK_INSERT)) {
        if (SDL_HasClipboardText()) {
            char* clip = SDL_GetClipboardText();
            if (clip) {
                // Pasted text passes the same filter and limit as typed text; a line break is
                // skipped and counts as a refusal.
                insert(f, clip);
                SDL_free(clip);
            }
        }
    }
    return true;
}

// The sine has a period of 80 ms, so at 20 ms and scale 1 the offset is just under 3 pixels to the
// right. Outside the refusal's span, or for a NaN time, it is 0.
double SdlTextFields::refusalShake(double ms, double scale) {
    if (!(ms >= 0 && ms < refusal_ms)) return 0;
    // Five swings of 3 game pixels, dying away.
    return 3 * scale * std::sin(2 * M_PI * ms / 80) * (1 - ms / refusal_ms);
}

double SdlTextFields::refusalRed(double ms) {
    if (!(ms >= 0 && ms < refusal_ms)) return 0;
    return 1 - ms / refusal_ms;
}

// As of the last drawing, in texture pixels; 0 for a field that was not added or not yet drawn.
double SdlTextFields::caretX(TextField* f) {
    Entry* e = entry(f);
    return e ? e->caret_x : 0;
}

double SdlTextFields::scrollX(TextField* f) {
    Entry* e = entry(f);
    return e ? e->scroll : 0;
}

// Paints the field on the CPU, converts the pixels for the texture and records what was shown. The
// caret is only measured here; draw() paints it separately, so blinking costs no repaint. e.f must
// not be null.
void SdlTextFields::render(Entry& e) {
    TextField& f = *e.f;
    double sc = f.scale > 0 ? f.scale : 0;
    // Rounded up so that a partly covered last pixel is kept: width 200.5 at scale 1.5 is 300.75
    // and gives 301. The lower bound of 1 keeps the surface from being empty.
    int w = std::clamp(static_cast<int>(std::ceil(f.width * sc)), 1, max_side);
    int h = std::clamp(static_cast<int>(std::ceil(f.height * sc)), 1, max_side);
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
    // Room grows by doubling (never past the largest field), so that a field
    // growing a pixel a frame does not take new memory every frame.
    constexpr size_t most = static_cast<size_t>(max_side) * max_side * 4;
    // With room for 1000 bytes and 1100 needed, 2000 are reserved.
    if (surface_.capacity() < bytes) surface_.reserve(std::clamp(surface_.capacity() * 2, bytes, most));
    surface_.assign(bytes, 0);  // cleared as a new surface is
    // Cairo draws straight into surface_, which must not be resized until surf is destroyed.
    cairo_surface_t* surf = cairo_image_surface_create_for_data(surface_.data(), CAIRO_FORMAT_ARGB32, w, h, stride);
    cairo_t* cr = cairo_create(surf);

    // The half-pixel inset puts a one-pixel border line on whole pixels instead of smearing it
    // over two.
    if (f.has_background || f.has_border) roundedRect(cr, 0.5, 0.5, w - 1.0, h - 1.0, f.corner_radius * sc);
    if (f.has_background) {
        setRgb(cr, f.background);
        // The border is stroked along the same path, which a plain fill would discard.
        if (f.has_border) cairo_fill_preserve(cr);
        else cairo_fill(cr);
    }
    if (f.has_border) {
        setRgb(cr, f.border_color);
        cairo_set_line_width(cr, std::max(1.0, sc));
        cairo_stroke(cr);
    }

    if (cairo_font_face_t* face = overlayFont()) cairo_set_font_face(cr, face);
    else cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    double size = std::max(1.0, f.font_size * sc);
    cairo_set_font_size(cr, size);
    cairo_font_extents_t fe{};
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te{};
    cairo_text_extents(cr, f.text.c_str(), &te);
    size_t caret = std::min(f.caret, f.text.size());
    std::string before = f.text.substr(0, caret);
    cairo_text_extents_t ce{};
    cairo_text_extents(cr, before.c_str(), &ce);
    double gutter = 2 * sc;
    double room = w - 2 * gutter;
    double tx;
    if (te.x_advance <= room) {
        // It fits: no scrolling, centred where the field asks.
        e.scroll = 0;
        tx = f.centered ? (w - te.x_advance) / 2 : gutter;
    } else {
        // Too wide: scrolled just enough that the caret stays inside, and
        // never past either end of the text.
        if (f.focused) {
            // With room 100, text 150 wide and the caret at 130, the scroll becomes 30. If the
            // caret then goes back to 20, left of the visible part, the scroll becomes 20.
            if (ce.x_advance - e.scroll > room) e.scroll = ce.x_advance - room;
            if (ce.x_advance - e.scroll < 0) e.scroll = ce.x_advance;
        } else {
            e.scroll = 0;  // a field without the keyboard shows the text's start
        }
        // The upper bound is positive in this branch, and it closes the gap at the right when text
        // has been deleted.
        e.scroll = std::clamp(e.scroll, 0.0, te.x_advance - room);
        tx = gutter - e.scroll;
    }
    double ty = gutter + fe.ascent;
    setRgb(cr, f.color);
    cairo_save(cr);
    // Keeps scrolled text off the field's left and right edges.
    cairo_rectangle(cr, gutter / 2, 0, w - gutter, h);
    cairo_clip(cr);
    cairo_move_to(cr, tx, ty);
    cairo_show_text(cr, f.text.c_str());
    cairo_restore(cr);
    // Cairo must finish pending drawing before the memory is read directly.
    cairo_surface_flush(surf);

    // Cairo's ARGB32 is premultiplied, one native-endian word per pixel.
    const unsigned char* src = surface_.data();
    e.tex.w = w;
    e.tex.h = h;
    // One spare pixel buffer is shared among the fields; draw() hands it back after the upload.
    e.tex.rgba.swap(pixels_);
    size_t need = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    if (e.tex.rgba.capacity() < need) e.tex.rgba.reserve(std::clamp(e.tex.rgba.capacity() * 2, need, most));
    e.tex.rgba.resize(need);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
        uint8_t* out = &e.tex.rgba[static_cast<size_t>(y) * w * 4];
        for (int x = 0; x < w; ++x) {
            // Shifting the whole word works for either byte order. 0x80402010 becomes the bytes 40
            // 20 10 80 in hex: red, green, blue, alpha, still premultiplied.
            uint32_t p = row[x];
            out[x * 4 + 0] = static_cast<uint8_t>(p >> 16);
            out[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
            out[x * 4 + 2] = static_cast<uint8_t>(p);
            out[x * 4 + 3] = static_cast<uint8_t>(p >> 24);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
    // Marks the pixels as newer than the uploaded ones; draw() compares the two versions.
    e.tex.version++;

    // Held inside the text's clip area, with room on the right for the caret's own width.
    e.caret_x = std::clamp(tx + ce.x_advance, gutter / 2, w - gutter / 2 - std::max(1.0, sc));
    e.caret_y = gutter;
    e.caret_h = fe.ascent + fe.descent;
    e.text = f.text;
    // The raw value, not the clamped one: stale() compares it with the field's, and a caret past
    // the end would otherwise force a repaint each frame.
    e.caret = f.caret;
    e.focused = f.focused;
    e.font_size = f.font_size;
    e.width = f.width;
    e.height = f.height;
    e.scale = f.scale;
    e.corner_radius = f.corner_radius;
    e.color = f.color;
    e.background = f.background;
    e.border_color = f.border_color;
    e.has_background = f.has_background;
    e.has_border = f.has_border;
    e.centered = f.centered;
    e.rendered = true;
    ++renders_;
}

// Must run with the GL context current. Fields are painted in the order they were added, each
// followed by its caret if it has the focus. The time is read once, so the effects and the blink
// agree within a frame.
void SdlTextFields::draw(GlRenderer& r) {
    for (auto& d : dead_) r.releaseTexture(d->tex);
    dead_.clear();
    uint64_t t = now();
    for (TextField* f : order_) {
        if (!f->visible || f->alpha <= 0 || f->scale <= 0) continue;
        Entry* e = entry(f);
        if (!e) continue;
        if (e->stale()) render(*e);
        // A refused character shakes the field's text and flushes it red.
        double since = static_cast<double>(t - e->refused_mtm);
        if (e->refused && since >= refusal_ms) e->refused = false;
        double shake = e->refused ? refusalShake(since, f->scale) : 0;
        double red = e->refused ? refusalRed(since) : 0;
        // Green and blue start near 77 right after a refusal and climb back to 255, where the tint
        // is plain white.
        auto gb = static_cast<uint32_t>(std::lround(255 * (1 - 0.7 * red)));
        uint32_t tint = 0xff0000 | (gb << 8) | gb;
        // The shake moves the whole quad, and the caret with it, as its position is taken from x0.
        float x0 = static_cast<float>(f->x + shake), y0 = static_cast<float>(f->y);
        r.drawRect(&e->tex, x0, y0, x0 + static_cast<float>(e->tex.w), y0 + static_cast<float>(e->tex.h),
                   premul(tint, f->alpha));
        // Uploaded: the pixels go back for the next drawing.
        if (!e->tex.rgba.empty() && e->tex.uploaded_version == e->tex.version) {
            pixels_.swap(e->tex.rgba);
            e->tex.rgba.clear();
        }
        // On for the first 530 ms, off for the next 530, and so on. Edits and caret moves reset
        // the start, so the caret is visible right after them.
        bool caret_on = ((t - blink_start_ms_) / 530) % 2 == 0;
        if (f == focus_ && caret_on) {
            float cx = x0 + static_cast<float>(e->caret_x), cy = y0 + static_cast<float>(e->caret_y);
            float cw = static_cast<float>(std::max(1.0, f->scale));
            r.drawRect(nullptr, cx, cy, cx + cw, cy + static_cast<float>(e->caret_h), premul(f->color, f->alpha));
        }
    }
}

// Call it while the GL context and the renderer still work, as the platform's destructor does. The
// fields stay registered, and a later draw() paints them anew.
void SdlTextFields::releaseAll(GlRenderer& r) {
    for (auto& d : dead_) r.releaseTexture(d->tex);
    dead_.clear();
    for (auto& e : entries_) {
        r.releaseTexture(e->tex);
        e->rendered = false;
    }
}
