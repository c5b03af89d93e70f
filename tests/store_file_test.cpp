// The settings file on disk when it has been damaged or hand-edited: every
// value that can still be read is kept, and a file that was not read whole is
// moved aside (as game.json.bad) before a new one is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_store.hpp"
#include "platform/store_text.hpp"

namespace {

// A temporary directory that lives as long as the object, so every test case starts without files
// left by another.
struct Dir {
    std::string path;
    Dir() {
        // mkdtemp replaces the X's in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kriddle-store-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~Dir() {
        // An empty path means mkdtemp failed and there is nothing to remove.
        if (path.empty()) return;
        std::string cmd = "rm -rf '" + path + "'";
        (void)std::system(cmd.c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Binary mode keeps the bytes as given, which the later byte-for-byte comparison relies on. The
// stream closes on return, so the text is written out before a store opens the file.
void put(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so presence is
// checked separately with exists().
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

using Values = std::map<std::string, std::string>;

TEST(StoreFile, WhatSurvivesADamagedFile) {
    struct Case {
        const char* what;
        std::string text;
        Values kept;     // read back; every other key reads ""
        bool set_aside;  // moved to game.json.bad at the first write
    };
    const std::string big_pad(2u << 20, ' ');  // 2 MiB of blanks: over the old 1 MiB cap
    const Case cases[] = {
        {"hand-edited numbers", R"({"best_score": 120, "control_mode": 1, "snakercv": "7"})",
         {{"best_score", "120"}, {"control_mode", "1"}, {"snakercv", "7"}}, false},
        {"a number that is not whole keeps its own text", R"({"best_score": 12.5, "x": -3})",
         {{"best_score", "12.5"}, {"x", "-3"}}, false},
        {"true, false, null, lists and objects hold no setting",
         R"({"a": true, "b": null, "c": [1, "x"], "d": {"e": "f"}, "g": "h"})", {{"g", "h"}}, false},
        {"one value with bytes that are not UTF-8",
         "{\"nick\": \"ab\xff\xfe\", \"best_score\": \"55\", \"snakercv\": \"3\"}",
         {{"best_score", "55"}, {"snakercv", "3"}}, true},
        {"an overlong encoding and a lone surrogate",
         "{\"a\": \"\xc0\xaf\", \"b\": \"\xed\xa0\x80\", \"c\": \"\xc3\xa9\"}", {{"c", "\xc3\xa9"}}, true},
        {"nested deeper than a settings file needs",
         "{\"best_score\": \"41\", \"deep\": " + std::string(40, '[') + std::string(40, ']') + "}",
         {{"best_score", "41"}}, true},
        {"cut off in the middle", R"({"best_score": "99", "control_mode": "3", "snak)",
         {{"best_score", "99"}, {"control_mode", "3"}}, true},
        {"a stray character after two values", R"({"best_score": "98", "flipped_controls": "yes" ! "x": "y"})",
         {{"best_score", "98"}, {"flipped_controls", "yes"}}, true},
        {"not an object at all", R"(["best_score", "5"])", {}, true},
        {"not JSON", "best_score=5\n", {}, true},
        {"empty", "", {}, false},
        {"larger than 1 MiB, under 16 MiB", "{\"best_score\": \"77\"" + big_pad + "}", {{"best_score", "77"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dir d;
        put(d.file("game.json"), c.text);
        std::vector<std::string> log;
        auto s = openFileStore(d.path, "game", nullptr, [&](const std::string& l) { log.push_back(l); });
        ASSERT_TRUE(s);
        for (auto& [k, v] : c.kept) EXPECT_EQ(s->get(k), v) << k;
        for (const char* k : {"best_score", "control_mode", "snakercv", "nick", "a", "b", "c", "d", "e", "g", "x"})
            if (!c.kept.count(k)) EXPECT_EQ(s->get(k), "") << k;

        s->set("stgalertdone", "2");
        ASSERT_TRUE(s->flush());
        EXPECT_EQ(exists(d.file("game.json.bad")), c.set_aside);
        if (c.set_aside) {
            EXPECT_EQ(slurp(d.file("game.json.bad")), c.text);  // as it was, byte for byte
            EXPECT_NE(std::find(log.begin(), log.end(),
                                "store: " + d.file("game.json") + " could not be read; kept as " +
                                    d.file("game.json.bad")),
                      log.end());
        }
        // The new file holds what was kept and the new value.
        auto again = openFileStore(d.path, "game");
        for (auto& [k, v] : c.kept) EXPECT_EQ(again->get(k), v) << k;
        EXPECT_EQ(again->get("stgalertdone"), "2");
    }
}

// A run of this version keeps what a newer one wrote: keys it does not know
// and values of a type it cannot use are written back as they were, and a
// value the game sets replaces its old one. Nothing is dropped, so nothing
// is set aside.
TEST(StoreFile, KeysAndValuesItCannotUseStayAsTheyWere) {
    Dir d;
    const std::string text =
        R"({"extra": {"a": [1, 2]}, "flipped_controls": true, "control_mode": 1, "best_score": 120, "snakercv": "7",)"
        R"( "gone": null})";
    put(d.file("game.json"), text);
    auto s = openFileStore(d.path, "game");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get("flipped_controls"), "");  // not a text: unusable, so the default applies
    EXPECT_EQ(s->get("control_mode"), "1");
    s->set("best_score", "130");
    s->set("snakercv", "7");
    s->set("stgalertdone", "2");
    ASSERT_TRUE(s->flush());
    EXPECT_FALSE(exists(d.file("game.json.bad")));
    StoreText back = readStoreText(slurp(d.file("game.json")));
    EXPECT_EQ(back.raw, (Values{{"extra", R"({"a":[1,2]})"}, {"flipped_controls", "true"}, {"control_mode", "1"},
                                {"gone", "null"}}));
    EXPECT_EQ(back.values, (Values{{"best_score", "130"}, {"control_mode", "1"}, {"snakercv", "7"}, {"stgalertdone", "2"}}));
    // A value the game sets over a kept one replaces it.
    auto again = openFileStore(d.path, "game");
    again->set("flipped_controls", "yes");
    ASSERT_TRUE(again->flush());
    back = readStoreText(slurp(d.file("game.json")));
    EXPECT_EQ(back.values.at("flipped_controls"), "yes");
    EXPECT_EQ(back.raw.count("flipped_controls"), 0u);
    EXPECT_EQ(back.raw.at("extra"), R"({"a":[1,2]})");
}

TEST(StoreFile, AFileThatCannotBeReadIsNeverWrittenOver) {
    // Over 16 MiB: not read at all, moved aside over an older .bad, then written.
    Dir d;
    put(d.file("game.json.bad"), "an older one");
    // The JSON itself is well formed and, at 19 bytes plus kMaxStoreFile blanks, just over the
    // limit, so the empty read below can only come from its size.
    std::string huge = "{\"best_score\": \"5\"" + std::string(kMaxStoreFile, ' ') + "}";
    put(d.file("game.json"), huge);
    auto s = openFileStore(d.path, "game");
    EXPECT_EQ(s->get("best_score"), "");
    s->set("control_mode", "1");
    ASSERT_TRUE(s->flush());
    // The older .bad held 12 bytes, so a matching size shows it was replaced.
    EXPECT_EQ(slurp(d.file("game.json.bad")).size(), huge.size());
    EXPECT_EQ(openFileStore(d.path, "game")->get("control_mode"), "1");

    // When it cannot be moved aside, nothing is written.
    struct NoRename : FileOps {
        // Only a target ending in ".bad" is refused; other renames go to the real operation, so
        // the failed flush comes from the move aside. The length test keeps size() - 4 from
        // wrapping around on short names.
        bool renameOver(const std::string& from, const std::string& to) override {
            if (to.size() > 4 && to.compare(to.size() - 4, 4, ".bad") == 0) return false;
            return FileOps::renameOver(from, to);
        }
    };
    Dir e;
    // Reading breaks at "oops", after one complete value: best_score is available, yet the file
    // counts as not read whole.
    put(e.file("game.json"), "{\"best_score\": \"1\", oops");
    std::vector<std::string> log;
    // The callback holds a reference to log, which is declared first and so outlives the store.
    auto t = openFileStore(e.path, "game", std::make_shared<NoRename>(), [&](const std::string& l) { log.push_back(l); });
    EXPECT_EQ(t->get("best_score"), "1");
    t->set("best_score", "2");
    EXPECT_FALSE(t->flush());
    // The old text must survive in place, since no copy of it exists elsewhere.
    EXPECT_EQ(slurp(e.file("game.json")), "{\"best_score\": \"1\", oops");
    EXPECT_NE(std::find(log.begin(), log.end(), "store: could not move " + e.file("game.json") + " aside; not written"),
              log.end());
}

}  // namespace
