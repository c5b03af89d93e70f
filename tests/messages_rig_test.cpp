// The messages fuzzer's game, reused for every input: an input played after
// any other leaves the world exactly as it does on a game just built.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "messages_driver.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The committed seeds (snakes in three protocol versions, food and prey, the
// status messages, a short set-up and ends of game), and inputs that leave
// behind what a seed does not: a victory being typed, another arena and
// growth table, a lagging stream with frames beyond the cap.
std::vector<std::pair<std::string, Bytes>> inputs() {
    std::vector<std::pair<std::string, Bytes>> v;
    for (const auto& e : std::filesystem::directory_iterator(KRIDDLE_SOURCE_DIR "/fuzz/corpus/messages"))
        v.emplace_back(e.path().filename().string(), readFile(e.path()));
    std::sort(v.begin(), v.end());
    v.emplace_back("victory", Bytes{5, 1, 4, 0, 0, 'v', 1, 0, 0, 0, 5, 0, 0, 'h', 0, 1, 0});
    v.emplace_back("other arena",
                   Bytes{3, 0, 26, 0, 0, 'a', 0, 32, 0, 0, 100, 1, 0, 0, 0, 40, 1, 100, 0, 40, 3, 0, 0, 30, 0, 20,
                         1, 100, 4, 0, 0});
    Bytes lag{7, 2};
    for (int i = 0; i < 40; ++i) lag.push_back(0);
    v.emplace_back("lagging", lag);
    // Two set-up messages of other point counts: the second table is built
    // over the first (the one the rig may have lent the game).
    v.emplace_back("two tables", Bytes{3, 0, 8, 0, 0, 'a', 0, 32, 0, 0, 100, 8, 0, 0, 'a', 0, 32, 0, 0, 57, 0});
    return v;
}

TEST(MessagesRig, AnInputAfterAnyOtherLeavesTheSameWorld) {
    auto all = inputs();
    ASSERT_GE(all.size(), 9u);
    MessagesRig rig;
    std::vector<std::string> first;  // each input's world on the one game, played in turn
    for (const auto& [name, bytes] : all) {
        rig.play(bytes.data(), bytes.size());
        first.push_back(worldDigest(rig.g.m));
        rig.reset();
    }
    // The inputs leave worlds of their own: the comparisons below can tell them apart.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(std::unique(first.begin(), first.end()) - first.begin(), static_cast<std::ptrdiff_t>(all.size()));
    // The game just built, input by input, against the same game after every
    // other input.
    for (size_t a = 0; a < all.size(); ++a) {
        MessagesRig fresh;
        fresh.play(all[a].second.data(), all[a].second.size());
        std::string want = worldDigest(fresh.g.m);
        for (size_t b = 0; b < all.size(); ++b) {
            SCOPED_TRACE(all[b].first + " then " + all[a].first);
            rig.run(all[b].second.data(), all[b].second.size());
            rig.play(all[a].second.data(), all[a].second.size());
            EXPECT_EQ(worldDigest(rig.g.m), want);
            rig.reset();
        }
    }
}

}  // namespace
