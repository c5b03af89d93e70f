// The executable: the command line, then the desktop platform's loop (or,
// with --headless, the headless platform on the real clock at 60 frames a second).
#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "app/options.hpp"
#include "core/shell.hpp"
#include "core/main.hpp"
#include "platform/frame_stats.hpp"
#include "platform/headless_platform.hpp"
#include "platform/sdl_platform.hpp"

#ifndef KRIDDLE_VERSION
// Used when the build does not define KRIDDLE_VERSION; --version then prints "kriddle 0".
#define KRIDDLE_VERSION "0"
#endif

// Parses the command line, settles the log switch and the seed, then runs a Shell on one of two
// platforms. Returns 2 for a value or combination refused here, 1 when the desktop platform cannot
// be created, otherwise what the platform's run gives.
int main(int argc, char** argv) {
    CLI::App app{"Kriddle: steer a snake around a huge arena, eat pellets to grow, avoid the other snakes."};
    app.set_version_flag("--version", std::string("kriddle ") + KRIDDLE_VERSION);

    // The options the page's address has too are taken as text and checked
    // by applyOption (app/options.hpp), the same checks for both.
    struct Named {
        std::string name;
        std::string value;
        // Owned by app. Its count() tells an option that was given from one left out, which an
        // empty value could not.
        CLI::Option* option = nullptr;
    };
    // CLI11 keeps a reference to each value until parsing, so the elements must not move as more
    // are added. A deque's emplace_back leaves them in place; a vector's could reallocate.
    std::deque<Named> named;
    // Registers a text option and stores its name without the dashes, the form applyOption is
    // given below.
    auto option = [&](const char* name, const char* help, const char* type, const char* group) {
        Named& n = named.emplace_back();
        n.name = name;
        n.option = app.add_option(std::string("--") + name, n.value, help)->type_name(type)->group(group);
    };

    bool fullscreen = false, headless = false, log = false;
    std::string data_dir, screenshot, atlas_png;
    // -1 stands for no --frames: the range check on that option starts at 1, so a user cannot
    // enter it.
    long frames = -1;
    bool want_stats = false;

    // The player's options first; then what a packager or host sets once for
    // a build or a server; then what tests and measurements use.
    const char* player = "Playing";
    const char* setup = "Set up by whoever packages the game or runs its server";
    const char* testing = "For tests and measurements";
    app.add_flag("--fullscreen", fullscreen, "Start in full screen (F11 toggles it)")->group(player);
    option("size", "Window size, default 1280x720", "WxH", player);
    option("nick", "Nickname to start with", "NAME", player);
    option("play", "Start at once: play offline or online, or open the settings (offline, online, settings)",
           "MODE", player);
    option("content-host", "Server to fetch the list of game servers from", "HOST[:PORT]", player);
    app.add_option("--data-dir", data_dir, "Folder of the settings file (default $XDG_DATA_HOME/kriddle)")
        ->type_name("DIR")
        ->group(player);
    app.add_flag("--log", log, "Write the debug log to stderr (also KRIDDLE_LOG=1)")->group(player);

    option("ping-port", "Port the servers answer ping probes on (default 81)", "PORT", setup);
    option("directory-shift", "Shift of the server list's encoding; must match the server's", "N", setup);
    option("rating-link", "Page where players rate the game (http or https); none: no rating is asked for", "URL",
           setup);
    option("share-link", "Link the rank button's share message ends with", "URL", setup);
    option("home-link", "Link the Share Score! message ends with", "URL", setup);
    option("store-app-id", "App store id handed to the rate prompt (logged only here)", "ID", setup);
    option("ads1-app-id", "App id for the first ad network (logged only here)", "ID", setup);
    option("ads1-app-signature", "App signature for the first ad network (logged only here)", "SIG", setup);
    option("ads2-app-id", "App id for the second ad network (logged only here)", "ID", setup);

    app.add_flag("--headless", headless, "Run without a window, 60 frames a second, drawing nothing")->group(testing);
    app.add_option("--frames", frames, "Quit after N frames")->type_name("N")->check(CLI::Range(1L, LONG_MAX))
        ->group(testing);
    option("seed", "Seed of the random numbers", "N", testing);
    app.add_option("--screenshot", screenshot, "Write the last frame to this PNG file")->type_name("FILE")
        ->group(testing);
    app.add_option("--atlas", atlas_png, "With --headless: write atlas sheet 0 to this PNG once it is packed")
        ->type_name("FILE")
        ->group(testing);
    app.add_flag("--stats", want_stats, "Print frame times (mean, 95th and 99th percentiles) and draw calls on quitting")
        ->group(testing);
    // This macro returns from main itself on a parse error, --help or --version, so nothing below
    // runs then.
    CLI11_PARSE(app, argc, argv);

    LaunchOptions launch;
    for (const Named& n : named) {
        // Options left out are skipped, so LaunchOptions keeps its own defaults for them.
        if (!n.option->count()) continue;
        // An empty result means the value was taken; otherwise it is the end of the error message.
        // Values are applied in the order registered above, not as typed, so with a bad --size and
        // a bad --seed only --size is reported.
        std::string wants = applyOption(launch, n.name, n.value);
        if (!wants.empty()) {
            std::fprintf(stderr, "kriddle: --%s wants %s\n", n.name.c_str(), wants.c_str());
            return 2;
        }
    }
    if (headless && !screenshot.empty()) {
        std::fprintf(stderr, "kriddle: --screenshot needs a window; drop --headless\n");
        return 2;
    }
    if (headless && want_stats) {
        std::fprintf(stderr, "kriddle: --stats times drawn frames and needs a window; drop --headless\n");
        return 2;
    }
    const char* env = std::getenv("KRIDDLE_LOG");
    // Any one of the three sources turns the log on and none turns it off: KRIDDLE_LOG=0 does not
    // cancel --log. The variable counts only when it is exactly "1".
    log = log || launch.log || (env && std::string(env) == "1");
    const AppOptions& opts = launch.game;
    int w = launch.width, h = launch.height;
    // Tests the flag rather than the number, so no seed value is reserved to mean "not given".
    uint64_t seed = launch.seeded ? launch.seed : PlatformBase::freshSeed();

    if (headless) {
        HeadlessPlatform fp(seed);
        fp.real_clock = true;
        fp.log_enabled = log;
        fp.stage_w = w;
        fp.stage_h = h;
        fp.data_dir = data_dir;
        fp.useDesktopServices(opts.rating_link);
        // Declared after the platform it refers to, so it is destroyed first.
        Shell shell(fp);
        shell.options = opts;
        shell.addedToStage();
        return fp.run([&] { shell.firstFrame(); }, frames, [&] {
            // The main object may not exist yet and its game screens may not be built, so each
            // call checks both before writing.
            if (!atlas_png.empty() && shell.main && shell.main->screens.built_game) {
                if (!shell.main->render.writeSheetPng(0, atlas_png))
                    std::fprintf(stderr, "kriddle: cannot write %s\n", atlas_png.c_str());
                // Clearing the name makes this happen once, even after a failed write, so the
                // error is not repeated.
                atlas_png.clear();
            }
        });
    }

    SdlOptions so;
    so.width = w;
    so.height = h;
    so.fit_display = !launch.size_given;  // the default size shrinks to fit a small screen
    so.fullscreen = fullscreen;
    so.seed = seed;
    // The seed was settled above, given or fresh, so the platform is always handed one.
    so.seeded = true;
    so.log = log;
    so.data_dir = data_dir;
    so.rating_link = opts.rating_link;
    std::string error;
    auto plat = SdlPlatform::create(so, error);
    if (!plat) {
        std::fprintf(stderr, "kriddle: %s\n", error.c_str());
        // The hint is printed only when none of the three variables is set; with one set, the
        // cause probably lies elsewhere and SDL's error stands alone.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
            std::fprintf(stderr,
                         "kriddle: no display; try SDL_VIDEODRIVER=offscreen, xvfb-run -a, or --headless\n");
        return 1;
    }
    int rc;
    FrameStats stats;
    if (want_stats) plat->stats = &stats;
    {
        // The inner block ends the shell's life before the statistics are read and before the
        // platform goes.
        Shell shell(*plat);
        shell.options = opts;
        shell.addedToStage();
        rc = plat->run([&] { shell.firstFrame(); }, frames, screenshot);
    }
    if (want_stats) {
        // The byte count lives in the renderer, so it is copied over after the run and before
        // summary() builds its text.
        stats.uploaded_bytes = plat->renderer().vertexBytesUploaded();
        std::printf("kriddle: %s\n", stats.summary().c_str());
    }
    return rc;
}
