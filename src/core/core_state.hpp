// Application core state: build flags, hooks, the frame clock and the
// settings store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/settings_store.hpp"
#include "platform/platform.hpp"

class KriddleV2;

struct CoreState {
    // ---- set once by the constructor, never reset ----------------------
    KriddleV2* shell = nullptr;
    bool final_build = true;
    bool is_android = true;
    bool is_kindle = false;
    bool is_mac = false;   // runtime version text begins with "MAC"

    // Hooks the shell fills; each does nothing by default.
    std::function<void()> ready = [] {};
    std::function<void()> showAd = [] {};
    std::function<void(const std::string& title, const std::string& message)> share =
        [](const std::string&, const std::string&) {};
    std::function<void(const std::string& word)> rateMe = [](const std::string&) {};
    std::function<void()> external_frame = [] {};

    // ---- the frame clock and the settings store ---------------------------
    Clock clock;
    SettingsStore store;

    explicit CoreState(Platform& platform) : store(platform, clock) {}
};
