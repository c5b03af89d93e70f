// The desktop's share sheet: the text goes to the clipboard, and the game
// shows a short notice saying so.
#include "platform/platform.hpp"

void DesktopShareSheet::show(const std::string& text) {
    platform_.setClipboard(text);
    platform_.log("share: copied to the clipboard: " + text);
    if (platform_.events.show_notice) platform_.events.show_notice("Copied to the clipboard!");
}
