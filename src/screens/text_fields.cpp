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
InputPart& addPill(InputMc& mc, double x, double y, double w, double h, uint32_t fill, double opacity) {
    auto p = std::make_unique<InputPart>();
    p->lx = x;
    p->ly = y;
    p->lw = w;
    p->lh = h;
    p->la = opacity;
    p->f.editable = false;
    p->f.has_background = true;
    p->f.background = fill;
    p->f.corner_radius = h / 2;  // half circles at both ends
    mc.parts.push_back(std::move(p));
    return *mc.parts.back();
}

// The pill's soft drop shadow (distance 4, straight down, black at 0.5, blur
// 12): the overlay draws flat shapes only, so the blur is stacked from four
// ever wider translucent pills whose overlap reaches 0.5 under the pill.
void addShadow(InputMc& mc, double w, double h) {
    for (double g : {-3.0, 0.0, 3.0, 6.0}) {
        addPill(mc, -w / 2 - g, -h / 2 - g + 4, w + 2 * g, h + 2 * g, 0x000000, 0.16);
    }
}

// The editable field, centred on the pill: white text of size 16 on no
// background, input restricted by the platform to codes 32..126.
TextField* addField(InputMc& mc, double w, const std::string& text, double text_alpha) {
    auto p = std::make_unique<InputPart>();
    p->lx = -w / 2;
    p->ly = -field_h / 2;
    p->lw = w;
    p->lh = field_h;
    p->la = text_alpha;
    p->f.editable = true;
    p->f.centered = true;
    p->f.font_size = 16;
    p->f.color = 0xffffff;
    p->f.text = text;
    mc.parts.push_back(std::move(p));
    return &mc.parts.back()->f;
}

}  // namespace

void Screens::buildNickField(const std::string& command_line_nick) {
    InputMc& mc = nick_input_mc;
    // A 180 x 50 rectangle with a half circle of radius 25 at each end.
    addShadow(mc, 230, 50);
    addPill(mc, -115, -25, 230, 50, 0x549c80, 1);
    nick_tf = addField(mc, 192, "Nickname", 0.5);
    nick_tf->placeholder = "Nickname";
    nick_tf->max_chars = 24;  // a 25th character is refused, wherever the caret is
    nick_tf->on_focus_in = [this] { nick_focus(); };
    nick_tf->on_focus_out = [this] { nick_unfocus(); };
    // Enter closes the keyboard and plays the mode played last (online at
    // first); with no server to play on, offline.
    nick_tf->on_enter = [this] {
        platform.setTextFocus(nullptr);
        bool no_server = net.content_host.empty() && net.servers.empty();
        Button& b = last_play_offline || no_server ? offlinebtn : playbtn;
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
        nick_tf->text = nick;
        mc.parts.back()->la = 1;
    }
    syncInput(mc);
}

void Screens::buildVictoryField() {
    InputMc& mc = victory_input_mc;
    // A 530 x 50 rectangle with half circles of radius 25, outlined 4 wide
    // in a pale blue: the outline's outer half, then the fill inside it.
    addPill(mc, -292, -27, 584, 54, 0xdde3ff, 1);
    addPill(mc, -288, -23, 576, 46, 0x4278bc, 1);
    victory_tf = addField(mc, 542, vic_ph, 0.4);
    victory_tf->placeholder = vic_ph;
    victory_tf->max_chars = 140;
    victory_tf->on_focus_in = [this] { victory_focus(); };
    victory_tf->on_focus_out = [this] { victory_unfocus(); };
    victory_tf->on_enter = [this] { platform.setTextFocus(nullptr); };
    syncInput(mc);
}

void Screens::nick_focus() {
    if (nick_tf->text == "Nickname") {
        nick_tf->text.clear();
        nick_input_mc.parts.back()->la = 1;
        syncInput(nick_input_mc);
    }
}

void Screens::nick_unfocus() {
    if (nick_tf->text.empty()) {
        nick_tf->text = "Nickname";
        nick_input_mc.parts.back()->la = 0.5;
        syncInput(nick_input_mc);
    }
}

void Screens::rememberNick() {
    // The placeholder is no name; at most the 24 characters a login sends.
    std::string nick = nick_tf->text == "Nickname" ? std::string() : nick_tf->text;
    if (nick.size() > 24) nick.resize(24);
    if (store.get("nickname") != nick) store.set("nickname", nick);
}

void Screens::victory_focus() {
    if (victory_tf->text == vic_ph) {
        victory_tf->text.clear();
        victory_input_mc.parts.back()->la = 0.8;
        syncInput(victory_input_mc);
    }
}

void Screens::victory_unfocus() {
    if (victory_tf->text.empty()) {
        victory_tf->text = vic_ph;
        victory_input_mc.parts.back()->la = 0.4;
        syncInput(victory_input_mc);
    }
}

void Screens::syncInput(InputMc& mc) {
    for (auto& p : mc.parts) {
        TextField& f = p->f;
        f.x = mc.x + p->lx * mc.scale;
        f.y = mc.y + p->ly * mc.scale;
        f.width = p->lw;
        f.height = p->lh;
        f.scale = mc.scale;
        f.alpha = std::clamp(mc.alpha * p->la, 0.0, 1.0);
        f.visible = mc.visible;
    }
}

void Screens::placeInput(InputMc& mc) {
    // Centred, 20 game units above the screen's centre, one game unit per
    // force_game_scale pixels.
    double fgs = force_game_scale > 0 ? force_game_scale : 1;
    mc.x = platform.stageWidth() / 2;
    mc.y = (platform.stageHeight() * fgs / 2 - 20) / fgs;
    mc.scale = mc.fit / fgs;
    syncInput(mc);
}

void Screens::fadeInput(InputMc& mc, double grow, double alpha) {
    double fgs = force_game_scale > 0 ? force_game_scale : 1;
    mc.scale = grow * mc.fit / fgs;
    mc.alpha = alpha;
    syncInput(mc);
}

void Screens::showInput(InputMc& mc, bool visible, double alpha) {
    mc.visible = visible;
    mc.alpha = alpha;
    syncInput(mc);
}

void Screens::enterOverlay(InputMc& mc) {
    if (mc.in_overlay) return;
    mc.in_overlay = true;
    for (auto& p : mc.parts) platform.addTextField(&p->f);
    syncInput(mc);
}

void Screens::leaveOverlay(InputMc& mc) {
    if (!mc.in_overlay) return;
    // A field that leaves with the keyboard keeps its placeholder rule.
    TextField* f = mc.parts.empty() ? nullptr : &mc.parts.back()->f;
    bool had_focus = f && f->focused;
    if (had_focus) platform.setTextFocus(nullptr);
    mc.in_overlay = false;
    for (auto& p : mc.parts) platform.removeTextField(&p->f);
}

void Screens::limitTexts() {
    // 13. The victory message keeps at most 140 characters.
    if (want_victory_message && victory_tf->text.size() > 140) victory_tf->text.resize(140);
    // 14. The nickname at most 24, while the login screen shows.
    if (jcfr != 1 && nick_tf->text.size() > 24) nick_tf->text.resize(24);
}
