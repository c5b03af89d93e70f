#include "platform/gl_renderer.hpp"

#include <GLES2/gl2.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr size_t max_quads_per_draw = 16384;  // 65536 vertices: 16-bit indices

const char* vs_src = R"(
attribute vec2 a_pos;
attribute vec2 a_uv;
attribute vec4 a_col;
uniform vec4 u_m;      // a, b, c, d of the affine map
uniform vec2 u_t;      // its translation
uniform vec2 u_scale;  // 2 / width, 2 / height
uniform float u_alpha;
varying vec2 v_uv;
varying vec4 v_col;
void main() {
    vec2 p = vec2(u_m.x * a_pos.x + u_m.z * a_pos.y, u_m.y * a_pos.x + u_m.w * a_pos.y) + u_t;
    gl_Position = vec4(p.x * u_scale.x - 1.0, 1.0 - p.y * u_scale.y, 0.0, 1.0);
    v_uv = a_uv;
    v_col = a_col * u_alpha;
}
)";

const char* fs_src = R"(
precision mediump float;
uniform sampler2D u_tex;
varying vec2 v_uv;
varying vec4 v_col;
void main() {
    gl_FragColor = texture2D(u_tex, v_uv) * v_col;
}
)";

// Quads of a texture that is all opaque white: the tint alone.
const char* fs_solid_src = R"(
precision mediump float;
varying vec4 v_col;
void main() {
    gl_FragColor = v_col;
}
)";

GLuint compile(GLenum type, const char* src, std::string& error) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
        error = std::string("shader: ") + buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

using Affine = GlRenderer::Affine;

Affine affineOf(const gfx::Node& n) {
    float cs = std::cos(n.rotation), sn = std::sin(n.rotation);
    return {cs * n.scale_x, sn * n.scale_x, -sn * n.scale_y, cs * n.scale_y, n.x, n.y};
}

Affine then(const Affine& m, const Affine& o) {  // apply m, then o
    return {o.a * m.a + o.c * m.b, o.b * m.a + o.d * m.b, o.a * m.c + o.c * m.d, o.b * m.c + o.d * m.d,
            o.a * m.tx + o.c * m.ty + o.tx, o.b * m.tx + o.d * m.ty + o.ty};
}

uint32_t packColor(uint32_t rgb, float alpha) {
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    auto ch = [&](uint32_t c) { return static_cast<uint32_t>(std::lround(static_cast<float>(c) * alpha)); };
    uint32_t r = ch((rgb >> 16) & 255), g = ch((rgb >> 8) & 255), b = ch(rgb & 255);
    uint32_t a = static_cast<uint32_t>(std::lround(alpha * 255));
    return r | (g << 8) | (b << 16) | (a << 24);
}

bool isPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Mipmapped textures are filtered GL_LINEAR_MIPMAP_NEAREST: the level nearest
// to each pixel's shrink, bilinear within it. At this many pixels per texel
// or more (log2 of the shrink at most 0.415, under the half a level that
// rounds to level 1) every pixel reads level 0 with that filter, which is
// what plain GL_LINEAR does too, without working out a level per pixel: the
// picture is the same and a software GL fills it for less.
constexpr float kLevel0Scale = 0.75f;
// Least width and height, in texels, of a texture whose opaque middle is
// drawn apart.
constexpr int kCoreSide = 64;
// Fewest quads of a batch drawn by a call of their own for that.
constexpr size_t kLevel0Run = 32;

// The smaller of the 2 x 2 map's two singular values: how far it shrinks
// lengths along its most shrunk direction.
float leastStretch(float a, float b, float c, float d) {
    float sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
    float root = std::sqrt(std::max(0.f, sum * sum - 4 * det * det));
    return std::sqrt(std::max(0.f, (sum - root) * 0.5f));
}

float leastStretch(const Affine& m) { return leastStretch(m.a, m.b, m.c, m.d); }

}  // namespace

GlRenderer::~GlRenderer() { shutdown(); }

void GlRenderer::shutdown() {
    if (!program_) return;
    for (auto& [serial, bb] : batch_buffers_) glDeleteBuffers(1, &bb.vbo);
    batch_buffers_.clear();
    glDeleteProgram(texture_program_.id);
    glDeleteProgram(tint_program_.id);
    texture_program_.id = tint_program_.id = 0;
    current_program_ = nullptr;
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ibo_);
    glDeleteTextures(1, &white_texture_);
    program_ = vbo_ = ibo_ = white_texture_ = 0;
    stream_bytes_ = 0;
}

GlRenderer::Held GlRenderer::held() const {
    Held h;
    h.textures = texture_bytes_.size();
    for (const auto& [id, bytes] : texture_bytes_) h.texture_bytes += bytes;
    h.buffers = batch_buffers_.size() + (vbo_ ? 1 : 0);
    h.buffer_bytes = stream_bytes_;
    for (const auto& [serial, bb] : batch_buffers_) h.buffer_bytes += bb.bytes;
    return h;
}

namespace {

// A linked program of the shared vertex shader and `fs`, its attributes at
// 0, 1, 2; 0 (with `error` set) when that fails.
GLuint link(const char* fs_text, std::string& error) {
    GLuint vs = compile(GL_VERTEX_SHADER, vs_src, error);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fs_text, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glBindAttribLocation(p, 0, "a_pos");
    glBindAttribLocation(p, 1, "a_uv");
    glBindAttribLocation(p, 2, "a_col");
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
        error = std::string("link: ") + buf;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace

void GlRenderer::Program::locate() {
    u_m = glGetUniformLocation(id, "u_m");
    u_t = glGetUniformLocation(id, "u_t");
    u_scale = glGetUniformLocation(id, "u_scale");
    u_alpha = glGetUniformLocation(id, "u_alpha");
    u_tex = glGetUniformLocation(id, "u_tex");
}

bool GlRenderer::init(std::string& error) {
    GLuint p = link(fs_src, error);
    if (!p) return false;
    GLuint solid = link(fs_solid_src, error);
    if (!solid) {
        glDeleteProgram(p);
        return false;
    }
    program_ = texture_program_.id = p;
    texture_program_.locate();
    tint_program_.id = solid;
    tint_program_.locate();

    // Quad indices, shared by every draw.
    std::vector<uint16_t> idx(max_quads_per_draw * 6);
    for (size_t q = 0; q < max_quads_per_draw; ++q) {
        uint16_t b = static_cast<uint16_t>(q * 4);
        uint16_t* o = &idx[q * 6];
        o[0] = b; o[1] = static_cast<uint16_t>(b + 1); o[2] = static_cast<uint16_t>(b + 2);
        o[3] = b; o[4] = static_cast<uint16_t>(b + 2); o[5] = static_cast<uint16_t>(b + 3);
    }
    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 2), idx.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);

    // A 1 x 1 white texture for untextured quads.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_texture_);
    glBindTexture(GL_TEXTURE_2D, white_texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    npot_mipmaps_ = ext && std::strstr(ext, "GL_OES_texture_npot");
    // A GPU filters mipmapped texels at full speed: only a software GL gains
    // from the cheaper filter, worth the walk over a changed batch's quads.
    filter_by_scale_ = opaque_cores_ = softwareContext();
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    max_texture_size_ = max_size > 0 ? max_size : 2048;
    return true;
}

void GlRenderer::beginFrame(int w, int h, uint32_t clear_rgb) {
    frame_width_ = std::max(1, w);
    frame_height_ = std::max(1, h);
    draw_calls_ = 0;
    glViewport(0, 0, frame_width_, frame_height_);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(static_cast<float>((clear_rgb >> 16) & 255) / 255.f,
                 static_cast<float>((clear_rgb >> 8) & 255) / 255.f, static_cast<float>(clear_rgb & 255) / 255.f,
                 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    current_program_ = nullptr;
    useProgram(texture_program_);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    bound_vbo_ = 0;
    bindVbo(vbo_);
    glEnable(GL_BLEND);
    blending_ = true;

    // Buffers of batches that left the display list go back to the driver.
    if (++frame_number_ % 64 == 0) {
        for (auto it = batch_buffers_.begin(); it != batch_buffers_.end();) {
            if (it->second.drawn + kBufferIdleFrames < frame_number_) {
                glDeleteBuffers(1, &it->second.vbo);
                it = batch_buffers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    bound_texture_ = 0;
    glBindTexture(GL_TEXTURE_2D, 0);
    blend_ = -1;
    current_alpha_ = -1;  // forces the first setTransform
}

void GlRenderer::upload(gfx::Texture& tex) {
    size_t need = static_cast<size_t>(std::max(tex.w, 0)) * static_cast<size_t>(std::max(tex.h, 0)) * 4;
    if (tex.w > max_texture_size_ || tex.h > max_texture_size_) return;  // the GPU cannot hold it: draw nothing with it
    if (tex.w <= 0 || tex.h <= 0 || tex.rgba.size() < need) {
        // No pixels (already released, or never given): keep what the GPU has.
        if (tex.uploaded_version) tex.uploaded_version = tex.version;
        return;
    }
    if (!tex.gl_id) {
        GLuint id = 0;
        glGenTextures(1, &id);
        tex.gl_id = id;
    }
    glBindTexture(GL_TEXTURE_2D, tex.gl_id);
    bound_texture_ = tex.gl_id;
    // A small texture of nothing but opaque white (a tinted shade or
    // backing) is drawn by the tint alone.
    tex.all_white = need <= 64 * 64 * 4 &&
                    std::all_of(tex.rgba.begin(), tex.rgba.begin() + static_cast<std::ptrdiff_t>(need),
                                [](uint8_t c) { return c == 255; });
    // A picture of its own (a panel, a backdrop; not an atlas sheet, whose
    // regions are drawn apart) keeps the box of its opaque middle.
    gfx::TexelRect core;
    if (!tex.mipmaps && tex.w >= kCoreSide && tex.h >= kCoreSide) core = gfx::opaqueCore(tex.w, tex.h, tex.rgba.data(), 2);
    tex.core_x0 = core.x0;
    tex.core_y0 = core.y0;
    tex.core_x1 = core.x1;
    tex.core_y1 = core.y1;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tex.w, tex.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.rgba.data());
    bool mips = tex.mipmaps && ((isPow2(tex.w) && isPow2(tex.h)) || npot_mipmaps_);
    if (mips) glGenerateMipmap(GL_TEXTURE_2D);
    tex.gl_mips = tex.gl_mip_filter = mips;
    texture_bytes_[tex.gl_id] = mips ? need + need / 3 : need;
    // One mip level per pixel, bilinear within it: a trilinear blend of two
    // levels reads twice the texels for a difference hardly seen on sprites.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    tex.uploaded_version = tex.version == 0 ? 1 : tex.version;
    if (tex.version == 0) tex.version = 1;
    ++uploads_;
    if (!tex.keep_pixels) {
        std::vector<uint8_t>().swap(tex.rgba);
    }
}

bool GlRenderer::bindTexture(gfx::Texture* tex) {
    GLuint id = white_texture_;
    bool white = true;
    if (tex) {
        if (!tex->gl_id || tex->uploaded_version != tex->version) upload(*tex);
        if (!tex->gl_id || !tex->uploaded_version) return false;
        id = tex->gl_id;
        white = tex->all_white;
    }
    // White texels change nothing of the tint: skip reading them.
    useProgram(white ? tint_program_ : texture_program_);
    if (id != bound_texture_) {
        glBindTexture(GL_TEXTURE_2D, id);
        bound_texture_ = id;
    }
    return true;
}

void GlRenderer::useMips(gfx::Texture* tex, bool on) {
    if (!tex || !tex->gl_mips || tex->gl_mip_filter == on) return;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, on ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    tex->gl_mip_filter = on;
}

const std::vector<float>& GlRenderer::quadScales(const gfx::Batch& b, size_t quads, BatchBuffer& bb) {
    if (bb.scales_known && bb.scales_version == b.version && bb.scales.size() == quads) return bb.scales;
    float tw = b.texture && b.texture->w ? static_cast<float>(b.texture->w) : 1.f;
    float th = b.texture && b.texture->h ? static_cast<float>(b.texture->h) : 1.f;
    bb.scales.resize(quads);
    for (size_t q = 0; q < quads; ++q) {
        const gfx::Vertex* v = &b.verts[q * 4];
        // The quad's map from texels to batch units, from two of its edges.
        float du1 = (v[1].u - v[0].u) * tw, dv1 = (v[1].v - v[0].v) * th;
        float du2 = (v[3].u - v[0].u) * tw, dv2 = (v[3].v - v[0].v) * th;
        float det = du1 * dv2 - du2 * dv1;
        float dx1 = v[1].x - v[0].x, dy1 = v[1].y - v[0].y, dx2 = v[3].x - v[0].x, dy2 = v[3].y - v[0].y;
        float k = 1 / det;
        // No area of texels: nothing is shrunk.
        bb.scales[q] = !(std::fabs(det) > 0) ? std::numeric_limits<float>::infinity()
                                             : leastStretch((dx1 * dv2 - dx2 * dv1) * k, (dy1 * dv2 - dy2 * dv1) * k,
                                                            (dx2 * du1 - dx1 * du2) * k, (dy2 * du1 - dy1 * du2) * k);
    }
    bb.scales_known = true;
    bb.scales_version = b.version;
    return bb.scales;
}

void GlRenderer::releaseTexture(gfx::Texture& tex) {
    if (!tex.gl_id) return;
    GLuint id = tex.gl_id;
    if (bound_texture_ == id) bound_texture_ = 0;
    glDeleteTextures(1, &id);
    texture_bytes_.erase(id);
    tex.gl_id = 0;
    tex.uploaded_version = 0;
}

void GlRenderer::setBlend(gfx::Blend b) {
    int want = static_cast<int>(b);
    if (want == blend_) return;
    blend_ = want;
    if (b == gfx::Blend::add) glBlendFunc(GL_ONE, GL_ONE);
    else glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void GlRenderer::useProgram(const Program& p) {
    if (current_program_ == &p) return;
    glUseProgram(p.id);
    glUniform2f(p.u_scale, 2.f / static_cast<float>(frame_width_), 2.f / static_cast<float>(frame_height_));
    if (p.u_tex >= 0) glUniform1i(p.u_tex, 0);
    current_program_ = &p;
    current_alpha_ = -1;  // this program's transform is not known
}

void GlRenderer::setTransform(const Affine& m, float alpha) {
    const Program& p = *current_program_;
    if (alpha != current_alpha_) {
        glUniform1f(p.u_alpha, alpha);
    }
    if (current_alpha_ < 0 || m.a != current_matrix_.a || m.b != current_matrix_.b || m.c != current_matrix_.c || m.d != current_matrix_.d) {
        glUniform4f(p.u_m, m.a, m.b, m.c, m.d);
    }
    if (current_alpha_ < 0 || m.tx != current_matrix_.tx || m.ty != current_matrix_.ty) glUniform2f(p.u_t, m.tx, m.ty);
    current_matrix_ = m;
    current_alpha_ = alpha;
}

void GlRenderer::pointAttribs(size_t at) {
    const auto stride = static_cast<GLsizei>(sizeof(gfx::Vertex));
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(at + offsetof(gfx::Vertex, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(at + offsetof(gfx::Vertex, u)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(at + offsetof(gfx::Vertex, rgba)));
}

void GlRenderer::bindVbo(uint32_t vbo) {
    if (vbo == bound_vbo_) return;
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    bound_vbo_ = vbo;
    pointAttribs(0);
}

void GlRenderer::setOpaque(bool on) {
    if (on == !blending_) return;
    blending_ = !on;
    if (on) glDisable(GL_BLEND);
    else glEnable(GL_BLEND);
}

void GlRenderer::drawBatch(const gfx::Batch& b, size_t quads, BatchBuffer& bb, float need) {
    bb.drawn = frame_number_;
    if (!bb.vbo) {
        GLuint id = 0;
        glGenBuffers(1, &id);
        bb.vbo = id;
    }
    bindVbo(bb.vbo);
    if (!bb.sent || bb.version != b.version || bb.quads != quads) {
        size_t bytes = quads * 4 * sizeof(gfx::Vertex);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), b.verts.data(),
                     b.is_static ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
        vertex_bytes_ += bytes;
        bb.bytes = bytes;
        bb.sent = true;
        bb.version = b.version;
        bb.quads = quads;
    }
    base_quad_ = 0;
    if (need == std::numeric_limits<float>::infinity()) {
        drawQuads(b.texture, 0, quads, true);
    } else {
        // Runs of quads that all read level 0 go without the mip filter: the
        // whole batch, or a run long enough to be worth a draw call of its
        // own (a big snake's body between the small ones and the eyes).
        const std::vector<float>& sc = quadScales(b, quads, bb);
        size_t start = 0;  // first quad not yet drawn
        for (size_t q = 0; q < quads;) {
            if (!(sc[q] >= need)) {
                ++q;
                continue;
            }
            size_t e = q;
            while (e < quads && sc[e] >= need) ++e;
            if (e - q >= kLevel0Run || (q == 0 && e == quads)) {
                if (q > start) drawQuads(b.texture, start, q, true);
                drawQuads(b.texture, q, e, false);
                start = e;
            }
            q = e;
        }
        if (quads > start) drawQuads(b.texture, start, quads, true);
    }
    if (base_quad_ != 0) pointAttribs(0);
}

void GlRenderer::drawQuads(gfx::Texture* tex, size_t first, size_t end, bool mips) {
    useMips(tex, mips);
    // 16-bit indices reach 16384 quads past the vertex pointer: move it on
    // past that.
    while (first < end) {
        size_t base = first - first % max_quads_per_draw;
        if (base != base_quad_) {
            pointAttribs(base * 4 * sizeof(gfx::Vertex));
            base_quad_ = base;
        }
        size_t n = std::min(end, base + max_quads_per_draw) - first;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT,
                       reinterpret_cast<void*>((first - base) * 6 * sizeof(uint16_t)));
        ++draw_calls_;
        first += n;
    }
}

void GlRenderer::drawVerts(const gfx::Vertex* v, size_t quads) {
    bindVbo(vbo_);
    while (quads > 0) {
        size_t n = std::min(quads, max_quads_per_draw);
        // Orphan and refill the stream buffer: the driver hands back fresh
        // storage instead of waiting on the previous draw.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * 4 * sizeof(gfx::Vertex)), v, GL_STREAM_DRAW);
        vertex_bytes_ += n * 4 * sizeof(gfx::Vertex);
        stream_bytes_ = n * 4 * sizeof(gfx::Vertex);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT, nullptr);
        ++draw_calls_;
        v += n * 4;
        quads -= n;
    }
}

void GlRenderer::walk(const gfx::Node& n, const Affine& parent, float alpha) {
    if (!n.visible || n.alpha <= 0) return;
    switch (n.kind) {
        case gfx::NodeKind::layer: {
            Affine m = then(affineOf(n), parent);
            float a = alpha * n.alpha;
            for (const gfx::Node* c : static_cast<const gfx::Layer&>(n).children) walk(*c, m, a);
            break;
        }
        case gfx::NodeKind::image: {
            auto& img = static_cast<const gfx::Image&>(n);
            const gfx::SubTexture& st = img.tex;
            if (!bindTexture(st.tex)) return;
            float tw = st.tex && st.tex->w ? static_cast<float>(st.tex->w) : 1.f;
            float th = st.tex && st.tex->h ? static_cast<float>(st.tex->h) : 1.f;
            float u0 = st.x / tw, v0 = st.y / th, u1 = (st.x + st.w) / tw, v1 = (st.y + st.h) / th;
            float x0 = -img.pivot_x, y0 = -img.pivot_y, x1 = st.w - img.pivot_x, y1 = st.h - img.pivot_y;
            uint32_t col = packColor(img.color, img.alpha);
            quad_[0] = {x0, y0, u0, v0, col};
            quad_[1] = {x1, y0, u1, v0, col};
            quad_[2] = {x1, y1, u1, v1, col};
            quad_[3] = {x0, y1, u0, v1, col};
            Affine m = then(affineOf(img), parent);
            useMips(st.tex, !(filter_by_scale_ && leastStretch(m) >= kLevel0Scale));
            setBlend(img.blend);
            setTransform(m, alpha);
            const gfx::Texture* t = st.tex;
            if (opaque_cores_ && t && t->core_x1 - t->core_x0 >= kCoreSide && t->core_y1 - t->core_y0 >= kCoreSide &&
                st.x == 0 && st.y == 0 && st.w == tw && st.h == th && img.blend == gfx::Blend::normal &&
                m.b == 0 && m.c == 0 &&
                (1 - alpha * img.alpha) * 255 < 0.5f) {
                // Its opaque middle without blending (a software GL then
                // drops what was laid under it tile by tile), the frame
                // around it blended: upright, the same pixels either way.
                float xs[4] = {x0, x0 + static_cast<float>(t->core_x0), x0 + static_cast<float>(t->core_x1), x1};
                float ys[4] = {y0, y0 + static_cast<float>(t->core_y0), y0 + static_cast<float>(t->core_y1), y1};
                float us[4] = {u0, static_cast<float>(t->core_x0) / tw, static_cast<float>(t->core_x1) / tw, u1};
                float vs[4] = {v0, static_cast<float>(t->core_y0) / th, static_cast<float>(t->core_y1) / th, v1};
                auto put = [&](gfx::Vertex* q, int i0, int j0, int i1, int j1) {
                    q[0] = {xs[i0], ys[j0], us[i0], vs[j0], col};
                    q[1] = {xs[i1], ys[j0], us[i1], vs[j0], col};
                    q[2] = {xs[i1], ys[j1], us[i1], vs[j1], col};
                    q[3] = {xs[i0], ys[j1], us[i0], vs[j1], col};
                };
                put(&frame_[0], 0, 0, 3, 1);   // top
                put(&frame_[4], 0, 2, 3, 3);   // bottom
                put(&frame_[8], 0, 1, 1, 2);   // left
                put(&frame_[12], 2, 1, 3, 2);  // right
                setOpaque(false);
                drawVerts(frame_, 4);
                put(quad_, 1, 1, 2, 2);
                setOpaque(true);
                drawVerts(quad_, 1);
                break;
            }
            setOpaque(false);
            drawVerts(quad_, 1);
            break;
        }
        case gfx::NodeKind::batch: {
            auto& b = static_cast<const gfx::Batch&>(n);
            size_t quads = std::min(b.quad_count, b.verts.size() / 4);
            if (!quads || !bindTexture(b.texture)) return;
            float a = alpha * b.alpha;
            Affine m = then(affineOf(b), parent);
            BatchBuffer& bb = batch_buffers_[b.serial];
            // Pixels per texel a quad needs in the batch's own space to read
            // level 0 only, drawn through `m`.
            float need = std::numeric_limits<float>::infinity();
            if (filter_by_scale_ && b.texture && b.texture->gl_mips) {
                float st = leastStretch(m);
                if (st > 0) need = kLevel0Scale / st;
            }
            setBlend(b.blend);
            // Opaque quads need no blending at an opacity where what is under
            // them would add less than half a level.
            setOpaque(b.opaque && (1 - a) * 255 < 0.5f);
            setTransform(m, a);
            drawBatch(b, quads, bb, need);
            break;
        }
    }
}

void GlRenderer::drawTree(const gfx::Node& root) {
    if (!program_) return;
    walk(root, Affine{}, 1.f);
}

void GlRenderer::drawRect(gfx::Texture* tex, float x0, float y0, float x1, float y1, uint32_t rgba, gfx::Blend blend) {
    if (!program_ || !bindTexture(tex)) return;
    useMips(tex, true);
    quad_[0] = {x0, y0, 0, 0, rgba};
    quad_[1] = {x1, y0, 1, 0, rgba};
    quad_[2] = {x1, y1, 1, 1, rgba};
    quad_[3] = {x0, y1, 0, 1, rgba};
    setBlend(blend);
    setOpaque(false);
    setTransform(Affine{}, 1.f);
    drawVerts(quad_, 1);
}

void GlRenderer::finish() {
    if (program_) glFinish();
}

void GlRenderer::flush() {
    if (program_) glFlush();
}

bool GlRenderer::softwareContext() {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!r) return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software"})
        if (std::strstr(r, name)) return true;
    return false;
}

bool GlRenderer::readPixels(std::vector<uint8_t>& rgba, int& w, int& h) {
    if (!program_) return false;
    w = frame_width_;
    h = frame_height_;
    size_t row = static_cast<size_t>(w) * 4;
    rgba.resize(row * static_cast<size_t>(h));
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (glGetError() != GL_NO_ERROR) return false;
    // GL's first row is the bottom one.
    std::vector<uint8_t> tmp(row);
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* a = &rgba[static_cast<size_t>(y) * row];
        uint8_t* b = &rgba[static_cast<size_t>(h - 1 - y) * row];
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    return true;
}
