// While the game connects: one line under the spinner saying where it is,
// and a Cancel button (Escape does the same) that brings the login screen
// back. The same line carries the login screen's short notes, and after an
// online game that ended without its end message the death texts say why.
#include <algorithm>
#include <cmath>

#include "core/clock.hpp"
#include "net/net.hpp"
#include "render/render.hpp"
#include "screens/screens.hpp"
#include "world/world.hpp"

namespace {

constexpr double kNoteMs = 4000;   // a login note stays this long
constexpr double kLineGap = 4;     // from the button row's bottom to the line's top
constexpr double kCancelGap = 38;  // from the line's top to the Cancel button's centre

// The glyphs are printable ASCII: an ellipsis is drawn as three dots.
std::string drawable(const std::string& t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t.compare(i, 3, "\u2026") == 0) {
            out += "...";
            i += 2;
        } else {
            out += t[i];
        }
    }
    return out;
}

}  // namespace

void Screens::buildConnectControls() {
    render.login_layer.addChild(&connect_text_batch);
    cancel_button.clicked = [this] { cancelConnect(); };
    input.makeTextButton(cancel_button, render.login_layer, "Cancel", 0xffffff, 17, 0xd86a6a, 0x8a3a3a, 36, 27, -0.5);
    showButton(cancel_button, false);
    input.disable(cancel_button);
}

std::string Screens::connectState() {
    if (net.waiting_for_servers) {
        if (!net.servers.empty()) return "Pinging servers\u2026";
        if (!net.directory_loading && net.directory_retry_time != -1) {
            int n = static_cast<int>(std::ceil((net.directory_retry_time - clock.frame_time) / 1000));
            return "Server list unavailable, retrying in " + std::to_string(std::max(n, 1)) + " s";
        }
        return "Fetching the server list\u2026";
    }
    if (net.connecting) {
        if (net.retry_note_until != -1 && clock.frame_time < net.retry_note_until) return "Server not answering, trying another\u2026";
        if (net.current_server) return "Connecting to " + net.current_server->address + ":" + std::to_string(net.current_server->port) + "\u2026";
    }
    return "";
}

void Screens::showLoginNote(const std::string& text) {
    login_note = text;
    login_note_until = platform.now() + kNoteMs;
}

void Screens::connectFrame() {
    bool trying = net.waiting_for_servers || net.connecting;
    std::string line = trying ? connectState() : std::string();
    if (line.empty() && login_note_until != -1) {
        if (clock.frame_time < login_note_until && !world.playing) line = login_note;
        else login_note_until = -1;
    }
    // Under the row of play buttons, wherever the layout put it.
    double row_bottom = 100;
    for (const gfx::Image* b : {&play_button_image, &offline_button_image})
        row_bottom = std::max(row_bottom, static_cast<double>(b->y) + b->tex.h * b->scale_y);
    double line_y = row_bottom + kLineGap;
    if (line != connect_text || line_y != connect_text_y) {
        connect_text = line;
        connect_text_y = line_y;
        connect_text_batch.reset();
        if (!line.empty()) render.drawText(drawable(line), connect_text_batch, 0, line_y, 15, 0xffffff, 0.85, 1);
        if (cancel_button.holder) cancel_button.holder->y = static_cast<float>(line_y + kCancelGap);
    }
    connect_text_batch.visible = !line.empty();
    // Cancel comes and goes with the attempt.
    if (cancel_button.holder && cancel_button.holder->visible != trying) {
        showButton(cancel_button, trying);
        if (trying) input.enable(cancel_button);
        else input.disable(cancel_button);
    }
}

void Screens::escapeKey() {
    if (net.waiting_for_servers || net.connecting) {
        cancelConnect();
        return;
    }
    if (inGame()) openGameMenu();
}

void Screens::layLostTexts() {
    // The death texts' places: what happened, and the length the player had.
    if (net.lost_reason.empty()) return;
    had_death = true;
    placeTitle();
    death_text_batch.reset();
    double y = -111;
    if (net.lost_length >= 0) {
        final_text = "Your final length was " + std::to_string(net.lost_length) + "!";
        render.drawText(final_text, death_text_batch, 0, y, 18, 0xffffff, 1, 1);
        y += 27;
    }
    lost_text = "Connection lost: " + net.lost_reason;
    render.drawText(lost_text, death_text_batch, 0, y, 13, 0xff9090, 1, 1);
}

void Screens::cancelConnect() {
    if (!net.cancelConnect()) return;
    render.spinner_image.visible = false;
    game_fade = 0;
    render.login_layer.visible = true;
    render.login_layer.alpha = 1;
    render.login_layer.setScale(1);
    restoreLoginControls();
    // Back exactly as it was before the tap: the way back from a death fades
    // the field and the buttons in, but here nothing fades.
    showContainer(nickname_container, true, 1);
    fadeContainer(nickname_container, 1, 1);
    setLoginButtonsAlpha(1);
}
