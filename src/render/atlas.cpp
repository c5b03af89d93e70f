// The texture atlas: pictures registered at start-up are packed into
// 2048 x 2048 sheets, uploaded once with mipmaps, and handed out as
// sub-textures. Menu pictures get whole textures of their own, cached by name.
#include <cmath>
#include <string>

#include "render/render.hpp"
#include "render/assets.hpp"
#include "render/rect_packer.hpp"

namespace {

// Pictures are registered first and placed later: prepareTexture stores each one with a sheet
// number, and finishTextures packs sheet by sheet, copies the pixels in and fills in the handle's
// region and texture. Callers may set a handle's inset between the two steps, and should copy its
// texture only after finishTextures. A picture that does not fit is carried to the next sheet by
// changing its sheet number. Pictures fetched through assetTexture bypass the sheets and live in
// named_textures.
constexpr int sheet_size = 2048;
// Highest sheet index, inclusive: sheets 0 to 9 may exist, ten in all.
constexpr int max_sheet = 9;
constexpr int sheet_gap = 8;

// %g drops trailing zeros, so 42.0 logs as "42", where std::to_string would give "42.000000".
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::unique_ptr<gfx::Texture> textureOf(const canvas::Picture& p, bool mipmaps) {
    auto t = std::make_unique<gfx::Texture>();
    t->w = p.width();
    t->h = p.height();
    p.toRGBA(t->rgba);
    t->mipmaps = mipmaps;
    return t;
}

}  // namespace

// Only the list of registrations is emptied. The handles stay owned by texture_store, so pointers
// already given out remain valid, but a later finishTextures no longer visits them.
void Render::startTextures() { textures.clear(); }

// Appends blank sheets until index n exists, so asking for sheet 3 first also creates 0 to 2. An
// index outside 0..max_sheet is logged and nothing is added.
void Render::ensureSheet(int n) {
    if (n > max_sheet || n < 0) {
        platform.log("uh oh. why is txs " + std::to_string(n) + "?");
        return;
    }
    while (static_cast<int>(texture_sheets.size()) <= n) texture_sheets.emplace_back(sheet_size, sheet_size);
}

// The handle is owned by texture_store; the returned pointer and the one in textures merely refer
// to it. Its texture is not filled in here but by finishTextures. With a refused sheet number the
// handle is still returned, yet it is never packed.
TextureHandle* Render::prepareTexture(canvas::Picture picture, int sheet) {
    auto h = std::make_unique<TextureHandle>();
    h->picture = std::move(picture);
    h->sheet = sheet;
    ensureSheet(sheet);
    TextureHandle* raw = h.get();
    texture_store.push_back(std::move(h));
    textures.push_back(raw);
    return raw;
}

TextureHandle* Render::prepareTextureFromClip(const canvas::Picture& source, double scale, int sheet) {
    double bx = 0, by = 0, bw = source.width(), bh = source.height();
    platform.log("clip bounds: (x=" + num(bx) + ", y=" + num(by) + ", w=" + num(bw) + ", h=" + num(bh) + ")");
    // One source pixel of margin on each side, scaled with the picture: a width of 100 at scale
    // 0.5 gives 102 * 0.5 = 51.
    int w = static_cast<int>(std::ceil(std::ceil(bw + 2) * scale));
    int h = static_cast<int>(std::ceil(std::ceil(bh + 2) * scale));
    canvas::Picture p(w, h);
    // Translating before scaling keeps the margin in source pixels, matching the size computed
    // above.
    canvas::Matrix m = canvas::Matrix::translate(1 - std::floor(bx), 1 - std::floor(by))
                           .then(canvas::Matrix::scale(scale, scale));
    p.draw(source, m, 1, true);
    return prepareTexture(std::move(p), sheet);
}

void Render::finishTextures(double game_scale) {
    // The sheet count is read again on every pass, because ensureSheet below may add a sheet for
    // the overflow, which this same loop must then pack.
    for (size_t s = 0; s < texture_sheets.size(); ++s) {
        std::vector<TextureHandle*> here;
        for (TextureHandle* t : textures)
            if (t->sheet == static_cast<int>(s) && !t->picture.empty()) here.push_back(t);

        RectPacker packer(sheet_size, sheet_size, sheet_gap);
        // The index into here serves as the packer's id, since placed results are looked up
        // through placedId and not by insertion order.
        for (size_t i = 0; i < here.size(); ++i)
            packer.insert(here[i]->picture.width(), here[i]->picture.height(), static_cast<int>(i));
        packer.pack(true);
        platform.log("packer.rectangleCount = " + std::to_string(packer.count()));

        std::vector<bool> placed(here.size(), false);
        for (size_t i = 0; i < packer.count(); ++i) {
            const RectPacker::Rect& r = packer.placed(i);
            TextureHandle* t = here[static_cast<size_t>(packer.placedId(i))];
            t->region = {r.x, r.y, r.w, r.h};
            placed[static_cast<size_t>(packer.placedId(i))] = true;
        }

        // What did not fit goes on to the next sheet; a picture larger than a
        // whole sheet can never fit and stays unpacked.
        size_t moved = 0;
        for (size_t i = 0; i < here.size(); ++i) {
            if (placed[i]) continue;
            TextureHandle* t = here[i];
            if (t->picture.width() > sheet_size || t->picture.height() > sheet_size) {
                platform.log("atlas: a " + std::to_string(t->picture.width()) + " x " + std::to_string(t->picture.height()) +
                          " picture is larger than a sheet and is left out");
                t->picture.release();
                continue;
            }
            if (static_cast<int>(s) + 1 > max_sheet) {
                platform.log("atlas: sheet " + std::to_string(s) + " is full and no further sheet is allowed; a " +
                          std::to_string(t->picture.width()) + " x " + std::to_string(t->picture.height()) +
                          " picture is left out");
                t->picture.release();
                continue;
            }
            // The picture is kept, not released, so the next pass collects it along with those
            // registered for that sheet.
            t->sheet = static_cast<int>(s) + 1;
            ++moved;
        }
        if (moved) {
            platform.log("atlas: " + std::to_string(moved) + " pictures did not fit sheet " + std::to_string(s) +
                      " and move to sheet " + std::to_string(s + 1));
            ensureSheet(static_cast<int>(s) + 1);
        }

        // Bound after ensureSheet, so that the reference is not held while texture_sheets grows.
        canvas::Picture& sheet = texture_sheets[s];
        for (size_t i = 0; i < here.size(); ++i) {
            if (!placed[i]) continue;
            sheet.blit(here[i]->picture, here[i]->region.x, here[i]->region.y);
            here[i]->picture.release();
        }

        if (sheet_textures.size() <= s) sheet_textures.resize(s + 1);
        sheet_textures[s] = textureOf(sheet, true);

        for (size_t i = 0; i < here.size(); ++i) {
            if (!placed[i]) continue;
            TextureHandle* t = here[i];
            // The inset trims the region only after the full picture was copied, so its outer
            // pixels stay on the sheet and filtering at the edges reads them instead of the gap. A
            // 64 x 16 picture with inset 2 shows as 60 x 12.
            if (t->inset > 0) {
                t->region.x += t->inset;
                t->region.y += t->inset;
                t->region.w -= 2 * t->inset;
                t->region.h -= 2 * t->inset;
            }
            t->texture = {sheet_textures[s].get(), static_cast<float>(t->region.x), static_cast<float>(t->region.y),
                          static_cast<float>(t->region.w), static_cast<float>(t->region.h)};
        }
    }

    // Handles on a sheet that was refused are never packed; their pictures go.
    for (TextureHandle* t : textures) t->picture.release();

    // Development builds show every sheet over the stage, an eighth of its
    // size, on a faint red ground that shows the gaps between pictures.
    if (show_sheets && root_layer) {
        for (size_t s = 0; s < texture_sheets.size(); ++s) {
            canvas::Picture v(sheet_size / 8, sheet_size / 8);
            v.fillAll(0xff0000, 0x40 / 255.0);
            v.draw(texture_sheets[s], canvas::Matrix::scale(1.0 / 8, 1.0 / 8), 1, true);
            sheet_view_textures.push_back(textureOf(v, false));
            auto ii = std::make_unique<gfx::Image>(gfx::SubTexture{sheet_view_textures.back().get(), 0, 0,
                                                                   static_cast<float>(v.width()),
                                                                   static_cast<float>(v.height())});
            // Views are 256 pixels wide, so a step of 259.75 leaves 3.75 between them in a two by
            // two grid. Sheets from index 4 on all land at the origin, over the first.
            static const double at[4][2] = {{0, 0}, {259.75, 0}, {0, 259.75}, {259.75, 259.75}};
            double sx = s < 4 ? at[s][0] : 0, sy = s < 4 ? at[s][1] : 0;
            // The root is scaled to game units; undo that to place in stage pixels.
            ii->x = static_cast<float>(sx * game_scale);
            ii->y = static_cast<float>(sy * game_scale);
            ii->setScale(static_cast<float>(game_scale));
            root_layer->addChild(ii.get());
            // The layer was given a raw pointer; sheet_view_images keeps the image alive, and
            // moving the owner does not move the image.
            sheet_view_images.push_back(std::move(ii));
        }
    }
}

// A missing name and an unreadable PNG are both logged and yield an empty picture, not an error.
// finishTextures skips empty pictures, so such a handle gets no place on a sheet.
canvas::Picture Render::assetPicture(const std::string& name) {
    const EmbeddedAsset* a = findAsset(name);
    if (!a) {
        platform.log("no embedded picture \"" + name + "\"");
        return canvas::Picture{};
    }
    canvas::Picture p = canvas::Picture::readPng(a->data, a->size);
    if (p.empty()) platform.log("embedded picture \"" + name + "\" cannot be read");
    return p;
}

// The first call for a name decodes it, later ones return the cached texture. A failed load is
// cached too, so it is logged once and not retried. named_textures keeps ownership.
gfx::Texture* Render::assetTexture(const std::string& name) {
    auto it = named_textures.find(name);
    if (it != named_textures.end()) return it->second.get();
    canvas::Picture p = assetPicture(name);
    auto t = textureOf(p, true);
    gfx::Texture* raw = t.get();
    named_textures.emplace(name, std::move(t));
    return raw;
}

gfx::SubTexture Render::assetSubTexture(const std::string& name) {
    gfx::Texture* t = assetTexture(name);
    return {t, 0, 0, static_cast<float>(t->w), static_cast<float>(t->h)};
}

// Writes the sheet's picture in memory, which receives its contents in finishTextures. Returns
// false for an index with no sheet, otherwise whatever writePng reports.
bool Render::writeSheetPng(int sheet, const std::string& path) {
    if (sheet < 0 || sheet >= static_cast<int>(texture_sheets.size())) return false;
    return texture_sheets[static_cast<size_t>(sheet)].writePng(path);
}
