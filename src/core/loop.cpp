// The frame clock and the one per-frame loop.
#include <algorithm>
#include <cmath>

#include "core/main.hpp"

void Main::frameClock() {
    if (clock.started_frames != 8) clock.started_frames += 1;

    clock.frame_time = platform.now();
    if (clock.frame_time < clock.last_frame_time) clock.frame_time = clock.last_frame_time;  // the clock went backwards

    clock.frame_ticks = (clock.frame_time - clock.last_frame_time) / 8;
    clock.frame_ticks = std::clamp(clock.frame_ticks, 1.56, 5.0);
    if (single_player) clock.frame_ticks *= 1.3;
    clock.last_frame_time = clock.frame_time;

    // Lag governor: slow the game down while a ping is late.
    if (!screens.choosing_skin) {
        if (!clock.lagging && clock.ping_out && clock.frame_time - clock.last_ping_time > 500) clock.lagging = true;
        if (clock.lagging) {
            clock.lag_factor = std::max(0.01, clock.lag_factor * 0.85);
        } else if (clock.lag_factor < 1) {
            clock.lag_factor = std::min(1.0, clock.lag_factor + 0.05);
        }
    }
    clock.frame_ticks *= clock.lag_factor;
    clock.lateness *= clock.lag_factor;
    if (clock.frame_ticks > 64) clock.frame_ticks = 64;

    clock.last_ticks = clock.ticks;
    clock.ticks += clock.frame_ticks;
    clock.whole_ticks = static_cast<int32_t>(std::floor(clock.ticks) - std::floor(clock.last_ticks));
    clock.last_half_ticks = clock.half_ticks;
    clock.half_ticks += 2 * clock.frame_ticks;
    clock.whole_half_ticks = static_cast<int32_t>(std::floor(clock.half_ticks) - std::floor(clock.last_half_ticks));
}

void Main::steerOffline() {
    if (!snake) return;
    if (input.steer_x == input.last_steer_x && input.steer_y == input.last_steer_y) return;  // the input did not move
    input.last_steer_x = input.steer_x;
    input.last_steer_y = input.steer_y;
    offline.turnPlayer(input.wantedHeading(*snake));  // offline the snake turns at once
}

SteeringToSend Main::steerOnline() {
    SteeringToSend out;
    if (!snake) return out;
    // The heading when one is due; the input's angle is asked only then.
    if (net.headingDue(input.steer_x != input.last_steer_x || input.steer_y != input.last_steer_y)) {
        input.last_steer_x = input.steer_x;
        input.last_steer_y = input.steer_y;
        net.chooseHeading(input.wantedHeading(*snake), out);
    }
    net.chooseBoost(input.boost_wanted, out);
    return out;
}

void Main::steerPlayer() {
    if (single_player) {
        steerOffline();
        return;
    }
    if (!snake) return;
    net.sendSteering(steerOnline());
}

void Main::moveSnakes() {
    if (!single_player) {
        moveWorldSnakes(clock);
        return;
    }
    // Offline, the client lays the points itself: each live snake's head is
    // tested against the arena edge and the other snakes right after it
    // moves (the snakes after it in the list have moved already, those
    // before it not yet), and a snake still alive lays a point if its head is
    // far enough out, before its corrections age.
    beginMotion();
    offline.beginCollisionPass();
    for (int64_t i = static_cast<int64_t>(snakes.size()) - 1; i >= 0; --i) {
        Snake& s = *snakes[static_cast<size_t>(i)];
        int64_t last = moveHead(s, clock);
        if (!s.dead) {
            offline.collideSnake(s);
            if (!s.dead && last >= 0) layPoint(s, static_cast<int32_t>(last));
        }
        offline.refreshCollisionRow(s);
        endMotion(static_cast<size_t>(i), last, clock);
    }
    offline.endCollisionPass();
}

void Main::frame() {
    // Server messages left over from the last frame, within this frame's budget.
    net.pumpMessages();
    frameClock();
    // The desktop's in-game prompt fades in and its notice out; like every
    // fade this runs in the background too.
    dialogs.frame(screens.dialogScreen());
    screens.menuButtonFrame();

    // Phases that run even in the background: fades and the store flush.
    // 1. The settings badge pulses on the first start.
    screens.alertPulse();
    // 2. The boost button glows while held.
    input.glowBoost();
    render.boost_image.alpha = static_cast<float>(input.boost_opacity);
    // 3. The arrows' boost glow and fades.
    input.fadeArrows();
    // 4. Skin chooser fade in or out.
    screens.skinFade();
    // 5. Settings screen fade in or out.
    screens.settingsFade();
    screens.serverFieldFrame();
    // 6. Delayed flush of the local store.
    store.flush();
    // 7. In the background nothing more.
    if (clock.rendering_paused) return;

    // The command line's --play taps its button once the login screen is up.
    screens.autoPlay();

    // 8. Server wait: connect once the directory is in.
    net.connectWhenReady();
    // 9. Connect time-out: a server silent for 2700 ms is tainted, another tried.
    net.connectTimeout();
    // The directory's time-out and next try; a game server gone silent.
    net.directoryFrame();
    net.dropSilentServer();

    // 10. Skin chooser preview: the wave along the body, the camera's drift.
    screens.skinPreviewMotion();
    // 11. The shell's own per-frame hook.
    external_frame();
    // 12. Pressed buttons darken and brighten back.
    input.tintButtons();

    // 13, 14. Victory message at most 140 characters, nickname at most 24.
    screens.limitTexts();
    // 15. Victory hide sequence.
    screens.hideVictory();

    // 16. Ping, at most one out, no faster than every 300 ms.
    if (!screens.choosing_skin && net.connected && !clock.ping_out && clock.frame_time - clock.last_ping_time > 300) {
        net.sendPing();
        clock.last_ping_time = clock.frame_time;
        clock.ping_out = true;
    }

    // 17. Login-to-game fade.
    screens.loginFade();
    // 18. Connecting spinner.
    screens.spinnerTurn();
    // Where the attempt is, in words, and its Cancel button.
    screens.connectFrame();
    // 19. Death fade, with the ad request 1600 ms after a death.
    screens.deathFade();
    // 20. Deferred close of the game connection once the death fade is over.
    screens.deferredClose();
    // A game that ended with no word from the server finds its way back to
    // the login screen.
    screens.wayBack();
    // 21. The player's minimap locator and name label.
    render.playerHudFrame(screens.minimap_x, screens.minimap_y);

    // Lateness decays by 0.993 per whole tick crossed.
    clock.lateness *= tables.lateness_factors[static_cast<size_t>(std::clamp(clock.whole_ticks, 0, 79))];

    // Simulation, unless the skin chooser is open: the offline world or the
    // online steering come first (as they land), then every snake's motion.
    // Offline, the in-game menu holds the world still.
    bool paused = screens.game_menu_open && single_player;
    if (!screens.choosing_skin && !paused) {
        input.steerByKeys(inputSituation());  // held turn keys move the steering point first
        steerPlayer();  // 23. the player's steering, offline or online
        if (single_player) offline.frame();  // food, bot cull, leaderboard, offline tick, boost blend
        moveSnakes();
        // Prey, food and the drawing below move no body point: the drawing
        // may read the positions the motion pass noted.
        motion_live = true;
    }

    // 24. Prey, then food (which first empties the moving-food batch), skin chooser or not.
    if (!paused) {
        movePreys(clock);
        render.animateFoods();
    }

    clock.frame_ticks = 0;
    clock.whole_ticks = 0;

    if (render.draw_frames) redraw();
    else motion_live = false;  // what the motion pass noted is not kept for a later drawing
    if (check_world) checkWorld();

    // The sounds this frame started, queued for the device.
    audio.frame();
}

void Main::redraw() { render.redraw(screens.choosing_skin, screens.half_width, screens.half_height); }
