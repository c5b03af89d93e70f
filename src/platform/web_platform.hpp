// The browser platform: a WebGL 1 context (GL ES 2) on the page's canvas
// drawn by the same GL renderer as the desktop, html5 input, the store in
// localStorage, WebSocket sockets, HTTP by fetch, and HTML inputs as the
// native text fields. The loop is the browser's animation frame:
//
//   (html5 events arrive between frames) -> text field events -> fire due
//   timers -> frame event -> draw the display list -> root-created
//
// Stage pixels are device pixels: the canvas's backing store is its CSS size
// times the device pixel ratio, so it is sharp on high-DPI screens.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/timer_queue.hpp"
#include "platform/gl_renderer.hpp"
#include "platform/platform.hpp"
#include "platform/web_address.hpp"

struct WebOptions {
    uint64_t seed = 0;
    bool seeded = false;
    bool log = false;
    std::string rating_link;
    web_address::Page page;  // where the page was loaded from: how files and sockets are reached
};

// The text fields of the overlay as HTML inputs over the canvas.
class WebTextFields {
public:
    void add(TextField* f);
    void remove(TextField* f);
    void setFocus(TextField* f);
    void suspend(bool on);
    // Bring the inputs in line with their records (only what changed), then
    // hand over the inputs' queued events (focus, typing, Enter).
    void sync(double dpr);
    void event(int id, int kind, const char* value);

private:
    struct Entry {
        TextField* f = nullptr;
        int id = 0;
        std::string look;  // the style last given to the input
        std::string text;  // the value last given or read
        std::string placeholder;  // the hint last given
        bool focused = false;
    };
    Entry* byId(int id);
    std::vector<Entry> entries_;
    int next_id_ = 1;
    bool suspended_ = false;
};

class WebPlatform : public Platform {
public:
    explicit WebPlatform(const WebOptions& opt);
    ~WebPlatform() override;

    // The WebGL context and the input callbacks; false (with `error`) when
    // the browser gives no WebGL.
    bool init(std::string& error);
    // One animation frame. `first_frame` runs once, before the first frame event.
    void iterate();
    std::function<void()> first_frame;

    // Time spent in the last frames' work (frame event and drawing), from
    // the browser's performance clock.
    double frame_ms_sum = 0;
    double oef_ms_sum = 0;  // the frame event alone (the game's own work, no GL)
    // A clock moved by hand (measurements): now() reads manual_ms while set.
    bool manual_clock = false;
    double manual_ms = 0;
    void runTimers() { runDueTimers(); }
    long frame_count = 0;
    double frame_ms_max = 0;

    // --- Platform ---
    double now() override;
    double random() override;
    void log(const std::string& line) override;
    bool logging() const override { return log_on_; }
    double stageWidth() override { return stage_w_; }
    double stageHeight() override { return stage_h_; }
    double fullScreenWidth() override;
    double fullScreenHeight() override;
    double dpi() override;
    std::string versionText() override;

    int setTimeout(double ms, std::function<void()> fn) override;
    void clearTimeout(int id) override;
    void keepAwake(bool on) override;
    void setFullScreen(bool on) override;
    bool fullScreen() const override;

    gfx::Layer& root() override { return root_; }
    void startRendering() override { rendering_ = true; }
    void stopRendering() override { rendering_ = false; }
    void requestRoot() override { root_requested_ = true; }

    void addTextField(TextField* f) override { fields_.add(f); }
    void removeTextField(TextField* f) override { fields_.remove(f); }
    void setTextFocus(TextField* f) override { fields_.setFocus(f); }
    void suspendTextFields(bool on) override { fields_.suspend(on); }

    std::unique_ptr<Store> openStore(const std::string& name) override;
    std::unique_ptr<TcpSocket> newSocket() override;
    const web_address::Page& page() const { return page_; }
    void httpGet(const std::string& url, std::function<void(const HttpReply&)> done) override;

    bool openAudio(int rate) override;
    size_t audioQueued() override;
    void queueAudio(const int16_t* samples, size_t n) override;

    void setClipboard(const std::string& text) override;
    bool openUrl(const std::string& url) override;

    RatePrompt* ratePrompt() override { return rate_prompt_.get(); }
    InterstitialAds* interstitialAds() override { return interstitial_ads_.get(); }
    PlayableAds* playableAds() override { return playable_ads_.get(); }
    ShareSheet* shareSheet() override { return share_sheet_.get(); }

    // From the browser's callbacks.
    void updateStageSize();
    void touch(int kind, int64_t id, double css_x, double css_y);  // kind 0 begin, 1 move, 2 end
    void mouse(int kind, double css_x, double css_y);
    void key(int key, bool down);
    void setActive(bool on);
    void textFieldEvent(int id, int kind, const char* value) { fields_.event(id, kind, value); }
    void httpDone(int id, int status, const uint8_t* body, size_t n);

    static constexpr int64_t mouse_touch_id = 1;  // touches get their browser id + 2
    uint32_t clear_color = 0x0b0e14;

private:
    void runDueTimers();

    GlRenderer gl_;
    WebTextFields fields_;
    gfx::Layer root_;
    std::mt19937_64 rng_;
    StoreShelf stores_;
    std::unique_ptr<DesktopRatePrompt> rate_prompt_;
    std::unique_ptr<DesktopInterstitialAds> interstitial_ads_;
    std::unique_ptr<DesktopPlayableAds> playable_ads_;
    std::unique_ptr<DesktopShareSheet> share_sheet_;
    bool log_on_ = false;
    double stage_w_ = 1, stage_h_ = 1, dpr_ = 1;
    bool rendering_ = true;
    bool root_requested_ = false;
    bool active_ = true;
    bool mouse_down_ = false;
    std::map<int, int> held_keys_;  // keys held down per game key
    intptr_t gl_ctx_ = 0;

    TimerQueue timers_;
    web_address::Page page_;

    struct Pending { int id; std::function<void(const HttpReply&)> done; };
    std::vector<Pending> http_;
    int next_http_id_ = 1;
};
