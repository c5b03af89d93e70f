/*
 * Plugs disk stores, HTTP and polling into the shared frame loop, so requests begun by httpGet
 * move forward inside each step.
 */
#include "platform/headless_platform.hpp"

std::unique_ptr<Store> HeadlessPlatform::openStore(const std::string& name) {
    if (data_dir.empty()) return FakePlatform::openStore(name);
    return stores.open(name, [&] {
        // The log callback captures this platform, so it must not be called once the platform is
        // gone.
        return openFileStore(data_dir, name, file_ops, [this](const std::string& s) { log(s); });
    });
}

void HeadlessPlatform::httpGet(const std::string& url, std::function<void(const HttpReply&)> done) {
    http.get(url, std::move(done));
}

int HeadlessPlatform::run(std::function<void()> first, long max_frames, std::function<void()> after_frame) {
    first_frame = std::move(first);
    return runFrames(max_frames, after_frame);
}

bool HeadlessPlatform::poll() {
    poll_net();
    http.poll();
    return true;
}
