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
    FieldContainer& container = server_container;
    auto pill = std::make_unique<FieldPart>();
    pill->y = -kFieldH / 2;
    pill->height = kFieldH;
    pill->field.editable = false;
    pill->field.has_background = true;
    pill->field.background = 0x30343c;
    pill->field.corner_radius = kFieldH / 2;
    container.parts.push_back(std::move(pill));
    auto field = std::make_unique<FieldPart>();
    field->y = -kFieldH / 2 + 4;
    field->height = kFieldH - 8;
    field->field.editable = true;
    field->field.centered = true;
    field->field.font_size = 16;
    field->field.color = 0xffffff;
    field->field.max_chars = 261;  // a 253-character name and a port
    field->field.text = net.content_host;
    container.parts.push_back(std::move(field));
    server_field = &container.parts.back()->field;
    server_field->on_change = [this] { serverTyped(); };
    server_field->on_enter = [this] { platform.setTextFocus(nullptr); };
    container.visible = false;
    container.alpha = 0;

    render.settings_layer.addChild(&server_label_batch);
    server_error_batch.visible = false;
    render.settings_layer.addChild(&server_error_batch);
    placeServerField(server_y, whole_width);
}

void Screens::placeServerField(double y, double width) {
    server_y = y;
    if (!server_field) return;
    // "Server" right-aligned 12 units before a centred pill; on a screen too
    // narrow for that, the label 8 units in from the left edge and the pill
    // after it, up to 8 units from the right edge.
    server_label_batch.reset();
    TextSize ls = render.drawText("Server", server_label_batch, 0, 0, 15, 0xffffff, 0.85, 0);
    double pw = kFieldW, px = -kFieldW / 2;
    if (width / 2 - 8 < kFieldW / 2 + 12 + ls.w) {
        double lx = -width / 2 + 8;
        px = lx + ls.w + 12;
        pw = std::min(kFieldW, width / 2 - 8 - px);
        server_label_batch.x = static_cast<float>(lx);
    } else {
        server_label_batch.x = static_cast<float>(px - 12 - ls.w);
    }
    server_label_batch.y = static_cast<float>(y - 9);
    FieldPart& pill = *server_container.parts.front();
    FieldPart& field = *server_container.parts.back();
    pill.x = px;
    pill.width = pw;
    field.x = px + 14;
    field.width = pw - 28;
    // The red line under the pill, on as many lines as the screen needs.
    server_error_batch.reset();
    TextSize es = render.drawText(kServerError, server_error_batch, 0, 0, 12, 0xff5050, 1, 0, width - 16, true);
    server_error_batch.x = static_cast<float>(-es.w / 2);
    server_error_batch.y = static_cast<float>(y + kFieldH / 2 + 6);
}

void Screens::serverTyped() {
    if (!server_field) return;
    std::string v = typedContentHost(server_field->text);
    server_text_invalid = !v.empty() && !validContentHost(v);
    server_error_batch.visible = server_text_invalid;
}

bool Screens::applyServerField() {
    if (!server_field) return true;
    serverTyped();
    if (server_text_invalid) return false;  // the red line stays, and so does the screen
    std::string v = typedContentHost(server_field->text);
    if (server_field->text != v) server_field->text = v;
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
    if (!server_field) return;
    FieldContainer& container = server_container;
    bool show = settings_shown && settings_opacity > 0;
    if (!show) {
        if (container.in_overlay) leaveOverlay(container);
        return;
    }
    double scale = game_scale > 0 ? game_scale : 1;
    container.x = platform.stageWidth() / 2;
    container.y = (platform.stageHeight() * scale / 2 + server_y) / scale;
    container.scale = 1 / scale;
    if (!container.in_overlay) enterOverlay(container);
    showContainer(container, true, settings_opacity);
}
