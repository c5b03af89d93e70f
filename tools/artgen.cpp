// Draws the game's embedded pictures (body discs, background source, menu
// buttons, title, icons) into PNG files, so that they are made from source at
// every build:  kriddle_artgen OUTDIR BOLD.ttf
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/canvas.hpp"
#include "world/colour_table.hpp"

using namespace canvas;

namespace {

// State shared by the drawing functions. main sets outdir and bold before the first picture is
// drawn, because save() builds paths from outdir, and label() and title() measure text with bold.
// failed starts false and is only ever raised, so a later success cannot hide an earlier error.
std::string outdir;
Font bold;
bool failed = false;

// Takes the name without directory or extension, so "Minimap" becomes outdir/Minimap.png. A failed
// write is reported and remembered but does not stop the run, so one run lists all the pictures
// that could not be written.
void save(const Picture& p, const std::string& name) {
    if (!p.writePng(outdir + "/" + name + ".png")) {
        std::fprintf(stderr, "artgen: cannot write %s\n", name.c_str());
        failed = true;
    }
}

// Packs three channels as 0xRRGGBB. Each is clamped first, since a value above 255 or below 0
// would spill into the neighbouring channels when shifted and joined.
uint32_t rgbOf(int r, int g, int b) {
    auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Blends channel by channel, from a at t = 0 to b at t = 1, and rounds to nearest. Half way
// between 0x1a2030 and 0x242c40 is 0x1f2638. Keep t within 0 to 1: there is no clamp here, and a
// channel outside 0 to 255 would damage the others.
uint32_t mix(uint32_t a, uint32_t b, double t) {
    auto ch = [&](int sh) {
        double va = (a >> sh) & 255, vb = (b >> sh) & 255;
        return static_cast<uint32_t>(std::lround(va + (vb - va) * t)) << sh;
    };
    return ch(16) | ch(8) | ch(0);
}

// A small deterministic hash for scattering details.
uint32_t hash(uint32_t x, uint32_t y) {
    // The arithmetic is unsigned, so overflow wraps in a defined way and the same inputs give the
    // same details on every build machine.
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// A shaded ball: highlight up-left, the colour in the middle, a darker rim.
void ball(Picture& p, double cx, double cy, double r, uint32_t c) {
    // The highlight centre lies about 0.53 r from the ball's centre, so the small starting circle
    // stays well inside the outer one and the gradient covers the whole disc.
    p.fill(Path{}.circle(cx, cy, r),
           Paint::radialGradient(cx - r * 0.35, cy - r * 0.4, r * 0.05, cx, cy, r,
                                 {{0, mix(c, 0xffffff, 0.55)}, {0.35, mix(c, 0xffffff, 0.12)},
                                  {0.8, c}, {1, mix(c, 0x000000, 0.45)}}));
}

// Text centred on (cx, cy), shrunk until it fits `maxw`.
void label(Picture& p, const std::string& text, double cx, double cy, double size, double maxw,
           uint32_t rgb = 0xffffff) {
    TextMetrics m = bold.measure(text, size);
    // Measures again after each one-unit step, so m matches the final size when the text is
    // centred below. Shrinking stops once size is 6 or less, so a very long text can still be
    // wider than maxw.
    while (m.width > maxw && size > 6) {
        size -= 1;
        m = bold.measure(text, size);
    }
    // A soft dark shadow under the label keeps it legible on any colour.
    Picture sh(p.width(), p.height());
    sh.drawText(bold, size, text, cx - m.width / 2, cy - m.height / 2 + size * 0.04 + 2, 0x000000, 0.55);
    sh.blur(3, 2);
    p.draw(sh);
    p.drawText(bold, size, text, cx - m.width / 2, cy - m.height / 2 + size * 0.04, rgb);
}

void bodyDiscs() {
    using namespace colour_table;
    // The table index becomes the number in the file name, so reordering the colour table changes
    // which colour each numbered disc has.
    for (int i = 0; i < kCount; ++i) {
        uint32_t c = rgbOf(kRed[i], kGreen[i], kBlue[i]);
        Picture p(64, 64);
        ball(p, 32, 32, 30.5, c);
        // Soft rim: a thin dark ring just inside the edge, and a faint light
        // crescent on the lower right where the body catches the arena glow.
        p.stroke(Path{}.circle(32, 32, 29.5), Paint::color(mix(c, 0x000000, 0.6), 0.35), {2.0});
        p.stroke(Path{}.arc(32, 32, 26, 0.15 * M_PI, 0.6 * M_PI), Paint::color(0xffffff, 0.18), {2.0, Join::round, 4, Cap::round});
        save(p, "kmc_ts" + std::to_string(i));
    }
}

// A hexagon grid on a 599 x 519 period: 16 columns by 12 rows of hexagons,
// every shape drawn at its wrapped copies too, so the tile has no seam.
void background() {
    const int W = 599, H = 519, cols = 16, rows = 12;
    // Hexagons of circumradius s repeat every 1.5 s across and sqrt(3) s down. Solving for the
    // period gives sx of about 24.96 and sy of about 24.97, so the hexagons are very nearly
    // regular and still fill the tile exactly.
    const double sx = W / (1.5 * cols), sy = H / (std::sqrt(3.0) * rows);
    Picture p(W, H);
    p.fillAll(0x141820);
    for (int col = 0; col < cols; ++col) {
        for (int row = 0; row < rows; ++row) {
            double cx = col * 1.5 * sx;
            // Odd columns sit half a row lower. This needs an even number of columns: column 16
            // wraps onto column 0 and must have the same offset, or the side edges would not
            // match.
            double cy = (row + (col % 2 ? 0.5 : 0.0)) * std::sqrt(3.0) * sy;
            // The shade depends on the grid cell and not on the drawn position, so the wrapped
            // copies of a hexagon have one colour on both sides of the seam.
            uint32_t h = hash(static_cast<uint32_t>(col), static_cast<uint32_t>(row));
            double shade = (h % 1000) / 1000.0;
            uint32_t fillc = mix(0x1a2030, 0x242c40, shade);
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    double x = cx + dx * W, y = cy + dy * H;
                    // Copies more than two radii outside the tile are skipped. A hexagon reaches
                    // only 0.9 of a radius plus half its outline, so nothing visible is lost.
                    if (x < -2 * sx || x > W + 2 * sx || y < -2 * sy || y > H + 2 * sy) continue;
                    std::vector<Point> hex;
                    for (int k = 0; k < 6; ++k) {
                        double a = k * M_PI / 3;
                        // The factor 0.9 leaves a gap between neighbours where the base colour
                        // shows. Since the shapes do not overlap, the drawing order of the cells
                        // does not matter.
                        hex.push_back({x + std::cos(a) * sx * 0.9, y + std::sin(a) * sy * 0.9});
                    }
                    Path path;
                    path.polygon(hex);
                    p.fill(path, Paint::radialGradient(x, y - sy * 0.3, 0, x, y, sx,
                                                       {{0, mix(fillc, 0xffffff, 0.06)}, {1, fillc}}));
                    p.stroke(path, Paint::color(0x36405a, 0.9), {1.6, Join::round});
                }
            }
        }
    }
    save(p, "ImageBgee");
}

void scatterDots(Picture& p, int n, uint32_t seed) {
    using namespace colour_table;
    for (int i = 0; i < n; ++i) {
        // Each dot starts from seed + i, and its other properties come from hashing h again with
        // different second arguments, so position, colour and size do not follow one another. Two
        // calls whose seeds differ by less than n would repeat some dots.
        uint32_t h = hash(seed + static_cast<uint32_t>(i), 77);
        double x = (h % 10007) / 10007.0 * p.width();
        double y = (hash(h, 3) % 10007) / 10007.0 * p.height();
        size_t ci = hash(h, 9) % kCount;
        uint32_t c = rgbOf(kRed[ci], kGreen[ci], kBlue[ci]);
        double r = 2 + (hash(h, 5) % 5);
        // r is 2 to 6, so this picture is 16 to 48 pixels square. The disc in its middle has 3 r
        // of free space on each side, enough for the glow of 2.5 r.
        Picture dot(static_cast<int>(r * 8), static_cast<int>(r * 8));
        dot.fillCircle(r * 4, r * 4, r, c);
        dot.glow(c, r * 2.5, 1.6);
        p.draw(dot, Matrix::translate(x - r * 4, y - r * 4), 0.7);
    }
}

void loginBackdrop() {
    Picture p(512, 288);
    p.fill(Path{}.rect(0, 0, 512, 288),
           Paint::radialGradient(256, 120, 10, 256, 144, 330, {{0, 0x2a2448}, {0.6, 0x15142a}, {1, 0x08080f}}));
    // A faint hexagon lattice, like the arena floor seen from far above.
    for (int col = -1; col < 24; ++col)
        for (int row = -1; row < 12; ++row) {
            // For col = -1, col % 2 is -1, which still counts as true, so the half-row offset
            // keeps alternating across zero.
            double s = 14, cx = col * 1.5 * s, cy = (row + (col % 2 ? 0.5 : 0)) * std::sqrt(3.0) * s;
            std::vector<Point> hex;
            for (int k = 0; k < 6; ++k) hex.push_back({cx + std::cos(k * M_PI / 3) * s * 0.92, cy + std::sin(k * M_PI / 3) * s * 0.92});
            p.stroke(Path{}.polygon(hex), Paint::color(0x6a60b0, 0.10), {1.0});
        }
    scatterDots(p, 40, 1000);
    save(p, "ImageLogin");
}

// A snake of shaded balls along a path, tail first.
void snake(Picture& p, const std::vector<Point>& pts, double r, uint32_t c) {
    for (size_t i = 0; i < pts.size(); ++i) {
        // The radius grows from 0.75 r at the tail to nearly r at the head. Since the points run
        // tail first, each ball overlaps the one before it and the head ends up on top.
        double rr = r * (0.75 + 0.25 * static_cast<double>(i) / pts.size());
        Picture sh(p.width(), p.height());
        ball(p, pts[i].x, pts[i].y, rr, i % 2 ? mix(c, 0xffffff, 0.15) : c);
        (void)sh;
    }
    // Eyes on the head, looking along the last step.
    const Point& h = pts.back();
    // Needs at least two points, since the direction of the head is taken from the last two.
    const Point& q = pts[pts.size() - 2];
    double a = std::atan2(h.y - q.y, h.x - q.x);
    for (int s = -1; s <= 1; s += 2) {
        // Each eye sits 0.35 r ahead of the head's centre and 0.45 r to one side, with s choosing
        // the side. The pupil moves another 0.12 r forward; with its radius of 0.17 r it reaches
        // 0.29 r, still inside the white of 0.32 r.
        double ex = h.x + std::cos(a) * r * 0.35 + std::cos(a + s * M_PI / 2) * r * 0.45;
        double ey = h.y + std::sin(a) * r * 0.35 + std::sin(a + s * M_PI / 2) * r * 0.45;
        p.fillCircle(ex, ey, r * 0.32, 0xffffff);
        p.fillCircle(ex + std::cos(a) * r * 0.12, ey + std::sin(a) * r * 0.12, r * 0.17, 0x101018);
    }
}

// Returns n points along the line from (x0, y0) to (x1, y1), pushed sideways by a sine that fades
// to 30% of amp. The two ends must differ and n must be at least 2, or the divisions by len and n
// - 1 fail. The path starts exactly at the first point, but ends exactly at the second only when
// turns is a multiple of one half: 1.2 turns with amp 20 end about 5.7 pixels aside.
std::vector<Point> wave(double x0, double y0, double x1, double y1, int n, double amp, double turns) {
    std::vector<Point> v;
    double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    double nx = -dy / len, ny = dx / len;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / (n - 1);
        double o = std::sin(t * turns * 2 * M_PI) * amp * (1 - t * 0.7);
        v.push_back({x0 + dx * t + nx * o, y0 + dy * t + ny * o});
    }
    return v;
}

void title() {
    const int W = 760, H = 230;
    Picture p(W, H);
    std::vector<Point> body = wave(60, 190, 700, 190, 40, 14, 2.5);
    Picture txt(W, H);
    double size = 150;
    TextMetrics m = bold.measure("Kriddle", size);
    txt.drawText(bold, size, "Kriddle", (W - m.width) / 2, 10, 0xffffff);
    // Colour the letters with a gradient: paint it, then keep it where the text is.
    Picture grad(W, H);
    grad.fill(Path{}.rect(0, 0, W, H), Paint::linearGradient(0, 20, 0, 180, {{0, 0xd8ff70}, {0.55, 0x50e070}, {1, 0x109070}}));
    uint32_t* g = grad.pixels();
    const uint32_t* t = txt.pixels();
    for (int i = 0; i < W * H; ++i) {
        uint32_t a = t[i] >> 24;
        // Scales all four channels, alpha included, by the text's alpha, as premultiplied pixels
        // need. Adding 127 before the division rounds to nearest: a channel of 128 under alpha 128
        // becomes 64.
        auto sc = [&](int sh) { return ((((g[i] >> sh) & 255) * a + 127) / 255) << sh; };
        g[i] = sc(24) | sc(16) | sc(8) | sc(0);
    }
    // The pixels were altered through the raw pointer, so this call comes between the loop and the
    // next use of grad. The glow follows after the masking so that it takes the shape of the
    // letters and not of the full rectangle.
    grad.changed();
    grad.glow(0x0a2010, 7, 6);  // a dark outline hugging the letters
    Picture shadow = txt.copy();
    shadow.colorTransform(0, 0, 0, 0.6, 0, 0, 0, 0);
    shadow.blur(14, 3);
    // Back to front: the shadow, then the snake, then the letters, so the snake passes behind any
    // letter it meets.
    p.draw(shadow, Matrix::translate(0, 8));
    snake(p, body, 13, 0xff9040);
    p.draw(grad);
    save(p, "ImageTitle");
}

void minimap() {
    Picture p(94, 94);
    p.fill(Path{}.circle(47, 47, 37),
           Paint::radialGradient(47, 47, 0, 47, 47, 37, {{0, 0x303a50, 0.55}, {1, 0x101420, 0.65}}));
    for (double r : {12.0, 24.0}) p.stroke(Path{}.circle(47, 47, r), Paint::color(0xffffff, 0.08), {1.0});
    p.stroke(Path{}.moveTo(10, 47).lineTo(84, 47).moveTo(47, 10).lineTo(47, 84), Paint::color(0xffffff, 0.07), {1.0});
    // Width 2 on radius 36 covers 35 to 37, flush with the edge of the disc. The cross lines also
    // end there, at 47 - 37 = 10 and 47 + 37 = 84.
    p.stroke(Path{}.circle(47, 47, 36), Paint::color(0xffffff, 0.6), {2.0});
    save(p, "Minimap");
}

void roundButton(Picture& p, double cx, double cy, double r, uint32_t c) {
    Picture shadow(p.width(), p.height());
    shadow.fillCircle(cx, cy + 4, r, 0x000000, 0.5);
    shadow.blur(8, 2);
    p.draw(shadow);
    p.fill(Path{}.circle(cx, cy, r), Paint::linearGradient(0, cy - r, 0, cy + r, {{0, mix(c, 0xffffff, 0.35)}, {1, mix(c, 0x000000, 0.3)}}));
    // A stroke of 6 on radius r - 3 stays between r - 6 and r, so the white ring does not enlarge
    // the button. The shadow does reach 4 pixels lower plus its blur, which is why callers place
    // the centre slightly above the middle of the picture.
    p.stroke(Path{}.circle(cx, cy, r - 3), Paint::color(0xffffff, 0.85), {6.0});
}

void boost() {
    Picture p(200, 200);
    roundButton(p, 100, 98, 90, 0xe04848);
    // A lightning bolt.
    std::vector<Point> bolt{{112, 28}, {58, 110}, {94, 110}, {80, 172}, {142, 82}, {104, 82}, {124, 28}};
    p.fillPolygon(bolt, 0xffffff);
    save(p, "ImageBoost");
}

void flip() {
    Picture p(120, 120);
    roundButton(p, 60, 58, 54, 0x406090);
    // Two arrows swapping sides.
    StrokeStyle st{8, Join::round, 4, Cap::round};
    p.stroke(Path{}.moveTo(30, 44).lineTo(86, 44), Paint::color(0xffffff), st);
    // The head is drawn over the end of the shaft and hides its round cap. The lower arrow is this
    // one turned by half a circle about (60, 60).
    p.fillPolygon({{84, 28}, {102, 44}, {84, 60}}, 0xffffff);
    p.stroke(Path{}.moveTo(90, 76).lineTo(34, 76), Paint::color(0xffffff), st);
    p.fillPolygon({{36, 60}, {18, 76}, {36, 92}}, 0xffffff);
    save(p, "ImageFlip");
}

void panel(Picture& p, double x, double y, double w, double h, double r, uint32_t c) {
    Picture shadow(p.width(), p.height());
    shadow.fill(Path{}.roundedRect(x, y + 5, w, h, r), Paint::color(0x000000, 0.55));
    shadow.blur(9, 2);
    p.draw(shadow);
    Path body;
    body.roundedRect(x, y, w, h, r);
    p.fill(body, Paint::linearGradient(0, y, 0, y + h, {{0, mix(c, 0xffffff, 0.3)}, {0.5, c}, {1, mix(c, 0x000000, 0.35)}}));
    // The outline is inset by 2 and its corner radius is reduced by the same amount, so its
    // corners keep the same centres as the panel's and the band has an even width.
    p.stroke(Path{}.roundedRect(x + 2, y + 2, w - 4, h - 4, r - 2), Paint::color(0xffffff, 0.55), {3.0});
}

void textButton(const std::string& name, int w, int h, uint32_t c, const std::string& text) {
    Picture p(w, h);
    // Leaves 12 pixels below the panel for the shadow but only 6 above. The label's height follows
    // from that: for h = 150 the panel runs from 6 to 138, and both it and the text are centred on
    // 72.
    panel(p, 8, 6, w - 16, h - 18, (h - 18) * 0.3, c);
    label(p, text, w / 2.0, (h - 12) / 2.0 + 3, h * 0.34, w - 44);
    save(p, name);
}

void star(Picture& p, double cx, double cy, double r, uint32_t c) {
    std::vector<Point> pts;
    for (int k = 0; k < 10; ++k) {
        // Ten corners, 36 degrees apart, alternate between the outer and the inner radius.
        // Starting at -90 degrees puts the first tip straight up, since y grows downwards.
        double a = -M_PI / 2 + k * M_PI / 5, rr = k % 2 ? r * 0.45 : r;
        pts.push_back({cx + std::cos(a) * rr, cy + std::sin(a) * rr});
    }
    p.fillPolygon(pts, c);
}

void rateButton() {
    Picture p(130, 64);
    panel(p, 4, 3, 122, 52, 16, 0xd09020);
    star(p, 30, 29, 15, 0xffffff);
    label(p, "Rate", 82, 29, 26, 70);
    save(p, "ButtonRate");
}

void settingButton() {
    Picture p(104, 104);
    roundButton(p, 52, 50, 46, 0x506070);
    Path gear;
    const int teeth = 8;
    for (int k = 0; k < teeth * 4; ++k) {
        double a = k * 2 * M_PI / (teeth * 4);
        // Each tooth takes four of the 32 points: two at radius 30 for its top, then two at 22 for
        // the gap.
        double r = (k % 4 < 2) ? 30 : 22;
        double x = 52 + std::cos(a) * r, y = 50 + std::sin(a) * r;
        if (k == 0) gear.moveTo(x, y); else gear.lineTo(x, y);
    }
    gear.closePath();
    // The circle is a second outline in the same path. The even-odd rule at the fill turns it into
    // a hole through which the button shows.
    gear.circle(52, 50, 10);
    p.fill(gear, Paint::color(0xffffff), {}, FillRule::evenodd);
    save(p, "ButtonSetting");
}

void nextArrow() {
    Picture p(110, 150);
    panel(p, 6, 6, 98, 132, 24, 0x6040a0);
    std::vector<Point> chev{{38, 36}, {78, 72}, {38, 108}, {30, 98}, {60, 72}, {30, 46}};
    p.fillPolygon(chev, 0xffffff);
    save(p, "ImageNext");
}

// The steering arrow as the game draws it, for the settings pictures.
void steeringArrow(Picture& p, const Matrix& m) {
    std::vector<Point> a{{6, 21.12}, {6, 42.88}, {32, 39.68}, {32, 57.6}, {58, 32}, {32, 6.4}, {32, 24.32}};
    // The outline goes first and the white shape covers its inner half, so only the outer half
    // remains as a border.
    p.stroke(Path{}.polygon(a), Paint::color(0x000000), {9, Join::miter, 16, Cap::round}, m);
    p.fillPolygon(a, 0xffffff, 1, m);
}

void guiPanel(Picture& p) {
    p.fill(Path{}.roundedRect(8, 8, p.width() - 16, p.height() - 16, 40),
           Paint::radialGradient(p.width() / 2.0, p.height() / 2.0, 10, p.width() / 2.0, p.height() / 2.0, p.width() * 0.7,
                                 {{0, 0x2c3048}, {1, 0x12141f}}));
    // Width 4 at an inset of 10 covers 8 to 12, so the border's outer edge meets the edge of the
    // fill.
    p.stroke(Path{}.roundedRect(10, 10, p.width() - 20, p.height() - 20, 38), Paint::color(0xbb80ff, 0.7), {4.0});
}

void gui1() {
    Picture p(360, 360);
    guiPanel(p);
    snake(p, wave(60, 290, 200, 150, 16, 20, 1.2), 18, 0x80d0ff);
    // The order matters: the middle of the arrow's tail is moved to the origin, so scaling and
    // turning leave it there, and then it is placed at (232, 126). The tip, 52 units away, lands
    // near (302, 56), up and to the right like the snake's path.
    steeringArrow(p, Matrix::translate(-6, -32).then(Matrix::scale(1.9, 1.9)).then(Matrix::rotate(-M_PI / 4)).then(Matrix::translate(232, 126)));
    save(p, "ImageGui1");
}

void finger(Picture& p, double tipx, double tipy) {
    // A pointing finger from below: a rounded finger, a nail and the knuckles.
    Path f;
    f.roundedRect(tipx - 24, tipy - 4, 48, 160, 24);
    Picture sh(p.width(), p.height());
    sh.fill(f, Paint::color(0x000000, 0.5), Matrix::translate(4, 6));
    sh.blur(8, 2);
    p.draw(sh);
    p.fill(f, Paint::linearGradient(tipx - 24, 0, tipx + 24, 0, {{0, 0xd09878}, {0.45, 0xf4c8a8}, {1, 0xc08868}}));
    p.fill(Path{}.roundedRect(tipx - 14, tipy + 4, 28, 32, 12), Paint::color(0xffe8e0, 0.85));
    p.stroke(Path{}.moveTo(tipx - 14, tipy + 70).lineTo(tipx + 14, tipy + 70), Paint::color(0x905840, 0.6), {3, Join::round, 4, Cap::round});
}

void gui2() {
    Picture p(360, 360);
    guiPanel(p);
    snake(p, wave(50, 290, 170, 130, 16, 22, 1.3), 18, 0x90ff90);
    // Drawn before the finger, which is 48 wide, so a rim of this 60-wide circle stays visible
    // around the fingertip.
    p.fillCircle(232, 112, 30, 0xffffff, 0.18);
    finger(p, 232, 104);
    save(p, "ImageGui2");
}

void gui3() {
    Picture p(420, 420);
    guiPanel(p);
    snake(p, wave(190, 330, 280, 110, 16, 22, 1.2), 19, 0xffb060);
    // The stick is drawn apart so that the glow surrounds its two discs and not the panel or the
    // snake. The knob is shifted up and to the right, roughly the way the snake heads, and stays
    // inside the base: 22.6 + 34 is less than 70.
    Picture js(420, 420);
    js.fillCircle(110, 300, 70, 0x808080, 0.7);
    js.fillCircle(126, 284, 34, 0xffffff, 0.9);
    js.glow(0x000000, 10, 1);
    p.draw(js);
    save(p, "ImageGui3");
}

// A mouse pointer, its tip at (tipx, tipy): the usual slanted arrow, white
// with a dark outline.
void mousePointer(Picture& p, double tipx, double tipy, double k) {
    std::vector<Point> a{{0, 0}, {0, 34}, {8, 26}, {14, 40}, {20, 37}, {14, 24}, {25, 24}};
    // The tip is the shape's origin, so scaling first keeps it fixed and the move then puts it
    // exactly at (tipx, tipy). The shadow's offset is applied after both, so it stays (3, 5)
    // pixels at any k.
    Matrix m = Matrix::scale(k, k).then(Matrix::translate(tipx, tipy));
    Picture sh(p.width(), p.height());
    sh.fillPolygon(a, 0x000000, 0.5, m.then(Matrix::translate(3, 5)));
    sh.blur(6, 2);
    p.draw(sh);
    // The matrix scales the stroke as well, so dividing by k keeps the outline at 3 pixels.
    p.stroke(Path{}.polygon(a), Paint::color(0x101018), {3.0 / k, Join::miter, 8, Cap::round}, m);
    p.fillPolygon(a, 0xffffff, 1, m);
}

void gui4() {
    Picture p(360, 360);
    guiPanel(p);
    snake(p, wave(50, 290, 200, 140, 16, 20, 1.25), 18, 0xff80c0);
    p.fillCircle(240, 112, 26, 0xffffff, 0.14);
    mousePointer(p, 240, 112, 2.4);
    save(p, "ImageGui4");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR BOLD.ttf\n", argv[0]);
        return 2;
    }
    outdir = argv[1];
    bold = Font::fromFile(argv[2]);
    // Stops before any picture is written, since the labels and the title cannot be made without
    // the font.
    if (bold.empty()) {
        std::fprintf(stderr, "artgen: cannot load %s\n", argv[2]);
        return 1;
    }
    bodyDiscs();
    background();
    loginBackdrop();
    title();
    minimap();
    boost();
    flip();
    textButton("ButtonOnline", 320, 150, 0x2fa84f, "Play Online");
    textButton("ButtonOffline", 320, 150, 0x2f7fd0, "Play Offline");
    textButton("BtnChangeSkin", 250, 150, 0x8a50c8, "Change Skin");
    textButton("ButtonRank", 250, 150, 0xd06a2a, "Share Rank");
    rateButton();
    settingButton();
    nextArrow();
    gui1();
    gui2();
    gui3();
    gui4();
    // A non-zero result lets the calling build notice that at least one picture was not written,
    // even though the rest were still attempted.
    return failed ? 1 : 0;
}
