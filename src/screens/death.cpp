// Death, final score and victory message. A death leaves the world running
// for 1600 ms; then an ad may be shown and the login screen fades back in,
// now with the final and the best length. The day's longest snake gets the
// victory field and "Save Message" instead of the login controls until the
// server has taken the message.
#include <algorithm>
#include <cmath>

#include "audio/audio.hpp"
#include "core/clock.hpp"
#include "core/settings_store.hpp"
#include "net/net.hpp"
#include "protocol/messages.hpp"
#include "render/render.hpp"
#include "screens/screens.hpp"
#include "world/world.hpp"

void Screens::endSinglePlayer() {
    if (dead_mtm != -1) return;  // a game ends once
    deathScreen(false);
}

void Screens::victoryTaken() {
    // Only a victory field that is open can have its message taken; a
    // stray acceptance mid-game must not bring the login controls over it.
    if (!want_victory_message) return;
    want_close_socket = true;
    want_victory_message = false;
    want_hide_victory = victory_fading;
    hvfr = 0;
    input.disable(savemsgbtn);  // the message is taken: no second one
}

void Screens::endMultiPlayer(int32_t kind) {
    // A game ends once: an end message with no game running, or a second
    // one while the death is pending, would start the death screen over
    // (and clear a victory message being typed).
    if (!world.playing || dead_mtm != -1) return;
    deathScreen(static_cast<uint32_t>(kind) == protocol::kEndLongest);
}

void Screens::deathScreen(bool longest) {
    audio.play(sound_death, 1, 0.8);
    // 1. The title moves up and shrinks, for good; the old texts go.
    had_death = true;
    placeTitle();
    final_text_batch.reset();

    // 2, 3. The final length. A death reported before the player's snake
    //       came has no length to show or keep.
    bool has_snake = world.snake != nullptr;
    final_score = has_snake ? world.displayedLength(*world.snake) : 0;
    final_text = "Your final length was " + std::to_string(final_score) + "!";
    render.drawText(final_text, final_text_batch, 0, -111, 18, 0xffffff, 1, 1);

    // 4. The best length ever: only a greater length, or a store with no
    //    valid number in it, takes the new one.
    keepBestScore(final_score, has_snake);
    render.drawText(best_text, final_text_batch, 0, -84, 13, 0xffffff, 0.5, 1);

    // 5. The death is pending; the login screen waits, transparent.
    dead_mtm = platform.now();
    if (dead_mtm == -1) dead_mtm = -2;
    want_ad = true;
    render.spinner_image.visible = false;
    render.login_layer.visible = true;
    render.login_layer.alpha = 0;
    showInput(nick_input_mc, false, 0);
    showInput(victory_input_mc, false, 0);

    if (longest) {
        // 7. The day's longest: the victory field instead of the login
        //    controls (which stay disabled from the play tap); the
        //    connection stays open for the message.
        victory_tf->text = vic_ph;
        victory_input_mc.parts.back()->la = 0.4;
        enterOverlay(victory_input_mc);
        showInput(victory_input_mc, true, 0);
        showLoginButtons(false);
        showBtn(sharebtn, false);
        showBtn(rankbtn, true);
        showBtn(savemsgbtn, true);
        btnAlpha(savemsgbtn, 1);
        input.enable(savemsgbtn);
        want_victory_message = true;
    } else {
        // 6. Ordinary death: the login controls come back with the fade.
        restoreLoginControls();
        if (!world.single_player) want_close_socket = true;
    }
}

void Screens::keepBestScore(int32_t len, bool has_snake) {
    int64_t best = 0;
    if (parseCanonicalInt(store.get("best_score"), best)) {
        if (len > best) {
            store.set("best_score", std::to_string(len));
            best_text = "That is your best score so far!";
        } else {
            best_text = "Your best length ever was " + std::to_string(best);
        }
    } else {
        if (has_snake) store.set("best_score", std::to_string(len));
        best_text = "That is your best score so far!";
    }
}

void Screens::restoreLoginControls() {
    enterOverlay(nick_input_mc);
    showInput(nick_input_mc, true, 0);
    showLoginButtons(true);
    enableLoginButtons();
    showBtn(savemsgbtn, false);
}

void Screens::deathFade() {
    if (dead_mtm == -1 || clock.frame_time - dead_mtm <= 1600) return;
    // 1. One ad request per death, never while the skin chooser closes.
    if (!choosing_skin && want_ad) {
        want_ad = false;
        events.show_ad();
    }
    // 2, 3. The login screen settles back over 280 whole ticks.
    jcfr -= clock.whole_ticks / 280.0;
    if (choosing_skin) jcfr -= clock.whole_ticks / 120.0;
    if (jcfr <= 0) {
        jcfr = 0;
        dead_mtm = -1;
        world.playing = false;
        if (choosing_skin || world.single_player) events.new_game();
    }
    // 4 to 6. Slightly enlarged, settling as it fades in.
    double g = 1 + 0.5 * std::pow(jcfr, 1.5);
    render.login_layer.setScale(static_cast<float>(g));
    render.login_layer.alpha = static_cast<float>(1 - jcfr);
    render.spinner_image.setScale(static_cast<float>(0.6 + 0.9 * jcfr * jcfr));
    render.spinner_image.alpha = static_cast<float>((1 - jcfr) * (1 - jcfr));
    fadeInput(nick_input_mc, g, 1 - jcfr);
    fadeInput(victory_input_mc, g, 1 - jcfr);
}

void Screens::deferredClose() {
    if (!want_close_socket || dead_mtm != -1) return;
    want_close_socket = false;
    if (net.game_socket) {
        auto old = std::move(net.game_socket);
        old->close();
        net.connected = false;
        world.playing = false;
    }
    events.new_game();
}

void Screens::wayBack() {
    // The game connection closed during a game with no end-of-game message:
    // the world is gone and nothing else would bring the login screen back.
    // Return to it as after an ordinary death, without texts or an ad. The
    // same when the connection closed before the login screen began to fade
    // (the server left right after its set-up): the spinner would turn
    // forever over disabled buttons.
    bool stranded = jcfr == 0 && render.spinner_image.visible && !net.connecting && !net.waiting_for_servers && !net.game_socket;
    if ((jcfr > 0 || stranded) && !world.playing && dead_mtm == -1 && !choosing_skin && !want_victory_message &&
        want_hide_victory == victory_none) {
        final_text_batch.reset();
        dead_mtm = platform.now() - 1600;
        if (dead_mtm == -1) dead_mtm = -2;
        want_ad = false;
        render.spinner_image.visible = false;
        render.login_layer.visible = true;
        render.login_layer.alpha = 0;
        showInput(victory_input_mc, false, 0);
        restoreLoginControls();
        layLostTexts();  // a connection lost mid-game says so
        return;
    }
    // The connection ended while the victory field was open, before the
    // server took the message: leave the field as if it had.
    if (want_victory_message && dead_mtm == -1 && !net.connected) {
        want_victory_message = false;
        want_hide_victory = victory_fading;
        hvfr = 0;
        input.disable(savemsgbtn);
    }
}

void Screens::saveMessageTap() {
    if (savemsgbtn.disabled) return;
    input.disable(savemsgbtn);
    std::string text = victory_tf->text == vic_ph ? std::string() : victory_tf->text;
    if (text.size() > 140) text.resize(140);
    if (net.game_socket) net.sendVictory(text);
}

void Screens::hideVictory() {
    if (want_hide_victory == victory_fading) {
        input.disable(savemsgbtn);  // the server has the message; no second one
        hvfr = std::min(1.0, hvfr + 0.02 * clock.frame_ticks);
        showInput(victory_input_mc, victory_input_mc.visible, 1 - hvfr);
        btnAlpha(savemsgbtn, 1 - hvfr);
        if (hvfr == 1) {
            // Stage 2: the login controls fade in where the field was.
            hvfr = 0;
            want_hide_victory = victory_returning;
            leaveOverlay(victory_input_mc);
            enterOverlay(nick_input_mc);
            showInput(nick_input_mc, true, 0);
            showBtn(savemsgbtn, false);
            input.disable(savemsgbtn);
            showLoginButtons(true);
            loginButtonsAlpha(0);
            enableLoginButtons();
            btnAlpha(sharebtn, 0);
            if (has_generic_share) {
                showBtn(sharebtn, true);
                input.enable(sharebtn);
            }
        }
    } else if (want_hide_victory == victory_returning) {
        hvfr = std::min(1.0, hvfr + 0.02 * clock.frame_ticks);
        showInput(nick_input_mc, true, hvfr);
        loginButtonsAlpha(hvfr);
        btnAlpha(sharebtn, hvfr);
        if (hvfr == 1) want_hide_victory = victory_none;
    }
}
