// The settings screen's "Server" field: the content server to fetch the
// server list from, HOST or HOST:PORT, typed once and kept in the store under
// "content_host". A value that is not an address gets a short red line under
// the field and is not kept; an empty field means no server.
#include <algorithm>
#include <cctype>

#include "core/settings_store.hpp"
#include "net/net.hpp"
#include "render/render.hpp"
#include "screens/screens.hpp"

namespace {

constexpr double kFieldW = 300;   // the pill, at most
constexpr double kFieldH = 36;
constexpr const char* kServerError = "Type a host name or an IPv4 address, then :PORT (1 to 65535) if needed";

bool hostLabel(const std::string& s) {
    if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-') return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

std::string typedContentHost(const std::string& text) {
    // The address the server prints for browsers, http://HOST:PORT/, names
    // the same content server.
    std::string t = text;
    if (t.size() > 7 && std::equal(t.begin(), t.begin() + 7, "http://", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        t.erase(0, 7);
    if (t.size() > 1 && t.back() == '/' && t.find('/') == t.size() - 1) t.pop_back();
    return t;
}

bool validContentHost(const std::string& text) {
    std::string host = text;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        int64_t port = 0;
        if (!parseCanonicalInt(text.substr(colon + 1), port) || port < 1 || port > 65535) return false;
    }
    if (host.empty() || host.size() > 253) return false;
    std::vector<std::string> labels;
    size_t start = 0;
    for (;;) {
        size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    bool numeric = std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    if (numeric) {
        // Dotted IPv4: four numbers 0..255.
        if (labels.size() != 4) return false;
        for (const std::string& l : labels) {
            int64_t v = 0;
            if (!parseCanonicalInt(l, v) || v < 0 || v > 255) return false;
        }
        return true;
    }
    return std::all_of(labels.begin(), labels.end(), hostLabel);
}

void Screens::buildServerField() {
    InputMc& mc = server_input_mc;
    auto pill = std::make_unique<InputPart>();
    pill->ly = -kFieldH / 2;
    pill->lh = kFieldH;
    pill->f.editable = false;
    pill->f.has_background = true;
    pill->f.background = 0x30343c;
    pill->f.corner_radius = kFieldH / 2;
    mc.parts.push_back(std::move(pill));
    auto field = std::make_unique<InputPart>();
    field->ly = -kFieldH / 2 + 4;
    field->lh = kFieldH - 8;
    field->f.editable = true;
    field->f.centered = true;
    field->f.font_size = 16;
    field->f.color = 0xffffff;
    field->f.max_chars = 261;  // a 253-character name and a port
    field->f.text = net.content_host;
    mc.parts.push_back(std::move(field));
    server_tf = &mc.parts.back()->f;
    server_tf->on_change = [this] { serverTyped(); };
    server_tf->on_enter = [this] { platform.setTextFocus(nullptr); };
    mc.visible = false;
    mc.alpha = 0;

    render.settings_layer.addChild(&server_text_batch);
    server_error_batch.visible = false;
    render.settings_layer.addChild(&server_error_batch);
    placeServerField(server_y, mww);
}

void Screens::placeServerField(double y, double width) {
    server_y = y;
    if (!server_tf) return;
    // "Server" right-aligned 12 units before a centred pill; on a screen too
    // narrow for that, the label 8 units in from the left edge and the pill
    // after it, up to 8 units from the right edge.
    server_text_batch.reset();
    TextSize ls = render.drawText("Server", server_text_batch, 0, 0, 15, 0xffffff, 0.85, 0);
    double pw = kFieldW, px = -kFieldW / 2;
    if (width / 2 - 8 < kFieldW / 2 + 12 + ls.w) {
        double lx = -width / 2 + 8;
        px = lx + ls.w + 12;
        pw = std::min(kFieldW, width / 2 - 8 - px);
        server_text_batch.x = static_cast<float>(lx);
    } else {
        server_text_batch.x = static_cast<float>(px - 12 - ls.w);
    }
    server_text_batch.y = static_cast<float>(y - 9);
    InputPart& pill = *server_input_mc.parts.front();
    InputPart& field = *server_input_mc.parts.back();
    pill.lx = px;
    pill.lw = pw;
    field.lx = px + 14;
    field.lw = pw - 28;
    // The red line under the pill, on as many lines as the screen needs.
    server_error_batch.reset();
    TextSize es = render.drawText(kServerError, server_error_batch, 0, 0, 12, 0xff5050, 1, 0, width - 16, true);
    server_error_batch.x = static_cast<float>(-es.w / 2);
    server_error_batch.y = static_cast<float>(y + kFieldH / 2 + 6);
}

void Screens::serverTyped() {
    if (!server_tf) return;
    std::string v = typedContentHost(server_tf->text);
    server_bad = !v.empty() && !validContentHost(v);
    server_error_batch.visible = server_bad;
}

bool Screens::applyServerField() {
    if (!server_tf) return true;
    serverTyped();
    if (server_bad) return false;  // the red line stays, and so does the screen
    std::string v = typedContentHost(server_tf->text);
    if (server_tf->text != v) server_tf->text = v;
    if (v == net.content_host) return true;
    store.set("content_host", v);
    useContentHost(v);
    return true;
}

void Screens::useContentHost(const std::string& host) {
    platform.log(host.empty() ? "content host cleared" : "content host: " + host);
    net.content_host = host;
    // The old server's list is of no use; the new one is fetched at once.
    if (net.directory_loading) {
        net.directory_loading = false;
        ++net.directory_try;
    }
    net.directory_failures = 0;
    net.directory_retry_time = -1;
    for (auto& s : net.servers) s->cluster = nullptr;
    for (auto& c : net.clusters) {
        if (c && c->probe) {
            auto ps = std::move(c->probe);
            ps->close();
        }
        c.reset();
    }
    net.servers.clear();
    if (host.empty()) return;
    net.loadDirectory();
    if (net.filter_anywhere.empty() && net.filter_joined.empty() && net.filter_words.empty()) net.loadWordFilters();
}

void Screens::serverFieldFrame() {
    if (!server_tf) return;
    InputMc& mc = server_input_mc;
    bool show = settings_shown && stgsa > 0;
    if (!show) {
        if (mc.in_overlay) leaveOverlay(mc);
        return;
    }
    double fgs = force_game_scale > 0 ? force_game_scale : 1;
    mc.x = platform.stageWidth() / 2;
    mc.y = (platform.stageHeight() * fgs / 2 + server_y) / fgs;
    mc.scale = 1 / fgs;
    if (!mc.in_overlay) enterOverlay(mc);
    showInput(mc, true, stgsa);
}
