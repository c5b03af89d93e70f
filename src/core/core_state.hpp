// Application core state: build flags, hooks, the frame clock, the lookup
// tables and the settings store handle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"

class KriddleV2;

struct CoreState {
    // ---- set once by the constructor, never reset ----------------------
    Platform* plat = nullptr;
    KriddleV2* shell = nullptr;
    bool final_build = true;
    bool is_android = true;
    bool is_kindle = false;
    bool is_ios = false;   // neither android nor kindle
    bool is_mac = false;   // runtime version text begins with "MAC"
    bool has_generic_share = false;  // set by the shell
    bool no_rating_page = false;     // set by the shell: there is a rate prompt but no page to rate on,
                                     // so the login screen's rate button is not shown
    bool built_game = false;         // set at the end of rootCreated
    double force_game_scale = 1;     // 480 / stage height, from rootCreated

    // Hooks the shell fills; each does nothing by default.
    std::function<void()> ready = [] {};
    std::function<void()> showAd = [] {};
    std::function<void(const std::string& title, const std::string& message)> share =
        [](const std::string&, const std::string&) {};
    std::function<void(const std::string& word)> rateMe = [](const std::string&) {};
    std::function<void()> external_oef = [] {};

    // ---- frame clock: never reset (lag_mult is put back by resetGame) ---
    double ccfr = 0;      // frames run so far, 0..8 then stays 8
    double ctm = 0;       // wall clock of this frame, ms
    double ltm = 0;       // wall clock of the previous frame, ms
    double vfr = 0;       // this frame's step in 8 ms ticks
    double fr = 0, lfr = 0;    // running sum of vfr, and its value before this frame
    int32_t vfrb = 0;          // whole ticks crossed this frame
    double fr2 = 0, lfr2 = 0;  // running sum of 2 * vfr (4 ms half-ticks)
    int32_t vfrb2 = 0;         // whole half-ticks crossed this frame
    bool lagging = false;      // the last ping has been out more than 500 ms
    double lag_mult = 1;       // slow-down factor, 0.01..1
    bool wfpr = false;         // a ping is out, its answer not yet in
    double last_ping_mtm = 0;  // when the last ping was sent, ms
    double etm = 0;            // accumulated lateness of server messages, ms
    bool rendering_paused = false;  // in the background

    // ---- lookup tables, built at start-up, never changed -----------------
    std::vector<double> angx, angy;   // 65536: cos, sin of i * 2pi / 65536
    std::vector<double> at2lt;        // 256 x 256: atan2(y - 128, x - 128) at y * 256 + x
    std::vector<double> dist16t;      // 256 x 256: centre distance of a 1/16 cell
    int lfc = 128, rfc = 42, hfc = 92, afc = 26, vfc = 62;
    std::vector<double> lfas, rfas, hfas, afas, vfas;  // ease curves, 1 -> 0
    std::vector<double> etm_mults;    // 80: 0.993^i
    std::vector<double> fvxs, fvys;   // vfc slots each: the camera's ease ring, starts all 0

    // ---- local settings store -------------------------------------------
    std::unique_ptr<Store> sso;  // absent when opening failed
    double sso_lsmtm = -1;       // first write since the last flush, ms; -1 when clean
};
