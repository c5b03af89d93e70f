// CPU pictures: 32-bit pixels with alpha, vector drawing, filters and text.
// The pixels are premultiplied ARGB words (0xAARRGGBB), one per pixel, rows
// without padding. Cairo and FreeType stay inside canvas.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace canvas {

// A 2D affine map: (x, y) -> (a x + c y + tx, b x + d y + ty).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Matrix rotate(double radians);
    // This map, then `o`.
    Matrix then(const Matrix& o) const;
};

struct Point {
    double x = 0, y = 0;
};

// Colour stop of a gradient: offset 0..1, colour 0xRRGGBB, alpha 0..1.
struct Stop {
    double at = 0;
    uint32_t rgb = 0;
    double alpha = 1;
};

// What a fill or stroke paints with, in the coordinates of the shape.
struct Paint {
    enum Kind : uint8_t { solid, linear, radial };
    Kind kind = solid;
    uint32_t rgb = 0;
    double alpha = 1;
    double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
    std::vector<Stop> stops;

    static Paint color(uint32_t rgb, double alpha = 1) { Paint p; p.rgb = rgb; p.alpha = alpha; return p; }
    static Paint linearGradient(double x0, double y0, double x1, double y1, std::vector<Stop> stops);
    static Paint radialGradient(double cx0, double cy0, double r0, double cx1, double cy1, double r1,
                                std::vector<Stop> stops);
};

// A shape made of closed or open sub-paths.
struct Path {
    enum Op : uint8_t { move, line, curve, close };
    struct Command {
        Op op;
        double points[6];  // x, y of up to three points: the end point, or a curve's two controls and its end
    };
    std::vector<Command> commands;

    Path& moveTo(double x, double y);
    Path& lineTo(double x, double y);
    Path& curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    Path& closePath();
    Path& polygon(const std::vector<Point>& pts);  // one closed sub-path
    Path& circle(double cx, double cy, double r);   // one closed sub-path
    Path& arc(double cx, double cy, double r, double a0, double a1);  // radians, clockwise on screen
    Path& roundedRect(double x, double y, double w, double h, double r);
    Path& rect(double x, double y, double w, double h);
};

enum class Join : uint8_t { miter, round, bevel };
enum class Cap : uint8_t { butt, round, square };

struct StrokeStyle {
    double width = 1;
    Join join = Join::miter;
    double miter_limit = 10;
    Cap cap = Cap::butt;
};

enum class FillRule : uint8_t { nonzero, evenodd };

class Font;

struct TextMetrics {
    double width = 0;   // advance of the whole text
    double height = 0;  // ascent + descent of the font at that size
    double ascent = 0;
};

class Picture {
public:
    Picture();                 // empty: 0 x 0, no pixels
    Picture(int w, int h);     // fully transparent; sizes below 0 count as 0
    ~Picture();
    Picture(Picture&&) noexcept;
    Picture& operator=(Picture&&) noexcept;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    Picture copy() const;
    bool empty() const;
    int width() const;
    int height() const;
    void release();  // back to empty, pixels freed

    // Premultiplied 0xAARRGGBB words, width() * height() of them. Call
    // changed() after writing through the pointer.
    uint32_t* pixels();
    const uint32_t* pixels() const;
    void changed();

    // Straight (not premultiplied) 0xAARRGGBB of one pixel; 0 outside.
    uint32_t pixel(int x, int y) const;
    uint8_t alphaAt(int x, int y) const { return static_cast<uint8_t>(pixel(x, y) >> 24); }
    // Straight 0xAARRGGBB; ignored outside.
    void setPixel(int x, int y, uint32_t argb);

    // Vector drawing, anti-aliased, composited over what is there.
    // `m` maps the shape's coordinates into the picture's pixels.
    void fillRect(double x, double y, double w, double h, uint32_t rgb, double alpha = 1);
    void fillAll(uint32_t rgb, double alpha = 1);
    void fill(const Path& p, const Paint& paint, const Matrix& m = {}, FillRule rule = FillRule::nonzero);
    void stroke(const Path& p, const Paint& paint, const StrokeStyle& st, const Matrix& m = {});
    void fillCircle(double cx, double cy, double r, uint32_t rgb, double alpha = 1, const Matrix& m = {});
    void fillPolygon(const std::vector<Point>& pts, uint32_t rgb, double alpha = 1, const Matrix& m = {});

    // Draws `src` through `m` (source pixels to these pixels), over what is
    // there; `smooth` filters, otherwise nearest pixels.
    void draw(const Picture& src, const Matrix& m = {}, double alpha = 1, bool smooth = true);
    // Copies `src` pixel for pixel with its top-left at (x, y), replacing
    // what is there; parts outside are cut off.
    void blit(const Picture& src, int x, int y);

    // Text with its box's top-left at (x, y): the baseline lies `ascent` below.
    void drawText(const Font& font, double size, const std::string& text, double x, double y,
                  uint32_t rgb, double alpha = 1);

    // Box blur of b x b pixels applied `passes` times to all four channels;
    // outside the picture counts as transparent.
    void blur(double b, int passes = 3);
    // Drop shadow at distance 0: the alpha channel blurred (b, three passes),
    // times `strength`, clamped to 1, as a layer of `rgb` under the picture.
    void glow(uint32_t rgb, double b, double strength);
    // Every pixel's straight channels become value * mult + add, clamped.
    void colorTransform(double rm, double gm, double bm, double am, double ra, double ga, double ba, double aa);

    // Premultiplied bytes in R, G, B, A order, for a GPU texture.
    void toRGBA(std::vector<uint8_t>& out) const;
    // The same bytes written into a region of a larger RGBA buffer.
    void toRGBA(uint8_t* dst, int dst_w, int dst_h, int x, int y) const;

    bool writePng(const std::string& path) const;
    static Picture readPng(const std::string& path);             // empty on failure
    static Picture readPng(const uint8_t* data, size_t size);    // empty on failure

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A font loaded from font file bytes that outlive it (embedded data).
class Font {
public:
    Font();
    ~Font();
    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    static Font fromMemory(const uint8_t* data, size_t size);  // empty on failure
    static Font fromFile(const std::string& path);             // empty on failure
    bool empty() const;
    TextMetrics measure(const std::string& text, double size) const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace canvas
