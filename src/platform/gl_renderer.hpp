// Draws the display list (gfx.hpp) with OpenGL ES 2.0 on the current context.
// Premultiplied alpha throughout: normal blending is (1, 1 - src alpha),
// additive is (1, 1); an opaque batch at full opacity is drawn without
// blending (also at an opacity where what is under it would add less than
// half a level). Layers are walked in child order with their transform, opacity
// and visibility; an image is one quad and one draw call; a batch is one draw
// call (split past 16384 quads, and on a software GL around runs that read
// mip level 0 only, see setLevel0Filter) from a vertex buffer of its own, sent
// again only when the batch changed. Textures are uploaded when first drawn
// and again when their version changes. A steady frame allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx.hpp"

class GlRenderer {
public:
    GlRenderer() = default;
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Compile the shader and make the buffers; a GL ES 2 context must be
    // current. False (with `error` set) when that fails.
    bool init(std::string& error);
    bool ready() const { return program_ != 0; }
    // Free the GL objects while the context is still current (the destructor
    // does the same; call this first when the context goes before the renderer).
    void shutdown();

    // Start a frame on a w x h pixel surface, cleared to 0xRRGGBB.
    void beginFrame(int w, int h, uint32_t clear_rgb);
    // Draw a tree, in stage pixels (y down).
    void drawTree(const gfx::Node& root);
    // One quad in stage pixels covering (x0, y0)-(x1, y1) with the whole of
    // `tex` (a white quad when null), tinted by premultiplied `rgba` (R,G,B,A bytes).
    void drawRect(gfx::Texture* tex, float x0, float y0, float x1, float y1, uint32_t rgba,
                  gfx::Blend blend = gfx::Blend::normal);

    // Wait until the GPU has drawn everything issued so far (frame timing).
    void finish();
    // Hand the frame's commands to the GL now (glFlush).
    void flush();

    // True when the current context draws on the CPU (Mesa's llvmpipe and kin).
    static bool softwareContext();

    // Mipmapped draws shrunk so little that every pixel reads level 0 (at
    // least 0.75 pixels per texel), and runs of 32 or more such quads in a
    // batch, use plain GL_LINEAR: the same picture without working out a
    // level per pixel. On by default for a software GL only; tests compare.
    void setLevel0Filter(bool on) { filter_by_scale_ = on; }
    // An upright image showing the whole of a picture of its own (not
    // mipmapped) at full opacity is drawn as its opaque middle without blending, then the
    // frame around it blended: where the middle covers whole tiles a
    // software GL drops what was drawn under it. The same pixels; on by
    // default for a software GL only.
    void setOpaqueCores(bool on) { opaque_cores_ = on; }

    // Draw calls issued since beginFrame.
    size_t drawCalls() const { return draw_calls_; }
    size_t textureUploads() const { return uploads_; }  // since init
    size_t vertexBytesUploaded() const { return vertex_bytes_; }  // since init

    // What the renderer holds on the GL side now: textures it uploaded and
    // has not released, and vertex buffers, with the bytes their storage takes
    // (a mipmapped texture's levels counted at a third more than level 0).
    struct Held {
        size_t textures = 0, texture_bytes = 0;
        size_t buffers = 0, buffer_bytes = 0;
    };
    Held held() const;

    // The current frame's pixels, top row first, R,G,B,A. Call before the swap.
    bool readPixels(std::vector<uint8_t>& rgba, int& w, int& h);

    // Free the GL side of a texture the game is about to destroy.
    void releaseTexture(gfx::Texture& tex);

    struct Affine { float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0; };

private:
    bool bindTexture(gfx::Texture* tex);  // false when it has no pixels yet
    void upload(gfx::Texture& tex);
    void setBlend(gfx::Blend b);
    void setTransform(const Affine& m, float alpha);
    void drawVerts(const gfx::Vertex* v, size_t quads);    // through the stream buffer
    struct BatchBuffer;
    // Through the batch's own buffer; quads of at least `need` pixels per
    // texel (in the batch's space) read level 0 only.
    void drawBatch(const gfx::Batch& b, size_t quads, BatchBuffer& bb, float need);
    // Quads first..end of the bound buffer, with or without `tex`'s mip levels.
    void drawQuads(gfx::Texture* tex, size_t first, size_t end, bool mips);
    // The minifying filter of a mipmapped texture (bound): with or without its levels.
    void useMips(gfx::Texture* tex, bool on);
    // Each quad's least pixels per texel in the batch's own space (cached per version).
    const std::vector<float>& quadScales(const gfx::Batch& b, size_t quads, BatchBuffer& bb);
    void pointAttribs(size_t byte_offset);                   // the vertex layout, in the bound buffer
    void bindVbo(uint32_t vbo);
    void setOpaque(bool on);
    void walk(const gfx::Node& n, const Affine& parent, float alpha);

    // The textured program and the one for all-white textures (tint only).
    struct Program {
        uint32_t id = 0;
        int u_m = -1, u_t = -1, u_scale = -1, u_alpha = -1, u_tex = -1;
        void locate();
    };
    void useProgram(const Program& p);
    Program texture_program_, tint_program_;
    const Program* current_program_ = nullptr;
    uint32_t program_ = 0, vbo_ = 0, ibo_ = 0, white_texture_ = 0;
    int frame_width_ = 0, frame_height_ = 0;
    bool npot_mipmaps_ = false;
    bool filter_by_scale_ = false;  // mipmapped draws that read only level 0 use GL_LINEAR
    bool opaque_cores_ = false;     // see setOpaqueCores
    int max_texture_size_ = 2048;  // GL_MAX_TEXTURE_SIZE
    size_t draw_calls_ = 0, uploads_ = 0, vertex_bytes_ = 0;
    std::unordered_map<uint32_t, size_t> texture_bytes_;  // bytes per texture the renderer made
    size_t stream_bytes_ = 0;  // the stream buffer's storage now
    // State cached to skip redundant GL calls; reset by beginFrame.
    uint32_t bound_texture_ = 0;
    uint32_t bound_vbo_ = 0;
    size_t base_quad_ = 0;  // the bound batch buffer's quad at the vertex pointer
    int blend_ = -1;
    bool blending_ = true;
    Affine current_matrix_{};
    float current_alpha_ = -1;
    gfx::Vertex quad_[4]{};  // scratch for single images
    gfx::Vertex frame_[16]{};  // and for the frame around an opaque middle

    // One vertex buffer per batch, keyed by the batch's serial; a buffer not
    // drawn for kBufferIdleFrames frames is freed.
    struct BatchBuffer {
        uint32_t vbo = 0;
        uint32_t version = 0;   // the batch's version when last sent
        size_t quads = 0;       // and its quads then
        size_t bytes = 0;       // its storage
        bool sent = false;
        uint64_t drawn = 0;     // frame last drawn
        bool scales_known = false;  // scales hold for version scales_version
        uint32_t scales_version = 0;
        std::vector<float> scales;  // per quad, see quadScales
    };
    static constexpr uint64_t kBufferIdleFrames = 300;
    std::unordered_map<uint64_t, BatchBuffer> batch_buffers_;
    uint64_t frame_number_ = 0;
};
