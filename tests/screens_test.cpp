// Screens and flow: the login screen, the native fields, the skin chooser,
// the settings screen, death, the final score and the victory message.
#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "net/framed_socket.hpp"
#include "protocol/messages.hpp"
#include "support/game_fixture.hpp"
#include "support/scripted_socket.hpp"
#include "support/test_main.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// The game past its first frames (touches count from the eighth), with the
// ad and share hooks counted.
struct Screens : ::testing::Test {
    // The fixture owns a whole game through GameFixture, and each TEST_F gets a fresh one, so
    // stored values, taps and counters from one test cannot leak into the next. Inside this
    // namespace the name Screens means the fixture, which is why the game's own class is written
    // ::Screens further down.
    GameFixture g;
    int ads = 0;
    std::vector<std::pair<std::string, std::string>> shared;
    // Each tap takes the next id, starting at 1, so two taps in one test are distinct touches and
    // not the same finger again.
    int64_t next_touch = 1;
    bool pongs = false;  // a server that answers every ping at once

    // The hooks are replaced before the first frame runs. They capture the fixture, so ads and
    // shared count what the game asked for without showing anything. The eight frames of 16 ms are
    // needed because tap() would go unnoticed earlier.
    void SetUp() override {
        g.m.showAd = [this] { ++ads; };
        g.m.share = [this](const std::string& t, const std::string& msg) { shared.emplace_back(t, msg); };
        for (int i = 0; i < 8; ++i) g.frame(16);
    }

    // A tap where the player would touch the button: the centre of its
    // picture, in stage pixels.
    void tap(Button& b) {
        // buttonBounds() answers in game units, and dividing by game_scale turns units into stage
        // pixels. At 1280 x 720, where a unit is 1.5 pixels, a centre at 320 units is touched at
        // pixel 480. A failed ASSERT here leaves only this helper, so the calling test goes on
        // without the touch.
        double x1, y1, x2, y2;
        ASSERT_TRUE(g.m.input.buttonBounds(b, x1, y1, x2, y2));
        double x = (x1 + x2) / 2 / g.m.screens.game_scale, y = (y1 + y2) / 2 / g.m.screens.game_scale;
        int64_t id = next_touch++;
        g.fp.touch_begin(id, x, y);
        g.fp.touch_end(id, x, y);
    }

    // With pongs set, the outstanding ping is cleared after the frame, so the next frame starts as
    // if the answer had arrived. Tests that hold a pretend connection over many frames turn it on.
    void frame(double ms = 16) {
        g.frame(ms);
        if (pongs) g.m.clock.ping_out = false;
    }

    void frames(int n, double ms = 16) {
        for (int i = 0; i < n; ++i) frame(ms);
    }

    // Frames until `done`, at most `limit`; the number run.
    template <typename F>
    int until(F done, int limit = 2000) {
        // The condition is tested before the first frame, so one that already holds returns 0.
        // Reaching the limit is not reported as a failure: the caller sees it only through the
        // returned count or through the expectations that follow.
        int n = 0;
        while (!done() && n < limit) {
            frame();
            ++n;
        }
        return n;
    }

    bool inOverlay(const FieldContainer& mc) {
        // A container counts as in the overlay only when each of its parts has its field
        // registered with the platform. One missing part gives false, and so does a container with
        // no parts, so a half-added container cannot pass.
        for (auto& p : mc.parts) {
            if (std::find(g.fp.text_fields.begin(), g.fp.text_fields.end(), &p->field) == g.fp.text_fields.end()) {
                return false;
            }
        }
        return !mc.parts.empty();
    }

    bool shown(Button& b) {
        // A text button is shown through its holder and a picture button through its picture; the
        // cast gives both branches one pointer type. Only the node's own flag is read, so a button
        // on a hidden layer still counts as shown.
        gfx::Node* n = b.holder ? static_cast<gfx::Node*>(b.holder) : b.picture;
        return n && n->visible;
    }

    // The six buttons of the login row and corners.
    std::vector<Button*> loginButtons() {
        return {&g.m.screens.play_button, &g.m.screens.offline_button, &g.m.screens.skin_button, &g.m.screens.settings_button, &g.m.screens.rate_button, &g.m.screens.rank_button};
    }
};

// ---- first start --------------------------------------------------------------

TEST_F(Screens, FirstStartShowsTheLoginScreenWithItsDefaults) {
    Main& m = g.m;
    EXPECT_EQ(m.screens.game_fade, 0);
    EXPECT_TRUE(m.render.login_layer.visible);
    EXPECT_FALSE(m.render.skin_layer.visible);
    EXPECT_FALSE(m.render.settings_layer.visible);
    for (Button* b : loginButtons()) {
        EXPECT_TRUE(shown(*b));
        EXPECT_FALSE(b->disabled);
    }
    // Share and save start both hidden and disabled. The two states are separate: hiding affects
    // the drawing, disabling the taps, and later tests meet a button that is enabled while still
    // hidden.
    EXPECT_FALSE(shown(m.screens.share_button));
    EXPECT_TRUE(m.screens.share_button.disabled);
    EXPECT_FALSE(shown(m.screens.save_message_button));
    EXPECT_TRUE(m.screens.save_message_button.disabled);
    for (Button* b : {&m.screens.previous_skin_button, &m.screens.next_skin_button, &m.screens.skin_ok_button, &m.screens.arrow_mode_button, &m.screens.follow_mode_button, &m.screens.joystick_mode_button,
                      &m.screens.settings_ok_button}) {
        EXPECT_TRUE(b->disabled);
    }
    EXPECT_FALSE(m.render.spinner_image.visible);

    // Title at 0.65, its bottom 70 units above the centre.
    EXPECT_FLOAT_EQ(m.screens.title_image.scale_x, 0.65f);
    EXPECT_FLOAT_EQ(m.screens.title_image.y, -70);
    // With the pivot at the full height of the texture, y places the title's bottom edge. A change
    // of scale therefore moves only its top, and the 70-unit distance holds at any size.
    EXPECT_FLOAT_EQ(m.screens.title_image.pivot_y, m.screens.title_image.tex.h);

    // Control mode 2 with the arrow picture lit; the badge pulses.
    EXPECT_EQ(m.input.control_mode, 2);
    EXPECT_FLOAT_EQ(m.screens.arrow_mode_image.alpha, 1);
    EXPECT_FLOAT_EQ(m.screens.follow_mode_image.alpha, 0.3f);
    EXPECT_FLOAT_EQ(m.screens.joystick_mode_image.alpha, 0.3f);
    EXPECT_TRUE(m.screens.alert_pulsing);
    EXPECT_TRUE(m.render.alert_image.visible);
    EXPECT_EQ(g.fp.store_map["stgalertdone"], "2");

    // The nickname field is in the overlay with its placeholder; the
    // victory field is not.
    EXPECT_TRUE(inOverlay(m.screens.nickname_container));
    EXPECT_FALSE(inOverlay(m.screens.victory_container));
    // The placeholder is the field's real text, told apart by its lower opacity. Code that takes
    // the nickname has to recognise it, as the login test checks when it expects "Nickname" to be
    // sent as an empty name.
    EXPECT_EQ(m.screens.nickname_field->text, "Nickname");
    EXPECT_DOUBLE_EQ(m.screens.nickname_field->alpha, 0.5);
    EXPECT_EQ(m.screens.victory_field->text, m.screens.victory_placeholder);
}

// The container is positioned in stage pixels while the layout is meant in game units. Twenty
// units at 1.5 pixels each are 30 pixels, so the container's y is 360 - 30 = 330.
TEST_F(Screens, NativeFieldsSitCentredTwentyUnitsAboveTheCentre) {
    // 1280 x 720: 1.5 pixels per game unit.
    Main& m = g.m;
    EXPECT_DOUBLE_EQ(m.screens.nickname_container.x, 640);
    EXPECT_DOUBLE_EQ(m.screens.nickname_container.y, 360 - 30);
    EXPECT_DOUBLE_EQ(m.screens.nickname_container.scale, 1.5);
    // The field: 192 units wide, one 16-unit line plus 10 high, centred.
    const TextField& f = *m.screens.nickname_field;
    EXPECT_DOUBLE_EQ(f.width, 192);
    EXPECT_DOUBLE_EQ(f.font_size, 16);
    EXPECT_EQ(f.color, 0xffffffu);
    // The field's x is its left edge in pixels, while its width is in units and still has to be
    // scaled. Half of 192 x 1.5 is 144, so a field centred on 640 starts at 496.
    EXPECT_NEAR(f.x + f.width * f.scale / 2, 640, 1e-9);
    EXPECT_NEAR(f.y + f.height * f.scale / 2, 330, 1e-9);
    // Sixteen for the line and ten of padding make 26. The test accepts a range above that and not
    // one number, since a line may be somewhat taller than its font size.
    EXPECT_GT(f.height, 26);
    EXPECT_LT(f.height, 32);
    // The pill: 230 x 50 of 0x549C80 behind it; the victory pill 580 wide,
    // and its field 542.
    bool pill = false;
    // The pill is found by its background colour and not by its place among the parts. The flag
    // makes the test fail when no part has that colour; otherwise the two size checks would simply
    // be skipped.
    for (auto& p : m.screens.nickname_container.parts) {
        if (p->field.has_background && p->field.background == 0x549c80) {
            pill = true;
            EXPECT_DOUBLE_EQ(p->width, 230);
            EXPECT_DOUBLE_EQ(p->height, 50);
        }
    }
    EXPECT_TRUE(pill);
    EXPECT_DOUBLE_EQ(m.screens.victory_field->width, 542);
    EXPECT_DOUBLE_EQ(m.screens.victory_container.x, 640);
}

// ---- the fields' placeholders and limits ---------------------------------------

TEST_F(Screens, PlaceholdersEmptyOnFocusAndComeBackWhenLeftEmpty) {
    Main& m = g.m;
    struct Case { TextField* f; std::string ph; double ph_a, typed_a; };
    // Both fields go through the same steps, with their own placeholder and their own opacity for
    // typed text: 1 for the nickname and 0.8 for the victory message.
    for (auto c : {Case{m.screens.nickname_field, "Nickname", 0.5, 1}, Case{m.screens.victory_field, m.screens.victory_placeholder, 0.4, 0.8}}) {
        TextField& f = *c.f;
        f.on_focus_in();
        EXPECT_EQ(f.text, "") << c.ph;
        // The victory field's opacity is multiplied by that of its container, so the expected
        // value is 0.8 times whatever the container has at this moment. The nickname is compared
        // with its plain value of 1.
        EXPECT_DOUBLE_EQ(f.alpha, c.typed_a * (c.f == m.screens.nickname_field ? 1 : m.screens.victory_container.alpha));
        f.on_focus_out();
        EXPECT_EQ(f.text, c.ph);
        f.on_focus_in();
        f.text = "hi there";
        f.on_focus_out();
        EXPECT_EQ(f.text, "hi there");  // typed text stays
        f.on_focus_in();
        EXPECT_EQ(f.text, "hi there");  // and is not emptied again
    }
    // Enter closes the keyboard.
    g.fp.setTextFocus(m.screens.nickname_field);
    m.screens.nickname_field->on_enter();
    EXPECT_EQ(g.fp.focus, nullptr);
}

// Enter in the nickname field plays: online at first, offline when there is
// no server to play on, else the mode played last.
TEST(ScreensLogin, EnterPlaysOfflineWhenNoServerIsSet) {
    // The three rows cover the whole choice. With no server the game goes offline even though
    // online is the default, with a server it goes online, and with a server and an offline game
    // played last it stays offline.
    struct Case {
        const char* server;
        bool offline_last;
        bool offline;
    };
    for (Case c : {Case{"", false, true}, Case{"127.0.0.1:9", false, false}, Case{"127.0.0.1:9", true, true}}) {
        SCOPED_TRACE(std::string(c.server) + (c.offline_last ? ", offline last" : ""));
        GameFixture g;
        // The server text and the last mode are set before the frames run and before Enter, so the
        // key handler finds them as a player's earlier choices would have left them.
        g.m.net.content_host = c.server;
        g.m.screens.last_play_offline = c.offline_last;
        for (int i = 0; i < 10; ++i) g.frame(16);
        g.fp.setTextFocus(g.m.screens.nickname_field);
        g.m.screens.nickname_field->on_enter();
        EXPECT_EQ(g.fp.focus, nullptr);
        EXPECT_EQ(g.m.single_player, c.offline);
        // An offline game is running as soon as Enter returns. An online one is not playing yet,
        // because it first needs a server from the list, so playing and waiting_for_servers are
        // expected to be opposites here.
        EXPECT_EQ(g.m.playing, c.offline);
        EXPECT_EQ(g.m.net.waiting_for_servers, !c.offline);  // online: waiting for the server list
        EXPECT_NE(g.m.screens.connect_text, "No server set: enter one in Settings.");
    }
}

// M mutes and unmutes, and says which.
TEST_F(Screens, MuteKeySaysSoundOffAndOn) {
    Main& m = g.m;
    // The button's callback is run directly, so the mute key is tried in a running game without
    // touch handling playing a part.
    m.screens.offline_button.clicked();
    g.frame(16);
    // The starting state is read and not assumed. The test then holds whether sound begins on or
    // off, and it checks that the first press changes the state and the second brings it back.
    bool was = m.audio.muted;
    g.fp.events.key(key_mute, true);
    // The release comes before the check, so a toggle that ran on key up as well as key down would
    // cancel itself and fail the next line.
    g.fp.events.key(key_mute, false);
    EXPECT_NE(m.audio.muted, was);
    EXPECT_EQ(m.dialogs.notice_text, m.audio.muted ? "Sound off" : "Sound on");
    g.frame(16);
    EXPECT_TRUE(m.dialogs.notice_layer.visible);
    g.fp.events.key(key_mute, true);
    EXPECT_EQ(m.audio.muted, was);
    EXPECT_EQ(m.dialogs.notice_text, m.audio.muted ? "Sound off" : "Sound on");
}

// The text is assigned directly, with no event from the field, so the cut can only come from the
// work done each frame. That also covers text arriving by a route that raises no typing event.
TEST_F(Screens, NicknameIsCutToTwentyFourAtTheNextFrame) {
    g.m.screens.nickname_field->text = std::string(30, 'a');
    g.frame(16);
    EXPECT_EQ(g.m.screens.nickname_field->text, std::string(24, 'a'));
}

TEST(ScreensCommandLine, NickFillsTheFieldAndPlayOfflineTapsOnce) {
    FakePlatform fp;
    Shell shell{fp};
    // The byte 1 lies below 32 and the two bytes of the accented letter lie above 126, so these
    // three are dropped. "Zed" and forty letters remain, 43 in all, and the cut to 24 leaves "Zed"
    // with 21 of them.
    shell.options.nick = std::string("Zed\x01\xc3\xa9") + std::string(40, 'z');
    shell.options.play = "offline";
    Main m = testMain(fp, shell);
    shell.addedToStage();
    shell.install(m);
    fp.deliver_root();
    // The order follows a real frame: time moves on, then timers that have come due run, then the
    // game draws its frame. Running the timers before moving the time would make them fire one
    // frame late.
    auto frame = [&] {
        fp.now_ms += 16;
        fp.run_due();
        m.frame();
    };
    // Only codes 32..126, at most 24, shown as typed.
    EXPECT_EQ(m.screens.nickname_field->text, "Zed" + std::string(21, 'z'));
    EXPECT_DOUBLE_EQ(m.screens.nickname_field->alpha, 1);
    // Installing the game must not start it. The option acts in the first frame, well before
    // finger touches are accepted, so this tap does not go through the touch path.
    EXPECT_FALSE(m.playing);
    frame();
    EXPECT_TRUE(m.playing);
    EXPECT_TRUE(m.single_player);
    EXPECT_TRUE(m.screens.offline_button.disabled);
    // Dead and back on the login screen: no second tap.
    m.screens.endOfflineGame();
    // A death takes 1600 ms, which is 100 frames, and then a fade of about 108 more, so 400 is
    // ample. The ASSERT after the loop tells a finished death from one that ran out of frames.
    for (int i = 0; i < 400 && m.screens.death_time != -1; ++i) frame();
    ASSERT_EQ(m.screens.death_time, -1);
    // These extra frames give the command-line option a chance to fire again. The game must stay
    // on the login screen with its offline button ready for the player.
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(m.playing);
    EXPECT_FALSE(m.screens.offline_button.disabled);
}

// ---- play offline and online --------------------------------------------------

TEST_F(Screens, PlayOfflineStartsAGameAndFadesTheLoginScreenOut) {
    Main& m = g.m;
    g.fp.setTextFocus(m.screens.nickname_field);
    tap(m.screens.offline_button);
    EXPECT_EQ(g.fp.focus, nullptr);  // the keyboard closes
    EXPECT_TRUE(m.playing);
    EXPECT_TRUE(m.single_player);
    for (Button* b : {&m.screens.play_button, &m.screens.offline_button, &m.screens.skin_button, &m.screens.settings_button, &m.screens.rate_button, &m.screens.share_button}) {
        EXPECT_TRUE(b->disabled);
    }
    EXPECT_FALSE(m.screens.rank_button.disabled);  // rank stays, except on iOS
    EXPECT_TRUE(m.render.spinner_image.visible);
    EXPECT_FLOAT_EQ(m.render.spinner_image.scale_x, 0.6f);

    g.frame(16);
    EXPECT_GT(m.screens.game_fade, 0);
    EXPECT_GT(m.render.login_layer.scale_x, 1);  // swelling as it fades
    EXPECT_LT(m.render.login_layer.alpha, 1);
    // The native field belongs to the platform's overlay and not to login_layer, so the layer's
    // opacity does not reach it. Its container has to be given the matching opacity on its own, or
    // the field would stay bright over a fading screen.
    EXPECT_NEAR(m.screens.nickname_container.alpha, 1 - m.screens.game_fade, 1e-9);
    // 100 ticks at 1.3 x 2 ticks a frame: about 39 frames.
    int n = until([&] { return m.screens.game_fade == 1; });
    // One frame of the fade ran before the count began. 100 / 2.6 is about 38.5 frames in all,
    // which leaves about 38. The wait compares with exactly 1, so the fade has to be held at 1 and
    // not run past it.
    EXPECT_NEAR(n, 38, 2);
    EXPECT_FALSE(m.render.login_layer.visible);
    EXPECT_FALSE(inOverlay(m.screens.nickname_container));
}

// Between the tap and the server list the game is in a state of its own: the controls are locked
// and the spinner turns, but there is no socket, no game and no fade. Starting the fade on the tap
// would leave a player without a server looking at an empty screen.
TEST_F(Screens, PlayOnlineBeforeTheDirectoryWaitsWithTheSpinnerTurning) {
    Main& m = g.m;
    m.net.content_host = "127.0.0.1:9";  // a server is set; its directory never comes
    tap(m.screens.play_button);
    EXPECT_TRUE(m.net.waiting_for_servers);
    EXPECT_FALSE(m.net.game_socket);
    EXPECT_FALSE(m.playing);
    EXPECT_TRUE(m.screens.play_button.disabled);
    EXPECT_TRUE(m.render.spinner_image.visible);
    float r0 = m.render.spinner_image.rotation;
    frames(10);
    EXPECT_NE(m.render.spinner_image.rotation, r0);
    EXPECT_TRUE(m.render.login_layer.visible);  // no fade before the server's set-up
    EXPECT_EQ(m.screens.game_fade, 0);
    // A second tap does nothing more.
    tap(m.screens.offline_button);
    EXPECT_FALSE(m.single_player);
}

TEST_F(Screens, PlayTapsAreRefusedWhileTheSettingsShowOrADeathIsPending) {
    Main& m = g.m;
    tap(m.screens.settings_button);
    ASSERT_TRUE(m.screens.settings_shown);
    tap(m.screens.offline_button);
    tap(m.screens.play_button);
    EXPECT_FALSE(m.playing);
    EXPECT_FALSE(m.net.waiting_for_servers);
    // A refused tap must leave the button enabled. If the controls were locked before the refusal,
    // the player would come back from the settings to a login screen that no longer answers.
    EXPECT_FALSE(m.screens.offline_button.disabled);

    // The settings flag is cleared by hand so that the pending death is the only reason left for a
    // refusal. A death_time of -1 means that no death is pending, so any real time stored there is
    // enough.
    m.screens.settings_shown = false;
    m.screens.death_time = g.fp.now_ms;  // a death's 1600 ms
    tap(m.screens.offline_button);
    EXPECT_FALSE(m.playing);
    tap(m.screens.skin_button);
    EXPECT_FALSE(m.screens.choosing_skin);
}

// ---- layout at every window shape ----------------------------------------------------

// The login screen at each window shape (and after a resize to it): the
// title, the nickname pill and every shown button inside the screen and
// apart, every button at least 44 pixels tall; after a death and with
// "Share Score!" back too.
TEST(ScreensLayout, LoginScreenFitsEveryWindowShape) {
    struct Rect { std::string name; double x1, y1, x2, y2; };
    for (auto [w, h] : {std::pair{1280, 720}, {1024, 768}, {800, 1200}, {1600, 600}, {480, 800}}) {
        for (bool after : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (after ? " after a victory" : ""));
            GameFixture g;
            Main& m = g.m;
            // The window size changes after the game has been built at the fixture's own size, so
            // stageResized() has to move everything from an existing layout to the new one.
            g.fp.stage_w = w;
            g.fp.stage_h = h;
            m.screens.stageResized();
            if (after) {
                // This is the state a victory leaves, made by hand: a death has happened and
                // "Share Score!" is both visible and enabled. resize() comes last so that the
                // layout is worked out with the extra button in place.
                m.screens.had_death = true;
                ::Screens::showButton(m.screens.share_button, true);
                m.input.enable(m.screens.share_button);
                m.screens.resize();
            }
            for (int i = 0; i < 8; ++i) g.frame(16);
            std::vector<Rect> rects;
            for (Button* b : m.input.buttons) {
                double x1, y1, x2, y2;
                // Hidden buttons are passed over, since they may lie on top of shown ones. The
                // count expected after this loop keeps the test from passing because too few
                // buttons were found.
                if (!m.input.buttonShown(*b) || !m.input.buttonBounds(*b, x1, y1, x2, y2)) continue;
                // A text button's picture has a 10-unit clear margin round its pill.
                double p = b->touch_padding + (b->holder ? 10 : 0);
                // The bounds include the padding that makes a button easier to touch. It is taken
                // off, with the clear margin of a text button, so that the drawn shapes are
                // compared; touch areas may overlap where pictures do not.
                Rect r{"button " + std::to_string(rects.size()), x1 + p, y1 + p, x2 - p, y2 - p};
                // Dividing by game_scale gives the height in stage pixels, because the limit is
                // about a finger and not about the layout. The same button in game units can be
                // too small in a narrow window.
                EXPECT_GE((r.y2 - r.y1) / m.screens.game_scale, 44) << r.name;
                rects.push_back(r);
            }
            EXPECT_GE(rects.size(), after ? 7u : 6u);
            const gfx::Image& t = m.screens.title_image;
            double tw = t.tex.w * t.scale_x, th = t.tex.h * t.scale_y;
            // The title's place is measured from the screen's centre and button bounds from its
            // top left corner, so half the screen is added. Its y is the bottom edge, which is why
            // the whole height is subtracted for the top and nothing is added below.
            rects.push_back({"title", m.screens.half_width + t.x - tw / 2, m.screens.half_height + t.y - th, m.screens.half_width + t.x + tw / 2, m.screens.half_height + t.y});
            // The pill is 230 x 50 units, centred 20 above the middle of the screen. That gives
            // 115 to each side, and from 20 + 25 = 45 above the centre to 5 below it.
            rects.push_back({"nickname", m.screens.half_width - 115.0, m.screens.half_height - 45.0, m.screens.half_width + 115.0, m.screens.half_height + 5.0});
            for (size_t i = 0; i < rects.size(); ++i) {
                const Rect& a = rects[i];
                EXPECT_GE(a.x1, 0) << a.name;
                EXPECT_GE(a.y1, 0) << a.name;
                EXPECT_LE(a.x2, m.screens.whole_width) << a.name;
                EXPECT_LE(a.y2, m.screens.whole_height) << a.name;
                for (size_t j = 0; j < i; ++j) {
                    const Rect& o = rects[j];
                    // Two rectangles are apart when a vertical or a horizontal line separates
                    // them, so one true comparison is enough. Edges that just meet count as apart
                    // here.
                    bool apart = a.x2 <= o.x1 || o.x2 <= a.x1 || a.y2 <= o.y1 || o.y2 <= a.y1;
                    EXPECT_TRUE(apart) << a.name << " (" << a.x1 << "," << a.y1 << " - " << a.x2 << "," << a.y2
                                       << ") and " << o.name << " (" << o.x1 << "," << o.y1 << " - " << o.x2
                                       << "," << o.y2 << ")";
                }
            }
        }
    }
}

// ---- the nickname: remembered, and Enter plays --------------------------------------

TEST(ScreensNickname, RememberedNameFillsTheFieldAndTheCommandLineWins) {
    struct Case { const char* stored; const char* given; const char* shown; double alpha; };
    // A null stored value means the key is absent, which differs from an empty one. In the row
    // with control characters the literal is split before its last C, because C is a hexadecimal
    // digit and would otherwise be read as part of the escape. The tab and both high bytes are
    // dropped, leaving "ABC".
    for (Case c : {Case{nullptr, "", "Nickname", 0.5}, Case{"Spotty", "", "Spotty", 1},
                   Case{"Spotty", "Zed", "Zed", 1},
                   Case{"A\tB\xc3\xa9" "C", "", "ABC", 1},                               // only codes 32..126
                   Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "ABCDEFGHIJKLMNOPQRSTUVWX", 1}}) {  // 24 at most
        FakePlatform fp;
        // The store is filled before Main is built, and the name is checked without installing the
        // shell or running a frame, so it has to be read during construction.
        if (c.stored) fp.store_map["nickname"] = c.stored;
        Shell shell{fp};
        shell.options.nick = c.given;
        Main m{fp, shell, true, false, true};
        EXPECT_EQ(m.screens.nickname_field->text, c.shown) << (c.stored ? c.stored : "none");
        // The last part of the container is the text itself. Its own opacity is compared, not the
        // field's final one, so the opacity of the container plays no part in the check.
        EXPECT_DOUBLE_EQ(m.screens.nickname_container.parts.back()->opacity, c.alpha);
    }
}

TEST_F(Screens, PlayTapsRememberTheNicknameForTheNextStart) {
    Main& m = g.m;
    m.screens.nickname_field->text = "Newt";
    tap(m.screens.offline_button);
    EXPECT_EQ(g.fp.store_map["nickname"], "Newt");
    EXPECT_TRUE(m.screens.last_play_offline);
    // The tap changes store_map at once, while store_disk changes only when the store is flushed.
    // Two hundred frames are 3.2 seconds, enough for the delayed write to run.
    for (int i = 0; i < 200; ++i) frame();
    EXPECT_EQ(g.fp.store_disk["nickname"], "Newt");  // the delayed flush wrote it
}

TEST_F(Screens, PlaceholderIsRememberedAsNoName) {
    Main& m = g.m;
    // The old name is put in the store after the game has started, so the field still shows its
    // placeholder. Playing must then overwrite the old name with an empty one; skipping the write
    // would bring "Old" back at the next start.
    g.fp.store_map["nickname"] = "Old";
    ASSERT_EQ(m.screens.nickname_field->text, "Nickname");
    tap(m.screens.play_button);
    EXPECT_EQ(g.fp.store_map["nickname"], "");
    EXPECT_FALSE(m.screens.last_play_offline);
}

TEST_F(Screens, EnterInTheNicknameFieldPlaysTheLastMode) {
    Main& m = g.m;
    ASSERT_TRUE(static_cast<bool>(m.screens.nickname_field->on_enter));
    // A server has to be set for this part. Without one, Enter starts an offline game, and the
    // test would not show that online is the first choice.
    m.net.content_host = "content.example";  // somewhere to find servers
    g.fp.focus = m.screens.nickname_field;
    m.screens.nickname_field->on_enter();  // online at first
    EXPECT_EQ(g.fp.focus, nullptr);
    EXPECT_TRUE(m.screens.play_button.disabled);
    EXPECT_FALSE(m.single_player);
    EXPECT_TRUE(m.render.spinner_image.visible);

    // The first game is already on its way online and its buttons are locked, so the offline case
    // needs a new one. The same goes for g3 below.
    GameFixture g2;
    for (int i = 0; i < 8; ++i) g2.frame(16);
    g2.m.screens.last_play_offline = true;  // what an offline tap leaves
    g2.m.screens.nickname_field->on_enter();
    EXPECT_TRUE(g2.m.single_player);
    // Under the settings screen Enter plays nothing, by the button's own rule.
    GameFixture g3;
    for (int i = 0; i < 8; ++i) g3.frame(16);
    g3.m.screens.settings_shown = true;
    g3.m.screens.nickname_field->on_enter();
    EXPECT_FALSE(g3.m.screens.play_button.disabled);
}

TEST_F(Screens, DisabledButtonsAreDimmedToHalfTheirOpacity) {
    // Two opacities are combined for each button: the one the screen sets for its fades, and a
    // factor of one half while the button is disabled. Keeping them apart lets either change
    // without losing the other.
    Main& m = g.m;
    // "Share Score!" starts disabled: its pill and label at half, while its
    // holder keeps the screen's own opacity for fades.
    EXPECT_FLOAT_EQ(m.screens.share_button.container_store->alpha, 0.5f);
    EXPECT_FLOAT_EQ(m.screens.share_button.label->alpha, 0.5f);
    EXPECT_FLOAT_EQ(m.screens.share_button.holder->alpha, 1);
    m.input.enable(m.screens.share_button);
    EXPECT_FLOAT_EQ(m.screens.share_button.container_store->alpha, 1);
    EXPECT_FLOAT_EQ(m.screens.share_button.label->alpha, 1);

    EXPECT_FLOAT_EQ(m.screens.play_button_image.alpha, 1);
    tap(m.screens.offline_button);  // disables the login buttons but rank
    EXPECT_FLOAT_EQ(m.screens.play_button_image.alpha, 0.5f);
    EXPECT_FLOAT_EQ(m.screens.settings_button_image.alpha, 0.5f);
    EXPECT_FLOAT_EQ(m.screens.rank_button_image.alpha, 1);
    // A fade sets the screen's opacity; the dimming applies on top of it.
    ::Screens::setButtonAlpha(m.screens.play_button, 0.4);
    ::Screens::setButtonAlpha(m.screens.rank_button, 0.4);
    // The play button is disabled, so the screen's 0.4 is shown as 0.4 x 0.5 = 0.2, while the
    // enabled rank button shows 0.4 itself. Enabling the play button then has to bring back 0.4
    // and not 1, so the button must remember the screen's value.
    EXPECT_FLOAT_EQ(m.screens.play_button_image.alpha, 0.2f);
    EXPECT_FLOAT_EQ(m.screens.rank_button_image.alpha, 0.4f);
    m.input.enable(m.screens.play_button);
    EXPECT_FLOAT_EQ(m.screens.play_button_image.alpha, 0.4f);
}

TEST_F(Screens, ShareTapsShareTheLastLength) {
    Main& m = g.m;
    // With share_offered set, a tap on the rank button opens the share sheet with share_link.
    // "Share Score!" uses home_link instead. Clearing the flag at the end shows that the rank
    // button then shares nothing.
    m.screens.share_offered = true;
    m.screens.share_link = "http://s.example/x";
    tap(m.screens.rank_button);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].first, "I just played Kriddle");
    EXPECT_EQ(shared[0].second, "I just played Kriddle and got a length of 0! Can you beat that? http://s.example/x");

    m.screens.final_score = 137;
    m.screens.home_link = "http://home.example/";
    // The button starts hidden and disabled, and both have to be undone before a tap can reach it.
    m.screens.share_button.holder->visible = true;
    m.input.enable(m.screens.share_button);
    tap(m.screens.share_button);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[1].first, "I just played Kriddle");
    EXPECT_EQ(shared[1].second, "I just played Kriddle and got a length of 137! Can you beat that? http://home.example/");

    m.screens.share_offered = false;
    tap(m.screens.rank_button);
    EXPECT_EQ(shared.size(), 2u);
}

TEST_F(Screens, RateAsksTheShellAndTheBadgePulsesUntilTheSettingsTap) {
    Main& m = g.m;
    std::vector<std::string> words;
    m.rateMe = [&](const std::string& w) { words.push_back(w); };
    tap(m.screens.rate_button);
    EXPECT_EQ(words, std::vector<std::string>{"rate"});

    g.frame(16);
    // The opacity swings slowly between 0.8 and 1, once in about 415 ticks, and the size much
    // faster between 0.28 and 0.52, once in about 69. Both are computed from the clock's ticks and
    // not added up frame by frame, so the test can work out the expected value exactly.
    double a = 0.9 + 0.1 * std::cos(m.clock.ticks / 66);
    EXPECT_NEAR(m.render.alert_image.alpha, a, 1e-6);
    EXPECT_NEAR(m.render.alert_image.scale_x, 0.4 + 0.12 * std::cos(m.clock.ticks / 11), 1e-6);
    m.screens.death_time = g.fp.now_ms;  // the screen cannot open, the badge still goes
    tap(m.screens.settings_button);
    EXPECT_FALSE(m.screens.settings_shown);
    EXPECT_FALSE(m.screens.alert_pulsing);
    EXPECT_FALSE(m.render.alert_image.visible);
}

// ---- death ------------------------------------------------------------------------

TEST_F(Screens, BestLengthIsStoredOnlyWhenGreaterOrNothingValidIsStored) {
    // store tells whether the new length replaces the stored text, best which of the two sentences
    // is shown. Text that is not a number in its plain form counts as no best at all, so any
    // length replaces it.
    struct Case { const char* stored; int points; bool store; bool best; };
    // Final lengths grow with the body; the stored texts are read as numbers
    // only in their canonical form.
    const Case cases[] = {
        {nullptr, 10, true, true},   // first death
        {"", 10, true, true},
        {"abc", 10, true, true},     // letters
        {"07", 10, true, true},      // not canonical
        {"1e3", 10, true, true},
        {"100000", 10, false, false},  // shorter
        {"-5", 10, true, true},      // greater than a negative best
    };
    for (const Case& c : cases) {
        GameFixture f;
        if (c.stored) f.fp.store_map["best_score"] = c.stored;
        f.m.setMaxPoints(411);
        // The points lie on top of each other because the displayed length depends on how many
        // there are, not on where they lie.
        Body pts;
        for (int i = 0; i < c.points; ++i) pts.push(0, 0);
        f.m.snake = f.m.newSnake(1, 100, 100, 0, 0, &pts);
        // The length is read before the game ends, because ending it is what the test examines and
        // the snake may not outlast that.
        int32_t len = f.m.displayedLength(*f.m.snake);
        f.m.screens.endOfflineGame();
        EXPECT_EQ(f.m.screens.final_score, len);
        // A row with no stored text must have store set to true. The other branch makes a string
        // from c.stored, which is not allowed for a null pointer; the conditional evaluates it
        // only for the row with the longer best.
        std::string want = c.store ? std::to_string(len) : std::string(c.stored);
        EXPECT_EQ(f.fp.store_map["best_score"], want) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(f.m.screens.best_text, c.best ? "That is your best score so far!" : "Your best length ever was " + want);
    }
    // Equal to the stored best: not replaced, and reported as the best ever.
    GameFixture f;
    f.m.setMaxPoints(411);
    Body pts;
    for (int i = 0; i < 10; ++i) pts.push(0, 0);
    f.m.snake = f.m.newSnake(1, 100, 100, 0, 0, &pts);
    // The stored best is made from this snake's own length, so the two are equal by construction
    // even if the growth table changes.
    std::string same = std::to_string(f.m.displayedLength(*f.m.snake));
    f.fp.store_map["best_score"] = same;
    f.m.screens.endOfflineGame();
    EXPECT_EQ(f.m.screens.best_text, "Your best length ever was " + same);
    EXPECT_EQ(f.fp.store_map["best_score"], same);
}

TEST_F(Screens, DeathScreenTextsAndTheFadeBack) {
    Main& m = g.m;
    tap(m.screens.offline_button);
    until([&] { return m.screens.game_fade == 1; });
    ASSERT_TRUE(m.snake);
    // The length is taken before the snake is killed, so that the sentence on the death screen can
    // be compared with what the player last had.
    int32_t len = m.displayedLength(*m.snake);
    m.offline.killSnake(*m.snake);  // as a collision does
    m.screens.endOfflineGame();     // a second report of the same death changes nothing

    EXPECT_EQ(m.screens.final_text, "Your final length was " + std::to_string(len) + "!");
    EXPECT_EQ(m.screens.best_text, "That is your best score so far!");
    EXPECT_GT(m.screens.death_text_batch.numQuads(), 0u);
    EXPECT_FLOAT_EQ(m.screens.title_image.scale_x, 0.5f);
    EXPECT_FLOAT_EQ(m.screens.title_image.y, -120);
    EXPECT_TRUE(m.render.login_layer.visible);
    // The login layer is made visible at once but fully transparent. Its controls are ready during
    // the 1600 ms in which the world still runs, and the fade only has to raise the opacity.
    EXPECT_EQ(m.render.login_layer.alpha, 0);
    EXPECT_FALSE(m.render.spinner_image.visible);
    EXPECT_TRUE(inOverlay(m.screens.nickname_container));
    for (Button* b : loginButtons()) {
        EXPECT_TRUE(shown(*b));
        EXPECT_FALSE(b->disabled);
    }
    EXPECT_FALSE(shown(m.screens.share_button));  // only after a victory message
    EXPECT_FALSE(m.screens.want_close_socket);  // offline: no connection

    // The world runs on for 1600 ms; then the ad, once, and the fade.
    frames(99);  // 1584 ms
    EXPECT_EQ(ads, 0);
    EXPECT_EQ(m.screens.game_fade, 1);
    EXPECT_TRUE(m.playing);
    // 99 frames were 1584 ms, just short of the limit; two more make 1616 ms and pass it. The ad
    // count going from 0 to 1 between these checks places the ad at the start of the fade.
    frames(2);
    EXPECT_EQ(ads, 1);
    EXPECT_LT(m.screens.game_fade, 1);
    // 280 whole ticks at 2.6 a frame offline (16 ms frames), two of them run.
    int n = until([&] { return m.screens.death_time == -1; });
    // 280 ticks at 2.6 a frame take about 107.7 frames. Two have been run above, so about 105.7
    // remain, and the tolerance of 3 covers the rounding at both ends.
    EXPECT_NEAR(n, 280 / 2.6 - 2, 3);
    EXPECT_EQ(ads, 1);
    EXPECT_EQ(m.screens.game_fade, 0);
    EXPECT_EQ(m.render.login_layer.alpha, 1);
    EXPECT_FLOAT_EQ(m.render.login_layer.scale_x, 1);
    EXPECT_NEAR(m.screens.nickname_container.alpha, 1, 1e-12);
    EXPECT_FALSE(m.playing);
    EXPECT_FALSE(m.snake);  // the offline world is reset
    EXPECT_FALSE(m.single_player);
}

TEST_F(Screens, AWholeGameCycleLeavesTheButtonsWorking) {
    Main& m = g.m;
    // The second round is the real check. It starts only if the first one gave back the buttons,
    // the fade and the world, so anything left locked or half reset makes the tap at its top fail.
    for (int round = 0; round < 2; ++round) {
        tap(m.screens.offline_button);
        ASSERT_TRUE(m.playing) << round;
        EXPECT_TRUE(m.screens.offline_button.disabled);
        until([&] { return m.screens.game_fade == 1; });
        frames(30);
        ASSERT_TRUE(m.snake);
        // Steered past the arena's edge: the world's own test kills it.
        m.snake->x = m.arena_radius + m.arena_edge + 50;
        // One frame must be enough for the world to notice the snake outside the arena. The death
        // comes from the game's own step here, not from a direct call to end the game.
        g.frame(16);
        ASSERT_TRUE(m.snake->dead) << round;
        EXPECT_NE(m.screens.death_time, -1);
        until([&] { return m.screens.death_time == -1; });
        frames(2);
        EXPECT_FALSE(m.playing);
        for (Button* b : loginButtons()) EXPECT_FALSE(b->disabled) << round;
        EXPECT_TRUE(m.render.login_layer.visible);
    }
    // Each round ends in one real death, and each death shows one ad, so two rounds make two.
    EXPECT_EQ(ads, 2);
    // And the title stays at its smaller place.
    EXPECT_FLOAT_EQ(m.screens.title_image.y, -120);
}

// ---- skin chooser -----------------------------------------------------------------

TEST_F(Screens, SkinChooserOpensOnTheStoredSkinAndWrapsBothWays) {
    Main& m = g.m;
    g.fp.store_map["snakercv"] = "0";
    tap(m.screens.skin_button);
    ASSERT_TRUE(m.screens.choosing_skin);
    ASSERT_TRUE(m.snake);
    EXPECT_EQ(m.snake->skin, 0);
    // The preview snake has 22 points, 10 units apart. From 220 to 10 units left of the middle
    // that is 21 gaps, or 210 units.
    EXPECT_EQ(m.snake->points.size(), 22u);
    EXPECT_DOUBLE_EQ(m.snake->points.front()->x, m.arena_radius / 2 - 220);
    EXPECT_DOUBLE_EQ(m.snake->points.back()->x, m.arena_radius / 2 - 10);
    EXPECT_EQ(m.snake->birth_fade, 1);
    EXPECT_TRUE(m.playing);
    EXPECT_FALSE(m.render.stats_layer.visible);

    // The chooser fades in over 100 ticks with its buttons enabled.
    g.frame(16);
    EXPECT_TRUE(m.render.skin_layer.visible);
    EXPECT_FALSE(m.screens.next_skin_button.disabled);
    until([&] { return m.screens.skin_chooser_opacity == 1; });
    EXPECT_EQ(m.screens.game_fade, 1);  // the login screen went at its faster rate

    // The wave runs along the body; the snake itself stays.
    double head = m.snake->x;
    frames(3);
    // Only the body points are moved by the wave. A head that moved would mean that the preview is
    // being steered like a snake in a game.
    EXPECT_EQ(m.snake->x, head);
    size_t j = 0;
    // The wave is a cosine of the ticks, 15 units to each side, coming round about every 119
    // ticks. The first point has no shift in phase, so its height follows from the clock alone.
    EXPECT_NEAR(m.snake->points[j].y, m.arena_radius / 2 + std::cos(m.clock.ticks / 19) * 15, 1e-9);

    // Skins run from 0 to 38. Going back from 0 must give 38, and going on from 38 must give 0. A
    // plain remainder would be negative for the first of these, so the step back needs its own
    // care.
    tap(m.screens.previous_skin_button);
    EXPECT_EQ(m.snake->skin, 38);
    tap(m.screens.next_skin_button);
    EXPECT_EQ(m.snake->skin, 0);
    tap(m.screens.previous_skin_button);
    tap(m.screens.previous_skin_button);
    EXPECT_EQ(m.snake->skin, 37);
    tap(m.screens.next_skin_button);
    tap(m.screens.next_skin_button);
    EXPECT_EQ(m.snake->skin, 0);
    // Thirty-eight taps from 0 visit each skin in turn and stop at the last one. Only the tap
    // after that may wrap, so a skin that was skipped or repeated would show up here.
    for (int i = 0; i < 38; ++i) tap(m.screens.next_skin_button);
    EXPECT_EQ(m.snake->skin, 38);
    tap(m.screens.next_skin_button);
    EXPECT_EQ(m.snake->skin, 0);
    tap(m.screens.next_skin_button);
    tap(m.screens.next_skin_button);
    EXPECT_EQ(m.snake->skin, 2);
    EXPECT_EQ(ads, 0);
}

TEST_F(Screens, SkinOkStoresTheSkinAndBringsTheLoginScreenBack) {
    Main& m = g.m;
    tap(m.screens.skin_button);
    until([&] { return m.screens.skin_chooser_opacity == 1; });
    tap(m.screens.next_skin_button);
    tap(m.screens.next_skin_button);
    tap(m.screens.next_skin_button);
    tap(m.screens.skin_ok_button);
    EXPECT_EQ(g.fp.store_map["snakercv"], "3");
    EXPECT_TRUE(m.screens.closing_skin_chooser);
    EXPECT_FALSE(m.playing);
    EXPECT_TRUE(m.render.login_layer.visible);
    EXPECT_TRUE(inOverlay(m.screens.nickname_container));
    // A second " OK " and the arrows do nothing now.
    g.fp.store_map["snakercv"] = "x";
    // The store now holds "x", a value the chooser would not write. If the second tap stored the
    // skin again, the marker would be gone.
    tap(m.screens.skin_ok_button);
    tap(m.screens.next_skin_button);
    EXPECT_EQ(g.fp.store_map["snakercv"], "x");
    ASSERT_TRUE(m.snake);
    EXPECT_EQ(m.snake->skin, 3);

    // Both fades: the login screen back in about 84 ticks, the chooser gone
    // after 100, no ad.
    int n = until([&] { return m.screens.death_time == -1; });
    // This fade runs at two ticks a frame, not at the 2.6 of an offline game, so 84 ticks take
    // about 42 frames. The chooser's own fade needs 100 ticks, or 50 frames, which is why it is
    // still open when this one ends.
    EXPECT_NEAR(n, 84 / 2.0, 3);
    EXPECT_EQ(m.screens.game_fade, 0);
    EXPECT_TRUE(m.screens.choosing_skin);
    until([&] { return !m.screens.choosing_skin; });
    EXPECT_FALSE(m.render.skin_layer.visible);
    EXPECT_TRUE(m.screens.skin_ok_button.disabled);
    EXPECT_TRUE(m.screens.next_skin_button.disabled);
    EXPECT_TRUE(m.render.stats_layer.visible);
    // The preview snake belongs to the chooser and has to go with it. A snake left behind would
    // still be there when the next game starts.
    EXPECT_FALSE(m.snake);
    EXPECT_EQ(ads, 0);
    for (Button* b : loginButtons()) EXPECT_FALSE(b->disabled);
    EXPECT_TRUE(m.screens.share_button.disabled == false && !shown(m.screens.share_button));  // enabled, still hidden

    // The next chooser opens on the stored skin.
    g.fp.store_map["snakercv"] = "3";
    // The real value had been replaced by the marker above, so "3" is put back before the chooser
    // opens again.
    tap(m.screens.skin_button);
    ASSERT_TRUE(m.snake);
    EXPECT_EQ(m.snake->skin, 3);
}

TEST_F(Screens, SkinOkSoonAfterOpeningStillReturnsAWorkingLoginScreen) {
    Main& m = g.m;
    tap(m.screens.skin_button);
    // Five frames are about ten ticks, so the login screen is still fading out when the chooser is
    // told to close. The fade has to turn round from where it stands instead of waiting for an end
    // it no longer reaches.
    frames(5);
    ASSERT_LT(m.screens.game_fade, 1);
    tap(m.screens.skin_ok_button);
    // The chooser's fade and the return of the login screen end at different times, in an order
    // that depends on how far each had got. Both must be over before the final state can be
    // checked.
    until([&] { return !m.screens.choosing_skin && m.screens.death_time == -1; });
    EXPECT_EQ(m.screens.game_fade, 0);
    EXPECT_TRUE(m.render.login_layer.visible);
    EXPECT_EQ(m.render.login_layer.alpha, 1);
    tap(m.screens.offline_button);
    EXPECT_TRUE(m.single_player);
}

// ---- settings ----------------------------------------------------------------------

TEST_F(Screens, SettingsPicturesHighlightAndThreeTapsWriteTheStoreOnce) {
    Main& m = g.m;
    tap(m.screens.settings_button);
    ASSERT_TRUE(m.screens.settings_shown);
    frames(1);
    EXPECT_TRUE(m.render.settings_layer.visible);
    EXPECT_FALSE(m.screens.settings_ok_button.disabled);
    until([&] { return m.screens.settings_opacity == 1; });
    EXPECT_FALSE(inOverlay(m.screens.nickname_container));  // covered: out of the overlay

    // Earlier steps may have caused flushes of their own, so the count is compared with its value
    // here and not with zero.
    int flushes = g.fp.store_flushes;
    struct Case { Button* b; int mode; float a, f, j; };
    for (auto c : {Case{&m.screens.follow_mode_button, 1, 0.3f, 1, 0.3f}, Case{&m.screens.joystick_mode_button, 3, 0.3f, 0.3f, 1},
                   Case{&m.screens.arrow_mode_button, 2, 1, 0.3f, 0.3f}}) {
        tap(*c.b);
        EXPECT_EQ(m.input.control_mode, c.mode);
        EXPECT_FLOAT_EQ(m.screens.arrow_mode_image.alpha, c.a);
        EXPECT_FLOAT_EQ(m.screens.follow_mode_image.alpha, c.f);
        EXPECT_FLOAT_EQ(m.screens.joystick_mode_image.alpha, c.j);
        EXPECT_EQ(g.fp.store_map["control_mode"], std::to_string(c.mode));
        // A 200 ms frame between the taps keeps the three changes close together, so they fall
        // into one delayed write. The memory copy changes on each tap; the disk copy must wait for
        // the last.
        frames(1, 200);
    }
    // One further second lets the delay run out. Exactly one flush is expected, and the disk then
    // holds mode 2, the last one chosen.
    frames(10, 100);
    EXPECT_EQ(g.fp.store_flushes, flushes + 1);
    EXPECT_EQ(g.fp.store_disk["control_mode"], "2");

    tap(m.screens.settings_ok_button);
    EXPECT_TRUE(m.screens.hiding_settings);
    EXPECT_TRUE(m.screens.follow_mode_button.disabled);
    g.frame(16);
    EXPECT_TRUE(inOverlay(m.screens.nickname_container));
    // The handler is called directly because the mode buttons are already disabled and a tap would
    // not reach it. It has to refuse by itself while the screen is fading out.
    m.screens.modeTap(mode_finger);  // during the fade-out: nothing
    EXPECT_EQ(m.input.control_mode, 2);
    until([&] { return !m.screens.settings_shown; });
    EXPECT_EQ(m.screens.settings_opacity, 0);
    EXPECT_TRUE(m.screens.settings_ok_button.disabled);
    EXPECT_NEAR(m.screens.nickname_container.alpha, 1, 1e-12);
}

TEST(ScreensSettings, PicturesAreLabelledAndFitTheScreenApart) {
    struct Case { int w, h; bool mouse; };
    for (Case c : {Case{1280, 720, true}, Case{1024, 768, true}, Case{800, 1200, true}, Case{1600, 600, true},
                   Case{1280, 720, false}, Case{800, 1200, false}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.mouse ? " mouse" : " touch"));
        FakePlatform fp;
        // The window and the presence of a mouse are set before the game is built, because the
        // number of pictures and their layout depend on both.
        fp.stage_w = c.w;
        fp.stage_h = c.h;
        fp.has_mouse = c.mouse;
        Shell shell{fp};
        Main m{fp, shell, true, false, true};
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
        // "Arrow", "Follow", "Joystick" and, with a mouse, "Pointer": each
        // letter laid twice over itself.
        size_t letters = std::string("ArrowFollowJoystick").size() + (c.mouse ? std::string("Pointer").size() : 0);
        // "Arrow", "Follow" and "Joystick" have 19 letters and so take 38 quads. "Pointer" adds 7
        // letters, which makes 26 letters and 52 quads.
        EXPECT_EQ(m.screens.mode_label_batch.numQuads(), 2 * letters);
        EXPECT_EQ(m.screens.pointer_mode_button.picture != nullptr, c.mouse);
        // The pictures (about 144 units square with their label below) lie
        // inside the screen and apart.
        std::vector<gfx::Image*> pics = {&m.screens.arrow_mode_image, &m.screens.follow_mode_image, &m.screens.joystick_mode_image};
        if (c.mouse) pics.push_back(&m.screens.pointer_mode_image);
        for (size_t i = 0; i < pics.size(); ++i) {
            // These pictures are placed by their centre, measured from the middle of the screen,
            // so half the drawn size goes to each side. The login row is placed by its left edge
            // instead.
            double hw = pics[i]->tex.w * pics[i]->scale_x / 2, hh = pics[i]->tex.h * pics[i]->scale_y / 2;
            EXPECT_GE(pics[i]->x - hw, -m.screens.whole_width / 2) << i;
            EXPECT_LE(pics[i]->x + hw, m.screens.whole_width / 2) << i;
            EXPECT_GE(pics[i]->y - hh, -m.screens.whole_height / 2) << i;
            // The label takes 16 units under its picture. Picture and label together have to end
            // at 120 - 26 = 94 units below the centre or higher.
            EXPECT_LE(pics[i]->y + hh + 16, 120 - 26) << i;  // the label, above " OK "
            for (size_t j = 0; j < i; ++j) {
                // The pictures are apart when their centres differ by a full width, or by a full
                // height with the label's 16 units. Using one picture's half size for both relies
                // on the pictures being equally large.
                bool apart = std::fabs(pics[i]->x - pics[j]->x) >= 2 * hw || std::fabs(pics[i]->y - pics[j]->y) >= 2 * hh + 16;
                EXPECT_TRUE(apart) << i << " and " << j;
            }
        }
        // " OK " and the sound row's " - " and " + " (their pills: the
        // picture less its 10-unit margin): inside, apart, 44 pixels tall.
        std::vector<std::array<double, 4>> pills;
        for (Button* b : {&m.screens.settings_ok_button, &m.screens.volume_down_button, &m.screens.volume_up_button}) {
            double x1, y1, x2, y2;
            ASSERT_TRUE(m.input.buttonBounds(*b, x1, y1, x2, y2));
            pills.push_back({x1 + 10, y1 + 10, x2 - 10, y2 - 10});
        }
        for (size_t i = 0; i < pills.size(); ++i) {
            auto [x1, y1, x2, y2] = pills[i];
            EXPECT_GE(x1, 0) << i;
            EXPECT_LE(x2, m.screens.whole_width) << i;
            EXPECT_LE(y2, m.screens.whole_height) << i;
            EXPECT_GE((y2 - y1) / m.screens.game_scale, 44) << i;
            for (size_t j = 0; j < i; ++j)
                EXPECT_TRUE(x2 <= pills[j][0] || pills[j][2] <= x1 || y2 <= pills[j][1] || pills[j][3] <= y1) << i << j;
        }
    }
}

TEST(ScreensSettings, StoredModeHighlightsItsPictureAtTheNextStart) {
    struct Case { const char* stored; int mode; float a, f, j; };
    for (auto c : {Case{"1", 1, 0.3f, 1, 0.3f}, Case{"3", 3, 0.3f, 0.3f, 1}, Case{"4", 2, 1, 0.3f, 0.3f},
                   Case{"0", 2, 1, 0.3f, 0.3f}, Case{"02", 2, 1, 0.3f, 0.3f}}) {
        FakePlatform fp;
        // The stored text is in place before the game is built, as it would be at a real start.
        // "1" and "3" are taken over, while the other rows end in the default, mode 2.
        fp.store_map["control_mode"] = c.stored;
        Shell shell{fp};
        Main m = testMain(fp, shell);
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
        EXPECT_EQ(m.input.control_mode, c.mode) << c.stored;
        EXPECT_FLOAT_EQ(m.screens.arrow_mode_image.alpha, c.a) << c.stored;
        EXPECT_FLOAT_EQ(m.screens.follow_mode_image.alpha, c.f) << c.stored;
        EXPECT_FLOAT_EQ(m.screens.joystick_mode_image.alpha, c.j) << c.stored;
    }
}

// ---- victory message ----------------------------------------------------------------

TEST_F(Screens, DayLongestGetsTheVictoryFieldInsteadOfTheLoginControls) {
    Main& m = g.m;
    m.net.content_host = "127.0.0.1:9";
    tap(m.screens.play_button);  // the play tap disables the controls
    // The state of a running online game is set by hand from here on: connected, login screen
    // faded out and hidden, nickname field out of the overlay. endOnlineGame() then has to build
    // the victory screen from the same point as in play.
    m.playing = true;
    m.net.connected = true;
    pongs = true;
    m.screens.game_fade = 1;
    m.render.login_layer.visible = false;
    m.screens.leaveOverlay(m.screens.nickname_container);
    m.playing = true;
    // Kind 1 says that this snake was the longest of the day. It asks for a message instead of
    // bringing back the nickname and play buttons, and it keeps the connection open, since the
    // message has to travel over it.
    m.screens.endOnlineGame(1);

    EXPECT_TRUE(m.screens.want_victory_message);
    EXPECT_FALSE(m.screens.want_close_socket);  // the connection stays for the message
    EXPECT_TRUE(inOverlay(m.screens.victory_container));
    EXPECT_FALSE(inOverlay(m.screens.nickname_container));
    EXPECT_EQ(m.screens.victory_field->text, m.screens.victory_placeholder);
    for (Button* b : {&m.screens.play_button, &m.screens.offline_button, &m.screens.skin_button, &m.screens.settings_button, &m.screens.rate_button}) {
        EXPECT_FALSE(shown(*b));
        EXPECT_TRUE(b->disabled);
    }
    EXPECT_TRUE(shown(m.screens.rank_button));
    EXPECT_TRUE(shown(m.screens.save_message_button));
    EXPECT_FALSE(m.screens.save_message_button.disabled);

    // Typing past 140 characters leaves 140 at the next frame.
    m.screens.victory_field->on_focus_in();
    m.screens.victory_field->text = std::string(150, 'v');
    g.frame(16);
    EXPECT_EQ(m.screens.victory_field->text.size(), 140u);

    // The field fades in with the death fade.
    until([&] { return m.screens.death_time == -1; });
    EXPECT_NEAR(m.screens.victory_container.alpha, 1, 1e-12);
    EXPECT_EQ(m.screens.game_fade, 0);
}

TEST_F(Screens, VictoryHideSequenceBringsTheLoginControlsBackWithShare) {
    Main& m = g.m;
    m.screens.share_offered = true;
    m.net.connected = true;
    pongs = true;
    m.playing = true;
    m.screens.endOnlineGame(1);
    // The hiding sequence is tried only after the death fade has ended, so that the fades of the
    // two do not mix and the frame counts below hold.
    until([&] { return m.screens.death_time == -1; });

    // The server took the message (what its acceptance sets).
    m.screens.want_victory_message = false;
    m.screens.victory_hide_stage = victory_fading;
    m.screens.victory_hide_progress = 0;
    m.screens.want_close_socket = true;
    g.frame(16);
    EXPECT_TRUE(m.screens.save_message_button.disabled);
    EXPECT_NEAR(m.screens.victory_container.alpha, 1 - m.screens.victory_hide_progress, 1e-12);
    // Stage 1: 50 ticks; stage 2: 50 more.
    int n = until([&] { return m.screens.victory_hide_stage == 2; });
    // Fifty ticks at two a frame are 25 frames, and one has already run, so 24 are expected.
    EXPECT_NEAR(n, 24, 2);
    // The two containers change places between the stages. The victory field has gone fully before
    // the nickname enters the overlay, so the two native fields are not on the screen together.
    EXPECT_FALSE(inOverlay(m.screens.victory_container));
    EXPECT_TRUE(inOverlay(m.screens.nickname_container));
    EXPECT_FALSE(shown(m.screens.save_message_button));
    for (Button* b : loginButtons()) {
        EXPECT_TRUE(shown(*b));
        EXPECT_FALSE(b->disabled);
    }
    EXPECT_TRUE(shown(m.screens.share_button));
    EXPECT_FALSE(m.screens.share_button.disabled);
    // The buttons come back visible and enabled but with an opacity of exactly 0, and the second
    // stage raises it. Starting at any other value would make them flash for one frame.
    EXPECT_EQ(m.screens.share_button.holder->alpha, 0);
    n = until([&] { return m.screens.victory_hide_stage == 0; });
    EXPECT_NEAR(n, 25, 2);
    EXPECT_EQ(m.screens.share_button.holder->alpha, 1);
    EXPECT_EQ(m.screens.play_button_image.alpha, 1);
    EXPECT_NEAR(m.screens.nickname_container.alpha, 1, 1e-12);
    EXPECT_FALSE(m.screens.want_close_socket);  // the deferred close ran
}

TEST_F(Screens, SaveWithoutAConnectionDisablesAndSendsNothing) {
    Main& m = g.m;
    m.playing = true;
    m.screens.endOnlineGame(1);
    // This pins down the starting point: the game has ended as the day's longest, yet there is no
    // socket to write to. The tap must survive that and still lock the button.
    ASSERT_FALSE(m.net.game_socket);
    tap(m.screens.save_message_button);
    EXPECT_TRUE(m.screens.save_message_button.disabled);
}

// ---- the ways back -------------------------------------------------------------------

TEST_F(Screens, AGameThatEndsWithoutAWordComesBackToTheLoginScreen) {
    Main& m = g.m;
    tap(m.screens.play_button);
    // The server's set-up came, the login screen faded out...
    m.net.waiting_for_servers = false;
    m.playing = true;
    until([&] { return m.screens.game_fade == 1; });
    // ... and the connection closed with no end-of-game message.
    m.resetGame();
    m.playing = false;
    m.net.connected = false;
    g.frame(16);
    // The way back from a lost game uses the same timer and fade as a death. The ad count below
    // shows that the game still tells the two apart.
    EXPECT_NE(m.screens.death_time, -1);
    until([&] { return m.screens.death_time == -1; });
    EXPECT_EQ(ads, 0);  // not a death
    EXPECT_EQ(m.screens.game_fade, 0);
    EXPECT_TRUE(m.render.login_layer.visible);
    EXPECT_EQ(m.render.login_layer.alpha, 1);
    EXPECT_TRUE(inOverlay(m.screens.nickname_container));
    for (Button* b : loginButtons()) EXPECT_FALSE(b->disabled);
    tap(m.screens.offline_button);
    EXPECT_TRUE(m.single_player);
}

TEST_F(Screens, AConnectionLostWhileTheVictoryFieldIsOpenBringsTheControlsBack) {
    Main& m = g.m;
    m.net.connected = true;
    m.playing = true;
    m.screens.endOnlineGame(1);
    until([&] { return m.screens.death_time == -1; });
    EXPECT_TRUE(m.screens.want_victory_message);
    m.net.connected = false;  // closed before the server took the message
    g.frame(16);
    // Without a connection the message can no longer be delivered, so the request is dropped and
    // the field starts to hide as if it had been accepted. Otherwise the player would be left with
    // a field that cannot be saved and no way to play.
    EXPECT_FALSE(m.screens.want_victory_message);
    EXPECT_EQ(m.screens.victory_hide_stage, 1);
    EXPECT_TRUE(m.screens.save_message_button.disabled);
    until([&] { return m.screens.victory_hide_stage == 0; });
    for (Button* b : loginButtons()) EXPECT_FALSE(b->disabled);
    EXPECT_TRUE(inOverlay(m.screens.nickname_container));
}

TEST(ScreensLayout, TheLoginRowKeepsItsPlacesAndShrinksOnlyWhereTheyWouldOverlap) {
    // Wide screens keep the row's own places; narrower ones shrink it;
    // square and portrait ones take two rows, the play buttons above.
    struct Case { double w, h; bool spec_places, two_rows; };
    for (auto c : {Case{1280, 720, true, false}, Case{1920, 1080, true, false}, Case{1280, 800, false, false},
                   Case{1024, 768, false, false}, Case{800, 800, false, true}, Case{800, 1200, false, true}}) {

        FakePlatform fp;
        fp.stage_w = c.w;
        fp.stage_h = c.h;
        Shell shell{fp};
        Main m = testMain(fp, shell);
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
        // The order is the order on the screen from left to right. The check of neighbours in a
        // single row relies on it.
        gfx::Image* row[4] = {&m.screens.skin_button_image, &m.screens.offline_button_image, &m.screens.play_button_image, &m.screens.rank_button_image};
        auto w = [](gfx::Image* ii) { return ii->tex.w * ii->scale_x; };
        auto h = [](gfx::Image* ii) { return ii->tex.h * ii->scale_y; };
        if (c.spec_places) {
            EXPECT_FLOAT_EQ(m.screens.skin_button_image.x, 68 - m.screens.whole_width / 2);
            EXPECT_FLOAT_EQ(m.screens.offline_button_image.x, 46 - m.screens.whole_width / 4);
            // Places are the left edges of the pictures, measured from the centre. On the right
            // half the picture's own width is therefore subtracted as well, which makes the play
            // button mirror the offline one: each stands 46 units inside its quarter line.
            EXPECT_FLOAT_EQ(m.screens.play_button_image.x, m.screens.whole_width / 4 - 46 - w(&m.screens.play_button_image));
            EXPECT_FLOAT_EQ(m.screens.rank_button_image.x, m.screens.whole_width / 2 - 68 - w(&m.screens.rank_button_image));
            EXPECT_FLOAT_EQ(m.screens.play_button_image.y, 100);
            EXPECT_FLOAT_EQ(m.screens.play_button_image.scale_x, 0.5f);
        }
        EXPECT_EQ(m.screens.two_row_login, c.two_rows) << c.w << "x" << c.h;
        for (gfx::Image* ii : row) {
            EXPECT_GE(ii->x, -m.screens.whole_width / 2);
            EXPECT_LE(ii->x + w(ii), m.screens.whole_width / 2);
            EXPECT_LE(ii->y + h(ii), m.screens.whole_height / 2);
        }
        if (c.two_rows) {
            // Offline left of online; skin left of rank, a row lower.
            EXPECT_LT(m.screens.offline_button_image.x + w(&m.screens.offline_button_image), m.screens.play_button_image.x);
            EXPECT_LT(m.screens.skin_button_image.x + w(&m.screens.skin_button_image), m.screens.rank_button_image.x);
            EXPECT_EQ(m.screens.offline_button_image.y, m.screens.play_button_image.y);
            // In two rows the lower one begins at or below the bottom edge of the play button, so
            // the rows cannot overlap whatever the pictures' scale is.
            EXPECT_GE(m.screens.skin_button_image.y, m.screens.play_button_image.y + h(&m.screens.play_button_image));
        } else {
            for (int i = 0; i < 3; ++i) EXPECT_LT(row[i]->x + w(row[i]), row[i + 1]->x) << c.w << " " << i;
        }
    }
}

// ---- the victory message over a connection ---------------------------------------------

// A platform whose sockets keep what the game writes, and the game on it
// with a connection up and a game running.

struct Victory : ::testing::Test {
    // Members are built in the order they stand here and destroyed in reverse. The shell refers to
    // the platform and the game to both, so this order must be kept.
    RecordingPlatform fp;
    Shell shell{fp};
    Main m = testMain(fp, shell);

    void SetUp() override {
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
        for (int i = 0; i < 8; ++i) frame();
        m.screens.share_offered = true;
        m.net.protocol_version = 11;
        // The socket is put in place by hand, already counted as connected, so the tests skip the
        // server list and the login. What the game writes to it can then be read back from
        // fp.last().
        m.net.game_socket = std::make_shared<FramedSocket>(fp);
        m.net.game_socket->connect("127.0.0.1", 1);
        m.net.connected = true;
        m.playing = true;
        m.screens.game_fade = 1;
        m.render.login_layer.visible = false;
        m.screens.leaveOverlay(m.screens.nickname_container);
    }
    void frame() {
        fp.now_ms += 16;
        fp.run_due();
        m.frame();
        m.clock.ping_out = false;  // every ping answered at once
    }
    void end(uint8_t kind) {
        // The message goes straight to the handler, as if it had just come off the socket. The
        // letter 'v' marks the end-of-game messages and the byte after it gives the kind.
        Bytes msg{0, 0, 'v', kind};
        m.net.handleMessage(msg.data(), msg.size());
    }
    void tapSave() {
        double x1, y1, x2, y2;
        ASSERT_TRUE(m.input.buttonBounds(m.screens.save_message_button, x1, y1, x2, y2));
        double x = (x1 + x2) / 2 / m.screens.game_scale, y = (y1 + y2) / 2 / m.screens.game_scale;
        fp.touch_begin(77, x, y);
        fp.touch_end(77, x, y);
    }
};

TEST_F(Victory, MessageIsSentThenTakenAndTheLoginControlsReturn) {
    end(1);
    ASSERT_TRUE(m.screens.want_victory_message);
    EXPECT_FALSE(m.screens.save_message_button.disabled);
    // Typed (with more than fits), then saved: cut to 140 and sent in
    // the current protocol's layout, once.
    m.screens.victory_field->on_focus_in();
    m.screens.victory_field->text = "GG all " + std::string(200, 'x');
    // What was written while the connection was set up is thrown away, so the comparison below
    // sees only what the save sends.
    fp.last().written.clear();
    tapSave();
    EXPECT_TRUE(m.screens.save_message_button.disabled);
    // The payload starts with 255 and 118, the code of 'v', followed by the text. "GG all " has 7
    // characters, so 133 of the 200 x's survive the cut to 140. The payload is then 142 bytes
    // long.
    Bytes payload{255, 118};
    std::string text = ("GG all " + std::string(200, 'x')).substr(0, 140);
    payload.insert(payload.end(), text.begin(), text.end());
    // Four bytes of length stand before the payload, most significant first. The test fills only
    // the last one, which is enough as long as the payload stays below 256 bytes; here it is 142.
    Bytes want{0, 0, 0, static_cast<uint8_t>(payload.size())};
    want.insert(want.end(), payload.begin(), payload.end());
    EXPECT_EQ(fp.last().written, want);
    // The button was locked by the first save, so the second tap adds nothing and the record must
    // still hold one message.
    tapSave();
    EXPECT_EQ(fp.last().written, want);

    // Kind 2: the server has it. The field fades out, the controls in.
    for (int i = 0; i < 400 && m.screens.death_time != -1; ++i) frame();
    ASSERT_EQ(m.screens.death_time, -1);
    end(2);
    EXPECT_EQ(m.screens.victory_hide_stage, 1);
    EXPECT_FALSE(m.screens.want_victory_message);
    for (int i = 0; i < 200 && m.screens.victory_hide_stage != 0; ++i) frame();
    EXPECT_EQ(m.screens.victory_hide_stage, 0);
    EXPECT_TRUE(fp.last().closed);  // the deferred close
    EXPECT_FALSE(m.net.game_socket);
    EXPECT_FALSE(m.net.connected);
    for (Button* b : {&m.screens.play_button, &m.screens.offline_button, &m.screens.skin_button, &m.screens.settings_button, &m.screens.rate_button, &m.screens.rank_button}) {
        EXPECT_FALSE(b->disabled);
        EXPECT_TRUE(b->picture->visible);
    }
    EXPECT_TRUE(m.screens.share_button.holder->visible);
    EXPECT_FALSE(m.screens.share_button.disabled);
    EXPECT_FALSE(m.screens.save_message_button.holder->visible);
}

TEST_F(Victory, SavingThePlaceholderSendsAnEmptyMessage) {
    end(1);
    fp.last().written.clear();
    tapSave();
    // The placeholder is text in the field but not a message. What goes out is a payload of two
    // bytes, 255 and 118, with no text after them.
    EXPECT_EQ(fp.last().written, (Bytes{0, 0, 0, 2, 255, 118}));
}

TEST_F(Victory, AStrayAcceptanceMidGameChangesNothing) {
    end(2);
    EXPECT_EQ(m.screens.victory_hide_stage, 0);
    EXPECT_FALSE(m.screens.want_close_socket);
    // Sixty frames are almost a second, longer than the hiding sequence takes. If the message had
    // started it, the nickname field would be in the overlay by now.
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_FALSE(m.screens.nickname_container.in_overlay);
    EXPECT_TRUE(m.playing);
    EXPECT_TRUE(m.net.game_socket);
}

TEST(ScreensLogin, TheNicknameFieldNamesTheLogin) {
    struct Case { std::string typed, sent; };
    for (auto c : {Case{"Nickname", ""}, Case{"Zed", "Zed"}, Case{std::string(30, 'n'), std::string(24, 'n')}}) {
        RecordingPlatform fp;
        fp.store_map["snakercv"] = "5";
        Shell shell{fp};
        Main m = testMain(fp, shell);
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
        auto s = std::make_shared<Server>();
        s->address = "127.0.0.1";
        s->port = 1;
        // With a server already in the list, the play button connects at once instead of waiting
        // for the list to arrive.
        m.net.servers.push_back(s);
        m.screens.nickname_field->text = c.typed;
        m.screens.play_button.clicked();
        ASSERT_TRUE(m.net.game_socket) << c.typed;
        fp.last().written.clear();
        // The connection is reported by hand. The login is written in answer to it, which is why
        // the record is cleared just before.
        m.net.game_socket->onConnect();
        // The length byte counts the three leading bytes and the name, so a name cut from 30 to 24
        // letters gives 27. The first of the three, 115, is the code of 's', and the last is the
        // skin, the "5" put in the store above.
        Bytes want{0, 0, 0, static_cast<uint8_t>(3 + c.sent.size()), 115, 7, 5};
        want.insert(want.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(fp.last().written, want) << c.typed;
        EXPECT_EQ(m.net.own_nick, c.sent);
    }
}

TEST_F(Victory, AGameEndsOnceWhateverTheServerRepeats) {
    end(1);
    m.screens.victory_field->on_focus_in();
    m.screens.victory_field->text = "typed";
    // The time of death is kept to show that later messages do not restart the 1600 ms. The typed
    // text serves the same purpose for the field, which a second end would fill with its
    // placeholder again.
    double died = m.screens.death_time;
    frame();
    end(1);  // again, during the death
    end(0);
    EXPECT_EQ(m.screens.death_time, died);
    EXPECT_EQ(m.screens.victory_field->text, "typed");
    EXPECT_TRUE(m.screens.victory_container.in_overlay);
    EXPECT_FALSE(m.screens.nickname_container.in_overlay);
    for (int i = 0; i < 400 && m.screens.death_time != -1; ++i) frame();
    // The death fade is over but the message is still open. A late message of another kind must
    // neither start a new death nor take the field away from the player.
    end(0);  // and after it, with the field open
    EXPECT_EQ(m.screens.death_time, -1);
    EXPECT_TRUE(m.screens.want_victory_message);
    EXPECT_EQ(m.screens.victory_field->text, "typed");
}

}  // namespace

// ---- every screen's pieces keep apart and on the screen --------------------------------

namespace {

// A piece's drawn extent in game units from the screen's centre.
struct Box {
    std::string name;
    // The box starts inside out, with its lower bounds far above its upper ones, so the first
    // point added sets all four. A box to which nothing was added stays inside out, and that is
    // what empty() looks for.
    double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
    void add(double x, double y) {
        x1 = std::min(x1, x);
        x2 = std::max(x2, x);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y);
    }
    bool empty() const { return x1 > x2; }
};

// The node's corners through its own transform and its children's, in the
// space of the node's parent (no piece here is rotated).
void extent(const gfx::Node& n, double ox, double oy, double sx, double sy, Box& b) {
    // The offset and scale of the nodes above are carried down, so each level only applies its own
    // place and size. Visibility is not looked at: a hidden node still adds to the box.
    double x = ox + sx * n.x, y = oy + sy * n.y, kx = sx * n.scale_x, ky = sy * n.scale_y;
    if (n.kind == gfx::NodeKind::image) {
        // The pivot is the point of the picture that lies on the node's position. For the title,
        // whose pivot is at the full height, the lower corner comes out at the node's y and the
        // upper one a scaled height above it.
        const auto& ii = static_cast<const gfx::Image&>(n);
        b.add(x - kx * ii.pivot_x, y - ky * ii.pivot_y);
        b.add(x + kx * (ii.tex.w - ii.pivot_x), y + ky * (ii.tex.h - ii.pivot_y));
    } else if (n.kind == gfx::NodeKind::batch) {
        const auto& bt = static_cast<const gfx::Batch&>(n);
        // A quad has four corners, and only the quads in use are read, so corners left from a
        // longer text do not widen the box.
        for (size_t v = 0; v < 4 * bt.numQuads(); ++v) b.add(x + kx * bt.verts[v].x, y + ky * bt.verts[v].y);
    } else {
        for (const gfx::Node* c : static_cast<const gfx::Layer&>(n).children) extent(*c, x, y, kx, ky, b);
    }
}
Box nodeBox(const std::string& name, const gfx::Node& n) {
    Box b{name};
    // The walk starts with no offset and a scale of 1, so the result is in the space of the node's
    // parent. Boxes can be compared only when their parents have the screen's centre as their
    // origin.
    extent(n, 0, 0, 1, 1, b);
    return b;
}
// A text button by its pill (the picture has a 10-unit margin for the shadow).
Box pillBox(const std::string& name, Button& btn) {
    Box b = nodeBox(name, *btn.holder);
    b.x1 += 10, b.y1 += 10, b.x2 -= 10, b.y2 -= 10;
    return b;
}
// A native field's part, from its place in stage pixels.
Box partBox(const std::string& name, const Main& m, const FieldPart& p) {
    // Stage pixels are measured from the top left corner, so half the stage is subtracted before
    // the scaling. At 1280 x 720 the nickname pill starts at pixel 467.5 and is 345 wide, which
    // gives -115 to 115 units.
    double k = m.screens.game_scale, sw = m.platform.stageWidth(), sh = m.platform.stageHeight();
    Box b{name};
    b.add((p.field.x - sw / 2) * k, (p.field.y - sh / 2) * k);
    b.add((p.field.x + p.width * p.field.scale - sw / 2) * k, (p.field.y + p.height * p.field.scale - sh / 2) * k);
    return b;
}

// Every box inside the screen, and no two closer than 2 units.
void expectApartAndOnScreen(const Main& m, const std::vector<Box>& boxes) {
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        // An empty box has to be caught here. Its reversed bounds would satisfy each comparison
        // below, so a piece that was not drawn would pass as well placed.
        ASSERT_FALSE(a.empty()) << a.name;
        EXPECT_GE(a.x1, -m.screens.whole_width / 2) << a.name << " off the left edge";
        EXPECT_LE(a.x2, m.screens.whole_width / 2) << a.name << " off the right edge";
        EXPECT_GE(a.y1, -m.screens.whole_height / 2) << a.name << " off the top";
        EXPECT_LE(a.y2, m.screens.whole_height / 2) << a.name << " off the bottom";
        for (size_t j = 0; j < i; ++j) {
            const Box& o = boxes[j];
            // Two units of space are asked for on at least one axis, so pieces whose edges only
            // just meet are reported too.
            bool apart = a.x1 >= o.x2 + 2 || o.x1 >= a.x2 + 2 || a.y1 >= o.y2 + 2 || o.y1 >= a.y2 + 2;
            EXPECT_TRUE(apart) << a.name << " touches " << o.name << " (" << a.x1 << "," << a.y1 << ".." << a.x2
                               << "," << a.y2 << " / " << o.x1 << "," << o.y1 << ".." << o.x2 << "," << o.y2 << ")";
        }
    }
}

const std::pair<int, int> kWindowShapes[] = {{1280, 720}, {1024, 768}, {800, 1200}, {1600, 600}, {480, 800}, {360, 800}};

}  // namespace

// The game in a window of w x h pixels, past its first frames.
struct Shaped {
    FakePlatform fp;
    Shell shell{fp};
    Main m = testMain(fp, shell);

    // The members are already built when this body runs. The window and mouse are therefore set on
    // a platform the game holds, but before it is put on the stage and installed, and they have to
    // be in place by then.
    Shaped(int w, int h, bool mouse) {
        fp.has_mouse = mouse;
        fp.stage_w = w;
        fp.stage_h = h;
        shell.addedToStage();
        shell.install(m);
        fp.deliver_root();
        frames(10);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            fp.now_ms += 16;
            fp.run_due();
            m.frame();
        }
    }
    void until(const std::function<bool()>& done) {
        // Unlike the helper of the same name in the fixture above, this one fails when the
        // condition is not met within 2000 frames, or 32 seconds of game time.
        for (int i = 0; i < 2000 && !done(); ++i) frames(1);
        ASSERT_TRUE(done());
    }
    // A batch's lines, told apart by the number of characters in each.
    void lines(std::vector<Box>& boxes, const gfx::Batch& b, const std::vector<std::string>& texts) {
        // Each character is laid as two quads, so a text of n characters takes 2n quads and 8n
        // corners. "Arrow" uses corners 0 to 39, and "Follow" starts at corner 40. The texts must
        // be given in the order they were laid, or the boxes would mix letters of two lines.
        size_t q = 0;
        for (const std::string& t : texts) {
            Box box{t};
            for (size_t v = 4 * q; v < 4 * (q + 2 * t.size()) && v < 4 * b.numQuads(); ++v)
                box.add(b.x + b.verts[v].x, b.y + b.verts[v].y);
            q += 2 * t.size();
            if (!t.empty()) boxes.push_back(box);
        }
        // The texts must account for the whole batch. A count that differs means that another text
        // was laid, and the boxes above would then have been cut at the wrong letters.
        EXPECT_EQ(q, b.numQuads());
    }
    // The corner buttons and the title, on every login screen.
    void corners(std::vector<Box>& boxes) {
        boxes.push_back(nodeBox("title", m.screens.title_image));
        boxes.push_back(nodeBox("rate", m.screens.rate_button_image));
        boxes.push_back(nodeBox("settings", m.screens.settings_button_image));
    }
};

// On a touch screen a small menu button in the top corner opposite the
// minimap leads to the game menu; it is there in a game only, clear of the
// heads-up texts, and never with a mouse (Escape does it there).
TEST(ScreensLayout, TouchMenuButtonSitsOppositeTheMinimapAndOpensTheMenu) {
    auto apart = [](const Box& a, const Box& o) {
        return a.x1 >= o.x2 + 2 || o.x1 >= a.x2 + 2 || a.y1 >= o.y2 + 2 || o.y1 >= a.y2 + 2;
    };
    for (bool flipped : {false, true}) {
        for (auto [w, h] : kWindowShapes) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (flipped ? " flipped" : ""));
            Shaped g(w, h, false);
            Main& m = g.m;
            m.input.flipped_controls = flipped;
            // Changing the flag moves nothing by itself; the controls have to be placed again for
            // the flipped layout.
            m.screens.placeControls();
            EXPECT_FALSE(m.input.buttonShown(m.screens.menu_button));  // not on the login screen
            m.screens.offline_button.clicked();
            // The login screen needs about 39 frames to fade out, so 120 leave the game fully in
            // view.
            g.frames(120);
            ASSERT_TRUE(m.screens.inGame());
            // The longest-of-the-day text is laid by hand so that there is something in that
            // corner for the button to collide with.
            m.render.layLongest(640, "Champion", "hello there");
            ASSERT_TRUE(m.input.buttonShown(m.screens.menu_button));
            Box menu = pillBox("menu", m.screens.menu_button);
            Box minimap = nodeBox("minimap", m.render.minimap_image);
            EXPECT_LE(menu.y2, -m.screens.whole_height / 2 + 50) << "not at the top";
            EXPECT_GE(menu.y1, -m.screens.whole_height / 2);
            // The sum of the two edges is twice the minimap's centre, so its sign tells the side.
            // The button is then compared by its right edge, which means it has to lie wholly on
            // its half.
            bool minimap_right = minimap.x1 + minimap.x2 > 0;
            EXPECT_EQ(menu.x2 < 0, minimap_right) << "not opposite the minimap";
            EXPECT_GE(menu.x1, -m.screens.whole_width / 2);
            EXPECT_LE(menu.x2, m.screens.whole_width / 2);
            for (Box o : {nodeBox("day's longest", m.render.longest_batch), nodeBox("leaderboard", m.render.leaderboard_batch)})
                if (!o.empty()) EXPECT_TRUE(apart(menu, o)) << "touches " << o.name;
            // A tap on it: the game menu.
            double x = ((menu.x1 + menu.x2) / 2 + m.screens.half_width) / m.screens.game_scale;
            double y = ((menu.y1 + menu.y2) / 2 + m.screens.half_height) / m.screens.game_scale;
            // The tap goes through touch handling and not through the button's callback, so a
            // place or a touch area that does not match the drawn button would be noticed.
            g.fp.touch_begin(9, x, y);
            g.fp.touch_end(9, x, y);
            ASSERT_TRUE(m.dialogs.shown);
            EXPECT_EQ(m.dialogs.queue.front().prompt.title, "Paused");
            g.frames(2);
            EXPECT_FALSE(m.input.buttonShown(m.screens.menu_button));  // not over the menu it opened
        }
    }
    Shaped mouse(1280, 720, true);
    mouse.m.screens.offline_button.clicked();
    mouse.frames(120);
    ASSERT_TRUE(mouse.m.screens.inGame());
    EXPECT_FALSE(mouse.m.input.buttonShown(mouse.m.screens.menu_button));
}

TEST(ScreensLayout, TheSettingsScreenKeepsItsPiecesApartAndOnScreen) {
    for (bool mouse : {true, false}) {
        for (auto [w, h] : kWindowShapes) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (mouse ? " mouse" : " touch"));
            Shaped g(w, h, mouse);
            Main& m = g.m;
            m.screens.openSettings();
            g.frames(30);
            // The pieces are measured only once the screen has fully opened, so nothing is still
            // on its way in when its place is read.
            ASSERT_EQ(m.screens.settings_opacity, 1);
            std::vector<Box> boxes;
            Button* pics[] = {&m.screens.arrow_mode_button, &m.screens.follow_mode_button, &m.screens.joystick_mode_button, &m.screens.pointer_mode_button};
            for (Button* b : pics)
                if (b->picture) boxes.push_back(nodeBox("picture", *b->picture));
            // The labels, one per picture, in the order they were laid.
            std::vector<std::string> labels = {"Arrow", "Follow", "Joystick"};
            // The list has to match what was laid, since lines() splits the batch by counting
            // letters. Without a mouse there is no pointer picture and no such label.
            if (mouse) labels.push_back("Pointer");
            g.lines(boxes, m.screens.mode_label_batch, labels);
            boxes.push_back(pillBox(" OK ", m.screens.settings_ok_button));
            boxes.push_back(nodeBox("Server", m.screens.server_label_batch));
            boxes.push_back(partBox("server field", m, *m.screens.server_container.parts.front()));
            boxes.push_back(nodeBox("server error", m.screens.server_error_batch));  // shown while the text is no address
            boxes.push_back(pillBox(" - ", m.screens.volume_down_button));
            boxes.push_back(nodeBox("sound", m.screens.sound_label_batch));
            boxes.push_back(pillBox(" + ", m.screens.volume_up_button));
            expectApartAndOnScreen(m, boxes);
        }
    }
}

// After a death: the title, the final and best lengths, the nickname, the
// login buttons and "Share Score!"; as the day's longest, the victory field
// and "Save Message" instead of the nickname and the play buttons.
TEST(ScreensLayout, TheDeathAndVictoryScreensKeepTheirPiecesApartAndOnScreen) {
    for (bool longest : {false, true}) {
        for (auto [w, h] : kWindowShapes) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (longest ? " longest" : " death"));
            Shaped g(w, h, true);
            Main& m = g.m;
            m.screens.share_offered = true;
            m.playing = true;
            m.net.connected = longest;
            // The snake is needed for the length on the death screen. It is put in the middle of
            // the arena, away from the edge.
            m.snake = m.newSnake(1, m.arena_radius, m.arena_radius, 0, 0);
            if (longest) m.screens.endOnlineGame(static_cast<int32_t>(protocol::kEndLongest));
            else m.screens.endOfflineGame();
            // Both conditions are needed: the death has to be over, and the login layer fully
            // opaque. The extra frames after it let anything that still moves come to rest.
            g.until([&] { return m.screens.death_time == -1 && m.render.login_layer.alpha == 1; });
            g.frames(60);
            std::vector<Box> boxes;
            g.corners(boxes);
            g.lines(boxes, m.screens.death_text_batch, {m.screens.final_text, m.screens.best_text});
            if (longest) {
                boxes.push_back(partBox("victory field", m, *m.screens.victory_container.parts.front()));
                boxes.push_back(pillBox("Save Message", m.screens.save_message_button));
                boxes.push_back(nodeBox("rank", m.screens.rank_button_image));
            } else {
                const auto& nick = m.screens.nickname_container.parts;
                // The last part is the text itself. The one before it is measured, so that the gap
                // to the other pieces is taken from the background and not from the letters.
                boxes.push_back(partBox("nickname", m, *nick[nick.size() - 2]));
                for (auto [name, ii] : {std::pair{"skin", &m.screens.skin_button_image}, {"offline", &m.screens.offline_button_image},
                                        {"online", &m.screens.play_button_image}, {"rank", &m.screens.rank_button_image}})
                    boxes.push_back(nodeBox(name, *ii));
                boxes.push_back(pillBox("Share Score!", m.screens.share_button));
            }
            expectApartAndOnScreen(m, boxes);
        }
    }
}
