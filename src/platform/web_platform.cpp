/*
 * Connects the game's platform interface to browser calls. Page events arrive in the static
 * callbacks, which get the WebPlatform through their user-data pointer, turn CSS pixels into stage
 * pixels through `pixel_ratio_` and pass the input on. Script that answers later comes back
 * through the two exported C functions, which find the object through `the_platform`. Init must
 * succeed before frames are drawn: it makes the GL context current, sets up the renderer,
 * registers the callbacks and measures the canvas. After that each frame polls the text fields and
 * then presents the layer tree.
 */
#include "platform/web_platform.hpp"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "build_settings.hpp"
#include "platform/store_text.hpp"

namespace {

// Set by the constructor and cleared by the destructor; while it is null, the exported functions
// drop what the page sends them.
WebPlatform* the_platform = nullptr;  // for the exported callbacks

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* ud) {
    auto* p = static_cast<WebPlatform*>(ud);
    // Whatever is neither start nor move counts as an end, so a cancelled touch lifts the finger
    // too and none stays held down.
    int kind = type == EMSCRIPTEN_EVENT_TOUCHSTART ? 0 : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? 1 : 2;
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        // The list also holds fingers that rest unchanged on the screen; without this test, a
        // second finger's press would be reported as a new press of the first.
        if (!t.isChanged) continue;
        p->touch(kind, t.identifier, t.clientX, t.clientY);
    }
    return EM_TRUE;  // no scrolling, no zoom, no mouse events made up from touches
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* ud) {
    auto* p = static_cast<WebPlatform*>(ud);
    // Presses and releases count for the main button only. Moves pass whatever the button field
    // says.
    if (e->button != 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE) return EM_FALSE;
    int kind = type == EMSCRIPTEN_EVENT_MOUSEDOWN ? 0 : type == EMSCRIPTEN_EVENT_MOUSEMOVE ? 1 : 2;
    p->mouse(kind, e->clientX, e->clientY);
    // Only the press is consumed. Moves and releases are heard on the whole window, so they are
    // left for the rest of the page to handle as well.
    return type == EMSCRIPTEN_EVENT_MOUSEDOWN;
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* ud) {
    auto* p = static_cast<WebPlatform*>(ud);
    // Typing into a text field is the field's.
    if (EM_ASM_INT({ var a = document.activeElement; return a && a.tagName == 'INPUT' ? 1 : 0; })) return EM_FALSE;
    // The desktop's keys, by their place on the keyboard (W, A, D wherever the layout puts the letters).
    std::string code = e->code;
    int key = 0;
    if (code == "Space") key = key_boost;
    else if (code == "ArrowUp" || code == "KeyW") key = key_up;
    else if (code == "ArrowLeft" || code == "KeyA") key = key_left;
    else if (code == "ArrowRight" || code == "KeyD") key = key_right;
    else if (code == "Escape") key = key_escape;
    else if (code == "KeyM") key = key_mute;
    if (!key) return EM_FALSE;  // F11 and the rest stay the browser's
    // A held key's repeats are swallowed but not forwarded: the game sees one down and one up, and
    // the browser still doesn't scroll on Space or the arrows.
    if (!e->repeat) p->key(key, type == EMSCRIPTEN_EVENT_KEYDOWN);
    return EM_TRUE;
}

EM_BOOL onResize(int, const EmscriptenUiEvent*, void* ud) {
    static_cast<WebPlatform*>(ud)->updateStageSize();
    return EM_FALSE;
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* ud) {
    static_cast<WebPlatform*>(ud)->setActive(!e->hidden);
    return EM_FALSE;
}

EM_BOOL onFocus(int type, const EmscriptenFocusEvent*, void* ud) {
    static_cast<WebPlatform*>(ud)->setActive(type == EMSCRIPTEN_EVENT_FOCUS);
    return EM_FALSE;
}

// ---- the store in localStorage --------------------------------------------------

EM_JS(char*, local_storage_get, (const char* key), {
    var v = null;
    try { v = window.localStorage.getItem(UTF8ToString(key)); } catch (e) { v = null; }
    if (v === null) return 0;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

// setItem throws when the quota is full or storage is blocked; the exception becomes a 0 here, so
// it never reaches the C++ caller.
EM_JS(int, local_storage_set, (const char* key, const char* value), {
    try {
        window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
        return 1;
    } catch (e) {
        return 0;
    }
});

// One flat JSON object of text values under "kriddle/NAME", like the
// desktop's file; flush() writes it whole.
class LocalStore : public MapStore {
public:
    // Loads the whole store once. A key that was never written gives null and leaves the store
    // empty, without a log line. Otherwise the text is a malloc'd copy that belongs to this
    // constructor, so it is freed as soon as the string has it.
    LocalStore(std::string key, std::function<void(const std::string&)> log) : key_(std::move(key)), log_(std::move(log)) {
        char* raw = local_storage_get(key_.c_str());
        if (!raw) return;
        std::string text(raw);
        std::free(raw);
        StoreText top = readStoreText(text);
        // The values stay empty here, and the next successful flush replaces the unreadable text.
        if (!top.object) {
            log_("store: " + key_ + " is not a JSON object; starting afresh");
            return;
        }
        values_ = std::move(top.values);
        raw_ = std::move(top.raw);
        if (top.broken) log_("store: " + key_ + " is damaged; kept " + std::to_string(values_.size()) + " values");
    }
    bool flush() override {
        // `raw_`, as filled by the reader, goes back to the writer together with the values. On a
        // refusal the values stay in memory, so a later flush can try again.
        if (local_storage_set(key_.c_str(), writeStoreText(values_, -1, raw_).c_str())) return true;
        log_("store: localStorage refused " + key_);
        return false;
    }

private:
    std::string key_;
    std::function<void(const std::string&)> log_;
};

// ---- HTTP by fetch ---------------------------------------------------------------

EM_JS(void, fetch_get, (int id, const char* url), {
    var done = function(status, bytes) {
        var n = bytes ? bytes.length : 0;
        // One byte more than the body, so an empty or failed reply still asks for a non-zero
        // block. The block is freed right after the call, so the receiver must copy what it wants
        // to keep.
        var p = _malloc(n + 1);
        if (n) HEAPU8.set(bytes, p);
        _web_http_done(id, status, p, n);
        _free(p);
    };
    fetch(UTF8ToString(url), {cache: 'no-store'}).then(function(r) {
        // The inner promise is returned to the chain, so a connection that breaks while the body
        // is loading also ends in the catch, with status 0.
        return r.arrayBuffer().then(function(b) { done(r.status, new Uint8Array(b)); });
    }).catch(function(e) { done(0, null); });
});

// ---- sound through Web Audio ------------------------------------------------------
// Each queued run of samples becomes a buffer played right after the one
// before it; the browser resamples to its own rate. Browsers start sound
// only after the player's first press or key, so the context is resumed then.

EM_JS(int, web_audio_open, (int rate), {
    try {
        var AC = window.AudioContext || window.webkitAudioContext;
        if (!AC) return 0;
        var ctx = new AC();
        // `next` is the time on the context's clock, in seconds, at which the queued sound ends; 0
        // means nothing has been queued yet.
        Module.kriddleAudio = {ctx: ctx, rate: rate, next: 0};
        var resume = function() { if (ctx.state !== 'running') ctx.resume().catch(function() {}); };
        // The listeners capture on the window, so they run before the canvas's own handlers, and
        // they stay registered: a context suspended later is resumed by the next press.
        ['pointerdown', 'touchend', 'keydown'].forEach(function(t) { window.addEventListener(t, resume, true); });
        return 1;
    } catch (e) {
        return 0;
    }
});

// Samples still to be played, counted at the game's rate rather than the browser's. With `next` at
// 2.5 s, the clock at 2.0 s and a rate of 44100, that is 22050. Zero once the queue has run dry or
// if no audio was opened.
EM_JS(double, web_audio_queued, (), {
    var a = Module.kriddleAudio;
    if (!a) return 0;
    return Math.max(0, a.next - a.ctx.currentTime) * a.rate;
});

// HEAP16 is indexed by 16-bit units, hence the halved address. Dividing by 32768 maps
// -32768..32767 to -1 up to just under 1. The samples are copied into the buffer, so the caller
// may reuse its memory on return. Each run moves `next` on by its length: 2205 samples at 44100
// add 0.05 s.
EM_JS(void, web_audio_queue, (const int16_t* samples, int n), {
    var a = Module.kriddleAudio;
    if (!a || n <= 0) return;
    var buf = a.ctx.createBuffer(1, n, a.rate);
    var ch = buf.getChannelData(0);
    var s = samples >> 1;
    for (var i = 0; i < n; i++) ch[i] = HEAP16[s + i] / 32768;
    var src = a.ctx.createBufferSource();
    src.buffer = buf;
    src.connect(a.ctx.destination);
    var now = a.ctx.currentTime;
    if (a.next < now + 0.005) a.next = now + 0.005;  // ran dry: start afresh just ahead
    src.start(a.next);
    a.next += n / a.rate;
});

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void web_http_done(int id, int status, const uint8_t* body, int n) {
    // The clamp comes before the cast, since a negative count would turn into a huge size_t.
    if (the_platform) the_platform->httpDone(id, status, body, static_cast<size_t>(std::max(0, n)));
}

extern "C" EMSCRIPTEN_KEEPALIVE void web_text_field_event(int id, int kind, const char* value) {
    if (the_platform) the_platform->textFieldEvent(id, kind, value);
}

WebPlatform::WebPlatform(const WebOptions& opt) {
    the_platform = this;
    rng.seed(opt.seeded ? opt.seed : freshSeed());
    logging_ = opt.log;
    page_ = opt.page;
    useDesktopServices(opt.rating_link);
}

WebPlatform::~WebPlatform() {
    // Only the registered object clears the pointer; if a newer platform has taken its place, that
    // one keeps receiving callbacks.
    if (the_platform == this) the_platform = nullptr;
}

bool WebPlatform::init(std::string& error) {
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.alpha = EM_FALSE;
    a.depth = EM_FALSE;
    a.stencil = EM_FALSE;
    a.premultipliedAlpha = EM_TRUE;
    // The browser may discard the picture once it is shown, so every presented frame has to be
    // drawn in full.
    a.preserveDrawingBuffer = EM_FALSE;
    a.majorVersion = 1;
    a.minorVersion = 0;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = 0;
    // Asks for antialiasing first, then settles for a context without it before giving up.
    for (EM_BOOL aa : {EM_TRUE, EM_FALSE}) {
        a.antialias = aa;
        ctx = emscripten_webgl_create_context("#canvas", &a);
        if (ctx > 0) break;
    }
    if (ctx <= 0) {
        error = "this browser gives no WebGL";
        return false;
    }
    gl_context_ = ctx;
    // The renderer's GL calls go to the current context, so this must come before its init.
    emscripten_webgl_make_context_current(ctx);
    if (!renderer_.init(error)) return false;

    emscripten_set_touchstart_callback("#canvas", this, EM_TRUE, onTouch);
    emscripten_set_touchmove_callback("#canvas", this, EM_TRUE, onTouch);
    emscripten_set_touchend_callback("#canvas", this, EM_TRUE, onTouch);
    emscripten_set_touchcancel_callback("#canvas", this, EM_TRUE, onTouch);
    emscripten_set_mousedown_callback("#canvas", this, EM_TRUE, onMouse);
    // Moves and releases are taken from the window, not the canvas: a drag that leaves the canvas
    // is still followed, and a button let go outside it is not missed.
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, onMouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, onMouse);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, onKey);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onResize);
    emscripten_set_visibilitychange_callback(this, EM_FALSE, onVisibility);
    emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onFocus);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onFocus);
    // The resize event reports changes only, so the first size has to be measured by hand.
    updateStageSize();
    return true;
}

bool WebPlatform::poll() {
    fields_.sync(pixel_ratio_);
    return true;
}

bool WebPlatform::present() {
    // With rendering off nothing is drawn, and false tells the caller that no frame was presented.
    if (!rendering) return false;
    renderer_.beginFrame(static_cast<int>(stageWidth()), static_cast<int>(stageHeight()), clear_color);
    renderer_.drawTree(root_layer);
    return true;
}

// ---- events -------------------------------------------------------------------

void WebPlatform::updateStageSize() {
    double cw = 0, ch = 0;
    emscripten_get_element_css_size("#canvas", &cw, &ch);
    double r = emscripten_get_device_pixel_ratio();
    // Written as a negated test so that NaN is caught as well as zero and negative values;
    // infinity needs the second check.
    if (!(r > 0) || !std::isfinite(r)) r = 1;
    // A canvas of 390 by 844 CSS pixels at ratio 3 gets a stage of 1170 by 2532. The floor of 1
    // keeps a collapsed canvas from giving an empty stage.
    int w = std::max(1, static_cast<int>(std::lround(cw * r)));
    int h = std::max(1, static_cast<int>(std::lround(ch * r)));
    emscripten_set_canvas_element_size("#canvas", w, h);
    // Stored before the stage size is announced, so input conversion and dpi() already agree with
    // the new size.
    pixel_ratio_ = r;
    setStageSize(w, h);
}

void WebPlatform::touch(int kind, int64_t id, double x, double y) {
    // The browser's finger 0 becomes touch 2. Positions are scaled as well: CSS (100, 50) at ratio
    // 2 arrives as stage (200, 100). A handler that isn't set drops the event.
    int64_t touch_id = id + 2;
    double sx = x * pixel_ratio_, sy = y * pixel_ratio_;
    if (kind == 0 && events.touch_begin) events.touch_begin(touch_id, sx, sy);
    else if (kind == 1 && events.touch_move) events.touch_move(touch_id, sx, sy);
    else if (kind == 2 && events.touch_end) events.touch_end(touch_id, sx, sy);
}

void WebPlatform::mouse(int kind, double x, double y) {
    double sx = x * pixel_ratio_, sy = y * pixel_ratio_;
    if (kind == 1) mouseMoved(sx, sy);
    else mouseButton(kind == 0, sx, sy);
}

// ---- runtime ------------------------------------------------------------------

double WebPlatform::now() { return manual_clock ? manual_ms : emscripten_get_now(); }

void WebPlatform::writeLog(const std::string& line) {
    EM_ASM({ console.log(UTF8ToString($0)); }, line.c_str());
}

// The longer side is always the width and the shorter the height, however the device is held: a
// 390 by 844 screen at ratio 3 gives 2532 by 1170.
double WebPlatform::fullScreenWidth() { return EM_ASM_DOUBLE({ return Math.max(screen.width, screen.height); }) * pixel_ratio_; }
double WebPlatform::fullScreenHeight() { return EM_ASM_DOUBLE({ return Math.min(screen.width, screen.height); }) * pixel_ratio_; }

double WebPlatform::dpi() {
    // A CSS pixel is 1/96 inch on a desktop screen; on a touch screen held
    // in the hand it is nearer 1/160 inch (the browser's viewport is scaled
    // for reading at arm's length), which tells phones from tablets.
    int coarse = EM_ASM_INT({ return window.matchMedia && window.matchMedia('(pointer: coarse)').matches ? 1 : 0; });
    // A touch screen at ratio 3 gives 480, a desktop screen at ratio 1 gives 96.
    return (coarse ? 160 : 96) * pixel_ratio_;
}

std::string WebPlatform::versionText() { return runtimeVersion("WEB"); }

void WebPlatform::keepAwake(bool on) {
    EM_ASM({
        try {
            // The lock arrives later, through the promise, and is kept on Module so the off call
            // can release it. A lock already held is not asked for again.
            if ($0 && navigator.wakeLock && !Module.kriddleWakeLock)
                navigator.wakeLock.request('screen').then(function(l) { Module.kriddleWakeLock = l; }).catch(function() {});
            if (!$0 && Module.kriddleWakeLock) { Module.kriddleWakeLock.release(); Module.kriddleWakeLock = null; }
        } catch (e) {}
    }, on ? 1 : 0);
}

void WebPlatform::setFullScreen(bool on) {
    // Browsers allow it only inside a press's handler, which is where the
    // game asks for it.
    EM_ASM({
        try {
            var d = document;
            if ($0 && !d.fullscreenElement && d.documentElement.requestFullscreen)
                d.documentElement.requestFullscreen().catch(function() {});
            if (!$0 && d.fullscreenElement && d.exitFullscreen) d.exitFullscreen().catch(function() {});
        } catch (e) {}
    }, on ? 1 : 0);
}

bool WebPlatform::fullScreen() const { return EM_ASM_INT({ return document.fullscreenElement ? 1 : 0; }) != 0; }

std::unique_ptr<Store> WebPlatform::openStore(const std::string& name) {
    return stores.open(name, [&]() -> std::unique_ptr<Store> {
        // The log callback holds `this`, so a store must not log after the platform is gone.
        return std::make_unique<LocalStore>("kriddle/" + name, [this](const std::string& s) { log(s); });
    });
}

void WebPlatform::httpGet(const std::string& url, std::function<void(const HttpReply&)> done) {
    int id = next_http_id_++;
    // Recorded before the fetch starts, so the reply can find its entry by id. The reply comes
    // from a promise, so `done` runs after httpGet has returned, never inside it.
    http_.push_back({id, std::move(done)});
    fetch_get(id, web_address::fetchUrl(page_, url).c_str());
}

void WebPlatform::httpDone(int id, int status, const uint8_t* body, size_t n) {
    auto it = std::find_if(http_.begin(), http_.end(), [&](const Pending& p) { return p.id == id; });
    if (it == http_.end()) return;
    // The callback is moved out and its entry erased before it is called: it may start another
    // httpGet, which grows `http_` and would invalidate the iterator. An id that is no longer
    // listed is ignored.
    auto done = std::move(it->done);
    http_.erase(it);
    HttpReply r;
    r.status = status;
    r.ok = status >= 200 && status < 300;
    // The body is copied, and only for statuses 200 to 299. A 404 arrives with its status, ok
    // false and an empty body; a network failure looks the same with status 0.
    if (r.ok && body) r.body.assign(reinterpret_cast<const char*>(body), n);
    if (done) done(r);
}

bool WebPlatform::openAudio(int rate) { return rate > 0 && web_audio_open(rate) != 0; }

size_t WebPlatform::audioQueued() { return static_cast<size_t>(std::max(0.0, web_audio_queued())); }

void WebPlatform::queueAudio(const int16_t* samples, size_t n) {
    // Runs of 16777216 samples or more are dropped without a word, which also keeps the count
    // within an int.
    if (samples && n > 0 && n < (1u << 24)) web_audio_queue(samples, static_cast<int>(n));
}

void WebPlatform::setClipboard(const std::string& text) {
    // The text becomes a JS string at once, because the fallback may run after this call has
    // returned and the C pointer is no longer valid. The clipboard API exists only in secure
    // contexts; elsewhere, or when it refuses, the copy command is used, which needs a selection
    // in an element attached to the page.
    EM_ASM({
        var t = UTF8ToString($0);
        var fallback = function() {
            var a = document.createElement('textarea');
            a.value = t;
            a.style.position = 'fixed';
            a.style.opacity = '0';
            document.body.appendChild(a);
            a.select();
            try { document.execCommand('copy'); } catch (e) {}
            document.body.removeChild(a);
        };
        if (navigator.clipboard && window.isSecureContext) navigator.clipboard.writeText(t).catch(fallback);
        else fallback();
    }, text.c_str());
}

bool WebPlatform::openUrl(const std::string& url) {
    if (!webAddress(url)) {
        log("platform: not opening " + url);
        return false;
    }
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, url.c_str());
    // True means the address was accepted and the window asked for; a popup blocker may still have
    // stopped it.
    return true;
}
