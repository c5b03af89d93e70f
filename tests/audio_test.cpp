// The game's sound: the effects it makes, their mix, the queue to the
// device, and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/game_fixture.hpp"

namespace {

// The game on a platform whose sound device plays at the clock's pace.
struct Heard : ::testing::Test {
    FakePlatform fp;
    Shell shell{fp};
    std::unique_ptr<Main> mp;

    void start(bool device = true) {
        fp.audio_device = device;
        mp = newTestMain(fp, shell);
        shell.addedToStage();
        shell.install(*mp);
        fp.deliver_root();
    }
    void frame() {
        fp.now_ms += 16;
        fp.run_due();
        fp.deliver_root();
        mp->frame();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Loudness of the queued samples [from, to): their root mean square, 0..1.
    double rms(size_t from, size_t to) const {
        to = std::min(to, fp.audio_out.size());
        if (from >= to) return 0;
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += static_cast<double>(fp.audio_out[i]) * fp.audio_out[i];
        return std::sqrt(sum / static_cast<double>(to - from)) / 32767;
    }
    bool silent(size_t from, size_t to) const {
        for (size_t i = from; i < std::min(to, fp.audio_out.size()); ++i)
            if (fp.audio_out[i] != 0) return false;
        return true;
    }
    static size_t ms(double t) { return static_cast<size_t>(t * kAudioRate / 1000); }
    void tap(Button& b) {
        double x1, y1, x2, y2;
        ASSERT_TRUE(mp->input.buttonBounds(b, x1, y1, x2, y2));
        double x = (x1 + x2) / 2 / mp->screens.game_scale, y = (y1 + y2) / 2 / mp->screens.game_scale;
        fp.touch_begin(7, x, y);
        fp.touch_end(7, x, y);
    }
};

TEST(SoundEffects, EachIsMadeShortAndStartsWithoutAClick) {
    FakePlatform fp;
    Shell shell{fp};
    Main m = testMain(fp, shell);
    struct Case { SoundKind kind; double seconds; };
    for (Case c : {Case{sound_eat, 0.09}, Case{sound_boost_start, 0.2}, Case{sound_boost_stop, 0.16},
                   Case{sound_death, 0.7}, Case{sound_click, 0.03}}) {
        const std::vector<float>& s = m.audio.sounds[static_cast<size_t>(c.kind)];
        EXPECT_EQ(s.size(), static_cast<size_t>(c.seconds * kAudioRate)) << c.kind;
        float peak = 0;
        for (float v : s) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.1f) << c.kind;
        EXPECT_LE(peak, 1.0f) << c.kind;
        EXPECT_LT(std::fabs(s[0]), 0.01f) << c.kind;  // a 2 ms rise, no step
    }
}

TEST_F(Heard, MixFollowsVoicesVolumeAndMute) {
    start();
    Main& m = *mp;
    ASSERT_TRUE(m.audio.device_open);
    std::vector<int16_t> a(4000), b(4000);
    m.audio.voices.clear();
    m.audio.mix(a.data(), a.size());
    for (int16_t v : a) ASSERT_EQ(v, 0);  // nothing playing: silence

    // The same voice at full and at half volume: half the samples.
    m.audio.volume = 1;
    m.audio.play(sound_death, 1, 0.5);
    m.audio.mix(a.data(), a.size());
    m.audio.voices.clear();
    m.audio.volume = 0.5;
    m.audio.play(sound_death, 1, 0.5);
    m.audio.mix(b.data(), b.size());
    for (size_t i = 100; i < a.size(); i += 97) EXPECT_NEAR(b[i], a[i] / 2.0, 1) << i;
    // Muted: silence, the voice still runs out its time.
    m.audio.muted = true;
    m.audio.mix(b.data(), b.size());
    for (int16_t v : b) ASSERT_EQ(v, 0);
    m.audio.muted = false;

    // A voice read at twice its rate is over in half its length.
    m.audio.voices.clear();
    m.audio.play(sound_click, 2, 1);
    size_t len = m.audio.sounds[sound_click].size();
    std::vector<int16_t> c(len);
    m.audio.mix(c.data(), c.size());
    EXPECT_TRUE(m.audio.voices.empty());
    bool tail_silent = true;
    for (size_t i = len / 2 + 1; i < len; ++i) tail_silent = tail_silent && c[i] == 0;
    EXPECT_TRUE(tail_silent);

    // At most 16 at once: a 17th takes the oldest's place.
    for (int i = 0; i < 17; ++i) m.audio.play(sound_eat, 1 + i, 1);
    EXPECT_EQ(m.audio.voices.size(), 16u);
    EXPECT_EQ(m.audio.voices.front().rate, 2);
}

TEST_F(Heard, EatingIsPitchedByTheFoodsSize) {
    start();
    Main& m = *mp;
    // 1.6 less a 16th per unit of size, from 0.6 to 1.6.
    struct Case { double size, rate; };
    for (Case c : {Case{0, 1.6}, Case{4, 1.35}, Case{8, 1.1}, Case{16, 0.6}, Case{40, 0.6}}) {
        m.audio.voices.clear();
        m.audio.playEat(c.size);
        ASSERT_EQ(m.audio.voices.size(), 1u);
        EXPECT_DOUBLE_EQ(m.audio.voices[0].rate, c.rate) << c.size;
        EXPECT_EQ(m.audio.voices[0].kind, sound_eat);
    }
}

// A scripted game: sound in the stretch after each event, silence between.
TEST_F(Heard, ScriptedGameSoundsWhereSomethingHappenedAndIsSilentElsewhere) {
    start();
    Main& m = *mp;
    frames(20);
    EXPECT_GE(fp.audio_out.size(), ms(20 * 16));  // queued ahead of the device as time goes
    EXPECT_TRUE(silent(0, fp.audio_out.size()));

    // Each event's sound starts at the first sample mixed after it.
    auto event = [&](const char* what, double len_ms, auto&& fn) {
        SCOPED_TRACE(what);
        size_t at = fp.audio_out.size();
        EXPECT_TRUE(silent(0, at));
        fn();
        frames(static_cast<int>(len_ms / 16) + 8);
        EXPECT_GT(rms(at, at + ms(std::min(len_ms, 60.0))), 0.02);
        // Then silence again until the end of what is queued.
        EXPECT_TRUE(silent(at + ms(len_ms) + 2, fp.audio_out.size()));
        size_t end = fp.audio_out.size();
        for (size_t i = at; i < std::min(end, at + ms(len_ms) + 2); ++i) fp.audio_out[i] = 0;  // heard
    };

    event("a button click", 30, [&] { tap(m.screens.rate_button); });
    frames(10);

    // A game: the player's snake, alive.
    m.setMaxPoints(411);
    m.snake = m.newSnake(1, m.arena_radius, m.arena_radius, 0, 0);
    m.single_player = false;
    frames(10);
    event("a boost", 200, [&] { fp.key(key_boost, true); });
    event("the boost's end", 160, [&] { fp.key(key_boost, false); });
    event("eating", 90 / 1.6 * 1.0 + 10, [&] {
        auto f = m.newFood(m.snake->x, m.snake->y, 1, false, 0);
        m.offline.eatFood(m.snake);
        EXPECT_TRUE(f->eaten);
    });
    // Another snake eating is not heard.
    auto other = m.newSnake(2, m.arena_radius + 5000, m.arena_radius, 0, 0);
    auto f = m.newFood(other->x, other->y, 1, false, 0);
    m.offline.eatFood(other);
    EXPECT_TRUE(f->eaten);
    frames(10);
    EXPECT_TRUE(silent(0, fp.audio_out.size()));

    // Muted with M: the death is not heard; unmuted, a click is.
    fp.key(key_mute, true);
    fp.key(key_mute, false);
    EXPECT_TRUE(m.audio.muted);
    EXPECT_EQ(fp.store_map["muted"], "yes");
    m.screens.endOfflineGame();
    frames(60);
    EXPECT_TRUE(silent(0, fp.audio_out.size()));
    fp.key(key_mute, true);
    EXPECT_FALSE(m.audio.muted);
    m.audio.voices.clear();
    event("a click, unmuted", 30, [&] { m.audio.play(sound_click); });
}

TEST_F(Heard, DeathIsHeard) {
    start();
    Main& m = *mp;
    frames(10);
    m.snake = m.newSnake(1, m.arena_radius, m.arena_radius, 0, 0);
    m.playing = true;
    size_t at = fp.audio_out.size();
    m.screens.endOfflineGame();
    frames(8);
    EXPECT_GT(rms(at, at + ms(60)), 0.05);
}

TEST_F(Heard, NoDeviceMeansSilenceAndNothingElse) {
    start(false);
    Main& m = *mp;
    EXPECT_FALSE(m.audio.device_open);
    frames(20);
    m.audio.play(sound_death);
    frames(20);
    EXPECT_TRUE(fp.audio_out.empty());
    EXPECT_TRUE(m.audio.voices.empty());
    EXPECT_NE(std::find(fp.log_lines.begin(), fp.log_lines.end(), "sound: no audio device, playing silently"),
              fp.log_lines.end());
}

TEST(SoundSettings, VolumeAndMuteAreRemembered) {
    struct Case { const char* volume; const char* muted; double want_volume; bool want_muted; };
    for (Case c : {Case{nullptr, nullptr, 0.8, false}, Case{"35", "yes", 0.35, true}, Case{"0", "no", 0, false},
                   Case{"101", "YES", 0.8, false}, Case{"-5", "1", 0.8, false}}) {
        GameFixture g;
        if (c.volume) g.fp.store_map["volume"] = c.volume;
        if (c.muted) g.fp.store_map["muted"] = c.muted;
        g.m.audio.readSettings();
        EXPECT_DOUBLE_EQ(g.m.audio.volume, c.want_volume) << (c.volume ? c.volume : "none");
        EXPECT_EQ(g.m.audio.muted, c.want_muted) << (c.muted ? c.muted : "none");
    }
    GameFixture g;
    g.m.audio.setVolume(0.456);
    EXPECT_EQ(g.fp.store_map["volume"], "46");
    g.m.audio.setVolume(3);
    EXPECT_EQ(g.fp.store_map["volume"], "100");
}

TEST_F(Heard, SettingsSoundRowStepsTheVolumeByQuarters) {
    start();
    Main& m = *mp;
    frames(8);
    tap(m.screens.settings_button);
    frames(25);
    ASSERT_TRUE(m.screens.settings_shown);
    auto label = [&](const std::string& t) { return 2 * t.size(); };
    struct Step { Button* b; double volume; const char* stored; const char* text; };
    for (Step st : {Step{&m.screens.volume_up_button, 1, "100", "Sound 100%"},    // 80 % rounds to 75, then up
                    Step{&m.screens.volume_up_button, 1, "100", "Sound 100%"},
                    Step{&m.screens.volume_down_button, 0.75, "75", "Sound 75%"},
                    Step{&m.screens.volume_down_button, 0.5, "50", "Sound 50%"}}) {
        tap(*st.b);
        EXPECT_DOUBLE_EQ(m.audio.volume, st.volume);
        EXPECT_EQ(fp.store_map["volume"], st.stored);
        // Each character laid twice over itself.
        EXPECT_EQ(m.screens.sound_label_batch.numQuads(), label(st.text)) << st.text;
    }
    for (int i = 0; i < 3; ++i) tap(m.screens.volume_down_button);
    EXPECT_EQ(m.audio.volume, 0);
    // Muted with M, "+" brings the sound back at its volume.
    m.audio.setVolume(0.25);
    fp.key(key_mute, true);
    tap(m.screens.settings_ok_button);
    frames(25);
    tap(m.screens.settings_button);
    frames(25);
    EXPECT_EQ(m.screens.sound_label_batch.numQuads(), label("Sound off (M)"));
    tap(m.screens.volume_up_button);
    EXPECT_FALSE(m.audio.muted);
    EXPECT_DOUBLE_EQ(m.audio.volume, 0.25);
    EXPECT_EQ(fp.store_map["muted"], "no");
}

}  // namespace
