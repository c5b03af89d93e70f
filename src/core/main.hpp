// The game controller. Main owns all game state; its fields are grouped into
// one plain struct per subsystem (declared beside the code that owns them)
// and its operations are declared here, one banner per subsystem, and defined
// in that subsystem's folder.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio.hpp"
#include "core/core_state.hpp"
#include "input/input.hpp"
#include "net/net.hpp"
#include "offline/offline.hpp"
#include "render/render.hpp"
#include "screens/dialogs.hpp"
#include "screens/screen_state.hpp"
#include "world/world.hpp"

namespace wire {
struct Reader;
}

class Main : public CoreState,
             public World,
             public ScreenState {
public:
    Main(Platform& stage, KriddleV2& shell, bool is_android, bool is_kindle, bool final_build);
    ~Main();
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    // ==== the parts, built in this order; each is given what it uses ======
    Audio audio{platform, store};  // audio/: the sound effects, their mix and the device
    Input input{*this, clock, platform, store, audio};  // input/: touches, keys, buttons, the wanted heading
    Net net{*this, clock, platform, store, audio};  // net/: the directory, the connection, the messages
    Render render;  // render/: the layers, the atlas, the world's drawing, the heads-up display
    Offline offline{*this, clock, platform, store, audio};  // offline/: the game with no server
    Dialogs dialogs{clock, platform, input, render};  // screens/dialogs.cpp: the desktop's prompts and notices

    // ==== core/main.cpp: start-up and lifecycle ===========================
    void rootCreated();
    bool isPhone();
    void showGame();
    void onStageActive();
    void onStageDeactivate();

    // ==== core/loop.cpp: frame clock and main loop ========================
    void oef();
    void frameClock();
    void redraw();  // the frame's drawing: the renderer, told the screen's size and the skin chooser
    // The player's steering, once per frame: the input's heading goes to
    // the offline world's turn, or to the server through the net.
    void steerPlayer();
    void steerOffline();           // offline: the snake turns at once when the input moved
    SteeringToSend steerOnline();  // online: what to send this frame
    // Net's events, routed to the parts above it (core/main.cpp).
    void wireNetEvents();
    void layNetLeaderboard();  // the server's last leaderboard onto the heads-up display

    // What the input must know of the parts above it, as they are now.
    Input::Situation inputSituation() const;

    // ==== world/: world model, snake motion, food and prey, steering ======
    // The world's operations are World's (world/world.hpp); a new game
    // resets every part (core/main.cpp).
    void resetGame();

    // core/loop.cpp: snake motion
    // The frame's motion pass over the snakes (core/loop.cpp): the world's
    // own, or offline the world's steps with the offline game's between them.
    void moveSnakes();

    // ==== offline/: the offline world is Offline's (offline/offline.hpp) ===
    // An offline game, as the offline play button starts it: the world
    // emptied, the offline world set up, the arrow along the snake's heading,
    // the controls of the mode shown, then the game (core/main.cpp).
    void startSinglePlayer();
    void layOfflineBoard();  // the offline world's leaderboard rows onto the heads-up display

    // ==== screens/: layout, login, skin chooser, settings, death ==========
    Dialogs::Screen dialogScreen() const;  // the screen as the dialogs are laid on it now
    // screens/layout.cpp: screen layout
    void resize();              // sizes in game units, then every element placed
    void repositionControls();  // boost, joystick and minimap, mirrored when flipped
    void stageResized();        // the window changed size: keep 480 units high, lay out again
    // screens/text_fields.cpp: the native input containers of the overlay
    void buildNickField();      // constructor: the nickname pill and field
    void buildVictoryField();   // constructor: the victory message pill and field
    void nick_focus();          // "Nickname" empties on focus ...
    void nick_unfocus();        // ... and comes back when left empty
    void rememberNick();        // at a play tap: the nickname under "nickname" for the next start
    void victory_focus();
    void victory_unfocus();
    void syncInput(InputMc& mc);   // the container's place, scale and opacity onto its parts
    void placeInput(InputMc& mc);  // at rest: centred, 20 units above the centre
    void fadeInput(InputMc& mc, double grow, double alpha);  // scale grow / force_game_scale
    void showInput(InputMc& mc, bool visible, double alpha);
    void enterOverlay(InputMc& mc);
    void leaveOverlay(InputMc& mc);
    void limitTexts();          // loop: victory message 140, nickname 24 characters
    // screens/login.cpp: the login screen
    void buildLoginScreen();       // title, texts and the six picture buttons
    void buildLoginTextButtons();  // "Share Score!", "Save Message", then spinner and badge
    void placeLoginRow();          // skin, offline, online, rank: shrunk to fit a narrow screen
    void placeTitle();             // smaller and higher from the first death on
    void showAlertBadge();
    void showLoginButtons(bool on);  // play, offline, skin, settings, rate, rank
    void showRateButton();
    void buildMenuButton();          // the touch screen's menu button, on the heads-up layer
    void menuButtonFrame();          // ...shown in a game only           // hides the rate button where there is no page to rate on
    void enableLoginButtons();
    void loginButtonsAlpha(double a);
    void disableLoginButtons();      // the play taps: all but rank (and rank too on iOS)
    bool playTapAllowed(Button& b);
    void playTap();
    void offlineTap();
    void showSpinner();
    std::string shareMessage(const std::string& game, const std::string& link);
    void rankShareTap();
    void shareTap();
    void autoPlay();     // loop: the command line's --play, tapped once
    void alertPulse();   // loop phase 1
    void loginFade();    // loop phase 17: login screen out, game in
    void spinnerTurn();  // loop phase 18
    // screens/connect_screen.cpp: the connection's state, Cancel, the lost-connection texts
    void buildConnectControls();  // the line under the spinner and "Cancel"
    std::string connectState();   // where the attempt is, in words; "" when none runs
    void showLoginNote(const std::string& text);  // under the buttons for a few seconds
    void connectFrame();          // loop: the line and the Cancel button follow the attempt
    void escapeKey();             // Escape: cancel an attempt, or the in-game menu
    void layLostTexts();          // the login screen after a lost connection
    void cancelConnect();         // Cancel or Escape while connecting: back to the login screen
    // screens/server_field.cpp: the settings screen's "Server" field
    void buildServerField();   // the pill, its field, the label and the red line
    void placeServerField(double y, double width);  // the pill centred at y (or after its label when narrow)
    void serverTyped();        // the red line follows what is typed
    bool applyServerField();   // the settings close: a valid address is kept and used; false: none
    void useContentHost(const std::string& host);  // the server list fetched afresh from it
    void serverFieldFrame();   // loop: shown and faded with the settings screen
    // screens/game_menu.cpp: the in-game menu on Escape
    bool inGame();         // a game is on screen and the player may leave it
    void openGameMenu();   // "Resume" and "Leave game"
    void leaveGame();      // the world and the connection go; back to the login screen
    // screens/skin_chooser.cpp: the skin chooser
    void buildSkinButtons();
    void openSkinChooser();
    void skinFade();           // loop phase 4
    void skinPreviewMotion();  // loop phase 10
    void stepSkin(int32_t step);  // -1 previous, +1 next, wrapping
    void skinOkTap();
    // screens/settings.cpp: the settings screen
    void buildSettingsScreen();  // the three pictures, the stored mode lit
    void buildSettingsOk();
    void highlightMode();
    void openSettings();
    void modeTap(ControlMode mode);
    void placeSettings();  // resize: the mode pictures and their labels
    void buildSoundRow();  // the volume buttons and their label
    void stepVolume(int step);  // -1 or +1: a quarter down or up; up from off unmutes
    void laySoundLabel();
    void settingsOkTap();
    void settingsFade();  // loop phase 5
    // screens/death.cpp: death, final score and victory message
    void endSinglePlayer();             // the player's snake died offline
    void endMultiPlayer(int32_t kind);  // the server's end of game: 0 ordinary, 1 the day's longest
    void victoryTaken();                // the server took the victory message
    void deathScreen(bool longest);  // longest: died as the day's longest, the victory message follows
    void restoreLoginControls();
    // best_score and best_text for a final length; a length with no snake
    // behind it fills no empty store.
    void keepBestScore(int32_t len, bool has_snake);
    void deathFade();      // loop phase 19
    void deferredClose();  // loop phase 20
    void wayBack();        // loop: a game that ended with no word from the server
    void saveMessageTap();
    void hideVictory();    // loop phase 15
};

// HOST or HOST:PORT: a host name or a dotted IPv4 address, a port 1..65535.
bool validContentHost(const std::string& text);
// What the Server field's text names: HOST or HOST:PORT, also when typed as http://HOST:PORT/.
std::string typedContentHost(const std::string& text);
