// The screens: login, the connecting line, the skin chooser, settings and
// its "Server" field, death and victory, the in-game menu, and the layout
// that places every element on a screen 480 game units high. Screens is the
// top of the parts: it may call every one below it (audio, input, net,
// render, dialogs) and the world; what only the frame loop can do (a new
// game, an offline game, the shell's ad, share and rate) it asks for
// through its events, which Main wires.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "input/input.hpp"
#include "platform/gfx.hpp"
#include "platform/platform.hpp"
#include "screens/dialogs.hpp"

class Audio;
class Net;
class Render;
class World;
struct Clock;
class SettingsStore;

// One piece of a native input container: a rectangle of the overlay placed
// in the container's own game units, drawn by the platform as a TextField.
// The pill's shadow or outline layers and the pill itself are plain labels;
// the container's last part is the editable field.
struct FieldPart {
    TextField field;               // what the overlay draws; placed from the fields below
    double x = 0, y = 0;           // top-left, game units from the container's origin
    double width = 0, height = 0;  // size, game units
    double opacity = 1;            // own opacity, times the container's
};

// A container of the native overlay: a pill with its field, centred on its
// origin. The origin sits in stage pixels; `scale` is stage pixels per game
// unit of the container, so 1 / game_scale at rest.
struct FieldContainer {
    std::vector<std::unique_ptr<FieldPart>> parts;  // back to front; the field last
    double x = 0, y = 0;                            // origin, stage pixels
    double scale = 1;                               // stage pixels per container unit
    double fit = 1;                                 // at most 1: shrinks the whole container to a narrow screen
    double alpha = 1;                               // container opacity, 0..1
    bool visible = true;
    bool in_overlay = false;  // its parts are in the platform's overlay
};

// The victory hide sequence's stage (victory_hide_stage).
enum VictoryStage : int32_t {
    victory_none = 0,       // not running
    victory_fading = 1,     // the victory field and "Save Message" fade out
    victory_returning = 2,  // the login controls fade back in
};

class Screens {
public:
    // What the screens ask of the parts above them; Main wires each.
    struct Events {
        std::function<void()> new_game = [] {};      // every part's reset: the world emptied
        std::function<void()> play_offline = [] {};  // an offline game set up and shown
        std::function<void()> show_ad = [] {};       // a death's ad request
        std::function<void(const std::string& title, const std::string& message)> share =
            [](const std::string&, const std::string&) {};
        std::function<void(const std::string& word)> rate = [](const std::string&) {};
    };

    Screens(World& world, const Clock& clock, Platform& platform, SettingsStore& store, Audio& audio, Input& input,
            Net& net, Render& render, Dialogs& dialogs);
    ~Screens();  // the containers leave the platform's overlay
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    Events events;

    // A new game: the close the death screen asked for is forgotten; the
    // rest of the screens' state follows their own flow.
    void reset();

    // What a screen shows or hides for a button: a text button's holder, a
    // picture button's picture.
    static gfx::Node* buttonNode(Button& b) { return b.holder ? b.holder : b.picture; }
    static void showButton(Button& b, bool on) {
        if (gfx::Node* n = buttonNode(b)) n->visible = on;
    }
    // The screen's opacity for a button (dimmed on screen while it is disabled).
    static void setButtonAlpha(Button& b, double a) {
        b.alpha = a;
        showButtonLook(b);
    }

    void showGame();                       // the minimap and its locator, the login screen's cross-fade at its start
    Dialogs::Screen dialogScreen() const;  // the screen as the dialogs are laid on it now
    // screens/layout.cpp: screen layout
    void resize();         // sizes in game units, then every element placed
    void placeControls();  // boost, joystick and minimap, mirrored when flipped
    void stageResized();   // the window changed size: keep 480 units high, lay out again
    // screens/text_fields.cpp: the native input containers of the overlay
    void buildNicknameField(const std::string& command_line_nick);  // constructor: the nickname pill and field
    void buildVictoryField();  // constructor: the victory message pill and field
    void nicknameFocused();    // "Nickname" empties on focus ...
    void nicknameUnfocused();  // ... and comes back when left empty
    void rememberNickname();   // at a play tap: the nickname under "nickname" for the next start
    void victoryFocused();
    void victoryUnfocused();
    void syncContainer(FieldContainer& container);   // the container's place, scale and opacity onto its parts
    void placeContainer(FieldContainer& container);  // at rest: centred, 20 units above the centre
    void fadeContainer(FieldContainer& container, double grow, double alpha);  // scale grow / game_scale
    void showContainer(FieldContainer& container, bool visible, double alpha);
    void enterOverlay(FieldContainer& container);
    void leaveOverlay(FieldContainer& container);
    void limitTexts();  // loop: victory message 140, nickname 24 characters
    // screens/login.cpp: the login screen
    void buildLoginScreen();       // title, texts and the six picture buttons
    void buildLoginTextButtons();  // "Share Score!", "Save Message", then spinner and badge
    void placeLoginRow();          // skin, offline, online, rank: shrunk to fit a narrow screen
    void placeTitle();             // smaller and higher from the first death on
    void showAlertBadge();
    void showLoginButtons(bool on);  // play, offline, skin, settings, rate, rank
    void showRateButton();           // hidden where there is no page to rate on
    void buildMenuButton();  // the touch screen's menu button, on the heads-up layer
    void menuButtonFrame();  // ...shown in a game only
    void enableLoginButtons();
    void setLoginButtonsAlpha(double a);
    void disableLoginButtons();  // the play taps: all but rank (and rank too on iOS)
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
    void buildConnectControls();                  // the line under the spinner and "Cancel"
    std::string connectState();                   // where the attempt is, in words; "" when none runs
    void showLoginNote(const std::string& text);  // under the buttons for a few seconds
    void connectFrame();                          // loop: the line and the Cancel button follow the attempt
    void escapeKey();                             // Escape: cancel an attempt, or the in-game menu
    void layLostTexts();                          // the login screen after a lost connection
    void cancelConnect();                         // Cancel or Escape while connecting: back to the login screen
    // screens/server_field.cpp: the settings screen's "Server" field
    void buildServerField();                        // the pill, its field, the label and the red line
    void placeServerField(double y, double width);  // the pill centred at y (or after its label when narrow)
    void serverTyped();                             // the red line follows what is typed
    bool applyServerField();                        // the settings close: a valid address is kept and used; false: none
    void useContentHost(const std::string& host);   // the server list fetched afresh from it
    void serverFieldFrame();                        // loop: shown and faded with the settings screen
    // screens/game_menu.cpp: the in-game menu on Escape
    bool inGame();        // a game is on screen and the player may leave it
    void openGameMenu();  // "Resume" and "Leave game"
    void leaveGame();     // the world and the connection go; back to the login screen
    // screens/skin_chooser.cpp: the skin chooser
    void buildSkinButtons();
    void openSkinChooser();
    void skinFade();              // loop phase 4
    void skinPreviewMotion();     // loop phase 10
    void stepSkin(int32_t step);  // -1 previous, +1 next, wrapping
    void skinOkTap();
    // screens/settings.cpp: the settings screen
    void buildSettingsScreen();  // the three pictures, the stored mode lit
    void buildSettingsOk();
    void highlightMode();
    void openSettings();
    void modeTap(ControlMode mode);
    void placeSettings();       // resize: the mode pictures and their labels
    void buildSoundRow();       // the volume buttons and their label
    void stepVolume(int step);  // -1 or +1: a quarter down or up; up from off unmutes
    void laySoundLabel();
    void settingsOkTap();
    void settingsFade();  // loop phase 5
    // screens/death.cpp: death, final score and victory message
    void endOfflineGame();               // the player's snake died offline
    void endOnlineGame(int32_t kind);    // the server's end of game: 0 ordinary, 1 the day's longest
    void victoryTaken();                 // the server took the victory message
    void showDeathScreen(bool longest);  // longest: died as the day's longest, the victory message follows
    void restoreLoginControls();
    // best_score and best_text for a final length; a length with no snake
    // behind it fills no empty store.
    void keepBestScore(int32_t len, bool has_snake);
    void deathFade();      // loop phase 19
    void deferredClose();  // loop phase 20
    void wayBack();        // loop: a game that ended with no word from the server
    void saveMessageTap();
    void hideVictory();  // loop phase 15

    // ---- set by Main at construction (and the shell's install), never reset
    bool is_ios = false;          // neither android nor kindle: the rank button goes too at a play tap
    bool share_offered = false;   // set by the shell: the share buttons share
    bool no_rating_page = false;  // set by the shell: there is a rate prompt but no page to rate on,
                                  // so the login screen's rate button is not shown
    std::string play_on_start;  // the command line's --play: "offline", "online", "settings" or ""
    bool built_game = false;    // set at the end of rootCreated: resize lays out the game's own elements too
    double game_scale = 1;      // 480 / stage height, from rootCreated and every resize of the window

    // ---- screen layout: recomputed by resize, never reset ----------------
    // Game units: the screen is 480 high, origin at its centre, y down.
    double stage_width = 0, stage_height = 0;  // stage size in game units (stage_height is 480)
    double whole_width = 0, whole_height = 0;  // stage_width, stage_height rounded up to whole units
    double half_width = 0, half_height = 0;    // half of whole_width, whole_height, rounded up
    double minimap_x = 0, minimap_y = 0;       // top-left of the 94 x 94 minimap, from the screen centre
    // Where the boost button and the joystick sit, and whether the controls
    // are mirrored, is the input's (input.boost_x, input.flipped_controls ...).

    // ---- native fields: built by the constructor, kept for the whole run
    FieldContainer nickname_container;    // nickname pill and field
    TextField* nickname_field = nullptr;  // the nickname field (the container's last part)
    FieldContainer victory_container;     // victory message pill and field
    TextField* victory_field = nullptr;   // the victory message field
    const std::string victory_placeholder = "You are today's champion! Enter your victory message for all to see!";

    // ---- login screen: built by rootCreated, kept for the whole run -----
    gfx::Image title_image;       // "ImageTitle", anchored at its bottom centre
    gfx::Batch death_text_batch;  // the death texts
    Button play_button, offline_button, skin_button, rate_button, rank_button, settings_button;  // picture buttons
    gfx::Image play_button_image, offline_button_image, skin_button_image, rate_button_image, rank_button_image,
        settings_button_image;
    Button share_button;         // "Share Score!"; hidden until a victory message is taken
    Button save_message_button;  // "Save Message"; shown for the day's longest
    // Links the share messages end with (settings of the build).
    std::string share_link = build_settings::share_link;  // the short share link
    std::string home_link = build_settings::home_link;    // the game's home page

    // ---- skin chooser and settings buttons: built by rootCreated --------
    Button previous_skin_button, next_skin_button, skin_ok_button;
    gfx::Image previous_skin_button_image, next_skin_button_image;  // "ImageNext", the previous one mirrored
    Button arrow_mode_button, follow_mode_button, joystick_mode_button;  // the arrow, finger and joystick pictures
    gfx::Image arrow_mode_image, follow_mode_image, joystick_mode_image;
    Button pointer_mode_button;  // the pointer picture, offered with a mouse
    gfx::Image pointer_mode_image;
    gfx::Batch mode_label_batch;  // "Arrow", "Follow", "Joystick", "Pointer" under the pictures
    Button settings_ok_button;
    // The sound row at the settings screen's foot: " - " and " + " either
    // side of "Sound 80%" (or "Sound off (M)").
    Button volume_down_button, volume_up_button;
    gfx::Batch sound_label_batch;

    // ---- login flow: set by the screens' taps and fades -----------------
    double game_fade = 0;            // login/game cross-fade: 0 shows the login screen, 1 the game
    bool alert_pulsing = false;      // the settings alert badge pulses (first start only)
    bool auto_play_done = false;     // the command line's --play tap has been made
    bool two_row_login = false;      // resize: a narrow screen lays the login row as two rows
    bool last_play_offline = false;  // the last play tap was offline: Enter in the nickname field plays it again

    // ---- skin chooser: set by its taps, cleared when its fade-out ends --
    bool choosing_skin = false;         // the chooser is open (also while it closes)
    bool closing_skin_chooser = false;  // the chooser is closing
    double skin_chooser_opacity = 0;    // skin_layer opacity, 0..1

    // ---- settings screen: set by its taps and its fade ------------------
    bool settings_shown = false;   // the screen is open (also while it closes)
    bool hiding_settings = false;  // the screen is closing
    double settings_opacity = 0;   // settings_layer opacity, 0..1
    double settings_ok_y = 120;    // " OK "'s centre, game units from the centre (placeSettings)
    double sound_row_y = 224;      // the sound row's centre

    // ---- death and victory: set by a death, cleared by the death fade,
    //      the deferred close and the victory hide sequence ---------------
    int32_t final_score = 0;            // displayed length at the last death; 0 before the first (the shell reads it)
    bool had_death = false;             // a death screen has been shown: the title keeps its smaller place
    std::string final_text;             // the death screen's first line
    std::string best_text;              // the death screen's second line
    double death_time = -1;             // time of the death, ms; -1 when no death is pending
    bool want_ad = false;               // an ad may be requested for this death
    bool want_close_socket = false;     // close the game connection once no death is pending
    bool want_victory_message = false;  // the victory field is open for typing
    VictoryStage victory_hide_stage = victory_none;
    double victory_hide_progress = 0;  // position within the current hide stage, 0..1

    // ---- connecting: the line under the spinner, its Cancel button and
    //      the login screen's short notes; redrawn when their text changes
    gfx::Batch connect_text_batch;  // one line under the login buttons
    std::string connect_text;       // what connect_text_batch shows; "" nothing
    double connect_text_y = 0;      // its top, game units from the centre
    Button cancel_button;           // "Cancel", shown with the spinner
    Button menu_button;             // " II " on a touch screen, in a game: the game menu
    std::string lost_text;          // "Connection lost: " and why, under the final length
    std::string login_note;         // a note shown in the same place while no attempt runs
    double login_note_until = -1;   // until when, ms; -1: none

    // ---- the settings screen's "Server" field: built by rootCreated ------
    FieldContainer server_container;    // its pill and field, in the overlay while the screen shows
    TextField* server_field = nullptr;  // the field
    gfx::Batch server_label_batch;      // "Server"
    gfx::Batch server_error_batch;      // the red line, shown while the text is no address
    bool server_text_invalid = false;   // what is typed is no address
    double server_y = 166;              // the pill's centre, game units from the centre (placeServerField)

    // ---- the in-game menu: open from Escape until its answer ------------
    bool game_menu_open = false;  // offline, the world stands still meanwhile
private:
    World& world;
    const Clock& clock;
    Platform& platform;
    SettingsStore& store;
    Audio& audio;
    Input& input;
    Net& net;
    Render& render;
    Dialogs& dialogs;
};

// HOST or HOST:PORT: a host name or a dotted IPv4 address, a port 1..65535.
bool validContentHost(const std::string& text);
// What the Server field's text names: HOST or HOST:PORT, also when typed as http://HOST:PORT/.
std::string typedContentHost(const std::string& text);
