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
    std::vector<std::string> dropped;  // keys whose text held bytes that are not UTF-8
    bool object = false;               // the text starts with an object
    bool broken = false;               // a fault stopped the reading
};

StoreText readStoreText(const std::string& text);
// indent < 0: one line; otherwise pretty, ending in a newline.
std::string writeStoreText(const std::map<std::string, std::string>& values, int indent);

// A store whose values live in a map, written whole by flush().
class MapStore : public Store {
public:
    std::string get(const std::string& key) const override {
        auto it = values_.find(key);
        return it == values_.end() ? std::string() : it->second;
    }
    void set(const std::string& key, const std::string& value) override { values_[key] = value; }

protected:
    std::map<std::string, std::string> values_;
};
