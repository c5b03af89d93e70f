/*
 * One thread drives everything here: each turn polls the network and HTTP, runs what is due, then
 * sends the frame event and sleeps until the next frame's time.
 */
#include "platform/headless_platform.hpp"

#include <chrono>
#include <thread>

std::unique_ptr<Store> HeadlessPlatform::openStore(const std::string& name) {
    if (data_dir.empty()) return FakePlatform::openStore(name);
    return stores.open(name, [&] {
        return openFileStore(data_dir, name, file_ops, [this](const std::string& s) { log(s); });
    });
}

void HeadlessPlatform::httpGet(const std::string& url, std::function<void(const HttpReply&)> done) {
    http.get(url, std::move(done));
}

int HeadlessPlatform::run(std::function<void()> first_frame, long max_frames, std::function<void()> after_frame) {
    const double frame_ms = 1000.0 / 60;
    double next = now();
    for (long n = 0; max_frames < 0 || n < max_frames; ++n) {
        poll_net();
        http.poll();
        run_due();
        if (n == 0 && first_frame) first_frame();
        if (events.frame) events.frame();
        deliver_root();
        if (after_frame) after_frame();
        // Paced like a display, so game time, pings and fades run at their real speed.
        next += frame_ms;
        double t = now();
        // A lag of up to four frames (about 67 ms) is made up by shorter or skipped sleeps; beyond
        // that the schedule restarts from now, so a long stall is not followed by a burst of
        // unpaced frames.
        if (next < t - 4 * frame_ms) next = t;
        if (next > t) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(next - t));
    }
    return 0;
}
