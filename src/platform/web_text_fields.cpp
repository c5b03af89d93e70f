// The overlay's text fields as HTML inputs laid over the canvas. The
// browser draws them, places the caret, takes typing, paste and the phone's
// own keyboard; we keep each input in line with its record and pass its
// events back. Like the desktop's fields: a 2 pixel gutter inside, the
// text left-aligned unless centred, only codes 32..126, at most max_chars.
//
// The inputs' events are queued in the page and handed over at the start of
// each frame, so no game handler runs inside a call that moves the focus.
#include <emscripten.h>
#include <emscripten/em_js.h>

#include <algorithm>
#include <cstdio>

#include "platform/web_platform.hpp"

namespace {

EM_JS(void, inputs_setup, (), {
    if (Module.kriddleInputs) return;
    Module.kriddleInputs = {inputs: {}, queue: []};
    // The game's hints look like its own greyed text: the input's colour at
    // the input's opacity.
    var css = document.createElement('style');
    css.textContent = '#overlay input::placeholder { color: inherit; opacity: 1; }';
    document.head.appendChild(css);
    // A refused character: the text shakes and flushes red, as on the desktop.
    Module.kriddleInputs.refuse = function(el) {
        if (!el.animate) return;
        var c = el.style.color;
        el.animate([
            {transform: 'translateX(0)', color: '#ff4d4d'},
            {transform: 'translateX(3px)'}, {transform: 'translateX(-3px)'},
            {transform: 'translateX(2px)'}, {transform: 'translateX(-2px)'},
            {transform: 'translateX(0)', color: c}], {duration: 400, easing: 'ease-out'});
        Module.kriddleInputs.refused = (Module.kriddleInputs.refused | 0) + 1;
    };
    // What is left of the value once the characters we cannot send are out
    // and it is no longer than its cap; the caret stays where it was.
    Module.kriddleInputs.filter = function(el) {
        var v = el.value.replace(/[^ -~]/g, "");
        var max = el.kmax | 0;
        if (max > 0 && v.length > max) v = v.substring(0, max);
        if (v !== el.value) {
            var at = el.selectionStart | 0;
            var cut = el.value.length - v.length;
            el.value = v;
            at = Math.max(0, Math.min(v.length, at - cut));
            try { el.setSelectionRange(at, at); } catch (e) {}
            Module.kriddleInputs.refuse(el);
        }
        return v;
    };
});

EM_JS(void, inputs_add, (int id), {
    var el = document.createElement('input');
    el.type = 'text';
    el.autocomplete = 'off';
    el.spellcheck = false;
    el.setAttribute('autocapitalize', 'off');
    el.style.position = 'absolute';
    el.style.boxSizing = 'border-box';
    el.style.outline = 'none';
    el.style.margin = '0';
    el.style.display = 'none';
    el.style.fontFamily = '"kriddle-font-1", Arial, sans-serif';
    // The queue is handed over and replaced at every frame: each event goes
    // to the one waiting now.
    var q = {push: function(e) { Module.kriddleInputs.queue.push(e); }};
    el.addEventListener('focus', function() { q.push([id, 1, el.value]); });
    el.addEventListener('blur', function() { q.push([id, 2, el.value]); });
    // Typing: a character we cannot send, or one past the cap, is refused
    // before it lands (wherever the caret is), and the field says so.
    el.addEventListener('beforeinput', function(e) {
        if (e.isComposing || typeof e.data !== 'string' || e.inputType.indexOf('insert') !== 0) return;
        var max = el.kmax | 0;
        var picked = Math.abs((el.selectionEnd | 0) - (el.selectionStart | 0));
        if (/[^ -~]/.test(e.data) || (max > 0 && el.value.length - picked + e.data.length > max)) {
            e.preventDefault();
            Module.kriddleInputs.refuse(el);
        }
    });
    el.addEventListener('input', function() { q.push([id, 3, Module.kriddleInputs.filter(el)]); });
    el.addEventListener('keydown', function(e) {
        if (e.key === 'Enter') { e.preventDefault(); q.push([id, 4, el.value]); }
    });
    Module.kriddleInputs.inputs[id] = el;
    (document.getElementById('overlay') || document.body).appendChild(el);
});

EM_JS(void, inputs_remove, (int id), {
    var el = Module.kriddleInputs.inputs[id];
    if (!el) return;
    delete Module.kriddleInputs.inputs[id];
    if (document.activeElement === el) el.blur();
    el.remove();
    Module.kriddleInputs.queue = Module.kriddleInputs.queue.filter(function(e) { return e[0] != id; });
});

// The look: left, top, width, height, font size, gutter in CSS pixels;
// opacity; colours; flags 1 visible, 2 background, 4 border, 8 editable, 16 centred.
EM_JS(void, inputs_style, (int id, double x, double y, double w, double h, double fs, double pad, double alpha,
                        int color, int bg, int border, double radius, int max, int flags), {
    var el = Module.kriddleInputs.inputs[id];
    if (!el) return;
    var rgb = function(c) { return '#' + ('000000' + (c >>> 0).toString(16)).slice(-6); };
    var s = el.style;
    s.display = (flags & 1) ? 'block' : 'none';
    s.left = x + 'px';
    s.top = y + 'px';
    s.width = w + 'px';
    s.height = h + 'px';
    s.fontSize = fs + 'px';
    s.lineHeight = '1.15';
    s.padding = pad + 'px';
    s.opacity = alpha;
    s.color = rgb(color);
    s.background = (flags & 2) ? rgb(bg) : 'transparent';
    s.border = (flags & 4) ? '1px solid ' + rgb(border) : 'none';
    s.borderRadius = radius + 'px';
    s.textAlign = (flags & 16) ? 'center' : 'left';
    s.pointerEvents = (flags & 8) ? 'auto' : 'none';
    el.readOnly = !(flags & 8);
    el.tabIndex = (flags & 8) ? 0 : -1;
    el.kmax = max;  // enforced by the handlers, so that a refusal shows
});

// The value, and the hint shown while it is empty.
EM_JS(void, inputs_value, (int id, const char* v, const char* hint), {
    var el = Module.kriddleInputs.inputs[id];
    if (!el) return;
    el.value = UTF8ToString(v);
    el.placeholder = UTF8ToString(hint);
});

EM_JS(void, inputs_focus, (int id), {
    var el = id ? Module.kriddleInputs.inputs[id] : null;
    if (el) { el.focus(); return; }
    var a = document.activeElement;
    if (a && a.tagName == 'INPUT') a.blur();
});

// Hands the queued events over one by one.
EM_JS(void, inputs_drain, (), {
    var q = Module.kriddleInputs.queue;
    Module.kriddleInputs.queue = [];
    for (var i = 0; i < q.length; i++) {
        var v = q[i][2];
        var n = lengthBytesUTF8(v) + 1;
        var p = _malloc(n);
        stringToUTF8(v, p, n);
        _web_text_field_event(q[i][0], q[i][1], p);
        _free(p);
    }
});

// What the input holds: the text, or nothing while the text is the hint.
const std::string& shownText(const TextField& f) {
    static const std::string none;
    return !f.placeholder.empty() && f.text == f.placeholder ? none : f.text;
}

}  // namespace

WebTextFields::Entry* WebTextFields::byId(int id) {
    for (auto& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

void WebTextFields::add(TextField* f) {
    if (!f) return;
    for (auto& e : entries_)
        if (e.f == f) return;
    inputs_setup();
    Entry e;
    e.f = f;
    e.id = next_id_++;
    inputs_add(e.id);
    entries_.push_back(e);
}

void WebTextFields::remove(TextField* f) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.f == f; });
    if (it == entries_.end()) return;
    f->focused = false;
    inputs_remove(it->id);
    entries_.erase(it);
}

void WebTextFields::setFocus(TextField* f) {
    int id = 0;
    for (auto& e : entries_)
        if (e.f == f && f->editable && f->visible && !suspended_) id = e.id;
    inputs_focus(id);
}

void WebTextFields::suspend(bool on) {
    suspended_ = on;
    if (on) inputs_focus(0);
}

void WebTextFields::sync(double dpr) {
    if (entries_.empty()) return;
    if (dpr <= 0) dpr = 1;
    for (auto& e : entries_) {
        TextField& f = *e.f;
        double k = f.scale / dpr;
        int flags = (f.visible && !suspended_ ? 1 : 0) | (f.has_background ? 2 : 0) | (f.has_border ? 4 : 0) |
                    (f.editable ? 8 : 0) | (f.centered ? 16 : 0);
        char look[320];
        std::snprintf(look, sizeof look, "%.2f %.2f %.2f %.2f %.2f %.3f %u %u %u %.2f %zu %d", f.x / dpr, f.y / dpr,
                      f.width * k, f.height * k, f.font_size * k, f.alpha, f.color, f.background, f.border_color,
                      f.corner_radius * k, f.max_chars, flags);
        if (e.look != look) {
            e.look = look;
            inputs_style(e.id, f.x / dpr, f.y / dpr, f.width * k, f.height * k, f.font_size * k, 2 * k, f.alpha,
                      static_cast<int>(f.color), static_cast<int>(f.background), static_cast<int>(f.border_color),
                      f.corner_radius * k, static_cast<int>(f.max_chars), flags);
        }
        // The game's hint is no text: the input shows it as its placeholder.
        const std::string& shown = shownText(f);
        if (shown != e.text || f.placeholder != e.placeholder) {
            e.text = shown;
            e.placeholder = f.placeholder;
            inputs_value(e.id, shown.c_str(), f.placeholder.c_str());
        }
    }
    inputs_drain();
}

void WebTextFields::event(int id, int kind, const char* value) {
    Entry* e = byId(id);
    if (!e) return;
    TextField* f = e->f;
    std::string v = value ? value : "";
    switch (kind) {
        case 1:  // focus
            if (!f->editable) return;
            f->focused = true;
            if (f->on_focus_in) f->on_focus_in();
            break;
        case 2:  // blur
            if (!f->focused) return;
            f->focused = false;
            if (f->on_focus_out) f->on_focus_out();
            break;
        case 3:  // typing
            if (v == shownText(*f)) return;
            f->text = v;
            e->text = v;
            if (f->on_change) f->on_change();
            break;
        case 4:  // Enter
            if (f->on_enter) f->on_enter();
            break;
        default:
            break;
    }
}
