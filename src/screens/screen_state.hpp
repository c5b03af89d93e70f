// Screens and flow: login, skin chooser, settings, death and victory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "input/input.hpp"
#include "platform/gfx.hpp"
#include "platform/platform.hpp"

// One piece of a native input container: a rectangle of the overlay placed
// in the container's own game units, drawn by the platform as a TextField.
// The pill's shadow or outline layers and the pill itself are plain labels;
// the container's last part is the editable field.
struct InputPart {
    TextField f;            // what the overlay draws; placed from the fields below
    double lx = 0, ly = 0;  // top-left, game units from the container's origin
    double lw = 0, lh = 0;  // size, game units
    double la = 1;          // own opacity, times the container's
};

// A container of the native overlay: a pill with its field, centred on its
// origin. The origin sits in stage pixels; `scale` is stage pixels per game
// unit of the container, so 1 / force_game_scale at rest.
struct InputMc {
    std::vector<std::unique_ptr<InputPart>> parts;  // back to front; the field last
    double x = 0, y = 0;     // origin, stage pixels
    double scale = 1;        // stage pixels per container unit
    double fit = 1;          // at most 1: shrinks the whole container to a narrow screen
    double alpha = 1;        // container opacity, 0..1
    bool visible = true;
    bool in_overlay = false;  // its parts are in the platform's overlay
};

// The victory hide sequence's stage (want_hide_victory).
enum VictoryStage : int32_t {
    victory_none = 0,       // not running
    victory_fading = 1,     // the victory field and "Save Message" fade out
    victory_returning = 2,  // the login controls fade back in
};

struct ScreenState {
    // ---- screen layout: recomputed by resize, never reset ----------------
    // Game units: the screen is 480 high, origin at its centre, y down.
    double ww = 0, hh = 0;       // stage size in game units (hh is 480)
    double mww = 0, mhh = 0;     // ww, hh rounded up to whole units
    double mww2 = 0, mhh2 = 0;   // half of mww, mhh, rounded up
    double mmx = 0, mmy = 0;     // top-left of the 94 x 94 minimap, from the screen centre
    // Where the boost button and the joystick sit, and whether the controls
    // are mirrored, is the input's (input.boost_x, input.flipped_controls ...).

    // ---- native fields: built by the constructor, kept for the whole run
    InputMc nick_input_mc;            // nickname pill and field
    TextField* nick_tf = nullptr;     // the nickname field (the container's last part)
    InputMc victory_input_mc;         // victory message pill and field
    TextField* victory_tf = nullptr;  // the victory message field
    const std::string vic_ph = "You are today's champion! Enter your victory message for all to see!";

    // ---- login screen: built by rootCreated, kept for the whole run -----
    gfx::Image logo_ii;         // "ImageTitle", anchored at its bottom centre
    gfx::Batch final_text_batch;  // the death texts
    Button playbtn, offlinebtn, skinbtn, ratebtn, rankbtn, settingsbtn;  // picture buttons
    gfx::Image playbtn_ii, offlinebtn_ii, skinbtn_ii, ratebtn_ii, rankbtn_ii, settingsbtn_ii;
    Button sharebtn;    // "Share Score!"; hidden until a victory message is taken
    Button savemsgbtn;  // "Save Message"; shown for the day's longest
    // Links the share messages end with (settings of the build).
    std::string share_link = build_settings::share_link;  // the short share link
    std::string home_link = build_settings::home_link;    // the game's home page

    // ---- skin chooser and settings buttons: built by rootCreated --------
    Button prevskinbtn, nextskinbtn, skinokbtn;
    gfx::Image prevskinbtn_ii, nextskinbtn_ii;  // "ImageNext", the previous one mirrored
    Button sfabtn, sffbtn, sfjbtn;  // the arrow, finger and joystick pictures
    gfx::Image sfabtn_ii, sffbtn_ii, sfjbtn_ii;
    Button sfpbtn;                  // the pointer picture, offered with a mouse
    gfx::Image sfpbtn_ii;
    gfx::Batch settings_label_batch;  // "Arrow", "Follow", "Joystick", "Pointer" under the pictures
    Button settingsokbtn;
    // The sound row at the settings screen's foot: " - " and " + " either
    // side of "Sound 80%" (or "Sound off (M)").
    Button volumedownbtn, volumeupbtn;
    gfx::Batch sound_label_batch;

    // ---- login flow: set by the screens' taps and fades -----------------
    double jcfr = 0;            // login/game cross-fade: 0 shows the login screen, 1 the game
    bool alert_v = false;       // the settings alert badge pulses (first start only)
    bool auto_play_done = false;  // the command line's --play tap has been made
    bool two_row_login = false;   // resize: a narrow screen lays the login row as two rows
    bool last_play_offline = false;  // the last play tap was offline: Enter in the nickname field plays it again

    // ---- skin chooser: set by its taps, cleared when its fade-out ends --
    bool choosing_skin = false;  // the chooser is open (also while it closes)
    bool ending_skin = false;    // the chooser is closing
    double cska = 0;             // skin_layer opacity, 0..1

    // ---- settings screen: set by its taps and its fade ------------------
    bool settings_shown = false;   // the screen is open (also while it closes)
    bool hiding_settings = false;  // the screen is closing
    double stgsa = 0;              // settings_layer opacity, 0..1
    double settings_ok_y = 120;    // " OK "'s centre, game units from the centre (placeSettings)
    double sound_row_y = 224;      // the sound row's centre

    // ---- death and victory: set by a death, cleared by the death fade,
    //      the deferred close and the victory hide sequence ---------------
    int32_t final_score = 0;     // displayed length at the last death; 0 before the first (the shell reads it)
    bool had_death = false;      // a death screen has been shown: the title keeps its smaller place
    std::string final_text;      // the death screen's first line
    std::string best_text;       // the death screen's second line
    double dead_mtm = -1;        // time of the death, ms; -1 when no death is pending
    bool want_ad = false;        // an ad may be requested for this death
    bool want_close_socket = false;     // close the game connection once no death is pending
    bool want_victory_message = false;  // the victory field is open for typing
    VictoryStage want_hide_victory = victory_none;
    double hvfr = 0;                    // position within the current hide stage, 0..1

    // ---- connecting: the line under the spinner, its Cancel button and
    //      the login screen's short notes; redrawn when their text changes
    gfx::Batch conn_text_batch;  // one line under the login buttons
    std::string conn_text;       // what conn_text_batch shows; "" nothing
    double conn_text_y = 0;      // its top, game units from the centre
    Button cancelbtn;            // "Cancel", shown with the spinner
    Button menubtn;              // " II " on a touch screen, in a game: the game menu
    std::string lost_text;       // "Connection lost: " and why, under the final length
    std::string login_note;      // a note shown in the same place while no attempt runs
    double login_note_mtm = -1;  // until when, ms; -1: none

    // ---- the settings screen's "Server" field: built by rootCreated ------
    InputMc server_input_mc;         // its pill and field, in the overlay while the screen shows
    TextField* server_tf = nullptr;  // the field
    gfx::Batch server_text_batch;    // "Server"
    gfx::Batch server_error_batch;   // the red line, shown while the text is no address
    bool server_bad = false;         // what is typed is no address
    double server_y = 166;           // the pill's centre, game units from the centre (placeServerField)

    // ---- the in-game menu: open from Escape until its answer ------------
    bool game_menu_open = false;  // offline, the world stands still meanwhile
};
