// Texture atlas, procedural art, bitmap text and the canvas under them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>

#include "platform/canvas.hpp"
#include "render/assets.hpp"
#include "render/rect_packer.hpp"
#include "support/game_fixture.hpp"
#include "support/test_main.hpp"

using canvas::Matrix;
using canvas::Picture;

namespace {

// Compares whole lines, so a log line with extra text before or after the wanted one does not
// count. Where it stands in the log and how often it occurs make no difference.
bool logged(const FakePlatform& fp, const std::string& line) {
    for (const auto& l : fp.log_lines)
        if (l == line) return true;
    return false;
}

// The guarantees finishing relies on, checked over a packer's placed list.
void expectPackerGuarantees(const RectPacker& pk, int aw, int ah, int gap, const std::vector<std::pair<int, int>>& sizes) {
    // The ids are the indexes the tests pass to insert(), so a placed id leads back to the size
    // that was asked for. Rectangles that were left out do not show up here; the tests check their
    // number through the result of pack().
    std::set<int> ids;
    for (size_t i = 0; i < pk.count(); ++i) {
        const auto& r = pk.placed(i);
        // These are ASSERTs because the id is used to index sizes just below. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(ids.insert(pk.placedId(i)).second) << "id placed twice";
        ASSERT_GE(pk.placedId(i), 0);
        ASSERT_LT(pk.placedId(i), static_cast<int>(sizes.size()));
        // The size must come back unswapped: a packer that turned a 10 x 20 rectangle to make it
        // fit would fail here.
        EXPECT_EQ(r.w, sizes[static_cast<size_t>(pk.placedId(i))].first);
        EXPECT_EQ(r.h, sizes[static_cast<size_t>(pk.placedId(i))].second);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, aw);
        EXPECT_LE(r.y + r.h, ah);
        for (size_t j = 0; j < i; ++j) {
            const auto& o = pk.placed(j);
            // A rectangle without width or height covers no pixels, so it cannot overlap anything
            // and needs no gap.
            if (!r.w || !r.h || !o.w || !o.h) continue;
            // Being clear of each other on one axis is enough. With gap 8, a rectangle at x = 0
            // with width 1020 allows a neighbour at x = 1028 but not at 1027.
            bool apart = r.x >= o.x + o.w + gap || o.x >= r.x + r.w + gap || r.y >= o.y + o.h + gap ||
                         o.y >= r.y + r.h + gap;
            ASSERT_TRUE(apart) << "rectangles " << i << " and " << j << " overlap or are closer than the gap";
        }
    }
}

}  // namespace

// ---- packer -------------------------------------------------------------------

TEST(Packer, RandomSetsKeepEveryGuarantee) {
    // The fixed seed gives the same number sequence on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(4242);
    for (int round = 0; round < 60; ++round) {
        // The sides run from 64 to 2111, while the rectangles below may reach up to 607. Some
        // rounds can therefore hold rectangles that are larger than the area itself, not just too
        // many of them.
        int aw = 64 + static_cast<int>(rng() % 2048), ah = 64 + static_cast<int>(rng() % 2048);
        int maxs = 8 + static_cast<int>(rng() % 600);
        RectPacker pk(aw, ah, 8);
        std::vector<std::pair<int, int>> sizes;
        int n = 1 + static_cast<int>(rng() % 150);
        for (int i = 0; i < n; ++i) {
            sizes.emplace_back(1 + static_cast<int>(rng() % maxs), 1 + static_cast<int>(rng() % maxs));
            pk.insert(sizes.back().first, sizes.back().second, i);
        }
        size_t placed = pk.pack(true);
        // The result of pack() must agree with the length of the placed list, however many
        // rectangles were left out.
        EXPECT_EQ(placed, pk.count());
        expectPackerGuarantees(pk, aw, ah, 8, sizes);
        // A fatal failure inside the helper does not end this loop by itself. Without this check
        // the remaining rounds would run on and bury the first failure.
        if (HasFatalFailure()) return;
    }
}

TEST(Packer, TableOfSets) {
    struct Case {
        const char* what;
        int aw, ah;
        std::vector<std::pair<int, int>> sizes;
        size_t placed;
    };
    // The gap is needed between rectangles but not along the border. 1020 + 8 + 1020 is exactly
    // 2048, so both halves fit, while 1024 + 8 + 1024 is 2056 and only one does. Likewise eight
    // squares of 24 with seven gaps of 8 take 192 + 56 = 248, which makes 8 x 8 = 64 squares the
    // limit.
    const Case cases[] = {
        {"one picture filling the area exactly", 2048, 2048, {{2048, 2048}}, 1},
        {"one pixel too wide", 2048, 2048, {{2049, 10}}, 0},
        {"one pixel too tall", 2048, 2048, {{10, 2049}}, 0},
        {"too big ones are left out, the rest placed", 2048, 2048, {{3000, 3000}, {100, 100}, {2049, 1}, {50, 60}}, 2},
        {"two halves need the gap between them", 2048, 2048, {{1020, 2048}, {1020, 2048}}, 2},
        {"two halves without room for the gap", 2048, 2048, {{1024, 2048}, {1024, 2048}}, 1},
        {"a full grid of 8 x 8 squares with gaps", 248, 248, std::vector<std::pair<int, int>>(64, {24, 24}), 64},
        {"one more than the grid holds", 248, 248, std::vector<std::pair<int, int>>(65, {24, 24}), 64},
        {"nothing", 2048, 2048, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RectPacker pk(c.aw, c.ah, 8);
        // The index serves as the id, which is what expectPackerGuarantees relies on to look the
        // size up again.
        for (size_t i = 0; i < c.sizes.size(); ++i) pk.insert(c.sizes[i].first, c.sizes[i].second, static_cast<int>(i));
        EXPECT_EQ(pk.pack(true), c.placed);
        expectPackerGuarantees(pk, c.aw, c.ah, 8, c.sizes);
    }
}

// ---- atlas ---------------------------------------------------------------------

TEST(Atlas, PicturesLandUnchangedInTheSheetAndInsetsTrimTheSubTexture) {
    Unbuilt u;
    // The order of calls matters from here on: the sheet exists first, then textures are started,
    // prepared and finally finished. The places in the sheet are read only after finishing.
    u.m.render.ensureSheet(0);
    u.m.render.startTextures();
    std::mt19937 rng(7);
    std::vector<TextureHandle*> hs;
    std::vector<std::vector<uint32_t>> want;
    for (int i = 0; i < 12; ++i) {
        Picture p(5 + static_cast<int>(rng() % 120), 5 + static_cast<int>(rng() % 120));
        uint32_t* px = p.pixels();
        for (int k = 0; k < p.width() * p.height(); ++k) {
            // Alpha is drawn first because it bounds the colour channels. With alpha 0 the modulus
            // below is 1, so the colour becomes 0 as well and nothing is divided by zero.
            uint32_t a = rng() & 255;
            auto c = [&] { return static_cast<uint32_t>(rng() % (a + 1)); };  // premultiplied: channel <= alpha
            px[k] = (a << 24) | (c() << 16) | (c() << 8) | c();
        }
        p.changed();
        // The pixels are copied now, since the picture is moved into the handle on the next line
        // and is empty once the textures are finished.
        want.emplace_back(px, px + p.width() * p.height());
        hs.push_back(u.m.render.prepareTexture(std::move(p)));
    }
    Picture sq(32, 32);
    sq.fillAll(0x123456);
    TextureHandle* inset = u.m.render.prepareTexture(std::move(sq));
    // The inset has to be set between preparing and finishing, because finishing is the step that
    // trims the region by it.
    inset->inset = 4;
    u.m.render.finishTextures(u.m.screens.game_scale);

    ASSERT_EQ(u.m.render.texture_sheets.size(), 1u);
    ASSERT_EQ(u.m.render.sheet_textures.size(), 1u);
    const Picture& sheet = u.m.render.texture_sheets[0];
    // These twelve handles keep an inset of 0, so their regions span the whole picture and can be
    // compared with the saved pixels one to one.
    for (size_t i = 0; i < hs.size(); ++i) {
        const TextureHandle* h = hs[i];
        EXPECT_TRUE(h->picture.empty()) << "finishing releases the picture";
        EXPECT_EQ(h->texture.tex, u.m.render.sheet_textures[0].get());
        // Both buffers are stored row by row, but with different row lengths: 2048 pixels in the
        // sheet and region.w in the saved copy. The ASSERT stops at the first wrong pixel instead
        // of reporting thousands.
        for (int y = 0; y < h->region.h; ++y)
            for (int x = 0; x < h->region.w; ++x)
                ASSERT_EQ(sheet.pixels()[(h->region.y + y) * 2048 + h->region.x + x], want[i][static_cast<size_t>(y * h->region.w + x)]);
    }
    // Right and bottom neighbours start at least 8 pixels away.
    for (size_t i = 0; i < hs.size(); ++i)
        for (size_t j = 0; j < hs.size(); ++j) {
            if (i == j) continue;
            const IRect &a = hs[i]->region, &b = hs[j]->region;
            EXPECT_TRUE(b.x >= a.x + a.w + 8 || a.x >= b.x + b.w + 8 || b.y >= a.y + a.h + 8 || a.y >= b.y + b.h + 8);
        }
    // The 32 x 32 picture with inset 4: a 24 x 24 region 4 pixels in.
    EXPECT_EQ(inset->texture.w, 24);
    EXPECT_EQ(inset->texture.h, 24);
    // The region itself is already moved in by the inset, so the texture starts at the region's
    // corner and the inset must not be added a second time.
    EXPECT_EQ(inset->texture.x, inset->region.x);
    // Going back by the inset of 4 reaches the picture's own first pixel, which is still in the
    // sheet although the texture leaves it out. One step further lies outside the picture and has
    // to be clear.
    EXPECT_EQ(sheet.pixel(inset->region.x - 4, inset->region.y - 4), 0xff123456u);
    EXPECT_EQ(sheet.pixel(inset->region.x - 5, inset->region.y - 5), 0u);
    // The twelve random pictures and the one with the inset make 13.
    EXPECT_TRUE(logged(u.fp, "packer.rectangleCount = 13"));
    // The GPU copy of the sheet, with mipmaps.
    const gfx::Texture& gt = *u.m.render.sheet_textures[0];
    EXPECT_TRUE(gt.mipmaps);
    EXPECT_EQ(gt.w, 2048);
    // The GPU copy has four bytes per pixel and 2048 pixels per row. The sheet's word 0xff123456
    // must come out as the bytes 12 34 56 ff, that is red, green, blue, alpha.
    size_t at = (static_cast<size_t>(inset->region.y) * 2048 + inset->region.x) * 4;
    EXPECT_EQ(gt.rgba[at], 0x12);
    EXPECT_EQ(gt.rgba[at + 1], 0x34);
    EXPECT_EQ(gt.rgba[at + 2], 0x56);
    EXPECT_EQ(gt.rgba[at + 3], 0xff);
}

TEST(Atlas, PictureFromClipHasAScaledMargin) {
    struct Case {
        double scale;
        // Here w and h are the expected picture size, and at is the first pixel inside the margin.
        // The margin grows with the scale: at scale 2 the width is 100 * 2 + 2 * 2 = 204.
        int w, h, at;
    };
    for (const Case& c : {Case{1, 102, 52, 1}, Case{2, 204, 104, 2}}) {
        SCOPED_TRACE(c.scale);
        // Each case gets its own fixture, so the log line checked at the end must come from this
        // clip and not from the case before.
        Unbuilt u;
        Picture src(100, 50);
        src.fillAll(0xff0000);
        TextureHandle* h = u.m.render.prepareTextureFromClip(src, c.scale);
        ASSERT_EQ(h->picture.width(), c.w);
        ASSERT_EQ(h->picture.height(), c.h);
        // Smoothing softens the outermost source pixels when scaled; one
        // pixel further in the source is solid.
        int in0 = c.at + static_cast<int>(c.scale) - 1;
        // At scale 2, in0 is 2 + 2 - 1 = 3, so pixel 4 is tested. That is past the two pixels made
        // from the outermost source pixel.
        EXPECT_EQ(h->picture.pixel(in0 + 1, in0 + 1), 0xffff0000u);
        EXPECT_GT(h->picture.alphaAt(c.at, c.at), 0);
        EXPECT_EQ(h->picture.alphaAt(0, 0), 0);
        // The last pixel covered by the source. At scale 2 it is (201, 101) in a 204 x 104
        // picture, which leaves columns 202 and 203 as the margin on the right.
        int far_x = c.at + static_cast<int>(100 * c.scale) - 1, far_y = c.at + static_cast<int>(50 * c.scale) - 1;
        EXPECT_EQ(h->picture.pixel(far_x - static_cast<int>(c.scale), far_y - static_cast<int>(c.scale)), 0xffff0000u);
        EXPECT_GT(h->picture.alphaAt(far_x, far_y), 0);
        EXPECT_EQ(h->picture.alphaAt(c.w - 1, c.h - 1), 0);
        // At scale 1 there is nothing to smooth, so even the outermost source pixels must arrive
        // exactly, from (1, 1) to (100, 50).
        if (c.scale == 1) {
            EXPECT_EQ(h->picture.pixel(1, 1), 0xffff0000u);
            EXPECT_EQ(h->picture.pixel(100, 50), 0xffff0000u);
        }
        // The logged bounds are those of the source before scaling, so the line is the same for
        // both cases.
        EXPECT_TRUE(logged(u.fp, "clip bounds: (x=0, y=0, w=100, h=50)"));
    }
}

TEST(Atlas, SheetsAreMadeOnDemandUpToNine) {
    Unbuilt u;
    u.m.render.ensureSheet(0);
    ASSERT_EQ(u.m.render.texture_sheets.size(), 1u);
    EXPECT_EQ(u.m.render.texture_sheets[0].width(), 2048);
    EXPECT_EQ(u.m.render.texture_sheets[0].pixel(1000, 1000), 0u);
    // Asking for sheet 3 also creates 1 and 2, since sheets are addressed by their index in the
    // vector and it can have no holes.
    u.m.render.ensureSheet(3);
    EXPECT_EQ(u.m.render.texture_sheets.size(), 4u);
    // A refused index leaves the sheets as they were and only writes a log line. Nothing is
    // thrown, so the caller gets no other sign.
    u.m.render.ensureSheet(10);
    EXPECT_EQ(u.m.render.texture_sheets.size(), 4u);
    EXPECT_TRUE(logged(u.fp, "uh oh. why is txs 10?"));

    // A handle on the refused sheet is registered but never gets a texture.
    u.m.render.startTextures();
    TextureHandle* bad = u.m.render.prepareTexture(Picture(8, 8), 10);
    TextureHandle* good = u.m.render.prepareTexture(Picture(8, 8), 3);
    // Both handles are counted, so having a handle does not mean having a texture. Code that draws
    // from one must allow for a null tex.
    EXPECT_EQ(u.m.render.textures.size(), 2u);
    u.m.render.finishTextures(u.m.screens.game_scale);
    EXPECT_EQ(bad->texture.tex, nullptr);
    EXPECT_EQ(good->texture.tex, u.m.render.sheet_textures[3].get());
}

TEST(Atlas, PicturesThatDoNotFitMoveToTheNextSheet) {
    Unbuilt u;
    u.m.render.ensureSheet(0);
    u.m.render.startTextures();
    std::vector<TextureHandle*> big;
    // Two squares of 1100 need 2200 pixels in either direction, more than the 2048 of a sheet, so
    // no sheet can hold two of them.
    for (int i = 0; i < 11; ++i) big.push_back(u.m.render.prepareTexture(Picture(1100, 1100)));
    // One pixel wider than a sheet: moving on to another sheet could not help this picture.
    TextureHandle* huge = u.m.render.prepareTexture(Picture(2049, 4));
    u.m.render.finishTextures(u.m.screens.game_scale);
    // One 1100-pixel square per sheet; the eleventh finds no sheet 10.
    EXPECT_EQ(u.m.render.texture_sheets.size(), 10u);
    std::set<int> sheets;
    int left_out = 0;
    for (TextureHandle* h : big) {
        if (!h->texture.tex) {
            ++left_out;
            continue;
        }
        // The handle's sheet number must follow the picture when it moves, or it would name a
        // sheet the pixels are not on.
        EXPECT_EQ(h->texture.tex, u.m.render.sheet_textures[static_cast<size_t>(h->sheet)].get());
        sheets.insert(h->sheet);
    }
    // Ten different sheet numbers among the ten placed squares show that every sheet from the
    // first to the last was used once.
    EXPECT_EQ(sheets.size(), 10u);
    EXPECT_EQ(left_out, 1);
    EXPECT_EQ(huge->texture.tex, nullptr);
    EXPECT_TRUE(logged(u.fp, "atlas: a 2049 x 4 picture is larger than a sheet and is left out"));
    // Of the eleven squares one stays on sheet 0 and ten move on. The oversized picture is not
    // among them, or the count would be 11.
    EXPECT_TRUE(logged(u.fp, "atlas: 10 pictures did not fit sheet 0 and move to sheet 1"));
}

TEST(Atlas, EmbeddedPicturesAndTheNamedTextureCache) {
    Unbuilt u;
    gfx::Texture* a = u.m.render.assetTexture("ImageTitle");
    gfx::Texture* b = u.m.render.assetTexture("ImageTitle");
    // Asking again for the same name returns the same texture object rather than uploading a
    // second one, so the pointers can be compared.
    EXPECT_EQ(a, b);
    EXPECT_GT(a->w, 0);
    // The texture data is packed tightly, four bytes per pixel with no padding at the end of a
    // row.
    EXPECT_EQ(a->rgba.size(), static_cast<size_t>(a->w) * a->h * 4);
    EXPECT_NE(u.m.render.assetTexture("ImageNext"), a);

    Picture p = u.m.render.assetPicture("Minimap");
    Picture q = u.m.render.assetPicture("Minimap");
    ASSERT_EQ(p.width(), 94);
    ASSERT_EQ(p.height(), 94);
    // Taken before the other copy is painted over. If both shared their pixels, this one would
    // turn green too.
    uint32_t before = q.pixel(47, 47);
    p.fillAll(0x00ff00);
    EXPECT_EQ(q.pixel(47, 47), before) << "copies are independent";

    // An unknown name gives an empty picture and a log line, not a failure, so a misspelt name
    // shows up only there.
    EXPECT_TRUE(u.m.render.assetPicture("NoSuchPicture").empty());
    EXPECT_TRUE(logged(u.fp, "no embedded picture \"NoSuchPicture\""));
}

TEST(Assets, EveryNamedPictureIsEmbeddedWithItsSize) {
    struct Want {
        std::string name;
        int w, h;  // 0: any size
    };
    std::vector<Want> wants{{"ImageBgee", 599, 519}, {"Minimap", 94, 94}, {"ImageLogin", 0, 0}, {"ImageTitle", 0, 0},
                            {"ImageBoost", 0, 0},   {"ImageFlip", 0, 0}, {"ImageNext", 0, 0},  {"ButtonOnline", 0, 0},
                            {"ButtonOffline", 0, 0}, {"BtnChangeSkin", 0, 0}, {"ButtonSetting", 0, 0},
                            {"ButtonRate", 0, 0},  {"ButtonRank", 0, 0}, {"ImageGui1", 0, 0}, {"ImageGui2", 0, 0},
                            {"ImageGui3", 0, 0}};
    // Adds kmc_ts0 to kmc_ts25, one body disc for each of the 26 colours.
    for (int i = 0; i < 26; ++i) wants.push_back({"kmc_ts" + std::to_string(i), 64, 64});
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const EmbeddedAsset* a = findAsset(w.name);
        ASSERT_NE(a, nullptr);
        Picture p = Picture::readPng(a->data, a->size);
        // Finding the asset is not enough: the bytes must also decode, since readPng reports bad
        // data only by returning an empty picture.
        ASSERT_FALSE(p.empty());
        if (w.w) {
            EXPECT_EQ(p.width(), w.w);
            EXPECT_EQ(p.height(), w.h);
        }
    }
    // The font is looked up through the same table as the pictures, then parsed to show that its
    // bytes are usable.
    const EmbeddedAsset* font = findAsset("Arial");
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(canvas::Font::fromMemory(font->data, font->size).empty());
}

TEST(Assets, BodyDiscsShowTheirColourOnATransparentGround) {
    WorldState ws;
    for (int i = 0; i < 26; ++i) {
        SCOPED_TRACE(i);
        const EmbeddedAsset* a = findAsset("kmc_ts" + std::to_string(i));
        ASSERT_NE(a, nullptr);
        Picture p = Picture::readPng(a->data, a->size);
        // Two opposite corners of the 64 x 64 picture lie outside the round disc and must be fully
        // clear, or a square would show around it.
        EXPECT_EQ(p.alphaAt(0, 0), 0);
        EXPECT_EQ(p.alphaAt(63, 63), 0);
        // Between the highlight and the rim the disc is its table colour.
        uint32_t c = p.pixel(40, 42);
        EXPECT_EQ(c >> 24, 255u);
        // The colour table of the world is what the picture is compared with, so the two must be
        // changed together. The tolerance of 40 leaves room for shading on the disc.
        EXPECT_NEAR(static_cast<int>((c >> 16) & 255), ws.reds[static_cast<size_t>(i)], 40);
        EXPECT_NEAR(static_cast<int>((c >> 8) & 255), ws.greens[static_cast<size_t>(i)], 40);
        EXPECT_NEAR(static_cast<int>(c & 255), ws.blues[static_cast<size_t>(i)], 40);
    }
}

TEST(Assets, BackgroundSourceHasNoSeam) {
    const EmbeddedAsset* a = findAsset("ImageBgee");
    ASSERT_NE(a, nullptr);
    Picture p = Picture::readPng(a->data, a->size);
    ASSERT_EQ(p.width(), 599);
    // Across the wrap (last column to first, last row to first) neighbours
    // differ no more than neighbours inside the tile do.
    auto diff = [&](int x0, int y0, int x1, int y1) {
        uint32_t a0 = p.pixel(x0, y0), a1 = p.pixel(x1, y1);
        int d = 0;
        // Adds up the differences of the three colour channels and ignores alpha. For 0xff102030
        // and 0xff112233 that is 3 + 2 + 1 = 6. The casts to int come first because an unsigned
        // subtraction would wrap around.
        for (int sh = 0; sh < 24; sh += 8) d += std::abs(static_cast<int>((a0 >> sh) & 255) - static_cast<int>((a1 >> sh) & 255));
        return d;
    };
    double inside = 0, across = 0;
    for (int y = 0; y < 519; ++y) {
        // Columns 298 and 299 in the middle of the tile serve as the measure of how much
        // neighbours differ normally.
        inside += diff(298, y, 299, y);
        across += diff(598, y, 0, y);
    }
    // The added 519 * 3 allows one step per channel and row. Without it a very smooth tile, where
    // the inside sum is close to 0, would fail over rounding.
    EXPECT_LT(across, inside * 2 + 519 * 3);
    inside = across = 0;
    for (int x = 0; x < 599; ++x) {
        // The same comparison for the horizontal edge: rows 258 and 259 inside, the last row 518
        // against row 0 across the wrap.
        inside += diff(x, 258, x, 259);
        across += diff(x, 518, x, 0);
    }
    EXPECT_LT(across, inside * 2 + 599 * 3);
}

// ---- canvas filters ----------------------------------------------------------

TEST(Canvas, BoxBlurSpreadsEvenlyOverItsWidth) {
    // Width 3, one pass: a lone opaque white pixel becomes a 3 x 3 square of 1/9.
    Picture p(5, 5);
    p.setPixel(2, 2, 0xffffffff);
    p.blur(3, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            bool in = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
            // All four bytes get the same value because pixels() holds premultiplied colour: 28 is
            // 0x1c for the alpha and for each channel of white.
            EXPECT_EQ(p.pixels()[y * 5 + x], in ? 0x1c1c1c1cu : 0u) << x << "," << y;  // 255 / 9 = 28.3
        }
    // Width 2: the end taps carry half a tap, so the blur stays centred:
    // [1/4, 1/2, 1/4] each way.
    Picture q(5, 5);
    q.setPixel(2, 2, 0xff000000);
    q.blur(2, 1);
    EXPECT_EQ(q.alphaAt(2, 2), 64);  // 255 / 4
    EXPECT_EQ(q.alphaAt(1, 2), 32);  // 255 / 8
    EXPECT_EQ(q.alphaAt(3, 3), 16);  // 255 / 16
    // With width 2 the kernel reaches one pixel to each side, so two pixels away nothing may
    // arrive.
    EXPECT_EQ(q.alphaAt(0, 2), 0);
    // Three passes of width 3: the kernel 1 3 6 7 6 3 1 over 27, each way.
    Picture r(9, 9);
    r.setPixel(4, 4, 0xff000000);
    r.blur(3, 3);
    EXPECT_EQ(r.alphaAt(4, 4), 17);  // 255 * 49 / 729 = 17.1
    EXPECT_EQ(r.alphaAt(5, 4), 15);  // 255 * 42 / 729 = 14.7
    EXPECT_EQ(r.alphaAt(7, 7), 0);   // 255 * 1 / 729 = 0.35
    // Three passes of width 3 reach three pixels, and this one is four away. The pixel at (7, 7)
    // is within reach and is 0 only through rounding.
    EXPECT_EQ(r.alphaAt(8, 4), 0);
}

TEST(Canvas, GlowLaysBlurredAlphaTimesStrengthUnderThePicture) {
    auto make = [] {
        Picture p(7, 7);
        p.setPixel(3, 3, 0xffffffff);
        return p;
    };
    Picture p = make();
    // The expected values below use the three-pass kernel of the blur test above, so a change to
    // the blur changes the glow too.
    p.glow(0xff0000, 3, 1);
    EXPECT_EQ(p.pixel(3, 3), 0xffffffffu) << "the picture stays on top";
    EXPECT_EQ(p.pixel(4, 3), 0x0fff0000u);  // 6/27 * 7/27 = 0.0576 -> 15
    EXPECT_EQ(p.pixel(6, 6), 0x00000000u);  // 1/27 * 1/27 -> 0.35 -> 0
    Picture q = make();
    q.glow(0xff0000, 3, 2);
    // 42 / 729 * 2 * 255 is 29.4, hence 29. Doubling the already rounded 15 would give 30, so the
    // strength has to be applied before rounding.
    EXPECT_EQ(q.pixel(4, 3), 0x1dff0000u);  // 0.1152 -> 29
    Picture c = make();
    c.glow(0x00ff00, 3, 1000);  // clamped to fully opaque wherever the blur reaches
    // The corner gets 1 / 729 of the alpha, which rounds to 0 at strength 1. Times 1000 it is 1.37
    // and is clamped to opaque, which again works only on the unrounded value.
    EXPECT_EQ(c.pixel(6, 6), 0xff00ff00u);
    EXPECT_EQ(c.pixel(0, 3), 0xff00ff00u);
    EXPECT_EQ(c.pixel(3, 3), 0xffffffffu);
}

TEST(Canvas, ColourTransformWorksOnStraightColour) {
    Picture p(2, 1);
    p.setPixel(0, 0, 0xff8040c0);
    p.setPixel(1, 0, 0x80ffffff);
    // The arguments are four factors for red, green, blue and alpha, followed by four offsets in
    // the same order.
    p.colorTransform(0.6, 0.6, 0.6, 1, 4, 4, 4, 0);
    EXPECT_EQ(p.pixel(0, 0), 0xff512a77u);  // 0.6 v + 4: 81, 42, 119; alpha kept
    uint32_t half = p.pixel(1, 0);
    EXPECT_EQ(half >> 24, 0x80u);
    // Straight white gives 255 * 0.6 + 4 = 157. Applied to the premultiplied 128 the result would
    // be 81, which reads back as about 161 and falls outside the tolerance. The tolerance itself
    // covers the rounding at half alpha.
    EXPECT_NEAR(static_cast<int>(half & 255), 157, 2);
    Picture q(1, 1);
    q.setPixel(0, 0, 0xffc80000);
    q.colorTransform(2, 1, 1, 1, 4, -10, 0, 0);
    // Red is 200 * 2 + 4 = 404 and is cut to 255, green is 0 - 10 and is raised to 0. Without the
    // clamp either one would spill into a neighbouring channel.
    EXPECT_EQ(q.pixel(0, 0), 0xffff0000u) << "clamped to 0..255";
}

TEST(Canvas, PngRoundTripAndDrawingThroughATransform) {
    Picture p(20, 10);
    p.fillRect(0, 0, 10, 10, 0x3366cc);
    std::string path = ::testing::TempDir() + "kriddle_canvas_test.png";
    ASSERT_TRUE(p.writePng(path));
    Picture back = Picture::readPng(path);
    ASSERT_EQ(back.width(), 20);
    EXPECT_EQ(back.pixel(5, 5), 0xff3366ccu);
    // The right half was never painted, so transparency has to survive the file as well as colour.
    EXPECT_EQ(back.pixel(15, 5), 0u);
    Picture big(40, 20);
    big.draw(back, Matrix::scale(2, 2), 1, false);
    // At scale 2 the source columns 0 to 9 cover 0 to 19, so 19 is the last painted column and 21
    // is safely past the edge.
    EXPECT_EQ(big.pixel(19, 19), 0xff3366ccu);
    EXPECT_EQ(big.pixel(21, 1), 0u);
    // Bytes that are not a PNG give an empty picture instead of an error.
    EXPECT_TRUE(Picture::readPng(reinterpret_cast<const uint8_t*>("nope"), 4).empty());
}

// ---- procedural art -------------------------------------------------------------

struct ArtTest : ::testing::Test {
    GameFixture g;
    // Reads sheet 0 only, which is enough because the first test below checks that every picture
    // of the game lands there.
    const Picture& sheet() { return g.m.render.texture_sheets[0]; }
    // Pixel (x, y) of a handle's picture, read back from the sheet (before the inset).
    uint32_t px(const TextureHandle* t, int x, int y) {
        // The region starts inside the inset, so the inset is taken off again to count from the
        // picture's own corner. For the background tile with inset 1, px(t, 0, 0) reads one pixel
        // left of and above the region.
        return sheet().pixel(t->region.x - t->inset + x, t->region.y - t->inset + y);
    }
    uint8_t alpha(const TextureHandle* t, int x, int y) { return static_cast<uint8_t>(px(t, x, y) >> 24); }
};

TEST_F(ArtTest, PicturesAreRegisteredInOrderThenTheGlyphs) {
    Main& m = g.m;
    std::vector<TextureHandle*> want{m.render.settings_backdrop_texture, m.render.arrow_texture, m.render.login_backdrop_texture, m.render.border_texture, m.render.shadow_texture};
    // Discs and glows alternate, body 0, glow 0, body 1 and so on, rather than coming as two
    // blocks.
    for (size_t i = 0; i < 26; ++i) {
        want.push_back(m.render.body_textures[i]);
        want.push_back(m.render.body_glow_textures[i]);
    }
    want.push_back(m.render.eye_texture);
    want.push_back(m.render.background_texture);
    for (auto& pc : m.render.colour_pictures) {
        want.push_back(pc.food_textures[0]);
        want.push_back(pc.prey_textures[0]);
    }
    for (TextureHandle* t : {m.render.minimap_texture, m.render.boost_texture, m.render.joystick_base_texture, m.render.joystick_knob_texture, m.render.flip_texture, m.render.alert_texture, m.render.locator_texture,
                             m.render.spinner_texture})
        want.push_back(t);
    for (int c = 32; c <= 126; ++c) want.push_back(m.render.glyphs[static_cast<size_t>(c)]->texture);
    // Compares both order and number: 5 + 52 + 2 + 52 + 8 pictures and 95 glyphs make 214. A new
    // picture must be added to this list at the place where it is registered.
    EXPECT_EQ(m.render.textures, want);
    for (TextureHandle* t : m.render.textures) {
        EXPECT_EQ(t->sheet, 0);
        EXPECT_EQ(t->texture.tex, m.render.sheet_textures[0].get());
        EXPECT_TRUE(t->picture.empty());
    }
    EXPECT_EQ(m.render.texture_sheets.size(), 1u) << "the game's pictures fit one sheet";
}

TEST_F(ArtTest, SizesAndInsets) {
    Main& m = g.m;
    // These three sizes are read from the embedded pictures, so replacing one of them by a picture
    // of another size does not break the table.
    Picture login = m.render.assetPicture("ImageLogin");
    Picture flip = m.render.assetPicture("ImageFlip");
    Picture boost = m.render.assetPicture("ImageBoost");
    struct Case {
        const char* what;
        const TextureHandle* t;
        // The expected size is what remains after the inset is cut from both sides. The background
        // tile has 599 + 8 = 607 columns, and 607 - 2 * 1 = 605 remain.
        int w, h, inset;
    };
    const Case cases[] = {
        {"settings backdrop", m.render.settings_backdrop_texture, 24, 24, 4},
        {"arrow", m.render.arrow_texture, 84, 84, 0},
        {"login backdrop", m.render.login_backdrop_texture, login.width() - 2, login.height() - 2, 1},
        {"border", m.render.border_texture, 60, 12, 2},
        {"shadow ring", m.render.shadow_texture, 110, 110, 0},
        {"body", m.render.body_textures[5], 64, 64, 0},
        {"body glow", m.render.body_glow_textures[5], 96, 96, 0},
        {"eye", m.render.eye_texture, 32, 32, 0},
        {"background tile", m.render.background_texture, 605, 525, 1},
        {"food", m.render.colour_pictures[3].food_textures[0], 70, 70, 0},
        {"prey", m.render.colour_pictures[3].prey_textures[0], 80, 80, 0},
        {"minimap", m.render.minimap_texture, 94, 94, 0},
        {"boost", m.render.boost_texture, boost.width(), boost.height(), 0},
        {"joystick base", m.render.joystick_base_texture, 168, 168, 0},
        {"joystick knob", m.render.joystick_knob_texture, 128, 128, 0},
        {"flip icon", m.render.flip_texture, flip.width() + 2, flip.height() + 2, 0},
        {"alert", m.render.alert_texture, 84, 84, 0},
        {"locator", m.render.locator_texture, 10, 10, 0},
        {"spinner", m.render.spinner_texture, 170, 170, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.t->texture.w, c.w);
        EXPECT_EQ(c.t->texture.h, c.h);
        EXPECT_EQ(c.t->inset, c.inset);
    }
    // The tile size is the period of the pattern, 599 x 519, and not the 605 x 525 of the texture
    // with its overlap. The halves are rounded down: 599 / 2 gives 299.
    EXPECT_EQ(m.render.tile_width, 599);
    EXPECT_EQ(m.render.tile_height, 519);
    EXPECT_EQ(m.render.half_tile_width, 299);
    EXPECT_EQ(m.render.half_tile_height, 259);
}

TEST_F(ArtTest, FoodAndPreyDotsGlowInTheirOwnColour) {
    Main& m = g.m;
    ASSERT_EQ(m.render.colour_pictures.size(), 26u);
    ASSERT_EQ(m.render.body_images.size(), 26u);
    ASSERT_EQ(m.render.body_glow_images.size(), 26u);
    for (size_t i = 0; i < 26; ++i) {
        // Packs the three table entries into one 0xRRGGBB word, the form in which the picture set
        // stores its colour.
        const ColourPictures& pc = m.render.colour_pictures[i];
        uint32_t cs = (static_cast<uint32_t>(m.reds[i]) << 16) | (static_cast<uint32_t>(m.greens[i]) << 8) |
                      static_cast<uint32_t>(m.blues[i]);
        EXPECT_EQ(pc.rgb, cs);
        // Each of these vectors must hold exactly one entry, the full size or half of it for the
        // single food and the single prey picture.
        EXPECT_EQ(pc.food_widths, std::vector<double>{70});
        EXPECT_EQ(pc.food_half_heights, std::vector<double>{35});
        EXPECT_EQ(pc.prey_heights, std::vector<double>{80});
        EXPECT_EQ(pc.prey_half_widths, std::vector<double>{40});
        struct Dot {
            const TextureHandle* t;
            // c is the centre on both axes and r the radius of the solid disc, before the glow
            // begins.
            int c;
            double r;
        };
        for (const Dot& d : {Dot{pc.food_textures[0], 35, 11.5}, Dot{pc.prey_textures[0], 40, 14}}) {
            SCOPED_TRACE(i);
            // Two pixels short of the rounded-down radius, so smoothing at the rim does not
            // matter. For food this is 35 + 11 - 2 = 44, nine pixels from the centre.
            int inside = d.c + static_cast<int>(d.r) - 2;
            EXPECT_EQ(px(d.t, d.c, d.c), 0xff000000u | cs);
            EXPECT_EQ(px(d.t, inside, d.c), 0xff000000u | cs);
            // Outside the disc the glow fades outward, in the same colour.
            int a1 = alpha(d.t, d.c + static_cast<int>(d.r) + 3, d.c);
            int a2 = alpha(d.t, d.c + static_cast<int>(d.r) + 9, d.c);
            int a3 = alpha(d.t, d.c + static_cast<int>(d.r) + 15, d.c);
            // The three samples lie 3, 9 and 15 pixels past the radius, at columns 49, 55 and 61
            // for food. Each must be weaker than the one before.
            EXPECT_LT(a1, 255);
            EXPECT_GT(a1, a2);
            EXPECT_GT(a2, a3);
            EXPECT_GT(a2, 0);
            uint32_t g1 = px(d.t, d.c + static_cast<int>(d.r) + 3, d.c);
            // Colour read back at partial alpha has lost some precision in the premultiplied
            // storage, hence the tolerance of 3.
            EXPECT_NEAR(static_cast<int>((g1 >> 16) & 255), m.reds[i], 3);
            EXPECT_NEAR(static_cast<int>(g1 & 255), m.blues[i], 3);
            // The glow must have died out in the corner.
            EXPECT_EQ(alpha(d.t, 0, 0), 0);
        }
        EXPECT_EQ(pc.food_images.size(), 1u);
        EXPECT_EQ(pc.food_images[0]->pivot_x, 35);
        // Food and prey are drawn with additive blending, so overlapping glows brighten each
        // other.
        EXPECT_EQ(pc.food_images[0]->blend, gfx::Blend::add);
        EXPECT_EQ(pc.prey_images[0]->pivot_y, 40);
        EXPECT_EQ(pc.prey_images[0]->blend, gfx::Blend::add);
    }
}

TEST_F(ArtTest, ShadowRingCentresFivePixelsBelowTheMiddle) {
    const TextureHandle* t = g.m.render.shadow_texture;
    EXPECT_EQ(alpha(t, 55 + 29, 60), 255);
    EXPECT_EQ(alpha(t, 55, 60 - 29), 255);
    EXPECT_EQ(alpha(t, 55, 60 + 29), 255);
    // This point is only 24 pixels below the ring's centre at y = 60. If the ring were centred at
    // 55 it would lie at radius 29 and be opaque.
    EXPECT_LT(alpha(t, 55, 55 + 29), 200) << "not centred on the picture's middle";
    // Distances up to 9 lie in the hole of the ring and those from 49 on lie beyond its outer
    // edge, so both must be clear.
    for (int d : {0, 5, 9, 49, 50, 54}) {
        SCOPED_TRACE(d);
        // Column 55 + 54 = 109 is the last one of the 110-pixel picture, and the min keeps the
        // sample inside it.
        EXPECT_EQ(alpha(t, 55 + std::min(d, 54), 60), 0);
        if (60 - d >= 0) {
            EXPECT_EQ(alpha(t, 55, 60 - d), 0);
        }
    }
    // One pixel past the hole the ring begins at a twentieth of full opacity. 255 * 0.05 is 12.75,
    // and the expected 12 means the value is cut off, not rounded.
    EXPECT_EQ(alpha(t, 55 + 10, 60), 12);  // floor(255 * 0.05)
    EXPECT_EQ(px(t, 55 + 29, 60) & 0xffffff, 0u) << "black";
}

TEST_F(ArtTest, BackgroundTileIsDimmedAndRepeatsAtItsPeriod) {
    Main& m = g.m;
    Picture src = m.render.assetPicture("ImageBgee");
    const TextureHandle* t = m.render.background_texture;
    auto dim = [](uint32_t v) {
        // Recomputes the dimming independently of the canvas: a channel of 200 becomes 200 * 0.6 +
        // 4 = 124, and 255 becomes 157.
        auto c = [&](int sh) { return static_cast<uint32_t>(std::min(255L, std::lround(((v >> sh) & 255) * 0.6 + 4))) << sh; };
        return 0xff000000u | c(16) | c(8) | c(0);
    };
    std::mt19937 rng(3);
    for (int k = 0; k < 200; ++k) {
        int x = static_cast<int>(rng() % 599), y = static_cast<int>(rng() % 519);
        uint32_t got = px(t, x, y), want = dim(src.pixel(x, y));
        // The shift runs up to 24, so alpha is compared too. The dimmed tile must be opaque
        // everywhere.
        for (int sh = 0; sh < 32; sh += 8)
            ASSERT_NEAR(static_cast<int>((got >> sh) & 255), static_cast<int>((want >> sh) & 255), 1) << x << "," << y;
    }
    // The 8-pixel overlap repeats the start of the period, right and below.
    for (int y = 0; y < 527; y += 7)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(px(t, 599 + x, y), px(t, x, y % 519));
    // The same for the strip below, with x wrapping at 599. The steps of 7 only save time.
    for (int x = 0; x < 607; x += 7)
        for (int y = 0; y < 8; ++y) ASSERT_EQ(px(t, x, 519 + y), px(t, x % 599, y));
}

TEST_F(ArtTest, ArrowAlertAndSpinnerShapes) {
    Main& m = g.m;
    // Arrow: white inside, a black rim outside the shape, the tip at (68, 42).
    EXPECT_EQ(px(m.render.arrow_texture, 22, 42), 0xffffffffu);
    EXPECT_EQ(px(m.render.arrow_texture, 64, 42), 0xffffffffu);
    // Just outside the white shape the rim must be solid black, while further right of the tip at
    // column 78 it has started to fade.
    EXPECT_EQ(px(m.render.arrow_texture, 13, 42), 0xff000000u);
    EXPECT_LT(alpha(m.render.arrow_texture, 78, 42), 255);
    EXPECT_EQ(alpha(m.render.arrow_texture, 0, 0), 0);
    // Alert: red disc, white stroke and dot of the exclamation mark.
    EXPECT_EQ(px(m.render.alert_texture, 42, 30), 0xffffffffu);
    EXPECT_EQ(px(m.render.alert_texture, 42, 59), 0xffffffffu);
    // Row 51 lies between the stroke and the dot, so the red of the disc must show through there.
    EXPECT_EQ(px(m.render.alert_texture, 42, 51), 0xffff3030u);
    EXPECT_EQ(px(m.render.alert_texture, 20, 42), 0xffff3030u);
    // Spinner: the band at radius 50, its head at 108 to 144 degrees, and the
    // same shape turned half a turn.
    auto at = [&](double deg, double r) {
        // Turns an angle and a radius around the centre (85, 85) into a pixel. Since y grows
        // downwards, 90 degrees is straight below the centre: at(90, 50) reads (85, 135).
        double a = deg * M_PI / 180;
        return alpha(m.render.spinner_texture, static_cast<int>(std::lround(85 + r * std::cos(a))),
                     static_cast<int>(std::lround(85 + r * std::sin(a))));
    };
    EXPECT_EQ(at(90, 50), 255);
    EXPECT_EQ(at(90 + 180, 50), 255);
    EXPECT_EQ(at(112, 40), 255) << "the arrowhead is wider than the band";
    EXPECT_EQ(at(292, 40), 255);
    // Radius 36 is inside the inner edge of the band. The limit of 64 instead of 0 leaves room for
    // a soft edge.
    EXPECT_LT(at(90, 36), 64);
    EXPECT_LT(at(160, 50), 64) << "past the point";
    EXPECT_EQ(px(m.render.locator_texture, 5, 5), 0xffffffffu);
    EXPECT_EQ(alpha(m.render.locator_texture, 0, 0), 0);
}

TEST_F(ArtTest, ImagesCarryTheirPivotsBlendsAndSettings) {
    Main& m = g.m;
    // The arrow turns about its left end: the pivot is at x = 1 and at half of the 84-pixel
    // height.
    EXPECT_EQ(m.render.arrow_image.pivot_x, 1);
    EXPECT_EQ(m.render.arrow_image.pivot_y, 42);
    EXPECT_EQ(m.render.arrow_image.blend, gfx::Blend::normal);
    EXPECT_EQ(m.render.arrow_glow_image.blend, gfx::Blend::add);
    EXPECT_EQ(m.render.border_image.tex.w, 60);
    EXPECT_EQ(m.render.border_image.pivot_y, 6);
    EXPECT_EQ(m.render.eye_image.pivot_x, 16);
    // The shadow ring's pivot is the picture's (55, 55), measured from the
    // corner of the clear-trimmed box (6, 11) .. (104, 109) its quad keeps.
    EXPECT_EQ(m.render.shadow_image.pivot_x, 55 - 6);
    EXPECT_EQ(m.render.shadow_image.pivot_y, 55 - 11);
    // The ring reaches 49 pixels from its centre (55, 60), so the kept box is 98 wide and starts
    // at 55 - 49 = 6 and 60 - 49 = 11.
    EXPECT_EQ(m.render.shadow_image.tex.w, 98);
    EXPECT_EQ(m.render.shadow_image.tex.h, 98);
    EXPECT_EQ(m.render.shadow_image.tex.x, m.render.shadow_texture->texture.x + 6);
    EXPECT_EQ(m.render.shadow_image.tex.y, m.render.shadow_texture->texture.y + 11);
    EXPECT_EQ(m.render.body_images[0]->pivot_x, 32);
    EXPECT_EQ(m.render.body_glow_images[0]->pivot_x, 48);
    EXPECT_EQ(m.render.body_glow_images[0]->blend, gfx::Blend::add);
    EXPECT_FLOAT_EQ(m.render.minimap_image.alpha, 0.7f);
    EXPECT_FALSE(m.render.minimap_image.visible);
    EXPECT_FLOAT_EQ(m.render.locator_image.alpha, 0.5f);
    EXPECT_FALSE(m.render.locator_image.visible);
    EXPECT_FLOAT_EQ(m.render.locator_image.x, 31337357.0f);
    EXPECT_FLOAT_EQ(m.render.boost_image.scale_x, 0.4f);
    EXPECT_FLOAT_EQ(m.render.boost_image.alpha, 0.3f);
    // The width comes from an embedded picture, so the pivot is compared with half of it rather
    // than with a fixed number.
    EXPECT_EQ(m.render.boost_image.pivot_x, m.render.boost_image.tex.w / 2);
    // Half of the 168-pixel base, as 64 is half of the 128-pixel knob. With both pivots in the
    // middle, the scales below shrink the two pictures around a common point.
    EXPECT_EQ(m.render.joystick_base_image.pivot_x, 84);
    EXPECT_FLOAT_EQ(m.render.joystick_base_image.scale_y, 0.7f);
    EXPECT_EQ(m.render.joystick_knob_image.pivot_y, 64);
    EXPECT_FLOAT_EQ(m.render.joystick_knob_image.scale_x, 0.375f);
    EXPECT_FLOAT_EQ(m.render.joystick_knob_image.alpha, 0.35f);
    EXPECT_FLOAT_EQ(m.render.flip_image.alpha, 0.21f);
    EXPECT_EQ(m.render.spinner_image.color, 0xbb80ffu);
    EXPECT_FLOAT_EQ(m.render.spinner_image.scale_x, 0.75f);
    EXPECT_FLOAT_EQ(m.render.spinner_image.y, 66);
    EXPECT_FALSE(m.render.spinner_image.visible);
    EXPECT_FLOAT_EQ(m.render.alert_image.scale_x, 0.35f);
    EXPECT_EQ(m.render.alert_image.visible, m.screens.alert_pulsing);  // shown on the first start only
    // An ASSERT, because the next line reads the first child and must not run on an empty list.
    ASSERT_FALSE(m.render.login_layer.children.empty());
    EXPECT_EQ(m.render.login_layer.children[0], &m.render.login_backdrop_image);
    ASSERT_FALSE(m.render.settings_layer.children.empty());
    EXPECT_EQ(m.render.settings_layer.children[0], &m.render.settings_backdrop_image);
    EXPECT_EQ(m.render.settings_backdrop_image.tex.w, 24);
}

TEST(Art, DevelopmentBuildShowsTheSheetOverTheStage) {
    // Built by hand instead of through GameFixture because the sheet view needs final_build to be
    // false.
    FakePlatform fp;
    Shell shell{fp};
    Main m = testMain(fp, shell, {.final_build = false});
    shell.addedToStage();
    shell.install(m);
    // The picture checked below exists only after this step, which has to come after the game is
    // installed in the shell.
    fp.deliver_root();
    ASSERT_EQ(m.render.sheet_view_images.size(), 1u);
    const gfx::Image& v = *m.render.sheet_view_images[0];
    EXPECT_EQ(v.parent, m.render.root_layer);
    EXPECT_EQ(v.tex.w, 256);
    // 256 x 256 stage pixels: its scale undoes the root's.
    EXPECT_NEAR(v.scale_x * m.render.root_layer->scale_x, 1.0, 1e-6);
    // An empty corner of the sheet shows the quarter-opacity red ground.
    const gfx::Texture& t = *m.render.sheet_view_textures[0];
    // The byte offset of the last pixel, (255, 255), in a texture 256 pixels wide with four bytes
    // each.
    size_t at = (static_cast<size_t>(255) * 256 + 255) * 4;
    EXPECT_EQ(t.rgba[at + 3], 0x40);
    // Red is 0x40 and not 0xff because the colour is premultiplied: full red at a quarter opacity
    // equals the alpha byte.
    EXPECT_EQ(t.rgba[at + 0], 0x40);
    EXPECT_EQ(t.rgba[at + 1], 0);
}

// ---- bitmap text ---------------------------------------------------------------

struct TextTest : ::testing::Test {
    GameFixture g;
    gfx::Batch b;
    // The advance at the font size 52 of the glyph pictures; other sizes multiply it by size / 52.
    // The cast keeps a negative char from becoming a huge index.
    double w(char c) { return g.m.render.glyphs[static_cast<unsigned char>(c)]->advance; }
    // The x of quad q's pivot point: its left edge plus the glyph margin.
    double quadX(size_t q) { return b.verts[q * 4].x + 6 * scale; }
    double quadY(size_t q) { return b.verts[q * 4].y + 6 * scale; }
    // Must be set to size / 52 before quadX or quadY is used on text of another size, because the
    // margin of 6 shrinks with the text.
    double scale = 1;
};

TEST_F(TextTest, GlyphsAndAdvancesFollowTheFont) {
    Main& m = g.m;
    canvas::Font& f = m.render.gameFont();
    double lh = f.measure(" !\"#", 52).height;
    EXPECT_NEAR(m.render.line_height, lh, 1e-9);
    EXPECT_GT(m.render.line_height, 50);
    EXPECT_LT(m.render.line_height, 70);
    // Characters are measured between two bars and the bars are then taken off, which gives the
    // room a character takes up between neighbours.
    double bars = f.measure("||", 52).width;
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        // The table has 256 slots, and those outside the printable characters stay null, so a
        // lookup must be checked before use.
        if (c < 32 || c > 126) {
            EXPECT_EQ(m.render.glyphs[static_cast<size_t>(c)], nullptr);
            continue;
        }
        const Glyph& ch = *m.render.glyphs[static_cast<size_t>(c)];
        double a = f.measure("|" + std::string(1, static_cast<char>(c)) + "|", 52).width - bars;
        // The 12 is the margin of 6 on both sides, and the texture width is rounded up to whole
        // pixels. An advance of 28.9 gives 40.9 and so a texture 41 wide.
        double pw = std::ceil(a + 12);
        EXPECT_EQ(ch.texture->texture.w, pw);
        EXPECT_EQ(ch.texture->texture.h, std::ceil(m.render.line_height + 12));
        // Taking the margin off again leaves a whole number, 41 - 12 = 29 in that example. The
        // space is the exception and gets one pixel more.
        EXPECT_EQ(ch.advance, c == 32 ? pw - 11 : pw - 12);
        EXPECT_EQ(ch.image.pivot_x, 6);
        EXPECT_EQ(ch.image.pivot_y, 6);
        EXPECT_EQ(ch.image.tex.tex, m.render.sheet_textures[0].get());
    }
    // Glyphs are white on transparent, with the margin left clear.
    const TextureHandle* t = m.render.glyphs['H']->texture;
    // Two pixels in from the corner is still within the 6-pixel margin.
    EXPECT_EQ(m.render.texture_sheets[0].alphaAt(t->region.x + 2, t->region.y + 2), 0);
    uint32_t stem = m.render.texture_sheets[0].pixel(t->region.x + 6 + 6, t->region.y + 6 + 30);
    EXPECT_EQ(stem, 0xffffffffu);
}

TEST_F(TextTest, SingleLineAlignmentAndTwoQuadsPerGlyph) {
    Main& m = g.m;
    TextSize r = m.render.drawText("", b, 10, 20, 26);
    EXPECT_EQ(r.w, 0);
    // Even an empty text has the height of one line, so a caller stacking lines keeps its spacing.
    // At size 26 that is half of the height at 52.
    EXPECT_DOUBLE_EQ(r.h, m.render.line_height * 0.5);
    EXPECT_EQ(b.numQuads(), 0u);

    struct Case {
        int align;
        double start;  // pen start relative to x, at size 52
    };
    double ab = w('A') + w('B');
    // Alignment 0 starts at x, 1 centres the text on x and 2 ends it there, so the pen moves left
    // by nothing, half of the width or all of it.
    for (const Case& c : {Case{0, 0}, Case{1, -ab / 2}, Case{2, -ab}}) {
        SCOPED_TRACE(c.align);
        b.reset();
        r = m.render.drawText("AB", b, 100, 50, 52, 0x336699, 0.5, c.align);
        ASSERT_EQ(b.numQuads(), 4u);
        EXPECT_DOUBLE_EQ(r.w, ab);
        EXPECT_DOUBLE_EQ(r.h, m.render.line_height);
        EXPECT_FLOAT_EQ(quadX(0), static_cast<float>(100 + c.start));
        // The two quads of a glyph share one place, so quads 0 and 1 belong to 'A', and 2 and 3 to
        // 'B'.
        EXPECT_FLOAT_EQ(quadX(1), quadX(0));
        EXPECT_FLOAT_EQ(quadX(2), static_cast<float>(100 + c.start + w('A')));
        EXPECT_FLOAT_EQ(quadY(3), 50);
        // Tint times opacity, premultiplied: 0x33 * 0.5 = 26 (rounded).
        uint32_t rgba = b.verts[0].rgba;
        // Red is in the lowest byte and alpha in the highest. 0x33 is 51, and half of it is 25.5;
        // the alpha is 127.5 and becomes 128.
        EXPECT_EQ(rgba & 255, 26u);
        EXPECT_EQ(rgba >> 24, 128u);
    }
}

TEST_F(TextTest, MaxWidthStopsBeforeTheGlyphThatPassesIt) {
    Main& m = g.m;
    std::string name = "abcdefghijklmnopqrstuvwxyzABCD";  // 30 characters
    TextSize r = m.render.drawText(name, b, 0, 0, 11, 0xffffff, 1, 0, 125);
    double s = 11.0 / 52, p = 0;
    // Replays the rule by hand: a glyph is drawn only if the pen stays strictly below 125 after
    // it. The first one that would reach the limit ends the text.
    size_t n = 0;
    while (n < name.size() && p + w(name[n]) * s < 125) p += w(name[n++]) * s;
    // Makes sure the name really is too long for 125, as the test would otherwise prove nothing.
    ASSERT_LT(n, name.size());
    EXPECT_EQ(b.numQuads(), 2 * n);
    EXPECT_NEAR(r.w, p, 1e-9);
    EXPECT_LT(r.w, 125);
}

TEST_F(TextTest, CharactersOutsidePrintableAsciiAreDropped) {
    Main& m = g.m;
    // Wrapped and unwrapped text must drop the same characters, so both are tried.
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap);
        gfx::Batch clean, dirty;
        TextSize a = m.render.drawText("Hi there", clean, 5, 5, 20, 0, 1, 0, 2147483647, wrap);
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // 'e' after it would be read as one. The two bytes c3 a9 form one accented letter in UTF-8
        // and are dropped one by one. The line feed is dropped as well and does not start a new
        // line.
        TextSize d = m.render.drawText("H\ti\x01 th\x7f" "er\xc3\xa9" "e\n", dirty, 5, 5, 20, 0, 1, 0, 2147483647, wrap);
        EXPECT_EQ(a.w, d.w);
        EXPECT_EQ(a.h, d.h);
        ASSERT_EQ(clean.numQuads(), dirty.numQuads());
        // The vertex buffer may be longer than the quads in use, so the loop also stops at four
        // vertices per quad.
        for (size_t i = 0; i < clean.verts.size() && i < clean.numQuads() * 4; ++i) {
            EXPECT_EQ(clean.verts[i].x, dirty.verts[i].x);
            EXPECT_EQ(clean.verts[i].u, dirty.verts[i].u);
        }
    }
}

TEST_F(TextTest, WrapBreaksAtTheLastSpaceThatFits) {
    Main& m = g.m;
    double s = 12.0 / 52;
    double word = 4 * w('a') * s, sp = w(' ') * s;
    // Two words and the space between them fit; the third goes to line two.
    double maxw = 2 * word + sp + 0.01;
    TextSize r = m.render.drawText("aaaa aaaa aaaa", b, 30, 40, 12, 0xffffff, 1, 0, maxw, true);
    ASSERT_EQ(b.numQuads(), 28u) << "every glyph twice, spaces included";
    double lh = m.render.line_height * s;
    scale = s;
    for (size_t i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        // Glyphs 0 to 9 are two words with the space after each, so the space at the break still
        // belongs to the first line.
        double y = i < 10 ? 40 : 40 + lh;
        EXPECT_NEAR(quadY(2 * i), y, 1e-3);
        EXPECT_FLOAT_EQ(quadX(2 * i + 1), quadX(2 * i));
    }
    // Quad 20 is the first one of glyph 10, the first letter of the third word.
    EXPECT_NEAR(quadX(20), 30, 1e-3) << "the new line starts at x";
    EXPECT_NEAR(r.h, 2 * lh, 1e-9);
    // The widest line is the first, up to and including the space it breaks at.
    EXPECT_NEAR(r.w, 2 * word + 2 * sp, 1e-9);
    EXPECT_LE(r.w, maxw + sp);

    // Quads pile up in the batch from one call to the next, so it is emptied before the second
    // text.
    b.reset();
    r = m.render.drawText("aaaa aaaa", b, 0, 0, 12, 0xffffff, 1, 0, 230, true);
    EXPECT_NEAR(r.h, lh, 1e-9) << "text that fits stays on one line";
    EXPECT_NEAR(r.w, 2 * word + sp, 1e-9);
}

TEST_F(TextTest, WrapBreaksAWordLongerThanTheLineBeforeTheGlyphThatPassesIt) {
    Main& m = g.m;
    double s = 12.0 / 52, a = w('a') * s;
    // Five glyphs fit into 5.5 advances and the sixth would pass the limit. The half advance keeps
    // the test away from rounding at the limit.
    TextSize r = m.render.drawText(std::string(20, 'a'), b, 0, 0, 12, 0xffffff, 1, 0, 5.5 * a, true);
    scale = s;
    double lh = m.render.line_height * s;
    ASSERT_EQ(b.numQuads(), 40u);
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Integer division gives the line and the remainder the column: glyph 13 is the fourth on
        // the third line, at 3 * a and 2 * lh.
        EXPECT_NEAR(quadY(2 * i), static_cast<double>(i / 5) * lh, 1e-3);
        EXPECT_NEAR(quadX(2 * i), static_cast<double>(i % 5) * a, 1e-3);
    }
    EXPECT_NEAR(r.h, 4 * lh, 1e-9);
    // No space is swallowed at these breaks, so the width is exactly five advances and stays below
    // the limit, unlike a break between words.
    EXPECT_NEAR(r.w, 5 * a, 1e-9);
}
