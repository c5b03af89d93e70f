// The game controller, the composition root: Main is the world, holds the
// frame clock, the settings store and one object per subsystem (built in
// order, each given what it uses), routes their events to the parts above
// them and runs the frame (core/loop.cpp).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio.hpp"
#include "core/clock.hpp"
#include "core/settings_store.hpp"
#include "input/input.hpp"
#include "net/net.hpp"
#include "offline/offline.hpp"
#include "render/render.hpp"
#include "screens/dialogs.hpp"
#include "screens/screens.hpp"
#include "world/world.hpp"

class Shell;

namespace wire {
struct Reader;
}

class Main : public World {
public:
    Main(Platform& stage, Shell& shell, bool is_android, bool is_kindle, bool final_build);
    ~Main();
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    // ---- set once by the constructor, never reset ----------------------
    Shell* shell = nullptr;
    bool final_build = true;
    bool is_android = true;
    bool is_kindle = false;
    bool is_mac = false;  // runtime version text begins with "MAC"

    // Hooks the shell fills; each does nothing by default.
    std::function<void()> ready = [] {};
    std::function<void()> showAd = [] {};
    std::function<void(const std::string& title, const std::string& message)> share =
        [](const std::string&, const std::string&) {};
    std::function<void(const std::string& word)> rateMe = [](const std::string&) {};
    std::function<void()> external_frame = [] {};

    // ---- the frame clock and the settings store, before the parts ---------
    Clock clock;
    SettingsStore store{platform, clock};

    // ==== the parts, built in this order; each is given what it uses ======
    Audio audio{platform, store};  // audio/: the sound effects, their mix and the device
    Input input{*this, clock, platform, store, audio};  // input/: touches, keys, buttons, the wanted heading
    Net net{*this, clock, platform, store, audio};  // net/: the directory, the connection, the messages
    Render render;  // render/: the layers, the atlas, the world's drawing, the heads-up display
    Offline offline{*this, clock, platform, store, audio};  // offline/: the game with no server
    Dialogs dialogs{clock, platform, input, render};  // screens/dialogs.cpp: the desktop's prompts and notices
    Screens screens{*this, clock, platform, store, audio, input, net, render, dialogs};  // screens/: login, skin chooser, settings, death, layout

    // ==== core/main.cpp: start-up and lifecycle ===========================
    void rootCreated();
    bool isPhone();
    void onStageActive();
    void onStageDeactivate();

    // ==== core/loop.cpp: frame clock and main loop ========================
    void frame();
    void frameClock();
    void redraw();  // the frame's drawing: the renderer, told the screen's size and the skin chooser
    // The player's steering, once per frame: the input's heading goes to
    // the offline world's turn, or to the server through the net.
    void steerPlayer();
    void steerOffline();      // offline: the snake turns at once when the input moved
    SteeringToSend steerOnline();  // online: what to send this frame
    // Net's and the screens' events, routed to the parts above them (core/main.cpp).
    void wireNetEvents();
    void wireScreenEvents();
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
    // An offline game, as the offline play button asks for it: the world
    // emptied, the offline world set up, the arrow along the snake's heading,
    // the controls of the mode shown, then the game (core/main.cpp).
    void startSinglePlayer();
    void layOfflineBoard();  // the offline world's leaderboard rows onto the heads-up display
};
