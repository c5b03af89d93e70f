// The application shell: a thin entry object that owns the platform services
// outside the game (the rate prompt with its tutorial, two ad networks, the
// share sheet, the "Loading!" label) and reaches the game controller only
// through its hooks and its public `final_score`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/app_options.hpp"
#include "platform/platform.hpp"

class Main;

class Shell {
public:
    explicit Shell(Platform& p);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Added to the stage: make the "Loading!" label.
    void addedToStage();
    // The runtime's first frame: construct Main and wire it up.
    Main& firstFrame();
    // Steps of the first frame after Main exists: the hooks, the rate
    // prompt, sharing and the invoke listener.
    void install(Main& m);

    // The application was invoked (at launch, and again on every new
    // invocation): the rate prompt counts it, the ad networks start.
    void invoked();
    // The player picked a prompt's accept label: no prompt is shown any more.
    void rateSelected();
    // The player picked a prompt's decline label.
    void declined();
    // The tutorial prompt, once per start, as soon as the GPU root exists.
    void tutorialPrompt();
    // The ad rule, once per death, 1600 ms after it.
    void adRule();
    // An interstitial from one of the two networks, picked at random.
    void showInterstitial();

    Platform& platform;
    AppOptions options;  // the command line's choices; set before firstFrame
    Main* main = nullptr;
    std::unique_ptr<Main> owned_main;
    TextField loading_label;
    bool loading_shown = false;

    bool final_build = true;
    bool is_android = true;
    bool is_kindle = false;

    // ---- the shell's fields: set up by install, never reset ------------
    bool has_rate_box = false;       // the rate prompt is supported here
    bool did_rate_prompt = false;    // the player chose to rate (or no prompt exists): no more prompts
    bool rating_page = true;         // the rate prompt has a page to rate on; without one, no rating is asked for
    bool tutorial_done = false;      // without a rating page: "Okay" was picked once (store key "tutorial_done")
    bool tutorial_up = false;        // the tutorial without a rating page is on screen
    bool has_viral = false;          // the share sheet is supported
    bool has_generic_share = false;  // sharing may be offered
    int32_t count_ads = 0;           // deaths this run with a final length above 20

    // ---- services: the platform's, looked up by install and invoked ----
    std::unique_ptr<Store> store;          // the shell's own handle on the store "game"
    RatePrompt* rate_prompt = nullptr;     // null: none on this platform
    ShareSheet* share_sheet = nullptr;
    InterstitialAds* interstitials = nullptr;  // the first ad network, once started
    PlayableAds* playable_ads = nullptr;       // the second, once made; null when making it failed

private:
    std::shared_ptr<char> life_ = std::make_shared<char>();  // timers check it is still there
};

// The shell's texts.
namespace shell_texts {
inline constexpr const char* play_store_message =
    "Thank you so much for playing! Would you please rate our game in the Play Store? It would mean a lot to us!";
inline constexpr const char* app_store_message =
    "Thank you so much for playing! Would you please rate our game in the App Store? It would mean a lot to us!";
// Five lines, worded for a touch screen...
inline constexpr const char* tutorial =
    "1. Type in your nickname.\n"
    "2. Tap anywhere on the screen to drive the worm.\n"
    "3. Avoid bigger worms to save yourself.\n"
    "4. Eat dots and small worms to get bigger!\n"
    "5. Good luck, have fun!";
// ...and for a mouse.
inline constexpr const char* tutorial_mouse =
    "1. Type in your nickname.\n"
    "2. Point with the mouse to steer; click and hold to boost.\n"
    "3. Avoid bigger worms to save yourself.\n"
    "4. Eat dots and small worms to get bigger!\n"
    "5. Good luck, have fun!";
}  // namespace shell_texts
