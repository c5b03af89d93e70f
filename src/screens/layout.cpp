// Screen layout: every screen is 480 game units high and as wide as the
// window's aspect makes it, with the origin at its centre. resize places
// every element by a fixed offset from the centre or from an edge;
// repositionControls places the in-game controls, mirrored when flipped;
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
    ww = platform.stageWidth() * force_game_scale;
    hh = platform.stageHeight() * force_game_scale;
    mww = std::ceil(ww);
    mhh = std::ceil(hh);
    mww2 = std::ceil(mww / 2);
    mhh2 = std::ceil(mhh / 2);

    // 2. Native containers: the nickname and victory-message fields sit
    //    centred, 20 units above the centre, in stage pixels at scale
    //    1 / force_game_scale; shrunk as a whole to keep 8 units clear of
    //    the edges of a narrow screen (pills 230 and 584 wide).
    nick_input_mc.fit = std::min(1.0, (mww - 16) / 230);
    victory_input_mc.fit = std::min(1.0, (mww - 16) / 584);
    placeInput(nick_input_mc);
    placeInput(victory_input_mc);

    // 3. Login, skin chooser and settings elements.
    // Settings backdrop, stretched 320 units past every edge.
    place(render.settings_backdrop_image, -mww / 2 - 320, -mhh / 2 - 320);
    stretch(render.settings_backdrop_image, mww + 640, mhh + 640);
    // The settings screen's mode pictures, in a row or two by two.
    placeSettings();
    // Settings alert badge, by its centre.
    place(render.alert_image, mww / 2 - 27, -mhh / 2 + 58);
    // Connecting spinner, by its centre.
    place(render.spinner_image, 0, 66);
    // Picture buttons by their top-left corner, text buttons by their centre.
    auto wid = [](const gfx::Image& ii) { return ii.tex.w * std::abs(ii.scale_x); };
    auto hei = [](const gfx::Image& ii) { return ii.tex.h * std::abs(ii.scale_y); };
    placeLoginRow();  // skin, offline, online and rank
    place(ratebtn_ii, -mww / 2 + 8, -mhh / 2 + 8);
    place(settingsbtn_ii, mww / 2 - wid(settingsbtn_ii) - 8, -mhh / 2 + 8);
    place(prevskinbtn_ii, -mww / 2 + 146, -hei(prevskinbtn_ii) / 2);  // mirrored: x is its right edge
    place(nextskinbtn_ii, mww / 2 - 146, -hei(nextskinbtn_ii) / 2);
    if (skinokbtn.holder) place(*skinokbtn.holder, 0, 120);
    if (settingsokbtn.holder) place(*settingsokbtn.holder, 0, settings_ok_y);
    // "Share Score!" bottom right; on a narrow screen, whose two rows of
    // buttons reach the bottom, centred between the nickname and the rows.
    if (sharebtn.holder) {
        if (two_row_login) place(*sharebtn.holder, 0, 55);
        else place(*sharebtn.holder, mww2 - 78, 205);
    }
    // "Save Message" under the victory field; higher on a narrow screen,
    // clear of the rank button at the foot.
    if (savemsgbtn.holder) place(*savemsgbtn.holder, 0, two_row_login ? 80 : 150);
    // The title by its bottom centre.
    placeTitle();

    // 4. The game's own elements, once everything is built.
    if (!built_game) return;

    // 4.1 Background tiles, enough to cover the screen down to a zoom of
    //     0.3, centred on the background layer's origin, baked into one batch.
    int32_t wx = static_cast<int32_t>(std::ceil(mww / 0.3 / render.tile_width));
    int32_t wy = static_cast<int32_t>(std::ceil(mhh / 0.3 / render.tile_height));
    if (wx < 0) wx = 0;
    if (wy < 0) wy = 0;
    if (render.background_texture && render.background_texture->texture.tex) {
        size_t want = static_cast<size_t>(wx) * static_cast<size_t>(wy);
        while (render.tile_images.size() > want) render.tile_images.pop_back();  // leaves the tile layer as it goes
        while (render.tile_images.size() < want) {
            auto img = std::make_unique<gfx::Image>(render.background_texture->texture);
            render.tiles_layer.addChild(img.get());
            render.tile_images.push_back(std::move(img));
        }
        for (int32_t i = 0; i < wx; ++i) {
            for (int32_t j = 0; j < wy; ++j) {
                gfx::Image& t = *render.tile_images[static_cast<size_t>(i) * static_cast<size_t>(wy) + static_cast<size_t>(j)];
                place(t, i * render.tile_width - wx * render.tile_width / 2.0, j * render.tile_height - wy * render.tile_height / 2.0);
            }
        }
        render.tile_columns = wx;
        render.tile_rows = wy;
        gfx::bakeLayer(render.tiles_layer, render.background_batch);
        if (render.background_batch.parent != &render.bg_layer) render.bg_layer.addChild(&render.background_batch);
    }

    // 4.2 The world zoom.
    render.applyZoom();

    // 4.3 The origin at the screen's centre.
    place(render.all_layer, mww2, mhh2);

    // 4.4 Heads-up batches: top left, a 183-unit column at the top right,
    //     bottom left.
    place(render.longest_batch, -mww2, -mhh2);
    // The day's longest reaches 253 units in; on a screen too narrow to
    // keep that clear of the flip icon, it goes under the icon and shrinks
    // to keep clear of the leaderboard's rows (30 units right of the
    // centre at their narrowest).
    double vk = 1;
    if (mww2 - 253 < 26) {
        vk = std::min(1.0, (mww2 + 26) / 253);
        render.longest_batch.y = static_cast<float>(-mhh2 + 50);
    }
    render.longest_batch.setScale(static_cast<float>(vk));
    // On a narrow screen the leaderboard shrinks to keep clear of the flip
    // icon at the top centre (rows reach 28 units left of the column).
    double lk = std::min(1.0, (mww2 - 30) / 211);
    render.leaderboard_batch.setScale(static_cast<float>(lk));
    place(render.leaderboard_batch, mww2 - 183 * lk, -mhh2);
    place(render.length_batch, -mww2, mhh2);

    // 4.5 Boost, joystick and minimap.
    repositionControls();

    // 4.6 Flip icon, top centre.
    place(render.flip_image, 0, -mhh2 + 32);

    // 4.7 Login backdrop, 10 units past every edge.
    place(render.login_backdrop_image, -mww2 - 10, -mhh2 - 10);
    stretch(render.login_backdrop_image, mww + 20, mhh + 20);

    // 4.8 sharebtn at x = mww2 - 78 (centred on a narrow screen).
    if (sharebtn.holder) sharebtn.holder->x = static_cast<float>(two_row_login ? 0 : mww2 - 78);
}

void Screens::repositionControls() {
    input.boost_x = mww2 - 120;
    input.boost_y = mhh2 - 120;
    input.joystick_x = -mww2 + 90;
    input.joystick_y = mhh2 - 90;
    mmx = mww2 - 96;
    mmy = mhh2 - 96;
    // Too narrow for the boost button between the joystick and the
    // minimap: the joystick nearer its edge, the boost above the minimap.
    bool narrow = mww < 300;
    if (narrow) input.joystick_x = -mww2 + 50;
    if (input.flipped_controls) {
        input.boost_x = -input.boost_x;
        input.joystick_x = -input.joystick_x;
        mmx = -mmx - 94;
        mmy = mmy - 28;
    }
    if (narrow) {
        input.boost_x = mmx + 47;       // over the minimap's centre (its disc 37 units round)
        input.boost_y = mmy + 47 - 81;  // clear of it by 8 units
    }
    place(render.boost_image, input.boost_x, input.boost_y);
    place(render.joystick_base_image, input.joystick_x, input.joystick_y);
    place(render.joystick_knob_image, input.joystick_x, input.joystick_y);
    place(render.minimap_image, mmx, mmy);
    // The touch screen's menu button in the top corner opposite the
    // minimap; the text in that corner (the day's longest, or the
    // leaderboard) moves down below it.
    bool touch = !platform.hasMouse();
    double victor_top = mww2 - 253 < 26 ? -mhh2 + 50 : -mhh2;  // under the flip icon on a narrow screen
    render.longest_batch.y = static_cast<float>(victor_top + (touch && !input.flipped_controls ? 48 : 0));
    render.leaderboard_batch.y = static_cast<float>(-mhh2 + (touch && input.flipped_controls ? 48 : 0));
    if (menubtn.holder) {
        double half = 27;  // the pill's half width, about, and its half height 17
        place(*menubtn.holder, input.flipped_controls ? mww2 - 8 - half : -mww2 + 8 + half, -mhh2 + 8 + 17);
    }
}

void Screens::stageResized() {
    // Only once the layers exist; rootCreated lays out the first time.
    if (!render.root_layer) return;
    double sh = platform.stageHeight();
    if (!(sh > 0)) return;
    force_game_scale = 480.0 / sh;
    render.root_layer->setScale(static_cast<float>(1.0 / force_game_scale));
    resize();
}
