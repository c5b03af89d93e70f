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
    std::string atlas_png;  // --atlas FILE: write atlas sheet 0 once it is packed
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--headless") headless = true;
        else if (a == "--frames" && i + 1 < argc) frames = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--atlas" && i + 1 < argc) atlas_png = argv[++i];
    }
    if (!headless) {
        std::fprintf(stderr, "kriddle: only --headless is available in this build\n");
        return 2;
    }
    FakePlatform fp;
    fp.real_clock = true;
    KriddleV2 shell(fp);
    shell.addedToStage();
    shell.firstFrame();
    double next = fp.now();
    for (long n = 0; frames < 0 || n < frames; ++n) {
        fp.run_due();
        fp.poll_net();
        fp.deliver_root();
        if (fp.events.frame) fp.events.frame();
        if (!atlas_png.empty() && shell.main && shell.main->built_game) {
            if (!shell.main->writeSheetPng(0, atlas_png)) std::fprintf(stderr, "kriddle: cannot write %s\n", atlas_png.c_str());
            atlas_png.clear();
        }
        next += 1000.0 / 60;
        double wait = next - fp.now();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
    }
    return 0;
}
