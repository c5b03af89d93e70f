// The options of a run, as the command line and the page's address give
// them: one set of checks for both.
#include <gtest/gtest.h>

#include <string>

#include "app/options.hpp"

namespace {

// One row of the table below: an option's name, the text given for it, and whether applyOption is
// to accept it. The pointers are borrowed, so a string passed through c_str() has to outlive the
// table.
struct Case {
    const char* name;
    const char* value;
    bool taken;
};

// Runs every row on options of its own, so no row depends on what an earlier one set. Many rows
// sit in pairs on either side of a limit: port 65535 is taken and 65536 refused.
TEST(LaunchOptions, EachOptionTakesWhatItsRuleAllowsAndRefusesTheRest) {
    // 64 and 65 characters straddle the longest nick; 255 and 256 do the same for the host. They
    // are declared before the table because its rows point into them.
    const std::string long_nick(64, 'n');
    const std::string too_long_nick(65, 'n');
    const std::string long_host(255, 'h');
    const std::string too_long_host(256, 'h');
    const Case cases[] = {
        {"content-host", "example.org", true},
        {"content-host", "127.0.0.1:8080", true},
        {"content-host", "[::1]:80", true},
        {"content-host", "my_host-2.lan", true},
        {"content-host", long_host.c_str(), true},
        {"content-host", too_long_host.c_str(), false},
        {"content-host", "", false},
        {"content-host", "a b", false},
        {"content-host", "evil.org/path", false},
        {"content-host", "x@y", false},
        {"ping-port", "1", true},
        {"ping-port", "65535", true},
        {"ping-port", "0", false},
        {"ping-port", "65536", false},
        {"ping-port", "081", false},  // not a number's own form
        {"ping-port", "+81", false},
        {"ping-port", "-1", false},
        {"ping-port", "81x", false},
        {"ping-port", "", false},
        {"directory-shift", "0", true},
        {"directory-shift", "1000000", true},
        {"directory-shift", "1000001", false},
        {"seed", "0", true},
        {"seed", "18446744073709551615", true},
        {"seed", "18446744073709551616", false},  // one past 2^64 - 1
        {"seed", "0x10", false},
        {"nick", "", true},
        {"nick", long_nick.c_str(), true},
        {"nick", too_long_nick.c_str(), false},
        {"play", "offline", true},
        {"play", "online", true},
        {"play", "settings", true},
        {"play", "Online", false},
        {"play", "", false},
        {"log", "1", true},
        {"log", "0", true},
        {"log", "yes", false},
        {"size", "1280x720", true},
        {"size", "160X120", true},
        {"size", "16384x16384", true},
        {"size", "159x120", false},
        {"size", "160x119", false},
        {"size", "16385x720", false},
        {"size", "1280x", false},
        {"size", "x720", false},
        {"size", "1280*720", false},
        {"size", "01280x720", false},
        {"rating-link", "", true},
        {"rating-link", "https://example.org/rate", true},
        {"rating-link", "http://example.org/", true},
        {"rating-link", "ftp://example.org/", false},
        {"rating-link", "javascript:alert(1)", false},
        {"share-link", "https://example.org/a b", false},
        {"share-link", "", true},
        {"home-link", "https://example.org/\x7f", false},
        {"home-link", "https://example.org/", true},
        {"store-app-id", "12345", true},
        {"ads1-app-signature", "anything at all", true},
        {"fullscreen", "1", false},  // not an option of this parser
    };
    for (const Case& c : cases) {
        LaunchOptions o;
        // A copy of the untouched defaults, so the checks on a refusal need not repeat the default
        // host, port, shift or rating link.
        LaunchOptions before = o;
        // An empty result means the value was taken; otherwise the text says what the option
        // wants, and it is printed if the row fails.
        std::string wants = applyOption(o, c.name, c.value);
        EXPECT_EQ(wants.empty(), c.taken) << c.name << "=" << c.value << ": " << wants;
        if (!c.taken) {
            // A refused value changes nothing.
            EXPECT_EQ(o.game.content_host, before.game.content_host) << c.name;
            // Checked apart from the host itself: a flag set by a refused value would not show in
            // the host's text.
            EXPECT_FALSE(o.game.content_host_given) << c.name;
            EXPECT_EQ(o.game.ping_port, before.game.ping_port) << c.name;
            EXPECT_EQ(o.game.directory_shift, before.game.directory_shift) << c.name;
            // The flag tells a given seed from none, since 0 is itself a seed the table accepts.
            EXPECT_FALSE(o.seeded) << c.name;
            EXPECT_EQ(o.game.nick, "") << c.name;
            EXPECT_EQ(o.game.play, "") << c.name;
            EXPECT_FALSE(o.size_given) << c.name;
            // Catches a size stored halfway. For "160x119" the width alone is valid, so storing it
            // before the height is checked would leave 160 here instead of 1280.
            EXPECT_EQ(o.width, 1280) << c.name;
            EXPECT_EQ(o.height, 720) << c.name;
            EXPECT_EQ(o.game.rating_link, before.game.rating_link) << c.name;
        }
    }
}

// Sets every option on one object before reading any back, so an option that overwrote another's
// field would show. The values differ from one another for the same reason.
TEST(LaunchOptions, TakenValuesLandWhereTheGameReadsThem) {
    LaunchOptions o;
    EXPECT_EQ(applyOption(o, "content-host", "10.0.0.2:8080"), "");
    EXPECT_EQ(applyOption(o, "ping-port", "8081"), "");
    EXPECT_EQ(applyOption(o, "directory-shift", "7"), "");
    // The largest 64-bit unsigned value, 2^64 - 1: parsing through a signed 64-bit integer or a
    // double could not keep it exactly.
    EXPECT_EQ(applyOption(o, "seed", "18446744073709551615"), "");
    EXPECT_EQ(applyOption(o, "nick", "Ann"), "");
    EXPECT_EQ(applyOption(o, "play", "online"), "");
    EXPECT_EQ(applyOption(o, "log", "1"), "");
    // The capital X separates the sides just as a small one does, giving 800 and 600 below.
    EXPECT_EQ(applyOption(o, "size", "800X600"), "");
    EXPECT_EQ(applyOption(o, "rating-link", "https://r.example/"), "");
    EXPECT_EQ(applyOption(o, "share-link", "https://s.example/"), "");
    EXPECT_EQ(applyOption(o, "home-link", "https://h.example/"), "");
    EXPECT_EQ(applyOption(o, "store-app-id", "42"), "");
    EXPECT_EQ(applyOption(o, "ads1-app-id", "a1"), "");
    EXPECT_EQ(applyOption(o, "ads1-app-signature", "s1"), "");
    EXPECT_EQ(applyOption(o, "ads2-app-id", "a2"), "");
    EXPECT_EQ(o.game.content_host, "10.0.0.2:8080");
    EXPECT_TRUE(o.game.content_host_given);  // it overrides the stored server for this run
    EXPECT_EQ(o.game.ping_port, 8081);
    EXPECT_EQ(o.game.directory_shift, 7);
    EXPECT_TRUE(o.seeded);
    EXPECT_EQ(o.seed, 18446744073709551615ull);
    EXPECT_EQ(o.game.nick, "Ann");
    EXPECT_EQ(o.game.play, "online");
    EXPECT_TRUE(o.log);
    EXPECT_TRUE(o.size_given);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);
    EXPECT_EQ(o.game.rating_link, "https://r.example/");
    EXPECT_EQ(o.game.share_link, "https://s.example/");
    EXPECT_EQ(o.game.home_link, "https://h.example/");
    EXPECT_EQ(o.game.store_app_id, "42");
    EXPECT_EQ(o.game.ads1_app_id, "a1");
    EXPECT_EQ(o.game.ads1_app_signature, "s1");
    EXPECT_EQ(o.game.ads2_app_id, "a2");
    // Applied to the same object, where log is already on, so this shows that "0" switches it off
    // rather than being ignored.
    EXPECT_EQ(applyOption(o, "log", "0"), "");
    EXPECT_FALSE(o.log);
    EXPECT_EQ(applyOption(o, "rating-link", ""), "");  // none: no rating is asked for
    EXPECT_EQ(o.game.rating_link, "");
}

// Compares the whole text, so rewording a message in the parser means changing it here too. One
// object serves all four calls, as each value is refused.
TEST(LaunchOptions, ARefusalSaysWhatTheOptionWants) {
    LaunchOptions o;
    EXPECT_EQ(applyOption(o, "content-host", "a/b"), "HOST or HOST:PORT");
    EXPECT_EQ(applyOption(o, "ping-port", "0"), "a port from 1 to 65535");
    EXPECT_EQ(applyOption(o, "play", "later"), "offline, online or settings");
    // "x" has no scheme in front, which is what the link options insist on unless the value is
    // empty.
    EXPECT_EQ(applyOption(o, "share-link", "x"), "an http:// or https:// address");
}

}  // namespace
