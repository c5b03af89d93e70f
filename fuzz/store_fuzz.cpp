// Any bytes as the settings file: read, written back, read again. Never a
// crash; the file the flush wrote holds the values the first read kept (all
// of a file that is sound JSON); a file the store wrote reads back clean,
// with the same values, and writes out the same bytes.
//
// Input: the whole file.
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/main.hpp"
#include "platform/file_store.hpp"

namespace {

// Files in memory: the store's reads and writes, without a disk.
struct MemFiles : FileOps {
    std::map<std::string, std::string> files;
    bool makeDirs(const std::string&) override { return true; }
    bool readAll(const std::string& path, std::string& out) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        out = it->second;
        return true;
    }
    bool writeSynced(const std::string& path, const std::string& data) override {
        files[path] = data;
        return true;
    }
    bool renameOver(const std::string& from, const std::string& to) override {
        auto it = files.find(from);
        if (it == files.end()) return false;
        files[to] = std::move(it->second);
        files.erase(it);
        return true;
    }
    void removeFile(const std::string& path) override { files.erase(path); }
    bool writable(const std::string&) override { return true; }
    bool exists(const std::string& path) override { return files.count(path) != 0; }
};

const std::string kPath = "/data/game.json";

void require(bool ok) {
    if (!ok) std::abort();
}

// A file read as sound JSON without building it: for an object, each top
// level key's last value, as its text when that is a text or a whole number,
// as nothing when it is anything else.
struct TopLevelOf : nlohmann::json_sax<nlohmann::json> {
    std::map<std::string, std::optional<std::string>> values;
    bool object = false;
    int depth = 0;
    std::string key_;

    void put(std::optional<std::string> v) {
        if (object && depth == 1) values[key_] = std::move(v);
    }
    bool null() override { return put({}), true; }
    bool boolean(bool) override { return put({}), true; }
    bool number_integer(number_integer_t v) override { return put(std::to_string(v)), true; }
    bool number_unsigned(number_unsigned_t v) override { return put(std::to_string(v)), true; }
    bool number_float(number_float_t, const string_t&) override { return put({}), true; }
    bool string(string_t& v) override { return put(v), true; }
    bool binary(binary_t&) override { return put({}), true; }
    bool start_object(std::size_t) override {
        if (depth == 0) object = true;
        put({});
        ++depth;
        return true;
    }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override {
        put({});
        ++depth;
        return true;
    }
    bool end_array() override { return --depth, true; }
    bool key(string_t& k) override {
        if (depth == 1) key_ = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// The pairs of a file the store wrote: one object of texts, nothing else.
std::map<std::string, std::string> pairsOf(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    require(j.is_object());
    std::map<std::string, std::string> out;
    for (auto& [k, v] : j.items()) {
        // Texts and whole numbers are what the game reads; a value it cannot
        // use (a list, an object, null...) is written back as it was read.
        if (v.is_string()) out[k] = v.get<std::string>();
        else if (v.is_number_integer()) out[k] = v.dump();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto ops = std::make_shared<MemFiles>();
    ops->files[kPath].assign(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> said;
    auto log = [&said](const std::string& s) { said.push_back(s); };

    auto first = openFileStore("/data", "game", ops, log);
    require(first != nullptr);
    // The game's own reading of a number: only a canonical text is one.
    for (const char* key : {"best_score", "control_mode", "skin", "flipped_controls"}) {
        int64_t v = 0;
        if (parseCanonicalInt(first->get(key), v)) require(std::to_string(v) == first->get(key));
    }
    require(first->flush());
    auto it = ops->files.find(kPath);
    require(it != ops->files.end());
    const std::string written = it->second;
    auto pairs = pairsOf(written);
    for (const auto& [k, v] : pairs) require(first->get(k) == v);
    // A file that is a sound settings file on its own is kept whole: each
    // text and whole number at its top level is written back as it was
    // (the last of a repeated key; the one noncharacter the store uses to
    // stand in for bytes that are not text marks a value it drops).
    TopLevelOf strict;
    if (nlohmann::json::sax_parse(data, data + size, &strict) && strict.object) {
        const std::string bad = "\xEF\xB7\x90";
        for (auto& [k, v] : strict.values) {
            if (!v) continue;
            const std::string& want = *v;
            if (k.find(bad) != std::string::npos || want.find(bad) != std::string::npos) continue;
            auto at = pairs.find(k);
            require(at != pairs.end() && at->second == want);
        }
    }

    // What the store wrote, read again: clean, the same values, the same bytes.
    said.clear();
    auto again = openFileStore("/data", "game", ops, log);
    require(again != nullptr);
    require(said.empty());
    for (const auto& [k, v] : pairs) require(again->get(k) == v);
    require(again->flush());
    require(ops->files[kPath] == written);
    return 0;
}
