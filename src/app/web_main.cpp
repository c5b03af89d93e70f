// The page's entry: options from the page's address, the browser platform,
// the embedded font made ready, then the game on the animation frame loop.
//
//   index.html?nick=NAME&play=offline|online|settings&content=HOST[:PORT]&ping=PORT&seed=N&log=1
//
// The options are checked as the desktop's command line checks them
// (app/options.hpp); a value they refuse is left out, and logged.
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

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/web_page.hpp"
#include "core/shell.hpp"
#include "core/main.hpp"
#include "platform/canvas.hpp"
#include "platform/web_platform.hpp"
#include "render/assets.hpp"

namespace {

EM_JS(char*, page_param, (const char* name), {
    var v = null;
    try { v = new URLSearchParams(window.location.search).get(UTF8ToString(name)); } catch (e) { v = null; }
    if (v === null) return 0;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

EM_JS(char*, page_meta, (const char* name), {
    var el = document.querySelector('meta[name=' + JSON.stringify(UTF8ToString(name)) + ']');
    var v = el ? el.getAttribute('content') : null;
    if (!v) return 0;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

EM_JS(char*, page_host, (), {
    var v = window.location.host || "";
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

EM_JS(char*, page_scheme, (), {
    var v = (window.location.protocol || "").replace(/:$/, "");
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

// Runs _web_start once every font the game loaded is usable.
EM_JS(void, page_when_fonts_ready, (), {
    var ready = (Module.kriddleCanvas && Module.kriddleCanvas.ready) || [];
    Promise.all(ready).then(function() { _web_start(); });
});

EM_JS(void, page_fail, (const char* why), {
    if (Module.kriddleFail) Module.kriddleFail(UTF8ToString(why));
    else console.error(UTF8ToString(why));
});

EM_JS(void, page_ready, (), {
    if (Module.kriddleReady) Module.kriddleReady();
});

bool param(const char* name, std::string& out) {
    char* p = page_param(name);
    if (!p) return false;
    out = p;
    std::free(p);
    return true;
}

bool meta(const char* name, std::string& out) {
    char* p = page_meta(name);
    if (!p) return false;
    out = p;
    std::free(p);
    return true;
}

bool digits(const std::string& s) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

struct Page {
    std::unique_ptr<WebPlatform> platform;
    std::unique_ptr<Shell> shell;
    AppOptions options;
    bool told_ready = false;
    std::string probe;  // the last answer of kriddle_probe
    std::string probe_names;
};
Page page;

void frame(void*) {
    page.platform->step();
    Main* m = page.shell ? page.shell->main : nullptr;
    if (!page.told_ready && m && m->screens.built_game) {
        page.told_ready = true;
        page_ready();
    }
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void web_start() {
    page.shell = std::make_unique<Shell>(*page.platform);
    page.shell->options = page.options;
    page.shell->addedToStage();
    page.platform->first_frame = [] { page.shell->firstFrame(); };
    emscripten_set_main_loop_arg(frame, nullptr, 0, 0);
}

// A few facts for the page's tests, as JSON: the game's state (with the
// login screen's cross-fade into the game, 0 to 1), the play buttons' places in CSS pixels, the stored best length, frame times.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kriddle_probe() {
    Main* m = page.shell ? page.shell->main : nullptr;
    char buf[2048];
    if (!m || !m->screens.built_game || !m->render.root_layer) {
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
    rect(m->screens.offline_button, off, sizeof off);
    rect(m->screens.play_button, on, sizeof on);
    if (m->dialogs.shown && m->dialogs.accept_button) rect(*m->dialogs.accept_button, acc, sizeof acc);
    if (m->dialogs.shown && m->dialogs.decline_button) rect(*m->dialogs.decline_button, dec, sizeof dec);
    std::string best = m->store.get("best_score");
    int len = -1;
    double ang = 0;
    if (m->snake && m->playing) {
        len = m->displayedLength(*m->snake);
        ang = m->snake->heading;
    }
    WebPlatform& p = *page.platform;
    const PlatformBase::FrameTimes& t = p.frame_times;
    // The nickname field's text and the name the last login sent, as JSON strings.
    auto quoted = [](const std::string& t) {
        std::string q = "\"";
        for (unsigned char c : t.substr(0, 64)) {
            if (c == '"' || c == '\\') q += '\\';
            if (c >= 32 && c <= 126) q += static_cast<char>(c);
        }
        return q + "\"";
    };
    page.probe_names = ",\"nick\":" + quoted(m->screens.nickname_field ? m->screens.nickname_field->text : std::string()) +
                       ",\"sent_nick\":" + quoted(m->net.own_nick) + "}";
    std::snprintf(buf, sizeof buf,
                  "{\"built\":true,\"audio\":%s,\"phone\":%s,\"stage\":[%.0f,%.0f],\"playing\":%s,\"fade\":%.3f,\"offline\":%s,\"connected\":%s,\"snakes\":%zu,\"length\":%d,"
                  "\"ang\":%.4f,\"twang\":%.4f,\"control_mode\":%d,\"best\":\"%s\",\"dialog\":%s,\"offlinebtn\":%s,"
                  "\"playbtn\":%s,\"accept\":%s,\"decline\":%s,\"frames\":%ld,\"frame_ms\":%.4f,"
                  "\"oef_ms\":%.4f,\"frame_ms_max\":%.3f}",
                  m->audio.device_open ? "true" : "false", m->isPhone() ? "true" : "false", p.stageWidth(), p.stageHeight(), m->playing ? "true" : "false",
                  std::min(1.0, m->screens.game_fade), m->single_player ? "true" : "false",
                  m->net.connected ? "true" : "false", m->snakes.size(), len, ang, m->input.arrow_angle, m->input.control_mode,
                  digits(best) ? best.c_str() : "", m->dialogs.shown ? "true" : "false", off, on, acc, dec,
                  t.count, t.count ? t.step_ms_sum / static_cast<double>(t.count) : 0.0,
                  t.count ? t.frame_event_ms_sum / static_cast<double>(t.count) : 0.0, t.step_ms_max);
    page.probe = buf;
    page.probe.pop_back();  // the closing brace, after the names
    page.probe += page.probe_names;
    return page.probe.c_str();
}

WebPlatform* webPlatform() { return page.platform.get(); }
Main* webGame() { return page.shell ? page.shell->main : nullptr; }

// Starts the frame-time figures afresh.
extern "C" EMSCRIPTEN_KEEPALIVE void kriddle_probe_reset() {
    if (!page.platform) return;
    page.platform->frame_times.reset();
}

int main() {
    // The address's options, by the names the command line gives them.
    LaunchOptions launch;
    std::vector<std::string> refused;
    std::string v;
    auto take = [&](const char* param_name, const char* name, const std::string& value) {
        std::string wants = applyOption(launch, name, value);
        if (!wants.empty()) refused.push_back(std::string("page: ") + param_name + "= wants " + wants);
    };
    for (const char* name : {"seed", "log", "nick", "play"})
        if (param(name, v)) take(name, name, v);
    if (param("content", v)) take("content", "content-host", v);
    // The ping port: the address's, else the one the serving server wrote into the page.
    if (param("ping", v)) take("ping", "ping-port", v);
    else if (meta("kriddle-ping-port", v)) take("kriddle-ping-port", "ping-port", v);

    AppOptions& o = page.options;
    o = launch.game;
    char* host = page_host();
    std::string own = host ? host : "";
    std::free(host);
    // Without content=, the server list comes from the page's own server.
    if (o.content_host.empty() && validHost(own)) o.content_host = own;
    WebOptions wo;
    wo.seed = launch.seed;
    wo.seeded = launch.seeded;
    wo.log = launch.log;
    char* scheme = page_scheme();
    wo.page.scheme = scheme ? scheme : "";
    std::free(scheme);
    wo.page.host = validHost(own) ? own : "";
    wo.page.ping_port = o.ping_port;
    wo.rating_link = o.rating_link;

    page.platform = std::make_unique<WebPlatform>(wo);
    for (const std::string& line : refused) page.platform->log(line);
    std::string error;
    if (!page.platform->init(error)) {
        page_fail(error.c_str());
        return 0;
    }
    // The game's font as a browser face, ready before the first picture.
    static canvas::Font font;
    if (const EmbeddedAsset* a = findAsset("Arial")) font = canvas::Font::fromMemory(a->data, a->size);
    page_when_fonts_ready();
    return 0;
}
