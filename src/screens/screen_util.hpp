// Small helpers the screens share for showing and fading their buttons.
#pragma once

#include "core/main.hpp"

// What a screen shows or hides for a button: a text button's holder, a
// picture button's picture.
inline gfx::Node* btnNode(Button& b) {
    if (b.holder) return b.holder;
    return b.ii;
}

inline void showBtn(Button& b, bool on) {
    if (gfx::Node* n = btnNode(b)) n->visible = on;
}

inline void btnAlpha(Button& b, double a) {
    if (gfx::Node* n = btnNode(b)) n->alpha = static_cast<float>(a);
}
