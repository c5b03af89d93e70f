// The executable: the command line, then the desktop platform's loop (or,
// with --headless, the headless platform on the real clock at 60 frames a second).
#include <CLI/CLI.hpp>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/kriddle_v2.hpp"
#include "core/main.hpp"
#include "platform/app_options.hpp"
#include "platform/frame_stats.hpp"
#include "platform/headless_platform.hpp"
#include "platform/sdl_platform.hpp"

#ifndef KRIDDLE_VERSION
#define KRIDDLE_VERSION "0"
#endif

namespace {

bool parseSize(const std::string& s, int& w, int& h) {
    size_t x = s.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= s.size()) return false;
    int64_t a = 0, b = 0;
    if (!parseCanonicalInt(s.substr(0, x), a) || !parseCanonicalInt(s.substr(x + 1), b)) return false;
    if (a < 160 || b < 120 || a > 16384 || b > 16384) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

bool validHost(const std::string& s) {
    if (s.empty() || s.size() > 255) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_')) return false;
    return true;
}

bool webLink(const std::string& s) {
    if (s.size() > 2048) return false;
    for (unsigned char c : s)
        if (c <= 32 || c >= 127) return false;
    return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Kriddle: steer a snake around a huge arena, eat pellets to grow, avoid the other snakes."};
    app.set_version_flag("--version", std::string("kriddle ") + KRIDDLE_VERSION);

    bool fullscreen = false, headless = false, log = false;
    std::string size, data_dir, content_host, nick, play, screenshot, atlas_png;
    long frames = -1;
    uint64_t seed = 0;
    int ping_port = 0, directory_shift = 0;
    std::string store_app_id, ads1_app_id, ads1_app_signature, ads2_app_id, rating_link;
    std::string share_link, home_link;
    bool want_stats = false;

    // The player's options first; then what a packager or host sets once for
    // a build or a server; then what tests and measurements use.
    const char* player = "Playing";
    const char* setup = "Set up by whoever packages the game or runs its server";
    const char* testing = "For tests and measurements";
    app.add_flag("--fullscreen", fullscreen, "Start in full screen (F11 toggles it)")->group(player);
    app.add_option("--size", size, "Window size, default 1280x720")->type_name("WxH")->group(player);
    app.add_option("--nick", nick, "Nickname to start with")->type_name("NAME")->group(player);
    app.add_option("--play", play, "Start at once: play offline or online, or open the settings")
        ->check(CLI::IsMember({"offline", "online", "settings"}))
        ->group(player);
    app.add_option("--content-host", content_host, "Server to fetch the list of game servers from")
        ->type_name("HOST[:PORT]")
        ->group(player);
    app.add_option("--data-dir", data_dir, "Folder of the settings file (default $XDG_DATA_HOME/kriddle)")
        ->type_name("DIR")
        ->group(player);
    app.add_flag("--log", log, "Write the debug log to stderr (also KRIDDLE_LOG=1)")->group(player);

    auto* ping_port_opt = app.add_option("--ping-port", ping_port, "Port the servers answer ping probes on (default 81)")
                              ->type_name("PORT")->check(CLI::Range(1, 65535))->group(setup);
    auto* shift_opt = app.add_option("--directory-shift", directory_shift,
                                     "Shift of the server list's encoding; must match the server's")
                          ->type_name("N")->check(CLI::Range(0, 1000000))->group(setup);
    auto* rating_opt = app.add_option("--rating-link", rating_link,
                                      "Page where players rate the game (http or https); none: no rating is asked for")
                           ->type_name("URL")->group(setup);
    auto* share_opt = app.add_option("--share-link", share_link, "Link the rank button's share message ends with")
                          ->type_name("URL")->group(setup);
    auto* home_opt = app.add_option("--home-link", home_link, "Link the Share Score! message ends with")
                         ->type_name("URL")->group(setup);
    auto* store_id_opt = app.add_option("--store-app-id", store_app_id, "App store id handed to the rate prompt (logged only here)")
                             ->type_name("ID")->group(setup);
    auto* ads1_id_opt = app.add_option("--ads1-app-id", ads1_app_id, "App id for the first ad network (logged only here)")
                            ->type_name("ID")->group(setup);
    auto* ads1_sig_opt = app.add_option("--ads1-app-signature", ads1_app_signature,
                                        "App signature for the first ad network (logged only here)")
                             ->type_name("SIG")->group(setup);
    auto* ads2_id_opt = app.add_option("--ads2-app-id", ads2_app_id, "App id for the second ad network (logged only here)")
                            ->type_name("ID")->group(setup);

    app.add_flag("--headless", headless, "Run without a window, 60 frames a second, drawing nothing")->group(testing);
    app.add_option("--frames", frames, "Quit after N frames")->type_name("N")->check(CLI::Range(1L, LONG_MAX))
        ->group(testing);
    auto* seed_opt = app.add_option("--seed", seed, "Seed of the random numbers")->type_name("N")->group(testing);
    app.add_option("--screenshot", screenshot, "Write the last frame to this PNG file")->type_name("FILE")
        ->group(testing);
    app.add_option("--atlas", atlas_png, "With --headless: write atlas sheet 0 to this PNG once it is packed")
        ->type_name("FILE")
        ->group(testing);
    app.add_flag("--stats", want_stats, "Print frame times (mean, 95th and 99th percentiles) and draw calls on quitting")
        ->group(testing);
    CLI11_PARSE(app, argc, argv);

    int w = 1280, h = 720;
    if (!size.empty() && !parseSize(size, w, h)) {
        std::fprintf(stderr, "kriddle: --size wants WxH, for example 1280x720 (from 160x120 to 16384x16384)\n");
        return 2;
    }
    if (!content_host.empty() && !validHost(content_host)) {
        std::fprintf(stderr, "kriddle: --content-host wants HOST or HOST:PORT\n");
        return 2;
    }
    if (headless && !screenshot.empty()) {
        std::fprintf(stderr, "kriddle: --screenshot needs a window; drop --headless\n");
        return 2;
    }
    if (headless && want_stats) {
        std::fprintf(stderr, "kriddle: --stats times drawn frames and needs a window; drop --headless\n");
        return 2;
    }
    if (rating_opt->count() && !rating_link.empty() && !webLink(rating_link)) {
        std::fprintf(stderr, "kriddle: --rating-link wants an http:// or https:// address\n");
        return 2;
    }
    for (const std::string* l : {&share_link, &home_link}) {
        if (!l->empty() && !webLink(*l)) {
            std::fprintf(stderr, "kriddle: --share-link and --home-link want http:// or https:// addresses\n");
            return 2;
        }
    }
    const char* env = std::getenv("KRIDDLE_LOG");
    log = log || (env && std::string(env) == "1");

    AppOptions opts;
    if (!content_host.empty()) {
        opts.content_host = content_host;
        opts.content_host_given = true;
    }
    if (ping_port_opt->count()) opts.ping_port = ping_port;
    if (shift_opt->count()) opts.directory_shift = directory_shift;
    if (store_id_opt->count()) opts.store_app_id = store_app_id;
    if (ads1_id_opt->count()) opts.ads1_app_id = ads1_app_id;
    if (ads1_sig_opt->count()) opts.ads1_app_signature = ads1_app_signature;
    if (ads2_id_opt->count()) opts.ads2_app_id = ads2_app_id;
    if (rating_opt->count()) opts.rating_link = rating_link;
    if (share_opt->count()) opts.share_link = share_link;
    if (home_opt->count()) opts.home_link = home_link;
    opts.nick = nick;
    opts.play = play;

    bool seeded = seed_opt->count() > 0;
    if (!seeded) seed = (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();

    if (headless) {
        HeadlessPlatform fp(seed);
        fp.real_clock = true;
        fp.log_enabled = log;
        fp.stage_w = w;
        fp.stage_h = h;
        fp.data_dir = data_dir;
        fp.useDesktopServices(opts.rating_link);
        KriddleV2 shell(fp);
        shell.options = opts;
        shell.addedToStage();
        return fp.run([&] { shell.firstFrame(); }, frames, [&] {
            if (!atlas_png.empty() && shell.main && shell.main->built_game) {
                if (!shell.main->render.writeSheetPng(0, atlas_png))
                    std::fprintf(stderr, "kriddle: cannot write %s\n", atlas_png.c_str());
                atlas_png.clear();
            }
        });
    }

    SdlOptions so;
    so.width = w;
    so.height = h;
    so.fit_display = size.empty();  // the default size shrinks to fit a small screen
    so.fullscreen = fullscreen;
    so.seed = seed;
    so.seeded = true;
    so.log = log;
    so.data_dir = data_dir;
    so.rating_link = opts.rating_link;
    std::string error;
    auto plat = SdlPlatform::create(so, error);
    if (!plat) {
        std::fprintf(stderr, "kriddle: %s\n", error.c_str());
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
            std::fprintf(stderr,
                         "kriddle: no display; try SDL_VIDEODRIVER=offscreen, xvfb-run -a, or --headless\n");
        return 1;
    }
    int rc;
    FrameStats stats;
    if (want_stats) plat->stats = &stats;
    {
        KriddleV2 shell(*plat);
        shell.options = opts;
        shell.addedToStage();
        rc = plat->run([&] { shell.firstFrame(); }, frames, screenshot);
    }
    if (want_stats) {
        stats.uploaded_bytes = plat->renderer().vertexBytesUploaded();
        std::printf("kriddle: %s\n", stats.summary().c_str());
    }
    return rc;
}
