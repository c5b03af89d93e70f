// The fake platform with real HTTP: downloads go through CurlHttp (libcurl's
// multi interface), as in headless runs, and complete when pollHttp() runs on
// the test's thread. The clock, the random source, the store and the sockets
// are FakePlatform's.
#pragma once

#include "platform/curl_http.hpp"
#include "platform/fake_platform.hpp"

class CurlPlatform : public FakePlatform {
public:
    using FakePlatform::FakePlatform;

    CurlHttp http;
    std::vector<std::string> urls;  // every URL asked for, in order

    void httpGet(const std::string& url, std::function<void(const HttpReply&)> done) override {
        urls.push_back(url);
        http.get(url, std::move(done));
    }
    void pollHttp() { http.poll(); }
};
