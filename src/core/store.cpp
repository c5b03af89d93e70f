// The local settings store: reads, delayed writes and canonical numbers.
#include "core/settings_store.hpp"

#include <charconv>

#include "core/clock.hpp"

bool parseCanonicalInt(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    int64_t v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e) return false;
    // Only the text the number converts back to: no "+", "07", "-0".
    if (std::to_string(v) != text) return false;
    out = v;
    return true;
}

std::string SettingsStore::get(const std::string& key) {
    if (!store_) return "";
    return store_->get(key);  // "" when missing; the store holds texts only
}

void SettingsStore::set(const std::string& key, const std::string& value) {
    if (!store_) return;
    store_->set(key, value);
    if (first_change_ == -1) first_change_ = platform_.now();
}

int64_t SettingsStore::getInt(const std::string& key, int64_t fallback, int64_t lo, int64_t hi) {
    int64_t v = 0;
    if (!parseCanonicalInt(get(key), v) || v < lo || v > hi) return fallback;
    return v;
}

void SettingsStore::flush() {
    if (first_change_ == -1 || clock_.frame_time - first_change_ <= 1000) return;
    if (store_ && !store_->flush()) {
        // The values stay in memory; try again a second from now.
        platform_.log("store: writing to disk failed; will retry");
        first_change_ = clock_.frame_time;
        return;
    }
    first_change_ = -1;
}

bool SettingsStore::flushNow() {
    if (!store_ || first_change_ == -1) return true;
    return store_->flush();
}
