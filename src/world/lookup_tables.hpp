// Lookup tables: trigonometry, distances and easing curves, built once for the
// whole process and never changed.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct LookupTables {
    // Slots of the easing rings (a snake's length, head position, heading and
    // eye rings; the camera's ring).
    static constexpr int kLengthEaseSlots = 128;
    static constexpr int kPositionEaseSlots = 42;
    static constexpr int kHeadingEaseSlots = 92;
    static constexpr int kAngleEaseSlots = 26;
    static constexpr int kCameraEaseSlots = 62;

    std::vector<double> cosines, sines;  // 65536: cos, sin of i * 2pi / 65536
    std::vector<double> atan_grid;       // 256 x 256: atan2(y - 128, x - 128) at y * 256 + x
    std::vector<double> cell_distances;  // 256 x 256: centre distance of a 1/16 cell
    // Ease curves, 1 -> 0, one entry per slot.
    std::vector<double> length_ease, position_ease, heading_ease, angle_ease, camera_ease;
    std::vector<double> lateness_factors;  // 80: 0.993^i

    // The one set of tables, built on first use.
    static const LookupTables& shared();

private:
    LookupTables();
};

// Angle table index of an angle in radians, any sign and size.
// Products beyond 32 bits keep their low bits, as a wrapping conversion
// would; a value that is not finite reads entry 0.
inline int angleIndex(double a) {
    double v = a * 10430.378350470453;
    if (!(v > -2147483648.0 && v < 2147483648.0)) {
        if (!std::isfinite(v)) return 0;
        v = std::fmod(std::trunc(v), 65536.0);
    }
    return static_cast<int32_t>(v) & 65535;
}
