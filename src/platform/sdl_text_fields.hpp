// The native text fields of the desktop: an overlay drawn above the GPU
// picture. Each field's text is rasterised with Cairo and FreeType into a
// texture, re-rendered only when its text or look changes; the caret is a
// separate quad. Input comes from SDL: a press on an editable field focuses
// it, SDL text input appends printable ASCII (codes 32..126) up to the
// field's `max_chars`, Backspace deletes, Ctrl+V pastes (filtered the same
// way), Enter calls `on_enter` and drops the focus.
//
// Layout follows the runtime's text fields: a 2 pixel gutter inside the
// field, the text's top at the gutter, left-aligned unless `centered`. The
// field covers (x, y) to (x + width * scale, y + height * scale) in stage
// pixels; font size and gutter scale with it.
#pragma once

#include <SDL.h>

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
    // field (which now has the focus): the press is the field's, not the game's.
    // A press elsewhere drops the focus and returns false.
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

    struct Entry;

private:
    Entry* entry(TextField* f);
    void insert(TextField* f, const char* s);
    void render(Entry& e);

    std::vector<TextField*> order_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<std::unique_ptr<Entry>> dead_;  // removed fields whose textures wait for the renderer
    TextField* focus_ = nullptr;
    uint64_t focus_mtm_ = 0;  // when the caret last restarted its blink, SDL ms
    size_t renders_ = 0;
};
