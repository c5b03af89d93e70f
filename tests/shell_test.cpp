// The application shell: the tutorial and rate prompts, the ad rule over the
// two networks, sharing, and the desktop's in-game dialog and notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/shell.hpp"
#include "core/main.hpp"
#include "platform/fake_platform.hpp"
#include "platform/file_store.hpp"
#include "platform/sdl_platform.hpp"

namespace {

const char* kRating = "https://rate.example/kriddle";

const std::string kTutorial =
    "1. Type in your nickname.\n"
    "2. Tap anywhere on the screen to drive the worm.\n"
    "3. Avoid bigger worms to save yourself.\n"
    "4. Eat dots and small worms to get bigger!\n"
    "5. Good luck, have fun!";
const std::string kTutorialMouse =
    "1. Type in your nickname.\n"
    "2. Point with the mouse to steer; click and hold to boost.\n"
    "3. Avoid bigger worms to save yourself.\n"
    "4. Eat dots and small worms to get bigger!\n"
    "5. Good luck, have fun!";
const std::string kPlayStore =
    "Thank you so much for playing! Would you please rate our game in the Play Store? It would mean a lot to us!";

// The whole start-up as the runtime runs it: the shell on the stage, its
// first frame, then the GPU root. The platform is set up before start(),
// and restart() is a new run on the same machine: only what reached the
// disk is still there.
struct ShellRun {
    FakePlatform fp;
    AppOptions options;
    bool android = true;
    std::unique_ptr<Shell> shell;
    Main* m = nullptr;

    void start() {
        shell = std::make_unique<Shell>(fp);
        shell->options = options;
        shell->is_android = android;
        shell->addedToStage();
        m = &shell->firstFrame();
        fp.deliver_root();
    }
    void restart() {
        shell.reset();
        fp.store_map = fp.store_disk;
        start();
    }
    void frame(double ms = 16) {
        fp.now_ms += ms;
        fp.run_due();
        fp.deliver_root();
        m->frame();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A tap at the centre of a button (or at a point in game units from the
    // screen's top-left corner), as stage pixels.
    void tapAt(double x, double y, int64_t id = 1) {
        double px = x / m->screens.game_scale, py = y / m->screens.game_scale;
        fp.touch_begin(id, px, py);
        fp.touch_end(id, px, py);
    }
    void tap(Button& b) {
        double x1, y1, x2, y2;
        ASSERT_TRUE(m->input.buttonBounds(b, x1, y1, x2, y2));
        tapAt((x1 + x2) / 2, (y1 + y2) / 2);
    }
    const PromptRequest* shownDialog() const {
        return m->dialogs.shown && !m->dialogs.queue.empty() ? &m->dialogs.queue.front().prompt : nullptr;
    }
};

// A run on the desktop's own services.
struct DesktopShell : ::testing::Test {
    ShellRun r;
    DesktopShell() { r.fp.useDesktopServices(kRating); }
};

// A run on test doubles of every service.
struct FakeShell : ::testing::Test {
    ShellRun r;
    FakeRatePrompt* rate = nullptr;
    FakeInterstitialAds* ads1 = nullptr;
    FakePlayableAds* ads2 = nullptr;
    FakeShareSheet* sheet = nullptr;
    FakeShell() {
        rate = put(r.fp.rate_prompt, new FakeRatePrompt);
        ads1 = put(r.fp.interstitial_ads, new FakeInterstitialAds);
        ads2 = put(r.fp.playable_ads, new FakePlayableAds);
        sheet = put(r.fp.share_sheet, new FakeShareSheet);
    }
    template <class Base, class T>
    static T* put(std::unique_ptr<Base>& slot, T* p) {
        slot.reset(p);
        return p;
    }
    // One death of that final length, its ad request 1600 ms later.
    void death(int32_t final_score) {
        r.m->screens.final_score = final_score;
        r.m->showAd();
    }
};

// ---- tutorial and rate prompts ------------------------------------------------

// The tutorial's words follow the input at hand. With a rating page it keeps
// coming back until the player rates; with none there is nothing to rate
// on: "Okay" puts it away for good, and neither the rate prompt nor the
// login screen's rate button is shown.
TEST(DesktopTutorial, WithAndWithoutARatingPage) {
    struct Case {
        const char* rating_link;
        bool mouse;
        const std::string& text;
    };
    const Case cases[] = {
        {kRating, false, kTutorial},
        {kRating, true, kTutorialMouse},
        {"", false, kTutorial},
        {"", true, kTutorialMouse},
    };
    for (const Case& c : cases) {
        bool page = *c.rating_link != 0;
        SCOPED_TRACE(std::string(page ? "a rating page" : "no rating page") + (c.mouse ? ", mouse" : ", touch"));
        ShellRun r;
        r.fp.useDesktopServices(c.rating_link);
        r.fp.has_mouse = c.mouse;
        r.start();
        const PromptRequest* p = r.shownDialog();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->title, "Tutorial!");
        EXPECT_EQ(p->message, c.text);
        EXPECT_EQ(p->accept, page ? "5 Stars for this guide" : "");
        EXPECT_EQ(p->decline, "Okay");
        EXPECT_EQ(r.m->dialogs.accept_button != nullptr, page);  // no button that would do nothing
        r.frames(8);
        EXPECT_EQ(r.m->input.buttonShown(r.m->screens.rate_button), page);

        r.tap(*r.m->dialogs.decline_button);
        EXPECT_EQ(r.shownDialog(), nullptr);
        EXPECT_EQ(r.fp.store_disk.count("tutorial_done"), page ? 0u : 1u);

        // The next start: back with a rating page, gone for good without.
        r.restart();
        EXPECT_EQ(r.shownDialog() != nullptr, page);
        if (page) {
            r.frames(8);
            r.tap(*r.m->dialogs.decline_button);
        }
        r.frames(8);
        EXPECT_EQ(r.m->input.buttonShown(r.m->screens.rate_button), page);
        // The rate prompt's turn (the fourth counted death).
        r.shell->count_ads = 3;
        r.m->screens.final_score = 57;
        r.m->showAd();
        p = r.shownDialog();
        EXPECT_EQ(p != nullptr, page);
        if (p) EXPECT_EQ(p->title, "Rate Me");
        // A death brings the login buttons back: the rate button stays as it was.
        if (p) r.tap(*r.m->dialogs.decline_button);
        r.m->screens.offline_button.clicked();
        r.frames(60);
        r.m->screens.endOfflineGame();
        for (int i = 0; i < 400 && r.m->screens.death_time != -1; ++i) r.frame();
        r.frames(10);
        EXPECT_TRUE(r.m->input.buttonShown(r.m->screens.offline_button));
        EXPECT_EQ(r.m->input.buttonShown(r.m->screens.rate_button), page);
    }
}

TEST_F(DesktopShell, TutorialAtEveryStartUntilTheRateSelectedNoticeThenNever) {
    r.start();
    // Shown as soon as the root exists, with the "Loading!" label gone.
    const PromptRequest* p = r.shownDialog();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title, "Tutorial!");
    EXPECT_EQ(p->message, kTutorial);
    EXPECT_EQ(p->accept, "5 Stars for this guide");
    EXPECT_EQ(p->decline, "Okay");
    EXPECT_EQ(std::count(r.fp.text_fields.begin(), r.fp.text_fields.end(), &r.shell->loading_label), 0);

    // "Okay" closes it and changes nothing.
    r.frames(8);
    r.tap(*r.m->dialogs.decline_button);
    EXPECT_EQ(r.shownDialog(), nullptr);
    EXPECT_FALSE(r.shell->did_rate_prompt);
    EXPECT_TRUE(r.fp.opened_urls.empty());

    // A player who never rates sees it again at the next start.
    r.restart();
    p = r.shownDialog();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title, "Tutorial!");

    // The accept label opens the rating link and reaches the disk at once,
    // before any frame could run the game's delayed flush.
    r.frames(8);
    int flushes = r.fp.store_flushes;
    r.tap(*r.m->dialogs.accept_button);
    EXPECT_EQ(r.shownDialog(), nullptr);
    EXPECT_TRUE(r.shell->did_rate_prompt);
    ASSERT_EQ(r.fp.opened_urls.size(), 1u);
    EXPECT_EQ(r.fp.opened_urls[0], kRating);
    EXPECT_EQ(r.fp.store_disk["did_rate_prompt"], "1");
    EXPECT_EQ(r.fp.store_flushes, flushes + 1);

    // The next start shows nothing, and neither does the rate prompt's turn.
    r.restart();
    EXPECT_TRUE(r.shell->did_rate_prompt);
    EXPECT_EQ(r.shownDialog(), nullptr);
    r.frames(8);
    for (int32_t score : {100, 100, 100, 100}) {
        r.m->screens.final_score = score;
        r.m->showAd();
    }
    EXPECT_EQ(r.shell->count_ads, 4);
    EXPECT_EQ(r.shownDialog(), nullptr);
    EXPECT_TRUE(r.m->dialogs.queue.empty());
}

TEST_F(DesktopShell, RatePromptWaitsBehindTheTutorialAndAcceptOpensTheLink) {
    r.start();
    r.frames(8);
    // Three counted deaths with the tutorial still up: the fourth brings the
    // rate prompt, which waits its turn.
    r.shell->count_ads = 3;
    r.m->screens.final_score = 57;
    r.m->showAd();
    EXPECT_EQ(r.shell->count_ads, 4);
    ASSERT_EQ(r.m->dialogs.queue.size(), 2u);
    EXPECT_EQ(r.shownDialog()->title, "Tutorial!");
    r.tap(*r.m->dialogs.decline_button);
    const PromptRequest* p = r.shownDialog();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title, "Rate Me");
    EXPECT_EQ(p->message, kPlayStore);
    EXPECT_EQ(p->accept, "Rate");
    EXPECT_EQ(p->decline, "Later");
    r.frame();
    r.tap(*r.m->dialogs.accept_button);
    EXPECT_EQ(r.shownDialog(), nullptr);
    EXPECT_EQ(r.fp.opened_urls, std::vector<std::string>{kRating});
    EXPECT_EQ(r.fp.store_disk["did_rate_prompt"], "1");
}

TEST_F(DesktopShell, DialogIsModalAndNeverBlocksFrames) {
    r.start();
    Main& m = *r.m;
    r.frames(8);
    ASSERT_NE(r.shownDialog(), nullptr);
    EXPECT_TRUE(r.fp.text_fields_suspended);

    // A game button in the bottom-left corner (clear of the login screen's
    // own), under the shade, outside the dialog's buttons.
    gfx::Texture tex;
    tex.w = 60;
    tex.h = 40;
    gfx::Image img(gfx::SubTexture{&tex, 0, 0, 60, 40});
    img.x = static_cast<float>(-m.screens.half_width + 10);
    img.y = static_cast<float>(m.screens.half_height - 50);
    m.render.login_layer.addChild(&img);
    Button b;
    int clicks = 0;
    b.picture = &img;
    b.layer = &m.render.login_layer;
    b.clicked = [&] { ++clicks; };
    m.input.addButton(b);

    r.tapAt(40, m.screens.whole_height - 30);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b.down);
    ASSERT_NE(r.shownDialog(), nullptr);  // still up: only its buttons close it
    r.tapAt(m.screens.whole_width / 2, m.screens.whole_height / 2);        // the panel's middle, between its texts
    ASSERT_NE(r.shownDialog(), nullptr);

    // The game runs on underneath: the clock, timers and the dialog's fade.
    double fr = m.clock.ticks;
    bool fired = false;
    r.fp.setTimeout(50, [&] { fired = true; });
    r.frames(20);
    EXPECT_GT(m.clock.ticks, fr + 20);
    EXPECT_TRUE(fired);
    EXPECT_DOUBLE_EQ(m.dialogs.opacity, 1);
    EXPECT_FLOAT_EQ(m.dialogs.layer.alpha, 1);

    // The dialog sits above everything the game draws.
    ASSERT_GE(m.render.root_layer->children.size(), 2u);
    EXPECT_EQ(m.render.root_layer->children[m.render.root_layer->children.size() - 2], &m.dialogs.layer);
    EXPECT_EQ(m.render.root_layer->children.back(), &m.dialogs.notice_layer);

    // Once it is answered, the same tap reaches the game's button.
    r.tap(*m.dialogs.decline_button);
    EXPECT_FALSE(r.fp.text_fields_suspended);
    EXPECT_FALSE(m.dialogs.layer.visible);
    r.tapAt(40, m.screens.whole_height - 30);
    EXPECT_EQ(clicks, 1);

    // A press on a game button when a prompt comes up ends without a click.
    double px = 40 / m.screens.game_scale, py = (m.screens.whole_height - 30) / m.screens.game_scale;
    r.fp.touch_begin(7, px, py);
    EXPECT_TRUE(b.down);
    m.dialogs.show({"Rate Me", kPlayStore, "Rate", "Later"}, nullptr);
    EXPECT_FALSE(b.down);
    r.fp.touch_end(7, px, py);
    EXPECT_EQ(clicks, 1);

    // Escape declines it (other keys leave it up).
    r.fp.events.key(key_boost, true);
    r.fp.events.key(key_boost, false);
    ASSERT_NE(r.shownDialog(), nullptr);
    r.fp.events.key(key_escape, true);
    EXPECT_EQ(r.shownDialog(), nullptr);
    EXPECT_TRUE(r.fp.opened_urls.empty());
}

// --play starts the game once the tutorial is answered, not under it.
TEST_F(DesktopShell, PlayOnTheCommandLineWaitsForTheTutorial) {
    r.options.play = "offline";
    r.start();
    r.frames(20);
    ASSERT_NE(r.shownDialog(), nullptr);
    EXPECT_FALSE(r.m->playing);
    r.tap(*r.m->dialogs.decline_button);
    r.frame();
    EXPECT_TRUE(r.m->playing);
    EXPECT_TRUE(r.m->single_player);
}

// The node's box in stage pixels, through every layer above it (nothing
// here is rotated).
void stageBox(const gfx::Image& img, double& x1, double& y1, double& x2, double& y2) {
    x1 = -img.pivot_x * img.scale_x;
    y1 = -img.pivot_y * img.scale_y;
    x2 = (img.tex.w - img.pivot_x) * img.scale_x;
    y2 = (img.tex.h - img.pivot_y) * img.scale_y;
    x1 += img.x, x2 += img.x, y1 += img.y, y2 += img.y;
    for (const gfx::Node* n = img.parent; n; n = n->parent) {
        x1 = n->x + n->scale_x * x1;
        x2 = n->x + n->scale_x * x2;
        y1 = n->y + n->scale_y * y1;
        y2 = n->y + n->scale_y * y2;
    }
}

// The shade behind the tutorial and behind the in-game menu covers the whole
// window, landscape, square or portrait.
TEST(DesktopDialogs, TheShadeCoversTheWholeWindowAtEveryShape) {
    for (auto [w, h] : {std::pair{1280, 720}, {1024, 768}, {800, 1200}, {1600, 600}, {480, 800}, {360, 800}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ShellRun r;
        r.fp.useDesktopServices(kRating);
        r.fp.stage_w = w;
        r.fp.stage_h = h;
        r.start();
        r.frames(8);
        Main& m = *r.m;
        auto covered = [&](const char* what) {
            r.frames(2);
            ASSERT_TRUE(m.dialogs.shown) << what;
            ASSERT_TRUE(m.dialogs.layer.visible && m.dialogs.shade_image.visible) << what;
            double x1, y1, x2, y2;
            stageBox(m.dialogs.shade_image, x1, y1, x2, y2);
            EXPECT_LE(x1, 0) << what;
            EXPECT_LE(y1, 0) << what;
            EXPECT_GE(x2, w) << what;
            EXPECT_GE(y2, h) << what;
        };
        ASSERT_NE(r.shownDialog(), nullptr);
        covered("the tutorial");
        r.tap(*m.dialogs.decline_button);
        m.screens.offline_button.clicked();
        r.frames(120);
        ASSERT_TRUE(m.screens.inGame());
        m.screens.openGameMenu();
        covered("the game menu");
        EXPECT_EQ(r.shownDialog()->message, "");
        r.frames(8);
        r.tap(*m.dialogs.decline_button);  // "Resume"
        ASSERT_FALSE(m.dialogs.shown);

        // Online the game goes on under the menu: it says so, and keeps clear
        // of the screen's centre, where the player's head is.
        m.single_player = false;
        m.screens.openGameMenu();
        covered("the online game menu");
        EXPECT_EQ(r.shownDialog()->message, "The game goes on: your snake keeps moving");
        double x1, y1, x2, y2;
        stageBox(m.dialogs.panel_image, x1, y1, x2, y2);
        double unit = 1 / m.screens.game_scale;  // stage pixels per game unit
        EXPECT_GE(y1, 0);
        EXPECT_LE(y2, h / 2.0 - 40 * unit) << "the panel reaches down to the head";
        EXPECT_GE(x1, 0);
        EXPECT_LE(x2, w);
        r.frames(8);
        r.tap(*m.dialogs.accept_button);  // its buttons still take taps where they are drawn
        EXPECT_FALSE(m.dialogs.shown);
    }
}

TEST_F(DesktopShell, LoginScreenRateAndRankButtonsReachTheServices) {
    r.options.share_link = "https://k.example/s";
    r.start();
    r.frames(8);
    EXPECT_EQ(r.m->screens.share_link, "https://k.example/s");
    // Under the tutorial the login buttons take nothing.
    r.tap(r.m->screens.rank_button);
    r.tap(r.m->screens.rate_button);
    EXPECT_TRUE(r.fp.clipboard.empty());
    EXPECT_TRUE(r.fp.opened_urls.empty());
    r.tap(*r.m->dialogs.decline_button);

    r.tap(r.m->screens.rank_button);
    EXPECT_EQ(r.fp.clipboard, "I just played Kriddle and got a length of 0! Can you beat that? https://k.example/s");
    r.frame();
    EXPECT_TRUE(r.m->dialogs.notice_layer.visible);
    r.tap(r.m->screens.rate_button);
    EXPECT_EQ(r.fp.opened_urls, std::vector<std::string>{kRating});
    EXPECT_FALSE(r.shell->did_rate_prompt);  // opening the page is not the prompt's accept label
}

// Both share buttons copy a message naming this game, and the notice that
// says so covers no button and not the nickname field, at any window shape.
TEST(DesktopShare, BothButtonsCopyTheirMessageAndTheNoticeKeepsClear) {
    for (auto [w, h] : {std::pair{1280, 720}, {1024, 768}, {800, 1200}, {1600, 600}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ShellRun r;
        r.fp.useDesktopServices(kRating);
        r.fp.stage_w = w;
        r.fp.stage_h = h;
        r.options.share_link = "https://k.example/s";
        r.options.home_link = "https://k.example/";
        r.start();
        r.frames(8);
        r.tap(*r.m->dialogs.decline_button);  // the tutorial
        Main& m = *r.m;
        m.screens.final_score = 57;
        auto noticeClear = [&] {
            r.frame();
            ASSERT_TRUE(m.dialogs.notice_layer.visible);
            double nx1 = m.dialogs.notice_layer.x + m.dialogs.notice_backing.x, ny1 = m.dialogs.notice_layer.y + m.dialogs.notice_backing.y;
            double nx2 = nx1 + m.dialogs.notice_backing.tex.w * m.dialogs.notice_backing.scale_x;
            double ny2 = ny1 + m.dialogs.notice_backing.tex.h * m.dialogs.notice_backing.scale_y;
            EXPECT_GT(ny2 - ny1, 16);
            EXPECT_GE(ny1, 0);
            EXPECT_LE(ny2, m.screens.whole_height);
            int buttons = 0;
            for (Button* b : m.input.buttons) {
                double x1, y1, x2, y2;
                if (!m.input.buttonShown(*b) || !m.input.buttonBounds(*b, x1, y1, x2, y2)) continue;
                ++buttons;
                EXPECT_TRUE(x2 <= nx1 || nx2 <= x1 || y2 <= ny1 || ny2 <= y1)
                    << "button at " << x1 << "," << y1 << " - " << x2 << "," << y2 << "; notice " << nx1 << ","
                    << ny1 << " - " << nx2 << "," << ny2;
            }
            EXPECT_GE(buttons, 6);  // the login screen's own, at least
            // The nickname field's pill: 230 x 50, 20 units above the centre.
            EXPECT_TRUE(ny1 >= m.screens.half_height + 5 || ny2 <= m.screens.half_height - 45);
        };

        r.tap(m.screens.rank_button);
        EXPECT_EQ(r.fp.clipboard, "I just played Kriddle and got a length of 57! Can you beat that? https://k.example/s");
        noticeClear();

        // "Share Score!" as the victory message's end brings it back.
        Screens::showButton(m.screens.share_button, true);
        m.input.enable(m.screens.share_button);
        r.frame();
        r.tap(m.screens.share_button);
        EXPECT_EQ(r.fp.clipboard, "I just played Kriddle and got a length of 57! Can you beat that? https://k.example/");
        noticeClear();
    }
}

// ---- the ad rule --------------------------------------------------------------

TEST_F(FakeShell, SetUpAndInvokeStartTheServices) {
    r.options.ads1_app_id = "a1";
    r.start();
    EXPECT_TRUE(r.shell->has_rate_box);
    ASSERT_EQ(rate->created.size(), 1u);
    EXPECT_EQ(rate->created[0], "|rate me|" + kPlayStore);  // Android: no app id
    EXPECT_FALSE(rate->auto_prompt);
    EXPECT_TRUE(r.shell->has_viral);
    EXPECT_TRUE(r.shell->has_generic_share);
    EXPECT_TRUE(r.m->screens.share_offered);
    ASSERT_EQ(rate->prompts.size(), 1u);  // the tutorial, at the root
    EXPECT_EQ(rate->prompts[0].title, "Tutorial!");

    // The invoke notice arrives from the loop, once.
    EXPECT_TRUE(ads1->started.empty());
    r.frames(3);
    EXPECT_EQ(rate->launches, 1);
    EXPECT_EQ(ads1->started, std::vector<std::string>{"a1|"});
    EXPECT_EQ(ads1->cache_requests, std::vector<std::string>{"Default"});
    EXPECT_EQ(ads2->created.size(), 1u);
    EXPECT_TRUE(ads2->logging);

    // A dismissed interstitial is replaced at once.
    ads1->on_notice(AdNotice::interstitial_dismissed, "Default");
    EXPECT_EQ(ads1->cache_requests.size(), 2u);
    ads1->on_notice(AdNotice::interstitial_failed, "Default");
    EXPECT_EQ(ads1->cache_requests.size(), 2u);

    // The rate button opens the rating page; other words do nothing.
    r.m->rateMe("rate");
    r.m->rateMe("share");
    EXPECT_EQ(rate->rating_pages, 1);
}

TEST_F(FakeShell, OutsideAndroidTheRatePromptGetsTheStoreIdAndTheAppStoreText) {
    r.options.store_app_id = "1234567";
    r.android = false;
    r.start();
    ASSERT_EQ(rate->created.size(), 1u);
    EXPECT_EQ(rate->created[0], "1234567|rate me|Thank you so much for playing! Would you please rate our game in "
                                "the App Store? It would mean a lot to us!");
    // The rate prompt after a game names the Play Store on every platform.
    r.frames(3);
    r.shell->count_ads = 3;
    death(30);
    ASSERT_EQ(rate->prompts.size(), 2u);
    EXPECT_EQ(rate->prompts[1].message, kPlayStore);
}

TEST_F(FakeShell, AdRuleOverASequenceOfDeaths) {
    r.start();
    r.frames(3);
    ads1->cached = true;
    enum What { none, ad, prompt };
    struct Death { int32_t score; What what; int32_t count_after; };
    const Death deaths[] = {
        {20, none, 0},  {21, ad, 1},     {100, none, 2}, {50, none, 3},  {30, prompt, 4}, {25, ad, 5},
        {0, none, 5},   {22, none, 6},   {22, prompt, 7}, {22, none, 8}, {22, ad, 9},    {22, prompt, 10},
        {10, none, 10}, {22, none, 11},  {22, none, 12}, {22, ad, 13},  {20, none, 13},  {22, none, 14},
        {22, none, 15}, {22, prompt, 16}, {22, ad, 17},
    };
    size_t prompts = rate->prompts.size();
    size_t ads = 0;
    for (const Death& d : deaths) {
        SCOPED_TRACE("death of " + std::to_string(d.score) + " at count " + std::to_string(r.shell->count_ads));
        ads1->cached = true;
        r.fp.queue_random({0.9});
        death(d.score);
        EXPECT_EQ(r.shell->count_ads, d.count_after);
        if (d.what == prompt) {
            ASSERT_EQ(rate->prompts.size(), prompts + 1);
            EXPECT_EQ(rate->prompts.back().title, "Rate Me");
            EXPECT_EQ(rate->prompts.back().message, kPlayStore);
            EXPECT_EQ(rate->prompts.back().accept, "Rate");
            EXPECT_EQ(rate->prompts.back().decline, "Later");
            prompts++;
        }
        if (d.what == ad) ads++;
        EXPECT_EQ(rate->prompts.size(), prompts);
        EXPECT_EQ(ads1->shown.size() + static_cast<size_t>(ads2->plays), ads);
        // An ad takes one random number; nothing else does.
        EXPECT_EQ(r.fp.scripted.size(), d.what == ad ? 0u : 1u);
        r.fp.scripted.clear();
    }
}

TEST_F(FakeShell, InterstitialComesFromTheNetworkTheRandomNumberPicks) {
    r.start();
    r.frames(3);
    enum Got { nothing, first, second };
    struct Case { double rnd; bool cached, available; Got got; };
    for (Case c : {Case{0.9, true, true, first}, Case{0.51, true, true, first}, Case{0.5, true, true, second},
                   Case{0.1, true, true, second}, Case{0.9, false, true, second}, Case{0.1, true, false, first},
                   Case{0.0, false, false, nothing}, Case{0.99, false, false, nothing}}) {
        SCOPED_TRACE(std::to_string(c.rnd) + (c.cached ? " cached" : "") + (c.available ? " available" : ""));
        r.shell->count_ads = 0;
        ads1->cached = c.cached;
        ads2->available = c.available;
        size_t shown = ads1->shown.size();
        int plays = ads2->plays;
        r.fp.queue_random({c.rnd});
        death(40);
        EXPECT_EQ(ads1->shown.size() - shown, c.got == first ? 1u : 0u);
        EXPECT_EQ(ads2->plays - plays, c.got == second ? 1 : 0);
        if (c.got == first) { EXPECT_EQ(ads1->shown.back(), "Default"); }
        EXPECT_EQ(r.shell->count_ads, 1);  // raised whether or not an ad came
    }
}

TEST_F(FakeShell, SecondNetworkThatCannotBeMadeLeavesTheFirst) {
    ads2->fails = true;
    ads2->available = true;
    r.start();
    r.frames(3);
    ads1->cached = true;
    r.fp.queue_random({0.1});  // the second network first, were it there
    death(40);
    EXPECT_EQ(ads2->plays, 0);
    EXPECT_EQ(ads1->shown.size(), 1u);
}

TEST_F(FakeShell, UnsupportedRatePromptMeansNoPromptsNoAdsAndADeadRateButton) {
    rate->supported = false;
    r.start();
    r.frames(30);
    EXPECT_FALSE(r.shell->has_rate_box);
    EXPECT_TRUE(r.shell->did_rate_prompt);
    EXPECT_TRUE(rate->prompts.empty());
    EXPECT_EQ(rate->launches, 0);
    EXPECT_TRUE(ads1->started.empty());  // the invocation is never listened to
    EXPECT_TRUE(ads2->created.empty());
    ads1->cached = true;
    ads2->available = true;
    for (int i = 0; i < 8; ++i) {
        r.fp.queue_random({0.9});
        death(99);
    }
    EXPECT_EQ(r.shell->count_ads, 8);
    EXPECT_TRUE(ads1->shown.empty());
    EXPECT_EQ(ads2->plays, 0);
    EXPECT_TRUE(rate->prompts.empty());
    r.m->rateMe("rate");
    EXPECT_EQ(rate->rating_pages, 0);
}

TEST_F(FakeShell, NoInvokeListenerOnMac) {
    r.fp.version = "MAC 32,0";
    r.start();
    r.frames(3);
    EXPECT_TRUE(r.shell->has_rate_box);
    EXPECT_TRUE(ads1->started.empty());
    EXPECT_EQ(rate->launches, 0);
}

TEST_F(FakeShell, StoredChoiceMeansNoTutorial) {
    r.fp.store_map["did_rate_prompt"] = "1";
    r.start();
    EXPECT_TRUE(r.shell->did_rate_prompt);
    EXPECT_TRUE(rate->prompts.empty());
    // Any other value is no choice. (The game writes what it holds when it
    // quits, so the file is edited after that.)
    r.shell.reset();
    r.fp.store_disk["did_rate_prompt"] = "yes";
    r.restart();
    EXPECT_FALSE(r.shell->did_rate_prompt);
    EXPECT_EQ(rate->prompts.size(), 1u);
}

TEST_F(FakeShell, RateChoiceThatFailsToReachTheDiskIsRetried) {
    r.start();
    r.frames(3);
    r.fp.store_flush_fails = true;
    rate->select();
    EXPECT_TRUE(r.shell->did_rate_prompt);
    EXPECT_TRUE(r.fp.store_disk.empty());
    EXPECT_EQ(r.m->store.get("did_rate_prompt"), "1");
    r.fp.store_flush_fails = false;
    for (int i = 0; i < 80; ++i) r.frame();
    EXPECT_EQ(r.fp.store_disk["did_rate_prompt"], "1");
}

// ---- sharing ------------------------------------------------------------------

TEST_F(DesktopShell, ShareCopiesTheMessageAndShowsANoticeThatFades) {
    r.start();
    r.frames(8);
    const std::string msg = "I just played Kriddle and got a length of 57! Can you beat that? https://k.example";
    r.m->share("I just played Kriddle", msg);
    EXPECT_EQ(r.fp.clipboard, msg);
    r.frame();
    EXPECT_TRUE(r.m->dialogs.notice_layer.visible);
    EXPECT_EQ(r.m->dialogs.notice_batch.numQuads(), 2u * std::string("Copied to the clipboard!").size());
    EXPECT_FLOAT_EQ(r.m->dialogs.notice_layer.alpha, 1);
    for (int i = 0; i < 125; ++i) r.frame();  // 2 s: fading
    EXPECT_TRUE(r.m->dialogs.notice_layer.visible);
    EXPECT_LT(r.m->dialogs.notice_layer.alpha, 1);
    EXPECT_GT(r.m->dialogs.notice_layer.alpha, 0);
    for (int i = 0; i < 40; ++i) r.frame();
    EXPECT_FALSE(r.m->dialogs.notice_layer.visible);
}

TEST_F(FakeShell, ShareOpensTheSheetWithTheMessageOnlyWhenSupported) {
    r.start();
    r.m->share("I just played Kriddle", "message one");
    EXPECT_EQ(sheet->shown, std::vector<std::string>{"message one"});

    // Without a share sheet the buttons still react (the game's flag stays
    // set in a final build) and nothing opens.
    sheet->supported = false;
    sheet->shown.clear();
    r.restart();
    EXPECT_FALSE(r.shell->has_viral);
    EXPECT_FALSE(r.shell->has_generic_share);
    EXPECT_TRUE(r.m->screens.share_offered);
    r.m->share("I just played Kriddle", "message two");
    EXPECT_TRUE(sheet->shown.empty());
}

// ---- two handles on one store ---------------------------------------------------

TEST(StoreShelf, HandlesOnOneNameShareValuesAndNoFlushLosesTheOther) {
    char tmpl[] = "/tmp/kriddle-shell-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    StoreShelf shelf;
    auto open = [&] { return shelf.open("game", [&] { return openFileStore(dir, "game"); }); };
    {
        auto game = open();
        auto shell = open();
        ASSERT_TRUE(game && shell);
        game->set("best_score", "88");           // waits for the game's delayed flush
        shell->set("did_rate_prompt", "1");      // written at once
        EXPECT_EQ(game->get("did_rate_prompt"), "1");
        ASSERT_TRUE(shell->flush());
        game->set("control_mode", "3");
        ASSERT_TRUE(game->flush());              // must not put back a file without the choice
    }
    auto again = open();  // every handle went: read from the disk
    EXPECT_EQ(again->get("did_rate_prompt"), "1");
    EXPECT_EQ(again->get("best_score"), "88");
    EXPECT_EQ(again->get("control_mode"), "3");
    std::filesystem::remove_all(dir);
}

TEST(StoreShelf, FakePlatformStoresAreOnePerName) {
    FakePlatform fp;
    auto a = fp.openStore("game"), b = fp.openStore("game"), other = fp.openStore("other");
    a->set("did_rate_prompt", "1");
    EXPECT_EQ(b->get("did_rate_prompt"), "1");
    EXPECT_EQ(other->get("did_rate_prompt"), "");
    ASSERT_TRUE(b->flush());
    EXPECT_EQ(fp.store_disk["did_rate_prompt"], "1");
}

// ---- the desktop platform's services ---------------------------------------------

TEST(SdlShellServices, DesktopServicesSharedStoresAndASuspendedOverlay) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char tmpl[] = "/tmp/kriddle-sdlshell-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    SdlOptions o;
    o.width = 128;
    o.height = 96;
    o.hidden = true;
    o.msaa = 0;
    o.data_dir = tmpl;
    o.rating_link = kRating;
    std::string err;
    auto p = SdlPlatform::create(o, err);
    if (!p) GTEST_SKIP() << "no offscreen GL here: " << err;

    ASSERT_NE(p->ratePrompt(), nullptr);
    EXPECT_TRUE(p->ratePrompt()->isSupported());
    EXPECT_EQ(static_cast<DesktopRatePrompt*>(p->ratePrompt())->ratingLink(), kRating);
    ASSERT_NE(p->interstitialAds(), nullptr);
    EXPECT_FALSE(p->interstitialAds()->hasCachedInterstitial("Default"));
    ASSERT_NE(p->playableAds(), nullptr);
    EXPECT_TRUE(p->playableAds()->create("x"));
    EXPECT_FALSE(p->playableAds()->isAdAvailable());
    ASSERT_NE(p->shareSheet(), nullptr);
    EXPECT_TRUE(p->shareSheet()->isSupported());

    // Two handles on the store "game" are one store.
    auto game = p->openStore("game"), shell = p->openStore("game");
    ASSERT_TRUE(game && shell);
    shell->set("did_rate_prompt", "1");
    EXPECT_EQ(game->get("did_rate_prompt"), "1");

    // While a dialog is up a press on a text field is the game's, and the
    // field loses the keyboard.
    TextField f;
    f.width = 128;
    f.height = 96;
    f.visible = true;
    p->addTextField(&f);
    int begins = 0;
    p->events.touch_begin = [&](int64_t, double, double) { ++begins; };
    SDL_Event down{}, up{};
    down.type = SDL_MOUSEBUTTONDOWN;
    up.type = SDL_MOUSEBUTTONUP;
    for (SDL_Event* e : {&down, &up}) {
        e->button.button = SDL_BUTTON_LEFT;
        e->button.x = 10;
        e->button.y = 10;
    }
    p->textFields().setFocus(&f);
    p->suspendTextFields(true);
    EXPECT_EQ(p->textFields().focus(), nullptr);
    p->handleEvent(down);
    p->handleEvent(up);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(p->textFields().focus(), nullptr);
    p->suspendTextFields(false);
    p->handleEvent(down);
    p->handleEvent(up);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(p->textFields().focus(), &f);
    p->removeTextField(&f);
    p.reset();
    std::filesystem::remove_all(tmpl);
}

}  // namespace
