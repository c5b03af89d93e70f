// Bitmap text: the printable ASCII characters rendered once, white, at a
// design size of 52 pixels, and laid into batches as tinted quads.
#include <cmath>
#include <string>

#include "render/render.hpp"
#include "render/assets.hpp"

canvas::Font& Render::gameFont() {
    if (game_font.empty()) {
        if (const EmbeddedAsset* a = findAsset("Arial")) game_font = canvas::Font::fromMemory(a->data, a->size);
        if (game_font.empty()) platform.log("the embedded font cannot be loaded");
    }
    return game_font;
}

void Render::makeGlyphs() {
    canvas::Font& font = gameFont();
    std::string all;
    for (int c = 32; c <= 126; ++c) all.push_back(static_cast<char>(c));
    line_height = font.measure(all, glyph_size).height;
    double bars = font.measure("||", glyph_size).width;
    for (int c = 32; c <= 126; ++c) {
        std::string one(1, static_cast<char>(c));
        double a = font.measure("|" + one + "|", glyph_size).width - bars;
        int pw = static_cast<int>(std::ceil(a + 12));
        int ph = static_cast<int>(std::ceil(line_height + 12));
        canvas::Picture pic(pw, ph);
        pic.drawText(font, glyph_size, one, 6, 6, 0xffffff);
        auto ch = std::make_unique<Glyph>();
        ch->texture = prepareTexture(std::move(pic));
        // The advance rounded up; a space one pixel more.
        ch->advance = c == 32 ? pw - 11 : pw - 12;
        glyphs[static_cast<size_t>(c)] = std::move(ch);
    }
}

void Render::makeGlyphImages() {
    for (auto& ch : glyphs) {
        if (!ch) continue;
        ch->image.tex = ch->texture->texture;
        ch->image.pivot_x = 6;
        ch->image.pivot_y = 6;
        ch->image.color = 0xffffff;
        ch->image.blend = gfx::Blend::normal;
    }
}

TextSize Render::drawText(const std::string& text, gfx::Batch& batch, double x, double y, double size,
                        uint32_t colour, double opacity, int align, double max_width, bool wrap) {
    // Only characters with a glyph take part; everything else is dropped
    // first, into a buffer kept between calls so that laying the names every
    // frame allocates nothing.
    std::string& t = text_buffer;
    t.clear();
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u <= 126 && glyphs[u]) t.push_back(c);
    }
    double s = size / glyph_size;
    TextSize res;
    auto place = [&](Glyph& ch, double px, double py) {
        gfx::Image& ii = ch.image;
        ii.color = colour;
        ii.x = static_cast<float>(px);
        ii.y = static_cast<float>(py);
        ii.setScale(static_cast<float>(s));
        ii.alpha = static_cast<float>(opacity);
        // Twice over itself, which thickens the anti-aliased edges.
        batch.addImage(ii);
        batch.addImage(ii);
    };
    auto glyph = [&](char c) -> Glyph& { return *glyphs[static_cast<unsigned char>(c)]; };

    if (!wrap) {
        double p = 0;
        if (align == 1 || align == 2) {
            double sum = 0;
            for (char c : t) sum += glyph(c).advance * s;
            p = align == 1 ? -sum / 2 : -sum;
        }
        for (char c : t) {
            Glyph& ch = glyph(c);
            double px = x + p;
            p += ch.advance * s;
            if (p >= max_width) break;
            res.w += ch.advance * s;
            place(ch, px, y);
        }
        res.h = line_height * s;
        return res;
    }

    // Line breaks: after the last space that still fits, or before the
    // character that passes the width when a word is longer than the line.
    std::vector<size_t> breaks;
    double p = 0, lw = 0, cp = 0, wd = 0;
    bool has_cand = false;
    size_t cand = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        double a = glyph(t[i]).advance * s;
        p += a;
        lw += a;
        if (t[i] == ' ') {
            if (p - a > max_width) {
                wd = std::max(wd, has_cand ? cp : lw);
                if (has_cand) {
                    breaks.push_back(cand);
                    p = lw = p - cp;
                    has_cand = false;
                } else {
                    breaks.push_back(i + 1);
                    p = lw = 0;
                }
            } else {
                has_cand = true;
                cand = i + 1;
                cp = p;
            }
        } else if (p > max_width) {
            // The widest line counts what stays on the line, not the part
            // that moves on to the next one.
            wd = std::max(wd, has_cand ? cp : lw - a);
            if (has_cand) {
                breaks.push_back(cand);
                p = lw = p - cp;
                has_cand = false;
            } else {
                breaks.push_back(i);
                p = lw = a;
            }
        }
    }
    wd = std::max(wd, lw);

    double pen = 0, yo = 0;
    size_t next = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (next < breaks.size() && breaks[next] == i) {
            pen = 0;
            yo += line_height * s;
            ++next;
        }
        Glyph& ch = glyph(t[i]);
        place(ch, x + pen, y + yo);
        pen += ch.advance * s;
    }
    res.w = wd;
    res.h = yo + line_height * s;
    return res;
}
