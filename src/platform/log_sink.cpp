/*
 * Callers append lines to one string under a mutex; a thread started by the first accepted line
 * swaps that string out and writes it with the lock released. One condition variable serves both
 * sides: it wakes the thread for new text or a stop, and wakes flush when a batch is finished.
 * Destruction sets the stop flag and joins.
 */
#include "platform/log_sink.hpp"

#include <cerrno>
#include <unistd.h>

LogSink::~LogSink() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LogSink::write(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The batch being written still counts, and the 1 is the newline: with 4194304 bytes
        // waiting, even an empty line is dropped.
        if (pending_.size() + writing_ + line.size() + 1 > kCap) {
            ++dropped_;
            return;
        }
        if (dropped_ > 0) {
            pending_ += "log: " + std::to_string(dropped_) + " lines dropped\n";
            dropped_ = 0;
        }
        pending_ += line;
        pending_ += '\n';
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void LogSink::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return pending_.empty() && writing_ == 0; });
}

size_t LogSink::waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size() + writing_;
}

void LogSink::run() {
    std::string out;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Zeroed only after the batch's writes have ended, so flush cannot return while one is
            // still out.
            writing_ = 0;
            wake_.notify_all();
            wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
            if (pending_.empty()) return;  // stopped, all written
            out.swap(pending_);
            pending_.clear();
            writing_ = out.size();
        }
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::write(descriptor_, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the descriptor is gone: what waits is lost
            done += static_cast<size_t>(n);
        }
        out.clear();
    }
}

LogSink& LogSink::standardError() {
    static LogSink sink(2);
    return sink;
}
