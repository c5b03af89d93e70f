// The fake platform with real HTTP: downloads go through the headless
// platform's CurlHttp (libcurl's multi interface) and complete when pollHttp()
// runs on the test's thread. The clock, the random source, the store and the
// sockets are FakePlatform's.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless_platform.hpp"

class CurlPlatform : public HeadlessPlatform {
public:
    // Tests talk to responders on 127.0.0.1: a proxy named in the
    // environment must not stand in between.
    explicit CurlPlatform(uint64_t seed = 1) : HeadlessPlatform(seed) {
        std::string np = std::getenv("no_proxy") ? std::getenv("no_proxy") : "";
        if (np.find("127.0.0.1") == std::string::npos) {
            np = np.empty() ? "127.0.0.1" : np + ",127.0.0.1";
            ::setenv("no_proxy", np.c_str(), 1);
        }
    }

    std::vector<std::string> urls;  // every URL asked for, in order

    void httpGet(const std::string& url, std::function<void(const HttpReply&)> done) override {
        urls.push_back(url);
        HeadlessPlatform::httpGet(url, std::move(done));
    }
    void pollHttp() { http.poll(); }
};
