// The settings screen: three pictures, one per control mode, over a dark
// backdrop, closed with " OK ". The chosen mode is stored under
// "control_mode" and steers from the next game on.
#include <algorithm>

#include "core/main.hpp"
#include "screens/screen_util.hpp"

namespace {

// A mode picture: an embedded picture at a scale, anchored at its centre,
// 50 units above the screen's centre.
void modeButton(Main& m, Button& b, gfx::Image& ii, const std::string& picture, double scale, double x,
                int32_t mode) {
    ii.tex = m.assetSubTexture(picture);
    ii.alignPivotCenter();
    ii.setScale(static_cast<float>(scale));
    ii.x = static_cast<float>(x);
    ii.y = -50;
    m.settings_layer.addChild(&ii);
    b.ii = &ii;
    b.layer = &m.settings_layer;
    b.clicked = [&m, mode] { m.modeTap(mode); };
    m.makeBtn(b);
    m.disableBtn(b);
}

}  // namespace

void Main::buildSettingsScreen() {
    // control_mode has just been read from the store (1 to 3, else 2).
    modeButton(*this, sfabtn, sfabtn_ii, "ImageGui1", 0.4, -180, 2);
    modeButton(*this, sffbtn, sffbtn_ii, "ImageGui2", 0.4, 0, 1);
    modeButton(*this, sfjbtn, sfjbtn_ii, "ImageGui3", 0.34, 180, 3);
    highlightMode();
}

void Main::buildSettingsOk() {
    settingsokbtn.clicked = [this] { settingsOkTap(); };
    makeTextBtn(settingsokbtn, settings_layer, " OK ");
    disableBtn(settingsokbtn);
}

void Main::highlightMode() {
    // The current mode's picture at full opacity, the others dimmed.
    sfabtn_ii.alpha = control_mode == 2 ? 1.0f : 0.3f;
    sffbtn_ii.alpha = control_mode < 2 ? 1.0f : 0.3f;
    sfjbtn_ii.alpha = control_mode == 3 ? 1.0f : 0.3f;
}

void Main::openSettings() {
    if (want_hide_victory != 0) return;
    // The badge has done its work, whether or not the screen opens.
    alert_ii.visible = false;
    alert_v = false;
    if (playing || dead_mtm != -1 || settings_shown) return;
    settings_shown = true;
    enableBtn(sfabtn);
    enableBtn(sffbtn);
    enableBtn(sfjbtn);
}

void Main::modeTap(int32_t mode) {
    if (!settings_shown || hiding_settings) return;
    control_mode = mode;
    highlightMode();
    setSo("control_mode", std::to_string(mode));  // on disk about a second later
}

void Main::settingsOkTap() {
    if (!settings_shown || hiding_settings) return;
    hiding_settings = true;
    disableBtn(sfabtn);
    disableBtn(sffbtn);
    disableBtn(sfjbtn);
}

void Main::settingsFade() {
    if (settings_shown && !hiding_settings && stgsa < 1) {
        if (stgsa == 0) {
            settings_layer.visible = true;
            settings_layer.alpha = 0;
            enableBtn(settingsokbtn);
        }
        stgsa = std::min(1.0, stgsa + 0.05 * vfr);
        // Fully over the login screen: the nickname field is not needed.
        if (stgsa == 1) leaveOverlay(nick_input_mc);
        settings_layer.alpha = static_cast<float>(stgsa);
        showInput(nick_input_mc, nick_input_mc.visible, 1 - stgsa);
    } else if (hiding_settings) {
        if (stgsa == 1) enterOverlay(nick_input_mc);
        stgsa = std::max(0.0, stgsa - 0.05 * vfr);
        if (stgsa == 0) {
            hiding_settings = false;
            settings_shown = false;
            disableBtn(settingsokbtn);
            settings_layer.visible = false;  // fully transparent: nothing to draw
        }
        settings_layer.alpha = static_cast<float>(stgsa);
        showInput(nick_input_mc, nick_input_mc.visible, 1 - stgsa);
    }
}
