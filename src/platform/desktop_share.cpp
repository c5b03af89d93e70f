// The desktop's share sheet: the text goes to the clipboard, and the game
// shows a short notice saying so.
#include "platform/platform.hpp"

void DesktopShareSheet::show(const std::string& text) {
    plat_.setClipboard(text);
    plat_.log("share: copied to the clipboard: " + text);
    if (plat_.events.show_notice) plat_.events.show_notice("Copied to the clipboard!");
}
