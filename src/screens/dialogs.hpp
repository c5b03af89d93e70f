// The desktop's in-game prompts and notices: the rate prompt and tutorial
// as a modal dialog, the share sheet's "copied" notice. A phone shows its
// own native ones; here the game draws them with its own text and buttons.
// Dialogs calls the input (its buttons), the renderer (its bitmap text) and
// the platform; the screen's size comes in with each frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/input.hpp"
#include "platform/gfx.hpp"
#include "platform/platform.hpp"

class Render;
struct Clock;

// One button of a dialog, made the first time its label is needed.
struct DialogButton {
    std::string label;
    bool accept = false;
    std::unique_ptr<Button> button;
};

// A prompt waiting for (or showing on) the dialog, and where its answer goes.
struct PendingDialog {
    PromptRequest prompt;
    std::function<void(bool accepted)> answer;
    bool high = false;  // at the top of the screen, clear of its centre (where the player's head is)
};

// At most this many prompts wait; more are dropped (and logged).
inline constexpr size_t kMaxPendingDialogs = 4;
// Dialog buttons kept, one per label and kind.
inline constexpr size_t kMaxDialogButtons = 16;

class Dialogs {
public:
    // The screen as the dialogs are laid on it, handed in with each frame.
    struct Screen {
        double width = 0, height = 0;       // game units, rounded up
        double centre_x = 0, centre_y = 0;  // half of those, rounded up
        bool nickname_field_shown = false;  // the notice keeps clear of it
    };
    Dialogs(const Clock& clock, Platform& platform, Input& input, Render& render);
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;

    // A new game: prompts and notices stay where they are.
    void reset() {}

    void build(gfx::Layer& root);  // end of rootCreated: their layers, above everything
    void show(const PromptRequest& p, std::function<void(bool accepted)> answer, bool high = false);
    void showNotice(const std::string& text);
    void open();                   // lays out the front of the queue, once the glyphs exist
    void answer(bool accepted);
    void frame(const Screen& screen);        // loop: the dialog's fade in, the notice's fade out
    void placeNotice(const Screen& screen);  // the notice where it covers no button
    // While a dialog is up, a new touch goes to its buttons only (or
    // nowhere) and Escape declines it; true: the dialog took the event, the
    // game does not see it. Stage pixels.
    bool touchBegin(int64_t id, double sx, double sy, const Input::Situation& at);
    bool touchMove(int64_t id, double sx, double sy, const Input::Situation& at);
    bool touchEnd(int64_t id, double sx, double sy, const Input::Situation& at);
    bool key(int key, bool down);

    // ---- layers: built at the end of rootCreated, kept for the whole run.
    //      Both are the root's last children, above everything the game draws.
    gfx::Layer layer;              // origin at the screen centre; hidden while no dialog is up
    gfx::Layer notice_layer;       // origin at the screen centre
    bool built = false;
    gfx::Texture white_texture;    // 4 x 4 white: the shade and the notice's backing, tinted
    gfx::Image shade_image;        // dims everything under a dialog
    gfx::Texture panel_texture;    // the panel picture, drawn again for each prompt
    gfx::Image panel_image;
    gfx::Batch text_batch;         // title and message
    std::vector<DialogButton> buttons;
    Button* accept_button = nullptr;   // the buttons of the dialog on screen
    Button* decline_button = nullptr;

    // ---- prompts: queued by show, taken off by answer ---------------------
    std::deque<PendingDialog> queue;  // the front is the one shown
    bool shown = false;          // the front of the queue is on screen
    double opacity = 0;          // dialog opacity, fading in, 0..1
    double panel_height = 0;     // the panel's height, game units
    std::vector<int64_t> touches;  // touches that began on a dialog, not over yet; at most 8

    // ---- the notice: set by showNotice, faded by frame --------------------
    gfx::Image notice_backing;
    gfx::Batch notice_batch;
    std::string notice_text;     // waiting to be drawn, or drawn
    bool notice_drawn = false;
    double notice_time = -1;     // when it was shown, ms; -1 none

private:
    const Clock& clock_;
    Platform& platform_;
    Input& input_;
    Render& render_;
};
