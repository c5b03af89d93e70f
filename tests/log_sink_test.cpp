// The debug log never waits for its reader: lines go to memory and a thread
// of their own writes them; past the cap they are dropped and counted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/log_sink.hpp"

namespace {

std::string readAll(int fd) {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

TEST(LogSink, AReaderThatDoesNotReadHoldsNothingUpAndLosesOnlyWhatIsOverTheCap) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::string got;
    {
        LogSink sink(p[1]);
        // Nobody reads the pipe: its 64 KiB fill, the writer waits, and the
        // lines pile up in memory up to the cap, then are counted.
        const std::string line(99, 'x');  // 100 bytes with its newline
        const size_t n = 2 * LogSink::kCap / 100;
        for (size_t i = 0; i < n; ++i) sink.write(line);
        EXPECT_LE(sink.waiting(), LogSink::kCap);
        sink.write("after");  // still no room: counted too
        // The reader wakes up; what was kept comes out in order.
        std::thread reader([&] { got = readAll(p[0]); });
        sink.flush();
        sink.write("last line");
        sink.flush();
        ::close(p[1]);
        reader.join();
    }
    ::close(p[0]);
    size_t kept = got.find("log: ");
    ASSERT_NE(kept, std::string::npos);
    // Only whole lines before the note, all of them the same line.
    EXPECT_EQ(kept % 100, 0u);
    EXPECT_EQ(got.find_first_not_of("x\n"), kept);
    const size_t n = 2 * LogSink::kCap / 100;
    size_t lines = kept / 100;
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, n);
    EXPECT_EQ(got.substr(kept), "log: " + std::to_string(n - lines + 1) + " lines dropped\nlast line\n");
}

}  // namespace
