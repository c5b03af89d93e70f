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
    nextskinbtn_ii.tex = render.assetSubTexture("ImageNext");
    prevskinbtn_ii.tex = nextskinbtn_ii.tex;
    prevskinbtn_ii.scale_x = -1;  // mirrored: its x is its right edge
    render.skin_layer.addChild(&prevskinbtn_ii);
    render.skin_layer.addChild(&nextskinbtn_ii);
    prevskinbtn.picture = &prevskinbtn_ii;
    prevskinbtn.layer = &render.skin_layer;
    prevskinbtn.clicked = [this] { stepSkin(-1); };
    input.addButton(prevskinbtn);
    input.disable(prevskinbtn);
    nextskinbtn.picture = &nextskinbtn_ii;
    nextskinbtn.layer = &render.skin_layer;
    nextskinbtn.clicked = [this] { stepSkin(1); };
    input.addButton(nextskinbtn);
    input.disable(nextskinbtn);

    skinokbtn.clicked = [this] { skinOkTap(); };
    input.makeTextButton(skinokbtn, render.skin_layer, " OK ");
    input.disable(skinokbtn);
}

void Screens::openSkinChooser() {
    if (want_hide_victory != victory_none || settings_shown) return;
    if (world.playing || dead_mtm != -1) return;

    events.new_game();
    choosing_skin = true;
    render.stats_layer.visible = false;
    if (world.max_points == 0) world.setMaxPoints(300);

    // 22 points on a line, tail first, 10 units apart, ending 10 units
    // behind the head.
    double cx = world.arena_radius / 2, cy = world.arena_radius / 2;
    Body pts;
    pts.reserve(22);
    for (int k = 22; k >= 1; --k) pts[pts.push(cx - 10 * k, cy)].ebx = 10;
    auto skin = static_cast<int32_t>(store.getInt("snakercv", 0, 0, world.max_skin));
    world.snake = world.newSnake(1, cx, cy, skin, 0, &pts);
    Snake& s = *world.snake;
    world.camera.x = cx - 105;
    world.camera.y = cy;

    // A small snake, fully there from the first frame.
    s.nick.clear();
    s.eang = s.wang = s.ang;
    s.sp = 4.8;
    s.spang = std::min(1.0, 4.8 / world.speed_turn_divisor);
    s.sc = s.sc13 = s.scang = 1;
    s.normal_speed = s.ssp = world.base_speed + world.speed_per_scale;
    s.lsz = 29;
    s.fsp = s.ssp + 0.1;
    s.wsep = std::max(world.base_separation, 4.5 / world.zoom);
    s.sep = s.wsep;
    world.updateLength(s);
    s.alive_amt = 1;
    s.rex = 1.66;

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
    if (choosing_skin && !ending_skin && cska < 1) {
        if (cska == 0) {
            render.skin_layer.visible = true;
            render.skin_layer.alpha = 0;
            input.enable(prevskinbtn);
            input.enable(nextskinbtn);
            input.enable(skinokbtn);
        }
        cska = std::min(1.0, cska + 0.01 * clock.frame_ticks);
        render.skin_layer.alpha = static_cast<float>(cska);
    } else if (ending_skin) {
        cska = std::max(0.0, cska - 0.01 * clock.frame_ticks);
        render.skin_layer.alpha = static_cast<float>(cska);
        if (cska == 0) {
            render.skin_layer.visible = false;
            input.disable(prevskinbtn);
            input.disable(nextskinbtn);
            input.disable(skinokbtn);
            ending_skin = false;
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
    auto& pts = world.snake->pts;
    double n = static_cast<double>(pts.size());
    for (size_t j = 0; j < pts.size(); ++j) {
        double jj = static_cast<double>(j);
        pts[j]->yy = world.arena_radius / 2 + std::cos(jj / 4 + clock.ticks / 19) * 15 * (1 - jj / n);
    }
    world.camera.x -= clock.frame_ticks;
}

void Screens::stepSkin(int32_t step) {
    if (!choosing_skin || !world.playing || !world.snake) return;
    int32_t v = world.snake->rcv + step;
    if (v < 0) v = world.max_skin;
    if (v > world.max_skin) v = 0;
    world.setSkin(*world.snake, v);
}

void Screens::skinOkTap() {
    if (!choosing_skin || ending_skin) return;
    ending_skin = true;
    if (world.playing) {
        if (world.snake) store.set("snakercv", std::to_string(world.snake->rcv));
        net.connected = false;
        world.playing = false;
        // The death fade brings the login screen back from the next frame,
        // with no ad while the chooser is open.
        dead_mtm = platform.now() - 5000;
        if (dead_mtm == -1) dead_mtm = -2;
    }
    if (jcfr == 1) {
        // The login screen had gone: bring its parts back for the fade.
        render.spinner_image.visible = false;
        render.login_layer.visible = true;
        render.login_layer.alpha = 0;
        showInput(nick_input_mc, false, 0);
        showInput(victory_input_mc, false, 0);
        enterOverlay(nick_input_mc);
        showInput(nick_input_mc, true, 0);
        showLoginButtons(true);
        showBtn(savemsgbtn, false);
        enableLoginButtons();
        input.enable(sharebtn);  // stays hidden
    }
}
