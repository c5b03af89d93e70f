// The debug log's way out: lines are kept in memory and written to a file
// descriptor (stderr) by a thread of their own, so a slow terminal or a full
// pipe never holds up a frame. At most kCap bytes wait; lines beyond are
// dropped and counted, and the count is written once there is room again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

class LogSink {
public:
    static constexpr size_t kCap = 4u << 20;  // bytes waiting to be written

    explicit LogSink(int fd) : descriptor_(fd) {}
    ~LogSink();  // writes what waits, then stops
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    void write(const std::string& line);  // a newline is added; never blocks on the descriptor
    void flush();                         // waits until everything kept so far is written
    size_t waiting();                     // bytes not yet written

    static LogSink& standardError();  // the one sink on fd 2

private:
    void run();

    int descriptor_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string pending_;
    size_t writing_ = 0;   // bytes the thread holds, being written
    size_t dropped_ = 0;   // lines dropped since the last note
    bool stop_ = false;
    std::thread thread_;
};
