// The atlas packer on stb_rect_pack's skyline: every rectangle is packed
// grown by the gap on its right and bottom, in an area grown by the same gap,
// so the gap is empty and the rectangle itself still lies inside the area.
#include "render/rect_packer.hpp"

#include <stb_rect_pack.h>

#include <algorithm>

RectPacker::RectPacker(int width, int height, int gap)
    : width_(std::max(0, width)), height_(std::max(0, height)), gap_(std::max(0, gap)) {}

void RectPacker::insert(int w, int h, int id) { queued_.push_back({0, 0, std::max(0, w), std::max(0, h), id}); }

size_t RectPacker::pack(bool sort_by_width) {
    placed_.clear();
    if (queued_.empty()) return 0;
    if (sort_by_width)
        std::stable_sort(queued_.begin(), queued_.end(), [](const Rect& a, const Rect& b) { return a.w > b.w; });
    int aw = width_ + gap_, ah = height_ + gap_;
    std::vector<stbrp_node> nodes(static_cast<size_t>(std::max(1, aw)));
    stbrp_context ctx;
    stbrp_init_target(&ctx, aw, ah, nodes.data(), static_cast<int>(nodes.size()));
    stbrp_setup_heuristic(&ctx, STBRP_HEURISTIC_Skyline_BF_sortHeight);
    std::vector<stbrp_rect> rs(queued_.size());
    for (size_t i = 0; i < queued_.size(); ++i) {
        rs[i] = {};
        rs[i].id = static_cast<int>(i);
        // An empty rectangle occupies nothing and is placed at the origin.
        rs[i].w = queued_[i].w ? queued_[i].w + gap_ : 0;
        rs[i].h = queued_[i].h ? queued_[i].h + gap_ : 0;
    }
    stbrp_pack_rects(&ctx, rs.data(), static_cast<int>(rs.size()));
    for (const stbrp_rect& r : rs) {
        const Rect& q = queued_[static_cast<size_t>(r.id)];
        if (!r.was_packed) continue;
        if (q.w > width_ || q.h > height_) continue;
        placed_.push_back({r.x, r.y, q.w, q.h, q.id});
    }
    return placed_.size();
}
