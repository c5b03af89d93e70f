// Draws the application icon: a green snake coiled on a dark disc, one PNG
// per size, for the desktop's icon theme:  kriddle_icongen OUTDIR SIZE...
// Each size is drawn from the same vector shapes, never scaled from another.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/canvas.hpp"

using namespace canvas;

namespace {

uint32_t mix(uint32_t a, uint32_t b, double t) {
    auto ch = [&](int sh) {
        double va = (a >> sh) & 255, vb = (b >> sh) & 255;
        return static_cast<uint32_t>(std::lround(va + (vb - va) * t)) << sh;
    };
    return ch(16) | ch(8) | ch(0);
}

void ball(Picture& p, double cx, double cy, double r, uint32_t c) {
    p.fill(Path{}.circle(cx, cy, r),
           Paint::radialGradient(cx - r * 0.35, cy - r * 0.4, r * 0.05, cx, cy, r,
                                 {{0, mix(c, 0xffffff, 0.55)}, {0.35, mix(c, 0xffffff, 0.12)},
                                  {0.8, c}, {1, mix(c, 0x000000, 0.45)}}));
}

Picture icon(int size) {
    Picture p(size, size);
    const double s = size / 256.0;  // the shapes are laid out on 256 x 256
    // The arena: a dark disc with a soft rim and a few pellets.
    p.fill(Path{}.circle(128 * s, 128 * s, 124 * s),
           Paint::radialGradient(110 * s, 100 * s, 10 * s, 128 * s, 128 * s, 124 * s,
                                 {{0, 0x2a3346}, {0.85, 0x161b27}, {1, 0x0b0e15}}));
    const struct { double x, y, r; uint32_t c; } pellets[] = {
        {62, 70, 9, 0xff5a8c}, {196, 78, 8, 0xffd84a}, {74, 190, 7, 0x58c8ff}, {188, 196, 9, 0xb07bff}};
    for (const auto& f : pellets) {
        p.fillCircle(f.x * s, f.y * s, f.r * 2.0 * s, f.c, 0.25);
        p.fillCircle(f.x * s, f.y * s, f.r * s, mix(f.c, 0xffffff, 0.3));
    }
    // The snake: a spiral inwards from the tail, balls growing to the head.
    std::vector<Point> pts;
    const int n = 26;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / (n - 1);
        double a = -0.6 + t * 1.75 * 2 * M_PI;
        double r = (84 - 58 * t) * s;
        pts.push_back({128 * s + std::cos(a) * r, 128 * s + std::sin(a) * r});
    }
    std::reverse(pts.begin(), pts.end());  // tail first, the head in the middle, drawn last
    const double br = 17 * s;
    for (size_t i = 0; i < pts.size(); ++i) {
        double rr = br * (0.65 + 0.35 * static_cast<double>(i) / static_cast<double>(pts.size()));
        ball(p, pts[i].x, pts[i].y, rr, i % 2 ? 0x5fe08a : 0x39b866);
    }
    const Point& h = pts.back();
    const Point& q = pts[pts.size() - 2];
    double a = std::atan2(h.y - q.y, h.x - q.x);
    for (int side = -1; side <= 1; side += 2) {
        double ex = h.x + std::cos(a) * br * 0.35 + std::cos(a + side * M_PI / 2) * br * 0.45;
        double ey = h.y + std::sin(a) * br * 0.35 + std::sin(a + side * M_PI / 2) * br * 0.45;
        p.fillCircle(ex, ey, br * 0.32, 0xffffff);
        p.fillCircle(ex + std::cos(a) * br * 0.12, ey + std::sin(a) * br * 0.12, br * 0.17, 0x101018);
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kriddle_icongen OUTDIR SIZE...\n");
        return 2;
    }
    std::string out = argv[1];
    for (int i = 2; i < argc; ++i) {
        int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "icongen: bad size %s\n", argv[i]);
            return 2;
        }
        std::string path = out + "/kriddle-" + std::to_string(size) + ".png";
        if (!icon(size).writePng(path)) {
            std::fprintf(stderr, "icongen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
