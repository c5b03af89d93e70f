// Lookup tables: trigonometry, distances and easing read from tables built once.
#include <cmath>

#include "core/main.hpp"
#include "rules/angles.hpp"

namespace {

using rules::kPi;

// Falls from exactly 1 at i = 0 to exactly 0 at i = n - 1 along half a cosine.
double easeCurve(int i, int n) { return 0.5 * (1 - std::cos(kPi * (n - 1 - i) / (n - 1))); }

// Needs n of at least 2, since with n = 1 easeCurve divides zero by zero and yields NaN.
std::vector<double> easeTable(int n) {
    std::vector<double> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = easeCurve(i, n);
    return t;
}

}  // namespace

// Writes by index without resizing, so both tables must already hold 65536 entries; a quarter turn
// is index 16384.
void Main::buildAngleTables() {
    for (int i = 0; i < 65536; ++i) {
        double a = i * 2 * kPi / 65536;
        angx[static_cast<size_t>(i)] = std::cos(a);
        angy[static_cast<size_t>(i)] = std::sin(a);
    }
}

void Main::buildEaseTables() {
    lfas = easeTable(lfc);
    rfas = easeTable(rfc);
    hfas = easeTable(hfc);
    afas = easeTable(afc);
    vfas.assign(static_cast<size_t>(vfc), 0.0);
    for (int i = 0; i < vfc; ++i) {
        double d = easeCurve(i, vfc);
        // Goes halfway to the curve eased once more, steepening the middle while 0, 0.5 and 1 stay
        // put: 0.25 becomes about 0.198.
        d = d + (0.5 * (1 - std::cos(kPi * d)) - d) * 0.5;
        vfas[static_cast<size_t>(i)] = d;
    }
    fvxs.assign(static_cast<size_t>(vfc), 0.0);
    fvys.assign(static_cast<size_t>(vfc), 0.0);
    etm_mults.assign(80, 0.0);
    for (int i = 0; i < 80; ++i) etm_mults[static_cast<size_t>(i)] = std::pow(0.993, i);
}

void Main::buildGridTables() {
    at2lt.assign(65536, 0.0);
    dist16t.assign(65536, 0.0);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            size_t i = static_cast<size_t>(y * 256 + x);
            // Angle as seen from cell (128, 128), within -pi..pi; that cell itself gets 0.
            at2lt[i] = std::atan2(y - 128, x - 128);
            // Dividing by 256 under the root divides the distance by 16: cell (0, 0) gets about
            // 0.044.
            dist16t[i] = std::sqrt(((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5)) / 256);
        }
    }
}
