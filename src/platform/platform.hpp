// The one narrow interface between the game and the machine it runs on.
// The game (Main and everything above src/platform/) sees only this header and
// gfx.hpp; SDL, GL, asio, curl and Cairo stay behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx.hpp"
#include "platform/services.hpp"

// A key-value store opened by name. Values live in memory; flush() writes
// them to disk and reports whether that worked (the values stay in memory
// either way, for the next flush).
struct Store {
    virtual ~Store() = default;
    virtual std::string get(const std::string& key) const = 0;  // "" when missing
    virtual void set(const std::string& key, const std::string& value) = 0;
    virtual bool flush() = 0;
};

// Stores opened by name share their values: two handles on one name see the
// same values, and a flush through either writes them all (so one handle's
// flush can never put back what the other wrote). A platform keeps one
// shelf; a name's store lives while any handle on it does.
class StoreShelf {
public:
    // The open store of that name, or a new one from `make` (nullptr when it fails).
    std::unique_ptr<Store> open(const std::string& name, const std::function<std::unique_ptr<Store>()>& make) {
        std::shared_ptr<Store> s = open_[name].lock();
        if (!s) {
            std::unique_ptr<Store> made = make();
            if (!made) return nullptr;
            s = std::shared_ptr<Store>(std::move(made));
            open_[name] = s;
        }
        return std::make_unique<Handle>(std::move(s));
    }

private:
    struct Handle : Store {
        explicit Handle(std::shared_ptr<Store> s) : store_(std::move(s)) {}
        std::string get(const std::string& key) const override { return store_->get(key); }
        void set(const std::string& key, const std::string& value) override { store_->set(key, value); }
        bool flush() override { return store_->flush(); }
        std::shared_ptr<Store> store_;
    };
    std::map<std::string, std::weak_ptr<Store>> open_;
};

// A TCP stream socket. Events arrive on the game's single thread, from the
// platform's poll step, in the order they happened.
struct TcpSocket {
    virtual ~TcpSocket() = default;
    std::function<void()> on_connect;
    std::function<void()> on_close;                     // the peer closed, or the socket died
    std::function<void(const std::string&)> on_error;   // refused, reset, I/O error
    std::function<void()> on_data;                      // bytes are available

    virtual void connect(const std::string& host, int port) = 0;
    virtual size_t available() const = 0;
    virtual size_t read(uint8_t* dst, size_t n) = 0;  // at most n bytes of what is available
    virtual bool write(const uint8_t* src, size_t n) = 0;  // false when the write failed
    virtual void close() = 0;                              // silent: no events after this
};

// One native single-line text field in the overlay above the GPU picture.
// The game owns the record and sets its fields; the platform draws it and
// feeds it keyboard input. Positions and sizes are stage pixels.
struct TextField {
    double x = 0, y = 0;          // top-left of the field
    double width = 100, height = 24;
    double scale = 1;             // container scale
    double alpha = 1;             // container opacity
    bool visible = false;
    std::string text;
    double font_size = 16;
    uint32_t color = 0x000000;
    uint32_t background = 0xffffff;
    bool has_background = false;
    double corner_radius = 0;
    uint32_t border_color = 0;
    bool has_border = false;
    size_t max_chars = 0;         // 0: no limit
    // The game's hint: while `text` is exactly this, the field holds no
    // typed text. A platform whose fields draw hints of their own shows it as
    // one (greyed, never under the caret); the others draw `text` as it is.
    std::string placeholder;
    bool editable = true;         // false: a plain label
    bool centered = false;        // centre the text horizontally in the field
    bool focused = false;         // set by the platform
    size_t caret = 0;             // set by the platform: the caret's place, 0..text.size()
    std::function<void()> on_focus_in;
    std::function<void()> on_focus_out;
    std::function<void()> on_change;
    std::function<void()> on_enter;
};

// Platform-level touch, key and lifecycle events are delivered to this sink.
struct PlatformEvents {
    // Ids are the platform's own, any value but INT64_MIN, kept from begin to end.
    std::function<void(int64_t id, double x, double y)> touch_begin;  // stage pixels
    std::function<void(int64_t id, double x, double y)> touch_move;
    std::function<void(int64_t id, double x, double y)> touch_end;
    std::function<void(int key, bool down)> key;  // see Key below
    // The mouse pointer moved within the window (buttons held or not), stage
    // pixels. Platforms without a mouse never send it.
    std::function<void(double x, double y)> pointer;
    // A game controller's left stick: -1..1 each way, y down; (0, 0) when it
    // is let go or the controller goes.
    std::function<void(double x, double y)> stick;
    std::function<void()> activate;
    std::function<void()> deactivate;
    std::function<void()> root_created;
    std::function<void()> frame;
    std::function<void()> resized;
    // The desktop's shell services ask the game to draw their prompts and
    // notices: a modal dialog whose `answer` gets true for the accept label,
    // false for the decline label; a short notice that fades out.
    std::function<void(const PromptRequest& p, std::function<void(bool accepted)> answer)> show_dialog;
    std::function<void(const std::string& text)> show_notice;
};

// key_pad_boost: a game controller's south button or either trigger, held.
// key_boost is Space; key_up is Up or W (a boost too); key_left and
// key_right are the arrows or A and D; key_mute is M.
enum Key : int {
    key_boost = 1, key_fullscreen = 2, key_escape = 3, key_left = 4, key_right = 5, key_pad_boost = 6,
    key_up = 7, key_mute = 8,
};

struct HttpReply {
    bool ok = false;     // transfer completed with a 2xx status
    int status = 0;
    std::string body;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Runtime.
    virtual double now() = 0;        // wall clock, ms
    virtual double random() = 0;     // uniform in [0, 1)
    virtual void log(const std::string& line) = 0;  // debug log only
    virtual bool logging() const { return false; }
    virtual double stageWidth() = 0;   // pixels
    virtual double stageHeight() = 0;
    virtual double fullScreenWidth() { return stageWidth(); }
    virtual double fullScreenHeight() { return stageHeight(); }
    virtual double dpi() { return 96; }
    virtual bool hasMouse() const { return false; }  // a pointer the player steers with
    virtual bool headless() const { return false; }  // nothing is shown: nobody can answer a prompt
    virtual std::string versionText() { return "LNX 1,0,0,0"; }

    // One-shot timers, fired from the event loop.
    virtual int setTimeout(double ms, std::function<void()> fn) = 0;
    virtual void clearTimeout(int id) = 0;

    virtual void keepAwake(bool on) { (void)on; }
    // The window's icon: w x h pixels, premultiplied RGBA.
    virtual void setWindowIcon(int w, int h, const std::vector<uint8_t>& rgba) { (void)w; (void)h; (void)rgba; }
    virtual void setFullScreen(bool on) { (void)on; }
    virtual bool fullScreen() const { return false; }

    // Display list root and the GPU framework's start/stop.
    virtual gfx::Layer& root() = 0;
    virtual void startRendering() {}
    virtual void stopRendering() {}
    virtual void requestRoot() = 0;  // root_created fires later, from the loop

    // Native text fields in the overlay.
    virtual void addTextField(TextField* f) = 0;
    virtual void removeTextField(TextField* f) = 0;
    virtual void setTextFocus(TextField* f) = 0;  // nullptr removes keyboard focus

    // Store, network.
    virtual std::unique_ptr<Store> openStore(const std::string& name) = 0;  // nullptr on failure
    virtual std::unique_ptr<TcpSocket> newSocket() = 0;  // nullptr when refused
    virtual void httpGet(const std::string& url, std::function<void(const HttpReply&)> done) = 0;

    // Sound out: mono 16-bit samples at `rate` a second, queued from the
    // game's thread. openAudio is false when there is no device (then the
    // game stays silent and queues nothing).
    virtual bool openAudio(int rate) { (void)rate; return false; }
    virtual size_t audioQueued() { return 0; }  // samples waiting to be played
    virtual void queueAudio(const int16_t* samples, size_t n) { (void)samples; (void)n; }

    // Desktop services.
    virtual void setClipboard(const std::string& text) { (void)text; }
    virtual bool openUrl(const std::string& url) { (void)url; return false; }
    // While a modal dialog is up, the overlay's text fields are neither
    // drawn nor take presses, and none keeps the keyboard.
    virtual void suspendTextFields(bool on) { (void)on; }

    // Shell services (services.hpp); nullptr when this platform has none.
    virtual RatePrompt* ratePrompt() { return nullptr; }
    virtual InterstitialAds* interstitialAds() { return nullptr; }
    virtual PlayableAds* playableAds() { return nullptr; }
    virtual ShareSheet* shareSheet() { return nullptr; }
    // The application's invoke notice. A desktop program is invoked once,
    // at launch: the notice comes from the event loop's timers right after
    // listening starts.
    virtual void listenInvoke(std::function<void()> fn) { setTimeout(0, std::move(fn)); }

    PlatformEvents events;
};
