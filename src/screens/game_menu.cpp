// The in-game menu on Escape: "Resume" and "Leave game", drawn as the
// desktop's dialog. Offline the world stands still under it; online the
// server plays on, and leaving closes the connection. Escape again resumes
// (the dialog takes Escape as its decline).
#include "render/render.hpp"
#include "screens/screens.hpp"
#include "world/world.hpp"

bool Screens::inGame() {
    return world.playing && death_time == -1 && game_fade > 0 && !choosing_skin && !settings_shown && !want_victory_message;
}

void Screens::openGameMenu() {
    if (game_menu_open || dialogs.shown) return;
    game_menu_open = true;
    PromptRequest p;
    p.title = world.single_player ? "Paused" : "Game menu";
    // Online nothing waits for the player: the dialog says so, and keeps
    // clear of the screen's centre, where the player's own head is.
    if (!world.single_player) p.message = "The game goes on: your snake keeps moving";
    p.accept = "Leave game";
    p.decline = "Resume";
    dialogs.show(
        p,
        [this](bool leave) {
            game_menu_open = false;
            if (leave) leaveGame();
        },
        !world.single_player);
}

void Screens::leaveGame() {
    if (!world.playing || death_time != -1) return;
    platform.log(world.single_player ? "offline game left" : "online game left; closing the connection");
    // The world goes (and the connection with it); the way back brings the
    // login screen in as after a game that ended without a word.
    events.new_game();
}

void Screens::buildMenuButton() {
    // On a touch screen the only way to the game menu (there is no Escape).
    menu_button.clicked = [this] {
        if (inGame()) openGameMenu();
    };
    input.makeTextButton(menu_button, render.stats_layer, " II ", 0xffffff, 15, 0x9aa4b4, 0x566072, 34, 20, -0.5);
    showButton(menu_button, false);
    input.disable(menu_button);
}

void Screens::menuButtonFrame() {
    if (!menu_button.holder) return;
    bool on = !platform.hasMouse() && inGame() && !dialogs.shown;
    if (menu_button.holder->visible == on) return;
    showButton(menu_button, on);
    if (on) input.enable(menu_button);
    else input.disable(menu_button);
}
