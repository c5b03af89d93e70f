// The parts of CPU pictures that need no drawing library: matrices, paths,
// paints, and everything written on the pixels themselves (pixel access,
// copies, blits, blur, glow, colour transforms, the RGBA export). Shared by
// every canvas back end; each back end supplies the vector drawing, text and
// PNG decoding.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/canvas.hpp"
#include "platform/canvas_pixels.hpp"

namespace canvas {

// ---- matrices, paints, paths ------------------------------------------------

Matrix Matrix::rotate(double r) {
    double cs = std::cos(r), sn = std::sin(r);
    // With y pointing down, a positive angle turns clockwise on screen: a quarter turn takes (1,
    // 0) to (0, 1).
    return {cs, sn, -sn, cs, 0, 0};
}

Matrix Matrix::then(const Matrix& o) const {
    // The order matters: translate(10, 0).then(scale(2, 2)) takes x = 1 to 22, while scaling first
    // and then translating gives 12.
    return {o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d, o.b * c + o.d * d,
            o.a * tx + o.c * ty + o.tx, o.b * tx + o.d * ty + o.ty};
}

Paint Paint::linearGradient(double x0, double y0, double x1, double y1, std::vector<Stop> stops) {
    Paint p;
    p.kind = linear;
    p.x0 = x0; p.y0 = y0; p.x1 = x1; p.y1 = y1;
    p.stops = std::move(stops);
    return p;
}

Paint Paint::radialGradient(double cx0, double cy0, double r0, double cx1, double cy1, double r1,
                            std::vector<Stop> stops) {
    Paint p;
    p.kind = radial;
    p.x0 = cx0; p.y0 = cy0; p.r0 = r0; p.x1 = cx1; p.y1 = cy1; p.r1 = r1;
    p.stops = std::move(stops);
    return p;
}

Path& Path::moveTo(double x, double y) { commands.push_back({move, {x, y, 0, 0, 0, 0}}); return *this; }
Path& Path::lineTo(double x, double y) { commands.push_back({line, {x, y, 0, 0, 0, 0}}); return *this; }
Path& Path::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    commands.push_back({curve, {x1, y1, x2, y2, x3, y3}});
    return *this;
}
Path& Path::closePath() { commands.push_back({close, {0, 0, 0, 0, 0, 0}}); return *this; }

Path& Path::polygon(const std::vector<Point>& pts) {
    // No points add no commands at all, so pts[0] is never read from an empty list.
    if (pts.empty()) return *this;
    moveTo(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) lineTo(pts[i].x, pts[i].y);
    return closePath();
}

Path& Path::arc(double cx, double cy, double r, double a0, double a1) {
    // Bezier quarter arcs: at most 90 degrees per piece.
    int n = std::max(1, static_cast<int>(std::ceil(std::fabs(a1 - a0) / (M_PI / 2) - 1e-9)));
    double step = (a1 - a0) / n;
    // Length of the control arms relative to the radius, about 0.5523 for a quarter turn. If a1 <
    // a0, step and k are both negative and the arc runs the other way.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double x = cx + r * std::cos(a0), y = cy + r * std::sin(a0);
    // Inside an open sub-path the arc is joined on with a straight line; roundedRect() gets its
    // edges this way.
    if (commands.empty() || commands.back().op == close) moveTo(x, y);
    else lineTo(x, y);
    for (int i = 0; i < n; ++i) {
        double s0 = a0 + step * i, s1 = s0 + step;
        double c0 = std::cos(s0), n0 = std::sin(s0), c1 = std::cos(s1), n1 = std::sin(s1);
        // Each control point lies k * r along the tangent, forward from the start and back from
        // the end, so neighbouring pieces meet smoothly.
        curveTo(cx + r * (c0 - k * n0), cy + r * (n0 + k * c0), cx + r * (c1 + k * n1), cy + r * (n1 - k * c1),
                cx + r * c1, cy + r * n1);
    }
    return *this;
}

Path& Path::circle(double cx, double cy, double r) {
    // A sub-path still open is closed first, so a stroke of it gains its closing edge.
    if (!commands.empty() && commands.back().op != close) closePath();
    moveTo(cx + r, cy);
    // Index of the first command arc() will add, which is the joining line to remove.
    size_t at = commands.size();
    arc(cx, cy, r, 0, 2 * M_PI);
    // arc() joins the current point to its start with a line; here they coincide.
    if (commands.size() > at && commands[at].op == line) commands.erase(commands.begin() + static_cast<std::ptrdiff_t>(at));
    return closePath();
}

Path& Path::rect(double x, double y, double w, double h) {
    return polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

Path& Path::roundedRect(double x, double y, double w, double h, double r) {
    // Limits the radius to half the shorter side, so that corners cannot overlap: a 100 x 40 box
    // with r = 30 gets 20. Negative radii become 0.
    r = std::max(0.0, std::min(r, std::min(w, h) / 2));
    if (!commands.empty() && commands.back().op != close) closePath();
    // Starts at the left end of the top edge. Each arc() below first draws the straight edge
    // leading to its corner, and the last one ends back at this point.
    moveTo(x + r, y);
    arc(x + w - r, y + r, r, -M_PI / 2, 0);
    arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    arc(x + r, y + r, r, M_PI, 1.5 * M_PI);
    return closePath();
}

// ---- pixels ------------------------------------------------------------------

uint32_t premul(uint32_t argb) {
    uint32_t a = argb >> 24;
    // Rounds to nearest: half-transparent red 0x80FF0000 becomes 0x80800000.
    auto m = [&](int sh) { return ((((argb >> sh) & 255) * a + 127) / 255) << sh; };
    return (a << 24) | m(16) | m(8) | m(0);
}

uint32_t unpremul(uint32_t p) {
    uint32_t a = p >> 24;
    // Avoids dividing by 0; the colour of a fully transparent pixel is not kept.
    if (a == 0) return 0;
    if (a == 255) return p;
    // 0x80800000 gives 0x80FF0000 again, but low alphas lose colour: at alpha 1 a channel of 100
    // is stored as 0 and reads back as 0. The limit of 255 catches channels larger than their
    // alpha, which would spill into the next byte.
    auto u = [&](int sh) { return std::min<uint32_t>(255, (((p >> sh) & 255) * 255 + a / 2) / a) << sh; };
    return (a << 24) | u(16) | u(8) | u(0);
}

namespace {

double ch(uint32_t rgb, int shift) { return ((rgb >> shift) & 255) / 255.0; }

// One pass of a box of width b down the columns of a w x h plane set with
// nch channels per pixel (rows are contiguous, so the work runs along rows).
// Tap k covers [k - 1/2, k + 1/2]; its weight is the part of it inside
// [-b/2, b/2], so the two end taps of an even width carry half a tap and
// every width stays centred. Outside the picture counts as 0.
void boxPassDown(const std::vector<float>& src, std::vector<float>& dst, int w, int h, int nch, double b) {
    double half = b / 2;
    // Number of rows from the centre to the end taps. blurPlanes() passes only b > 1, so this is
    // at least 1.
    int rr = static_cast<int>(std::ceil(half - 1e-9));
    double endw = std::max(0.0, std::min(half, rr + 0.5) - (rr - 0.5));  // weight of taps +-rr
    // For b = 4: rr = 2, end weight 0.5, total 3 + 1 = 4. For b = 3: rr = 2, end weight 0, total
    // 3.
    double total = (2 * rr - 1) + 2 * endw;
    float inner = static_cast<float>(1 / total), outer = static_cast<float>(endw / total);
    size_t row = static_cast<size_t>(w) * nch;
    // S holds the full-weight taps y - rr + 1 .. y + rr - 1, per channel.
    std::vector<float> S(row, 0.0f);
    // Fills S for row 0. Rows above the picture add nothing, and k < h covers planes shorter than
    // the box.
    for (int k = 0; k <= rr - 1 && k < h; ++k) {
        const float* in = src.data() + static_cast<size_t>(k) * row;
        for (size_t j = 0; j < row; ++j) S[j] += in[j];
    }
    for (int y = 0; y < h; ++y) {
        // A null pointer stands for a row outside the picture. lo and hi are the end taps; drop is
        // the full-weight row that leaves S when y moves on.
        const float* lo = y - rr >= 0 ? src.data() + static_cast<size_t>(y - rr) * row : nullptr;
        const float* hi = y + rr < h ? src.data() + static_cast<size_t>(y + rr) * row : nullptr;
        const float* drop = y - rr + 1 >= 0 && y - rr + 1 < h ? src.data() + static_cast<size_t>(y - rr + 1) * row : nullptr;
        // src and dst must be different buffers, since later rows still read source rows at and
        // above this one.
        float* out = dst.data() + static_cast<size_t>(y) * row;
        float* sp = S.data();
        // The common inner rows go without the null tests; the arithmetic is the same as in the
        // loop below.
        if (lo && hi && drop) {
            for (size_t j = 0; j < row; ++j) {
                out[j] = sp[j] * inner + (lo[j] + hi[j]) * outer;
                // Moves S on to row y + 1: hi becomes a full-weight tap and the oldest one goes.
                // The cost per row thus does not depend on b.
                sp[j] += hi[j] - drop[j];
            }
            continue;
        }
        for (size_t j = 0; j < row; ++j) {
            float l = lo ? lo[j] : 0.0f, hv = hi ? hi[j] : 0.0f, d = drop ? drop[j] : 0.0f;
            out[j] = sp[j] * inner + (l + hv) * outer;
            sp[j] += hv - d;
        }
    }
}

// Swaps rows and columns of a w x h plane set.
void transpose(const std::vector<float>& src, std::vector<float>& dst, int w, int h, int nch) {
    // The result is h wide and w high. In a 3 x 2 plane the pixel at x = 2, y = 0 moves from index
    // 2 to index 4.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < nch; ++c)
                dst[(static_cast<size_t>(x) * h + y) * nch + c] = src[(static_cast<size_t>(y) * w + x) * nch + c];
}

void blurPlanes(std::vector<float>& px, int w, int h, int nch, double b, int passes) {
    // A box of one pixel or less changes nothing.
    if (b <= 1 || w <= 0 || h <= 0) return;
    std::vector<float> t1(px.size()), t2(px.size());
    // Both directions reuse the column pass by way of a transpose. Each round ends with px in its
    // original layout, ready for the next; repeated box passes approach a Gaussian.
    for (int p = 0; p < passes; ++p) {
        boxPassDown(px, t1, w, h, nch, b);  // vertical
        transpose(t1, t2, w, h, nch);
        boxPassDown(t2, t1, h, w, nch, b);  // horizontal, on the transposed planes
        transpose(t1, px, h, w, nch);
    }
}

uint8_t toByte(double v) {
    // Written this way round so that NaN also gives 0.
    if (!(v > 0)) return 0;
    if (v >= 254.5) return 255;
    return static_cast<uint8_t>(v + 0.5);
}

}  // namespace

Picture Picture::copy() const {
    // Stays empty if this picture is empty or the allocation fails.
    Picture p(width(), height());
    if (!p.empty()) {
        std::memcpy(p.pixels(), pixels(), static_cast<size_t>(width()) * height() * 4);
        p.changed();
    }
    return p;
}

uint32_t Picture::pixel(int x, int y) const {
    // An empty picture has width 0, so this also keeps the null pixels() from being read.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    return unpremul(pixels()[static_cast<size_t>(y) * width() + x]);
}

void Picture::setPixel(int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    pixels()[static_cast<size_t>(y) * width() + x] = premul(argb);
    // Every call flushes and marks the whole surface; loops over many pixels do better with
    // pixels() and a single changed().
    changed();
}

void Picture::fillRect(double x, double y, double w, double h, uint32_t rgb, double alpha) {
    fill(Path{}.rect(x, y, w, h), Paint::color(rgb, alpha));
}

// Composites like any fill, so with alpha below 1 the old content shows through; it does not clear
// the picture.
void Picture::fillAll(uint32_t rgb, double alpha) { fillRect(0, 0, width(), height(), rgb, alpha); }

void Picture::fillPolygon(const std::vector<Point>& pts, uint32_t rgb, double alpha, const Matrix& m) {
    fill(Path{}.polygon(pts), Paint::color(rgb, alpha), m);
}

void Picture::blit(const Picture& src, int x, int y) {
    if (empty() || src.empty()) return;
    const uint32_t* sp = src.pixels();
    uint32_t* dp = pixels();
    // The overlap in this picture's coordinates. With x = -5, x0 is 0 and each row is read from
    // source column 5.
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(width(), x + src.width()), y1 = std::min(height(), y + src.height());
    // A negative width would turn into a huge size_t in the memcpy; a negative height merely skips
    // the loop.
    if (x0 >= x1) return;
    for (int yy = y0; yy < y1; ++yy)
        std::memcpy(dp + static_cast<size_t>(yy) * width() + x0,
                    sp + static_cast<size_t>(yy - y) * src.width() + (x0 - x), static_cast<size_t>(x1 - x0) * 4);
    changed();
}

void Picture::blur(double b, int passes) {
    if (empty() || b <= 1 || passes <= 0) return;
    int w = width(), h = height();
    size_t n = static_cast<size_t>(w) * h;
    uint32_t* px = pixels();
    // Four interleaved planes, c = 0..3 being blue, green, red, alpha. They stay premultiplied, so
    // transparent pixels do not bleed colour into their neighbours.
    std::vector<float> pl(n * 4);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) pl[i * 4 + c] = static_cast<float>((px[i] >> (8 * c)) & 255);
    blurPlanes(pl, w, h, 4, b, passes);
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = toByte(pl[i * 4 + 3]);
        uint32_t v = a << 24;
        // Channels are rounded one by one and could end up above alpha; the limit keeps the word
        // validly premultiplied.
        for (int c = 0; c < 3; ++c) v |= static_cast<uint32_t>(std::min<uint32_t>(a, toByte(pl[i * 4 + c]))) << (8 * c);
        px[i] = v;
    }
    changed();
}

void Picture::glow(uint32_t rgb, double b, double strength) {
    if (empty()) return;
    int w = width(), h = height();
    size_t n = static_cast<size_t>(w) * h;
    uint32_t* px = pixels();
    std::vector<float> al(n);
    for (size_t i = 0; i < n; ++i) al[i] = static_cast<float>((px[i] >> 24) / 255.0);
    // With b <= 1 the alpha stays unblurred, but the layer is still composed below.
    blurPlanes(al, w, h, 1, b, 3);
    double cr = ch(rgb, 16), cg = ch(rgb, 8), cb = ch(rgb, 0);
    for (size_t i = 0; i < n; ++i) {
        double A = std::min(1.0, al[i] * strength);
        uint32_t p = px[i];
        double pa = (p >> 24) / 255.0, keep = 1 - pa;
        // The picture over the shadow layer, premultiplied.
        double oa = pa + A * keep;
        double orr = ((p >> 16) & 255) / 255.0 + cr * A * keep;
        double og = ((p >> 8) & 255) / 255.0 + cg * A * keep;
        double ob = (p & 255) / 255.0 + cb * A * keep;
        uint32_t a8 = toByte(oa * 255);
        auto c8 = [&](double v) { return std::min<uint32_t>(a8, toByte(v * 255)); };
        px[i] = (a8 << 24) | (c8(orr) << 16) | (c8(og) << 8) | c8(ob);
    }
    changed();
}

void Picture::colorTransform(double rm, double gm, double bm, double am, double ra, double ga, double ba,
                             double aa) {
    if (empty()) return;
    size_t n = static_cast<size_t>(width()) * height();
    uint32_t* px = pixels();
    for (size_t i = 0; i < n; ++i) {
        // Works on straight channels, as multiplying premultiplied ones would mix in alpha. A
        // fully transparent pixel enters as 0, so if aa makes it visible its colour comes from ra,
        // ga and ba alone.
        uint32_t s = unpremul(px[i]);
        // The added terms are in 0..255 units: alpha 200 with am = 0.5 and aa = 10 gives 110.
        uint32_t a = toByte(((s >> 24) & 255) * am + aa);
        uint32_t r = toByte(((s >> 16) & 255) * rm + ra);
        uint32_t g = toByte(((s >> 8) & 255) * gm + ga);
        uint32_t b = toByte((s & 255) * bm + ba);
        px[i] = premul((a << 24) | (r << 16) | (g << 8) | b);
    }
    changed();
}

void Picture::toRGBA(std::vector<uint8_t>& out) const {
    // Sizes the buffer even for an empty picture, which leaves it with no bytes.
    out.assign(static_cast<size_t>(width()) * height() * 4, 0);
    if (!empty()) toRGBA(out.data(), width(), height(), 0, 0);
}

void Picture::toRGBA(uint8_t* dst, int dst_w, int dst_h, int x, int y) const {
    if (empty() || !dst) return;
    const uint32_t* sp = pixels();
    // Clips to the buffer; with x = -3 the first pixel taken from each row is column 3. Bytes
    // outside the overlap are left alone, and those inside are replaced, not blended.
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(dst_w, x + width()), y1 = std::min(dst_h, y + height());
    for (int yy = y0; yy < y1; ++yy) {
        const uint32_t* row = sp + static_cast<size_t>(yy - y) * width();
        uint8_t* d = dst + (static_cast<size_t>(yy) * dst_w + x0) * 4;
        for (int xx = x0; xx < x1; ++xx, d += 4) {
            uint32_t p = row[xx - x];
            // Shifts pick the channels by value, so the R, G, B, A order holds whatever the
            // machine's byte order.
            d[0] = static_cast<uint8_t>(p >> 16);
            d[1] = static_cast<uint8_t>(p >> 8);
            d[2] = static_cast<uint8_t>(p);
            d[3] = static_cast<uint8_t>(p >> 24);
        }
    }
}

}  // namespace canvas
