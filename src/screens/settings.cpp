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
void modeButton(Screens& screens, Render& render, Input& input, Button& b, gfx::Image& image, const std::string& picture,
                double scale, ControlMode mode) {
    image.tex = render.assetSubTexture(picture);
    image.alignPivotCenter();
    image.setScale(static_cast<float>(scale));
    render.settings_layer.addChild(&image);
    b.picture = &image;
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
    gfx::Image* image;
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
    modeButton(*this, render, input, arrow_mode_button, arrow_mode_image, "ImageGui1", 0.4, mode_arrow);
    modeButton(*this, render, input, follow_mode_button, follow_mode_image, "ImageGui2", 0.4, mode_finger);
    modeButton(*this, render, input, joystick_mode_button, joystick_mode_image, "ImageGui3", 0.34, mode_joystick);
    if (platform.hasMouse()) modeButton(*this, render, input, pointer_mode_button, pointer_mode_image, "ImageGui4", 0.4, mode_pointer);
    render.settings_layer.addChild(&mode_label_batch);
    buildServerField();
    highlightMode();
}

void Screens::placeSettings() {
    // In a row 50 units above the centre, 160 units apart (180 for the
    // three touch modes), each labelled below, the sound row under them;
    // " OK " at 120, then the "Server" field and its red line.
    ModePicture row[4] = {{&arrow_mode_button, &arrow_mode_image, "Arrow", 0.4},
                          {&follow_mode_button, &follow_mode_image, "Follow", 0.4},
                          {&joystick_mode_button, &joystick_mode_image, "Joystick", 0.34},
                          {&pointer_mode_button, &pointer_mode_image, "Pointer", 0.4}};
    int n = pointer_mode_button.picture ? 4 : 3;
    // Pictures are about 144 units square; the row narrows to fit the
    // screen down to 148 units apart, then goes two by two, from the top
    // down, at 0.85 of their size or less to leave room for the rest.
    double pitch = std::min(n == 4 ? 160.0 : 180.0, (whole_width - 20) / n);
    bool grid = pitch < 148;
    double k = grid ? std::min(0.85, (whole_width - 16) / 296) : 1;
    double side = 144 * k;
    double top = -236 + side / 2;  // the grid's first row
    mode_label_batch.reset();
    for (int i = 0; i < n; ++i) {
        double x, y;
        if (grid) {
            x = (i % 2 == 0 ? -1 : 1) * 76.0 * k;
            y = i < 2 ? top : top + side + 28;
        } else {
            x = (i - (n - 1) / 2.0) * pitch;
            y = -50;
        }
        row[i].image->x = static_cast<float>(x);
        row[i].image->y = static_cast<float>(y);
        row[i].image->setScale(static_cast<float>(row[i].scale * k));
        // The label just under the picture.
        render.drawText(row[i].label, mode_label_batch, x, y + side / 2 + 4, 14, 0xffffff, 0.85, 1);
    }
    // Under the grid's labels when two by two.
    settings_ok_y = grid ? top + side + 28 + side / 2 + 52 : 120;
    placeServerField(settings_ok_y + 48, whole_width);
    // The sound row: between the labels and " OK " in a row; at the foot
    // under the two by two.
    sound_row_y = grid ? 216 : 70;
    if (volume_down_button.holder) {
        double vx = std::min(92.0, whole_width / 2 - 30);
        place(*volume_down_button.holder, -vx, sound_row_y);
        place(*volume_up_button.holder, vx, sound_row_y);
        laySoundLabel();
    }
}

void Screens::buildSettingsOk() {
    settings_ok_button.clicked = [this] { settingsOkTap(); };
    input.makeTextButton(settings_ok_button, render.settings_layer, " OK ");
    input.disable(settings_ok_button);
    buildSoundRow();
}

void Screens::buildSoundRow() {
    volume_down_button.clicked = [this] { stepVolume(-1); };
    volume_up_button.clicked = [this] { stepVolume(+1); };
    input.makeTextButton(volume_down_button, render.settings_layer, " - ", 0xffffff, 18, 0x9aa4b4, 0x566072, 36, 27, -0.5);
    input.makeTextButton(volume_up_button, render.settings_layer, " + ", 0xffffff, 18, 0x9aa4b4, 0x566072, 36, 27, -0.5);
    place(*volume_down_button.holder, -92, sound_row_y);  // placeSettings moves them in on a narrow screen
    place(*volume_up_button.holder, 92, sound_row_y);
    input.disable(volume_down_button);
    input.disable(volume_up_button);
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
    setButtonAlpha(arrow_mode_button, input.control_mode == mode_arrow ? 1 : 0.3);
    setButtonAlpha(follow_mode_button, input.control_mode == mode_finger ? 1 : 0.3);
    setButtonAlpha(joystick_mode_button, input.control_mode == mode_joystick ? 1 : 0.3);
    if (pointer_mode_button.picture) setButtonAlpha(pointer_mode_button, input.control_mode == mode_pointer ? 1 : 0.3);
}

void Screens::openSettings() {
    if (victory_hide_stage != victory_none) return;
    // The badge has done its work, whether or not the screen opens.
    render.alert_image.visible = false;
    alert_pulsing = false;
    if (world.playing || death_time != -1 || settings_shown) return;
    settings_shown = true;
    input.enable(arrow_mode_button);
    input.enable(follow_mode_button);
    input.enable(joystick_mode_button);
    if (pointer_mode_button.picture) input.enable(pointer_mode_button);
    input.enable(volume_down_button);
    input.enable(volume_up_button);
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
    input.disable(arrow_mode_button);
    input.disable(follow_mode_button);
    input.disable(joystick_mode_button);
    if (pointer_mode_button.picture) input.disable(pointer_mode_button);
    input.disable(volume_down_button);
    input.disable(volume_up_button);
}

void Screens::settingsFade() {
    if (settings_shown && !hiding_settings && settings_opacity < 1) {
        if (settings_opacity == 0) {
            render.settings_layer.visible = true;
            render.settings_layer.alpha = 0;
            input.enable(settings_ok_button);
        }
        settings_opacity = std::min(1.0, settings_opacity + 0.05 * clock.frame_ticks);
        // Fully over the login screen: the nickname field is not needed.
        if (settings_opacity == 1) leaveOverlay(nickname_container);
        render.settings_layer.alpha = static_cast<float>(settings_opacity);
        showContainer(nickname_container, nickname_container.visible, 1 - settings_opacity);
    } else if (hiding_settings) {
        if (settings_opacity == 1) enterOverlay(nickname_container);
        settings_opacity = std::max(0.0, settings_opacity - 0.05 * clock.frame_ticks);
        if (settings_opacity == 0) {
            hiding_settings = false;
            settings_shown = false;
            input.disable(settings_ok_button);
            render.settings_layer.visible = false;  // fully transparent: nothing to draw
        }
        render.settings_layer.alpha = static_cast<float>(settings_opacity);
        showContainer(nickname_container, nickname_container.visible, 1 - settings_opacity);
    }
}
