// Rectangle packer for the atlas sheets. Guarantees: every placed rectangle
// lies inside the area, no two overlap, at least `gap` pixels of empty area
// separate a rectangle from any other to its right or below it, and a
// rectangle that does not fit is left out of the placed list.
#pragma once

#include <cstddef>
#include <vector>

class RectPacker {
public:
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        int id = 0;
    };

    RectPacker(int width, int height, int gap);
    void insert(int w, int h, int id);
    // Places every rectangle inserted so far (widest first when
    // `sort_by_width`), replacing an earlier packing; returns how many are placed.
    size_t pack(bool sort_by_width = true);
    size_t count() const { return placed_.size(); }
    const Rect& placed(size_t i) const { return placed_[i]; }
    int placedId(size_t i) const { return placed_[i].id; }

private:
    int width_, height_, gap_;
    std::vector<Rect> queued_;
    std::vector<Rect> placed_;
};
