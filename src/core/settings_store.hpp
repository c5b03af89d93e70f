// The local settings store: texts under keys, read at once, written to disk a
// second after the first change (the frame loop calls flush).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.hpp"

struct Clock;

class SettingsStore {
public:
    SettingsStore(Platform& platform, const Clock& clock) : platform_(platform), clock_(clock) {}
    void open(std::unique_ptr<Store> store) { store_ = std::move(store); }
    bool isOpen() const { return store_ != nullptr; }
    Store* backing() { return store_.get(); }

    std::string get(const std::string& key);  // "" when missing or when no store opened
    void set(const std::string& key, const std::string& value);
    // The number stored under `key` when its text is canonical and within
    // [lo, hi]; `fallback` otherwise.
    int64_t getInt(const std::string& key, int64_t fallback, int64_t lo = INT64_MIN, int64_t hi = INT64_MAX);
    void flush();  // the delayed write, once a second has passed since the first change
    double firstChangeTime() const { return first_change_; }  // ms; -1 when nothing is waiting
    void restoreFirstChange(double t) { first_change_ = t; }    // for replaying a saved state
    // At exit: what is waiting is written now; false when the write failed.
    bool flushNow();

private:
    Platform& platform_;
    const Clock& clock_;
    std::unique_ptr<Store> store_;  // absent when opening failed
    double first_change_ = -1;      // first write since the last flush, ms; -1 when clean
};

// The canonical decimal text of a whole number: "0", "7", "-12". `text`
// parses only when it is exactly that text for its own number.
bool parseCanonicalInt(const std::string& text, int64_t& out);
