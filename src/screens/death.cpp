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

void Screens::endOfflineGame() {
    if (death_time != -1) return;  // a game ends once
    showDeathScreen(false);
}

void Screens::victoryTaken() {
    // Only a victory field that is open can have its message taken; a
    // stray acceptance mid-game must not bring the login controls over it.
    if (!want_victory_message) return;
    want_close_socket = true;
    want_victory_message = false;
    victory_hide_stage = victory_fading;
    victory_hide_progress = 0;
    input.disable(save_message_button);  // the message is taken: no second one
}

void Screens::endOnlineGame(int32_t kind) {
    // A game ends once: an end message with no game running, or a second
    // one while the death is pending, would start the death screen over
    // (and clear a victory message being typed).
    if (!world.playing || death_time != -1) return;
    showDeathScreen(static_cast<uint32_t>(kind) == protocol::kEndLongest);
}

void Screens::showDeathScreen(bool longest) {
    audio.play(sound_death, 1, 0.8);
    // 1. The title moves up and shrinks, for good; the old texts go.
    had_death = true;
    placeTitle();
    death_text_batch.reset();

    // 2, 3. The final length. A death reported before the player's snake
    //       came has no length to show or keep.
    bool has_snake = world.snake != nullptr;
    final_score = has_snake ? world.displayedLength(*world.snake) : 0;
    final_text = "Your final length was " + std::to_string(final_score) + "!";
    render.drawText(final_text, death_text_batch, 0, -111, 18, 0xffffff, 1, 1);

    // 4. The best length ever: only a greater length, or a store with no
    //    valid number in it, takes the new one.
    keepBestScore(final_score, has_snake);
    render.drawText(best_text, death_text_batch, 0, -84, 13, 0xffffff, 0.5, 1);

    // 5. The death is pending; the login screen waits, transparent.
    death_time = platform.now();
    if (death_time == -1) death_time = -2;
    want_ad = true;
    render.spinner_image.visible = false;
    render.login_layer.visible = true;
    render.login_layer.alpha = 0;
    showContainer(nickname_container, false, 0);
    showContainer(victory_container, false, 0);

    if (longest) {
        // 7. The day's longest: the victory field instead of the login
        //    controls (which stay disabled from the play tap); the
        //    connection stays open for the message.
        victory_field->text = victory_placeholder;
        victory_container.parts.back()->opacity = 0.4;
        enterOverlay(victory_container);
        showContainer(victory_container, true, 0);
        showLoginButtons(false);
        showButton(share_button, false);
        showButton(rank_button, true);
        showButton(save_message_button, true);
        setButtonAlpha(save_message_button, 1);
        input.enable(save_message_button);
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
    enterOverlay(nickname_container);
    showContainer(nickname_container, true, 0);
    showLoginButtons(true);
    enableLoginButtons();
    showButton(save_message_button, false);
}

void Screens::deathFade() {
    if (death_time == -1 || clock.frame_time - death_time <= 1600) return;
    // 1. One ad request per death, never while the skin chooser closes.
    if (!choosing_skin && want_ad) {
        want_ad = false;
        events.show_ad();
    }
    // 2, 3. The login screen settles back over 280 whole ticks.
    game_fade -= clock.whole_ticks / 280.0;
    if (choosing_skin) game_fade -= clock.whole_ticks / 120.0;
    if (game_fade <= 0) {
        game_fade = 0;
        death_time = -1;
        world.playing = false;
        if (choosing_skin || world.single_player) events.new_game();
    }
    // 4 to 6. Slightly enlarged, settling as it fades in.
    double g = 1 + 0.5 * std::pow(game_fade, 1.5);
    render.login_layer.setScale(static_cast<float>(g));
    render.login_layer.alpha = static_cast<float>(1 - game_fade);
    render.spinner_image.setScale(static_cast<float>(0.6 + 0.9 * game_fade * game_fade));
    render.spinner_image.alpha = static_cast<float>((1 - game_fade) * (1 - game_fade));
    fadeContainer(nickname_container, g, 1 - game_fade);
    fadeContainer(victory_container, g, 1 - game_fade);
}

void Screens::deferredClose() {
    if (!want_close_socket || death_time != -1) return;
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
    bool stranded = game_fade == 0 && render.spinner_image.visible && !net.connecting && !net.waiting_for_servers && !net.game_socket;
    if ((game_fade > 0 || stranded) && !world.playing && death_time == -1 && !choosing_skin && !want_victory_message &&
        victory_hide_stage == victory_none) {
        death_text_batch.reset();
        death_time = platform.now() - 1600;
        if (death_time == -1) death_time = -2;
        want_ad = false;
        render.spinner_image.visible = false;
        render.login_layer.visible = true;
        render.login_layer.alpha = 0;
        showContainer(victory_container, false, 0);
        restoreLoginControls();
        layLostTexts();  // a connection lost mid-game says so
        return;
    }
    // The connection ended while the victory field was open, before the
    // server took the message: leave the field as if it had.
    if (want_victory_message && death_time == -1 && !net.connected) {
        want_victory_message = false;
        victory_hide_stage = victory_fading;
        victory_hide_progress = 0;
        input.disable(save_message_button);
    }
}

void Screens::saveMessageTap() {
    if (save_message_button.disabled) return;
    input.disable(save_message_button);
    std::string text = victory_field->text == victory_placeholder ? std::string() : victory_field->text;
    if (text.size() > 140) text.resize(140);
    if (net.game_socket) net.sendVictory(text);
}

void Screens::hideVictory() {
    if (victory_hide_stage == victory_fading) {
        input.disable(save_message_button);  // the server has the message; no second one
        victory_hide_progress = std::min(1.0, victory_hide_progress + 0.02 * clock.frame_ticks);
        showContainer(victory_container, victory_container.visible, 1 - victory_hide_progress);
        setButtonAlpha(save_message_button, 1 - victory_hide_progress);
        if (victory_hide_progress == 1) {
            // Stage 2: the login controls fade in where the field was.
            victory_hide_progress = 0;
            victory_hide_stage = victory_returning;
            leaveOverlay(victory_container);
            enterOverlay(nickname_container);
            showContainer(nickname_container, true, 0);
            showButton(save_message_button, false);
            input.disable(save_message_button);
            showLoginButtons(true);
            setLoginButtonsAlpha(0);
            enableLoginButtons();
            setButtonAlpha(share_button, 0);
            if (share_offered) {
                showButton(share_button, true);
                input.enable(share_button);
            }
        }
    } else if (victory_hide_stage == victory_returning) {
        victory_hide_progress = std::min(1.0, victory_hide_progress + 0.02 * clock.frame_ticks);
        showContainer(nickname_container, true, victory_hide_progress);
        setLoginButtonsAlpha(victory_hide_progress);
        setButtonAlpha(share_button, victory_hide_progress);
        if (victory_hide_progress == 1) victory_hide_stage = victory_none;
    }
}
