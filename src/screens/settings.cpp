// The settings screen: one labelled picture per control mode (three on a
// touch screen, the pointer mode's fourth with a mouse) over a dark
// backdrop, closed with " OK ". The chosen mode is stored under
// "control_mode" and steers from the next game on.
#include <algorithm>

#include "audio/audio.hpp"
#include "core/clock.hpp"
#include "core/settings_store.hpp"
#include "render/render.hpp"
#include "screens/screens.hpp"
#include "world/world.hpp"

namespace {

// A mode picture: an embedded picture at a scale, anchored at its centre
// (placed by placeSettings).
void modeButton(Screens& screens, Render& render, Input& input, Button& b, gfx::Image& ii, const std::string& picture,
                double scale, ControlMode mode) {
    ii.tex = render.assetSubTexture(picture);
    ii.alignPivotCenter();
    ii.setScale(static_cast<float>(scale));
    render.settings_layer.addChild(&ii);
    b.picture = &ii;
    b.layer = &render.settings_layer;
    b.clicked = [&screens, mode] { screens.modeTap(mode); };
    // Disabled only while the screen is closed or closing: their opacity
    // is the highlight of the chosen mode, not a disabled look.
    b.dims = false;
    input.addButton(b);
    input.disable(b);
}

// The pictures in their row, left to right, with their labels.
struct ModePicture {
    Button* b;
    gfx::Image* ii;
    const char* label;
    double scale;  // at full size
};

void place(gfx::Node& n, double x, double y) {
    n.x = static_cast<float>(x);
    n.y = static_cast<float>(y);
}

}  // namespace

void Screens::buildSettingsScreen() {
    // input.control_mode has just been read from the store.
    modeButton(*this, render, input, sfabtn, sfabtn_ii, "ImageGui1", 0.4, mode_arrow);
    modeButton(*this, render, input, sffbtn, sffbtn_ii, "ImageGui2", 0.4, mode_finger);
    modeButton(*this, render, input, sfjbtn, sfjbtn_ii, "ImageGui3", 0.34, mode_joystick);
    if (platform.hasMouse()) modeButton(*this, render, input, sfpbtn, sfpbtn_ii, "ImageGui4", 0.4, mode_pointer);
    render.settings_layer.addChild(&settings_label_batch);
    buildServerField();
    highlightMode();
}

void Screens::placeSettings() {
    // In a row 50 units above the centre, 160 units apart (180 for the
    // three touch modes), each labelled below, the sound row under them;
    // " OK " at 120, then the "Server" field and its red line.
    ModePicture row[4] = {{&sfabtn, &sfabtn_ii, "Arrow", 0.4},
                          {&sffbtn, &sffbtn_ii, "Follow", 0.4},
                          {&sfjbtn, &sfjbtn_ii, "Joystick", 0.34},
                          {&sfpbtn, &sfpbtn_ii, "Pointer", 0.4}};
    int n = sfpbtn.picture ? 4 : 3;
    // Pictures are about 144 units square; the row narrows to fit the
    // screen down to 148 units apart, then goes two by two, from the top
    // down, at 0.85 of their size or less to leave room for the rest.
    double pitch = std::min(n == 4 ? 160.0 : 180.0, (mww - 20) / n);
    bool grid = pitch < 148;
    double k = grid ? std::min(0.85, (mww - 16) / 296) : 1;
    double side = 144 * k;
    double top = -236 + side / 2;  // the grid's first row
    settings_label_batch.reset();
    for (int i = 0; i < n; ++i) {
        double x, y;
        if (grid) {
            x = (i % 2 == 0 ? -1 : 1) * 76.0 * k;
            y = i < 2 ? top : top + side + 28;
        } else {
            x = (i - (n - 1) / 2.0) * pitch;
            y = -50;
        }
        row[i].ii->x = static_cast<float>(x);
        row[i].ii->y = static_cast<float>(y);
        row[i].ii->setScale(static_cast<float>(row[i].scale * k));
        // The label just under the picture.
        render.drawText(row[i].label, settings_label_batch, x, y + side / 2 + 4, 14, 0xffffff, 0.85, 1);
    }
    // Under the grid's labels when two by two.
    settings_ok_y = grid ? top + side + 28 + side / 2 + 52 : 120;
    placeServerField(settings_ok_y + 48, mww);
    // The sound row: between the labels and " OK " in a row; at the foot
    // under the two by two.
    sound_row_y = grid ? 216 : 70;
    if (volumedownbtn.holder) {
        double vx = std::min(92.0, mww / 2 - 30);
        place(*volumedownbtn.holder, -vx, sound_row_y);
        place(*volumeupbtn.holder, vx, sound_row_y);
        laySoundLabel();
    }
}

void Screens::buildSettingsOk() {
    settingsokbtn.clicked = [this] { settingsOkTap(); };
    input.makeTextButton(settingsokbtn, render.settings_layer, " OK ");
    input.disable(settingsokbtn);
    buildSoundRow();
}

void Screens::buildSoundRow() {
    volumedownbtn.clicked = [this] { stepVolume(-1); };
    volumeupbtn.clicked = [this] { stepVolume(+1); };
    input.makeTextButton(volumedownbtn, render.settings_layer, " - ", 0xffffff, 18, 0x9aa4b4, 0x566072, 36, 27, -0.5);
    input.makeTextButton(volumeupbtn, render.settings_layer, " + ", 0xffffff, 18, 0x9aa4b4, 0x566072, 36, 27, -0.5);
    place(*volumedownbtn.holder, -92, sound_row_y);  // placeSettings moves them in on a narrow screen
    place(*volumeupbtn.holder, 92, sound_row_y);
    input.disable(volumedownbtn);
    input.disable(volumeupbtn);
    render.settings_layer.addChild(&sound_label_batch);
    laySoundLabel();
}

void Screens::stepVolume(int step) {
    if (!settings_shown || hiding_settings) return;
    if (audio.muted && step > 0) {
        audio.toggleMute();  // up from off: heard again, at the volume it had
    } else {
        // Quarters: 0, 25, 50, 75, 100 per cent.
        double q = std::round(audio.volume * 4) + step;
        audio.setVolume(std::clamp(q, 0.0, 4.0) / 4);
    }
    laySoundLabel();
    audio.play(sound_click, 1, 0.5);  // at the new volume
}

void Screens::laySoundLabel() {
    sound_label_batch.reset();
    std::string t = audio.muted ? "Sound off (M)" : "Sound " + std::to_string(static_cast<int>(std::lround(audio.volume * 100))) + "%";
    TextSize ts = render.drawText(t, sound_label_batch, 0, 0, 15, 0xffffff, 0.85, 1);
    place(sound_label_batch, 0, sound_row_y - ts.h / 2);
}

void Screens::highlightMode() {
    // The current mode's picture at full opacity, the others dimmed.
    btnAlpha(sfabtn, input.control_mode == mode_arrow ? 1 : 0.3);
    btnAlpha(sffbtn, input.control_mode == mode_finger ? 1 : 0.3);
    btnAlpha(sfjbtn, input.control_mode == mode_joystick ? 1 : 0.3);
    if (sfpbtn.picture) btnAlpha(sfpbtn, input.control_mode == mode_pointer ? 1 : 0.3);
}

void Screens::openSettings() {
    if (want_hide_victory != victory_none) return;
    // The badge has done its work, whether or not the screen opens.
    render.alert_image.visible = false;
    alert_v = false;
    if (world.playing || dead_mtm != -1 || settings_shown) return;
    settings_shown = true;
    input.enable(sfabtn);
    input.enable(sffbtn);
    input.enable(sfjbtn);
    if (sfpbtn.picture) input.enable(sfpbtn);
    input.enable(volumedownbtn);
    input.enable(volumeupbtn);
    laySoundLabel();  // M may have been pressed since
}

void Screens::modeTap(ControlMode mode) {
    if (!settings_shown || hiding_settings) return;
    input.control_mode = mode;
    highlightMode();
    store.set("control_mode", std::to_string(mode));  // on disk about a second later
}

void Screens::settingsOkTap() {
    if (!settings_shown || hiding_settings) return;
    // A Server field that holds no address keeps the screen open, its red
    // line saying why.
    if (!applyServerField()) return;
    hiding_settings = true;
    input.disable(sfabtn);
    input.disable(sffbtn);
    input.disable(sfjbtn);
    if (sfpbtn.picture) input.disable(sfpbtn);
    input.disable(volumedownbtn);
    input.disable(volumeupbtn);
}

void Screens::settingsFade() {
    if (settings_shown && !hiding_settings && stgsa < 1) {
        if (stgsa == 0) {
            render.settings_layer.visible = true;
            render.settings_layer.alpha = 0;
            input.enable(settingsokbtn);
        }
        stgsa = std::min(1.0, stgsa + 0.05 * clock.frame_ticks);
        // Fully over the login screen: the nickname field is not needed.
        if (stgsa == 1) leaveOverlay(nick_input_mc);
        render.settings_layer.alpha = static_cast<float>(stgsa);
        showInput(nick_input_mc, nick_input_mc.visible, 1 - stgsa);
    } else if (hiding_settings) {
        if (stgsa == 1) enterOverlay(nick_input_mc);
        stgsa = std::max(0.0, stgsa - 0.05 * clock.frame_ticks);
        if (stgsa == 0) {
            hiding_settings = false;
            settings_shown = false;
            input.disable(settingsokbtn);
            render.settings_layer.visible = false;  // fully transparent: nothing to draw
        }
        render.settings_layer.alpha = static_cast<float>(stgsa);
        showInput(nick_input_mc, nick_input_mc.visible, 1 - stgsa);
    }
}
