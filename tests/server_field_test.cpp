// The settings screen's "Server" field: what is typed is checked, kept in the
// store under "content_host" and used for the server list; the command line
// overrides it for one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/shell.hpp"
#include "core/main.hpp"
#include "support/game_fixture.hpp"

namespace {

void frames(GameFixture& g, int n) {
    for (int i = 0; i < n; ++i) g.frame(16);
}

bool inOverlay(GameFixture& g, const TextField* f) {
    return std::find(g.fp.text_fields.begin(), g.fp.text_fields.end(), f) != g.fp.text_fields.end();
}

TEST(ServerField, WhatIsTypedIsCheckedAndOnlyAnAddressIsKept) {
    struct Case {
        std::string typed;
        bool ok;
        std::string kept = "";  // when ok: what is kept, if not the text as typed
    };
    const Case cases[] = {
        {"192.168.1.20:8080", true}, {"example.org", true}, {"my-host.lan:80", true}, {"localhost:65535", true},
        {"10.0.0.1", true},          {"", true},            // empty: no server
        // The address the server prints for browsers names the same server.
        {"http://192.168.1.20:8080/", true, "192.168.1.20:8080"}, {"HTTP://example.org/", true, "example.org"},
        {"http://10.0.0.1:8080", true, "10.0.0.1:8080"},
        {"bad host!", false},        {"host:0", false},     {"host:65536", false}, {"host:", false},
        {":8080", false},            {"1.2.3.256", false},  {"1.2.3", false},      {"-lead.org", false},
        {"a..b", false},             {"host:08", false},    {"host:80:81", false},
        {"http://host:8080/page", false}, {"https://host:8080/", false}, {"http://", false}, {"ftp://host/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        GameFixture g;
        g.m.net.content_host = "old.example:80";
        g.fp.store_map["content_host"] = "old.example:80";
        frames(g, 10);
        g.m.screens.openSettings();
        frames(g, 30);
        ASSERT_TRUE(g.m.screens.server_field);
        EXPECT_TRUE(inOverlay(g, g.m.screens.server_field));
        g.m.screens.server_field->text = c.typed;
        g.m.screens.server_field->on_change();
        EXPECT_EQ(g.m.screens.server_error_batch.visible, !c.ok);
        g.m.screens.settingsOkTap();
        frames(g, 60);
        if (!c.ok) {
            // Not an address: the screen stays, the red line says why, nothing is kept.
            EXPECT_TRUE(g.m.screens.settings_shown);
            EXPECT_FALSE(g.m.screens.hiding_settings);
            EXPECT_TRUE(g.m.screens.server_error_batch.visible);
            EXPECT_TRUE(inOverlay(g, g.m.screens.server_field));
            EXPECT_EQ(g.m.screens.server_field->text, c.typed);
            EXPECT_EQ(g.m.net.content_host, "old.example:80");
            // Mended, OK closes it.
            g.m.screens.server_field->text = "new.example:81";
            g.m.screens.server_field->on_change();
            EXPECT_FALSE(g.m.screens.server_error_batch.visible);
            g.m.screens.settingsOkTap();
            frames(g, 60);
        }
        // Closed, and the store written.
        EXPECT_FALSE(g.m.screens.settings_shown);
        EXPECT_FALSE(inOverlay(g, g.m.screens.server_field));
        std::string want = !c.ok ? "new.example:81" : c.kept.empty() ? c.typed : c.kept;
        EXPECT_EQ(g.m.net.content_host, want);
        EXPECT_EQ(g.fp.store_map["content_host"], want);
        EXPECT_EQ(g.m.screens.server_field->text, want);
    }
}

TEST(ServerField, ANewServerIsAskedForItsListAtOnce) {
    GameFixture g;
    frames(g, 60);  // no server: nothing is fetched
    EXPECT_TRUE(g.fp.http_requests.empty());
    g.m.screens.openSettings();
    frames(g, 30);
    g.m.screens.server_field->text = "127.0.0.1:9";
    g.m.screens.server_field->on_change();
    g.m.screens.settingsOkTap();
    frames(g, 2);
    std::vector<std::string> urls;
    for (auto& r : g.fp.http_requests) urls.push_back(r.url);
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:9/filters.txt", "http://127.0.0.1:9/i33628.txt"}));
    // Play Online now waits for that list instead of asking for a server.
    frames(g, 60);  // the settings screen has faded out
    g.m.screens.play_button.clicked();
    EXPECT_TRUE(g.m.net.waiting_for_servers);
}

TEST(ServerField, TheStoredServerIsReadAtStartUnlessTheCommandLineNamesOne) {
    struct Case {
        std::string stored, option;
        bool given;
        std::string used;
    };
    const Case cases[] = {
        {"10.0.0.5:8080", "", false, "10.0.0.5:8080"},
        {"10.0.0.5:8080", "127.0.0.1:7000", true, "127.0.0.1:7000"},
        {"not an address!", "", false, ""},  // hand-edited nonsense is not used
        {"", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + " / " + c.option);
        FakePlatform fp;
        if (!c.stored.empty()) fp.store_map["content_host"] = c.stored;
        Shell shell{fp};
        shell.options.content_host = c.option;
        shell.options.content_host_given = c.given;
        Main m{fp, shell, true, false, true};
        EXPECT_EQ(m.net.content_host, c.used);
    }
}

// The game may end with the settings screen open: none of its text fields
// (the nickname's, the victory message's, the Server field's) stays in the
// platform's overlay, which outlives it.
TEST(ServerField, AGameEndedWithTheSettingsOpenLeavesNoFieldInTheOverlay) {
    FakePlatform fp;
    Shell shell{fp};
    std::unique_ptr<Main> m = newTestMain(fp, shell);
    shell.addedToStage();
    shell.install(*m);
    fp.deliver_root();
    auto frame = [&] {
        fp.now_ms += 16;
        fp.run_due();
        m->frame();
    };
    for (int i = 0; i < 10; ++i) frame();
    m->screens.openSettings();
    for (int i = 0; i < 30; ++i) frame();
    ASSERT_TRUE(m->screens.server_container.in_overlay);
    std::vector<const TextField*> ours;
    for (const FieldContainer* c : {&m->screens.nickname_container, &m->screens.victory_container, &m->screens.server_container})
        for (const auto& part : c->parts) ours.push_back(&part->field);
    m.reset();
    for (const TextField* f : fp.text_fields)
        EXPECT_EQ(std::find(ours.begin(), ours.end(), f), ours.end()) << "a field of the game is still in the overlay";
}

}  // namespace
