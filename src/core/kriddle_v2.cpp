// The application shell.
#include "core/kriddle_v2.hpp"

#include "core/main.hpp"

KriddleV2::KriddleV2(Platform& p) : plat(p) {}

KriddleV2::~KriddleV2() {
    if (loading_shown) plat.removeTextField(&loading_label);
}

void KriddleV2::addedToStage() {
    // A plain white label, 50 x 20 scaled ten times, centred by firstFrame.
    loading_label.editable = false;
    loading_label.centered = true;
    loading_label.text = "Loading!";
    loading_label.color = 0xffffff;
    loading_label.font_size = 168;
    loading_label.width = 720;  // wide enough for the whole word at this size
    loading_label.height = 200;
    loading_label.visible = true;
    plat.addTextField(&loading_label);
    loading_shown = true;
}

Main& KriddleV2::firstFrame() {
    owned_main = std::make_unique<Main>(plat, *this, is_android, is_kindle, final_build);
    install(*owned_main);
    return *owned_main;
}

void KriddleV2::install(Main& m) {
    main = &m;
    loading_label.x = plat.fullScreenWidth() / 2 - loading_label.width / 2;
    loading_label.y = plat.fullScreenHeight() / 2 - loading_label.height / 2;
    m.ready = [this] {
        loading_label.text.clear();
        loading_label.visible = false;
        if (loading_shown) plat.removeTextField(&loading_label);
        loading_shown = false;
    };
    // The desktop window stays as the player asked (--fullscreen or F11).
}
