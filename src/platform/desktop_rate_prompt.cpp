// The desktop's rate prompt: drawn by the game as a modal in-game dialog,
// because a native message box would stop the frame loop. Picking the
// accept label opens the configured rating link and raises the
// rate-selected notice; the decline label closes the dialog and says so.
// An empty accept label shows the decline label alone.
#include "platform/platform.hpp"

void DesktopRatePrompt::create(const std::string& app_id, const std::string& title, const std::string& message) {
    platform_.log("rate prompt: created for app id \"" + app_id + "\", \"" + title + "\": " + message);
}

void DesktopRatePrompt::appLaunched() {
    ++launches_;
    // Automatic prompting would count launches towards a prompt of its own;
    // the game switches it off and decides when to ask.
    if (auto_prompt_) platform_.log("rate prompt: launch " + std::to_string(launches_) + " counted for prompting");
}

void DesktopRatePrompt::showPrompt(const std::string& title, const std::string& message, const std::string& accept,
                                   const std::string& decline) {
    if (!platform_.events.show_dialog) {
        platform_.log("rate prompt: no game to draw \"" + title + "\"");
        return;
    }
    platform_.events.show_dialog(PromptRequest{title, message, accept, decline}, [this](bool accepted) {
        if (!accepted) {
            if (on_declined) on_declined();
            return;
        }
        openRatingPage();
        if (on_rate_selected) on_rate_selected();
    });
}

void DesktopRatePrompt::openRatingPage() {
    if (rating_link_.empty()) {
        platform_.log("rate prompt: no rating link is set (--rating-link)");
        return;
    }
    if (!platform_.openUrl(rating_link_)) platform_.log("rate prompt: could not open " + rating_link_);
}
