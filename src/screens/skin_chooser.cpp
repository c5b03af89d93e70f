// The skin chooser: a short preview snake that wriggles in place on the
// game's background while the arrows page through the 39 skins; " OK "
// keeps the one shown under "snakercv" and brings the login screen back
// through the death fade.
#include <algorithm>
#include <cmath>

#include "core/clock.hpp"
#include "core/settings_store.hpp"
#include "net/net.hpp"
#include "render/render.hpp"
#include "screens/screens.hpp"
#include "world/world.hpp"

void Screens::buildSkinButtons() {
    // The arrows: "ImageNext", the previous one mirrored, level with the
    // screen's centre.
    next_skin_button_image.tex = render.assetSubTexture("ImageNext");
    previous_skin_button_image.tex = next_skin_button_image.tex;
    previous_skin_button_image.scale_x = -1;  // mirrored: its x is its right edge
    render.skin_layer.addChild(&previous_skin_button_image);
    render.skin_layer.addChild(&next_skin_button_image);
    previous_skin_button.picture = &previous_skin_button_image;
    previous_skin_button.layer = &render.skin_layer;
    previous_skin_button.clicked = [this] { stepSkin(-1); };
    input.addButton(previous_skin_button);
    input.disable(previous_skin_button);
    next_skin_button.picture = &next_skin_button_image;
    next_skin_button.layer = &render.skin_layer;
    next_skin_button.clicked = [this] { stepSkin(1); };
    input.addButton(next_skin_button);
    input.disable(next_skin_button);

    skin_ok_button.clicked = [this] { skinOkTap(); };
    input.makeTextButton(skin_ok_button, render.skin_layer, " OK ");
    input.disable(skin_ok_button);
}

void Screens::openSkinChooser() {
    if (victory_hide_stage != victory_none || settings_shown) return;
    if (world.playing || death_time != -1) return;

    events.new_game();
    choosing_skin = true;
    render.stats_layer.visible = false;
    if (world.max_points == 0) world.setMaxPoints(300);

    // 22 points on a line, tail first, 10 units apart, ending 10 units
    // behind the head.
    double cx = world.arena_radius / 2, cy = world.arena_radius / 2;
    Body pts;
    pts.reserve(22);
    for (int k = 22; k >= 1; --k) pts[pts.push(cx - 10 * k, cy)].step_x = 10;
    auto skin = static_cast<int32_t>(store.getInt("snakercv", 0, 0, world.max_skin));
    world.snake = world.newSnake(1, cx, cy, skin, 0, &pts);
    Snake& s = *world.snake;
    world.camera.x = cx - 105;
    world.camera.y = cy;

    // A small snake, fully there from the first frame.
    s.nick.clear();
    s.eye_angle = s.wanted_heading = s.heading;
    s.speed = 4.8;
    s.speed_turn_factor = std::min(1.0, 4.8 / world.speed_turn_divisor);
    s.scale = s.reach_scale = s.size_turn_factor = 1;
    s.normal_speed = s.glow_base_speed = world.base_speed + world.speed_per_scale;
    s.body_width = 29;
    s.glow_start_speed = s.glow_base_speed + 0.1;
    s.target_separation = std::max(world.base_separation, 4.5 / world.zoom);
    s.separation = s.target_separation;
    world.updateLength(s);
    s.birth_fade = 1;
    s.pupil_x = 1.66;

    // A preview plays like a game with no connection and no controls.
    net.connected = true;
    world.playing = true;
    render.joystick_knob_image.visible = false;
    render.joystick_base_image.visible = false;
    render.boost_image.visible = false;
    render.flip_image.visible = false;
    showGame();
    render.minimap_image.visible = false;
    render.locator_image.visible = false;
}

void Screens::skinFade() {
    if (choosing_skin && !closing_skin_chooser && skin_chooser_opacity < 1) {
        if (skin_chooser_opacity == 0) {
            render.skin_layer.visible = true;
            render.skin_layer.alpha = 0;
            input.enable(previous_skin_button);
            input.enable(next_skin_button);
            input.enable(skin_ok_button);
        }
        skin_chooser_opacity = std::min(1.0, skin_chooser_opacity + 0.01 * clock.frame_ticks);
        render.skin_layer.alpha = static_cast<float>(skin_chooser_opacity);
    } else if (closing_skin_chooser) {
        skin_chooser_opacity = std::max(0.0, skin_chooser_opacity - 0.01 * clock.frame_ticks);
        render.skin_layer.alpha = static_cast<float>(skin_chooser_opacity);
        if (skin_chooser_opacity == 0) {
            render.skin_layer.visible = false;
            input.disable(previous_skin_button);
            input.disable(next_skin_button);
            input.disable(skin_ok_button);
            closing_skin_chooser = false;
            choosing_skin = false;
            render.stats_layer.visible = true;
            events.new_game();
        }
    }
}

void Screens::skinPreviewMotion() {
    if (!choosing_skin || !world.snake) return;
    // A wave along the body, 15 units wide at the tail, still at the head;
    // the camera drifts left so the still snake seems to swim right.
    auto& pts = world.snake->points;
    double n = static_cast<double>(pts.size());
    for (size_t j = 0; j < pts.size(); ++j) {
        double jj = static_cast<double>(j);
        pts[j]->y = world.arena_radius / 2 + std::cos(jj / 4 + clock.ticks / 19) * 15 * (1 - jj / n);
    }
    world.camera.x -= clock.frame_ticks;
}

void Screens::stepSkin(int32_t step) {
    if (!choosing_skin || !world.playing || !world.snake) return;
    int32_t v = world.snake->skin + step;
    if (v < 0) v = world.max_skin;
    if (v > world.max_skin) v = 0;
    world.setSkin(*world.snake, v);
}

void Screens::skinOkTap() {
    if (!choosing_skin || closing_skin_chooser) return;
    closing_skin_chooser = true;
    if (world.playing) {
        if (world.snake) store.set("snakercv", std::to_string(world.snake->skin));
        net.connected = false;
        world.playing = false;
        // The death fade brings the login screen back from the next frame,
        // with no ad while the chooser is open.
        death_time = platform.now() - 5000;
        if (death_time == -1) death_time = -2;
    }
    if (game_fade == 1) {
        // The login screen had gone: bring its parts back for the fade.
        render.spinner_image.visible = false;
        render.login_layer.visible = true;
        render.login_layer.alpha = 0;
        showContainer(nickname_container, false, 0);
        showContainer(victory_container, false, 0);
        enterOverlay(nickname_container);
        showContainer(nickname_container, true, 0);
        showLoginButtons(true);
        showButton(save_message_button, false);
        enableLoginButtons();
        input.enable(share_button);  // stays hidden
    }
}
