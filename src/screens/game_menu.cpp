// The in-game menu on Escape: "Resume" and "Leave game", drawn as the
// desktop's dialog. Offline the world stands still under it; online the
// server plays on, and leaving closes the connection. Escape again resumes
// (the dialog takes Escape as its decline).
#include "core/main.hpp"
#include "screens/screen_util.hpp"

bool Main::inGame() {
    return playing && dead_mtm == -1 && jcfr > 0 && !choosing_skin && !settings_shown && !want_victory_message;
}

void Main::openGameMenu() {
    if (game_menu_open || dialogs.shown) return;
    game_menu_open = true;
    PromptRequest p;
    p.title = single_player ? "Paused" : "Game menu";
    // Online nothing waits for the player: the dialog says so, and keeps
    // clear of the screen's centre, where the player's own head is.
    if (!single_player) p.message = "The game goes on: your snake keeps moving";
    p.accept = "Leave game";
    p.decline = "Resume";
    dialogs.show(
        p,
        [this](bool leave) {
            game_menu_open = false;
            if (leave) leaveGame();
        },
        !single_player);
}

void Main::leaveGame() {
    if (!playing || dead_mtm != -1) return;
    plat->log(single_player ? "offline game left" : "online game left; closing the connection");
    // The world goes (and the connection with it); the way back brings the
    // login screen in as after a game that ended without a word.
    resetGame();
}

void Main::buildMenuButton() {
    // On a touch screen the only way to the game menu (there is no Escape).
    menubtn.clicked = [this] {
        if (inGame()) openGameMenu();
    };
    input.makeTextButton(menubtn, render.stats_layer, " II ", 0xffffff, 15, 0x9aa4b4, 0x566072, 34, 20, -0.5);
    showBtn(menubtn, false);
    input.disable(menubtn);
}

void Main::menuButtonFrame() {
    if (!menubtn.holder) return;
    bool on = !plat->hasMouse() && inGame() && !dialogs.shown;
    if (menubtn.holder->visible == on) return;
    showBtn(menubtn, on);
    if (on) input.enable(menubtn);
    else input.disable(menubtn);
}
