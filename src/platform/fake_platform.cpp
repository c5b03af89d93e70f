#include "platform/fake_platform.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "platform/asio_net.hpp"

namespace {

class MemStore : public Store {
public:
    explicit MemStore(FakePlatform& fp) : fp_(fp) {}
    std::string get(const std::string& key) const override {
        auto it = fp_.store_map.find(key);
        return it == fp_.store_map.end() ? std::string() : it->second;
    }
    void set(const std::string& key, const std::string& value) override { fp_.store_map[key] = value; }
    bool flush() override {
        if (fp_.store_flush_fails) return false;
        fp_.store_disk = fp_.store_map;
        fp_.store_flushes++;
        return true;
    }

private:
    FakePlatform& fp_;
};

}  // namespace

FakePlatform::FakePlatform(uint64_t seed) : rng(seed) {}
FakePlatform::~FakePlatform() = default;

double FakePlatform::now() {
    if (!real_clock) return now_ms;
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void FakePlatform::queue_random(std::vector<double> values) {
    for (double v : values) scripted.push_back(v);
}

double FakePlatform::random() {
    if (!scripted.empty()) {
        double v = scripted.front();
        scripted.pop_front();
        return v;
    }
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

void FakePlatform::log(const std::string& line) {
    if (log_lines.size() < 10000) log_lines.push_back(line);
    if (log_enabled) std::cerr << line << '\n';
}

int FakePlatform::setTimeout(double ms, std::function<void()> fn) {
    int id = next_timer_id++;
    timers.push_back({id, now() + ms, std::move(fn)});
    return id;
}

void FakePlatform::clearTimeout(int id) {
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; }),
                 timers.end());
}

void FakePlatform::run_due() {
    for (;;) {
        double t = now();
        auto it = std::min_element(timers.begin(), timers.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (it == timers.end() || it->due > t) return;
        auto fn = std::move(it->fn);
        timers.erase(it);
        if (fn) fn();
    }
}

void FakePlatform::deliver_root() {
    if (!root_requested) return;
    root_requested = false;
    if (events.root_created) events.root_created();
}

void FakePlatform::addTextField(TextField* f) {
    if (std::find(text_fields.begin(), text_fields.end(), f) == text_fields.end()) text_fields.push_back(f);
}

void FakePlatform::removeTextField(TextField* f) {
    text_fields.erase(std::remove(text_fields.begin(), text_fields.end(), f), text_fields.end());
    if (focus == f) focus = nullptr;
}

std::unique_ptr<Store> FakePlatform::openStore(const std::string&) {
    if (store_fails_to_open) return nullptr;
    return std::make_unique<MemStore>(*this);
}

std::unique_ptr<TcpSocket> FakePlatform::newSocket() {
    if (!net) net = std::make_unique<AsioNet>();
    return net->newSocket();
}

void FakePlatform::poll_net() {
    if (net) net->poll();
}

void FakePlatform::httpGet(const std::string& url, std::function<void(const HttpReply&)> done) {
    http_requests.push_back({url, std::move(done)});
}

void FakePlatform::useDesktopServices(const std::string& rating_link) {
    rate_prompt = std::make_unique<DesktopRatePrompt>(*this, rating_link);
    interstitial_ads = std::make_unique<DesktopInterstitialAds>(*this);
    playable_ads = std::make_unique<DesktopPlayableAds>(*this);
    share_sheet = std::make_unique<DesktopShareSheet>(*this);
}
