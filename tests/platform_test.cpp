// The desktop platform: the store on disk under injected faults, the GL
// renderer's pixels on Mesa's software GL, the mapping of SDL input to
// touches, keys, text fields and lifecycle events, and HTTP on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/curl_http.hpp"
#include "platform/file_store.hpp"
#include "platform/sdl_platform.hpp"
#include "support/game_fixture.hpp"
#include "support/disk_faults.hpp"

namespace {

// ---- the store on disk ----------------------------------------------------------

TEST(FileStore, ValuesSurviveAReopen) {
    TempDir d;
    {
        auto s = openFileStore(d.path + "/sub/dir", "game");
        ASSERT_TRUE(s);
        s->set("best_score", "1234");
        s->set("nick", "a \"quoted\" name\n");
        EXPECT_TRUE(s->flush());
    }
    auto s = openFileStore(d.path + "/sub/dir", "game");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get("best_score"), "1234");
    EXPECT_EQ(s->get("nick"), "a \"quoted\" name\n");
    EXPECT_EQ(s->get("missing"), "");
}

TEST(FileStore, FailedFlushKeepsTheOldFileAndTheValues) {
    struct Case { const char* what; bool FaultOps::*fault; };
    for (Case c : {Case{"write fails", &FaultOps::fail_write}, Case{"write is torn", &FaultOps::torn_write},
                   Case{"rename fails", &FaultOps::fail_rename}}) {
        SCOPED_TRACE(c.what);
        TempDir d;
        auto ops = std::make_shared<FaultOps>();
        std::vector<std::string> logged;
        auto s = openFileStore(d.path, "game", ops, [&](const std::string& l) { logged.push_back(l); });
        ASSERT_TRUE(s);
        s->set("control_mode", "1");
        ASSERT_TRUE(s->flush());
        std::string good = slurp(d.path + "/game.json");

        (*ops).*c.fault = true;
        s->set("control_mode", "2");
        s->set("best_score", "99");
        EXPECT_FALSE(s->flush());
        EXPECT_FALSE(logged.empty());
        EXPECT_EQ(slurp(d.path + "/game.json"), good);      // never torn, never replaced
        EXPECT_FALSE(exists(d.path + "/game.json.tmp"));   // no half file left beside it
        EXPECT_EQ(s->get("control_mode"), "2");             // the values wait in memory
        EXPECT_EQ(openFileStore(d.path, "game")->get("control_mode"), "1");

        (*ops).*c.fault = false;
        EXPECT_TRUE(s->flush());
        auto again = openFileStore(d.path, "game");
        EXPECT_EQ(again->get("control_mode"), "2");
        EXPECT_EQ(again->get("best_score"), "99");
    }
}

TEST(FileStore, LeftoverTempFileFromACrashIsIgnored) {
    TempDir d;
    spit(d.path + "/game.json", "{\"best_score\":\"10\"}");
    spit(d.path + "/game.json.tmp", "{\"best_score\":\"99");  // the crash stopped here
    auto s = openFileStore(d.path, "game");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get("best_score"), "10");
    s->set("best_score", "11");
    EXPECT_TRUE(s->flush());
    EXPECT_EQ(openFileStore(d.path, "game")->get("best_score"), "11");
}

TEST(FileStore, UnusableFolderFailsToOpen) {
    TempDir d;
    spit(d.path + "/plainfile", "x");
    EXPECT_EQ(openFileStore(d.path + "/plainfile/sub", "game"), nullptr);  // a file where a folder should be
    EXPECT_EQ(openFileStore("", "game"), nullptr);
}

TEST(FileStore, ReadOnlyFolderIsReadAndEveryFlushFails) {
    TempDir d;
    spit(d.path + "/game.json", "{\"best_score\": \"10\"}");
    auto ops = std::make_shared<FaultOps>();
    ops->unwritable = true;
    ops->fail_write = true;
    std::vector<std::string> logged;
    auto s = openFileStore(d.path, "game", ops, [&](const std::string& l) { logged.push_back(l); });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get("best_score"), "10");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "store: " + d.path + " is read-only; settings will not be saved");
    s->set("best_score", "11");
    EXPECT_FALSE(s->flush());
    EXPECT_EQ(s->get("best_score"), "11");
    EXPECT_EQ(slurp(d.path + "/game.json"), "{\"best_score\": \"10\"}");
}

TEST(FileStore, DamagedFileGivesAnEmptyStore) {
    for (std::string text : {std::string(""), std::string("{"), std::string("[1,2]"), std::string("null"),
                             std::string("\x00\xff\xfe garbage", 12), std::string(3 << 20, '{')}) {
        TempDir d;
        spit(d.path + "/game.json", text);
        auto s = openFileStore(d.path, "game");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->get("best_score"), "");
        s->set("best_score", "5");
        EXPECT_TRUE(s->flush());
        EXPECT_EQ(openFileStore(d.path, "game")->get("best_score"), "5");
    }
    // Texts, and numbers as their text, are taken from a file that is otherwise sound.
    TempDir d;
    spit(d.path + "/game.json", "{\"a\":1,\"b\":\"two\",\"c\":[3],\"d\":null}");
    auto s = openFileStore(d.path, "game");
    EXPECT_EQ(s->get("a"), "1");
    EXPECT_EQ(s->get("b"), "two");
    EXPECT_EQ(s->get("c"), "");
}

// ---- the SDL platform and the GL renderer ------------------------------------------

// A hidden 128 x 96 window with a GL ES 2 context on the offscreen driver.
std::unique_ptr<SdlPlatform> makePlatform(int w = 128, int h = 96) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SdlOptions o;
    o.width = w;
    o.height = h;
    o.hidden = true;
    o.msaa = 0;
    o.seed = 7;
    o.seeded = true;
    o.data_dir = "/dev/null/kriddle";  // never a folder
    std::string err;
    auto p = SdlPlatform::create(o, err);
    if (p) p->clear_color = 0x000000;
    return p;
}

#define NEED_PLATFORM(p)                                                          \
    auto p = makePlatform();                                                      \
    if (!p) GTEST_SKIP() << "no GL ES 2 context on this machine: " << SDL_GetError()

struct Px { int r, g, b; };

Px pixel(const std::vector<uint8_t>& img, int w, int x, int y) {
    const uint8_t* p = &img[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2]};
}

void expectPx(const std::vector<uint8_t>& img, int w, int x, int y, Px want) {
    Px got = pixel(img, w, x, y);
    EXPECT_NEAR(got.r, want.r, 3) << "at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 3) << "at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 3) << "at " << x << "," << y;
}

// A w x h texture of one premultiplied colour.
void fill(gfx::Texture& t, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    t.w = w;
    t.h = h;
    t.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < t.rgba.size(); i += 4) {
        t.rgba[i] = r;
        t.rgba[i + 1] = g;
        t.rgba[i + 2] = b;
        t.rgba[i + 3] = a;
    }
}

// A 16 x 16 pixel tinted square of the white texture.
struct Square : gfx::Image {
    Square(gfx::Texture& white, float px, float py, uint32_t rgb, float a = 1, gfx::Blend b = gfx::Blend::normal) {
        tex = {&white, 0, 0, 4, 4};
        x = px;
        y = py;
        setScale(4);
        color = rgb;
        alpha = a;
        blend = b;
    }
};

TEST(GlRenderer, DrawsLayersImagesAndBatchesWithTheirBlendingAndOpacity) {
    NEED_PLATFORM(p);
    gfx::Texture white;
    fill(white, 4, 4, 255, 255, 255, 255);
    gfx::Layer& root = p->root();

    Square red(white, 0, 0, 0xff0000);
    Square blue(white, 16, 0, 0x0000ff);
    Square add_green(white, 16, 0, 0x00ff00, 1, gfx::Blend::add);
    gfx::Layer half;  // opacity multiplies down the tree: 0.5 x 0.5
    half.alpha = 0.5f;
    Square quarter_red(white, 32, 0, 0xff0000, 0.5f);
    gfx::Layer hidden;
    hidden.visible = false;
    Square never(white, 48, 0, 0xffffff);
    root.addChild(&red);
    root.addChild(&blue);
    root.addChild(&add_green);
    root.addChild(&half);
    half.addChild(&quarter_red);
    root.addChild(&hidden);
    hidden.addChild(&never);

    // A batch of two quads in a moved layer, then an additive batch over the first.
    gfx::Layer row2;
    row2.y = 16;
    gfx::Batch batch, add_batch;
    add_batch.blend = gfx::Blend::add;
    Square cyan(white, 0, 0, 0x00ffff), magenta(white, 16, 0, 0xff00ff), half_red(white, 0, 0, 0xff0000, 0.5f);
    batch.addImage(cyan);
    batch.addImage(magenta);
    add_batch.addImage(half_red);
    root.addChild(&row2);
    row2.addChild(&batch);
    row2.addChild(&add_batch);

    // Scale through nesting, and rotation clockwise on screen.
    gfx::Layer scaled;
    scaled.x = 32;
    scaled.y = 16;
    scaled.setScale(2);
    Square yellow(white, 0, 0, 0xffff00);
    yellow.setScale(2);  // 4 px x 2 x 2: covers 32..48 x 16..32
    root.addChild(&scaled);
    scaled.addChild(&yellow);
    gfx::Layer turned;
    turned.x = 56;
    turned.y = 40;
    turned.rotation = static_cast<float>(M_PI / 2);
    Square white_sq(white, 0, 0, 0xffffff);
    white_sq.setScale(2);  // 8 x 8 before turning: lands on x 48..56, y 40..48
    root.addChild(&turned);
    turned.addChild(&white_sq);

    p->drawFrame();
    std::vector<uint8_t> img;
    int w = 0, h = 0;
    ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 96);

    expectPx(img, w, 8, 8, {255, 0, 0});     // plain image, top row first
    expectPx(img, w, 24, 8, {0, 255, 255});  // additive green on blue
    expectPx(img, w, 40, 8, {64, 0, 0});     // 0.5 layer x 0.5 image over black
    expectPx(img, w, 56, 8, {0, 0, 0});      // hidden layer draws nothing
    expectPx(img, w, 8, 24, {128, 255, 255});  // additive batch at half opacity on cyan
    expectPx(img, w, 24, 24, {255, 0, 255});   // the batch's second quad
    expectPx(img, w, 33, 17, {255, 255, 0});   // scaled through the layer and the image
    expectPx(img, w, 46, 30, {255, 255, 0});
    expectPx(img, w, 50, 24, {0, 0, 0});
    expectPx(img, w, 40, 34, {0, 0, 0});
    root.removeChild(&scaled);
    p->drawFrame();
    ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    expectPx(img, w, 52, 44, {255, 255, 255});  // turned a quarter clockwise
    expectPx(img, w, 60, 44, {0, 0, 0});
    expectPx(img, w, 52, 36, {0, 0, 0});

    // One call per image and per batch: what gfx counts for the same tree.
    EXPECT_EQ(p->lastDrawCalls(), gfx::countDraws(root).draw_calls);
    EXPECT_EQ(p->lastDrawCalls(), 7u);
    for (gfx::Node* n : std::vector<gfx::Node*>(root.children)) root.removeChild(n);
}

TEST(GlRenderer, UploadsTexturesOnceAndAgainOnANewVersion) {
    NEED_PLATFORM(p);
    gfx::Texture t;
    fill(t, 4, 4, 0, 0, 255, 255);
    gfx::Texture kept;
    fill(kept, 4, 4, 0, 255, 0, 255);
    kept.keep_pixels = true;
    Square a(t, 0, 0, 0xffffff), b(kept, 16, 0, 0xffffff);
    p->root().addChild(&a);
    p->root().addChild(&b);

    size_t before = p->renderer().textureUploads();
    p->drawFrame();
    p->drawFrame();
    EXPECT_EQ(p->renderer().textureUploads(), before + 2);  // each once, not once a frame
    EXPECT_TRUE(t.rgba.empty());                             // pixels released after upload
    EXPECT_EQ(kept.rgba.size(), 64u);                        // unless asked to keep them
    EXPECT_NE(t.gl_id, 0u);
    EXPECT_EQ(t.uploaded_version, t.version);

    fill(t, 4, 4, 255, 0, 0, 255);
    t.version++;
    p->drawFrame();
    EXPECT_EQ(p->renderer().textureUploads(), before + 3);
    std::vector<uint8_t> img;
    int w, h;
    ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    expectPx(img, w, 8, 8, {255, 0, 0});
    expectPx(img, w, 24, 8, {0, 255, 0});

    // A texture with no pixels yet draws nothing rather than garbage.
    gfx::Texture empty;
    Square c(empty, 32, 0, 0xffffff);
    p->root().addChild(&c);
    p->drawFrame();
    ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    expectPx(img, w, 40, 8, {0, 0, 0});
    p->root().removeChild(&a);
    p->root().removeChild(&b);
    p->root().removeChild(&c);
}

// A batch's vertices go to the GPU when it changed and not otherwise; its
// picture follows every change. An opaque batch replaces what is under it
// (no blending) unless it is drawn at an opacity that lets what is under it
// show by half a level or more.
TEST(GlRenderer, BatchesSentOnlyWhenChangedAndOpaqueOnesReplacePixels) {
    NEED_PLATFORM(p);
    gfx::Texture white;
    fill(white, 4, 4, 255, 255, 255, 255);
    gfx::Texture half_red;  // premultiplied red at alpha 0.5
    fill(half_red, 4, 4, 128, 0, 0, 128);
    Square under(white, 0, 0, 0x0000ff), under2(white, 16, 0, 0x0000ff);
    Square red(white, 0, 0, 0xff0000), green(white, 16, 0, 0x00ff00), translucent(half_red, 16, 0, 0xffffff);
    gfx::Batch batch, cover;
    batch.addImage(red);
    p->root().addChild(&under);
    p->root().addChild(&under2);
    p->root().addChild(&batch);
    p->root().addChild(&cover);
    const size_t quad_bytes = 4 * sizeof(gfx::Vertex);
    GlRenderer& gl = p->renderer();

    std::vector<uint8_t> img;
    int w = 0, h = 0;
    size_t b0 = gl.vertexBytesUploaded();
    p->drawFrame();
    size_t b1 = gl.vertexBytesUploaded();
    EXPECT_EQ(b1 - b0, 2 * quad_bytes + quad_bytes);  // the two images, then the batch's first sending
    p->drawFrame();
    EXPECT_EQ(gl.vertexBytesUploaded() - b1, 2 * quad_bytes);  // unchanged batch: only the images
    ASSERT_TRUE(gl.readPixels(img, w, h));
    expectPx(img, w, 8, 8, {255, 0, 0});

    // Changed: a second quad, sent with the first.
    batch.addImage(green);
    size_t b2 = gl.vertexBytesUploaded();
    p->drawFrame();
    EXPECT_EQ(gl.vertexBytesUploaded() - b2, 2 * quad_bytes + 2 * quad_bytes);
    ASSERT_TRUE(gl.readPixels(img, w, h));
    expectPx(img, w, 24, 8, {0, 255, 0});
    // Emptied and refilled with other quads: the new ones are drawn.
    batch.reset();
    batch.addImage(green);
    p->drawFrame();
    ASSERT_TRUE(gl.readPixels(img, w, h));
    expectPx(img, w, 8, 8, {0, 0, 255});  // only the blue image under it now
    expectPx(img, w, 24, 8, {0, 255, 0});

    // Half-transparent quads: blended over blue normally, written as they
    // are when the batch is opaque, blended again at part opacity.
    cover.addImage(translucent);
    p->drawFrame();
    ASSERT_TRUE(gl.readPixels(img, w, h));
    expectPx(img, w, 24, 8, {128, 128, 0});  // 128 + 0.5 x 0 red, 0.5 x 255 green
    cover.opaque = true;
    p->drawFrame();
    ASSERT_TRUE(gl.readPixels(img, w, h));
    expectPx(img, w, 24, 8, {128, 0, 0});
    // At 0.999 what is under would add under half a level (255 x 0.001):
    // still written as it is; at 0.99 (2.55 levels) blended: 0.99 x 128 red,
    // 255 x (1 - 0.99 x 0.5) green.
    cover.alpha = 0.999f;
    p->drawFrame();
    ASSERT_TRUE(gl.readPixels(img, w, h));
    expectPx(img, w, 24, 8, {128, 0, 0});
    cover.alpha = 0.99f;
    p->drawFrame();
    ASSERT_TRUE(gl.readPixels(img, w, h));
    expectPx(img, w, 24, 8, {127, 129, 0});
    for (gfx::Node* n : std::vector<gfx::Node*>(p->root().children)) p->root().removeChild(n);
}

// What the renderer holds on the GL side: each texture it uploaded until
// released (a mipmapped one's levels a third more than level 0), the stream
// buffer, and one buffer per batch drawn lately, which goes once the batch
// is gone.
TEST(GlRenderer, HeldTexturesAndBuffersFollowWhatIsDrawnAndReleased) {
    NEED_PLATFORM(p);
    GlRenderer& gl = p->renderer();
    GlRenderer::Held h = gl.held();
    EXPECT_EQ(h.textures, 0u);
    EXPECT_EQ(h.buffers, 1u);  // the stream buffer, empty
    EXPECT_EQ(h.buffer_bytes, 0u);

    gfx::Texture flat, mipped;
    fill(flat, 4, 4, 255, 255, 255, 255);
    flat.mipmaps = false;
    fill(mipped, 8, 8, 0, 255, 0, 255);
    Square a(flat, 0, 0, 0xff0000);
    gfx::Image b(gfx::SubTexture{&mipped, 0, 0, 8, 8});
    b.x = 32;
    b.setScale(2);
    p->root().addChild(&a);
    p->root().addChild(&b);
    p->drawFrame();
    h = gl.held();
    EXPECT_EQ(h.textures, 2u);
    EXPECT_EQ(h.texture_bytes, 64u + 256u + 85u);
    EXPECT_EQ(h.buffer_bytes, 80u);  // the stream buffer holds one quad
    // Drawn again, and re-uploaded at a new version: nothing more held.
    mipped.version++;
    fill(mipped, 8, 8, 0, 0, 255, 255);
    p->drawFrame();
    p->drawFrame();
    EXPECT_EQ(gl.held().textures, 2u);
    EXPECT_EQ(gl.held().texture_bytes, 64u + 256u + 85u);
    p->root().removeChild(&b);
    gl.releaseTexture(mipped);
    EXPECT_EQ(gl.held().textures, 1u);
    EXPECT_EQ(gl.held().texture_bytes, 64u);

    // A batch growing by a quad a frame to 300 quads, then down to 10:
    // one buffer all along, holding what was sent last (80 bytes a quad),
    // its last quad drawn each time.
    gfx::Batch batch;
    p->root().addChild(&batch);
    std::vector<uint8_t> img;
    int w = 0, h_px = 0;
    for (int n = 1; n <= 300; ++n) {
        batch.reset();
        for (int q = 0; q < n; ++q) {
            Square s(flat, static_cast<float>(q == n - 1 ? 64 : 200), 0, q == n - 1 ? 0x00ff00 : 0x0000ff);
            batch.addImage(s);
        }
        p->drawFrame();
        if (n == 1 || n == 300) {
            h = gl.held();
            EXPECT_EQ(h.buffers, 2u) << n;
            EXPECT_EQ(h.buffer_bytes, 80u + 80u * static_cast<size_t>(n)) << n;
            ASSERT_TRUE(gl.readPixels(img, w, h_px));
            expectPx(img, w, 72, 8, {0, 255, 0});
        }
    }
    batch.reset();
    for (int q = 0; q < 10; ++q) batch.addImage(Square(flat, 64, 0, 0xffff00));
    p->drawFrame();
    EXPECT_EQ(gl.held().buffers, 2u);
    EXPECT_EQ(gl.held().buffer_bytes, 80u + 800u);
    ASSERT_TRUE(gl.readPixels(img, w, h_px));
    expectPx(img, w, 72, 8, {255, 255, 0});

    // Out of the picture: its buffer goes within a few hundred frames.
    p->root().removeChild(&batch);
    for (int i = 0; i < 400; ++i) p->drawFrame();
    EXPECT_EQ(gl.held().buffers, 1u);
    EXPECT_EQ(gl.held().buffer_bytes, 80u);
    for (gfx::Node* n : std::vector<gfx::Node*>(p->root().children)) p->root().removeChild(n);
}

TEST(GlRenderer, MipmapsAverageAShrunkTexture) {
    NEED_PLATFORM(p);
    // 64 x 64 checker of 4-pixel blocks, drawn eight times smaller.
    auto checker = [](gfx::Texture& t, bool mips) {
        t.w = t.h = 64;
        t.mipmaps = mips;
        t.rgba.resize(64 * 64 * 4);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t v = ((x / 4 + y / 4) % 2) ? 255 : 0;
                for (int k = 0; k < 4; ++k) t.rgba[(y * 64 + x) * 4 + k] = k == 3 ? 255 : v;
            }
    };
    gfx::Texture with, without;
    checker(with, true);
    checker(without, false);
    gfx::Image a(gfx::SubTexture{&with, 0, 0, 64, 64}), b(gfx::SubTexture{&without, 0, 0, 64, 64});
    // A quarter pixel off, so that plain linear sampling lands inside blocks.
    a.setScale(0.125f);
    b.setScale(0.125f);
    a.x = a.y = b.y = 0.25f;
    b.x = 16.25f;
    p->root().addChild(&a);
    p->root().addChild(&b);
    p->drawFrame();
    std::vector<uint8_t> img;
    int w, h;
    ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    int extreme_with = 0, extreme_without = 0;
    for (int y = 1; y < 7; ++y)
        for (int x = 1; x < 7; ++x) {
            int g1 = pixel(img, w, x, y).g, g2 = pixel(img, w, 16 + x, y).g;
            EXPECT_NEAR(g1, 128, 40) << x << "," << y;
            if (g1 < 40 || g1 > 215) ++extreme_with;
            if (g2 < 40 || g2 > 215) ++extreme_without;
        }
    EXPECT_EQ(extreme_with, 0);
    EXPECT_GT(extreme_without, 0);  // without mipmaps single texels show through
    p->root().removeChild(&a);
    p->root().removeChild(&b);
}

// Mip levels are used from half a level of shrinking up: a one-pixel checker
// drawn 1.8 times smaller reads level 1 (every pixel a grey near 128), and
// the same checker drawn 1.1 times smaller reads level 0, where single
// texels, near black or white, show through in a beat pattern.
TEST(GlRenderer, MipLevelFollowsTheShrinkOfEachDraw) {
    NEED_PLATFORM(p);
    gfx::Texture t;
    t.w = t.h = 64;
    t.rgba.resize(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 4; ++k) t.rgba[(y * 64 + x) * 4 + k] = k == 3 || (x + y) % 2 ? 255 : 0;
    gfx::Image half(gfx::SubTexture{&t, 0, 0, 64, 64}), slight(gfx::SubTexture{&t, 0, 0, 64, 64});
    half.setScale(1 / 1.8f);
    slight.setScale(1 / 1.1f);
    slight.x = 40;
    for (int frame = 0; frame < 2; ++frame) {  // in either order
        p->root().addChild(frame == 0 ? &half : &slight);
        p->root().addChild(frame == 0 ? &slight : &half);
        p->drawFrame();
        std::vector<uint8_t> img;
        int w, h;
        ASSERT_TRUE(p->renderer().readPixels(img, w, h));
        int grey = 0, extreme = 0;
        for (int y = 4; y < 28; ++y)
            for (int x = 4; x < 28; ++x) {
                int g = pixel(img, w, x, y).g;
                grey += std::abs(g - 128) < 40;
                int s = pixel(img, w, 40 + x, y).g;
                extreme += s < 60 || s > 195;
            }
        EXPECT_EQ(grey, 24 * 24) << frame;
        EXPECT_GT(extreme, 20) << frame;
        p->root().removeChild(&half);
        p->root().removeChild(&slight);
    }
}

// A 64 x 64 mipmapped texture of fine detail: a one-pixel checker over a
// gradient, so any change of level or filter shows in the pixels.
void detailTexture(gfx::Texture& t) {
    t.w = t.h = 64;
    t.rgba.resize(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* q = &t.rgba[static_cast<size_t>(y * 64 + x) * 4];
            q[0] = static_cast<uint8_t>((x + y) % 2 ? 255 : 4 * x);
            q[1] = static_cast<uint8_t>(4 * y);
            q[2] = static_cast<uint8_t>((x / 3 + y / 5) % 2 ? 200 : 30);
            q[3] = 255;
        }
}

std::vector<uint8_t> framePixels(SdlPlatform& p) {
    p.drawFrame();
    std::vector<uint8_t> img;
    int w = 0, h = 0;
    EXPECT_TRUE(p.renderer().readPixels(img, w, h));
    return img;
}

// With the mip filter each pixel reads the level nearest its shrink: level 0
// while log2 of the shrink is under half a level (more than 0.707 pixels per
// texel). From 0.75 pixels per texel up (turned or not) the renderer draws
// with plain GL_LINEAR instead, and the picture is the one the mip filter
// gives; below that the mip filter stays.
TEST(GlRenderer, DrawsThatReadLevelZeroSkipTheMipFilterWithTheSamePicture) {
    NEED_PLATFORM(p);
    gfx::Texture t;
    detailTexture(t);
    struct Case { float scale, turn; bool plain; };
    for (Case c : {Case{2.0f, 0, true}, Case{1.0f, 0, true}, Case{1.0f, 0.785f, true}, Case{0.8f, 0.5f, true},
                   Case{0.76f, 0, true}, Case{0.74f, 0, false}, Case{0.65f, 0.3f, false}, Case{0.4f, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.scale) + " turned " + std::to_string(c.turn));
        gfx::Image img(gfx::SubTexture{&t, 0, 0, 64, 64});
        img.alignPivotCenter();
        img.x = 64.3f;
        img.y = 48.6f;
        img.setScale(c.scale);
        img.rotation = c.turn;
        p->root().addChild(&img);
        p->renderer().setLevel0Filter(true);
        std::vector<uint8_t> chosen = framePixels(*p);
        EXPECT_EQ(t.gl_mip_filter, !c.plain);
        p->renderer().setLevel0Filter(false);
        std::vector<uint8_t> mip = framePixels(*p);
        EXPECT_TRUE(t.gl_mip_filter);
        EXPECT_TRUE(chosen == mip);
        p->root().removeChild(&img);
    }
    p->renderer().setLevel0Filter(true);
}

// A batch is drawn in pieces around each run of 32 or more quads that read
// level 0 (those without the mip filter), or whole without it when all of its
// quads do; the picture is the one a single mipmapped draw gives.
TEST(GlRenderer, BatchRunsThatReadLevelZeroAreDrawnApartWithTheSamePicture) {
    NEED_PLATFORM(p);
    gfx::Texture t;
    detailTexture(t);
    struct Run { int quads; float scale; };
    struct Case { std::vector<Run> runs; float batch_scale; size_t draws; bool mips_last; };
    const Case cases[] = {
        {{{40, 1}, {4, 0.3f}, {40, 1}}, 1, 3, false},  // plain, mipmapped, plain
        {{{10, 1}, {4, 0.3f}, {10, 1}}, 1, 1, true},   // runs too short to draw apart
        {{{4, 0.3f}, {32, 2}}, 1, 2, false},           // exactly 32 after a shrunk start
        {{{4, 0.3f}, {31, 2}}, 1, 1, true},
        {{{20, 1}}, 1, 1, false},                      // all of it reads level 0: one plain draw
        {{{40, 1}, {4, 0.3f}, {40, 1}}, 0.5f, 1, true},  // the batch's own scale shrinks them all
        {{{40, 1.6f}, {4, 0.3f}}, 0.5f, 2, true},        // 1.6 x 0.5 = 0.8 still plain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case of " + std::to_string(c.runs.size()) + " runs at " + std::to_string(c.batch_scale));
        gfx::Batch b;
        b.setScale(c.batch_scale);
        int i = 0;
        for (const Run& r : c.runs)
            for (int k = 0; k < r.quads; ++k, ++i) {
                gfx::Image img(gfx::SubTexture{&t, 0, 0, 16, 16});
                img.x = static_cast<float>((i * 13) % 100) / c.batch_scale;
                img.y = static_cast<float>((i * 7) % 70) / c.batch_scale;
                img.rotation = 0.1f * static_cast<float>(i);
                img.setScale(r.scale);
                b.addImage(img);
            }
        p->root().addChild(&b);
        p->renderer().setLevel0Filter(true);
        std::vector<uint8_t> chosen = framePixels(*p);
        EXPECT_EQ(p->lastDrawCalls(), c.draws);
        EXPECT_EQ(t.gl_mip_filter, c.mips_last);
        p->renderer().setLevel0Filter(false);
        std::vector<uint8_t> mip = framePixels(*p);
        EXPECT_EQ(p->lastDrawCalls(), 1u);
        EXPECT_TRUE(chosen == mip);
        p->root().removeChild(&b);
    }
    p->renderer().setLevel0Filter(true);
}

// The opaque middle of a picture: grown from the centre texel row by row
// towards the wider side, then drawn in by the margin.
TEST(Gfx, OpaqueCoreIsTheWidestOpaqueBoxAroundTheCentre) {
    struct Box { int x0, y0, x1, y1; };
    auto picture = [](int w, int h, const std::vector<Box>& opaque) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
        for (const Box& b : opaque)
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                    for (int k = 0; k < 4; ++k) px[(static_cast<size_t>(y) * w + x) * 4 + k] = 255;
        return px;
    };
    struct Case { const char* what; int w, h; std::vector<Box> opaque; int margin; Box want; };
    const Case cases[] = {
        {"one box", 40, 30, {{5, 4, 35, 26}}, 2, {7, 6, 33, 24}},
        {"all opaque", 10, 10, {{0, 0, 10, 10}}, 1, {1, 1, 9, 9}},
        // A cross: the bar 40 x 6 (240 texels) beats the one 6 x 30 (180).
        {"cross", 40, 30, {{0, 12, 40, 18}, {17, 0, 23, 30}}, 0, {0, 12, 40, 18}},
        {"clear centre", 40, 30, {{0, 0, 15, 30}, {25, 0, 40, 30}}, 0, {0, 0, 0, 0}},
        {"margin eats it", 40, 30, {{18, 13, 22, 17}}, 2, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> px = picture(c.w, c.h, c.opaque);
        gfx::TexelRect r = gfx::opaqueCore(c.w, c.h, px.data(), c.margin);
        if (c.want.x1 <= c.want.x0) {
            EXPECT_LE(r.x1, r.x0);
            continue;
        }
        EXPECT_EQ(r.x0, c.want.x0);
        EXPECT_EQ(r.y0, c.want.y0);
        EXPECT_EQ(r.x1, c.want.x1);
        EXPECT_EQ(r.y1, c.want.y1);
    }
}

// A panel of its own (opaque middle, half-clear rim, clear corners) over a
// detailed background, drawn upright: its opaque middle goes without blending
// in a draw of its own, the frame around it blended, and the picture is the
// one a single blended quad gives. Turned (where the pieces' texture
// coordinates could round apart by a level) or at part opacity it is one
// blended quad.
TEST(GlRenderer, OpaqueMiddleOfAPanelDrawnApartWithTheSamePicture) {
    NEED_PLATFORM(p);
    gfx::Texture bg;
    detailTexture(bg);
    gfx::Texture panel;
    panel.w = 120;
    panel.h = 90;
    panel.mipmaps = false;
    panel.keep_pixels = true;
    panel.rgba.assign(static_cast<size_t>(120 * 90 * 4), 0);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            int edge = std::min({x, y, 119 - x, 89 - y});
            bool corner = std::min(x, 119 - x) < 12 && std::min(y, 89 - y) < 12;
            uint8_t a = corner ? 0 : edge < 3 ? 128 : 255;
            uint8_t* q = &panel.rgba[static_cast<size_t>(y * 120 + x) * 4];
            q[0] = static_cast<uint8_t>(x * a / 255);
            q[1] = static_cast<uint8_t>(((x / 7 + y / 5) % 2 ? 90 : 200) * a / 255);
            q[2] = static_cast<uint8_t>(2 * y * a / 255);
            q[3] = a;
        }
    gfx::Image under(gfx::SubTexture{&bg, 0, 0, 64, 64});
    under.setScale(2);
    gfx::Image img(gfx::SubTexture{&panel, 0, 0, 120, 90});
    img.alignPivotCenter();
    img.x = 64.3f;
    img.y = 48.2f;
    p->root().addChild(&under);
    p->root().addChild(&img);
    struct Case { float scale, turn, alpha; size_t draws; };
    for (Case c : {Case{0.75f, 0, 1, 3}, Case{1.5f, 0, 1, 3}, Case{1, 0.3f, 1, 2}, Case{0.9f, 0, 0.9f, 2}}) {
        SCOPED_TRACE(std::to_string(c.scale) + " turned " + std::to_string(c.turn) + " at " + std::to_string(c.alpha));
        img.setScale(c.scale);
        img.rotation = c.turn;
        img.alpha = c.alpha;
        p->renderer().setOpaqueCores(true);
        std::vector<uint8_t> apart = framePixels(*p);
        EXPECT_EQ(p->lastDrawCalls(), c.draws);
        p->renderer().setOpaqueCores(false);
        std::vector<uint8_t> whole = framePixels(*p);
        EXPECT_EQ(p->lastDrawCalls(), 2u);
        EXPECT_TRUE(apart == whole);
    }
    // The middle found: grown from the centre, rows 12-77 are opaque over
    // columns 3-116 ((114 - 4) x (66 - 4) = 6820 texels inside the margin),
    // rows 3-86 over columns 12-107 ((96 - 4) x (84 - 4) = 7360): the
    // taller box, less two texels each side.
    EXPECT_EQ(panel.core_x0, 14);
    EXPECT_EQ(panel.core_y0, 5);
    EXPECT_EQ(panel.core_x1, 106);
    EXPECT_EQ(panel.core_y1, 85);
    p->renderer().setOpaqueCores(true);
    p->root().removeChild(&under);
    p->root().removeChild(&img);
}

// ---- input --------------------------------------------------------------------------

struct Rec {
    std::vector<std::string> log;
    void attach(Platform& p) {
        auto touch = [this](const char* kind) {
            return [this, kind](int64_t id, double x, double y) {
                log.push_back(std::string(kind) + " " + std::to_string(id) + " " +
                              std::to_string(static_cast<int>(std::lround(x))) + "," +
                              std::to_string(static_cast<int>(std::lround(y))));
            };
        };
        p.events.touch_begin = touch("begin");
        p.events.touch_move = touch("move");
        p.events.touch_end = touch("end");
        p.events.key = [this](int k, bool down) { log.push_back("key " + std::to_string(k) + (down ? " down" : " up")); };
        p.events.activate = [this] { log.push_back("activate"); };
        p.events.deactivate = [this] { log.push_back("deactivate"); };
        p.events.resized = [this] { log.push_back("resized"); };
        p.events.pointer = [this](double x, double y) {
            log.push_back("pointer " + std::to_string(static_cast<int>(std::lround(x))) + "," +
                          std::to_string(static_cast<int>(std::lround(y))));
        };
    }
};

void pushMouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.which = which;
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = button;
        e.button.which = which;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    }
    SDL_PushEvent(&e);
}

void pushFinger(Uint32 type, SDL_TouchID touch, SDL_FingerID finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = touch;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    SDL_PushEvent(&e);
}

void pushKey(Uint32 type, SDL_Keycode k, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

void pushText(const char* s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, s, sizeof e.text.text);
    SDL_PushEvent(&e);
}

void pushWindow(Uint8 ev) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = ev;
    SDL_PushEvent(&e);
}

using Log = std::vector<std::string>;

TEST(SdlWindow, FirstWindowFitsTheUsableAreaAt16By9) {
    struct Case { int uw, uh, top, left, bottom, right, w, h; };
    for (Case c : {Case{1920, 1040, 30, 1, 1, 1, 1280, 720},    // room to spare
                   Case{1280, 720, 0, 0, 0, 0, 1280, 720},      // exactly, undecorated
                   Case{1280, 696, 28, 0, 0, 0, 1188, 668},     // a 720p screen with a panel and a title bar: 668 * 16 / 9 = 1187.6
                   Case{1024, 768, 24, 2, 2, 2, 1019, 573},     // width-bound: 1020 * 9 / 16 = 573.75, 573 * 16 / 9 = 1018.7
                   Case{1280, 700, 0, 0, 0, 0, 1244, 700},      // no window manager: 700 * 16 / 9 = 1244.4
                   Case{640, 400, 0, 0, 0, 0, 640, 360}}) {
        int w = 0, h = 0;
        SdlPlatform::fitWindow(c.uw, c.uh, c.top, c.left, c.bottom, c.right, 1280, 720, w, h);
        EXPECT_EQ(w, c.w) << c.uw << "x" << c.uh;
        EXPECT_EQ(h, c.h) << c.uw << "x" << c.uh;
        EXPECT_LE(w + c.left + c.right, c.uw);
        EXPECT_LE(h + c.top + c.bottom, c.uh);
    }
}

TEST(SdlWindow, TheGameGivesTheWindowItsIcon) {
    GameFixture g;
    EXPECT_EQ(g.fp.icon_w, 64);
    EXPECT_EQ(g.fp.icon_h, 64);
    NEED_PLATFORM(p);
    EXPECT_FALSE(p->hasIcon());
    std::vector<uint8_t> px(16 * 16 * 4, 128);
    p->setWindowIcon(16, 16, px);
    EXPECT_TRUE(p->hasIcon());
}

TEST(SdlInput, MouseAndFingersAreTouchesWithTheirOwnIds) {
    NEED_PLATFORM(p);
    p->pumpEvents();
    Rec r;
    r.attach(*p);
    pushMouse(SDL_MOUSEMOTION, 5, 5);                       // no press: only the pointer
    pushMouse(SDL_MOUSEBUTTONDOWN, 32, 24);
    pushMouse(SDL_MOUSEMOTION, 40, 30);
    pushFinger(SDL_FINGERDOWN, 7, 100, 0.5f, 0.25f);
    pushFinger(SDL_FINGERDOWN, 7, 101, 0.25f, 0.5f);
    pushFinger(SDL_FINGERMOTION, 7, 100, 0.75f, 0.25f);
    pushFinger(SDL_FINGERUP, 7, 100, 0.75f, 0.5f);
    pushMouse(SDL_MOUSEBUTTONDOWN, 1, 1, SDL_BUTTON_RIGHT);  // other buttons are not touches
    pushMouse(SDL_MOUSEBUTTONUP, 44, 32);
    pushFinger(SDL_FINGERUP, 7, 101, 0.25f, 0.5f);
    // The same press echoed by SDL as the other kind is never taken twice.
    pushMouse(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID);
    pushFinger(SDL_FINGERDOWN, SDL_MOUSE_TOUCHID, 0, 0.1f, 0.1f);
    pushFinger(SDL_FINGERMOTION, 7, 555, 0.1f, 0.1f);         // never went down
    p->pumpEvents();
    EXPECT_EQ(r.log, (Log{"pointer 5,5", "begin 1 32,24", "pointer 40,30", "move 1 40,30", "begin 2 64,24", "begin 3 32,48", "move 2 96,24",
                          "end 2 96,48", "end 1 44,32", "end 3 32,48"}));
}

TEST(SdlInput, KeysMapOntoTheGameKeys) {
    NEED_PLATFORM(p);
    p->pumpEvents();
    Rec r;
    r.attach(*p);
    pushKey(SDL_KEYDOWN, SDLK_SPACE);
    pushKey(SDL_KEYDOWN, SDLK_SPACE, 0, 1);  // auto-repeat is not a new press
    pushKey(SDL_KEYUP, SDLK_SPACE);
    pushKey(SDL_KEYDOWN, SDLK_ESCAPE);
    pushKey(SDL_KEYDOWN, SDLK_q);            // not a game key
    // Two keys of one game key: the game hears the first press and the last release.
    pushKey(SDL_KEYDOWN, SDLK_UP);
    pushKey(SDL_KEYDOWN, SDLK_w);
    pushKey(SDL_KEYUP, SDLK_UP);
    pushKey(SDL_KEYUP, SDLK_w);
    pushKey(SDL_KEYDOWN, SDLK_a);
    pushKey(SDL_KEYDOWN, SDLK_RIGHT);
    pushKey(SDL_KEYDOWN, SDLK_m);
    p->pumpEvents();
    EXPECT_EQ(r.log, (Log{"key 1 down", "key 1 up", "key 3 down", "key 7 down", "key 7 up", "key 4 down",
                          "key 5 down", "key 8 down"}));
}

TEST(SdlInput, GameControllerStickAndBoost) {
    NEED_PLATFORM(p);
    p->pumpEvents();
    // The hidden window never has the focus; controllers count anyway here.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    if (index < 0) GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();
    p->pumpEvents();  // the controller arrives and is opened
    SDL_Joystick* js = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(js, nullptr);
    Rec r;
    r.attach(*p);
    p->events.stick = [&](double x, double y) {
        r.log.push_back("stick " + std::to_string(std::lround(x * 100)) + "," + std::to_string(std::lround(y * 100)));
    };
    auto axis = [&](int a, Sint16 v) {
        SDL_JoystickSetVirtualAxis(js, a, v);
        SDL_JoystickUpdate();
        p->pumpEvents();
    };
    auto button = [&](int b, bool down) {
        SDL_JoystickSetVirtualButton(js, b, down ? SDL_PRESSED : SDL_RELEASED);
        SDL_JoystickUpdate();
        p->pumpEvents();
    };
    axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -16384);
    button(SDL_CONTROLLER_BUTTON_A, true);
    // A trigger is a second holder: no new press, and the boost lasts
    // until both let go. (A virtual trigger axis rests at its minimum.)
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
    button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(r.log, (Log{"stick 100,0", "stick 100,-50", "key 6 down"}));
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    EXPECT_EQ(r.log.back(), "key 6 up");
    // Unplugged: the stick is let go.
    button(SDL_CONTROLLER_BUTTON_A, true);
    SDL_JoystickDetachVirtual(index);
    p->pumpEvents();
    EXPECT_EQ(r.log.back(), "stick 0,0");
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "key 6 up"), 2);
}

TEST(SdlInput, FocusAndMinimiseActivateAndDeactivateOnce) {
    NEED_PLATFORM(p);
    p->pumpEvents();
    Rec r;
    r.attach(*p);
    // Another window taking the focus leaves the game running; the keys
    // held then are let go, since their releases go elsewhere.
    pushKey(SDL_KEYDOWN, SDLK_LEFT);
    pushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    p->pumpEvents();
    EXPECT_EQ(r.log, (Log{"key 4 down", "key 4 up"}));
    EXPECT_TRUE(p->active());
    r.log.clear();
    pushWindow(SDL_WINDOWEVENT_MINIMIZED);
    pushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);  // still minimised
    pushWindow(SDL_WINDOWEVENT_RESTORED);
    SDL_Event bg{};
    bg.type = SDL_APP_WILLENTERBACKGROUND;
    SDL_PushEvent(&bg);
    bg.type = SDL_APP_DIDENTERFOREGROUND;
    SDL_PushEvent(&bg);
    p->pumpEvents();
    EXPECT_EQ(r.log, (Log{"deactivate", "activate", "deactivate", "activate"}));
}

TEST(SdlInput, ResizeAndF11ChangeTheStage) {
    NEED_PLATFORM(p);
    p->pumpEvents();
    Rec r;
    r.attach(*p);
    SDL_SetWindowSize(p->window(), 200, 150);
    p->pumpEvents();
    EXPECT_EQ(r.log, Log{"resized"});
    EXPECT_EQ(p->stageWidth(), 200);
    EXPECT_EQ(p->stageHeight(), 150);
    EXPECT_FALSE(p->fullScreen());
    pushKey(SDL_KEYDOWN, SDLK_F11);
    pushKey(SDL_KEYUP, SDLK_F11);
    p->pumpEvents();
    EXPECT_TRUE(p->fullScreen());
    pushKey(SDL_KEYDOWN, SDLK_F11);
    p->pumpEvents();
    EXPECT_FALSE(p->fullScreen());
    for (const std::string& s : r.log) EXPECT_EQ(s.rfind("key", 0), std::string::npos) << s;  // F11 is the window's

    // With no window manager a new size may come with no window event: the
    // loop follows the drawable size all the same.
    r.log.clear();
    SDL_SetWindowSize(p->window(), 240, 180);
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
    p->iterate();
    EXPECT_EQ(r.log, Log{"resized"});
    EXPECT_EQ(p->stageWidth(), 240);
    EXPECT_EQ(p->stageHeight(), 180);
}

TEST(SdlInput, TextFieldTakesItsPressesAndFilteredText) {
    NEED_PLATFORM(p);
    p->pumpEvents();
    Rec r;
    r.attach(*p);
    TextField f;
    f.x = 10;
    f.y = 10;
    f.width = 50;
    f.height = 20;
    f.visible = true;
    f.max_chars = 6;
    Log cb;
    f.on_focus_in = [&] { cb.push_back("in"); };
    f.on_focus_out = [&] { cb.push_back("out"); };
    f.on_change = [&] { cb.push_back("change " + f.text); };
    f.on_enter = [&] { cb.push_back("enter " + f.text); };
    p->addTextField(&f);

    pushKey(SDL_KEYDOWN, SDLK_SPACE);         // a boost held before the field takes the keys
    pushMouse(SDL_MOUSEBUTTONDOWN, 20, 15);   // on the field
    pushMouse(SDL_MOUSEMOTION, 80, 80);       // the pointer moves, and no touch with it
    pushMouse(SDL_MOUSEBUTTONUP, 80, 80);
    pushFinger(SDL_FINGERDOWN, 3, 9, 0.2f, 0.2f);  // (25.6, 19.2): on the field too
    pushFinger(SDL_FINGERUP, 3, 9, 0.2f, 0.2f);
    pushText("a\xc3\xa9\tb");                 // only codes 32..126 get in
    pushKey(SDL_KEYDOWN, SDLK_SPACE);         // typing, not boosting
    pushText(" ");
    pushKey(SDL_KEYUP, SDLK_SPACE);
    pushText("cdefgh");                       // cut at max_chars
    pushKey(SDL_KEYDOWN, SDLK_BACKSPACE);
    p->pumpEvents();
    EXPECT_TRUE(f.focused);
    EXPECT_EQ(p->textFields().focus(), &f);
    EXPECT_EQ(f.text, "ab cd");
    // Presses are the field's; the release of the boost held before still
    // reaches the game.
    EXPECT_EQ(r.log, (Log{"key 1 down", "pointer 80,80", "key 1 up"}));
    EXPECT_EQ(cb, (Log{"in", "change ab", "change ab ", "change ab cde", "change ab cd"}));

    SDL_SetClipboardText("x\xe2\x82\xacyz");
    pushKey(SDL_KEYDOWN, SDLK_v, KMOD_LCTRL);
    pushKey(SDL_KEYDOWN, SDLK_RETURN);
    p->pumpEvents();
    EXPECT_EQ(f.text, "ab cdx");
    EXPECT_FALSE(f.focused);
    EXPECT_EQ(p->textFields().focus(), nullptr);
    EXPECT_EQ(cb, (Log{"in", "change ab", "change ab ", "change ab cde", "change ab cd", "change ab cdx",
                       "enter ab cdx", "out"}));

    // Focus from the game, and a press elsewhere takes it away and is a touch.
    cb.clear();
    p->setTextFocus(&f);
    EXPECT_TRUE(f.focused);
    pushMouse(SDL_MOUSEBUTTONDOWN, 100, 80);
    pushMouse(SDL_MOUSEBUTTONUP, 100, 80);
    p->pumpEvents();
    EXPECT_FALSE(f.focused);
    EXPECT_EQ(cb, (Log{"in", "out"}));
    EXPECT_EQ(r.log, (Log{"key 1 down", "pointer 80,80", "key 1 up", "begin 1 100,80", "end 1 100,80"}));

    // A label (not editable), a hidden field and one faded out (opacity 0,
    // or a scale of 0) never take a press: it is the game's.
    struct Case { bool editable, visible; double alpha, scale; bool takes; };
    for (Case c : {Case{false, true, 1, 1, false}, Case{true, false, 1, 1, false}, Case{true, true, 0, 1, false},
                   Case{true, true, 1, 0, false}, Case{true, true, 0.05, 1, true}}) {
        r.log.clear();
        f.editable = c.editable;
        f.visible = c.visible;
        f.alpha = c.alpha;
        f.scale = c.scale;
        pushMouse(SDL_MOUSEBUTTONDOWN, 20, 15);
        pushMouse(SDL_MOUSEBUTTONUP, 20, 15);
        p->pumpEvents();
        EXPECT_EQ(f.focused, c.takes) << c.editable << c.visible << c.alpha << c.scale;
        EXPECT_EQ(r.log, c.takes ? Log{} : (Log{"begin 1 20,15", "end 1 20,15"}));
        p->setTextFocus(nullptr);
    }
    f.editable = f.visible = true;
    f.alpha = f.scale = 1;
    p->setTextFocus(&f);
    p->setTextFocus(nullptr);
    EXPECT_FALSE(f.focused);
    p->removeTextField(&f);
}

TEST(SdlInput, CaretKeysMoveAndEditAtTheCaret) {
    NEED_PLATFORM(p);
    p->pumpEvents();
    TextField f;
    f.width = 200;
    f.height = 24;
    f.visible = true;
    f.text = "abc";
    p->addTextField(&f);
    p->setTextFocus(&f);
    EXPECT_EQ(f.caret, 3u);  // focus puts the caret at the end
    struct Step { SDL_Keycode key; const char* typed; const char* text; size_t caret; };
    for (Step st : {Step{SDLK_LEFT, nullptr, "abc", 2}, Step{SDLK_LEFT, nullptr, "abc", 1},
                    Step{0, "X", "aXbc", 2}, Step{SDLK_LEFT, nullptr, "aXbc", 1}, Step{SDLK_LEFT, nullptr, "aXbc", 0},
                    Step{SDLK_LEFT, nullptr, "aXbc", 0}, Step{SDLK_END, nullptr, "aXbc", 4},
                    Step{SDLK_HOME, nullptr, "aXbc", 0},
                    Step{SDLK_DELETE, nullptr, "Xbc", 0}, Step{SDLK_BACKSPACE, nullptr, "Xbc", 0},
                    Step{SDLK_RIGHT, nullptr, "Xbc", 1}, Step{SDLK_BACKSPACE, nullptr, "bc", 0},
                    Step{SDLK_END, nullptr, "bc", 2}, Step{SDLK_RIGHT, nullptr, "bc", 2},
                    Step{SDLK_DELETE, nullptr, "bc", 2}, Step{0, "yz", "bcyz", 4}}) {
        if (st.key) pushKey(SDL_KEYDOWN, st.key);
        if (st.typed) pushText(st.typed);
        p->pumpEvents();
        EXPECT_EQ(f.text, st.text) << st.key << (st.typed ? st.typed : "");
        EXPECT_EQ(f.caret, st.caret) << st.key << (st.typed ? st.typed : "");
    }
    // The game shortening the text leaves the caret within it.
    f.text = "b";
    pushText("!");
    p->pumpEvents();
    EXPECT_EQ(f.text, "b!");
    p->removeTextField(&f);
}

// A refused character shakes the field and flushes its text red for 400 ms.
TEST(SdlTextFields, RefusedCharactersShakeTheFieldRed) {
    EXPECT_DOUBLE_EQ(SdlTextFields::refusalRed(0), 1);
    EXPECT_DOUBLE_EQ(SdlTextFields::refusalRed(100), 0.75);
    EXPECT_DOUBLE_EQ(SdlTextFields::refusalRed(400), 0);
    EXPECT_DOUBLE_EQ(SdlTextFields::refusalRed(-1), 0);
    // Swings of 80 ms, 3 pixels at scale 1, dying away over the 400 ms.
    EXPECT_NEAR(SdlTextFields::refusalShake(20, 1), 3 * 0.95, 1e-9);
    EXPECT_NEAR(SdlTextFields::refusalShake(60, 2), -6 * 0.85, 1e-9);
    EXPECT_DOUBLE_EQ(SdlTextFields::refusalShake(400, 1), 0);

    NEED_PLATFORM(p);
    p->pumpEvents();
    uint64_t t = 1000;
    p->textFields().clock = [&] { return t; };
    TextField f;
    f.x = 4;
    f.y = 4;
    f.width = 120;
    f.height = 40;
    f.font_size = 30;
    f.visible = true;
    f.color = 0xffffff;
    f.text = "HHH";
    p->addTextField(&f);
    p->setTextFocus(&f);
    auto redness = [&] {
        p->drawFrame();
        std::vector<uint8_t> img;
        int w, h;
        EXPECT_TRUE(p->renderer().readPixels(img, w, h));
        int red = 0, white = 0;
        for (int y = 4; y < 44; ++y)
            for (int x = 4; x < 124; ++x) {
                Px c = pixel(img, w, x, y);
                red += c.r > 150 && c.g < 120;
                white += c.r > 150 && c.g > 150;
            }
        return std::pair{red, white};
    };
    auto [red0, white0] = redness();
    EXPECT_EQ(red0, 0);
    EXPECT_GT(white0, 100);
    pushText("\xc3\xa9");  // one letter outside 32..126: refused, once
    p->pumpEvents();
    EXPECT_EQ(f.text, "HHH");
    t += 50;
    auto [red1, white1] = redness();
    EXPECT_GT(red1, 100);
    EXPECT_LT(white1, red1);
    t += 400;  // over
    auto [red2, white2] = redness();
    EXPECT_EQ(red2, 0);
    EXPECT_GT(white2, 100);
    // A full field refuses too.
    f.max_chars = 3;
    pushText("H");
    p->pumpEvents();
    EXPECT_EQ(f.text, "HHH");
    t += 10;
    EXPECT_GT(redness().first, 100);
    p->removeTextField(&f);
    p->textFields().clock = nullptr;
}

// A name wider than its field scrolls so that the caret stays inside:
// the nickname field as a 720-pixel window shows it (192 units at 1.5).
TEST(SdlTextFields, LongTextScrollsWithTheCaretInside) {
    auto p = makePlatform(400, 96);  // room for the whole field and beyond
    if (!p) GTEST_SKIP() << "no GL ES 2 context on this machine: " << SDL_GetError();
    p->pumpEvents();
    uint64_t t = 5000;
    p->textFields().clock = [&] { return t; };  // the caret stays lit
    TextField f;
    f.x = 20;
    f.y = 20;
    f.width = 192;
    f.height = 16 * 1.149 + 10;
    f.scale = 1.5;
    f.font_size = 16;
    f.visible = true;
    f.centered = true;
    f.color = 0xffffff;
    f.text = "ABCDEFGHIJKLMNOPQRSTUVWX";
    p->addTextField(&f);
    p->setTextFocus(&f);
    const double fw = 192 * 1.5;
    auto shot = [&](std::vector<uint8_t>& img, int& w) {
        p->drawFrame();
        int h;
        ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    };
    auto litColumns = [&](const std::vector<uint8_t>& img, int w, int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; ++x) {
            bool lit = false;
            for (int y = 24; y < 50; ++y) lit = lit || pixel(img, w, x, y).g > 128;
            n += lit;
        }
        return n;
    };
    std::vector<uint8_t> img;
    int w = 0;
    shot(img, w);
    // Caret at the end: scrolled, the caret inside the field near its right edge.
    EXPECT_GT(p->textFields().scrollX(&f), 0);
    double cx = p->textFields().caretX(&f);
    EXPECT_GT(cx, fw - 12);
    EXPECT_LT(cx, fw);
    EXPECT_GT(litColumns(img, w, 20 + static_cast<int>(cx) - 1, 20 + static_cast<int>(cx) + 2), 0);
    // Nothing of the text outside the field's edges.
    EXPECT_EQ(litColumns(img, w, 0, 20), 0);
    EXPECT_EQ(litColumns(img, w, 20 + static_cast<int>(fw) + 1, 20 + static_cast<int>(fw) + 60), 0);
    // Without the keyboard it shows the name's start, its first glyph whole:
    // lit from the field's left gutter on, as with the caret at Home.
    p->setTextFocus(nullptr);
    shot(img, w);
    EXPECT_EQ(p->textFields().scrollX(&f), 0);
    EXPECT_GT(litColumns(img, w, 20 + 3, 20 + 12), 0);
    p->setTextFocus(&f);
    // Home: back to the start, the caret at the left edge.
    pushKey(SDL_KEYDOWN, SDLK_HOME);
    p->pumpEvents();
    shot(img, w);
    EXPECT_EQ(p->textFields().scrollX(&f), 0);
    EXPECT_LT(p->textFields().caretX(&f), 6);
    // A name that fits is shown whole and centred, unscrolled.
    f.text = "ABCDEFGH";
    pushKey(SDL_KEYDOWN, SDLK_END);
    p->pumpEvents();
    shot(img, w);
    EXPECT_EQ(p->textFields().scrollX(&f), 0);
    int left = litColumns(img, w, 20, 20 + static_cast<int>(fw / 4));
    int right = litColumns(img, w, 20 + static_cast<int>(fw * 3 / 4), 20 + static_cast<int>(fw));
    EXPECT_EQ(left, 0);
    EXPECT_LE(right, 3);  // at most the caret
    EXPECT_GT(litColumns(img, w, 20 + static_cast<int>(fw / 4), 20 + static_cast<int>(fw * 3 / 4)), 60);
    p->removeTextField(&f);
    p->textFields().clock = nullptr;
}

TEST(SdlTextFields, DrawsTheTextAndRendersOnlyWhenItChanges) {
    NEED_PLATFORM(p);
    TextField f;
    f.x = 4;
    f.y = 4;
    f.width = 120;
    f.height = 40;
    f.font_size = 30;
    f.visible = true;
    f.color = 0xffffff;
    f.text = "HHHH";
    p->addTextField(&f);
    p->drawFrame();
    p->drawFrame();
    EXPECT_EQ(p->textFields().renders(), 1u);
    std::vector<uint8_t> img;
    int w, h;
    ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    int lit = 0;
    for (int y = 4; y < 44; ++y)
        for (int x = 4; x < 124; ++x) lit += pixel(img, w, x, y).g > 128;
    EXPECT_GT(lit, 100);                          // the glyphs are there
    expectPx(img, w, 126, 60, {0, 0, 0});         // and nothing outside the field

    f.text = "H";
    f.alpha = 0.5;  // opacity needs no new picture
    p->drawFrame();
    EXPECT_EQ(p->textFields().renders(), 2u);
    ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    int lit2 = 0, max_g = 0;
    for (int y = 4; y < 44; ++y)
        for (int x = 4; x < 124; ++x) {
            lit2 += pixel(img, w, x, y).g > 20;
            max_g = std::max(max_g, pixel(img, w, x, y).g);
        }
    EXPECT_LT(lit2, lit);
    EXPECT_NEAR(max_g, 128, 8);
    f.visible = false;
    p->drawFrame();
    ASSERT_TRUE(p->renderer().readPixels(img, w, h));
    for (int y = 4; y < 44; y += 3)
        for (int x = 4; x < 124; x += 3) ASSERT_EQ(pixel(img, w, x, y).g, 0);
    p->removeTextField(&f);
}

// A field drawn anew at every step of a grow and a shrink (as a screen's
// fade does) comes back to exactly its first picture, with nothing left
// over from the larger drawings, on one texture that goes with the field.
TEST(SdlTextFields, RedrawnAtEveryScaleOfAFadeAndBackGivesTheSamePicture) {
    NEED_PLATFORM(p);
    TextField f;
    f.x = 4;
    f.y = 4;
    f.width = 100;
    f.height = 30;
    f.font_size = 20;
    f.scale = 1;
    f.visible = true;
    f.color = 0xffffff;
    f.has_background = true;
    f.background = 0x3060c0;
    f.has_border = true;
    f.border_color = 0xffff00;
    f.corner_radius = 12;
    f.text = "Hop";
    p->addTextField(&f);
    auto field = [&] {
        std::vector<uint8_t> img, out;
        int w = 0, h = 0;
        EXPECT_TRUE(p->renderer().readPixels(img, w, h));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 110; ++x)
                for (int c = 0; c < 3; ++c) out.push_back(img[(static_cast<size_t>(y) * w + x) * 4 + c]);
        return out;
    };
    p->drawFrame();
    std::vector<uint8_t> first = field();
    size_t held = p->renderer().held().textures;
    EXPECT_EQ(held, 1u);
    int corner_lit = 0;  // outside the rounded corner: the window's black
    for (int c = 0; c < 3; ++c) corner_lit += first[(5 * 110 + 5) * 3 + c];
    EXPECT_EQ(corner_lit, 0);

    for (int i = 1; i <= 10; ++i) {
        f.scale = 1 + i * 0.15;
        p->drawFrame();
    }
    for (int i = 9; i >= 0; --i) {
        f.scale = 1 + i * 0.15;
        p->drawFrame();
    }
    EXPECT_EQ(p->textFields().renders(), 21u);
    EXPECT_EQ(p->renderer().held().textures, held);
    EXPECT_TRUE(field() == first);

    p->removeTextField(&f);
    p->drawFrame();
    EXPECT_EQ(p->renderer().held().textures, 0u);
}

TEST(SdlPlatformLoop, RootArrivesAfterTheFirstFrameAndTimersFireBeforeFrames) {
    NEED_PLATFORM(p);
    Log order;
    p->events.frame = [&] { order.push_back("frame"); };
    p->events.root_created = [&] { order.push_back("root"); };
    p->requestRoot();
    p->setTimeout(0, [&] { order.push_back("timer"); });
    int cancelled = p->setTimeout(0, [&] { order.push_back("cancelled"); });
    p->clearTimeout(cancelled);
    p->setTimeout(60000, [&] { order.push_back("later"); });
    std::string shot = "/tmp/kriddle-test-shot-" + std::to_string(::getpid()) + ".png";
    EXPECT_EQ(p->run([&] { order.push_back("first"); }, 2, shot), 0);
    EXPECT_EQ(order, (Log{"timer", "first", "frame", "root", "frame"}));
    EXPECT_EQ(p->frames(), 2);
    std::string png = slurp(shot);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::remove(shot.c_str());

    double a = p->random(), b = p->random();
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 1.0);
    EXPECT_NE(a, b);
    EXPECT_EQ(p->versionText().rfind("LNX ", 0), 0u);
    EXPECT_GT(p->dpi(), 0);
    EXPECT_EQ(p->stageWidth(), 128);
    EXPECT_EQ(p->stageHeight(), 96);
    EXPECT_EQ(p->openStore("game"), nullptr);  // its folder cannot be made
}

// ---- HTTP on loopback -------------------------------------------------------------------

// Answers each connection with the next canned reply, then closes it.
class TinyHttpServer {
public:
    explicit TinyHttpServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(fd_, 8);
        th_ = std::thread([this] {
            for (auto& reply : replies_) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                std::string req;
                char buf[1024];
                while (req.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    req.append(buf, static_cast<size_t>(n));
                }
                requests.push_back(req);
                size_t done = 0;
                while (done < reply.size()) {
                    ssize_t n = ::send(c, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    done += static_cast<size_t>(n);
                }
                ::close(c);
            }
        });
    }
    ~TinyHttpServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        th_.join();
    }
    int port = 0;
    std::vector<std::string> requests;

private:
    std::vector<std::string> replies_;
    int fd_ = -1;
    std::thread th_;
};

std::string reply(int status, const std::string& body, size_t claimed = 0) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
           std::to_string(claimed ? claimed : body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(CurlHttp, RepliesStatusesAndLimits) {
    std::string big(5 << 20, 'x');  // over the 4 MiB limit
    TinyHttpServer srv({reply(200, "1a2b3c"), reply(404, "nope"), reply(200, big), reply(200, "", 6 << 20)});
    CurlHttp http;
    std::vector<HttpReply> got(4);
    int done = 0;
    std::string base = "http://127.0.0.1:" + std::to_string(srv.port);
    // One at a time, so the canned replies meet the requests in order.
    for (int i = 0; i < 4; ++i) {
        bool finished = false;
        http.get(base + "/i33628.txt", [&, i](const HttpReply& r) {
            got[i] = r;
            finished = true;
            ++done;
        });
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!finished && std::chrono::steady_clock::now() < until) {
            http.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ASSERT_EQ(done, 4);
    EXPECT_TRUE(got[0].ok);
    EXPECT_EQ(got[0].status, 200);
    EXPECT_EQ(got[0].body, "1a2b3c");
    EXPECT_FALSE(got[1].ok);
    EXPECT_EQ(got[1].status, 404);
    EXPECT_TRUE(got[1].body.empty());
    EXPECT_FALSE(got[2].ok);  // too big, found while reading
    EXPECT_TRUE(got[2].body.empty());
    EXPECT_FALSE(got[3].ok);  // too big, by its announced length
    EXPECT_NE(srv.requests.at(0).find("GET /i33628.txt"), std::string::npos);
}

TEST(CurlHttp, DeadHostAndBadUrlFailWithoutHanging) {
    // A port that was just free: nothing listens on it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    CurlHttp http;
    int done = 0;
    std::vector<bool> ok;
    for (std::string url : {"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x", std::string("file:///etc/passwd"),
                            std::string("")}) {
        http.get(url, [&](const HttpReply& r) {
            ok.push_back(r.ok);
            ++done;
        });
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < 3 && std::chrono::steady_clock::now() < until) {
        http.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(done, 3);
    EXPECT_EQ(ok, (std::vector<bool>{false, false, false}));
}

}  // namespace

// ---- frame statistics (--stats) ------------------------------------------------------

TEST(FrameStatsTest, MeanAndNearestRankPercentiles) {
    struct Case { std::vector<double> ms; double mean, p95, p99; };
    const Case cases[] = {
        {{}, 0, 0, 0},                     // no frames: nothing to say
        {{7}, 7, 7, 7},                    // one frame is every percentile
        {{30, 10, 20, 40}, 25, 40, 40},    // 95 % of 4 frames needs all 4
        {{}, 50.5, 95, 99},                // 1..100 ms, filled below: rank 95 and 99
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        FrameStats st;
        std::vector<double> ms = cases[c].ms;
        if (c == 3)
            for (int i = 100; i >= 1; --i) ms.push_back(i);  // out of order on purpose
        for (double v : ms) st.add(v, 3);
        EXPECT_DOUBLE_EQ(st.mean(), cases[c].mean) << c;
        EXPECT_DOUBLE_EQ(st.percentile(95), cases[c].p95) << c;
        EXPECT_DOUBLE_EQ(st.percentile(99), cases[c].p99) << c;
    }
    FrameStats st;
    st.add(10, 4);
    st.add(30, 8);
    st.uploaded_bytes = 1000;
    EXPECT_EQ(st.summary(),
              "frames 2, frame ms mean 20.00 p95 30.00 p99 30.00 max 30.00 (50.0 fps), "
              "draw calls last 8 mean 6.0, vertex upload 500 bytes/frame");
}
