// HTTP GET on libcurl's multi interface, polled on the game's thread. The
// curl headers stay in curl_http.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.hpp"

class CurlHttp {
public:
    CurlHttp();
    ~CurlHttp();
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    void get(const std::string& url, std::function<void(const HttpReply&)> done);
    void poll();  // completes finished transfers, calling their `done`

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
