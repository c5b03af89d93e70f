// The camera: the world point at the screen's centre, the ease ring that
// glides it after a jump, and the view rectangles the drawing and the
// offline world's upkeep work with. The renderer moves it every drawn frame;
// a new or moved player's snake (online or offline) and the skin chooser
// place it directly. World units throughout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "world/lookup_tables.hpp"

// A rectangle, edges inside.
struct ViewRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool contains(double x, double y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

struct Camera {
    double x = 0, y = 0;            // world point at the screen centre
    double last_x = 0, last_y = 0;  // the centre of the previous frame
    double background_x = 0, background_y = 0;  // background offset, within half a tile
    double angle = 0;               // direction of the view from the arena centre, radians
    double distance = 0;            // distance of the view from the arena centre
    // The ease ring (LookupTables::kCameraEaseSlots slots): one slot drained per drawn frame.
    std::vector<double> ease_x = std::vector<double>(LookupTables::kCameraEaseSlots);
    std::vector<double> ease_y = std::vector<double>(LookupTables::kCameraEaseSlots);
    int32_t ease_position = 0;      // read position, 0 .. LookupTables::kCameraEaseSlots - 1
    int32_t ease_steps = 0;         // slots still to drain
    double offset_x = 0, offset_y = 0;  // current offset from the ring
    // Bodies and names; food and prey; the offline world's bot removal.
    ViewRect body_view, food_view, simulation_view;

    // A new game: the ring idle with no offset.
    void stopEasing() {
        std::fill(ease_x.begin(), ease_x.end(), 0.0);
        std::fill(ease_y.begin(), ease_y.end(), 0.0);
        ease_steps = 0;
        offset_x = offset_y = 0;
    }
};
