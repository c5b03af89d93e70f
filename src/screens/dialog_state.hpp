// The desktop's in-game prompts and notices: the rate prompt and tutorial
// as a modal dialog, the share sheet's "copied" notice. A phone shows its
// own native ones; here the game draws them with its own text and buttons.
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

// One button of a dialog, made the first time its label is needed.
struct DialogBtn {
    std::string label;
    bool accept = false;
    std::unique_ptr<Button> b;
};

// A prompt waiting for (or showing on) the dialog, and where its answer goes.
struct PendingDialog {
    PromptRequest p;
    std::function<void(bool accepted)> answer;
    bool high = false;  // at the top of the screen, clear of its centre (where the player's head is)
};

// At most this many prompts wait; more are dropped (and logged).
inline constexpr size_t kMaxPendingDialogs = 4;
// Dialog buttons kept, one per label and kind.
inline constexpr size_t kMaxDialogBtns = 16;

struct DialogState {
    // ---- layers: built at the end of rootCreated, kept for the whole run.
    //      Both are the root's last children, above everything the game draws.
    gfx::Layer dialog_layer;       // origin at the screen centre; hidden while no dialog is up
    gfx::Layer notice_layer;       // origin at the screen centre
    bool dialogs_built = false;
    gfx::Texture dialog_white_t;   // 4 x 4 white: the shade and the notice's backing, tinted
    gfx::Image dialog_shade_ii;    // dims everything under a dialog
    gfx::Texture dialog_panel_t;   // the panel picture, drawn again for each prompt
    gfx::Image dialog_panel_ii;
    gfx::Batch dialog_text_batch;  // title and message
    std::vector<DialogBtn> dialog_btns;
    Button* dialog_accept_btn = nullptr;   // the buttons of the dialog on screen
    Button* dialog_decline_btn = nullptr;

    // ---- prompts: queued by showDialog, taken off by answerDialog --------
    std::deque<PendingDialog> dialog_queue;  // the front is the one shown
    bool dialog_shown = false;   // the front of the queue is on screen
    double dialog_a = 0;         // dialog opacity, fading in, 0..1
    double dialog_h = 0;         // the panel's height, game units
    std::vector<int64_t> dialog_touches;  // touches that began on a dialog, not over yet; at most 8

    // ---- the notice: set by showNotice, faded by dialogFrame -------------
    gfx::Image notice_bg_ii;
    gfx::Batch notice_batch;
    std::string notice_text;     // waiting to be drawn, or drawn
    bool notice_drawn = false;
    double notice_mtm = -1;      // when it was shown, ms; -1 none
};
