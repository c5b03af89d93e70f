// Procedural art: every picture the game draws for itself, registered with
// the atlas in a fixed order, and the reusable images made from them.
#include <cmath>
#include <string>

#include "core/main.hpp"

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

void Main::makeArtTextures() {
    // 1. Settings backdrop.
    Picture sbg(32, 32);
    sbg.fillAll(0x201838);
    sbg_t = prepareTexture(std::move(sbg));
    sbg_t->inset = 4;

    // 2. Steering arrow: white with a black rim, in a soft dark halo.
    Picture arrow(84, 84);
    Matrix shift = Matrix::translate(10, 10);
    canvas::Path ap;
    ap.polygon(arrow_shape);
    arrow.fill(ap, canvas::Paint::color(0xffffff), shift);
    arrow.stroke(ap, canvas::Paint::color(0x000000), {9, canvas::Join::miter, 16, canvas::Cap::round}, shift);
    arrow.fill(ap, canvas::Paint::color(0xffffff), shift);
    arrow.glow(0x000000, 12, 1);
    arrow_t = prepareTexture(std::move(arrow));

    // 3. Login backdrop.
    lbg_t = prepareTexture(assetPicture("ImageLogin"));
    lbg_t->inset = 1;

    // 4. Arena border block.
    Picture border(64, 16);
    border.fillAll(0x440000);
    border_t = prepareTexture(std::move(border));
    border_t->inset = 2;

    // 5. Body shadow ring.
    ksmc_t = prepareTexture(shadowRing());

    // 6. Body and body glow pictures, per colour.
    size_t ncol = rrs.size();
    kmc_ts.clear();
    kmc_add_ts.clear();
    for (size_t i = 0; i < ncol; ++i) {
        Picture body = assetPicture("kmc_ts" + std::to_string(i));
        Picture glow(body.width() + 32, body.height() + 32);
        glow.blit(body, 16, 16);
        glow.blur(24, 3);
        kmc_ts.push_back(prepareTexture(std::move(body)));
        kmc_add_ts.push_back(prepareTexture(std::move(glow)));
    }

    // 7. Eye disc.
    eye_t = prepareTexture(disc(32, 16, 16, 16, 0xffffff));

    // 8. Background tile: one period plus 8 pixels of overlap, dimmed.
    Picture bg(bgw + 8, bgh + 8);
    bg.fillAll(0x080808);
    Picture bgsrc = assetPicture("ImageBgee");
    for (int oy = 0; oy <= 1; ++oy)
        for (int ox = 0; ox <= 1; ++ox) bg.draw(bgsrc, Matrix::translate(ox * bgw, oy * bgh), 1, false);
    bgsrc.release();
    bg.colorTransform(0.6, 0.6, 0.6, 1, 4, 4, 4, 0);
    bgp_t = prepareTexture(std::move(bg));
    bgp_t->inset = 1;

    // 9. Food and prey dots, per colour.
    per_color_imgs.clear();
    per_color_imgs.reserve(ncol);
    for (size_t i = 0; i < ncol; ++i) {
        PerColor pc;
        pc.cs = (static_cast<uint32_t>(rrs[i] & 255) << 16) | (static_cast<uint32_t>(ggs[i] & 255) << 8) |
                static_cast<uint32_t>(bbs[i] & 255);
        Picture food = disc(70, 35, 35, 11.5, pc.cs);
        food.glow(pc.cs, 12, 2);
        pc.textures.push_back(prepareTexture(std::move(food)));
        pc.fws.push_back(70);
        pc.fhs.push_back(70);
        pc.fw2s.push_back(35);
        pc.fh2s.push_back(35);
        Picture prey = disc(80, 40, 40, 14, pc.cs);
        prey.glow(pc.cs, 12, 2);
        pc.pr_textures.push_back(prepareTexture(std::move(prey)));
        pc.pr_fws.push_back(80);
        pc.pr_fhs.push_back(80);
        pc.pr_fw2s.push_back(40);
        pc.pr_fh2s.push_back(40);
        per_color_imgs.push_back(std::move(pc));
    }

    // 10. Minimap.
    minimap_t = prepareTexture(assetPicture("Minimap"));

    // 11. Boost button, redrawn into a fresh picture.
    Picture boost_src = assetPicture("ImageBoost");
    Picture boost(boost_src.width(), boost_src.height());
    boost.draw(boost_src, {}, 1, true);
    boost_t = prepareTexture(std::move(boost));

    // 12, 13. Joystick base and knob.
    Picture jbg = disc(168, 84, 84, 64, 0x808080);
    jbg.glow(0x000000, 14, 1);
    joystick_bg_t = prepareTexture(std::move(jbg));
    Picture jk = disc(128, 64, 64, 48, 0xffffff);
    jk.glow(0x000000, 14, 1);
    joystick_t = prepareTexture(std::move(jk));

    // 14. Flip icon, with a one-pixel transparent margin.
    flippa_t = prepareTextureFromClip(assetPicture("ImageFlip"), 1);

    // 15. Alert badge: a red disc with a white exclamation mark.
    Picture alert = disc(84, 42, 42, 30, 0xff3030);
    Matrix mark = Matrix::scale(0.8, 0.8).then(Matrix::translate(42, 42));
    alert.fillPolygon({{-11, -26}, {11, -26}, {6, 9}, {-6, 9}}, 0xffffff, 1, mark);
    alert.fillCircle(0, 21, 8, 0xffffff, 1, mark);
    alert.glow(0x000000, 14, 1);
    alert_t = prepareTexture(std::move(alert));

    // 16. Minimap locator.
    myloc_t = prepareTexture(disc(10, 5, 5, 3, 0xffffff));

    // 17. Connecting spinner.
    connect_spinner_t = prepareTexture(spinner());
}

void Main::makeArtImages() {
    setImage(arrow_ii, arrow_t, 1, 42);
    setImage(arrow_add_ii, arrow_t, 1, 42, gfx::Blend::add);

    for (PerColor& pc : per_color_imgs) {
        pc.imgs.clear();
        for (TextureHandle* t : pc.textures) {
            pc.imgs.push_back(std::make_unique<gfx::Image>());
            setImage(*pc.imgs.back(), t, 35, 35, gfx::Blend::add);
        }
        pc.pr_imgs.clear();
        for (TextureHandle* t : pc.pr_textures) {
            pc.pr_imgs.push_back(std::make_unique<gfx::Image>());
            setImage(*pc.pr_imgs.back(), t, 40, 40, gfx::Blend::add);
        }
    }

    // The login backdrop is the login screen's first child.
    setImage(lbg_ii, lbg_t, 0, 0);
    login_layer.addChildAt(&lbg_ii, 0);

    setImage(border_ii, border_t, 0, 6);
    setImage(eye_ii, eye_t, 16, 16);
    setImage(ksmc_ii, ksmc_t, 55, 55);
    // The ring is clear beyond 49 pixels of (55, 60): the quad keeps only its
    // box (with a clear texel all round), a fifth fewer pixels to fill.
    if (ksmc_ii.tex.w >= 110 && ksmc_ii.tex.h >= 110) {
        ksmc_ii.tex.x += 6;
        ksmc_ii.tex.y += 11;
        ksmc_ii.tex.w = ksmc_ii.tex.h = 98;
        ksmc_ii.pivot_x -= 6;
        ksmc_ii.pivot_y -= 11;
    }

    kmc_iis.clear();
    kmc_add_iis.clear();
    for (size_t i = 0; i < kmc_ts.size(); ++i) {
        kmc_iis.push_back(std::make_unique<gfx::Image>());
        setImageCentred(*kmc_iis.back(), kmc_ts[i]);
        kmc_add_iis.push_back(std::make_unique<gfx::Image>());
        setImageCentred(*kmc_add_iis.back(), kmc_add_ts[i], gfx::Blend::add);
    }

    setImage(minimap_ii, minimap_t, 0, 0);
    minimap_ii.alpha = 0.7f;
    minimap_ii.visible = false;

    setImage(myloc_ii, myloc_t, 5, 5);
    myloc_ii.alpha = 0.5f;
    myloc_ii.visible = false;
    myloc_ii.x = myloc_ii.y = 31337357.0f;  // far off screen until its first update

    setImageCentred(boost_ii, boost_t);
    boost_ii.setScale(0.4f);
    boost_ii.alpha = 0.3f;

    setImage(joystick_bg_ii, joystick_bg_t, 84, 84);
    joystick_bg_ii.setScale(0.7f);
    joystick_bg_ii.alpha = 0.35f;
    setImage(joystick_ii, joystick_t, 64, 64);
    joystick_ii.setScale(0.375f);
    joystick_ii.alpha = 0.35f;

    setImageCentred(flippa_ii, flippa_t);
    flippa_ii.setScale(0.4f);
    flippa_ii.alpha = 0.21f;

    // The settings backdrop is the settings screen's first child.
    setImage(sbg_ii, sbg_t, 0, 0);
    settings_layer.addChildAt(&sbg_ii, 0);

    setImage(connect_spinner_ii, connect_spinner_t, 85, 85);
    connect_spinner_ii.color = 0xbb80ff;
    connect_spinner_ii.setScale(0.75f);
    connect_spinner_ii.y = 66;
    connect_spinner_ii.visible = false;

    setImage(alert_ii, alert_t, 42, 42);
    alert_ii.setScale(0.35f);
    alert_ii.visible = false;
}
