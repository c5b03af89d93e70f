// The application shell.
#include "core/kriddle_v2.hpp"

#include "core/main.hpp"

KriddleV2::KriddleV2(Platform& p) : plat(p) {}

KriddleV2::~KriddleV2() {
    if (loading_shown) plat.removeTextField(&loading_label);
    // The services belong to the platform, which outlives us.
    if (rate_prompt) rate_prompt->on_rate_selected = nullptr;
    if (ads1) ads1->on_notice = nullptr;
    if (ads2) {
        ads2->on_log = nullptr;
        ads2->on_playable = nullptr;
    }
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

    // 1. ready: the tutorial prompt, then the "Loading!" label goes.
    m.ready = [this] {
        tutorialPrompt();
        loading_label.text.clear();
        loading_label.visible = false;
        if (loading_shown) plat.removeTextField(&loading_label);
        loading_shown = false;
    };
    if (final_build) {
        has_generic_share = true;
        m.screens.share_offered = true;
    }

    // 2. Whether the player already chose to rate, through our own handle
    //    on the store (it shares its values with the game's).
    so = plat.openStore("game");
    if (so && so->get("did_rate_prompt") == "1") did_rate_prompt = true;
    if (so && so->get("tutorial_done") == "1") tutorial_done = true;

    // 3. The rate prompt; without one no prompt is ever shown, and since
    //    the invocation is then not listened to, no ad network starts.
    rate_prompt = plat.ratePrompt();
    if (rate_prompt && rate_prompt->isSupported()) {
        has_rate_box = true;
        if (is_android) {
            rate_prompt->create("", "rate me", shell_texts::play_store_message);
        } else {
            rate_prompt->create(options.store_app_id, "rate me", shell_texts::app_store_message);
        }
        rate_prompt->setAutoPrompt(false);
        // With nothing to rate on, there is no rating to ask for: the
        // tutorial alone is shown, and "Okay" puts it away for good.
        rating_page = rate_prompt->hasRatingPage();
        m.screens.no_rating_page = !rating_page;
        if (!m.is_mac) {
            plat.listenInvoke([this, life = std::weak_ptr<char>(life_)] {
                if (!life.expired()) invoked();
            });
        }
    } else {
        did_rate_prompt = true;
    }

    // 4. Sharing. Development builds count it as available anyway.
    has_viral = false;
    has_generic_share = false;
    share_sheet = plat.shareSheet();
    if (share_sheet && share_sheet->isSupported()) {
        has_viral = true;
        has_generic_share = true;
        m.screens.share_offered = true;
    }
    if (!final_build) {
        has_viral = true;
        has_generic_share = true;
    }

    // 5. The other hooks.
    m.showAd = [this] { adRule(); };
    m.share = [this](const std::string& title, const std::string& message) {
        (void)title;  // the sheet takes the message as its default text
        if (has_viral && has_generic_share && share_sheet) share_sheet->show(message);
    };
    m.rateMe = [this](const std::string& word) {
        if (word == "rate" && has_rate_box) rate_prompt->openRatingPage();
    };
    m.screens.showRateButton();

    // 6. Full screen: a desktop window stays as the player asked
    //    (--fullscreen or F11) rather than taking over the screen.
}

void KriddleV2::invoked() {
    // 1. The rate prompt counts the launch.
    if (has_rate_box) rate_prompt->appLaunched();

    // 2. The first ad network, with an interstitial cached for "Default";
    //    a dismissed one is replaced at once.
    if (!ads1) ads1 = plat.interstitialAds();
    if (ads1) {
        ads1->start(options.ads1_app_id, options.ads1_app_signature);
        ads1->on_notice = [this](AdNotice n, const std::string& location) {
            switch (n) {
                case AdNotice::interstitial_failed: plat.log("ads: interstitial failed to load at " + location); break;
                case AdNotice::interstitial_cached: plat.log("ads: interstitial cached at " + location); break;
                case AdNotice::interstitial_shown: plat.log("ads: interstitial shown at " + location); break;
                case AdNotice::interstitial_dismissed:
                    plat.log("ads: interstitial dismissed at " + location);
                    if (ads1) ads1->cacheInterstitial("Default");
                    break;
                case AdNotice::other: plat.log("ads: notice at " + location); break;
            }
        };
        ads1->cacheInterstitial("Default");
    }

    // 3. The rate-selected notice, and the decline that puts the tutorial away.
    if (rate_prompt) {
        rate_prompt->on_rate_selected = [this] { rateSelected(); };
        rate_prompt->on_declined = [this] { declined(); };
    }

    // 4. The second ad network; if it cannot be made, the first still serves.
    PlayableAds* second = plat.playableAds();
    if (second && second->create(options.ads2_app_id)) {
        ads2 = second;
        ads2->setLogging(true);
        ads2->on_log = [this](const std::string& line) { plat.log("ads: " + line); };
        ads2->on_playable = [this](bool playable) {
            plat.log(playable ? "ads: a playable ad is ready" : "ads: no playable ad");
        };
    } else if (second) {
        plat.log("ads: the second ad network could not be made");
    }
}

void KriddleV2::rateSelected() {
    did_rate_prompt = true;
    if (!so) {
        plat.log("shell: no store; the rating choice is kept for this run only");
        return;
    }
    so->set("did_rate_prompt", "1");
    if (!so->flush()) {
        // The value waits in memory; the game's delayed flush tries again.
        plat.log("shell: could not write the rating choice to disk; will retry");
        if (main) main->store.set("did_rate_prompt", "1");
    }
}

void KriddleV2::declined() {
    // Only the tutorial without a rating page is put away by its "Okay".
    if (rating_page || !tutorial_up) return;
    tutorial_up = false;
    tutorial_done = true;
    if (!so) return;
    so->set("tutorial_done", "1");
    if (!so->flush()) {
        plat.log("shell: could not write that the tutorial was read; will retry");
        if (main) main->store.set("tutorial_done", "1");
    }
}

void KriddleV2::tutorialPrompt() {
    if (did_rate_prompt || !has_rate_box) return;
    const char* text = plat.hasMouse() ? shell_texts::tutorial_mouse : shell_texts::tutorial;
    if (rating_page) {
        rate_prompt->showPrompt("Tutorial!", text, "5 Stars for this guide", "Okay");
        return;
    }
    if (tutorial_done) return;
    tutorial_up = true;
    rate_prompt->showPrompt("Tutorial!", text, "", "Okay");
}

void KriddleV2::adRule() {
    if (!main) return;
    // 1. A short game does not count.
    if (main->screens.final_score <= 20) return;
    // 2. Every fourth counted death an interstitial; of the others, every
    //    third the rate prompt.
    if (count_ads % 4 == 0) {
        showInterstitial();
    } else if (count_ads % 3 == 0) {
        if (!did_rate_prompt && has_rate_box && rating_page)
            rate_prompt->showPrompt("Rate Me", shell_texts::play_store_message, "Rate", "Later");
    }
    count_ads++;
}

void KriddleV2::showInterstitial() {
    double r = plat.random() * 100;  // [0, 100)
    auto first = [this] { return ads1 && ads1->hasCachedInterstitial("Default"); };
    auto second = [this] { return ads2 && ads2->isAdAvailable(); };
    if (r > 50) {
        if (first()) {
            ads1->showInterstitial("Default");
        } else if (second()) {
            ads2->playAd();
        } else {
            plat.log("ads: no ad from either network");
        }
    } else {
        if (second()) {
            ads2->playAd();
        } else if (first()) {
            ads1->showInterstitial("Default");
        } else {
            plat.log("ads: no ad from either network");
        }
    }
}
