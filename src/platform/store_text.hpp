// The settings text every store keeps: one flat JSON object of text values.
// Reading keeps what a damaged text still holds (the pairs before a cut or a
// stray character, values that are valid UTF-8); writing replaces bytes that
// are not UTF-8 rather than failing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.hpp"

struct StoreText {
    std::map<std::string, std::string> values;
    // Values kept as their JSON text, to be written back as they were: those
    // the game cannot use (true, false, null, lists, objects, as a newer
    // version may write) and numbers (their text is also in `values`).
    std::map<std::string, std::string> raw;
    std::vector<std::string> dropped;  // keys whose text held bytes that are not UTF-8
    bool object = false;               // the text starts with an object
    bool broken = false;               // a fault stopped the reading
};

StoreText readStoreText(const std::string& text);
// indent < 0: one line; otherwise pretty, ending in a newline. A key in
// `raw` is written as its kept JSON text.
std::string writeStoreText(const std::map<std::string, std::string>& values, int indent,
                           const std::map<std::string, std::string>& raw = {});

// A store whose values live in a map, written whole by flush().
class MapStore : public Store {
public:
    std::string get(const std::string& key) const override {
        auto it = values_.find(key);
        return it == values_.end() ? std::string() : it->second;
    }
    void set(const std::string& key, const std::string& value) override {
        // A value the game writes replaces the one kept as it was.
        auto it = values_.find(key);
        if (it == values_.end() || it->second != value) raw_.erase(key);
        values_[key] = value;
    }

protected:
    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> raw_;  // written back as they were read
};
