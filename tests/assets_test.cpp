// The files in assets/ that the game carries: checked as they are on disk, so
// a regenerated or hand-edited file that the game would mis-split or mis-draw
// fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::string readAsset(const std::string& name) {
    std::ifstream in(std::string(KRIDDLE_SOURCE_DIR) + "/assets/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open assets/" << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits at every backquote, keeping empty pieces, as the game splits the
// bot-name text at start-up.
std::vector<std::string> splitAtBackquotes(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '`') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// A name shown as it is, with any byte outside the printable range as \xNN.
std::string shown(const std::string& s) {
    std::ostringstream o;
    for (unsigned char c : s) {
        if (c >= 32 && c <= 126) {
            o << c;
        } else {
            o << "\\x" << std::hex << static_cast<int>(c) << std::dec;
        }
    }
    return o.str();
}

class BotNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { names = new std::vector<std::string>(splitAtBackquotes(readAsset("bot_names.txt"))); }
    static void TearDownTestSuite() {
        delete names;
        names = nullptr;
    }
    static std::vector<std::string>* names;
};
std::vector<std::string>* BotNames::names = nullptr;

TEST_F(BotNames, TextHoldsAboutTwentyFourHundredNames) {
    EXPECT_GE(names->size(), 2300u);
    EXPECT_LE(names->size(), 2500u);
}

// Each name is drawn above its bot and on the leaderboard: 1 to 48 characters
// the bitmap font has (codes 32..126), never the separator, no blank at
// either end (an empty piece means a doubled, leading or trailing backquote;
// a newline at the end of the file shows up as \xa in the last name).
TEST_F(BotNames, EveryNameIsOneTo48PrintableCharactersWithoutOuterBlanks) {
    size_t longest = 0;
    for (size_t i = 0; i < names->size(); ++i) {
        const std::string& n = (*names)[i];
        longest = std::max(longest, n.size());
        EXPECT_GE(n.size(), 1u) << "name " << i << " is empty";
        EXPECT_LE(n.size(), 48u) << "name " << i << ": " << shown(n);
        for (unsigned char c : n) {
            EXPECT_TRUE(c >= 32 && c <= 126 && c != '`') << "name " << i << ": " << shown(n);
        }
        if (!n.empty()) {
            EXPECT_NE(n.front(), ' ') << "name " << i << ": \"" << shown(n) << "\"";
            EXPECT_NE(n.back(), ' ') << "name " << i << ": \"" << shown(n) << "\"";
        }
    }
    // Some names are longer than the 24 characters a player may type, so the
    // leaderboard's cut at its column width also happens offline.
    EXPECT_GT(longest, 24u);
}

TEST_F(BotNames, NoNameAppearsTwice) {
    std::unordered_map<std::string, size_t> first;
    for (size_t i = 0; i < names->size(); ++i) {
        auto [it, fresh] = first.emplace((*names)[i], i);
        EXPECT_TRUE(fresh) << "name " << i << " repeats name " << it->second << ": " << shown((*names)[i]);
    }
}

}  // namespace
