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
    const int32_t* eiu = correction_count_.data();
    size_t k = b_;
    const size_t stop = b_ + from;
    while (k < stop) {
        int32_t n = eiu[k];
        size_t q = k + 1;
        if (n <= 0) {
            while (q < stop && eiu[q] <= 0) ++q;
            for (size_t i = k; i < q; ++i) {
                dxy[2 * (i - b_)] = x_[i] + offset_x_[i];
                dxy[2 * (i - b_) + 1] = y_[i] + offset_y_[i];
            }
        } else {
            const uint16_t first = mv[k];
            if (n == 1 && !(any_end && end[first] == 1)) {
                // One live correction, the same move, in every point of the
                // run (most of a body between two laid points): found and
                // summed in one sweep.
                const double w = h[first];
                double* fx = offset_x_.data();
                double* fy = offset_y_.data();
                const double* cx = cx_.data();
                const double* cy = cy_.data();
                for (q = k; q < stop && eiu[q] == 1 && mv[q] == first; ++q) {
                    double sx = 0, sy = 0;
                    sx += cx[q] * w;
                    sy += cy[q] * w;
                    fx[q] = sx;
                    fy[q] = sy;
                    dxy[2 * (q - b_)] = x_[q] + sx;
                    dxy[2 * (q - b_) + 1] = y_[q] + sy;
                }
                k = q;
                continue;
            }
            if (n == 1) {
                while (q < stop && eiu[q] == 1 && mv[q] == first) ++q;
            } else {
                for (; q < stop; ++q) {
                    if (eiu[q] != n || mv[q] != first) break;
                    bool same = true;
                    for (int32_t m = 1; m < n && same; ++m) {
                        size_t c = static_cast<size_t>(m) * cap_;
                        same = mv[c + q] == mv[c + k];
                    }
                    if (!same) break;
                }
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
    // The run's list, as every point of it holds it; the entries to sum, in
    // the order a list of its own sums them (from the last entry down), and
    // their weights; the ended ones leave (the last entry takes the place).
    uint16_t list[kMaxCorrections];
    size_t sum_at[kMaxCorrections];
    double weight[kMaxCorrections];
    int32_t sums = 0;
    for (int32_t m = 0; m < n; ++m) list[m] = cmv_[static_cast<size_t>(m) * cap_ + k0];
    struct Fill { int32_t from, to; };
    Fill fills[kMaxCorrections];
    int32_t nfills = 0;
    for (int32_t m = n - 1; m >= 0; --m) {
        if (any_end && end[list[m]] == 1) {
            int32_t e = n - 1;
            if (e != m) {
                fills[nfills++] = {e, m};
                list[m] = list[e];
            }
            n--;
            continue;
        }
        sum_at[sums] = static_cast<size_t>(m) * cap_;
        weight[sums] = h[list[m]];
        sums++;
    }
    double* fx = offset_x_.data();
    double* fy = offset_y_.data();
    const double* cx = cx_.data();
    const double* cy = cy_.data();
    if (sums == 1) {
        const double* ax = cx + sum_at[0];
        const double* ay = cy + sum_at[0];
        const double w = weight[0];
        for (size_t i = k0; i < k1; ++i) {
            double sx = 0, sy = 0;
            sx += ax[i] * w;
            sy += ay[i] * w;
            fx[i] = sx;
            fy[i] = sy;
            dxy[2 * (i - b_)] = x_[i] + sx;
            dxy[2 * (i - b_) + 1] = y_[i] + sy;
        }
    } else {
        for (size_t i = k0; i < k1; ++i) {
            double sx = 0, sy = 0;
            for (int32_t t = 0; t < sums; ++t) {
                sx += cx[sum_at[t] + i] * weight[t];
                sy += cy[sum_at[t] + i] * weight[t];
            }
            fx[i] = sx;
            fy[i] = sy;
            dxy[2 * (i - b_)] = x_[i] + sx;
            dxy[2 * (i - b_) + 1] = y_[i] + sy;
        }
    }
    // Ended entries: the last one's offsets take their place, in every point
    // of the run, in the order a list of its own moves them.
    for (int32_t f = 0; f < nfills; ++f) {
        size_t src = static_cast<size_t>(fills[f].from) * cap_, dst = static_cast<size_t>(fills[f].to) * cap_;
        std::copy(cx_.data() + src + k0, cx_.data() + src + k1, cx_.data() + dst + k0);
        std::copy(cy_.data() + src + k0, cy_.data() + src + k1, cy_.data() + dst + k0);
        std::copy(cmv_.data() + src + k0, cmv_.data() + src + k1, cmv_.data() + dst + k0);
    }
    if (any_end) std::fill(correction_count_.data() + k0, correction_count_.data() + k1, n);
}

const char* Body::check() const {
    if (b_ + n_ > cap_) return "body points beyond the arrays";
    for (const auto* v : {&x_, &y_, &offset_x_, &offset_y_, &step_x_, &step_y_, &dying_progress_}) {
        if (v->size() != cap_) return "a body array of another length";
    }
    if (dying_.size() != cap_ || number_.size() != cap_ || correction_count_.size() != cap_) return "a body array of another length";
    if (cx_.size() != cap_ * ccap_ || cy_.size() != cap_ * ccap_ || cmv_.size() != cap_ * ccap_)
        return "correction arrays of another length";
    if (ccap_ == 0 || ccap_ > static_cast<size_t>(kMaxCorrections)) return "correction room out of range";
    if (ev_ef_.size() != ev_em_.size()) return "laid move arrays of another length";
    size_t moves = ev_ef_.size();
    if (ev_live_ < 0 || static_cast<size_t>(ev_live_) + ev_free_.size() != moves) return "laid moves miscounted";
    for (size_t k = b_; k < b_ + n_; ++k) {
        int32_t n = correction_count_[k];
        if (n < 0 || static_cast<size_t>(n) > ccap_) return "a point's corrections beyond its room";
        for (int32_t m = 0; m < n; ++m) {
            uint16_t e = cmv_[static_cast<size_t>(m) * cap_ + k];
            if (e >= moves) return "a correction of no laid move";
        }
    }
    return nullptr;
}
