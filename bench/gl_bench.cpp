// Whole pictures drawn by the GL ES 2 renderer on whatever GL the machine has
// (Mesa's software GL here: SDL_VIDEODRIVER=offscreen), each frame waited
// for with glFinish, so the time is what filling the pixels costs. The game
// runs on FakePlatform with a hand-advanced clock (the same frames every run);
// an offscreen window lends its context to draw the fake platform's display
// list. Scenes: the busy offline game (the player among 14 bots of 300
// points) and the crowded world of the drawing benchmarks (60 snakes coiled
// in view, 3000 food, 50 prey). Counters: draw calls, quads, and the vertex
// bytes sent to the GPU per frame. With KRIDDLE_GL_PNG set to a path prefix,
// each benchmark's last frame is written to PREFIX-GlFrame-<args>.png (the same
// frames every run: pictures to compare before and after a renderer change).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "busy_scene.hpp"
#include "core/shell.hpp"
#include "platform/png_write.hpp"
#include "platform/sdl_platform.hpp"
#include "world_scene.hpp"

namespace {

// A hidden offscreen window of w x h with the asked-for multisampling; null
// (and the benchmark skipped) where no GL ES 2 context can be made.
std::unique_ptr<SdlPlatform> glWindow(benchmark::State& state, int w, int h, int msaa) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SdlOptions o;
    o.width = w;
    o.height = h;
    o.hidden = true;
    o.msaa = msaa;
    o.msaa_on_software = msaa > 0;
    o.data_dir = "/dev/null/kriddle";
    std::string err;
    auto p = SdlPlatform::create(o, err);
    if (!p) state.SkipWithError(("no GL ES 2 context: " + err).c_str());
    return p;
}

void drawAndCount(benchmark::State& state, SdlPlatform& p, FakePlatform& fp, const std::function<void()>& step) {
    GlRenderer& gl = p.renderer();
    auto w = static_cast<int>(fp.stage_w), h = static_cast<int>(fp.stage_h);
    for (int i = 0; i < 30; ++i) {  // warm up: textures, buffers
        step();
        gl.beginFrame(w, h, 0x0b0e14);
        gl.drawTree(fp.root());
        gl.finish();
    }
    size_t frames = 0, draws = 0, quads = 0;
    size_t bytes0 = gl.vertexBytesUploaded();
    for (auto _ : state) {
        step();
        gl.beginFrame(w, h, 0x0b0e14);
        gl.drawTree(fp.root());
        gl.finish();
        frames++;
        draws += gl.drawCalls();
    }
    quads = gfx::countDraws(fp.root()).quads;
    if (const char* prefix = std::getenv("KRIDDLE_GL_PNG")) {
        std::vector<uint8_t> px;
        int pw = 0, ph = 0;
        std::string name = "GlFrame";
        for (int i = 0; i < 4; ++i) name += "-" + std::to_string(state.range(i));
        if (gl.readPixels(px, pw, ph)) writePngRgb(std::string(prefix) + "-" + name + ".png", pw, ph, px.data());
    }
    double f = static_cast<double>(frames ? frames : 1);
    state.counters["draws"] = static_cast<double>(draws) / f;
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["upload_B_per_frame"] = static_cast<double>(gl.vertexBytesUploaded() - bytes0) / f;
}

// Args: scene (0 busy offline game, 1 crowded world coiled in view, 2 the
// busy game under the tutorial prompt, as a first offline game shows it),
// width, height, samples asked for.
void BM_GlFrame(benchmark::State& state) {
    int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    auto p = glWindow(state, w, h, static_cast<int>(state.range(3)));
    if (!p) return;
    if (state.range(0) == 0 || state.range(0) == 2) {
        OfflineFixture g;
        g.fp.stage_w = w;
        g.fp.stage_h = h;
        g.m.screens.resize();
        long n = 0;
        busy::warmBusyScene(g, 300, n);
        if (state.range(0) == 2) {
            std::string text = shell_texts::tutorial_mouse;
            g.m.dialogs.show({"Tutorial!", text, "5 Stars for this guide", "Okay"}, [](bool) {});
            for (int k = 0; k < 60; ++k) busy::gameFrame(g, n++, 16.7);  // faded in
        }
        drawAndCount(state, *p, g.fp, [&] {
            busy::gameFrame(g, n++, 16.7);
            if (!g.m.playing || !g.m.snake || g.m.snake->dead) {
                while (g.m.playing || g.m.screens.death_time != -1) busy::gameFrame(g, n++, 16.7);
                busy::warmBusyScene(g, 300, n);
            }
        });
    } else {
        world_scene::Scene sc(true);
        sc.g.fp.stage_w = w;
        sc.g.fp.stage_h = h;
        sc.m.screens.resize();
        drawAndCount(state, *p, sc.g.fp, [&] { sc.frame(); });
    }
}
BENCHMARK(BM_GlFrame)
    ->Args({0, 1280, 720, 0})
    ->Args({0, 1920, 1080, 0})
    ->Args({2, 1280, 720, 0})
    ->Args({1, 1280, 720, 0})
    ->Args({0, 1280, 720, 4})
    ->Args({1, 1280, 720, 4})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: one textured quad over the whole picture, blended, each frame
// waited for with glFinish: the least any picture of this size costs the GL.
// Args: width, height.
void BM_GlFloor(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto p = glWindow(state, w, h, 0);
    if (!p) return;
    GlRenderer& gl = p->renderer();
    gfx::Texture tex;
    tex.w = tex.h = 256;
    tex.rgba.resize(256 * 256 * 4);
    for (size_t i = 0; i < 256 * 256; ++i) {  // half-transparent texels, premultiplied
        auto v = static_cast<uint8_t>((i * 7) & 127);
        tex.rgba[4 * i] = tex.rgba[4 * i + 1] = tex.rgba[4 * i + 2] = v;
        tex.rgba[4 * i + 3] = 128;
    }
    auto frame = [&] {
        gl.beginFrame(w, h, 0x0b0e14);
        gl.drawRect(&tex, 0, 0, static_cast<float>(w), static_cast<float>(h), 0xffffffffu);
        gl.finish();
    };
    for (int i = 0; i < 10; ++i) frame();  // warm up: the texture uploaded
    for (auto _ : state) frame();
    state.counters["draws"] = static_cast<double>(gl.drawCalls());
}
BENCHMARK(BM_GlFloor)->Args({1280, 720})->Args({1920, 1080})->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
