// Frame times and draw calls of a run, for --stats: the loop records each
// frame's work (events to swap, the pacing sleep left out) and the summary is
// printed when the game quits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct FrameStats {
    std::vector<double> ms;        // one entry per frame, in order
    std::vector<size_t> draws;     // draw calls of the same frames
    size_t uploaded_bytes = 0;     // vertex bytes sent to the GPU over the run

    void add(double frame_ms, size_t draw_calls) {
        ms.push_back(frame_ms);
        draws.push_back(draw_calls);
    }

    double mean() const {
        if (ms.empty()) return 0;
        double s = 0;
        for (double v : ms) s += v;
        return s / static_cast<double>(ms.size());
    }

    // The nearest-rank percentile: the smallest time that at least p percent
    // of the frames do not exceed. 0 for no frames.
    double percentile(double p) const {
        if (ms.empty()) return 0;
        std::vector<double> v(ms);
        std::sort(v.begin(), v.end());
        double rank = std::ceil(p / 100.0 * static_cast<double>(v.size()));
        size_t k = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
        return v[std::min(k, v.size() - 1)];
    }

    double meanDraws() const {
        if (draws.empty()) return 0;
        double s = 0;
        for (size_t v : draws) s += static_cast<double>(v);
        return s / static_cast<double>(draws.size());
    }

    // One line: frames, mean, p95, p99 and the worst frame in ms, the frames
    // per second the mean allows, the draw calls of the last frame and their
    // mean, and the vertex bytes uploaded per frame.
    std::string summary() const {
        char buf[320];
        double m = mean();
        size_t n = ms.size();
        std::snprintf(buf, sizeof buf,
                      "frames %zu, frame ms mean %.2f p95 %.2f p99 %.2f max %.2f (%.1f fps), "
                      "draw calls last %zu mean %.1f, vertex upload %.0f bytes/frame",
                      n, m, percentile(95), percentile(99), n ? *std::max_element(ms.begin(), ms.end()) : 0.0,
                      m > 0 ? 1000.0 / m : 0.0, draws.empty() ? size_t{0} : draws.back(), meanDraws(),
                      n ? static_cast<double>(uploaded_bytes) / static_cast<double>(n) : 0.0);
        return buf;
    }
};
