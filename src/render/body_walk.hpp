// The body walk's stretch outside the view, in one step: the segments a run
// of points lays are counted by the same sums the walk itself makes, in the
// same order, without placing any of them, so the walk goes on after the
// run with the same state to the last bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct BodyWalkState {
    double ax, ay;    // previous sample
    double sx, sy;    // start of the current piece
    double lx, ly;    // previous point (the piece's control point)
    double r;         // distance since the last segment
    double rl;        // length budget left, in points
    double ldx, ldy;  // the last step
    bool stepped;     // a step has been taken
};

// Walk points hi down to lo of `xy` (drawn positions, x and y side by side;
// each piece also reads the two points after it toward the head, through the
// state) with the phase samples ts / tts (their squares), spacing sep and
// the distance grid. Returns the number of segments the walk lays along
// them, and leaves the state where the walk leaves it; or returns -1 and
// leaves the state alone when the run cannot be counted this way: the
// budget runs low within it (its samples would be pulled back), or `room`
// segments or more would be laid. `scratch` holds 4 (hi - lo + 1) doubles.
//
// Every sum is the walk's own, in its order: the samples of each piece, the
// steps between them, each step's length (from the distance grid when it is
// short), and the distance carried from segment to segment. Apart from the
// walk, the samples of the whole run are worked out first (none depends on
// the carried distance), then the carried distance runs through the steps.
// Inlined into the walk: as a call it would make the walk keep its state in
// memory on every point, in view or not.
[[gnu::always_inline]] inline int64_t countAwayRun(const double* xy, int64_t hi, int64_t lo, const double (&ts)[4], const double (&tts)[4],
                     double sep, const std::vector<double>& dist16t, int64_t room, BodyWalkState& st,
                     double* scratch) {
    const int64_t m = hi - lo + 1;
    // Every point of the run must find the budget at 1 or more, so that no
    // sample is pulled back and the budget falls by whole points (from a
    // budget of 1 or more, taking 1 away is exact).
    if (m <= 0 || !(st.rl >= static_cast<double>(m))) return -1;

    // 1. The samples and the lengths of the steps between them.
    double ax = st.ax, ay = st.ay, sx = st.sx, sy = st.sy, lx = st.lx, ly = st.ly, ldx = st.ldx, ldy = st.ldy;
    const bool grid = dist16t.size() == 65536;
    const double* dist = dist16t.data();
    double* ds = scratch;
    for (int64_t pi = hi; pi >= lo; --pi) {
        double px = xy[2 * pi], py = xy[2 * pi + 1];
        double mx = (px + lx) / 2, my = (py + ly) / 2;
        double bx = 2 * (lx - sx), by = 2 * (ly - sy);
        double cx = sx - 2 * lx + mx, cy = sy - 2 * ly + my;
        for (int q = 0; q < 4; ++q) {
            double t = ts[q], t2 = tts[q];
            double qx = sx + bx * t + cx * t2, qy = sy + by * t + cy * t2;
            double dx = qx - ax, dy = qy - ay;
            double fx = std::fabs(dx), fy = std::fabs(dy);
            double d;
            if (fx < 15 && fy < 15 && grid) {
                d = dist[static_cast<size_t>(static_cast<int>(fy * 16) * 256 + static_cast<int>(fx * 16))];
            } else {
                d = std::sqrt(dx * dx + dy * dy);
            }
            *ds++ = d;
            ldx = dx;
            ldy = dy;
            ax = qx;
            ay = qy;
        }
        sx = mx;
        sy = my;
        lx = px;
        ly = py;
    }

    // 2. The distance since the last segment through those steps: below
    //    the spacing it grows by the step; else a segment is laid every
    //    spacing from where the spacing is reached, and it starts again
    //    from the last of them.
    double r = st.r;
    int64_t laid = 0;
    const int64_t steps = 4 * m;
    for (int64_t k = 0; k < steps; ++k) {
        double d = scratch[k];
        if (r + d < sep) {
            r += d;
            continue;
        }
        double at = sep - r, last = 0;
        while (at <= d) {
            if (++laid >= room) return -1;
            last = at;
            at += sep;
        }
        r = d - last;
    }

    // The budget falls by a point for every point of the run: m whole
    // points taken at once from a budget over m leave what m steps of one
    // leave (every difference on the way is exact).
    double rl = st.rl - static_cast<double>(m);

    st.ax = ax, st.ay = ay, st.sx = sx, st.sy = sy, st.lx = lx, st.ly = ly;
    st.ldx = ldx, st.ldy = ldy, st.stepped = true;
    st.r = r;
    st.rl = rl;
    return laid;
}
