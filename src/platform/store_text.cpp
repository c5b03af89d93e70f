#include "platform/store_text.hpp"

#include <nlohmann/json.hpp>

namespace {

// Stands in for every byte that is not part of valid UTF-8, so that the rest
// of the file still parses; a value holding it is dropped. A noncharacter:
// no settings value holds one.
constexpr const char* kBadByte = "\xEF\xB7\x90";  // U+FDD0
constexpr int kMaxDepth = 32;  // lists and objects in lists and objects

size_t utf8Length(const std::string& s, size_t i) {
    auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
    unsigned c = b(i);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned c1 = b(i + 1);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;  // overlong, surrogate
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned c1 = b(i + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;  // overlong, past U+10FFFF
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

std::string cleanUtf8(const std::string& s, bool& changed) {
    std::string out;
    out.reserve(s.size());
    size_t kept = 0;  // the sound bytes from here on are copied in one go
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t n = utf8Length(s, i);
        if (n != 0) {
            i += n;
            continue;
        }
        out.append(s, kept, i - kept);
        out += kBadByte;
        changed = true;
        kept = ++i;
    }
    out.append(s, kept, std::string::npos);
    return out;
}

// Reads the top-level pairs of a JSON object up to the first fault: what
// came before a cut or a stray character is kept. Texts are taken as they
// are, numbers as their canonical text; true, false, null, lists and
// objects hold no setting.
struct TopLevel : nlohmann::json_sax<nlohmann::json>, StoreText {
    int depth = 0;
    std::string key_;

    void put(const std::string& v) {
        if (depth != 1) return;
        if (key_.find(kBadByte) != std::string::npos || v.find(kBadByte) != std::string::npos) {
            dropped.push_back(key_);
            return;
        }
        values[key_] = v;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t v) override { put(std::to_string(v)); return true; }
    bool number_unsigned(number_unsigned_t v) override { put(std::to_string(v)); return true; }
    bool number_float(number_float_t v, const string_t&) override { put(nlohmann::json(v).dump()); return true; }
    bool string(string_t& v) override { put(v); return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        if (depth == 0) object = true;
        ++depth;
        return object;
    }
    bool end_object() override { --depth; return true; }
    bool start_array(std::size_t) override {
        if (depth == 0) return false;
        ++depth;
        return true;
    }
    bool end_array() override { --depth; return true; }
    bool key(string_t& k) override {
        if (depth == 1) key_ = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        broken = true;
        return false;
    }
};

}  // namespace

StoreText readStoreText(const std::string& text) {
    bool changed = false;
    std::string clean = cleanUtf8(text, changed);
    // A whole object: every pair is kept, the ones the game cannot read as
    // they were.
    // they were; nested no deeper than any settings file needs.
    bool deep = false;
    auto shallow = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > kMaxDepth) deep = true;
        return !deep;
    };
    nlohmann::json j = nlohmann::json::parse(clean, shallow, false);
    if (!deep && !j.is_discarded() && j.is_object()) {
        StoreText st;
        st.object = true;
        for (auto& [k, v] : j.items()) {
            std::string dumped = v.is_string() ? std::string() : v.dump();
            bool bad = k.find(kBadByte) != std::string::npos || dumped.find(kBadByte) != std::string::npos ||
                       (v.is_string() && v.get_ref<const std::string&>().find(kBadByte) != std::string::npos);
            if (bad) {  // bytes that are not text: nothing can keep them
                st.dropped.push_back(k);
                continue;
            }
            if (v.is_string()) {
                st.values[k] = v.get<std::string>();
                continue;
            }
            if (v.is_number()) st.values[k] = dumped;  // numbers are read as their canonical text
            st.raw[k] = dumped;
        }
        return st;
    }
    // Damaged: what came before the fault.
    TopLevel top;
    nlohmann::json::sax_parse(clean, &top);
    if (deep) top.broken = true;  // what is nested too deep cannot be kept
    return std::move(static_cast<StoreText&>(top));
}

std::string writeStoreText(const std::map<std::string, std::string>& values, int indent,
                           const std::map<std::string, std::string>& raw) {
    nlohmann::json j = nlohmann::json::object();
    for (auto& [k, v] : values) j[k] = v;
    for (auto& [k, v] : raw) {
        nlohmann::json r = nlohmann::json::parse(v, nullptr, false);
        if (!r.is_discarded()) j[k] = std::move(r);
    }
    std::string text = j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    if (indent >= 0) text += "\n";
    return text;
}
