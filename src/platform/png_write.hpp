// Writing a picture to a PNG file (screenshots). libpng stays in png_write.cpp.
#pragma once

#include <cstdint>
#include <string>

// `rgba` holds w * h pixels, top row first, bytes R,G,B,A. The file is
// written opaque (RGB): a screenshot of the window has no transparency.
// False when the file cannot be written.
bool writePngRgb(const std::string& path, int w, int h, const uint8_t* rgba);
