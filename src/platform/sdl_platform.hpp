// The desktop platform: an SDL2 window with an OpenGL ES 2.0 context, the
// GL renderer, the native text field overlay, the store on disk, asio sockets
// and curl HTTP, driven by the frame of PlatformBase (platform_base.hpp):
//
//   poll: SDL events, the drawable's size, sockets, HTTP -> fire due timers
//   -> frame event -> present: the display list and the text fields, swap
//   -> root-created
//
// What is its own: the window and its events, the mouse, fingers, keys and
// game controllers, the swap and its vsync, full screen, sound, the
// clipboard and opening pages.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/asio_net.hpp"
#include "platform/curl_http.hpp"
#include "platform/frame_stats.hpp"
#include "platform/gl_renderer.hpp"
#include "platform/platform_base.hpp"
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

class SdlPlatform : public PlatformBase {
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

    // The frame's first step alone: handle every pending SDL event. False on quit.
    bool pumpEvents();
    void handleEvent(const SDL_Event& e);  // hands each kind to its handler below
    void drawFrame();                       // display list, then the text fields
    bool screenshot(const std::string& path);  // the frame drawn last (before its swap)

    // --- Platform ---
    double now() override;
    double fullScreenWidth() override;
    double fullScreenHeight() override;
    double dpi() override;
    bool hasMouse() const override { return true; }
    std::string versionText() override;

    void keepAwake(bool on) override;
    void setWindowIcon(int w, int h, const std::vector<uint8_t>& rgba) override;
    // The largest 16:9 window of at most max_w x max_h whose frame (the
    // window decorations' sizes around it) fits the usable area.
    static void fitWindow(int usable_w, int usable_h, int top, int left, int bottom, int right, int max_w,
                          int max_h, int& w, int& h);
    void setFullScreen(bool on) override;
    bool fullScreen() const override { return full_screen_; }

    void addTextField(TextField* f) override { fields_.add(f); }
    void removeTextField(TextField* f) override { fields_.remove(f); }
    void setTextFocus(TextField* f) override { fields_.setFocus(f); }

    std::unique_ptr<Store> openStore(const std::string& name) override;
    std::unique_ptr<TcpSocket> newSocket() override { return sockets_.newSocket(); }
    void httpGet(const std::string& url, std::function<void(const HttpReply&)> done) override;

    bool openAudio(int rate) override;
    size_t audioQueued() override;
    void queueAudio(const int16_t* samples, size_t n) override;

    void setClipboard(const std::string& text) override;
    bool openUrl(const std::string& url) override;
    void suspendTextFields(bool on) override;

    // --- for the loop's owner and tests ---
    GlRenderer& renderer() { return renderer_; }
    SdlTextFields& textFields() { return fields_; }
    SDL_Window* window() { return window_; }
    bool hasIcon() const { return has_icon_; }
    size_t lastDrawCalls() const { return last_draw_calls_; }
    uint32_t clear_color = 0x0b0e14;  // behind everything the game draws
    FrameStats* stats = nullptr;      // when set, every drawn frame is timed, GPU work included (--stats)
    // The mouse is PlatformBase::mouse_touch_id; fingers get 2, 3, ...

protected:
    bool poll() override;
    bool present() override;
    bool heldByDisplay() const override;
    void writeLog(const std::string& line) override;
    bool pressTextField(double x, double y) override;

private:
    SdlPlatform() = default;
    void updateStageSize();  // the drawable's size: the game hears when it changed
    void fitToDisplay();      // the first window within the usable area, decorations included
    bool fit_pending_ = false;  // fit again once the window manager has framed the window
    bool has_icon_ = false;
    SDL_AudioDeviceID audio_device_ = 0;  // 0: none
    void stageSizeChanged();  // the drawable size may have changed (and full screen with it)
    void windowEvent(const SDL_WindowEvent& w);
    void appEvent(uint32_t type);
    void keyEvent(const SDL_KeyboardEvent& k);
    static int keyFor(SDL_Keycode k);  // the game's Key for an SDL key, 0 for none
    void mouseButtonEvent(const SDL_MouseButtonEvent& b);
    void mouseMotionEvent(const SDL_MouseMotionEvent& m);
    void fingerEvent(uint32_t type, const SDL_TouchFingerEvent& t);
    void mouseToStage(int x, int y, double& sx, double& sy);

    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_context_ = nullptr;
    GlRenderer renderer_;
    SdlTextFields fields_;
    AsioNet sockets_;
    CurlHttp http_;
    std::string data_dir_;
    bool fields_suspended_ = false;  // a modal dialog is up
    bool full_screen_ = false;
    bool quit_ = false;
    bool focused_ = true, minimised_ = false, background_ = false;
    bool vsync_ = false;           // the swap interval was accepted
    double memory_logged_ms_ = 0;  // when logMemory last wrote
    void logMemory();              // what the GL side and the heap hold, once a minute when logging
    // Free heap pages back to the system after a run of text field drawings
    // (at most once a second) and at least once a minute (glibc only).
    void trimHeap(double t);
    double trimmed_ms_ = 0;        // when that was last done
    double trim_ms_ = 0;           // and how long it took
    size_t trims_ = 0;
    size_t fields_seen_ = 0;       // text field drawings at the last frame
    bool trim_pending_ = false;    // some since the last trim
    double swap_ms_average_ = 8;   // how long swaps take; near 0 when vsync does not hold them
    size_t last_draw_calls_ = 0;

    // A finger's press, a game touch of its own id or a press that went to a text field.
    struct Finger { SDL_TouchID touch; SDL_FingerID finger; int64_t id; bool field; };
    std::vector<Finger> fingers_;
    int64_t next_finger_id_ = 2;

    // Game controllers: the left stick steers, the south button or a
    // trigger holds a boost (key_pad_boost, held while any controller holds).
    void padEvent(const SDL_Event& e);
    struct Pad {
        SDL_GameController* controller;
        SDL_JoystickID id;
        bool south, left_trigger, right_trigger;  // held
    };
    std::vector<Pad> pads_;
    bool pad_boost_ = false;
};
