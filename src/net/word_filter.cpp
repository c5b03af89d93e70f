// The word filter: lists fetched from the content server at start-up, and
// the test that every shown or sent name and message passes through.
//
// Texts are character codes 0..255, one per char, as the wire carries them.
#include <memory>

#include "core/main.hpp"
#include "net/word_test.hpp"

void Main::loadWordFilters() {
    if (content_host.empty()) {
        plat->log("no content host: word filter lists not loaded");
        return;
    }
    std::weak_ptr<char> life = net_life;
    plat->httpGet("http://" + content_host + "/filters.txt", [this, life](const HttpReply& r) {
        if (life.expired()) return;
        if (r.ok) {
            gotFilters(r.body);
        } else {
            ipe("filters.txt", r);
        }
    });
}

void Main::ipe(const std::string& what, const HttpReply& reply) {
    plat->log("download failed: " + what);
    plat->log("status " + std::to_string(reply.status));
    plat->log("ok " + std::string(reply.ok ? "true" : "false"));
    plat->log("bytes " + std::to_string(reply.body.size()));
}

void Main::gotFilters(const std::string& text) { word_test::parseLists(text, flt_a, flt_g, flt_w); }

bool Main::gdnm(const std::string& text) { return word_test::passes(text, flt_a, flt_g, flt_w); }
