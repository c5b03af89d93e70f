// The ageing step of a body's corrections (see body.hpp).
#include "world/body.hpp"

void Body::age(int32_t vfrb, int32_t vfrb2, int32_t hfc, const double* hf, size_t from, double* dxy) {
    // 1. Every laid move runs its steps, once for the whole body; the weight
    //    of each live one is looked up once too.
    size_t moves = ev_ef_.size();
    if (ev_end_.size() < moves) ev_end_.resize(moves);
    if (ev_h_.size() < moves) ev_h_.resize(moves);
    uint8_t* end = ev_end_.data();
    double* h = ev_h_.data();
    bool any_end = false;
    if (ev_live_ > 0) {
        std::fill_n(end, moves, uint8_t{0});
        for (uint16_t e : ev_free_) end[e] = 2;  // not in use
        for (size_t e = 0; e < moves; ++e) {
            if (end[e]) continue;
            int32_t step = ev_em_[e] == 2 ? vfrb2 : vfrb;
            // steps + step >= hfc, without overflow for any step.
            if (step >= hfc - ev_ef_[e]) {
                end[e] = 1;
                any_end = true;
            } else {
                ev_ef_[e] = static_cast<int16_t>(ev_ef_[e] + step);
                h[e] = hf[ev_ef_[e]];
            }
        }
    }
    ev_new_[0] = ev_new_[1] = -1;

    // 2. Each point's display offset: the sum of its live corrections, from
    //    its list's last entry down; an ended entry takes the last one's
    //    place (that one is summed already).
    const size_t w = ccap_;
    for (size_t j = from; j-- > 0;) {
        size_t k = b_ + j;
        int32_t n = eiu_[k];
        if (n <= 0) {
            dxy[2 * j] = xx_[k] + fx_[k];
            dxy[2 * j + 1] = yy_[k] + fy_[k];
            continue;
        }
        double* xy = &cxy_[2 * k * w];
        uint16_t* mv = &cmv_[k * w];
        double sx = 0, sy = 0;
        if (!any_end) {
            for (int32_t m = n - 1; m >= 0; --m) {
                double hm = h[mv[m]];
                sx += xy[2 * m] * hm;
                sy += xy[2 * m + 1] * hm;
            }
        } else {
            for (int32_t m = n - 1; m >= 0; --m) {
                if (end[mv[m]] == 1) {
                    int32_t e = n - 1;
                    xy[2 * m] = xy[2 * e];
                    xy[2 * m + 1] = xy[2 * e + 1];
                    mv[m] = mv[e];
                    n--;
                } else {
                    double hm = h[mv[m]];
                    sx += xy[2 * m] * hm;
                    sy += xy[2 * m + 1] * hm;
                }
            }
            eiu_[k] = n;
        }
        fx_[k] = sx;
        fy_[k] = sy;
        dxy[2 * j] = xx_[k] + sx;
        dxy[2 * j + 1] = yy_[k] + sy;
    }

    // 3. The ended moves' numbers are free again.
    if (any_end) {
        for (size_t e = 0; e < moves; ++e) {
            if (end[e] != 1) continue;
            ev_free_.push_back(static_cast<uint16_t>(e));
            ev_live_--;
        }
    }
}

const char* Body::check() const {
    if (b_ + n_ > cap_) return "body points beyond the arrays";
    for (const auto* v : {&xx_, &yy_, &fx_, &fy_, &ebx_, &eby_, &da_}) {
        if (v->size() != cap_) return "a body array of another length";
    }
    if (dying_.size() != cap_ || pid_.size() != cap_ || eiu_.size() != cap_) return "a body array of another length";
    if (cxy_.size() != 2 * cap_ * ccap_ || cmv_.size() != cap_ * ccap_)
        return "correction arrays of another length";
    if (ccap_ == 0 || ccap_ > static_cast<size_t>(kMaxCorrections)) return "correction room out of range";
    if (ev_ef_.size() != ev_em_.size()) return "laid move arrays of another length";
    size_t moves = ev_ef_.size();
    if (ev_live_ < 0 || static_cast<size_t>(ev_live_) + ev_free_.size() != moves) return "laid moves miscounted";
    for (size_t k = b_; k < b_ + n_; ++k) {
        int32_t n = eiu_[k];
        if (n < 0 || static_cast<size_t>(n) > ccap_) return "a point's corrections beyond its room";
        for (int32_t m = 0; m < n; ++m) {
            uint16_t e = cmv_[k * ccap_ + static_cast<size_t>(m)];
            if (e >= moves) return "a correction of no laid move";
        }
    }
    return nullptr;
}
