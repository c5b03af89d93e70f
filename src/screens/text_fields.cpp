// The two native input containers of the overlay: the nickname pill with its
// field, and the victory message pill with its field. The platform draws and
// edits the TextField records; the game places them in stage pixels, scales
// and fades them with their containers, and keeps the placeholder rules.
#include <algorithm>

#include "core/settings_store.hpp"
#include "net/net.hpp"
#include "screens/screens.hpp"

namespace {

// One line of the fields' 16-unit font (ascent, descent and line gap of the
// embedded sans face), and the field's height: that line plus 10.
constexpr double line_h = 16 * 1.149;
constexpr double field_h = line_h + 10;

// A plain rounded rectangle of the pill: a label with a background and no text.
FieldPart& addPill(FieldContainer& container, double x, double y, double w, double h, uint32_t fill, double opacity) {
    auto p = std::make_unique<FieldPart>();
    p->x = x;
    p->y = y;
    p->width = w;
    p->height = h;
    p->opacity = opacity;
    p->field.editable = false;
    p->field.has_background = true;
    p->field.background = fill;
    p->field.corner_radius = h / 2;  // half circles at both ends
    container.parts.push_back(std::move(p));
    return *container.parts.back();
}

// The pill's soft drop shadow (distance 4, straight down, black at 0.5, blur
// 12): the overlay draws flat shapes only, so the blur is stacked from four
// ever wider translucent pills whose overlap reaches 0.5 under the pill.
void addShadow(FieldContainer& container, double w, double h) {
    for (double g : {-3.0, 0.0, 3.0, 6.0}) {
        addPill(container, -w / 2 - g, -h / 2 - g + 4, w + 2 * g, h + 2 * g, 0x000000, 0.16);
    }
}

// The editable field, centred on the pill: white text of size 16 on no
// background, input restricted by the platform to codes 32..126.
TextField* addField(FieldContainer& container, double w, const std::string& text, double text_alpha) {
    auto p = std::make_unique<FieldPart>();
    p->x = -w / 2;
    p->y = -field_h / 2;
    p->width = w;
    p->height = field_h;
    p->opacity = text_alpha;
    p->field.editable = true;
    p->field.centered = true;
    p->field.font_size = 16;
    p->field.color = 0xffffff;
    p->field.text = text;
    container.parts.push_back(std::move(p));
    return &container.parts.back()->field;
}

}  // namespace

void Screens::buildNicknameField(const std::string& command_line_nick) {
    FieldContainer& container = nickname_container;
    // A 180 x 50 rectangle with a half circle of radius 25 at each end.
    addShadow(container, 230, 50);
    addPill(container, -115, -25, 230, 50, 0x549c80, 1);
    nickname_field = addField(container, 192, "Nickname", 0.5);
    nickname_field->placeholder = "Nickname";
    nickname_field->max_chars = 24;  // a 25th character is refused, wherever the caret is
    nickname_field->on_focus_in = [this] { nicknameFocused(); };
    nickname_field->on_focus_out = [this] { nicknameUnfocused(); };
    // Enter closes the keyboard and plays the mode played last (online at
    // first); with no server to play on, offline.
    nickname_field->on_enter = [this] {
        platform.setTextFocus(nullptr);
        bool no_server = net.content_host.empty() && net.servers.empty();
        Button& b = last_play_offline || no_server ? offline_button : play_button;
        if (b.clicked) b.clicked();
    };

    // The command line's nickname, as if typed; else the one remembered.
    std::string given = command_line_nick;
    if (given.empty()) given = store.get("nickname");
    std::string nick;
    for (char c : given) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u <= 126) nick.push_back(c);
    }
    if (nick.size() > 24) nick.resize(24);
    if (!nick.empty()) {
        nickname_field->text = nick;
        container.parts.back()->opacity = 1;
    }
    syncContainer(container);
}

void Screens::buildVictoryField() {
    FieldContainer& container = victory_container;
    // A 530 x 50 rectangle with half circles of radius 25, outlined 4 wide
    // in a pale blue: the outline's outer half, then the fill inside it.
    addPill(container, -292, -27, 584, 54, 0xdde3ff, 1);
    addPill(container, -288, -23, 576, 46, 0x4278bc, 1);
    victory_field = addField(container, 542, victory_placeholder, 0.4);
    victory_field->placeholder = victory_placeholder;
    victory_field->max_chars = 140;
    victory_field->on_focus_in = [this] { victoryFocused(); };
    victory_field->on_focus_out = [this] { victoryUnfocused(); };
    victory_field->on_enter = [this] { platform.setTextFocus(nullptr); };
    syncContainer(container);
}

void Screens::nicknameFocused() {
    if (nickname_field->text == "Nickname") {
        nickname_field->text.clear();
        nickname_container.parts.back()->opacity = 1;
        syncContainer(nickname_container);
    }
}

void Screens::nicknameUnfocused() {
    if (nickname_field->text.empty()) {
        nickname_field->text = "Nickname";
        nickname_container.parts.back()->opacity = 0.5;
        syncContainer(nickname_container);
    }
}

void Screens::rememberNickname() {
    // The placeholder is no name; at most the 24 characters a login sends.
    std::string nick = nickname_field->text == "Nickname" ? std::string() : nickname_field->text;
    if (nick.size() > 24) nick.resize(24);
    if (store.get("nickname") != nick) store.set("nickname", nick);
}

void Screens::victoryFocused() {
    if (victory_field->text == victory_placeholder) {
        victory_field->text.clear();
        victory_container.parts.back()->opacity = 0.8;
        syncContainer(victory_container);
    }
}

void Screens::victoryUnfocused() {
    if (victory_field->text.empty()) {
        victory_field->text = victory_placeholder;
        victory_container.parts.back()->opacity = 0.4;
        syncContainer(victory_container);
    }
}

void Screens::syncContainer(FieldContainer& container) {
    for (auto& p : container.parts) {
        TextField& f = p->field;
        f.x = container.x + p->x * container.scale;
        f.y = container.y + p->y * container.scale;
        f.width = p->width;
        f.height = p->height;
        f.scale = container.scale;
        f.alpha = std::clamp(container.alpha * p->opacity, 0.0, 1.0);
        f.visible = container.visible;
    }
}

void Screens::placeContainer(FieldContainer& container) {
    // Centred, 20 game units above the screen's centre, one game unit per
    // game_scale pixels.
    double scale = game_scale > 0 ? game_scale : 1;
    container.x = platform.stageWidth() / 2;
    container.y = (platform.stageHeight() * scale / 2 - 20) / scale;
    container.scale = container.fit / scale;
    syncContainer(container);
}

void Screens::fadeContainer(FieldContainer& container, double grow, double alpha) {
    double scale = game_scale > 0 ? game_scale : 1;
    container.scale = grow * container.fit / scale;
    container.alpha = alpha;
    syncContainer(container);
}

void Screens::showContainer(FieldContainer& container, bool visible, double alpha) {
    container.visible = visible;
    container.alpha = alpha;
    syncContainer(container);
}

void Screens::enterOverlay(FieldContainer& container) {
    if (container.in_overlay) return;
    container.in_overlay = true;
    for (auto& p : container.parts) platform.addTextField(&p->field);
    syncContainer(container);
}

void Screens::leaveOverlay(FieldContainer& container) {
    if (!container.in_overlay) return;
    // A field that leaves with the keyboard keeps its placeholder rule.
    TextField* f = container.parts.empty() ? nullptr : &container.parts.back()->field;
    bool had_focus = f && f->focused;
    if (had_focus) platform.setTextFocus(nullptr);
    container.in_overlay = false;
    for (auto& p : container.parts) platform.removeTextField(&p->field);
}

void Screens::limitTexts() {
    // 13. The victory message keeps at most 140 characters.
    if (want_victory_message && victory_field->text.size() > 140) victory_field->text.resize(140);
    // 14. The nickname at most 24, while the login screen shows.
    if (game_fade != 1 && nickname_field->text.size() > 24) nickname_field->text.resize(24);
}
