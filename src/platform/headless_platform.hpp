// The fake platform as headless runs use it (--headless): the real clock,
// real HTTP, the store on disk when a data folder was named (in memory
// otherwise), and a loop paced at 60 frames a second. Tests build on it for
// real HTTP or a store on disk behind file operations of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/curl_http.hpp"
#include "platform/fake_platform.hpp"
#include "platform/file_store.hpp"

class HeadlessPlatform : public FakePlatform {
public:
    using FakePlatform::FakePlatform;
    std::string data_dir;
    std::shared_ptr<FileOps> file_ops;  // the store's file operations; nullptr: the real ones
    CurlHttp http;

    bool headless() const override { return true; }
    std::unique_ptr<Store> openStore(const std::string& name) override;
    void httpGet(const std::string& url, std::function<void(const HttpReply&)> done) override;

    // The loop: `first` runs once, in the first iteration before the
    // first frame event; `after_frame` after every frame. Runs `max_frames`
    // frames (for ever when negative) at 60 a second; returns the exit status.
    int run(std::function<void()> first, long max_frames, std::function<void()> after_frame = {});

protected:
    bool poll() override;  // the loopback sockets and HTTP
};
