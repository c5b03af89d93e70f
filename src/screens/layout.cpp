// Screen layout: every screen is 480 game units high and as wide as the
// window's aspect makes it, with the origin at its centre. resize places
// every element by a fixed offset from the centre or from an edge;
// placeControls places the in-game controls, mirrored when flipped;
// applyZoom applies the world zoom.
#include <algorithm>
#include <cmath>

#include "render/render.hpp"
#include "screens/screens.hpp"

namespace {

// Stretch `img` so its region covers w x h game units.
void stretch(gfx::Image& img, double w, double h) {
    if (img.tex.w > 0) img.scale_x = static_cast<float>(w / img.tex.w);
    if (img.tex.h > 0) img.scale_y = static_cast<float>(h / img.tex.h);
}

void place(gfx::Node& n, double x, double y) {
    n.x = static_cast<float>(x);
    n.y = static_cast<float>(y);
}

}  // namespace

void Screens::resize() {
    // 1. The screen in game units.
    stage_width = platform.stageWidth() * game_scale;
    stage_height = platform.stageHeight() * game_scale;
    whole_width = std::ceil(stage_width);
    whole_height = std::ceil(stage_height);
    half_width = std::ceil(whole_width / 2);
    half_height = std::ceil(whole_height / 2);

    // 2. Native containers: the nickname and victory-message fields sit
    //    centred, 20 units above the centre, in stage pixels at scale
    //    1 / game_scale; shrunk as a whole to keep 8 units clear of
    //    the edges of a narrow screen (pills 230 and 584 wide).
    nickname_container.fit = std::min(1.0, (whole_width - 16) / 230);
    victory_container.fit = std::min(1.0, (whole_width - 16) / 584);
    placeContainer(nickname_container);
    placeContainer(victory_container);

    // 3. Login, skin chooser and settings elements.
    // Settings backdrop, stretched 320 units past every edge.
    place(render.settings_backdrop_image, -whole_width / 2 - 320, -whole_height / 2 - 320);
    stretch(render.settings_backdrop_image, whole_width + 640, whole_height + 640);
    // The settings screen's mode pictures, in a row or two by two.
    placeSettings();
    // Settings alert badge, by its centre.
    place(render.alert_image, whole_width / 2 - 27, -whole_height / 2 + 58);
    // Connecting spinner, by its centre.
    place(render.spinner_image, 0, 66);
    // Picture buttons by their top-left corner, text buttons by their centre.
    auto widthOf = [](const gfx::Image& image) { return image.tex.w * std::abs(image.scale_x); };
    auto heightOf = [](const gfx::Image& image) { return image.tex.h * std::abs(image.scale_y); };
    placeLoginRow();  // skin, offline, online and rank
    place(rate_button_image, -whole_width / 2 + 8, -whole_height / 2 + 8);
    place(settings_button_image, whole_width / 2 - widthOf(settings_button_image) - 8, -whole_height / 2 + 8);
    place(previous_skin_button_image, -whole_width / 2 + 146, -heightOf(previous_skin_button_image) / 2);  // mirrored: x is its right edge
    place(next_skin_button_image, whole_width / 2 - 146, -heightOf(next_skin_button_image) / 2);
    if (skin_ok_button.holder) place(*skin_ok_button.holder, 0, 120);
    if (settings_ok_button.holder) place(*settings_ok_button.holder, 0, settings_ok_y);
    // "Share Score!" bottom right; on a narrow screen, whose two rows of
    // buttons reach the bottom, centred between the nickname and the rows.
    if (share_button.holder) {
        if (two_row_login) place(*share_button.holder, 0, 55);
        else place(*share_button.holder, half_width - 78, 205);
    }
    // "Save Message" under the victory field; higher on a narrow screen,
    // clear of the rank button at the foot.
    if (save_message_button.holder) place(*save_message_button.holder, 0, two_row_login ? 80 : 150);
    // The title by its bottom centre.
    placeTitle();

    // 4. The game's own elements, once everything is built.
    if (!built_game) return;

    // 4.1 Background tiles, enough to cover the screen down to a zoom of
    //     0.3, centred on the background layer's origin, baked into one batch.
    int32_t columns = static_cast<int32_t>(std::ceil(whole_width / 0.3 / render.tile_width));
    int32_t rows = static_cast<int32_t>(std::ceil(whole_height / 0.3 / render.tile_height));
    if (columns < 0) columns = 0;
    if (rows < 0) rows = 0;
    if (render.background_texture && render.background_texture->texture.tex) {
        size_t want = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        while (render.tile_images.size() > want) render.tile_images.pop_back();  // leaves the tile layer as it goes
        while (render.tile_images.size() < want) {
            auto img = std::make_unique<gfx::Image>(render.background_texture->texture);
            render.tiles_layer.addChild(img.get());
            render.tile_images.push_back(std::move(img));
        }
        for (int32_t i = 0; i < columns; ++i) {
            for (int32_t j = 0; j < rows; ++j) {
                gfx::Image& t = *render.tile_images[static_cast<size_t>(i) * static_cast<size_t>(rows) + static_cast<size_t>(j)];
                place(t, i * render.tile_width - columns * render.tile_width / 2.0, j * render.tile_height - rows * render.tile_height / 2.0);
            }
        }
        render.tile_columns = columns;
        render.tile_rows = rows;
        gfx::bakeLayer(render.tiles_layer, render.background_batch);
        if (render.background_batch.parent != &render.bg_layer) render.bg_layer.addChild(&render.background_batch);
    }

    // 4.2 The world zoom.
    render.applyZoom();

    // 4.3 The origin at the screen's centre.
    place(render.all_layer, half_width, half_height);

    // 4.4 Heads-up batches: top left, a 183-unit column at the top right,
    //     bottom left.
    place(render.longest_batch, -half_width, -half_height);
    // The day's longest reaches 253 units in; on a screen too narrow to
    // keep that clear of the flip icon, it goes under the icon and shrinks
    // to keep clear of the leaderboard's rows (30 units right of the
    // centre at their narrowest).
    double longest_scale = 1;
    if (half_width - 253 < 26) {
        longest_scale = std::min(1.0, (half_width + 26) / 253);
        render.longest_batch.y = static_cast<float>(-half_height + 50);
    }
    render.longest_batch.setScale(static_cast<float>(longest_scale));
    // On a narrow screen the leaderboard shrinks to keep clear of the flip
    // icon at the top centre (rows reach 28 units left of the column).
    double board_scale = std::min(1.0, (half_width - 30) / 211);
    render.leaderboard_batch.setScale(static_cast<float>(board_scale));
    place(render.leaderboard_batch, half_width - 183 * board_scale, -half_height);
    place(render.length_batch, -half_width, half_height);

    // 4.5 Boost, joystick and minimap.
    placeControls();

    // 4.6 Flip icon, top centre.
    place(render.flip_image, 0, -half_height + 32);

    // 4.7 Login backdrop, 10 units past every edge.
    place(render.login_backdrop_image, -half_width - 10, -half_height - 10);
    stretch(render.login_backdrop_image, whole_width + 20, whole_height + 20);

    // 4.8 share_button at x = half_width - 78 (centred on a narrow screen).
    if (share_button.holder) share_button.holder->x = static_cast<float>(two_row_login ? 0 : half_width - 78);
}

void Screens::placeControls() {
    input.boost_x = half_width - 120;
    input.boost_y = half_height - 120;
    input.joystick_x = -half_width + 90;
    input.joystick_y = half_height - 90;
    minimap_x = half_width - 96;
    minimap_y = half_height - 96;
    // Too narrow for the boost button between the joystick and the
    // minimap: the joystick nearer its edge, the boost above the minimap.
    bool narrow = whole_width < 300;
    if (narrow) input.joystick_x = -half_width + 50;
    if (input.flipped_controls) {
        input.boost_x = -input.boost_x;
        input.joystick_x = -input.joystick_x;
        minimap_x = -minimap_x - 94;
        minimap_y = minimap_y - 28;
    }
    if (narrow) {
        input.boost_x = minimap_x + 47;       // over the minimap's centre (its disc 37 units round)
        input.boost_y = minimap_y + 47 - 81;  // clear of it by 8 units
    }
    place(render.boost_image, input.boost_x, input.boost_y);
    place(render.joystick_base_image, input.joystick_x, input.joystick_y);
    place(render.joystick_knob_image, input.joystick_x, input.joystick_y);
    place(render.minimap_image, minimap_x, minimap_y);
    // The touch screen's menu button in the top corner opposite the
    // minimap; the text in that corner (the day's longest, or the
    // leaderboard) moves down below it.
    bool touch = !platform.hasMouse();
    double victor_top = half_width - 253 < 26 ? -half_height + 50 : -half_height;  // under the flip icon on a narrow screen
    render.longest_batch.y = static_cast<float>(victor_top + (touch && !input.flipped_controls ? 48 : 0));
    render.leaderboard_batch.y = static_cast<float>(-half_height + (touch && input.flipped_controls ? 48 : 0));
    if (menu_button.holder) {
        double half = 27;  // the pill's half width, about, and its half height 17
        place(*menu_button.holder, input.flipped_controls ? half_width - 8 - half : -half_width + 8 + half, -half_height + 8 + 17);
    }
}

void Screens::stageResized() {
    // Only once the layers exist; rootCreated lays out the first time.
    if (!render.root_layer) return;
    double sh = platform.stageHeight();
    if (!(sh > 0)) return;
    game_scale = 480.0 / sh;
    render.root_layer->setScale(static_cast<float>(1.0 / game_scale));
    resize();
}
