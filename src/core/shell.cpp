// The application shell.
#include "core/shell.hpp"

#include "core/main.hpp"

Shell::Shell(Platform& p) : platform(p) {}

Shell::~Shell() {
    if (loading_shown) platform.removeTextField(&loading_label);
    // The services belong to the platform, which outlives us.
    if (rate_prompt) rate_prompt->on_rate_selected = nullptr;
    if (interstitials) interstitials->on_notice = nullptr;
    if (playable_ads) {
        playable_ads->on_log = nullptr;
        playable_ads->on_playable = nullptr;
    }
}

void Shell::addedToStage() {
    // A plain white label, 50 x 20 scaled ten times, centred by firstFrame.
    loading_label.editable = false;
    loading_label.centered = true;
    loading_label.text = "Loading!";
    loading_label.color = 0xffffff;
    loading_label.font_size = 168;
    loading_label.width = 720;  // wide enough for the whole word at this size
    loading_label.height = 200;
    loading_label.visible = true;
    platform.addTextField(&loading_label);
    loading_shown = true;
}

Main& Shell::firstFrame() {
    owned_main = std::make_unique<Main>(platform, *this, is_android, is_kindle, final_build);
    install(*owned_main);
    return *owned_main;
}

void Shell::install(Main& m) {
    main = &m;
    loading_label.x = platform.fullScreenWidth() / 2 - loading_label.width / 2;
    loading_label.y = platform.fullScreenHeight() / 2 - loading_label.height / 2;

    // 1. ready: the tutorial prompt, then the "Loading!" label goes.
    m.ready = [this] {
        tutorialPrompt();
        loading_label.text.clear();
        loading_label.visible = false;
        if (loading_shown) platform.removeTextField(&loading_label);
        loading_shown = false;
    };
    if (final_build) {
        has_generic_share = true;
        m.screens.share_offered = true;
    }

    // 2. Whether the player already chose to rate, through our own handle
    //    on the store (it shares its values with the game's).
    store = platform.openStore("game");
    if (store && store->get("did_rate_prompt") == "1") did_rate_prompt = true;
    if (store && store->get("tutorial_done") == "1") tutorial_done = true;

    // 3. The rate prompt; without one no prompt is ever shown, and since
    //    the invocation is then not listened to, no ad network starts.
    rate_prompt = platform.ratePrompt();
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
            platform.listenInvoke([this, life = std::weak_ptr<char>(life_)] {
                if (!life.expired()) invoked();
            });
        }
    } else {
        did_rate_prompt = true;
    }

    // 4. Sharing. Development builds count it as available anyway.
    has_viral = false;
    has_generic_share = false;
    share_sheet = platform.shareSheet();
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

void Shell::invoked() {
    // 1. The rate prompt counts the launch.
    if (has_rate_box) rate_prompt->appLaunched();

    // 2. The first ad network, with an interstitial cached for "Default";
    //    a dismissed one is replaced at once.
    if (!interstitials) interstitials = platform.interstitialAds();
    if (interstitials) {
        interstitials->start(options.ads1_app_id, options.ads1_app_signature);
        interstitials->on_notice = [this](AdNotice n, const std::string& location) {
            switch (n) {
                case AdNotice::interstitial_failed: platform.log("ads: interstitial failed to load at " + location); break;
                case AdNotice::interstitial_cached: platform.log("ads: interstitial cached at " + location); break;
                case AdNotice::interstitial_shown: platform.log("ads: interstitial shown at " + location); break;
                case AdNotice::interstitial_dismissed:
                    platform.log("ads: interstitial dismissed at " + location);
                    if (interstitials) interstitials->cacheInterstitial("Default");
                    break;
                case AdNotice::other: platform.log("ads: notice at " + location); break;
            }
        };
        interstitials->cacheInterstitial("Default");
    }

    // 3. The rate-selected notice, and the decline that puts the tutorial away.
    if (rate_prompt) {
        rate_prompt->on_rate_selected = [this] { rateSelected(); };
        rate_prompt->on_declined = [this] { declined(); };
    }

    // 4. The second ad network; if it cannot be made, the first still serves.
    PlayableAds* second = platform.playableAds();
    if (second && second->create(options.ads2_app_id)) {
        playable_ads = second;
        playable_ads->setLogging(true);
        playable_ads->on_log = [this](const std::string& line) { platform.log("ads: " + line); };
        playable_ads->on_playable = [this](bool playable) {
            platform.log(playable ? "ads: a playable ad is ready" : "ads: no playable ad");
        };
    } else if (second) {
        platform.log("ads: the second ad network could not be made");
    }
}

void Shell::rateSelected() {
    did_rate_prompt = true;
    if (!store) {
        platform.log("shell: no store; the rating choice is kept for this run only");
        return;
    }
    store->set("did_rate_prompt", "1");
    if (!store->flush()) {
        // The value waits in memory; the game's delayed flush tries again.
        platform.log("shell: could not write the rating choice to disk; will retry");
        if (main) main->store.set("did_rate_prompt", "1");
    }
}

void Shell::declined() {
    // Only the tutorial without a rating page is put away by its "Okay".
    if (rating_page || !tutorial_up) return;
    tutorial_up = false;
    tutorial_done = true;
    if (!store) return;
    store->set("tutorial_done", "1");
    if (!store->flush()) {
        platform.log("shell: could not write that the tutorial was read; will retry");
        if (main) main->store.set("tutorial_done", "1");
    }
}

void Shell::tutorialPrompt() {
    if (did_rate_prompt || !has_rate_box) return;
    const char* text = platform.hasMouse() ? shell_texts::tutorial_mouse : shell_texts::tutorial;
    if (rating_page) {
        rate_prompt->showPrompt("Tutorial!", text, "5 Stars for this guide", "Okay");
        return;
    }
    if (tutorial_done) return;
    tutorial_up = true;
    rate_prompt->showPrompt("Tutorial!", text, "", "Okay");
}

void Shell::adRule() {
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

void Shell::showInterstitial() {
    double r = platform.random() * 100;  // [0, 100)
    auto first = [this] { return interstitials && interstitials->hasCachedInterstitial("Default"); };
    auto second = [this] { return playable_ads && playable_ads->isAdAvailable(); };
    if (r > 50) {
        if (first()) {
            interstitials->showInterstitial("Default");
        } else if (second()) {
            playable_ads->playAd();
        } else {
            platform.log("ads: no ad from either network");
        }
    } else {
        if (second()) {
            playable_ads->playAd();
        } else if (first()) {
            interstitials->showInterstitial("Default");
        } else {
            platform.log("ads: no ad from either network");
        }
    }
}
