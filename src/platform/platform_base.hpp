// What every platform does the same way, written once: the frame step and
// the loop around it, one-shot timers on the platform's clock, random
// numbers, the root-created event, activation, game keys held through
// several keys, the left mouse button as a touch, the debug log's switch,
// stores shared by name and the desktop's shell services.
//
// A backend supplies its clock, what it polls before each frame and how it
// shows the frame. The frame, on every backend:
//
//   poll (the backend's events, sockets, HTTP) -> fire due timers
//   -> the first-frame hook, once -> frame event -> present
//   -> root-created, when it was asked for
//
// The root-created event comes after the frame that asked for it, as a GPU
// framework reports its root.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "platform/platform.hpp"
#include "platform/timer_queue.hpp"

class PlatformBase : public Platform {
public:
    explicit PlatformBase(uint64_t seed = 1) : rng(seed) {}

    // ---- random numbers: uniform in [0, 1) from a seeded generator -------
    std::mt19937_64 rng;
    double random() override;
    static uint64_t freshSeed();  // from the machine, for runs given no seed

    // ---- one-shot timers on now(); same-time timers in the order set ----
    TimerQueue timers;
    int setTimeout(double ms, std::function<void()> fn) override;
    void clearTimeout(int id) override;
    void runDueTimers();

    // ---- the frame -------------------------------------------------------
    std::function<void()> first_frame;  // runs once, before the first frame event
    // One frame, in the order above. False, with no frame, once the
    // backend's poll says the program is to quit.
    bool step();
    // step(), then `after_frame`, then a wait until the next frame is due
    // (60 a second unless the display holds the frames). False on quit.
    bool iterate(const std::function<void()>& after_frame = {});
    // Frames until `max_frames` have run (for ever when negative) or a quit;
    // `after_frame` runs after each. Returns the exit status.
    int runFrames(long max_frames, const std::function<void()>& after_frame = {});
    long frames() const { return frames_; }
    static constexpr double frame_ms = 1000.0 / 60;  // the pace without a display that holds it

    // What the frames cost, on the platform's clock: the whole step and the
    // frame event alone. `last_step_ms` is the latest step's; the sums and
    // the maximum run from the last reset().
    struct FrameTimes {
        long count = 0;
        double step_ms_sum = 0, step_ms_max = 0, frame_event_ms_sum = 0, last_step_ms = 0;
        void reset() { *this = FrameTimes{}; }
    };
    FrameTimes frame_times;

    // ---- display list ----------------------------------------------------
    gfx::Layer root_layer;
    bool rendering = true;         // false between stopRendering and startRendering
    bool root_requested = false;   // requestRoot was called; root-created is still to come
    gfx::Layer& root() override { return root_layer; }
    void startRendering() override { rendering = true; }
    void stopRendering() override { rendering = false; }
    void requestRoot() override { root_requested = true; }
    void deliverRoot();  // the root-created event, if it was asked for

    // ---- stage size, in pixels -------------------------------------------
    double stageWidth() override { return stage_width_; }
    double stageHeight() override { return stage_height_; }

    // ---- activation: the game hears each change once --------------------
    bool active() const { return active_; }
    void setActive(bool on);

    // ---- debug log -------------------------------------------------------
    bool logging() const override { return logging_; }
    void log(const std::string& line) override;

    // ---- stores by name, shared between handles -------------------------
    StoreShelf stores;

    // ---- shell services: the desktop's, unless a test puts others in ----
    std::unique_ptr<RatePrompt> rate_prompt;
    std::unique_ptr<InterstitialAds> interstitial_ads;
    std::unique_ptr<PlayableAds> playable_ads;
    std::unique_ptr<ShareSheet> share_sheet;
    void useDesktopServices(const std::string& rating_link);
    RatePrompt* ratePrompt() override { return rate_prompt.get(); }
    InterstitialAds* interstitialAds() override { return interstitial_ads.get(); }
    PlayableAds* playableAds() override { return playable_ads.get(); }
    ShareSheet* shareSheet() override { return share_sheet.get(); }

    static constexpr int64_t mouse_touch_id = 1;  // the left mouse button's touch

    // "PREFIX major,minor,patch,0", the runtime's own shape for the version.
    static std::string runtimeVersion(const std::string& prefix);
    // Only web pages are opened: http:// and https:// addresses.
    static bool webAddress(const std::string& url);

protected:
    // ---- what a backend supplies to the frame ----------------------------
    // Before each frame: the backend's queued events, sockets and HTTP.
    // False when a quit was asked for.
    virtual bool poll() { return true; }
    // After the frame event: draw the display list and show it. True when
    // a picture was drawn.
    virtual bool present() { return false; }
    // True when showing the frame just presented waited for the display, so
    // that no pause is needed to keep the pace.
    virtual bool heldByDisplay() const { return false; }
    // Writes one line of the debug log (only while logging is on).
    virtual void writeLog(const std::string& line) { (void)line; }

    // ---- input helpers the backends share --------------------------------
    // One of the keys of game key `key` went down or up. A game key is down
    // while any of its keys is (Up and W, say): the game hears the first
    // press and the last release.
    void gameKey(int key, bool down);
    void releaseGameKeys();  // every held game key is let go (the focus went elsewhere)
    // The left mouse button, in stage pixels: a press is a touch of its own
    // id, unless pressTextField takes it; moves are the pointer, and the
    // touch's moves while it is held.
    void mouseButton(bool down, double x, double y);
    void mouseMoved(double x, double y);
    virtual bool pressTextField(double x, double y) { (void)x; (void)y; return false; }

    // The stage is now w x h pixels: the game hears of it when that is a change.
    void setStageSize(double w, double h);

    bool logging_ = false;
    bool drew_ = false;               // the last step presented a picture
    double next_frame_due_ = 0;       // when the next paced frame is due

private:
    double stage_width_ = 1, stage_height_ = 1;
    long frames_ = 0;
    bool active_ = true;
    std::map<int, int> held_keys_;    // game key -> how many of its keys are down
    enum class MousePress : uint8_t { none, touch, field };
    MousePress mouse_ = MousePress::none;
};
