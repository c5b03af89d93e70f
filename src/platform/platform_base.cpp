/*
 * Drives the program one frame at a time and turns raw input into game events. runFrames repeats
 * iterate, which calls step and then sleeps off the rest of the frame; step hands control to the
 * backend's hooks and the game's callbacks in turn. The input helpers keep small press states, so
 * that the game hears changes rather than every raw event.
 */
#include "platform/platform_base.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "build_settings.hpp"

double PlatformBase::random() {
    double v = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    // Some library versions can round the result up to 1.0; the largest double below 1 keeps the
    // range half open.
    return v < 1.0 ? v : std::nextafter(1.0, 0.0);
}

uint64_t PlatformBase::freshSeed() {
    return (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
}

int PlatformBase::setTimeout(double ms, std::function<void()> fn) { return timers.add(now(), ms, std::move(fn)); }

void PlatformBase::clearTimeout(int id) { timers.clear(id); }

void PlatformBase::runDueTimers() {
    timers.runDue([this] { return now(); });
}

// ---- the frame ------------------------------------------------------------------

bool PlatformBase::step() {
    double start = now();
    if (!poll()) return false;
    runDueTimers();
    if (first_frame) {
        auto fn = std::move(first_frame);
        // The hook is emptied before it runs, so a new one set from inside it survives and runs in
        // the next step.
        first_frame = nullptr;
        fn();
    }
    double event_start = now();
    if (events.frame) events.frame();
    frame_times.frame_event_ms_sum += now() - event_start;
    drew_ = present();
    deliverRoot();
    ++frames_;
    // Covers polling, timers and presenting, but not after_frame or the pacing sleep in iterate.
    double spent = now() - start;
    frame_times.last_step_ms = spent;
    frame_times.step_ms_sum += spent;
    frame_times.step_ms_max = std::max(frame_times.step_ms_max, spent);
    ++frame_times.count;
    return true;
}

bool PlatformBase::iterate(const std::function<void()>& after_frame) {
    if (!step()) return false;
    if (after_frame) after_frame();
    // Without a display that holds the frames, keep to 60 frames a second
    // instead of spinning, so that game time, pings and fades run at their
    // real speed.
    double t = now();
    if (heldByDisplay()) {
        next_frame_due_ = t;
        return true;
    }
    // Due times build on the previous due time, not on the present, so a slightly late frame is
    // made up by a shorter wait. A lag above four frames, about 66.7 ms, is forgiven instead of
    // causing a burst of unpaced frames.
    next_frame_due_ += frame_ms;
    if (next_frame_due_ < t - 4 * frame_ms) next_frame_due_ = t;  // fell far behind: start afresh
    if (next_frame_due_ > t)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(next_frame_due_ - t));
    return true;
}

int PlatformBase::runFrames(long max_frames, const std::function<void()>& after_frame) {
    next_frame_due_ = now();
    // The limit is compared with the total since construction: after 10 frames, a call with 10
    // runs none.
    while ((max_frames < 0 || frames_ < max_frames) && iterate(after_frame)) {
    }
    return 0;
}

void PlatformBase::deliverRoot() {
    if (!root_requested) return;
    // Cleared before the event, so a request made by the handler is kept for the next frame.
    root_requested = false;
    if (events.root_created) events.root_created();
}

void PlatformBase::setStageSize(double w, double h) {
    if (w == stage_width_ && h == stage_height_) return;
    stage_width_ = w;
    stage_height_ = h;
    if (events.resized) events.resized();
}

// ---- activation, log, services ----------------------------------------------------

void PlatformBase::setActive(bool on) {
    if (on == active_) return;
    // Stored before the events go out, so a handler that asks active() gets the new state.
    active_ = on;
    log(on ? "platform: activate" : "platform: deactivate");
    if (on && events.activate) events.activate();
    if (!on && events.deactivate) events.deactivate();
}

void PlatformBase::log(const std::string& line) {
    if (logging_) writeLog(line);
}

void PlatformBase::useDesktopServices(const std::string& rating_link) {
    rate_prompt = std::make_unique<DesktopRatePrompt>(*this, rating_link);
    interstitial_ads = std::make_unique<DesktopInterstitialAds>(*this);
    playable_ads = std::make_unique<DesktopPlayableAds>(*this);
    share_sheet = std::make_unique<DesktopShareSheet>(*this);
}

std::string PlatformBase::runtimeVersion(const std::string& prefix) {
    std::string v = build_settings::version;
    std::replace(v.begin(), v.end(), '.', ',');
    return prefix + " " + v + ",0";
}

bool PlatformBase::webAddress(const std::string& url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

// ---- input ------------------------------------------------------------------------

void PlatformBase::gameKey(int key, bool down) {
    int& held = held_keys_[key];
    int was = held;
    held = std::max(0, held + (down ? 1 : -1));
    // Only a change between zero and non-zero is told. Up then W counts 0, 1, 2 and sends one
    // press; letting both go counts 1, 0 and sends one release. The floor at 0 keeps a release
    // that arrives after releaseGameKeys silent.
    if ((was == 0) != (held == 0) && events.key) events.key(key, held > 0);
}

void PlatformBase::releaseGameKeys() {
    for (auto& [key, held] : held_keys_) {
        if (held == 0) continue;
        held = 0;
        if (events.key) events.key(key, false);
    }
}

void PlatformBase::mouseButton(bool down, double x, double y) {
    if (down) {
        if (mouse_ != MousePress::none) return;
        if (pressTextField(x, y)) {
            mouse_ = MousePress::field;
        } else {
            mouse_ = MousePress::touch;
            if (events.touch_begin) events.touch_begin(mouse_touch_id, x, y);
        }
        return;
    }
    MousePress was = mouse_;
    // Reset before touch_end runs. A release that follows a field press, or no press at all, sends
    // nothing.
    mouse_ = MousePress::none;
    if (was == MousePress::touch && events.touch_end) events.touch_end(mouse_touch_id, x, y);
}

void PlatformBase::mouseMoved(double x, double y) {
    if (events.pointer) events.pointer(x, y);
    if (mouse_ == MousePress::touch && events.touch_move) events.touch_move(mouse_touch_id, x, y);
}
