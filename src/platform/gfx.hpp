// Display list: plain data the game builds and the renderer only reads.
// Layers nest; a layer's children are drawn in list order. Images are single
// textured quads; batches hold copies of quads taken from images and are drawn
// in one call. All pixel data is premultiplied RGBA.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

enum class Blend : uint8_t { normal, add };

// A GPU texture's CPU-side source. The renderer uploads it (with mipmaps when
// asked) the first time it sees it, and again whenever `version` changes.
struct Texture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // w * h * 4, premultiplied; may be released after upload
    bool mipmaps = true;
    bool keep_pixels = false;   // renderer releases `rgba` after upload unless set
    uint32_t version = 1;       // bump to re-upload
    uint32_t gl_id = 0;         // renderer's handle, 0 until uploaded
    uint32_t uploaded_version = 0;
    bool all_white = false;     // set by the renderer at upload: every texel opaque white
    bool gl_mips = false;       // set by the renderer at upload: the GPU holds mip levels
    bool gl_mip_filter = false; // the renderer's current minifying filter reads them
    // Set by the renderer at upload: a rectangle of texels (x0, y0)-(x1, y1),
    // end exclusive, whose bilinear samples are all opaque (see opaqueCore);
    // empty when x1 <= x0.
    int core_x0 = 0, core_y0 = 0, core_x1 = 0, core_y1 = 0;
};

// The widest-area rectangle of fully opaque texels grown from the texture's
// centre texel (row by row, up or down, whichever keeps it wider), drawn in
// by `margin` texels on each side so that a bilinear sample anywhere in it
// reads opaque texels only. Empty (x1 <= x0) when the centre is not opaque
// or nothing is left. `rgba` holds w * h premultiplied texels.
struct TexelRect { int x0 = 0, y0 = 0, x1 = 0, y1 = 0; };
TexelRect opaqueCore(int w, int h, const uint8_t* rgba, int margin);

// A region of a texture. `w`, `h` are the region's natural size in pixels.
struct SubTexture {
    Texture* tex = nullptr;
    float x = 0, y = 0, w = 0, h = 0;  // pixels in tex
};

struct Vertex {
    float x, y;      // in the owning batch's (or image's layer's) space
    float u, v;      // texture coordinates 0..1
    uint32_t rgba;   // premultiplied tint * opacity, byte order R,G,B,A
};

struct Layer;

enum class NodeKind : uint8_t { layer, image, batch };

struct Node {
    explicit Node(NodeKind k) : kind(k) {}
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    NodeKind kind;
    float x = 0, y = 0;
    float scale_x = 1, scale_y = 1;
    float rotation = 0;  // radians, clockwise on screen (y grows downward)
    float alpha = 1;
    bool visible = true;
    bool touchable = false;  // never used for hit testing; kept for parity with the layer tree
    Layer* parent = nullptr;

    void setScale(float s) { scale_x = scale_y = s; }
    void removeFromParent();
};

struct Layer : Node {
    Layer() : Node(NodeKind::layer) {}
    ~Layer() override;
    std::vector<Node*> children;  // not owned
    void addChild(Node* n);
    void addChildAt(Node* n, size_t index);
    void removeChild(Node* n);
    size_t numChildren() const { return children.size(); }
};

// A reusable quad template.
struct Image : Node {
    Image() : Node(NodeKind::image) {}
    explicit Image(const SubTexture& st) : Node(NodeKind::image), tex(st) {}
    SubTexture tex;
    float pivot_x = 0, pivot_y = 0;  // pixels of the region, from its top-left
    uint32_t color = 0xffffff;       // tint 0xRRGGBB
    Blend blend = Blend::normal;
    void alignPivotCenter() { pivot_x = tex.w / 2; pivot_y = tex.h / 2; }
};

// Quads copied from images, one texture, one draw call. Grows to the largest
// scene seen and is then reused without allocating.
struct Batch : Node {
    Batch() : Node(NodeKind::batch) {}
    Texture* texture = nullptr;  // set by the first added image when null
    Blend blend = Blend::normal;
    std::vector<Vertex> verts;   // 4 per quad; capacity is kept across reset()
    size_t quad_count = 0;
    uint32_t version = 0;        // bumped on every change, lets a renderer cache uploads
    bool is_static = false;      // baked: contents change rarely
    bool opaque = false;         // every quad covers its pixels fully: drawn without blending at opacity 1
    const uint64_t serial = nextSerial();  // unique to this batch for the whole run (a renderer's cache key)

    // Record `img`'s current region, position, pivot, rotation, scale, tint and
    // opacity as one quad in this batch's space. The image's parent is ignored.
    void addImage(const Image& img);
    // Same, overriding the image's opacity (keeps callers from mutating shared images).
    void addImage(const Image& img, float alpha);
    void reset();
    size_t numQuads() const { return quad_count; }

private:
    static uint64_t nextSerial();
};

// Bake `layer`'s visible images (recursively, through nested layers) into
// `out`, in drawing order, with the layer's own transform left out.
void bakeLayer(const Layer& layer, Batch& out);

// Counts of what a frame would draw, for tests and benchmarks.
struct DrawStats {
    size_t draw_calls = 0;
    size_t quads = 0;
};
DrawStats countDraws(const Node& root);

}  // namespace gfx
