// The base colours by colour index (26 rows; 1 and 10 are equal, so are 19
// and 20): the world's colour table and the art generator's palette. Kept
// apart from the world's state so that the art, which is drawn at build
// time, does not depend on it.
#pragma once

namespace colour_table {

inline constexpr int kCount = 26;
inline constexpr int kRed[kCount] = {192, 144, 128, 128, 238, 255, 255, 255, 224, 255, 144, 80, 255,
                                     40,  100, 120, 72,  160, 255, 56,  56,  78,  255, 101, 128, 60};
inline constexpr int kGreen[kCount] = {128, 153, 208, 255, 238, 160, 144, 64,  48,  255, 153, 80, 192,
                                       136, 117, 134, 84,  80,  224, 68,  68,  35,  86,  200, 132, 192};
inline constexpr int kBlue[kCount] = {255, 255, 208, 128, 112, 96,  144, 64,  224, 255, 255, 80, 80,
                                      96,  255, 255, 255, 255, 64,  255, 255, 192, 9,   232, 144, 72};

}  // namespace colour_table
