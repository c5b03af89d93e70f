// Lookup tables: trigonometry, distances and easing read from tables built once.
#include "world/lookup_tables.hpp"

#include <cmath>

#include "rules/angles.hpp"

namespace {

using rules::kPi;

// Falls from exactly 1 at i = 0 to exactly 0 at i = n - 1 along half a cosine.
double easeCurve(int i, int n) { return 0.5 * (1 - std::cos(kPi * (n - 1 - i) / (n - 1))); }

// Needs n of at least 2, since easeCurve divides by n - 1; five slots hold about 1, 0.854, 0.5,
// 0.146, 0.
std::vector<double> easeTable(int n) {
    std::vector<double> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = easeCurve(i, n);
    return t;
}

}  // namespace

// Built on the first call; later calls return the same tables.
const LookupTables& LookupTables::shared() {
    static const LookupTables tables;
    return tables;
}

LookupTables::LookupTables() {
    cosines.assign(65536, 0.0);
    sines.assign(65536, 0.0);
    for (int i = 0; i < 65536; ++i) {
        // Slot i is i/65536 of a full turn, so slot 16384 is a quarter turn.
        double a = i * 2 * kPi / 65536;
        cosines[static_cast<size_t>(i)] = std::cos(a);
        sines[static_cast<size_t>(i)] = std::sin(a);
    }

    length_ease = easeTable(kLengthEaseSlots);
    position_ease = easeTable(kPositionEaseSlots);
    heading_ease = easeTable(kHeadingEaseSlots);
    angle_ease = easeTable(kAngleEaseSlots);
    camera_ease.assign(static_cast<size_t>(kCameraEaseSlots), 0.0);
    for (int i = 0; i < kCameraEaseSlots; ++i) {
        double d = easeCurve(i, kCameraEaseSlots);
        // Halfway between the curve and the curve eased once more: 0.854 becomes about 0.901,
        // while the ends stay 1 and 0.
        d = d + (0.5 * (1 - std::cos(kPi * d)) - d) * 0.5;
        camera_ease[static_cast<size_t>(i)] = d;
    }
    lateness_factors.assign(80, 0.0);
    // Slot 0 is 1, slot 79 about 0.574.
    for (int i = 0; i < 80; ++i) lateness_factors[static_cast<size_t>(i)] = std::pow(0.993, i);

    atan_grid.assign(65536, 0.0);
    cell_distances.assign(65536, 0.0);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            size_t i = static_cast<size_t>(y * 256 + x);
            // Directions are taken from cell (128, 128), whose own entry is 0.
            atan_grid[i] = std::atan2(y - 128, x - 128);
            // Unlike the angles, measured from the grid's corner to the cell's centre, then
            // divided by 16, the root of 256.
            cell_distances[i] = std::sqrt(((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5)) / 256);
        }
    }
}
