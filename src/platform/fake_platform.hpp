// A platform with no window: a clock tests advance by hand (or the real one,
// for headless runs), a scriptable random source, an in-memory store, timers
// fired by run_due(), and an HTTP client whose requests tests answer.
#pragma once

#include <deque>
#include <map>
#include <random>

#include "platform/platform.hpp"

class AsioNet;

class FakePlatform : public Platform {
public:
    explicit FakePlatform(uint64_t seed = 1);
    ~FakePlatform() override;

    // --- clock ---
    double now_ms = 1000000;       // the clock, settable
    bool real_clock = false;       // headless runs: now() is the machine's clock
    double now() override;

    // --- random ---
    void queue_random(std::vector<double> values);
    double random() override;
    std::deque<double> scripted;
    std::mt19937_64 rng;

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
    std::string versionText() override { return version; }

    // --- timers ---
    struct Timer { int id; double due; std::function<void()> fn; };
    std::vector<Timer> timers;
    int next_timer_id = 1;
    int setTimeout(double ms, std::function<void()> fn) override;
    void clearTimeout(int id) override;
    void run_due();  // fire every timer whose time has come, in due order

    bool keep_awake = false, full_screen = false, rendering = true;
    void keepAwake(bool on) override { keep_awake = on; }
    void setFullScreen(bool on) override { full_screen = on; }
    bool fullScreen() const override { return full_screen; }

    // --- display list ---
    gfx::Layer root_layer;
    bool root_requested = false;
    gfx::Layer& root() override { return root_layer; }
    void startRendering() override { rendering = true; }
    void stopRendering() override { rendering = false; }
    void requestRoot() override { root_requested = true; }
    // Deliver the root-created event if it was asked for (the loop does this
    // after the frame that asked, as a GPU framework would).
    void deliver_root();

    // --- text fields ---
    std::vector<TextField*> text_fields;
    TextField* focus = nullptr;
    void addTextField(TextField* f) override;
    void removeTextField(TextField* f) override;
    void setTextFocus(TextField* f) override { focus = f; }

    // --- store ---
    // Every store handle shares these: the live values, and what the last
    // successful flush wrote "to disk".
    std::map<std::string, std::string> store_map;
    std::map<std::string, std::string> store_disk;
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

    std::string clipboard;
    std::vector<std::string> opened_urls;
    void setClipboard(const std::string& text) override { clipboard = text; }
    bool openUrl(const std::string& url) override { opened_urls.push_back(url); return true; }

    // --- scripted input, delivered through `events` ---
    void touch_begin(int64_t id, double x, double y) { if (events.touch_begin) events.touch_begin(id, x, y); }
    void touch_move(int64_t id, double x, double y) { if (events.touch_move) events.touch_move(id, x, y); }
    void touch_end(int64_t id, double x, double y) { if (events.touch_end) events.touch_end(id, x, y); }
};
