// The frame, timers, random numbers, activation and shared input handling
// that every platform takes from PlatformBase, on a backend of the test's own
// with a clock moved by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.hpp"
#include "platform/platform_base.hpp"

namespace {

using Log = std::vector<std::string>;

// Records every step of the frame; each step costs the clock what the test says.
class Backend : public PlatformBase {
public:
    explicit Backend(uint64_t seed = 1) : PlatformBase(seed) {}
    Log order;
    double clock = 0;
    bool quit = false;
    // The answer pressTextField gives: true means a field has taken the press, so it must not
    // become a touch.
    bool field_takes_presses = false;
    bool display_holds = false;
    // What poll and present add to the clock, in milliseconds, so that a step has a known length
    // without real time passing.
    double poll_ms = 0, present_ms = 0;
    Log written;  // the debug log as the backend wrote it

    // Time stands still unless a test or a step's cost moves it, which lets due times be compared
    // exactly.
    double now() override { return clock; }
    void addTextField(TextField*) override {}
    void removeTextField(TextField*) override {}
    void setTextFocus(TextField*) override {}
    std::unique_ptr<Store> openStore(const std::string&) override { return nullptr; }
    std::unique_ptr<TcpSocket> newSocket() override { return nullptr; }
    void httpGet(const std::string&, std::function<void(const HttpReply&)>) override {}

    // Logging is off until a test turns it on, and lines that arise before then are not kept.
    void setLogging(bool on) { logging_ = on; }
    double nextFrameDue() const { return next_frame_due_; }
    using PlatformBase::gameKey;
    using PlatformBase::mouseButton;
    using PlatformBase::mouseMoved;
    using PlatformBase::releaseGameKeys;
    using PlatformBase::setStageSize;

protected:
    // The call is recorded even when it reports a quit, so a step that ends here leaves "poll"
    // alone in the order.
    bool poll() override {
        order.push_back("poll");
        clock += poll_ms;
        return !quit;
    }
    bool present() override {
        order.push_back("present");
        clock += present_ms;
        return true;
    }
    bool heldByDisplay() const override { return display_holds; }
    void writeLog(const std::string& line) override { written.push_back(line); }
    bool pressTextField(double, double) override { return field_takes_presses; }
};

// Every event of the sink, as text.
void record(Platform& p, Log& log) {
    // Builds one handler per touch event. The kind is copied into the handler because the
    // parameter is gone by the time an event comes; the log is held by reference and must still
    // exist whenever an event is sent.
    auto touch = [&log](const char* kind) {
        return [&log, kind](int64_t id, double x, double y) {
            // The casts cut off fractions, so the expected texts hold whole coordinates only.
            log.push_back(std::string(kind) + " " + std::to_string(id) + " " + std::to_string(static_cast<int>(x)) +
                          "," + std::to_string(static_cast<int>(y)));
        };
    };
    p.events.touch_begin = touch("begin");
    p.events.touch_move = touch("move");
    p.events.touch_end = touch("end");
    p.events.pointer = [&log](double x, double y) {
        log.push_back("pointer " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    };
    p.events.key = [&log](int k, bool down) { log.push_back("key " + std::to_string(k) + (down ? " down" : " up")); };
    p.events.activate = [&log] { log.push_back("activate"); };
    p.events.deactivate = [&log] { log.push_back("deactivate"); };
}

TEST(PlatformTimers, DueTimersFireEarliestFirstAndSameTimeOnesInTheOrderSet) {
    Backend p;
    Log fired;
    // The name is copied into the callback, which runs long after this helper has returned; the
    // list is shared by reference.
    auto timer = [&](const char* name) { return [&fired, name] { fired.push_back(name); }; };
    p.setTimeout(0, timer("zero"));
    p.setTimeout(10, timer("a"));
    p.setTimeout(5, timer("b"));
    p.setTimeout(10, timer("c"));
    p.setTimeout(-3, timer("d"));  // below 0 counts as 0: after "zero", set before it
    p.setTimeout(10, timer("e"));
    // Due at the same time as "a", "c" and "e", so clearing it must take out this one timer and
    // leave its neighbours in their order.
    int dropped = p.setTimeout(10, timer("dropped"));
    p.setTimeout(10.5, timer("later"));
    p.clearTimeout(dropped);
    // Just short of the 5 ms of "b", so only the two timers due at 0 may fire.
    p.clock = 4.9;
    p.runDueTimers();
    EXPECT_EQ(fired, (Log{"zero", "d"}));
    // One jump makes both 5 and 10 due. "b" goes first by its earlier time although it was set
    // after "a"; the 10.5 timer stays behind.
    p.clock = 10;
    p.runDueTimers();
    EXPECT_EQ(fired, (Log{"zero", "d", "b", "a", "c", "e"}));
    p.clock = 10.5;
    p.runDueTimers();
    EXPECT_EQ(fired.back(), "later");
    // Eight were set and one was cleared, which leaves seven, each fired once.
    EXPECT_EQ(fired.size(), 7u);
}

TEST(PlatformTimers, ATimerSetByARunningOneFiresInTheSamePassOnceDue) {
    Backend p;
    Log fired;
    // "now" is due at 0 like "second" but was set later, so it takes its turn behind it. "next ms"
    // is due at 1 and must outlast this pass.
    p.setTimeout(0, [&] {
        fired.push_back("first");
        p.setTimeout(0, [&] { fired.push_back("now"); });
        p.setTimeout(1, [&] { fired.push_back("next ms"); });
    });
    p.setTimeout(0, [&] { fired.push_back("second"); });
    p.runDueTimers();
    EXPECT_EQ(fired, (Log{"first", "second", "now"}));
    p.clock = 1;
    p.runDueTimers();
    EXPECT_EQ(fired.back(), "next ms");
}

TEST(PlatformFrame, OneStepPollsFiresTimersRunsTheFrameShowsItThenDeliversTheRoot) {
    Backend p;
    p.events.frame = [&] { p.order.push_back("frame"); };
    p.events.root_created = [&] { p.order.push_back("root"); };
    p.first_frame = [&] { p.order.push_back("first"); };
    p.setTimeout(0, [&] { p.order.push_back("timer"); });
    // The request alone delivers nothing: the root arrives at the end of the next step, after
    // present.
    p.requestRoot();
    ASSERT_TRUE(p.step());
    EXPECT_EQ(p.order, (Log{"poll", "timer", "first", "frame", "present", "root"}));
    p.order.clear();
    ASSERT_TRUE(p.step());  // the first-frame hook and the root come once
    EXPECT_EQ(p.order, (Log{"poll", "frame", "present"}));
    EXPECT_EQ(p.frames(), 2);

    // A quit asked for in the poll ends the loop before the frame.
    p.order.clear();
    p.quit = true;
    // Due at once, yet it must not fire: the result of the poll is looked at before the timers
    // run.
    p.setTimeout(0, [&] { p.order.push_back("timer"); });
    EXPECT_FALSE(p.step());
    EXPECT_EQ(p.order, Log{"poll"});
    EXPECT_EQ(p.frames(), 2);
    // The quit is still set, so the run returns without counting a frame.
    EXPECT_EQ(p.runFrames(-1), 0);
    EXPECT_EQ(p.frames(), 2);
}

TEST(PlatformFrame, RunsTheFramesAskedForAndTimesThem) {
    Backend p;
    p.display_holds = true;  // no pause between frames
    p.poll_ms = 1;
    p.present_ms = 2;
    int after = 0;
    p.events.frame = [&] { p.clock += 3; };
    EXPECT_EQ(p.runFrames(4, [&] { ++after; }), 0);
    EXPECT_EQ(p.frames(), 4);
    EXPECT_EQ(after, 4);
    EXPECT_EQ(p.frame_times.count, 4);
    // A step costs 1 for the poll, 3 for the frame event and 2 for present, 6 in all; four steps
    // give 24, of which the frame events make up 12.
    EXPECT_DOUBLE_EQ(p.frame_times.last_step_ms, 6);
    EXPECT_DOUBLE_EQ(p.frame_times.step_ms_sum, 24);
    EXPECT_DOUBLE_EQ(p.frame_times.step_ms_max, 6);
    EXPECT_DOUBLE_EQ(p.frame_times.frame_event_ms_sum, 12);
    p.frame_times.reset();
    EXPECT_EQ(p.frame_times.count, 0);
    EXPECT_EQ(p.frames(), 4);  // the frame count is the loop's, not the figures'
}

TEST(PlatformFrame, UnheldFramesArePacedAtSixtyASecondAndStartAfreshWhenFarBehind) {
    Backend p;
    p.clock = 1000;
    // A wait that looped until now() reached the due time would never return here, since nothing
    // moves this clock.
    p.runFrames(3);  // the hand clock stands still: each frame waits its turn
    EXPECT_DOUBLE_EQ(p.nextFrameDue(), 1000 + 3 * PlatformBase::frame_ms);
    p.clock = 1000 + 7 * PlatformBase::frame_ms;  // three frames behind: caught up frame by frame
    // The due time moves on by a single frame, from 3 to 4, and is not pulled up to the clock at
    // 7.
    p.iterate();
    EXPECT_DOUBLE_EQ(p.nextFrameDue(), 1000 + 4 * PlatformBase::frame_ms);
    p.clock = 5000;  // far behind: no burst of frames to catch up
    // The due time was near 1083, almost four seconds behind, so it is set to the clock instead of
    // moving on by one frame.
    p.iterate();
    EXPECT_DOUBLE_EQ(p.nextFrameDue(), 5000);
    p.display_holds = true;  // the display sets the pace
    p.clock = 5001;
    p.iterate();
    EXPECT_DOUBLE_EQ(p.nextFrameDue(), 5001);
}

TEST(PlatformRandom, ScriptedValuesComeFirstThenTheSeedsSequence) {
    FakePlatform scripted(5), plain(5), other(6);
    // Scripted values must not use up the seed's sequence: after these two, the next value has to
    // equal the first one from the plain platform.
    scripted.queue_random({0.25, 0.75});
    EXPECT_EQ(scripted.random(), 0.25);
    EXPECT_EQ(scripted.random(), 0.75);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        double v = scripted.random();
        ASSERT_EQ(v, plain.random()) << i;
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        // Once a difference is found the other platform is no longer asked; a single unequal value
        // is enough.
        differs = differs || v != other.random();
    }
    EXPECT_TRUE(differs);
    Backend a(5), b(5);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.random(), b.random());
}

TEST(PlatformActivation, EachChangeIsHeardOnceAndLoggedWhileLogging) {
    Backend p;
    Log heard;
    record(p, heard);
    p.setActive(true);  // already active
    p.setActive(false);
    p.setActive(false);
    p.setLogging(true);
    p.setActive(true);
    EXPECT_EQ(heard, (Log{"deactivate", "activate"}));
    // The earlier deactivate was heard as an event but came before logging was on, so only one
    // line is written.
    EXPECT_EQ(p.written, Log{"platform: activate"});
    EXPECT_TRUE(p.active());
}

TEST(PlatformStage, TheGameHearsOfASizeOnlyWhenItChanges) {
    Backend p;
    int resized = 0;
    p.events.resized = [&] { ++resized; };
    p.setStageSize(640, 360);
    p.setStageSize(640, 360);
    EXPECT_EQ(resized, 1);
    p.setStageSize(640, 480);  // one side is enough
    EXPECT_EQ(resized, 2);
    EXPECT_EQ(p.stageWidth(), 640);
    EXPECT_EQ(p.stageHeight(), 480);
}

TEST(PlatformInput, AGameKeyIsDownWhileAnyOfItsKeysIs) {
    Backend p;
    Log heard;
    record(p, heard);
    // Presses are counted: two make one "down", the first release leaves one key held, and only
    // the second sends "up".
    p.gameKey(key_up, true);    // Up
    p.gameKey(key_up, true);    // and W
    p.gameKey(key_up, false);
    // A stray release must leave the count at zero; if it went to -1, the next press of this key
    // would be lost.
    p.gameKey(key_left, false);  // a release never pressed
    p.gameKey(key_up, false);
    p.gameKey(key_boost, true);
    p.gameKey(key_left, true);
    p.gameKey(key_left, true);
    // "left" is held twice but gets a single "up", and its count is cleared, so the press further
    // down is heard as new. The second call finds nothing held and stays silent.
    p.releaseGameKeys();  // the focus went elsewhere
    p.releaseGameKeys();
    p.gameKey(key_left, true);
    EXPECT_EQ(heard, (Log{"key 7 down", "key 7 up", "key 1 down", "key 4 down", "key 1 up", "key 4 up",
                          "key 4 down"}));
}

TEST(PlatformInput, TheLeftButtonIsATouchUnlessATextFieldTakesIt) {
    Backend p;
    Log heard;
    record(p, heard);
    p.mouseButton(false, 1, 1);  // a release with no press
    p.mouseMoved(5, 5);
    p.mouseButton(true, 10, 20);
    p.mouseButton(true, 11, 21);  // already held
    // While the button is held, a move sends the pointer event first and then the touch move;
    // without a held touch only the pointer event is sent.
    p.mouseMoved(30, 40);
    p.mouseButton(false, 31, 41);
    p.field_takes_presses = true;
    // No touch begins here, so the move that follows is a pointer event only and the release sends
    // no "end".
    p.mouseButton(true, 50, 60);
    p.mouseMoved(55, 65);
    p.mouseButton(false, 56, 66);
    EXPECT_EQ(heard, (Log{"pointer 5,5", "begin 1 10,20", "pointer 30,40", "move 1 30,40", "end 1 31,41",
                          "pointer 55,65"}));
}

TEST(PlatformBaseServices, RuntimeVersionAndWebAddresses) {
    std::string v = PlatformBase::runtimeVersion("WEB");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(v.rfind("WEB ", 0), 0u);
    EXPECT_EQ(v.find('.'), std::string::npos);
    EXPECT_EQ(v.substr(v.size() - 2), ",0");
    struct Case { const char* url; bool web; };
    // The scheme is compared by exact case, so the upper-case address is refused along with the
    // other schemes and the empty string.
    for (const Case& c : {Case{"https://example.org/", true}, Case{"http://a", true}, Case{"file:///etc/passwd", false},
                          Case{"javascript:alert(1)", false}, Case{"", false}, Case{"HTTPS://x", false}})
        EXPECT_EQ(PlatformBase::webAddress(c.url), c.web) << c.url;
    Backend p;
    // There is no rating prompt until the desktop services have been set up with an address.
    EXPECT_EQ(p.ratePrompt(), nullptr);
    p.useDesktopServices("https://example.org/rate");
    EXPECT_NE(p.ratePrompt(), nullptr);
    EXPECT_NE(p.interstitialAds(), nullptr);
    EXPECT_NE(p.playableAds(), nullptr);
    EXPECT_NE(p.shareSheet(), nullptr);
}

}  // namespace
