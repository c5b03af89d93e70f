// The executable: command line, then the platform's loop.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/kriddle_v2.hpp"
#include "core/main.hpp"
#include "platform/fake_platform.hpp"

int main(int argc, char** argv) {
    long frames = -1;
    bool headless = false;
    std::string play;
    unsigned long long seed = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--headless") headless = true;
        else if (a == "--frames" && i + 1 < argc) frames = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--play" && i + 1 < argc) play = argv[++i];
        else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    }
    if (!headless) {
        std::fprintf(stderr, "kriddle: only --headless is available in this build\n");
        return 2;
    }
    FakePlatform fp(seed);
    fp.real_clock = true;
    KriddleV2 shell(fp);
    shell.addedToStage();
    shell.firstFrame();
    double next = fp.now();
    for (long n = 0; frames < 0 || n < frames; ++n) {
        fp.run_due();
        fp.poll_net();
        fp.deliver_root();
        // --play offline: start an offline game once the game is built.
        if (play == "offline" && shell.main && shell.main->built_game) {
            play.clear();
            shell.main->startSinglePlayer();
        }
        if (fp.events.frame) fp.events.frame();
        next += 1000.0 / 60;
        double wait = next - fp.now();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
    }
    return 0;
}
