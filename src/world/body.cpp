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
    //    place (that one is summed already). Points that hold the same moves
    //    in the same order go as one run.
    const uint16_t* mv = cmv_.data();
    const int32_t* eiu = eiu_.data();
    size_t k = b_;
    const size_t stop = b_ + from;
    while (k < stop) {
        int32_t n = eiu[k];
        size_t q = k + 1;
        if (n <= 0) {
            while (q < stop && eiu[q] <= 0) ++q;
            for (size_t i = k; i < q; ++i) {
                dxy[2 * (i - b_)] = xx_[i] + fx_[i];
                dxy[2 * (i - b_) + 1] = yy_[i] + fy_[i];
            }
        } else {
            const uint16_t first = mv[k];
            for (; q < stop; ++q) {
                if (eiu[q] != n || mv[q] != first) break;
                bool same = true;
                for (int32_t m = 1; m < n && same; ++m) same = mv[static_cast<size_t>(m) * cap_ + q] == mv[static_cast<size_t>(m) * cap_ + k];
                if (!same) break;
            }
            ageRun(k, q, n, any_end, end, h, dxy);
        }
        k = q;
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

void Body::ageRun(size_t k0, size_t k1, int32_t n, bool any_end, const uint8_t* end, const double* h, double* dxy) {
    double* fx = fx_.data();
    double* fy = fy_.data();
    for (size_t i = k0; i < k1; ++i) fx[i] = fy[i] = 0;
    // The run's list, as every point of it holds it.
    uint16_t list[kMaxCorrections];
    for (int32_t m = 0; m < n; ++m) list[m] = cmv_[static_cast<size_t>(m) * cap_ + k0];
    auto column = [&](std::vector<double>& v, int32_t m) { return v.data() + static_cast<size_t>(m) * cap_; };
    for (int32_t m = n - 1; m >= 0; --m) {
        if (any_end && end[list[m]] == 1) {
            // Ended: the last entry takes its place, in every point of the run.
            int32_t e = n - 1;
            if (e != m) {
                std::copy(column(cx_, e) + k0, column(cx_, e) + k1, column(cx_, m) + k0);
                std::copy(column(cy_, e) + k0, column(cy_, e) + k1, column(cy_, m) + k0);
                uint16_t* mv = cmv_.data();
                std::copy(mv + static_cast<size_t>(e) * cap_ + k0, mv + static_cast<size_t>(e) * cap_ + k1,
                          mv + static_cast<size_t>(m) * cap_ + k0);
                list[m] = list[e];
            }
            n--;
            continue;
        }
        const double hm = h[list[m]];
        const double* cx = column(cx_, m);
        const double* cy = column(cy_, m);
        for (size_t i = k0; i < k1; ++i) {
            fx[i] += cx[i] * hm;
            fy[i] += cy[i] * hm;
        }
    }
    if (any_end) std::fill(eiu_.data() + k0, eiu_.data() + k1, n);
    for (size_t i = k0; i < k1; ++i) {
        dxy[2 * (i - b_)] = xx_[i] + fx[i];
        dxy[2 * (i - b_) + 1] = yy_[i] + fy[i];
    }
}

const char* Body::check() const {
    if (b_ + n_ > cap_) return "body points beyond the arrays";
    for (const auto* v : {&xx_, &yy_, &fx_, &fy_, &ebx_, &eby_, &da_}) {
        if (v->size() != cap_) return "a body array of another length";
    }
    if (dying_.size() != cap_ || pid_.size() != cap_ || eiu_.size() != cap_) return "a body array of another length";
    if (cx_.size() != cap_ * ccap_ || cy_.size() != cap_ * ccap_ || cmv_.size() != cap_ * ccap_)
        return "correction arrays of another length";
    if (ccap_ == 0 || ccap_ > static_cast<size_t>(kMaxCorrections)) return "correction room out of range";
    if (ev_ef_.size() != ev_em_.size()) return "laid move arrays of another length";
    size_t moves = ev_ef_.size();
    if (ev_live_ < 0 || static_cast<size_t>(ev_live_) + ev_free_.size() != moves) return "laid moves miscounted";
    for (size_t k = b_; k < b_ + n_; ++k) {
        int32_t n = eiu_[k];
        if (n < 0 || static_cast<size_t>(n) > ccap_) return "a point's corrections beyond its room";
        for (int32_t m = 0; m < n; ++m) {
            uint16_t e = cmv_[static_cast<size_t>(m) * cap_ + k];
            if (e >= moves) return "a correction of no laid move";
        }
    }
    return nullptr;
}
