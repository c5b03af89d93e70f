// The local settings store: reads, delayed writes and canonical numbers.
#include <charconv>

#include "core/main.hpp"

bool parseCanonicalInt(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    int64_t v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e) return false;
    // Only the text the number converts back to: no "+", "07", "-0".
    if (std::to_string(v) != text) return false;
    out = v;
    return true;
}

std::string Main::getSo(const std::string& key) {
    if (!sso) return "";
    return sso->get(key);  // "" when missing; the store holds texts only
}

void Main::setSo(const std::string& key, const std::string& value) {
    if (!sso) return;
    sso->set(key, value);
    if (sso_lsmtm == -1) sso_lsmtm = plat->now();
}

int64_t Main::getSoInt(const std::string& key, int64_t fallback, int64_t lo, int64_t hi) {
    int64_t v = 0;
    if (!parseCanonicalInt(getSo(key), v) || v < lo || v > hi) return fallback;
    return v;
}

void Main::flushStore() {
    if (sso_lsmtm == -1 || ctm - sso_lsmtm <= 1000) return;
    if (sso && !sso->flush()) {
        // The values stay in memory; try again a second from now.
        plat->log("store: writing to disk failed; will retry");
        sso_lsmtm = ctm;
        return;
    }
    sso_lsmtm = -1;
}
