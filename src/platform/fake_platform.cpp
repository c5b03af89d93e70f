/*
 * Runs the game's platform services in memory, so a test can set their inputs and inspect what
 * they did. Stores opened here hold references into the platform's own maps, so they must not
 * outlive it. HTTP requests are only queued for a test to answer, while TCP goes through real
 * sockets that move when poll_net() runs.
 */
#include "platform/fake_platform.hpp"
#include "platform/log_sink.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "platform/asio_net.hpp"

namespace {

// Every handle on one name works on the same two maps: the live values and
// what the last successful flush wrote "to disk".
class MemoryStore : public Store {
public:
    MemoryStore(FakePlatform& fp, std::map<std::string, std::string>& live, std::map<std::string, std::string>& disk)
        : platform_(fp), live_(live), disk_(disk) {}
    // A missing key reads as an empty string, just like a key set to one.
    std::string get(const std::string& key) const override {
        auto it = live_.find(key);
        return it == live_.end() ? std::string() : it->second;
    }
    void set(const std::string& key, const std::string& value) override { live_[key] = value; }
    bool flush() override {
        // A refused flush leaves both the disk copy and the flush count as they were.
        if (platform_.store_flush_fails) return false;
        disk_ = live_;
        platform_.store_flushes++;
        return true;
    }

private:
    FakePlatform& platform_;
    std::map<std::string, std::string>& live_;
    std::map<std::string, std::string>& disk_;
};

}  // namespace

FakePlatform::FakePlatform(uint64_t seed) : PlatformBase(seed) {}
// Defined here, where AsioNet is a complete type, because destroying `net` needs it.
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
    // Scripted values are used up first, and the base generator is not called until they run out.
    if (!scripted.empty()) {
        double v = scripted.front();
        scripted.pop_front();
        return v;
    }
    return PlatformBase::random();
}

void FakePlatform::log(const std::string& line) {
    // The record stops at 10000 lines; later ones can still be echoed.
    if (log_lines.size() < 10000) log_lines.push_back(line);
    if (log_enabled) LogSink::standardError().write(line);  // written off the frame
}

void FakePlatform::addTextField(TextField* f) {
    if (std::find(text_fields.begin(), text_fields.end(), f) == text_fields.end()) text_fields.push_back(f);
}

void FakePlatform::removeTextField(TextField* f) {
    text_fields.erase(std::remove(text_fields.begin(), text_fields.end(), f), text_fields.end());
    // Clears the focus so it can't point at a field that is gone.
    if (focus == f) focus = nullptr;
}

std::unique_ptr<Store> FakePlatform::openStore(const std::string& name) {
    if (store_fails_to_open) return nullptr;
    if (name == "game") return std::make_unique<MemoryStore>(*this, store_map, store_disk);
    // Adding other names later doesn't move a std::map entry, so these references stay valid.
    auto& other = other_stores[name];
    return std::make_unique<MemoryStore>(*this, other.first, other.second);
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
