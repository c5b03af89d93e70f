// The word filter: lists fetched from the content server at start-up, and
// the test that every shown or sent name and message passes through.
//
// Texts are character codes 0..255, one per char, as the wire carries them.
#include <memory>

#include "net/net.hpp"
#include "net/word_test.hpp"

void Net::loadWordFilters() {
    if (content_host.empty()) {
        platform.log("no content host: word filter lists not loaded");
        return;
    }
    std::weak_ptr<char> alive = life;
    platform.httpGet("http://" + content_host + "/filters.txt", [this, alive](const HttpReply& r) {
        if (alive.expired()) return;
        if (r.ok) {
            readFilters(r.body);
        } else {
            logDownloadFailure("filters.txt", r);
        }
    });
}

void Net::logDownloadFailure(const std::string& what, const HttpReply& reply) {
    platform.log("download failed: " + what);
    platform.log("status " + std::to_string(reply.status));
    platform.log("ok " + std::string(reply.ok ? "true" : "false"));
    platform.log("bytes " + std::to_string(reply.body.size()));
}

void Net::readFilters(const std::string& text) { word_test::parseLists(text, filter_anywhere, filter_joined, filter_words); }

bool Net::nameAllowed(const std::string& text) { return word_test::passes(text, filter_anywhere, filter_joined, filter_words); }
