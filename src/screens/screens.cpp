// The screens' construction, their part of a new game, and what they tell
// the parts beside them of the screen as it is now.
#include "render/render.hpp"
#include "screens/screens.hpp"

Screens::Screens(World& world_, const Clock& clock_, Platform& platform_, SettingsStore& store_, Audio& audio_,
                 Input& input_, Net& net_, Render& render_, Dialogs& dialogs_)
    : world(world_),
      clock(clock_),
      platform(platform_),
      store(store_),
      audio(audio_),
      input(input_),
      net(net_),
      render(render_),
      dialogs(dialogs_) {}

Screens::~Screens() {
    // The platform outlives us: no text field of ours stays in its overlay.
    leaveOverlay(nick_input_mc);
    leaveOverlay(victory_input_mc);
    leaveOverlay(server_input_mc);
}

void Screens::reset() {
    // A new game forgets the close the death screen asked for.
    want_close_socket = false;
}

void Screens::showGame() {
    render.minimap_image.visible = true;
    render.locator_image.visible = true;
    jcfr = 0;
}

Dialogs::Screen Screens::dialogScreen() const {
    Dialogs::Screen screen;
    screen.width = mww;
    screen.height = mhh;
    screen.centre_x = mww2;
    screen.centre_y = mhh2;
    screen.nickname_field_shown = nick_input_mc.visible && nick_input_mc.alpha > 0;
    return screen;
}
