// The page's entry: options from the page's address, the browser platform,
// the embedded font made ready, then the game on the animation frame loop.
//
//   index.html?nick=NAME&play=offline|online&content=HOST[:PORT]&ping=PORT&seed=N&log=1
//
// Without ping=, the ping port is the one kriddle-server wrote into the page
// it served (its kriddle-ping-port meta), else the build's.
//
// The content server defaults to the page's own origin: the server that
// served the page also serves the directory and the word filter, fetched
// over the page's own scheme; on an https page the game and the probes go
// through the page's own host too (platform/web_address.hpp).
#include <emscripten.h>
#include <emscripten/em_js.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/kriddle_v2.hpp"
#include "busy_layout.hpp"
#include "core/main.hpp"
#include "platform/app_options.hpp"
#include "platform/canvas.hpp"
#include "platform/web_platform.hpp"
#include "render/assets.hpp"

namespace {

EM_JS(char*, kpage_param, (const char* name), {
    var v = null;
    try { v = new URLSearchParams(window.location.search).get(UTF8ToString(name)); } catch (e) { v = null; }
    if (v === null) return 0;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

EM_JS(char*, kpage_meta, (const char* name), {
    var el = document.querySelector('meta[name=' + JSON.stringify(UTF8ToString(name)) + ']');
    var v = el ? el.getAttribute('content') : null;
    if (!v) return 0;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

EM_JS(char*, kpage_host, (), {
    var v = window.location.host || "";
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

EM_JS(char*, kpage_scheme, (), {
    var v = (window.location.protocol || "").replace(/:$/, "");
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

// Runs _web_start once every font the game loaded is usable.
EM_JS(void, kpage_when_fonts_ready, (), {
    var ready = (Module.kc && Module.kc.ready) || [];
    Promise.all(ready).then(function() { _web_start(); });
});

EM_JS(void, kpage_fail, (const char* why), {
    if (Module.kriddleFail) Module.kriddleFail(UTF8ToString(why));
    else console.error(UTF8ToString(why));
});

EM_JS(void, kpage_ready, (), {
    if (Module.kriddleReady) Module.kriddleReady();
});

bool param(const char* name, std::string& out) {
    char* p = kpage_param(name);
    if (!p) return false;
    out = p;
    std::free(p);
    return true;
}

bool meta(const char* name, std::string& out) {
    char* p = kpage_meta(name);
    if (!p) return false;
    out = p;
    std::free(p);
    return true;
}

bool number(const std::string& s, int64_t& v) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    v = std::strtoll(s.c_str(), nullptr, 10);
    return true;
}

bool digits(const std::string& s) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool validHost(const std::string& s) {
    if (s.empty() || s.size() > 255) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_')) return false;
    return true;
}

struct Page {
    std::unique_ptr<WebPlatform> plat;
    std::unique_ptr<KriddleV2> shell;
    AppOptions opts;
    bool told_ready = false;
    std::string probe;  // the last answer of kriddle_probe
    std::string probe_names;
};
Page page;

void frame(void*) {
    page.plat->iterate();
    Main* m = page.shell ? page.shell->main : nullptr;
    if (!page.told_ready && m && m->built_game) {
        page.told_ready = true;
        kpage_ready();
    }
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void web_start() {
    page.shell = std::make_unique<KriddleV2>(*page.plat);
    page.shell->options = page.opts;
    page.shell->addedToStage();
    page.plat->first_frame = [] { page.shell->firstFrame(); };
    emscripten_set_main_loop_arg(frame, nullptr, 0, 0);
}

// A few facts for the page's tests, as JSON: the game's state (with the
// login screen's cross-fade into the game, 0 to 1), the play buttons' places in CSS pixels, the stored best length, frame times.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kriddle_probe() {
    Main* m = page.shell ? page.shell->main : nullptr;
    char buf[2048];
    if (!m || !m->built_game || !m->render.root_layer) {
        page.probe = "{\"built\":false}";
        return page.probe.c_str();
    }
    double dpr = emscripten_get_device_pixel_ratio();
    double k = m->render.root_layer->scale_x / (dpr > 0 ? dpr : 1);
    auto rect = [&](const Button& b, char* out, size_t n) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        bool ok = m->input.buttonBounds(b, x1, y1, x2, y2);
        std::snprintf(out, n, "{\"ok\":%s,\"disabled\":%s,\"x\":%.1f,\"y\":%.1f,\"w\":%.1f,\"h\":%.1f}",
                      ok ? "true" : "false", b.disabled ? "true" : "false", x1 * k, y1 * k, (x2 - x1) * k,
                      (y2 - y1) * k);
    };
    char off[160], on[160], acc[160] = "null", dec[160] = "null";
    rect(m->offlinebtn, off, sizeof off);
    rect(m->playbtn, on, sizeof on);
    if (m->dialogs.shown && m->dialogs.accept_button) rect(*m->dialogs.accept_button, acc, sizeof acc);
    if (m->dialogs.shown && m->dialogs.decline_button) rect(*m->dialogs.decline_button, dec, sizeof dec);
    std::string best = m->store.get("best_score");
    int len = -1;
    double ang = 0;
    if (m->snake && m->playing) {
        len = m->displayedLength(*m->snake);
        ang = m->snake->ang;
    }
    WebPlatform& p = *page.plat;
    // The nickname field's text and the name the last login sent, as JSON strings.
    auto quoted = [](const std::string& t) {
        std::string q = "\"";
        for (unsigned char c : t.substr(0, 64)) {
            if (c == '"' || c == '\\') q += '\\';
            if (c >= 32 && c <= 126) q += static_cast<char>(c);
        }
        return q + "\"";
    };
    page.probe_names = ",\"nick\":" + quoted(m->nick_tf ? m->nick_tf->text : std::string()) +
                       ",\"sent_nick\":" + quoted(m->net.own_nick) + "}";
    std::snprintf(buf, sizeof buf,
                  "{\"built\":true,\"audio\":%s,\"phone\":%s,\"stage\":[%.0f,%.0f],\"playing\":%s,\"fade\":%.3f,\"offline\":%s,\"connected\":%s,\"snakes\":%zu,\"length\":%d,"
                  "\"ang\":%.4f,\"twang\":%.4f,\"control_mode\":%d,\"best\":\"%s\",\"dialog\":%s,\"offlinebtn\":%s,"
                  "\"playbtn\":%s,\"accept\":%s,\"decline\":%s,\"frames\":%ld,\"frame_ms\":%.4f,"
                  "\"oef_ms\":%.4f,\"frame_ms_max\":%.3f}",
                  m->audio.device_open ? "true" : "false", m->isPhone() ? "true" : "false", p.stageWidth(), p.stageHeight(), m->playing ? "true" : "false",
                  std::min(1.0, m->jcfr), m->single_player ? "true" : "false",
                  m->net.connected ? "true" : "false", m->snakes.size(), len, ang, m->input.arrow_angle, m->input.control_mode,
                  digits(best) ? best.c_str() : "", m->dialogs.shown ? "true" : "false", off, on, acc, dec,
                  p.frame_count, p.frame_count ? p.frame_ms_sum / static_cast<double>(p.frame_count) : 0.0,
                  p.frame_count ? p.oef_ms_sum / static_cast<double>(p.frame_count) : 0.0, p.frame_ms_max);
    page.probe = buf;
    page.probe.pop_back();  // the closing brace, after the names
    page.probe += page.probe_names;
    return page.probe.c_str();
}

// The offline benchmark's busy scene, run here as the native benchmark runs
// it: the player, 14 bots of `points` points coiled on a grid around it, food
// topped up to 150, 300 warm-up frames; then frames of 16.7 ms on a clock
// moved by hand, the player turning every second. A frame in which the
// player dies is left out, and the scene is built and warmed up again
// outside the measurement. Returns the mean time of the frame event alone
// (no GL) over `frames` steady frames, in microseconds, from the browser's
// performance clock.
namespace {

bool gameOver(const Main& m) { return !m.playing || m.dead_mtm != -1 || !m.snake || m.snake->dead; }

void busyScene(Main& m, int points) {
    m.startSinglePlayer();
    busy::layBusyScene(m, points);
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE double kriddle_busy_frames(int points, int frames) {
    Main* m = page.shell ? page.shell->main : nullptr;
    if (!m || !m->built_game || points <= 0 || frames <= 0) return -1;
    WebPlatform& p = *page.plat;
    p.manual_clock = true;
    p.manual_ms = emscripten_get_now();
    long n = 0;
    auto frame = [&] {
        if (m->snake && !m->snake->dead && n % 60 == 0) {
            m->snake->wang = std::fmod(m->snake->ang + 0.5, 2 * M_PI);
            m->snake->dir = 2;
        }
        ++n;
        p.manual_ms += 16.7;
        p.runTimers();
        m->oef();
    };
    auto warm = [&] {
        busyScene(*m, points);
        for (int i = 0; i < 301; ++i) frame();  // the first places the view, as the benchmark's does
    };
    warm();
    double spent = 0;
    int steady = 0;
    while (steady < frames) {
        if (gameOver(*m)) {
            for (int i = 0; i < 100000 && (m->playing || m->dead_mtm != -1); ++i) frame();
            warm();
        }
        double t0 = emscripten_get_now();
        frame();
        double t1 = emscripten_get_now();
        if (gameOver(*m)) continue;  // the dying frame
        spent += t1 - t0;
        ++steady;
    }
    p.manual_clock = false;
    return spent * 1000 / frames;
}

// Starts the frame-time figures afresh.
extern "C" EMSCRIPTEN_KEEPALIVE void kriddle_probe_reset() {
    if (!page.plat) return;
    page.plat->frame_ms_sum = 0;
    page.plat->oef_ms_sum = 0;
    page.plat->frame_ms_max = 0;
    page.plat->frame_count = 0;
}

int main() {
    WebOptions wo;
    std::string v;
    int64_t n = 0;
    if (param("seed", v) && number(v, n)) {
        wo.seed = static_cast<uint64_t>(n);
        wo.seeded = true;
    }
    wo.log = param("log", v) && v == "1";

    AppOptions& o = page.opts;
    char* host = kpage_host();
    std::string own = host ? host : "";
    std::free(host);
    if (param("content", v) && validHost(v)) o.content_host = v;
    else if (o.content_host.empty() && validHost(own)) o.content_host = own;
    // The ping port: the address's, else the one the serving server wrote into the page.
    if ((param("ping", v) || meta("kriddle-ping-port", v)) && number(v, n) && n >= 1 && n <= 65535)
        o.ping_port = static_cast<int>(n);
    char* scheme = kpage_scheme();
    wo.page.scheme = scheme ? scheme : "";
    std::free(scheme);
    wo.page.host = validHost(own) ? own : "";
    wo.page.ping_port = o.ping_port;
    if (param("nick", v) && v.size() <= 64) o.nick = v;
    if (param("play", v) && (v == "offline" || v == "online")) o.play = v;
    wo.rating_link = o.rating_link;

    page.plat = std::make_unique<WebPlatform>(wo);
    std::string error;
    if (!page.plat->init(error)) {
        kpage_fail(error.c_str());
        return 0;
    }
    // The game's font as a browser face, ready before the first picture.
    static canvas::Font font;
    if (const EmbeddedAsset* a = findAsset("Arial")) font = canvas::Font::fromMemory(a->data, a->size);
    kpage_when_fonts_ready();
    return 0;
}
