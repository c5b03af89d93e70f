#include "platform/sdl_platform.hpp"
#include "platform/log_sink.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "build_settings.hpp"
#include "platform/file_store.hpp"
#include "platform/png_write.hpp"

namespace {

constexpr double kTrimEveryMs = 60000;    // the heap's free pages go back at least this often
constexpr double kLeastTrimGapMs = 1000;  // and at most this often after text field drawings

// A failed try destroys its own window and nulls `win`, so the caller can try again with other
// settings and the destructor finds no stale handle.
bool makeWindow(const SdlOptions& opt, int samples, SDL_Window*& win, SDL_GLContext& ctx, std::string& error) {
    // GL attributes are global to SDL and are read when the window and context are made. The reset
    // clears what an earlier try left behind.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= opt.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (opt.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    win = SDL_CreateWindow(opt.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                           std::max(1, opt.width), std::max(1, opt.height), flags);
    if (!win) {
        error = std::string("window: ") + SDL_GetError();
        return false;
    }
    ctx = SDL_GL_CreateContext(win);
    if (!ctx) {
        error = std::string("OpenGL ES 2.0 context: ") + SDL_GetError();
        SDL_DestroyWindow(win);
        win = nullptr;
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<SdlPlatform> SdlPlatform::create(const SdlOptions& opt, std::string& error) {
    // Fingers come as finger events and the mouse as mouse events; neither is
    // echoed as the other, so no press is handled twice.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        error = std::string("SDL: ") + SDL_GetError();
        return nullptr;
    }
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // optional: play goes on without controllers
    std::unique_ptr<SdlPlatform> p(new SdlPlatform());
    bool made = false;
    for (int samples : {opt.msaa, 0}) {
        if (makeWindow(opt, samples, p->window_, p->gl_context_, error)) {
            // A software GL fills every sample on the CPU: multisampling there
            // costs as much as the rest of the picture, for smoother edges
            // only where a quad's own edge shows. Draw without it.
            SDL_GL_MakeCurrent(p->window_, p->gl_context_);
            if (samples > 0 && !opt.msaa_on_software && GlRenderer::softwareContext()) {
                SDL_GL_DeleteContext(p->gl_context_);
                SDL_DestroyWindow(p->window_);
                p->gl_context_ = nullptr;
                p->window_ = nullptr;
                continue;
            }
            made = true;
            break;
        }
        if (samples == 0) break;
    }
    if (!made) return nullptr;  // the destructor quits SDL
    SDL_GL_MakeCurrent(p->window_, p->gl_context_);
    p->vsync_ = SDL_GL_SetSwapInterval(1) == 0;
    if (!p->renderer_.init(error)) return nullptr;
    SDL_SetWindowMinimumSize(p->window_, std::min(opt.width, 320), std::min(opt.height, 180));
    SDL_StopTextInput();  // only a focused text field takes text

    p->rng.seed(opt.seeded ? opt.seed : freshSeed());
    const char* env = SDL_getenv("KRIDDLE_LOG");
    p->logging_ = opt.log || (env && std::string(env) == "1");
    p->data_dir_ = opt.data_dir;
    p->useDesktopServices(opt.rating_link);
    p->full_screen_ = opt.fullscreen;
    if (opt.fit_display && !opt.fullscreen) {
        p->fit_pending_ = true;
        p->fitToDisplay();
    }
    p->updateStageSize();
    p->next_frame_due_ = p->now();
    return p;
}

SdlPlatform::~SdlPlatform() {
    if (audio_device_) SDL_CloseAudioDevice(audio_device_);
    if (gl_context_) {
        SDL_GL_MakeCurrent(window_, gl_context_);
        fields_.releaseAll(renderer_);
        renderer_.shutdown();
        SDL_GL_DeleteContext(gl_context_);
    }
    for (Pad& p : pads_) SDL_GameControllerClose(p.controller);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

// The tightest of four limits sets the height, and the width follows from it. For a usable area of
// 1366x728 with a top border of 30, 1 on the other sides and a 1280x720 maximum, the room is
// 1364x697, so h = min(720, 720, 697, 767) = 697 and w = 11156 / 9 = 1239.
void SdlPlatform::fitWindow(int usable_w, int usable_h, int top, int left, int bottom, int right, int max_w,
                            int max_h, int& w, int& h) {
    int room_w = std::max(1, usable_w - left - right), room_h = std::max(1, usable_h - top - bottom);
    h = std::min({max_h, max_w * 9 / 16, room_h, room_w * 9 / 16});
    w = std::min(room_w, (h * 16 + 4) / 9);  // to the nearest pixel
    // Integer division can reach 0 in a tiny room: a width of 1 gives 1 * 9 / 16 = 0. A window
    // needs at least one pixel each way.
    h = std::max(1, h);
    w = std::max(1, w);
}

void SdlPlatform::fitToDisplay() {
    // The offscreen and dummy drivers' display is made up: nothing to fit.
    const char* video = SDL_GetCurrentVideoDriver();
    if (video && (std::string(video) == "offscreen" || std::string(video) == "dummy")) return;
    int display = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect usable{};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    int current_w = 0, current_h = 0, w = 0, h = 0;
    SDL_GetWindowSize(window_, &current_w, &current_h);
    fitWindow(usable.w, usable.h, top, left, bottom, right, 1280, 720, w, h);
    if (w >= current_w && h >= current_h) return;  // it fits already
    SDL_SetWindowSize(window_, w, h);
    SDL_SetWindowPosition(window_, usable.x + left + (usable.w - left - right - w) / 2,
                          usable.y + top + (usable.h - top - bottom - h) / 2);
    log("platform: window fitted to " + std::to_string(w) + "x" + std::to_string(h));
}

void SdlPlatform::setWindowIcon(int w, int h, const std::vector<uint8_t>& rgba) {
    if (w <= 0 || h <= 0 || rgba.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) return;
    // SDL wants straight alpha.
    std::vector<uint8_t> px(rgba);
    for (size_t i = 0; i < px.size(); i += 4) {
        unsigned a = px[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<uint8_t>(std::min(255u, (px[i + c] * 255u + a / 2) / a));
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
    has_icon_ = true;
}

// ---- the loop ---------------------------------------------------------------

int SdlPlatform::run(std::function<void()> first, long max_frames, const std::string& shot) {
    first_frame = std::move(first);
    runFrames(max_frames, [this] {
        if (stats && drew_) stats->add(frame_times.last_step_ms, last_draw_calls_);
    });
    if (shot.empty()) return 0;
    // The picture as the last frame left it (redrawn: the swapped buffer is gone).
    drawFrame();
    if (!screenshot(shot)) {
        std::fprintf(stderr, "kriddle: could not write the screenshot %s\n", shot.c_str());
        return 1;
    }
    return 0;
}

bool SdlPlatform::poll() {
    if (!pumpEvents()) return false;
    // The layout follows the real drawable size: with no window manager a
    // full-screen switch or a resize may come without any window event.
    stageSizeChanged();
    sockets_.poll();
    http_.poll();
    return true;
}

bool SdlPlatform::present() {
    if (!rendering || minimised_) return false;
    drawFrame();
    double t = now();
    // Timed frames include the GPU's share: a software GL draws after the
    // swap has returned.
    if (stats) renderer_.finish();
    SDL_GL_SwapWindow(window_);
    // A window's swap hands the frame to the GL; the offscreen driver's
    // surface has no swap, and without a flush the software GL keeps
    // every frame's vertex buffers (and their storage) queued.
    renderer_.flush();
    swap_ms_average_ = swap_ms_average_ * 0.9 + (now() - t) * 0.1;
    trimHeap(t);
    if (logging_ && t - memory_logged_ms_ >= 60000) {
        memory_logged_ms_ = t;
        logMemory();
    }
    return true;
}

void SdlPlatform::trimHeap(double t) {
#if defined(__GLIBC__)
    // While a screen fades, its text fields are drawn anew every frame at a
    // new size: cairo's surfaces, glyphs and fonts and the GL's texture
    // storage come and go in pieces of every size, and glibc keeps the pages
    // freed between the blocks that stay. Left alone, that holds a megabyte
    // or more for every minute of play with no more memory in use. Once such
    // a run of drawings is over (and at least once a minute), whole free
    // pages go back to the system.
    size_t drawings = fields_.renders();
    bool drawing = drawings != fields_seen_;
    fields_seen_ = drawings;
    if (drawing) trim_pending_ = true;
    bool due = (trim_pending_ && !drawing && t - trimmed_ms_ >= kLeastTrimGapMs) || t - trimmed_ms_ >= kTrimEveryMs;
    if (!due) return;
    trim_pending_ = false;
    trimmed_ms_ = t;
    double start = now();
    malloc_trim(0);
    trim_ms_ = now() - start;
    ++trims_;
#else
    (void)t;
#endif
}

void SdlPlatform::logMemory() {
    GlRenderer::Held h = renderer_.held();
    std::string line = "platform: memory: " + std::to_string(h.textures) + " textures " +
                       std::to_string(h.texture_bytes / 1024) + " kB, " + std::to_string(h.buffers) + " buffers " +
                       std::to_string(h.buffer_bytes / 1024) + " kB, " + std::to_string(fields_.renders()) +
                       " text field drawings";
#if defined(__GLIBC__)
    // In use, and what the allocator holds beyond that (free chunks it keeps).
    struct mallinfo2 mi = mallinfo2();
    line += "; heap " + std::to_string(mi.uordblks / 1024) + " kB in use, " + std::to_string(mi.fordblks / 1024) +
            " kB free in " + std::to_string(mi.arena / 1024) + " kB, " + std::to_string(mi.hblkhd / 1024) +
            " kB mapped; " + std::to_string(trims_) + " trims, the last " +
            std::to_string(static_cast<int>(trim_ms_ * 1000)) + " us";
#endif
    log(line);
}

// A swap that vsync holds paces the loop; one that returns at once does not.
bool SdlPlatform::heldByDisplay() const { return drew_ && vsync_ && swap_ms_average_ >= 0.5; }

bool SdlPlatform::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(e);
    // The queue is emptied before this test, so events behind an SDL_QUIT still reach their
    // handlers.
    return !quit_;
}

void SdlPlatform::drawFrame() {
    renderer_.beginFrame(static_cast<int>(stageWidth()), static_cast<int>(stageHeight()), clear_color);
    renderer_.drawTree(root_layer);
    if (!fields_suspended_) fields_.draw(renderer_);
    last_draw_calls_ = renderer_.drawCalls();
}

bool SdlPlatform::screenshot(const std::string& path) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!renderer_.readPixels(px, w, h)) return false;
    return writePngRgb(path, w, h, px.data());
}

// ---- events -----------------------------------------------------------------

void SdlPlatform::updateStageSize() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetWindowSize(window_, &w, &h);
    setStageSize(std::max(1, w), std::max(1, h));
}

void SdlPlatform::mouseToStage(int x, int y, double& sx, double& sy) {
    int window_w = 0, window_h = 0;
    SDL_GetWindowSize(window_, &window_w, &window_h);
    sx = window_w > 0 ? x * stageWidth() / window_w : x;
    sy = window_h > 0 ? y * stageHeight() / window_h : y;
}

void SdlPlatform::handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT: windowEvent(e.window); break;
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND:
        case SDL_APP_WILLENTERFOREGROUND:
        case SDL_APP_DIDENTERFOREGROUND: appEvent(e.type); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: keyEvent(e.key); break;
        case SDL_TEXTINPUT: fields_.text(e.text.text); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: mouseButtonEvent(e.button); break;
        case SDL_MOUSEMOTION: mouseMotionEvent(e.motion); break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: fingerEvent(e.type, e.tfinger); break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: padEvent(e); break;
        default: break;
    }
}

void SdlPlatform::windowEvent(const SDL_WindowEvent& w) {
    switch (w.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            stageSizeChanged();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused_ = false;
            releaseGameKeys();  // their releases go to the window that has the focus now
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN: minimised_ = true; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
            minimised_ = false;
            if (fit_pending_) {
                fit_pending_ = false;  // framed now: its decorations are known
                fitToDisplay();
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: minimised_ = false; break;
        default: break;
    }
    // Only a window that cannot be seen puts the game in the background: an
    // unfocused window still plays (an online snake must not drive blind).
    setActive(!minimised_ && !background_);
}

void SdlPlatform::appEvent(uint32_t type) {
    // Kept apart from minimised_, because either one alone makes the game inactive and both must
    // clear before it is active again.
    background_ = type == SDL_APP_WILLENTERBACKGROUND || type == SDL_APP_DIDENTERBACKGROUND;
    setActive(!minimised_ && !background_);
}

void SdlPlatform::stageSizeChanged() {
    full_screen_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    updateStageSize();
}

int SdlPlatform::keyFor(SDL_Keycode k) {
    switch (k) {
        case SDLK_SPACE: return key_boost;
        case SDLK_UP:
        case SDLK_w: return key_up;
        case SDLK_LEFT:
        case SDLK_a: return key_left;
        case SDLK_RIGHT:
        case SDLK_d: return key_right;
        case SDLK_ESCAPE: return key_escape;
        case SDLK_m: return key_mute;
        default: return 0;
    }
}

void SdlPlatform::keyEvent(const SDL_KeyboardEvent& k) {
    bool down = k.type == SDL_KEYDOWN;
    if (k.keysym.sym == SDLK_F11) {
        if (down && !k.repeat) setFullScreen(!full_screen_);
        return;
    }
    if (fields_.key(k)) return;  // typing into a field
    if (k.repeat) return;
    if (int key = keyFor(k.keysym.sym)) gameKey(key, down);
}

void SdlPlatform::mouseButtonEvent(const SDL_MouseButtonEvent& b) {
    if (b.which == SDL_TOUCH_MOUSEID || b.button != SDL_BUTTON_LEFT) return;
    double sx, sy;
    mouseToStage(b.x, b.y, sx, sy);
    mouseButton(b.type == SDL_MOUSEBUTTONDOWN, sx, sy);
}

bool SdlPlatform::pressTextField(double x, double y) { return !fields_suspended_ && fields_.press(x, y); }

void SdlPlatform::mouseMotionEvent(const SDL_MouseMotionEvent& m) {
    if (m.which == SDL_TOUCH_MOUSEID) return;
    double sx, sy;
    mouseToStage(m.x, m.y, sx, sy);
    mouseMoved(sx, sy);
}

void SdlPlatform::fingerEvent(uint32_t type, const SDL_TouchFingerEvent& t) {
    if (t.touchId == SDL_MOUSE_TOUCHID) return;  // the mouse, already handled as the mouse
    double sx = static_cast<double>(t.x) * stageWidth(), sy = static_cast<double>(t.y) * stageHeight();
    auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) {
        return f.touch == t.touchId && f.finger == t.fingerId;
    });
    if (type == SDL_FINGERDOWN) {
        if (it != fingers_.end()) return;  // already down
        if (pressTextField(sx, sy)) {
            fingers_.push_back({t.touchId, t.fingerId, 0, true});
        } else {
            int64_t id = next_finger_id_++;
            fingers_.push_back({t.touchId, t.fingerId, id, false});
            if (events.touch_begin) events.touch_begin(id, sx, sy);
        }
        return;
    }
    if (it == fingers_.end()) return;
    Finger f = *it;
    if (type == SDL_FINGERUP) fingers_.erase(it);
    if (f.field) return;
    if (type == SDL_FINGERMOTION) {
        if (events.touch_move) events.touch_move(f.id, sx, sy);
    } else if (events.touch_end) {
        events.touch_end(f.id, sx, sy);
    }
}

void SdlPlatform::padEvent(const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERDEVICEADDED) {
        if (SDL_GameController* controller = SDL_GameControllerOpen(e.cdevice.which)) {
            SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
            bool known = std::any_of(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == id; });
            if (known) SDL_GameControllerClose(controller);  // opened twice: keep one handle
            else pads_.push_back({controller, id, false, false, false});
        }
        return;
    }
    auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) {
        return p.id == (e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which
                        : e.type == SDL_CONTROLLERDEVICEREMOVED ? e.cdevice.which
                                                                 : e.cbutton.which);
    });
    if (it == pads_.end()) return;
    constexpr int trigger_on = 8000;  // of 32767
    if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
        SDL_GameControllerClose(it->controller);
        pads_.erase(it);
        if (events.stick) events.stick(0, 0);  // let go
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        switch (e.caxis.axis) {
            case SDL_CONTROLLER_AXIS_LEFTX:
            case SDL_CONTROLLER_AXIS_LEFTY: {
                double x = SDL_GameControllerGetAxis(it->controller, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0;
                double y = SDL_GameControllerGetAxis(it->controller, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0;
                if (events.stick) events.stick(std::clamp(x, -1.0, 1.0), std::clamp(y, -1.0, 1.0));
                break;
            }
            case SDL_CONTROLLER_AXIS_TRIGGERLEFT: it->left_trigger = e.caxis.value > trigger_on; break;
            case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: it->right_trigger = e.caxis.value > trigger_on; break;
            default: break;
        }
    } else if (e.cbutton.button == SDL_CONTROLLER_BUTTON_A) {
        it->south = e.type == SDL_CONTROLLERBUTTONDOWN;
    }
    bool held = std::any_of(pads_.begin(), pads_.end(), [](const Pad& p) { return p.south || p.left_trigger || p.right_trigger; });
    if (held != pad_boost_) {
        pad_boost_ = held;
        if (events.key) events.key(key_pad_boost, held);
    }
}

// ---- runtime ----------------------------------------------------------------

double SdlPlatform::now() {
    using namespace std::chrono;
    // A steady clock is not moved by changes to the system time. Its starting point is arbitrary,
    // so only differences between readings mean anything.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void SdlPlatform::writeLog(const std::string& line) {
    LogSink::standardError().write(line);  // written off the frame
}

double SdlPlatform::fullScreenWidth() {
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &mode) == 0 && mode.w > 0) return mode.w;
    return stageWidth();
}

double SdlPlatform::fullScreenHeight() {
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &mode) == 0 && mode.h > 0) return mode.h;
    return stageHeight();
}

double SdlPlatform::dpi() {
    float diagonal_dpi = 0;
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetDisplayDPI(display, &diagonal_dpi, nullptr, nullptr) == 0 && diagonal_dpi > 0 &&
        std::isfinite(diagonal_dpi))
        return diagonal_dpi;
    return 96;  // Xvfb and the offscreen driver report none
}

std::string SdlPlatform::versionText() { return runtimeVersion("LNX"); }

void SdlPlatform::keepAwake(bool on) {
    if (on) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
}

void SdlPlatform::setFullScreen(bool on) {
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
        full_screen_ = on;
    } else {
        log(std::string("platform: full screen refused: ") + SDL_GetError());
    }
    updateStageSize();
}

std::unique_ptr<Store> SdlPlatform::openStore(const std::string& name) {
    return stores.open(name, [&] {
        return openFileStore(data_dir_.empty() ? defaultDataDir() : data_dir_, name, nullptr,
                             [this](const std::string& s) { log(s); });
    });
}

// While suspended, the fields are not drawn and presses over them go to the game. Lifting the
// suspension does not give the focus back.
void SdlPlatform::suspendTextFields(bool on) {
    fields_suspended_ = on;
    if (on) fields_.setFocus(nullptr);
}

void SdlPlatform::httpGet(const std::string& url, std::function<void(const HttpReply&)> done) {
    http_.get(url, std::move(done));
}

bool SdlPlatform::openAudio(int rate) {
    if (audio_device_) return true;
    // A run with no screen (screenshots, tests) plays silently, unless an
    // audio driver is named: it has no one to hear it, and probing for a
    // sound card there only fills the log.
    const char* video = SDL_GetCurrentVideoDriver();
    bool windowless = video && (std::string(video) == "offscreen" || std::string(video) == "dummy");
    if (windowless && !SDL_getenv("SDL_AUDIODRIVER")) {
        log("platform: no sound without a screen");
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log(std::string("platform: no sound: ") + SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = nullptr;  // queued from the loop: no audio thread reaches the game
    audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audio_device_) {
        log(std::string("platform: no sound device: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(audio_device_, 0);
    return true;
}

size_t SdlPlatform::audioQueued() {
    return audio_device_ ? SDL_GetQueuedAudioSize(audio_device_) / sizeof(int16_t) : 0;
}

void SdlPlatform::queueAudio(const int16_t* samples, size_t n) {
    if (!audio_device_ || n == 0) return;
    if (SDL_QueueAudio(audio_device_, samples, static_cast<Uint32>(n * sizeof(int16_t))) != 0)
        log(std::string("platform: sound: ") + SDL_GetError());
}

void SdlPlatform::setClipboard(const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0) log(std::string("platform: clipboard: ") + SDL_GetError());
}

bool SdlPlatform::openUrl(const std::string& url) {
    if (!webAddress(url)) {
        log("platform: not opening " + url);
        return false;
    }
    return SDL_OpenURL(url.c_str()) == 0;
}
