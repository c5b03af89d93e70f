// Start-up and lifecycle of the game controller.
#include "core/main.hpp"

#include <algorithm>
#include <array>

#include "core/shell.hpp"

Main::Main(Platform& stage, Shell& shell_, bool is_android_, bool is_kindle_, bool final_build_)
    : World(stage), render(*this, clock, stage, input, !final_build_) {
    // 1. The clock's origin.
    clock.last_frame_time = stage.now();

    // 2. The colour table (built in) and the world's empty containers, with
    //    room for a busy game so steady play does not grow them.
    snakes.reserve(256);
    foods.reserve(4096);
    preys.reserve(256);
    live_snakes.reserve(256);

    // 3. The bot names, less the 50 made-up leaderboard entries (drawn with
    //    the platform's random source).
    offline.loadBotNames();

    // 4. Keep the shell and the flags; derive the platform kind.
    shell = &shell_;
    net.content_host = shell_.options.content_host;
    net.directory_shift = shell_.options.directory_shift;
    net.ping_port = shell_.options.ping_port;
    screens.share_link = shell_.options.share_link;
    screens.home_link = shell_.options.home_link;
    screens.play_on_start = shell_.options.play;
    is_android = is_android_;
    is_kindle = is_kindle_;
    final_build = final_build_;
    screens.is_ios = !is_android && !is_kindle;
    if (!isPhone()) base_separation = 6.5;  // larger screens lay bodies tighter

    // 5. The local store; a failure leaves it absent.
    store.open(stage.openStore("game"));
    if (!store.isOpen()) stage.log("could not open the local store");
    // The server the player typed in the settings, unless the command line names one.
    if (!shell_.options.content_host_given) {
        std::string typed = store.get("content_host");
        if (!typed.empty() && validContentHost(typed)) net.content_host = typed;
    }

    // 6. Touch input goes to the touch handlers.
    is_mac = stage.versionText().rfind("MAC", 0) == 0;
    // A prompt on screen takes them first (screens/dialogs.cpp): while a
    // dialog is up, a new touch goes to its buttons only (or nowhere) and
    // Escape declines it; everything else reaches the game as before.
    stage.events.touch_begin = [this](int64_t id, double x, double y) {
        Input::Situation at = inputSituation();
        if (!dialogs.touchBegin(id, x, y, at)) input.touchBegin(id, x, y, at);
    };
    stage.events.touch_move = [this](int64_t id, double x, double y) {
        Input::Situation at = inputSituation();
        if (!dialogs.touchMove(id, x, y, at)) input.touchMove(id, x, y, at);
    };
    stage.events.touch_end = [this](int64_t id, double x, double y) {
        Input::Situation at = inputSituation();
        if (!dialogs.touchEnd(id, x, y, at)) input.touchEnd(id, x, y, at);
    };
    // Desktop keys and a game controller reach the same controls.
    stage.events.key = [this](int key, bool down) {
        if (!dialogs.key(key, down)) input.key(key, down, inputSituation());
    };
    stage.events.stick = [this](double x, double y) { input.stick(x, y, inputSituation()); };
    stage.events.pointer = [this](double x, double y) { input.pointerMove(x, y, inputSituation()); };
    // What the input tells the parts above it.
    input.events.escape = [this] { screens.escapeKey(); };
    input.events.notice = [this](const std::string& text) { dialogs.showNotice(text); };
    input.events.controls_flipped = [this] {
        render.locator_time = 0;  // the locator follows the minimap at the next frame
        screens.placeControls();
    };
    input.events.knob_moved = [this](double x, double y) {
        render.joystick_knob_image.x = static_cast<float>(x);
        render.joystick_knob_image.y = static_cast<float>(y);
    };
    input.events.draw_label = [this](const std::string& text, gfx::Batch& batch, double size, uint32_t colour) {
        TextSize ts = render.drawText(text, batch, 0, 0, size, colour, 1, 1);
        return LabelSize{ts.w, ts.h};
    };

    // 9. The nickname field, the skin pattern table, the victory field.
    screens.buildNicknameField(shell_.options.nick);
    buildSkinPatterns();
    screens.buildVictoryField();

    // 12. Activation and keep-awake.
    if (!is_mac) {
        stage.events.activate = [this] { onStageActive(); };
        stage.events.deactivate = [this] { onStageDeactivate(); };
        stage.keepAwake(true);
    }

    // The desktop's shell services draw their prompts and notices in the
    // game.
    stage.events.show_dialog = [this](const PromptRequest& p, std::function<void(bool)> answer) {
        dialogs.show(p, std::move(answer));
    };
    stage.events.show_notice = [this](const std::string& text) { dialogs.showNotice(text); };

    // What the offline world reports: the player's snake died, the made-up
    // leaderboard was ranked again.
    offline.events.player_died = [this] { screens.endOfflineGame(); };
    offline.events.board_updated = [this] { layOfflineBoard(); };

    // 14. The GPU framework reports its root later, from the event loop.
    stage.events.root_created = [this] { rootCreated(); };
    stage.requestRoot();

    // What the net and the screens report goes to the parts above them.
    wireNetEvents();
    wireScreenEvents();

    // 15. The word filter's lists.
    net.loadWordFilters();

    // 16. The server directory, 666 ms later.
    stage.setTimeout(666, [this, life = std::weak_ptr<char>(net.life)] {
        if (!life.expired() && !net.directory_loading && net.servers.empty()) net.loadDirectory();
    });
}

Main::~Main() {
    // A setting changed in the last second before quitting is still written.
    if (!store.flushNow()) platform.log("store: writing to disk failed at exit");
    // The platform outlives us; leave it no handler that points here, and
    // no text field of ours in its overlay.
    platform.events = PlatformEvents{};
    // The screens' text fields leave the overlay as the screens go.
}

void Main::wireNetEvents() {
    Net::Events& e = net.events;
    e.clear_game = [this] { resetGame(); };
    e.nickname = [this] { return screens.nickname_field ? screens.nickname_field->text : std::string(); };
    e.opened = [this] { screens.showGame(); };
    e.connected = [this] { render.showGameControls(); };
    e.game_ended = [this](int32_t kind) { screens.endOnlineGame(kind); };
    e.victory_taken = [this] { screens.victoryTaken(); };
    e.connection_lost = [this](const std::string&) {
        if (net.lost_length < 0) return;
        screens.final_score = net.lost_length;
        screens.keepBestScore(net.lost_length, true);
    };
    e.leaderboard_changed = [this] { layNetLeaderboard(); };
    e.longest_changed = [this] { render.layLongest(net.longest_length, net.longest_nick, net.longest_message); };
    e.own_snake_added = [this](double angle) { input.arrow_angle = angle; };
}

void Main::wireScreenEvents() {
    Screens::Events& e = screens.events;
    e.new_game = [this] { resetGame(); };
    e.play_offline = [this] { startSinglePlayer(); };
    // The shell's hooks, looked up at each call: the shell sets them after
    // the screens are built.
    e.show_ad = [this] { showAd(); };
    e.share = [this](const std::string& title, const std::string& message) { share(title, message); };
    e.rate = [this](const std::string& word) { rateMe(word); };
}

void Main::layNetLeaderboard() {
    // The player's row at full opacity.
    std::array<LeaderRow, kMaxLeaderboardRows> shown{};
    size_t n = std::min(net.leaderboard_rows.size(), shown.size());
    for (size_t k = 0; k < n; ++k) {
        const LeaderboardRow& row = net.leaderboard_rows[k];
        shown[k] = {row.nick, row.length, row.colour, static_cast<int64_t>(k + 1) == net.leaderboard_own_row};
    }
    render.layLeaderboard(std::span<const LeaderRow>(shown.data(), n));
}

void Main::resetGame() {
    // The game socket, connected, playing, the message clock, the boost
    // state the server was told; the close the death screen asked for.
    net.reset();
    screens.reset();

    // The input: boost, the boost button's opacity, the control touch, a
    // double-tap boost, the arrows; the boost wish.
    input.reset();
    // The leaderboard and length texts, the moving food's and the snakes' batches.
    render.reset();

    // The world's contents; the pools keep what the next game reuses.
    resetWorld();
    audio.reset();
    offline.reset();
    dialogs.reset();

    clock.ping_out = false;
    clock.lagging = false;
    clock.lag_factor = 1;
}

Input::Situation Main::inputSituation() const {
    Input::Situation at;
    at.centre_x = screens.half_width;
    at.centre_y = screens.half_height;
    at.game_scale = screens.game_scale;
    at.doubled_pixels = is_mac;
    at.skin_chooser_open = screens.choosing_skin;
    at.connected = net.connected;
    return at;
}

bool Main::isPhone() {
    if (is_mac) return false;
    double w = platform.fullScreenWidth(), h = platform.fullScreenHeight();
    double dpi = platform.dpi();
    if (dpi <= 0) dpi = 96;
    return std::max(w, h) / dpi < 7;
}

void Main::rootCreated() {
    // 1. The shell's ready hook.
    ready();

    // 2. The first atlas sheet.
    render.ensureSheet(0);

    // 3. The root, slightly translucent, and the framework started.
    render.root_layer = &platform.root();
    render.root_layer->alpha = 0.999f;
    platform.startRendering();

    // 4. Everything is laid out on a screen 480 game units high.
    double sh = platform.stageHeight();
    screens.game_scale = sh > 0 ? 480.0 / sh : 1.0;
    render.root_layer->setScale(static_cast<float>(1.0 / screens.game_scale));

    // 5. The layers, back to front.
    render.buildLayers();

    // 6. Every picture, then the glyphs, packed and uploaded.
    render.startTextures();
    render.makeArtTextures();
    render.makeGlyphs();
    render.finishTextures(screens.game_scale);

    // The window shows the game's icon.
    if (canvas::Picture icon = render.assetPicture("AppIcon"); icon.width() > 0) {
        std::vector<uint8_t> px;
        icon.toRGBA(px);
        platform.setWindowIcon(icon.width(), icon.height(), px);
    }

    // 7. The control mode and whether the controls are mirrored; the sound
    //    settings and the audio device.
    input.readSettings();
    audio.readSettings();
    audio.openDevice();
    // and the settings screen.
    screens.buildSettingsScreen();

    // 8. The images later passes reuse, and the direction and distance grids.
    render.makeArtImages();
    render.makeGlyphImages();
    render.addHudImages();
    screens.buildMenuButton();  // the touch screen's menu button, last on the heads-up layer

    // 9. The login screen, the settings " OK ", the skin chooser's buttons,
    //    "Share Score!" and "Save Message", the spinner and the badge.
    screens.buildLoginScreen();
    screens.buildSettingsOk();
    screens.buildSkinButtons();
    screens.buildLoginTextButtons();
    screens.showRateButton();

    // 10. The settings badge pulses on the very first start only.
    screens.alert_pulsing = store.get("stgalertdone") != "2";
    store.set("stgalertdone", "2");
    screens.showAlertBadge();

    // 11. The nickname field joins the native overlay.
    screens.enterOverlay(screens.nickname_container);

    // 12. Lay everything out; a desktop window that changes size lays out
    //     again, still 480 units high.
    screens.resize();
    platform.events.resized = [this] { screens.stageResized(); };

    // The desktop's prompts and notices, above everything; the tutorial
    // asked for by ready shows from here.
    dialogs.build(*render.root_layer);

    // 13. The per-frame handler.
    platform.events.frame = [this] { frame(); };

    // 14. The game is built; this second pass also lays out the background
    //     tiles, the zoom, the heads-up display and the controls.
    screens.built_game = true;
    screens.resize();
}

void Main::startSinglePlayer() {
    // 1. An empty world; 2-10. the offline world's constants, the player's
    //    snake with the view on it, and the food around it.
    resetGame();
    offline.start(net.own_nick);
    // The arrow along its heading.
    input.arrow_angle = snake->wanted_heading;
    // The joystick, boost and flip controls of the control mode.
    render.showGameControls();
    // 11. Into the game.
    screens.showGame();
}

void Main::layOfflineBoard() {
    std::array<LeaderRow, 10> shown{};
    size_t count = 0;
    for (const BoardRow& r : offline.board_rows) {
        if (!r.entry) continue;
        shown[count++] = LeaderRow{r.entry->name, r.length, r.entry->colour, r.entry == offline.my_entry.get()};
    }
    render.layLeaderboard(std::span<const LeaderRow>(shown.data(), count));
}

void Main::onStageActive() {
    clock.rendering_paused = false;
    platform.startRendering();
}

void Main::onStageDeactivate() {
    clock.rendering_paused = true;
    platform.stopRendering();
}
