// The ease ring: a fixed ring of pending offsets that spreads a sudden jump
// of the model over N steps along an ease table, so drawn things glide
// instead of jumping. Every ring in the game (a snake's length, head and
// heading rings, a prey's position ring, the camera's ring) is driven by this
// one piece: an EaseRing is a view over the ring's own fields, made on the
// spot by the helpers below.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "world/records.hpp"

struct EaseRing {
    static constexpr int kMaxLanes = 3;
    int32_t n = 0;             // slots
    int32_t* pos = nullptr;    // read position, 0 .. n - 1
    int32_t* tg = nullptr;     // steps left; 0 just drained; -1 idle
    int lanes = 0;             // parallel entry lists sharing pos and tg
    double* e[kMaxLanes] = {};    // entries of each lane, n each
    double* cur[kMaxLanes] = {};  // current value of each lane

    // Spread a jump d into one lane: the entry j steps ahead loses d * table[j];
    // the lane's value becomes its entry at the read position and the count
    // restarts at n for every lane. Spreads add up.
    void spread(int lane, double d, const std::vector<double>& table) {
        if (lane < 0 || lane >= lanes || n <= 0) return;
        int32_t m = std::min(n, static_cast<int32_t>(table.size()));
        int32_t p = *pos;
        double* en = e[lane];
        for (int32_t j = 0; j < m; ++j) {
            en[p] -= d * table[static_cast<size_t>(j)];
            if (++p == n) p = 0;
        }
        *cur[lane] = en[*pos];
        *tg = n;
    }

    // Drain `steps` slots (the frame's whole ticks). The last slot drained
    // gives each lane's current value; a ring that has just run out goes
    // idle (-1) with every value back at 0.
    void drain(int32_t steps) {
        if (steps < 1 || n <= 0) return;
        if (*tg > 0) {
            int32_t k = std::min(steps, *tg);
            *tg -= k;
            for (int32_t i = 1; i <= k; ++i) {
                for (int l = 0; l < lanes; ++l) {
                    if (i == k) *cur[l] = e[l][*pos];
                    e[l][*pos] = 0;
                }
                if (++*pos == n) *pos = 0;
            }
        } else if (*tg == 0) {
            *tg = -1;
            for (int l = 0; l < lanes; ++l) *cur[l] = 0;
        }
    }
};

// A snake's length ring (fls; spread with tables.length_ease).
inline EaseRing lengthRing(Snake& s) {
    EaseRing r;
    r.n = static_cast<int32_t>(s.length_ring.size());
    r.pos = &s.length_ring_position;
    r.tg = &s.length_ring_steps;
    r.lanes = 1;
    r.e[0] = s.length_ring.data();
    r.cur[0] = &s.length_offset;
    return r;
}

// Lanes of the head ring.
enum HeadLane { head_x = 0, head_y = 1, head_chl = 2 };

// A snake's head ring (fxs, fys, fchls; spread with tables.position_ease).
inline EaseRing headRing(Snake& s) {
    EaseRing r;
    r.n = static_cast<int32_t>(s.head_ring_x.size());
    r.pos = &s.head_ring_position;
    r.tg = &s.head_ring_steps;
    r.lanes = 3;
    r.e[head_x] = s.head_ring_x.data();
    r.e[head_y] = s.head_ring_y.data();
    r.e[head_chl] = s.head_ring_travel.data();
    r.cur[head_x] = &s.offset_x;
    r.cur[head_y] = &s.offset_y;
    r.cur[head_chl] = &s.travel_offset;
    return r;
}

// A snake's heading ring (fas; spread with tables.angle_ease).
inline EaseRing headingRing(Snake& s) {
    EaseRing r;
    r.n = static_cast<int32_t>(s.heading_ring.size());
    r.pos = &s.heading_ring_position;
    r.tg = &s.heading_ring_steps;
    r.lanes = 1;
    r.e[0] = s.heading_ring.data();
    r.cur[0] = &s.heading_offset;
    return r;
}

// A prey's position ring (fxs, fys; spread with tables.position_ease).
inline EaseRing preyRing(Prey& p) {
    EaseRing r;
    r.n = static_cast<int32_t>(p.ring_x.size());
    r.pos = &p.ring_position;
    r.tg = &p.ring_steps;
    r.lanes = 2;
    r.e[0] = p.ring_x.data();
    r.e[1] = p.ring_y.data();
    r.cur[0] = &p.offset_x;
    r.cur[1] = &p.offset_y;
    return r;
}

// Any other ring held in two lists of equal size (the camera's ease_x, ease_y).
inline EaseRing pairRing(std::vector<double>& xs, std::vector<double>& ys, int32_t& pos, int32_t& tg,
                         double& x, double& y) {
    EaseRing r;
    r.n = static_cast<int32_t>(std::min(xs.size(), ys.size()));
    r.pos = &pos;
    r.tg = &tg;
    r.lanes = 2;
    r.e[0] = xs.data();
    r.e[1] = ys.data();
    r.cur[0] = &x;
    r.cur[1] = &y;
    if (pos < 0 || pos >= r.n) pos = 0;
    return r;
}
