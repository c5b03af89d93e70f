// Pixel conversions shared by the canvas back ends.
#pragma once

#include <cstdint>

namespace canvas {

// Straight 0xAARRGGBB to premultiplied, and back (rounded).
uint32_t premul(uint32_t argb);
uint32_t unpremul(uint32_t p);

}  // namespace canvas
