// A platform with no window: a clock tests advance by hand (or the real one,
// for headless runs), a scriptable random source, an in-memory store, timers
// fired by run_due(), and an HTTP client whose requests tests answer.
#pragma once

#include <deque>
#include <map>

#include "platform/platform_base.hpp"

class AsioNet;

// Test doubles of the shell's services, with every call recorded.
struct FakeRatePrompt : RatePrompt {
    bool supported = true;
    std::vector<std::string> created;   // "app id|title|message"
    bool auto_prompt = true;
    int launches = 0;
    std::vector<PromptRequest> prompts;  // shown so far
    int rating_pages = 0;
    bool isSupported() override { return supported; }
    void create(const std::string& id, const std::string& t, const std::string& msg) override {
        created.push_back(id + "|" + t + "|" + msg);
    }
    void setAutoPrompt(bool on) override { auto_prompt = on; }
    void appLaunched() override { ++launches; }
    void showPrompt(const std::string& t, const std::string& msg, const std::string& a, const std::string& d) override {
        prompts.push_back({t, msg, a, d});
    }
    void openRatingPage() override { ++rating_pages; }
    void select() { if (on_rate_selected) on_rate_selected(); }  // the player picks the accept label
};

struct FakeInterstitialAds : InterstitialAds {
    bool cached = false;                 // an interstitial waits for "Default"
    std::vector<std::string> started;    // "app id|signature"
    std::vector<std::string> cache_requests, shown;
    void start(const std::string& id, const std::string& sig) override { started.push_back(id + "|" + sig); }
    void cacheInterstitial(const std::string& loc) override { cache_requests.push_back(loc); }
    bool hasCachedInterstitial(const std::string& loc) override { return cached && loc == "Default"; }
    void showInterstitial(const std::string& loc) override {
        shown.push_back(loc);
        cached = false;
    }
};

struct FakePlayableAds : PlayableAds {
    bool fails = false;       // create() fails
    bool available = false;
    bool logging = false;
    std::vector<std::string> created;
    int plays = 0;
    bool create(const std::string& id) override {
        created.push_back(id);
        return !fails;
    }
    void setLogging(bool on) override { logging = on; }
    bool isAdAvailable() override { return available; }
    void playAd() override { ++plays; }
};

struct FakeShareSheet : ShareSheet {
    bool supported = true;
    std::vector<std::string> shown;
    bool isSupported() override { return supported; }
    void show(const std::string& text) override { shown.push_back(text); }
};

class FakePlatform : public PlatformBase {
public:
    explicit FakePlatform(uint64_t seed = 1);
    ~FakePlatform() override;

    // --- clock ---
    double now_ms = 1000000;       // the clock, settable
    bool real_clock = false;       // headless runs: now() is the machine's clock
    double now() override;

    // --- random: the scripted values first, then the seeded generator `rng` ---
    void queue_random(std::vector<double> values);
    double random() override;
    std::deque<double> scripted;

    // --- log ---
    bool log_enabled = false;      // echo to stderr
    std::vector<std::string> log_lines;
    void log(const std::string& line) override;
    bool logging() const override { return log_enabled; }

    // --- stage ---
    double stage_w = 1280, stage_h = 720, stage_dpi = 96;
    std::string version = "LNX 1,0,0,0";
    double stageWidth() override { return stage_w; }
    double stageHeight() override { return stage_h; }
    double dpi() override { return stage_dpi; }
    bool has_mouse = false;
    bool hasMouse() const override { return has_mouse; }
    std::string versionText() override { return version; }

    // --- timers (`timers`) ---
    void run_due() { runDueTimers(); }  // fire every timer whose time has come, in due order

    bool keep_awake = false, full_screen = false;
    int icon_w = 0, icon_h = 0;  // the window icon asked for
    void setWindowIcon(int w, int h, const std::vector<uint8_t>& rgba) override {
        if (rgba.size() == static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
            icon_w = w;
            icon_h = h;
        }
    }
    void keepAwake(bool on) override { keep_awake = on; }
    void setFullScreen(bool on) override { full_screen = on; }
    bool fullScreen() const override { return full_screen; }

    // --- display list (`root_layer`, `rendering`, `root_requested`) ---
    // Deliver the root-created event if it was asked for (the loop does this
    // after the frame that asked, as a GPU framework would).
    void deliver_root() { deliverRoot(); }

    // --- text fields ---
    std::vector<TextField*> text_fields;
    TextField* focus = nullptr;
    void addTextField(TextField* f) override;
    void removeTextField(TextField* f) override;
    void setTextFocus(TextField* f) override { focus = f; }

    // --- store ---
    // Every handle on the store "game" shares these: the live values, and
    // what the last successful flush wrote "to disk".
    std::map<std::string, std::string> store_map;
    std::map<std::string, std::string> store_disk;
    // Stores of any other name: live values and disk, per name.
    std::map<std::string, std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>>>
        other_stores;
    bool store_fails_to_open = false;
    bool store_flush_fails = false;
    int store_flushes = 0;
    std::unique_ptr<Store> openStore(const std::string& name) override;

    // --- network ---
    std::unique_ptr<AsioNet> net;  // real loopback sockets, made on first use
    std::unique_ptr<TcpSocket> newSocket() override;
    void poll_net();
    struct HttpRequest { std::string url; std::function<void(const HttpReply&)> done; };
    std::vector<HttpRequest> http_requests;  // answered by tests
    void httpGet(const std::string& url, std::function<void(const HttpReply&)> done) override;

    // --- shell services (`rate_prompt`, ...): none unless a test puts
    //     doubles in, or asks for the desktop's (useDesktopServices, as
    //     headless runs do); a game on a platform with no rate prompt shows
    //     no prompts and starts no ad network ---
    bool text_fields_suspended = false;
    void suspendTextFields(bool on) override {
        text_fields_suspended = on;
        if (on) focus = nullptr;
    }

    // --- sound: a device that plays at the clock's pace, when there is one ---
    bool audio_device = false;
    int audio_rate = 0;
    double audio_open_ms = 0;
    std::vector<int16_t> audio_out;  // everything queued, in order
    bool openAudio(int rate) override {
        if (!audio_device) return false;
        audio_rate = rate;
        audio_open_ms = now();
        return true;
    }
    size_t audioQueued() override {
        auto played = static_cast<size_t>(std::max(0.0, (now() - audio_open_ms) * audio_rate / 1000));
        return audio_out.size() > played ? audio_out.size() - played : 0;
    }
    void queueAudio(const int16_t* s, size_t n) override { audio_out.insert(audio_out.end(), s, s + n); }
    // The sample the device plays at time t (ms).
    size_t audioIndexAt(double t) const {
        return static_cast<size_t>(std::max(0.0, (t - audio_open_ms) * audio_rate / 1000));
    }

    std::string clipboard;
    std::vector<std::string> opened_urls;
    void setClipboard(const std::string& text) override { clipboard = text; }
    bool openUrl(const std::string& url) override { opened_urls.push_back(url); return true; }

    // --- scripted input, delivered through `events` ---
    void touch_begin(int64_t id, double x, double y) { if (events.touch_begin) events.touch_begin(id, x, y); }
    void touch_move(int64_t id, double x, double y) { if (events.touch_move) events.touch_move(id, x, y); }
    void touch_end(int64_t id, double x, double y) { if (events.touch_end) events.touch_end(id, x, y); }
    void pointer(double x, double y) { if (events.pointer) events.pointer(x, y); }
    void key(int k, bool down) { if (events.key) events.key(k, down); }

protected:
    // The frame's poll (headless runs): the loopback sockets.
    bool poll() override {
        poll_net();
        return true;
    }
};
