// The desktop platform: an SDL2 window with an OpenGL ES 2.0 context, the
// GL renderer, the native text field overlay, the store on disk, asio sockets
// and curl HTTP, all driven by one single-threaded loop:
//
//   pump SDL events -> poll sockets -> poll HTTP -> fire due timers
//   -> frame event -> draw the display list and the text fields -> swap
//
// The root-created event is delivered from the loop after the frame that
// asked for it, as a GPU framework reports its root.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/timer_queue.hpp"
#include "platform/asio_net.hpp"
#include "platform/curl_http.hpp"
#include "platform/frame_stats.hpp"
#include "platform/gl_renderer.hpp"
#include "platform/platform.hpp"
#include "platform/sdl_text_fields.hpp"

struct SdlOptions {
    int width = 1280, height = 720;  // window size in screen points
    bool fit_display = false;        // shrink the window (16:9) to fit the display's usable area
    bool fullscreen = false;
    bool hidden = false;             // no visible window (tests)
    int msaa = 4;                    // samples asked for; falls back to none
    bool msaa_on_software = false;   // keep them on a software GL too (there they double the fill cost)
    uint64_t seed = 0;
    bool seeded = false;             // false: seed from the machine
    bool log = false;                // debug log to stderr
    std::string data_dir;            // the store's folder; empty: defaultDataDir()
    std::string rating_link;         // the page the rate prompt opens; empty: none
    std::string title = "Kriddle";
};

class SdlPlatform : public Platform {
public:
    // nullptr (with `error` set) when SDL, the window or the GL context cannot be made.
    static std::unique_ptr<SdlPlatform> create(const SdlOptions& opt, std::string& error);
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // The loop. `first_frame` runs once, in the first iteration before the
    // frame event. Stops after `max_frames` iterations (< 0: until the window
    // closes). When `screenshot` is set the last frame is written there as PNG.
    // Returns the process exit code.
    int run(std::function<void()> first_frame, long max_frames, const std::string& screenshot);

    // One pass of the loop; false once a quit was asked for.
    bool iterate();
    // The first step alone: handle every pending SDL event. False on quit.
    bool pumpEvents();
    void handleEvent(const SDL_Event& e);  // hands each kind to its handler below
    void drawFrame();                       // display list, then the text fields
    bool screenshot(const std::string& path);  // the frame drawn last (before its swap)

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
    bool hasMouse() const override { return true; }
    std::string versionText() override;

    int setTimeout(double ms, std::function<void()> fn) override;
    void clearTimeout(int id) override;
    void keepAwake(bool on) override;
    void setWindowIcon(int w, int h, const std::vector<uint8_t>& rgba) override;
    // The largest 16:9 window of at most max_w x max_h whose frame (the
    // window decorations' sizes around it) fits the usable area.
    static void fitWindow(int usable_w, int usable_h, int top, int left, int bottom, int right, int max_w,
                          int max_h, int& w, int& h);
    void setFullScreen(bool on) override;
    bool fullScreen() const override { return full_screen_; }

    gfx::Layer& root() override { return root_; }
    void startRendering() override { rendering_ = true; }
    void stopRendering() override { rendering_ = false; }
    void requestRoot() override { root_requested_ = true; }

    void addTextField(TextField* f) override { fields_.add(f); }
    void removeTextField(TextField* f) override { fields_.remove(f); }
    void setTextFocus(TextField* f) override { fields_.setFocus(f); }

    std::unique_ptr<Store> openStore(const std::string& name) override;
    std::unique_ptr<TcpSocket> newSocket() override { return net_.newSocket(); }
    void httpGet(const std::string& url, std::function<void(const HttpReply&)> done) override;

    bool openAudio(int rate) override;
    size_t audioQueued() override;
    void queueAudio(const int16_t* samples, size_t n) override;

    void setClipboard(const std::string& text) override;
    bool openUrl(const std::string& url) override;
    void suspendTextFields(bool on) override;

    RatePrompt* ratePrompt() override { return rate_prompt_.get(); }
    InterstitialAds* interstitialAds() override { return interstitial_ads_.get(); }
    PlayableAds* playableAds() override { return playable_ads_.get(); }
    ShareSheet* shareSheet() override { return share_sheet_.get(); }

    // --- for the loop's owner and tests ---
    GlRenderer& renderer() { return gl_; }
    SdlTextFields& textFields() { return fields_; }
    SDL_Window* window() { return win_; }
    bool rendering() const { return rendering_; }
    bool active() const { return active_; }
    bool hasIcon() const { return has_icon_; }
    long frames() const { return frames_; }
    size_t lastDrawCalls() const { return last_draw_calls_; }
    uint32_t clear_color = 0x0b0e14;  // behind everything the game draws
    FrameStats* stats = nullptr;      // when set, every drawn frame is timed, GPU work included (--stats)
    static constexpr int64_t mouse_touch_id = 1;  // fingers get 2, 3, ...

private:
    SdlPlatform() = default;
    void updateStageSize();
    void fitToDisplay();      // the first window within the usable area, decorations included
    bool fit_pending_ = false;  // fit again once the window manager has framed the window
    bool has_icon_ = false;
    SDL_AudioDeviceID audio_dev_ = 0;  // 0: none
    void stageSizeChanged();  // the drawable size may have changed: tell the game when it did
    void windowEvent(const SDL_WindowEvent& w);
    void appEvent(uint32_t type);
    void keyEvent(const SDL_KeyboardEvent& k);
    static int gameKey(SDL_Keycode k);  // the game's Key for an SDL key, 0 for none
    void releaseHeldKeys();
    void mouseButtonEvent(const SDL_MouseButtonEvent& b);
    void mouseMotionEvent(const SDL_MouseMotionEvent& m);
    void fingerEvent(uint32_t type, const SDL_TouchFingerEvent& t);
    void setActive(bool on);
    void mouseToStage(int x, int y, double& sx, double& sy);
    void runDueTimers();

    SDL_Window* win_ = nullptr;
    SDL_GLContext ctx_ = nullptr;
    GlRenderer gl_;
    SdlTextFields fields_;
    AsioNet net_;
    CurlHttp http_;
    gfx::Layer root_;
    std::mt19937_64 rng_;
    std::string data_dir_;
    StoreShelf stores_;  // one set of values per store name
    std::unique_ptr<DesktopRatePrompt> rate_prompt_;
    std::unique_ptr<DesktopInterstitialAds> interstitial_ads_;
    std::unique_ptr<DesktopPlayableAds> playable_ads_;
    std::unique_ptr<DesktopShareSheet> share_sheet_;
    bool fields_suspended_ = false;  // a modal dialog is up
    bool log_on_ = false;
    double stage_w_ = 0, stage_h_ = 0;
    bool full_screen_ = false;
    bool rendering_ = true;
    bool root_requested_ = false;
    bool quit_ = false;
    bool active_ = true;
    bool focused_ = true, minimised_ = false, background_ = false;
    std::map<int, int> held_keys_;  // game key -> how many of its keys are down
    bool vsync_ = false;         // the swap interval was accepted
    double swap_ms_avg_ = 8;     // how long swaps take; near 0 when vsync does not hold them
    double next_mtm_ = 0;        // when the next paced frame is due
    std::function<void()> first_frame_;
    long frames_ = 0;
    size_t last_draw_calls_ = 0;

    TimerQueue timers_;

    // The press the left mouse button is making: none, a game touch, or a
    // press that went to a text field.
    enum class Press : uint8_t { none, touch, field };
    Press mouse_ = Press::none;
    struct Finger { SDL_TouchID touch; SDL_FingerID finger; int64_t id; bool field; };
    std::vector<Finger> fingers_;
    int64_t next_finger_id_ = 2;

    // Game controllers: the left stick steers, the south button or a
    // trigger holds a boost (key_pad_boost, held while any controller holds).
    void padEvent(const SDL_Event& e);
    struct Pad { SDL_GameController* gc; SDL_JoystickID id; bool south, lt, rt; };
    std::vector<Pad> pads_;
    bool pad_boost_ = false;
};
