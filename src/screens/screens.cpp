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
    leaveOverlay(nickname_container);
    leaveOverlay(victory_container);
    leaveOverlay(server_container);
}

void Screens::reset() {
    // A new game forgets the close the death screen asked for.
    want_close_socket = false;
}

void Screens::showGame() {
    render.minimap_image.visible = true;
    render.locator_image.visible = true;
    game_fade = 0;
}

Dialogs::Screen Screens::dialogScreen() const {
    Dialogs::Screen screen;
    screen.width = whole_width;
    screen.height = whole_height;
    screen.centre_x = half_width;
    screen.centre_y = half_height;
    screen.nickname_field_shown = nickname_container.visible && nickname_container.alpha > 0;
    return screen;
}
