// Procedural art: every picture the game draws for itself, registered with
// the atlas in a fixed order, and the reusable images made from them.
#include <cmath>
#include <string>

#include "render/render.hpp"
#include "world/world.hpp"

using canvas::Matrix;
using canvas::Picture;
using canvas::Point;

namespace {

// The steering arrow, pointing along +x, in its own coordinates.
const std::vector<Point> arrow_shape{{6, 21.12}, {6, 42.88}, {32, 39.68}, {32, 57.6},
                                     {58, 32},   {32, 6.4},   {32, 24.32}};

Picture disc(int size, double cx, double cy, double r, uint32_t rgb) {
    Picture p(size, size);
    p.fillCircle(cx, cy, r, rgb);
    return p;
}

// A soft black ring of radius 29 around (55, 60), opaque on the circle and
// gone 20 pixels inside and outside it.
Picture shadowRing() {
    Picture p(110, 110);
    uint32_t* px = p.pixels();
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < 110; ++x) {
            double d = std::hypot(x - 55.0, y - 60.0);
            double k = 1 - std::min(1.0, std::fabs(d - 29) * 0.05);
            px[y * 110 + x] = static_cast<uint32_t>(std::floor(255 * k)) << 24;  // black: colour 0 premultiplied
        }
    p.changed();
    return p;
}

// Two curved arrows chasing each other clockwise around (85, 85).
Picture spinner() {
    Picture p(170, 170);
    std::vector<Point> pts;
    auto polar = [&](double a, double n) { pts.push_back({85 + n * std::cos(a), 85 + n * std::sin(a)}); };
    polar(0, 42);
    for (int k = 0; k <= 200; ++k) {
        double a = 0.8 * M_PI * k / 200;
        polar(a, k < 150 ? 50 + (k / 200.0) * 8 : 50 + 17.0 * (200 - k) / 50);
    }
    for (int k = 200; k >= 0; --k) {
        double a = 0.8 * M_PI * k / 200;
        polar(a, k < 150 ? 50 - (k / 200.0) * 8 : 50 - 17.0 * (200 - k) / 50);
    }
    p.fillPolygon(pts, 0xffffff);
    Picture once = p.copy();
    p.draw(once, Matrix::translate(-85, -85).then(Matrix::rotate(M_PI)).then(Matrix::translate(85, 85)), 1, true);
    p.glow(0x000000, 4, 1);
    return p;
}

void setImage(gfx::Image& ii, const TextureHandle* t, float px, float py, gfx::Blend blend = gfx::Blend::normal) {
    ii.tex = t ? t->texture : gfx::SubTexture{};
    ii.pivot_x = px;
    ii.pivot_y = py;
    ii.blend = blend;
}

void setImageCentred(gfx::Image& ii, const TextureHandle* t, gfx::Blend blend = gfx::Blend::normal) {
    setImage(ii, t, 0, 0, blend);
    ii.alignPivotCenter();
}

}  // namespace

void Render::makeArtTextures() {
    // 1. Settings backdrop.
    Picture sbg(32, 32);
    sbg.fillAll(0x201838);
    settings_backdrop_texture = prepareTexture(std::move(sbg));
    settings_backdrop_texture->inset = 4;

    // 2. Steering arrow: white with a black rim, in a soft dark halo.
    Picture arrow(84, 84);
    Matrix shift = Matrix::translate(10, 10);
    canvas::Path ap;
    ap.polygon(arrow_shape);
    arrow.fill(ap, canvas::Paint::color(0xffffff), shift);
    arrow.stroke(ap, canvas::Paint::color(0x000000), {9, canvas::Join::miter, 16, canvas::Cap::round}, shift);
    arrow.fill(ap, canvas::Paint::color(0xffffff), shift);
    arrow.glow(0x000000, 12, 1);
    arrow_texture = prepareTexture(std::move(arrow));

    // 3. Login backdrop.
    login_backdrop_texture = prepareTexture(assetPicture("ImageLogin"));
    login_backdrop_texture->inset = 1;

    // 4. Arena border block.
    Picture border(64, 16);
    border.fillAll(0x440000);
    border_texture = prepareTexture(std::move(border));
    border_texture->inset = 2;

    // 5. Body shadow ring.
    shadow_texture = prepareTexture(shadowRing());

    // 6. Body and body glow pictures, per colour.
    size_t ncol = world.reds.size();
    body_textures.clear();
    body_glow_textures.clear();
    for (size_t i = 0; i < ncol; ++i) {
        Picture body = assetPicture("kmc_ts" + std::to_string(i));
        Picture glow(body.width() + 32, body.height() + 32);
        glow.blit(body, 16, 16);
        glow.blur(24, 3);
        body_textures.push_back(prepareTexture(std::move(body)));
        body_glow_textures.push_back(prepareTexture(std::move(glow)));
    }

    // 7. Eye disc.
    eye_texture = prepareTexture(disc(32, 16, 16, 16, 0xffffff));

    // 8. Background tile: one period plus 8 pixels of overlap, dimmed.
    Picture bg(tile_width + 8, tile_height + 8);
    bg.fillAll(0x080808);
    Picture bgsrc = assetPicture("ImageBgee");
    for (int oy = 0; oy <= 1; ++oy)
        for (int ox = 0; ox <= 1; ++ox) bg.draw(bgsrc, Matrix::translate(ox * tile_width, oy * tile_height), 1, false);
    bgsrc.release();
    bg.colorTransform(0.6, 0.6, 0.6, 1, 4, 4, 4, 0);
    background_texture = prepareTexture(std::move(bg));
    background_texture->inset = 1;

    // 9. Food and prey dots, per colour.
    colour_pictures.clear();
    colour_pictures.reserve(ncol);
    for (size_t i = 0; i < ncol; ++i) {
        ColourPictures pc;
        pc.rgb = (static_cast<uint32_t>(world.reds[i] & 255) << 16) | (static_cast<uint32_t>(world.greens[i] & 255) << 8) |
                static_cast<uint32_t>(world.blues[i] & 255);
        Picture food = disc(70, 35, 35, 11.5, pc.rgb);
        food.glow(pc.rgb, 12, 2);
        pc.food_textures.push_back(prepareTexture(std::move(food)));
        pc.food_widths.push_back(70);
        pc.food_heights.push_back(70);
        pc.food_half_widths.push_back(35);
        pc.food_half_heights.push_back(35);
        Picture prey = disc(80, 40, 40, 14, pc.rgb);
        prey.glow(pc.rgb, 12, 2);
        pc.prey_textures.push_back(prepareTexture(std::move(prey)));
        pc.prey_widths.push_back(80);
        pc.prey_heights.push_back(80);
        pc.prey_half_widths.push_back(40);
        pc.prey_half_heights.push_back(40);
        colour_pictures.push_back(std::move(pc));
    }

    // 10. Minimap.
    minimap_texture = prepareTexture(assetPicture("Minimap"));

    // 11. Boost button, redrawn into a fresh picture.
    Picture boost_src = assetPicture("ImageBoost");
    Picture boost(boost_src.width(), boost_src.height());
    boost.draw(boost_src, {}, 1, true);
    boost_texture = prepareTexture(std::move(boost));

    // 12, 13. Joystick base and knob.
    Picture jbg = disc(168, 84, 84, 64, 0x808080);
    jbg.glow(0x000000, 14, 1);
    joystick_base_texture = prepareTexture(std::move(jbg));
    Picture jk = disc(128, 64, 64, 48, 0xffffff);
    jk.glow(0x000000, 14, 1);
    joystick_knob_texture = prepareTexture(std::move(jk));

    // 14. Flip icon, with a one-pixel transparent margin.
    flip_texture = prepareTextureFromClip(assetPicture("ImageFlip"), 1);

    // 15. Alert badge: a red disc with a white exclamation mark.
    Picture alert = disc(84, 42, 42, 30, 0xff3030);
    Matrix mark = Matrix::scale(0.8, 0.8).then(Matrix::translate(42, 42));
    alert.fillPolygon({{-11, -26}, {11, -26}, {6, 9}, {-6, 9}}, 0xffffff, 1, mark);
    alert.fillCircle(0, 21, 8, 0xffffff, 1, mark);
    alert.glow(0x000000, 14, 1);
    alert_texture = prepareTexture(std::move(alert));

    // 16. Minimap locator.
    locator_texture = prepareTexture(disc(10, 5, 5, 3, 0xffffff));

    // 17. Connecting spinner.
    spinner_texture = prepareTexture(spinner());
}

void Render::makeArtImages() {
    setImage(arrow_image, arrow_texture, 1, 42);
    setImage(arrow_glow_image, arrow_texture, 1, 42, gfx::Blend::add);

    for (ColourPictures& pc : colour_pictures) {
        pc.food_images.clear();
        for (TextureHandle* t : pc.food_textures) {
            pc.food_images.push_back(std::make_unique<gfx::Image>());
            setImage(*pc.food_images.back(), t, 35, 35, gfx::Blend::add);
        }
        pc.prey_images.clear();
        for (TextureHandle* t : pc.prey_textures) {
            pc.prey_images.push_back(std::make_unique<gfx::Image>());
            setImage(*pc.prey_images.back(), t, 40, 40, gfx::Blend::add);
        }
    }

    // The login backdrop is the login screen's first child.
    setImage(login_backdrop_image, login_backdrop_texture, 0, 0);
    login_layer.addChildAt(&login_backdrop_image, 0);

    setImage(border_image, border_texture, 0, 6);
    setImage(eye_image, eye_texture, 16, 16);
    setImage(shadow_image, shadow_texture, 55, 55);
    // The ring is clear beyond 49 pixels of (55, 60): the quad keeps only its
    // box (with a clear texel all round), a fifth fewer pixels to fill.
    if (shadow_image.tex.w >= 110 && shadow_image.tex.h >= 110) {
        shadow_image.tex.x += 6;
        shadow_image.tex.y += 11;
        shadow_image.tex.w = shadow_image.tex.h = 98;
        shadow_image.pivot_x -= 6;
        shadow_image.pivot_y -= 11;
    }

    body_images.clear();
    body_glow_images.clear();
    for (size_t i = 0; i < body_textures.size(); ++i) {
        body_images.push_back(std::make_unique<gfx::Image>());
        setImageCentred(*body_images.back(), body_textures[i]);
        body_glow_images.push_back(std::make_unique<gfx::Image>());
        setImageCentred(*body_glow_images.back(), body_glow_textures[i], gfx::Blend::add);
    }

    setImage(minimap_image, minimap_texture, 0, 0);
    minimap_image.alpha = 0.7f;
    minimap_image.visible = false;

    setImage(locator_image, locator_texture, 5, 5);
    locator_image.alpha = 0.5f;
    locator_image.visible = false;
    locator_image.x = locator_image.y = 31337357.0f;  // far off screen until its first update

    setImageCentred(boost_image, boost_texture);
    boost_image.setScale(0.4f);
    boost_image.alpha = 0.3f;

    setImage(joystick_base_image, joystick_base_texture, 84, 84);
    joystick_base_image.setScale(0.7f);
    joystick_base_image.alpha = 0.35f;
    setImage(joystick_knob_image, joystick_knob_texture, 64, 64);
    joystick_knob_image.setScale(0.375f);
    joystick_knob_image.alpha = 0.35f;

    setImageCentred(flip_image, flip_texture);
    flip_image.setScale(0.4f);
    flip_image.alpha = 0.21f;

    // The settings backdrop is the settings screen's first child.
    setImage(settings_backdrop_image, settings_backdrop_texture, 0, 0);
    settings_layer.addChildAt(&settings_backdrop_image, 0);

    setImage(spinner_image, spinner_texture, 85, 85);
    spinner_image.color = 0xbb80ff;
    spinner_image.setScale(0.75f);
    spinner_image.y = 66;
    spinner_image.visible = false;

    setImage(alert_image, alert_texture, 42, 42);
    alert_image.setScale(0.35f);
    alert_image.visible = false;
}
