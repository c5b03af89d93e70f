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
void pictureButton(Render& render, Input& input, Button& b, gfx::Image& image, const std::string& picture, double scale,
                   double padding, std::function<void()> clicked) {
    image.tex = render.assetSubTexture(picture);
    image.setScale(static_cast<float>(scale));
    render.login_layer.addChild(&image);
    b.picture = &image;
    b.layer = &render.login_layer;
    b.touch_padding = padding;
    b.clicked = std::move(clicked);
    input.addButton(b);
}

}  // namespace

void Screens::buildLoginScreen() {
    // Title: anchored at its bottom centre, 70 units above the centre.
    title_image.tex = render.assetSubTexture("ImageTitle");
    title_image.pivot_x = title_image.tex.w / 2;
    title_image.pivot_y = title_image.tex.h;
    placeTitle();
    render.login_layer.addChild(&title_image);
    render.login_layer.addChild(&death_text_batch);

    pictureButton(render, input, play_button, play_button_image, "ButtonOnline", 0.5, 0, [this] { playTap(); });
    pictureButton(render, input, offline_button, offline_button_image, "ButtonOffline", 0.5, 0, [this] { offlineTap(); });
    pictureButton(render, input, skin_button, skin_button_image, "BtnChangeSkin", 0.5, 0, [this] { openSkinChooser(); });
    pictureButton(render, input, rate_button, rate_button_image, "ButtonRate", 0.8, 8, [this] { events.rate("rate"); });
    pictureButton(render, input, rank_button, rank_button_image, "ButtonRank", 0.5, 8, [this] { rankShareTap(); });
    pictureButton(render, input, settings_button, settings_button_image, "ButtonSetting", 0.5, 16, [this] { openSettings(); });
}

void Screens::buildLoginTextButtons() {
    // "Share Score!": purple, a little smaller than the other text buttons.
    share_button.clicked = [this] { shareTap(); };
    input.makeTextButton(share_button, render.login_layer, "Share Score!", 0xffffff, 18, 0x8156ac, 0x553871, 44, 27, -0.5);
    showButton(share_button, false);
    input.disable(share_button);

    save_message_button.clicked = [this] { saveMessageTap(); };
    input.makeTextButton(save_message_button, render.login_layer, "Save Message", 0xffffff, 21, 0x76a1e0, 0x486591, 52, 35, 0);
    showButton(save_message_button, false);
    input.disable(save_message_button);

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
    gfx::Image* row[4] = {&skin_button_image, &offline_button_image, &play_button_image, &rank_button_image};
    double w[4], h[4], sum = 0;
    for (int i = 0; i < 4; ++i) {
        row[i]->setScale(0.5f);
        w[i] = row[i]->tex.w * 0.5;
        h[i] = row[i]->tex.h * 0.5;
        sum += w[i];
    }
    double x[4] = {68 - whole_width / 2, 46 - whole_width / 4, whole_width / 4 - 46 - w[2], whole_width / 2 - 68 - w[3]};
    double y[4] = {100, 100, 100, 100};
    // On a narrow screen (below about 16:10) those places overlap: the row
    // then shrinks to fit between the same margins with even gaps, its
    // buttons centred on the same line.
    constexpr double gap = 14;
    bool overlaps = false;
    for (int i = 0; i < 3; ++i) overlaps = overlaps || x[i] + w[i] + gap > x[i + 1];
    double k = 1;
    if (overlaps && sum > 0) {
        double room = whole_width - 136;
        k = std::clamp((room - 3 * gap) / sum, 0.1, 1.0);
        double g = (room - k * sum) / 3;
        double px = 68 - whole_width / 2;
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
        k = std::clamp(std::min((whole_width - 32 - gap) / std::max(top, bottom), (whole_height / 2 - 8 - 10 - y1) / tall), 0.1, 1.0);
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
    title_image.x = 0;
    title_image.y = had_death ? -120 : -70;
    double s = base;
    if (title_image.tex.w > 0 && title_image.tex.h > 0) {
        double W = title_image.tex.w, H = title_image.tex.h;
        double bottom = whole_height / 2 + title_image.y;  // from the top edge
        double below = std::min({base, (whole_width - 24) / W, (bottom - 64) / H});
        double between = std::min(base, (whole_width - 248) / W);
        s = std::clamp(std::max(below, between), 0.05, base);
    }
    title_image.setScale(static_cast<float>(s));
}

void Screens::showAlertBadge() {
    // The badge draws the eye to the settings on the very first start; its
    // pulse runs while alert_pulsing is set and the settings tap puts it away.
    render.alert_image.visible = alert_pulsing;
}

void Screens::disableLoginButtons() {
    input.disable(play_button);
    input.disable(offline_button);
    input.disable(skin_button);
    input.disable(settings_button);
    input.disable(rate_button);
    input.disable(share_button);
    if (is_ios) input.disable(rank_button);
}

bool Screens::playTapAllowed(Button& b) {
    // The keyboard closes whatever happens next.
    platform.setTextFocus(nullptr);
    if (settings_shown) return false;
    if (world.playing || death_time != -1 || b.disabled) return false;
    rememberNickname();
    last_play_offline = &b == &offline_button;
    return true;
}

void Screens::playTap() {
    if (!playTapAllowed(play_button)) return;
    if (net.content_host.empty() && net.servers.empty()) {
        // Nothing to download from: say where to set it, every button stays live.
        showLoginNote("No server set: enter one in Settings.");
        return;
    }
    net.lost_reason.clear();
    login_note_until = -1;
    disableLoginButtons();
    showSpinner();
    // A failed or cancelled download starts again at once.
    if (net.servers.empty() && !net.directory_loading) net.loadDirectory();
    net.connect();  // waits for the server directory when it has not come yet
}

void Screens::offlineTap() {
    if (!playTapAllowed(offline_button)) return;
    net.lost_reason.clear();
    login_note_until = -1;
    disableLoginButtons();
    showSpinner();
    events.play_offline();  // ends with showGame
}

void Screens::showSpinner() {
    render.spinner_image.visible = true;
    render.spinner_image.setScale(0.6f);
    render.spinner_image.alpha = static_cast<float>((1 - game_fade) * (1 - game_fade));
}

std::string Screens::shareMessage(const std::string& game, const std::string& link) {
    return "I just played " + game + " and got a length of " + std::to_string(final_score) +
           "! Can you beat that? " + link;
}

void Screens::rankShareTap() {
    if (world.playing || rank_button.disabled || !share_offered) return;
    // Both share messages name this game (the rank button's ends with the
    // short share link, "Share Score!"'s with the home page).
    events.share("I just played Kriddle", shareMessage("Kriddle", share_link));
}

void Screens::shareTap() {
    if (world.playing || share_button.disabled || !share_offered) return;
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
    if (play == "offline") offline_button.clicked();
    else if (play == "online") play_button.clicked();
    else if (play == "settings") settings_button.clicked();
}

void Screens::alertPulse() {
    if (!alert_pulsing) return;
    render.alert_image.alpha = static_cast<float>(0.9 + 0.1 * std::cos(clock.ticks / 66));
    render.alert_image.setScale(static_cast<float>(0.4 + 0.12 * std::cos(clock.ticks / 11)));
}

void Screens::loginFade() {
    if (!world.playing || game_fade >= 1 || death_time != -1) return;
    game_fade += 0.01 * clock.frame_ticks;
    if (choosing_skin) game_fade += clock.frame_ticks / 90;
    if (game_fade >= 1) {
        game_fade = 1;
        render.login_layer.visible = false;
        leaveOverlay(nickname_container);
    }
    double j3 = game_fade * game_fade * game_fade;
    render.login_layer.setScale(static_cast<float>(1 + j3));
    render.login_layer.alpha = static_cast<float>(1 - game_fade);
    render.spinner_image.setScale(static_cast<float>(0.6 + 0.9 * game_fade * game_fade));
    render.spinner_image.alpha = static_cast<float>((1 - game_fade) * (1 - game_fade));
    fadeContainer(nickname_container, 1 + j3, 1 - game_fade);
    fadeContainer(victory_container, 1 + j3, 1 - game_fade);
}

void Screens::spinnerTurn() {
    if (net.connecting || game_fade < 1) {
        render.spinner_image.rotation = static_cast<float>(std::remainder(render.spinner_image.rotation + clock.frame_ticks / 40, 2 * M_PI));
    }
}

void Screens::showRateButton() {
    // Nothing to rate on: the button would do nothing, so it is not shown.
    if (no_rating_page) showButton(rate_button, false);
}

void Screens::showLoginButtons(bool on) {
    for (Button* b : {&play_button, &offline_button, &skin_button, &settings_button, &rate_button, &rank_button}) showButton(*b, on);
    showRateButton();
    // The badge belongs to the settings button: it goes and comes with it.
    render.alert_image.visible = on && alert_pulsing;
}

void Screens::enableLoginButtons() {
    for (Button* b : {&play_button, &offline_button, &skin_button, &settings_button, &rate_button, &rank_button}) input.enable(*b);
}

void Screens::setLoginButtonsAlpha(double a) {
    for (Button* b : {&play_button, &offline_button, &skin_button, &settings_button, &rate_button, &rank_button}) setButtonAlpha(*b, a);
}
