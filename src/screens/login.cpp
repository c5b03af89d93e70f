// The login screen: title, nickname field, the play online and play offline
// buttons, change skin, settings, rate and the two share buttons; the fade
// into the game, the connecting spinner and the settings badge's pulse.
#include <algorithm>
#include <cmath>

#include "core/clock.hpp"
#include "net/net.hpp"
#include "render/render.hpp"
#include "screens/screens.hpp"
#include "world/world.hpp"

namespace {

// A picture button's image: an embedded picture at a scale, placed by its
// top-left corner.
void pictureButton(Render& render, Input& input, Button& b, gfx::Image& ii, const std::string& picture, double scale,
                   double padding, std::function<void()> clicked) {
    ii.tex = render.assetSubTexture(picture);
    ii.setScale(static_cast<float>(scale));
    render.login_layer.addChild(&ii);
    b.picture = &ii;
    b.layer = &render.login_layer;
    b.touch_padding = padding;
    b.clicked = std::move(clicked);
    input.addButton(b);
}

}  // namespace

void Screens::buildLoginScreen() {
    // Title: anchored at its bottom centre, 70 units above the centre.
    logo_ii.tex = render.assetSubTexture("ImageTitle");
    logo_ii.pivot_x = logo_ii.tex.w / 2;
    logo_ii.pivot_y = logo_ii.tex.h;
    placeTitle();
    render.login_layer.addChild(&logo_ii);
    render.login_layer.addChild(&final_text_batch);

    pictureButton(render, input, playbtn, playbtn_ii, "ButtonOnline", 0.5, 0, [this] { playTap(); });
    pictureButton(render, input, offlinebtn, offlinebtn_ii, "ButtonOffline", 0.5, 0, [this] { offlineTap(); });
    pictureButton(render, input, skinbtn, skinbtn_ii, "BtnChangeSkin", 0.5, 0, [this] { openSkinChooser(); });
    pictureButton(render, input, ratebtn, ratebtn_ii, "ButtonRate", 0.8, 8, [this] { events.rate("rate"); });
    pictureButton(render, input, rankbtn, rankbtn_ii, "ButtonRank", 0.5, 8, [this] { rankShareTap(); });
    pictureButton(render, input, settingsbtn, settingsbtn_ii, "ButtonSetting", 0.5, 16, [this] { openSettings(); });
}

void Screens::buildLoginTextButtons() {
    // "Share Score!": purple, a little smaller than the other text buttons.
    sharebtn.clicked = [this] { shareTap(); };
    input.makeTextButton(sharebtn, render.login_layer, "Share Score!", 0xffffff, 18, 0x8156ac, 0x553871, 44, 27, -0.5);
    showBtn(sharebtn, false);
    input.disable(sharebtn);

    savemsgbtn.clicked = [this] { saveMessageTap(); };
    input.makeTextButton(savemsgbtn, render.login_layer, "Save Message", 0xffffff, 21, 0x76a1e0, 0x486591, 52, 35, 0);
    showBtn(savemsgbtn, false);
    input.disable(savemsgbtn);

    // The line under the spinner and "Cancel".
    buildConnectControls();

    // The spinner and the badge come last, over the buttons.
    render.login_layer.addChild(&render.spinner_image);
    render.login_layer.addChild(&render.alert_image);
}

void Screens::placeLoginRow() {
    // The row 100 units below the centre: skin 68 units in from the left
    // edge, rank 68 in from the right, offline and online 46 units either
    // side of the quarter lines, each by its top-left corner.
    gfx::Image* row[4] = {&skinbtn_ii, &offlinebtn_ii, &playbtn_ii, &rankbtn_ii};
    double w[4], h[4], sum = 0;
    for (int i = 0; i < 4; ++i) {
        row[i]->setScale(0.5f);
        w[i] = row[i]->tex.w * 0.5;
        h[i] = row[i]->tex.h * 0.5;
        sum += w[i];
    }
    double x[4] = {68 - mww / 2, 46 - mww / 4, mww / 4 - 46 - w[2], mww / 2 - 68 - w[3]};
    double y[4] = {100, 100, 100, 100};
    // On a narrow screen (below about 16:10) those places overlap: the row
    // then shrinks to fit between the same margins with even gaps, its
    // buttons centred on the same line.
    constexpr double gap = 14;
    bool overlaps = false;
    for (int i = 0; i < 3; ++i) overlaps = overlaps || x[i] + w[i] + gap > x[i + 1];
    double k = 1;
    if (overlaps && sum > 0) {
        double room = mww - 136;
        k = std::clamp((room - 3 * gap) / sum, 0.1, 1.0);
        double g = (room - k * sum) / 3;
        double px = 68 - mww / 2;
        for (int i = 0; i < 4; ++i) {
            x[i] = px;
            px += k * w[i] + g;
        }
    }
    two_row_login = k < 0.7;
    if (two_row_login) {
        // Narrower still (a portrait window): two rows, the play buttons
        // above, skin and rank below, as large as the width allows.
        double top = w[1] + w[2], bottom = w[0] + w[3];
        double y1 = 84, tall = std::max(h[1], h[2]) + std::max(h[0], h[3]);
        k = std::clamp(std::min((mww - 32 - gap) / std::max(top, bottom), (mhh / 2 - 8 - 10 - y1) / tall), 0.1, 1.0);
        double y2 = y1 + k * std::max(h[1], h[2]) + 10;
        auto pair = [&](int a, int b, double yy) {
            double total = k * (w[a] + w[b]) + gap;
            x[a] = -total / 2;
            x[b] = x[a] + k * w[a] + gap;
            y[a] = y[b] = yy;
        };
        pair(1, 2, y1);
        pair(0, 3, y2);
        for (int i = 0; i < 4; ++i) {
            row[i]->setScale(static_cast<float>(0.5 * k));
            row[i]->x = static_cast<float>(x[i]);
            row[i]->y = static_cast<float>(y[i]);
        }
        return;
    }
    for (int i = 0; i < 4; ++i) {
        row[i]->setScale(static_cast<float>(0.5 * k));
        row[i]->x = static_cast<float>(x[i]);
        row[i]->y = static_cast<float>(y[i] + h[i] * (1 - k) / 2);
    }
}

void Screens::placeTitle() {
    // Its bottom edge where it belongs; never wider than the screen, and
    // clear of the rate and settings buttons in the top corners: either
    // between them (124 units in from each edge) or below them (64 units
    // from the top), whichever leaves it larger.
    double base = had_death ? 0.5 : 0.65;
    logo_ii.x = 0;
    logo_ii.y = had_death ? -120 : -70;
    double s = base;
    if (logo_ii.tex.w > 0 && logo_ii.tex.h > 0) {
        double W = logo_ii.tex.w, H = logo_ii.tex.h;
        double bottom = mhh / 2 + logo_ii.y;  // from the top edge
        double below = std::min({base, (mww - 24) / W, (bottom - 64) / H});
        double between = std::min(base, (mww - 248) / W);
        s = std::clamp(std::max(below, between), 0.05, base);
    }
    logo_ii.setScale(static_cast<float>(s));
}

void Screens::showAlertBadge() {
    // The badge draws the eye to the settings on the very first start; its
    // pulse runs while alert_v is set and the settings tap puts it away.
    render.alert_image.visible = alert_v;
}

void Screens::disableLoginButtons() {
    input.disable(playbtn);
    input.disable(offlinebtn);
    input.disable(skinbtn);
    input.disable(settingsbtn);
    input.disable(ratebtn);
    input.disable(sharebtn);
    if (is_ios) input.disable(rankbtn);
}

bool Screens::playTapAllowed(Button& b) {
    // The keyboard closes whatever happens next.
    platform.setTextFocus(nullptr);
    if (settings_shown) return false;
    if (world.playing || dead_mtm != -1 || b.disabled) return false;
    rememberNick();
    last_play_offline = &b == &offlinebtn;
    return true;
}

void Screens::playTap() {
    if (!playTapAllowed(playbtn)) return;
    if (net.content_host.empty() && net.servers.empty()) {
        // Nothing to download from: say where to set it, every button stays live.
        showLoginNote("No server set: enter one in Settings.");
        return;
    }
    net.lost_reason.clear();
    login_note_mtm = -1;
    disableLoginButtons();
    showSpinner();
    // A failed or cancelled download starts again at once.
    if (net.servers.empty() && !net.directory_loading) net.loadDirectory();
    net.connect();  // waits for the server directory when it has not come yet
}

void Screens::offlineTap() {
    if (!playTapAllowed(offlinebtn)) return;
    net.lost_reason.clear();
    login_note_mtm = -1;
    disableLoginButtons();
    showSpinner();
    events.play_offline();  // ends with showGame
}

void Screens::showSpinner() {
    render.spinner_image.visible = true;
    render.spinner_image.setScale(0.6f);
    render.spinner_image.alpha = static_cast<float>((1 - jcfr) * (1 - jcfr));
}

std::string Screens::shareMessage(const std::string& game, const std::string& link) {
    return "I just played " + game + " and got a length of " + std::to_string(final_score) +
           "! Can you beat that? " + link;
}

void Screens::rankShareTap() {
    if (world.playing || rankbtn.disabled || !has_generic_share) return;
    // Both share messages name this game (the rank button's ends with the
    // short share link, "Share Score!"'s with the home page).
    events.share("I just played Kriddle", shareMessage("Kriddle", share_link));
}

void Screens::shareTap() {
    if (world.playing || sharebtn.disabled || !has_generic_share) return;
    events.share("I just played Kriddle", shareMessage("Kriddle", home_link));
}

void Screens::autoPlay() {
    // The command line's --play: one tap of that button once the login
    // screen is up, through the button's own rules.
    if (auto_play_done) return;
    // Not under a prompt (the tutorial): the game starts once it is answered.
    // A run without a window has nobody to answer it, and starts at once.
    if (!dialogs.queue.empty() && !platform.headless()) return;
    auto_play_done = true;
    const std::string& play = play_on_start;
    if (play == "offline") offlinebtn.clicked();
    else if (play == "online") playbtn.clicked();
    else if (play == "settings") settingsbtn.clicked();
}

void Screens::alertPulse() {
    if (!alert_v) return;
    render.alert_image.alpha = static_cast<float>(0.9 + 0.1 * std::cos(clock.ticks / 66));
    render.alert_image.setScale(static_cast<float>(0.4 + 0.12 * std::cos(clock.ticks / 11)));
}

void Screens::loginFade() {
    if (!world.playing || jcfr >= 1 || dead_mtm != -1) return;
    jcfr += 0.01 * clock.frame_ticks;
    if (choosing_skin) jcfr += clock.frame_ticks / 90;
    if (jcfr >= 1) {
        jcfr = 1;
        render.login_layer.visible = false;
        leaveOverlay(nick_input_mc);
    }
    double j3 = jcfr * jcfr * jcfr;
    render.login_layer.setScale(static_cast<float>(1 + j3));
    render.login_layer.alpha = static_cast<float>(1 - jcfr);
    render.spinner_image.setScale(static_cast<float>(0.6 + 0.9 * jcfr * jcfr));
    render.spinner_image.alpha = static_cast<float>((1 - jcfr) * (1 - jcfr));
    fadeInput(nick_input_mc, 1 + j3, 1 - jcfr);
    fadeInput(victory_input_mc, 1 + j3, 1 - jcfr);
}

void Screens::spinnerTurn() {
    if (net.connecting || jcfr < 1) {
        render.spinner_image.rotation = static_cast<float>(std::remainder(render.spinner_image.rotation + clock.frame_ticks / 40, 2 * M_PI));
    }
}

void Screens::showRateButton() {
    // Nothing to rate on: the button would do nothing, so it is not shown.
    if (no_rating_page) showBtn(ratebtn, false);
}

void Screens::showLoginButtons(bool on) {
    for (Button* b : {&playbtn, &offlinebtn, &skinbtn, &settingsbtn, &ratebtn, &rankbtn}) showBtn(*b, on);
    showRateButton();
    // The badge belongs to the settings button: it goes and comes with it.
    render.alert_image.visible = on && alert_v;
}

void Screens::enableLoginButtons() {
    for (Button* b : {&playbtn, &offlinebtn, &skinbtn, &settingsbtn, &ratebtn, &rankbtn}) input.enable(*b);
}

void Screens::loginButtonsAlpha(double a) {
    for (Button* b : {&playbtn, &offlinebtn, &skinbtn, &settingsbtn, &ratebtn, &rankbtn}) btnAlpha(*b, a);
}
