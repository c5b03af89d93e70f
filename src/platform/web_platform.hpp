// The browser platform: a WebGL 1 context (GL ES 2) on the page's canvas
// drawn by the same GL renderer as the desktop, html5 input, the store in
// localStorage, WebSocket sockets, HTTP by fetch, and HTML inputs as the
// native text fields. The frame is PlatformBase's (platform_base.hpp), run
// on the browser's animation frame:
//
//   (html5 events arrive between frames) -> poll: text field events -> fire
//   due timers -> frame event -> present: the display list -> root-created
//
// Stage pixels are device pixels: the canvas's backing store is its CSS size
// times the device pixel ratio, so it is sharp on high-DPI screens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl_renderer.hpp"
#include "platform/platform_base.hpp"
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

class WebPlatform : public PlatformBase {
public:
    explicit WebPlatform(const WebOptions& opt);
    ~WebPlatform() override;

    // The WebGL context and the input callbacks; false (with `error`) when
    // the browser gives no WebGL.
    bool init(std::string& error);
    // One animation frame is step(); `first_frame` runs once, before the
    // first frame event. What the frames cost is in `frame_times`, from the
    // browser's performance clock.

    // A clock moved by hand (measurements): now() reads manual_ms while set.
    bool manual_clock = false;
    double manual_ms = 0;

    // --- Platform ---
    double now() override;
    double fullScreenWidth() override;
    double fullScreenHeight() override;
    double dpi() override;
    std::string versionText() override;

    void keepAwake(bool on) override;
    void setFullScreen(bool on) override;
    bool fullScreen() const override;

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

    // From the browser's callbacks.
    void updateStageSize();
    void touch(int kind, int64_t id, double css_x, double css_y);  // kind 0 begin, 1 move, 2 end
    void mouse(int kind, double css_x, double css_y);
    void key(int key, bool down) { gameKey(key, down); }
    void textFieldEvent(int id, int kind, const char* value) { fields_.event(id, kind, value); }
    void httpDone(int id, int status, const uint8_t* body, size_t n);

    // The mouse is PlatformBase::mouse_touch_id; touches get their browser id + 2.
    uint32_t clear_color = 0x0b0e14;

protected:
    bool poll() override;
    bool present() override;
    void writeLog(const std::string& line) override;

private:
    GlRenderer renderer_;
    WebTextFields fields_;
    double pixel_ratio_ = 1;  // device pixels per CSS pixel
    intptr_t gl_context_ = 0;
    web_address::Page page_;

    struct Pending { int id; std::function<void(const HttpReply&)> done; };
    std::vector<Pending> http_;
    int next_http_id_ = 1;
};
