/*
 * Turns one option's text into a field of LaunchOptions, or into a phrase saying what was wanted.
 * applyOption picks a branch by name, and the branch checks the text before it stores anything.
 * The number helpers stack: size relies on whole, whole on decimal, and each writes its results
 * only on success, so a refused value leaves the earlier setting in place.
 */
#include "app/options.hpp"

#include <cctype>
#include <charconv>

namespace {

// Decimal digits only, in the number's own form (no sign, no leading
// zero), as many as the type holds.
template <class T>
bool decimal(const std::string& s, T& out) {
    // Twenty digits is the length of the largest uint64_t; "0" passes, "007" does not.
    if (s.empty() || s.size() > 20 || (s[0] == '0' && s.size() > 1)) return false;
    // Needed because from_chars accepts a minus sign for signed types.
    for (char c : s)
        if (c < '0' || c > '9') return false;
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Twenty digits can still overflow: 18446744073709551616 gets this far and fails here through
    // ec.
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    out = v;
    return true;
}

bool whole(const std::string& s, int64_t lo, int64_t hi, int& out) {
    int64_t v = 0;
    if (!decimal(s, v) || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

bool size(const std::string& s, int& w, int& h) {
    size_t x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    int a = 0, b = 0;
    // Splits at the first x, so "1280x720x2" leaves "720x2" as the height, which decimal refuses.
    // The locals keep a good width from being stored beside a bad height.
    if (!whole(s.substr(0, x), 160, 16384, a) || !whole(s.substr(x + 1), 120, 16384, b)) return false;
    w = a;
    h = b;
    return true;
}

}  // namespace

bool validHost(const std::string& s) {
    if (s.empty() || s.size() > 255) return false;
    // Unsigned, because isalnum is undefined for negative char values.
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_')) return false;
    return true;
}

bool webLink(const std::string& s) {
    if (s.size() > 2048) return false;
    for (unsigned char c : s)
        if (c <= 32 || c >= 127) return false;
    return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0;
}

std::string applyOption(LaunchOptions& o, const std::string& name, const std::string& value) {
    AppOptions& g = o.game;
    if (name == "content-host") {
        if (!validHost(value)) return "HOST or HOST:PORT";
        g.content_host = value;
        g.content_host_given = true;
    } else if (name == "ping-port") {
        if (!whole(value, 1, 65535, g.ping_port)) return "a port from 1 to 65535";
    } else if (name == "directory-shift") {
        if (!whole(value, 0, 1000000, g.directory_shift)) return "a whole number from 0 to 1000000";
    } else if (name == "seed") {
        // Calls decimal directly, since whole's int64_t cannot hold the upper half of the seed's
        // range.
        if (!decimal(value, o.seed)) return "a whole number from 0 to 18446744073709551615";
        o.seeded = true;
    } else if (name == "nick") {
        if (value.size() > 64) return "at most 64 characters";
        g.nick = value;
    } else if (name == "play") {
        if (value != "offline" && value != "online" && value != "settings") return "offline, online or settings";
        g.play = value;
    } else if (name == "log") {
        if (value != "1" && value != "0") return "1 or 0";
        o.log = value == "1";
    } else if (name == "size") {
        if (!size(value, o.width, o.height)) return "WxH, for example 1280x720 (from 160x120 to 16384x16384)";
        o.size_given = true;
    } else if (name == "rating-link" || name == "share-link" || name == "home-link") {
        if (!value.empty() && !webLink(value)) return "an http:// or https:// address";  // empty: none
        (name == "rating-link" ? g.rating_link : name == "share-link" ? g.share_link : g.home_link) = value;
    } else if (name == "store-app-id") {
        g.store_app_id = value;
    } else if (name == "ads1-app-id") {
        g.ads1_app_id = value;
    } else if (name == "ads1-app-signature") {
        g.ads1_app_signature = value;
    } else if (name == "ads2-app-id") {
        g.ads2_app_id = value;
    } else {
        return "a known option";
    }
    return "";
}
