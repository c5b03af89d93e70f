// The native text fields of the desktop: an overlay drawn above the GPU
// picture. Each field's text is rasterised with Cairo and FreeType (the
// game's embedded font) into a texture, re-rendered only when its text, its
// caret or its look changes; the caret is a separate quad. Input comes from
// SDL: a press on a shown, editable field focuses it; SDL text input puts
// printable ASCII (codes 32..126) in at the caret up to the field's
// `max_chars`, and anything else is refused with a short red shake of the
// field; Left/Right/Home/End move the caret, Backspace and Delete take the
// character before or after it, Ctrl+V pastes (filtered the same way), Enter
// calls `on_enter` and drops the focus.
//
// Layout follows the runtime's text fields: a 2 pixel gutter inside the
// field, the text's top at the gutter, left-aligned unless `centered`. Text
// wider than the field scrolls so that the caret stays inside it. The field
// covers (x, y) to (x + width * scale, y + height * scale) in stage pixels;
// font size and gutter scale with it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx.hpp"
#include "platform/platform.hpp"

class GlRenderer;

class SdlTextFields {
public:
    SdlTextFields();
    ~SdlTextFields();
    SdlTextFields(const SdlTextFields&) = delete;
    SdlTextFields& operator=(const SdlTextFields&) = delete;

    void add(TextField* f);
    void remove(TextField* f);  // drops its focus quietly and frees its texture
    void setFocus(TextField* f);  // nullptr: no field has the keyboard
    TextField* focus() const { return focus_; }
    const std::vector<TextField*>& fields() const { return order_; }

    // A press at stage pixels (x, y). True when it landed on an editable
    // field that is shown (visible, not fully transparent), which now has
    // the focus: the press is the field's, not the game's. A press
    // elsewhere drops the focus and returns false.
    bool press(double x, double y);
    // Keyboard input while a field has the focus; true when consumed (every
    // key press is; releases are not, so the game sees held keys let go).
    bool key(const SDL_KeyboardEvent& e);
    void text(const char* utf8);

    // Draw every added, visible field in the order added, then the caret.
    void draw(GlRenderer& r);
    // Free the GL textures (before the context goes).
    void releaseAll(GlRenderer& r);

    // Renders of field textures so far (tests check the cache).
    size_t renders() const { return renders_; }
    // The clock of the caret's blink and the refusal shake, ms (SDL's by
    // default; tests set their own).
    std::function<uint64_t()> clock;
    // Where a field's caret was drawn last, stage pixels from the field's
    // left edge; its text scrolled by this much (pixels, 0 when it fits).
    double caretX(TextField* f);
    double scrollX(TextField* f);
    // The refusal shake: horizontal offset and red strength, ms after a
    // refused character (0 and 0 once it is over).
    static constexpr double refusal_ms = 400;
    static double refusalShake(double ms, double scale);
    static double refusalRed(double ms);

    struct Entry;

private:
    Entry* entry(TextField* f);
    void insert(TextField* f, const char* s);
    void changed(TextField* f);  // the text changed: blink afresh, tell the game
    void refuse(TextField* f);
    uint64_t now() const;
    void render(Entry& e);

    std::vector<TextField*> order_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<std::unique_ptr<Entry>> dead_;  // removed fields whose textures wait for the renderer
    TextField* focus_ = nullptr;
    uint64_t blink_start_ms_ = 0;  // when the caret last restarted its blink, SDL ms
    size_t renders_ = 0;
    // Kept between drawings, which come every frame while a field grows or
    // shrinks: the surface cairo draws on, and the pixels the renderer uploads
    // from (lent to the field being drawn).
    std::vector<unsigned char> surface_;
    std::vector<uint8_t> pixels_;
};
