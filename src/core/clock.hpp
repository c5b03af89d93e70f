// The frame clock: how far the game's time moved this frame, in 8 ms ticks
// and 4 ms half-ticks, and how late the server's messages run. Advanced once
// a frame by the loop (Main::frameClock); every subsystem reads it.
#pragma once

#include <cstdint>

struct Clock {
    // ---- advanced by the frame loop; never reset (lag_factor is put back by
    //      a new game) ---------------------------------------------------------
    double started_frames = 0;    // frames run so far, 0..8 then stays 8
    double frame_time = 0;        // wall clock of this frame, ms
    double last_frame_time = 0;   // wall clock of the previous frame, ms
    double frame_ticks = 0;       // this frame's step in 8 ms ticks
    double ticks = 0, last_ticks = 0;            // running sum of frame_ticks, and its value before this frame
    int32_t whole_ticks = 0;                     // whole ticks crossed this frame
    double half_ticks = 0, last_half_ticks = 0;  // running sum of 2 * frame_ticks (4 ms half-ticks)
    int32_t whole_half_ticks = 0;                // whole half-ticks crossed this frame
    // ---- the game server's pace: set by the pings and the messages ---------
    bool lagging = false;         // the last ping has been out more than 500 ms
    double lag_factor = 1;        // slow-down factor, 0.01..1
    bool ping_out = false;        // a ping is out, its answer not yet in
    double last_ping_time = 0;    // when the last ping was sent, ms
    double lateness = 0;          // accumulated lateness of server messages, ms
    bool rendering_paused = false;  // in the background
};
