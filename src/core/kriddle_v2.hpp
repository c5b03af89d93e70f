// The application shell: a thin entry object that owns the platform services
// outside the game (prompts, ads, sharing, the "Loading!" label) and reaches
// the game controller only through its hooks.
#pragma once

#include <memory>

#include "platform/app_options.hpp"
#include "platform/platform.hpp"

class Main;

class KriddleV2 {
public:
    explicit KriddleV2(Platform& p);
    ~KriddleV2();
    KriddleV2(const KriddleV2&) = delete;
    KriddleV2& operator=(const KriddleV2&) = delete;

    // Added to the stage: make the "Loading!" label.
    void addedToStage();
    // The runtime's first frame: construct Main and wire it up.
    Main& firstFrame();
    // Steps of the first frame after Main exists (hooks, services, full screen).
    void install(Main& m);

    Platform& plat;
    AppOptions options;  // the command line's choices; set before firstFrame
    Main* main = nullptr;
    std::unique_ptr<Main> owned_main;
    TextField loading_label;
    bool loading_shown = false;

    bool final_build = true;
    bool is_android = true;
    bool is_kindle = false;
};
