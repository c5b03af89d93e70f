// The benchmark build's hook in the page (web/CMakeLists.txt,
// KRIDDLE_WEB_BENCH): the offline benchmark's busy scene, run here as the
// native benchmark runs it. The shipped page has none of this.
//
// The player, 14 bots of `points` points coiled on a grid around it, food
// topped up to 150, 300 warm-up frames; then frames of 16.7 ms on a clock
// moved by hand, the player turning every second. A frame in which the
// player dies is left out, and the scene is built and warmed up again
// outside the measurement. Returns the mean time of the frame event alone
// (no GL) over `frames` steady frames, in microseconds, from the browser's
// performance clock.
#include <emscripten.h>

#include <cmath>

#include "app/web_page.hpp"
#include "busy_layout.hpp"
#include "core/main.hpp"
#include "platform/web_platform.hpp"

namespace {

bool gameOver(const Main& m) { return !m.playing || m.screens.death_time != -1 || !m.snake || m.snake->dead; }

void busyScene(Main& m, int points) {
    m.startSinglePlayer();
    busy::layBusyScene(m, points);
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE double kriddle_busy_frames(int points, int frames) {
    Main* m = webGame();
    WebPlatform* platform = webPlatform();
    if (!m || !platform || !m->screens.built_game || points <= 0 || frames <= 0) return -1;
    WebPlatform& p = *platform;
    p.manual_clock = true;
    p.manual_ms = emscripten_get_now();
    long n = 0;
    auto frame = [&] {
        if (m->snake && !m->snake->dead && n % 60 == 0) {
            m->snake->wanted_heading = std::fmod(m->snake->heading + 0.5, 2 * M_PI);
            m->snake->turn_direction = 2;
        }
        ++n;
        p.manual_ms += 16.7;
        p.runDueTimers();
        m->frame();
    };
    auto warm = [&] {
        busyScene(*m, points);
        for (int i = 0; i < 301; ++i) frame();  // the first places the view, as the benchmark's does
    };
    warm();
    double spent = 0;
    int steady = 0;
    while (steady < frames) {
        if (gameOver(*m)) {
            for (int i = 0; i < 100000 && (m->playing || m->screens.death_time != -1); ++i) frame();
            warm();
        }
        double t0 = emscripten_get_now();
        frame();
        double t1 = emscripten_get_now();
        if (gameOver(*m)) continue;  // the dying frame
        spent += t1 - t0;
        ++steady;
    }
    p.manual_clock = false;
    return spent * 1000 / frames;
}

