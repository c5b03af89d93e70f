// Small helpers the screens share for showing and fading their buttons.
#pragma once

#include "core/main.hpp"

// What a screen shows or hides for a button: a text button's holder, a
// picture button's picture.
inline gfx::Node* btnNode(Button& b) {
    if (b.holder) return b.holder;
    return b.picture;
}

inline void showBtn(Button& b, bool on) {
    if (gfx::Node* n = btnNode(b)) n->visible = on;
}

// The screen's opacity for a button (dimmed on screen while it is disabled).
inline void btnAlpha(Button& b, double a) {
    b.alpha = a;
    showButtonLook(b);
}
