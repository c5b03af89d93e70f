// One-shot timers for a platform's loop: ids handed out in order, a delay
// below 0 counts as 0, and the due ones run earliest first (a timer set by
// a running one runs in the same pass once it is due).
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

class TimerQueue {
public:
    int add(double now_ms, double delay_ms, std::function<void()> fn) {
        int id = next_id_++;
        timers_.push_back({id, now_ms + std::max(0.0, delay_ms), std::move(fn)});
        return id;
    }
    void clear(int id) {
        timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == id; }),
                      timers_.end());
    }
    void clearAll() { timers_.clear(); }
    // `now` is asked again before each timer, since a timer may take time.
    template <class Clock>
    void runDue(Clock&& now) {
        for (;;) {
            double t = now();
            auto it = std::min_element(timers_.begin(), timers_.end(),
                                       [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (it == timers_.end() || it->due > t) return;
            auto fn = std::move(it->fn);
            timers_.erase(it);
            if (fn) fn();
        }
    }

private:
    struct Timer {
        int id;
        double due;
        std::function<void()> fn;
    };
    std::vector<Timer> timers_;
    int next_id_ = 1;
};
