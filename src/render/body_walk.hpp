// The body walk's samples, a run of points at a time: none of the sums
// that place them depends on the distance carried from segment to segment,
// so they are worked out ahead of the walk, in the walk's own order, and the
// walk then runs through their steps.
#pragma once

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct BodyWalkState {
    double ax, ay;    // previous sample
    double sx, sy;    // start of the current piece
    double lx, ly;    // previous point (the piece's control point)
    double r;         // distance since the last segment
    double rl;        // length budget left, in points
    double ldx, ldy;  // the last step
    bool stepped;     // a step has been taken
};

// The samples of points hi down to lo of `xy` (drawn positions, x and y
// side by side; each piece also reads the two points after it toward the
// head, through the state), four to a point at the phase samples ts / tts
// (their squares): their positions into qxy (x, y side by side) and the
// lengths of the steps that reach them into ds (from the distance grid when
// a step is short). The state's samples and pieces move on as the walk moves
// them through the run; the distance since the last segment and the budget
// are the caller's. Valid for a run whose every point finds the budget at 1
// or more, so that no sample is pulled back.
//
// Every sum is the walk's own, in its order: none of them depends on the
// distance carried from segment to segment, so the samples of a whole run
// are worked out ahead of the walk through them. x and y go side by side
// through the same operations, in pairs where the machine has them.
// Inlined into the walk: as a call it would make the walk keep its state in
// memory on every point.
[[gnu::always_inline]] inline void sampleRun(const double* xy, int64_t hi, int64_t lo, const double (&ts)[4],
                                             const double (&tts)[4], const std::vector<double>& dist16t,
                                             BodyWalkState& st, double* qxy, double* ds) {
    typedef double Pair __attribute__((vector_size(16)));
    const bool grid = dist16t.size() == 65536;
    const double* dist = dist16t.data();
    Pair a = {st.ax, st.ay}, sp = {st.sx, st.sy}, l = {st.lx, st.ly}, ld = {st.ldx, st.ldy};
    const Pair two = {2, 2}, half = {2, 2}, sixteen = {16, 16};
#if defined(__SSE2__)
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d fifteen = _mm_set1_pd(15);
#endif
    for (int64_t pi = hi; pi >= lo; --pi) {
        Pair p;
        std::memcpy(&p, xy + 2 * pi, sizeof p);
        Pair m = (p + l) / half;
        Pair b = two * (l - sp);
        Pair c = sp - two * l + m;
        for (int q = 0; q < 4; ++q) {
            Pair t = {ts[q], ts[q]}, t2 = {tts[q], tts[q]};
            Pair qq = sp + b * t + c * t2;
            Pair dd = qq - a;
            double d;
#if defined(__SSE2__)
            // |dx| and |dy| both under 15 (neither a number that is not one):
            // the grid cell of the two at once.
            __m128d f = _mm_and_pd(dd, abs_mask);
            if (grid && _mm_movemask_pd(_mm_cmplt_pd(f, fifteen)) == 3) {
                __m128i cell = _mm_cvttpd_epi32(_mm_mul_pd(f, sixteen));
                int cx = _mm_cvtsi128_si32(cell), cy = _mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 1));
                d = dist[static_cast<size_t>(cy * 256 + cx)];
            } else {
                d = std::sqrt(dd[0] * dd[0] + dd[1] * dd[1]);
            }
#else
            double fx = std::fabs(dd[0]), fy = std::fabs(dd[1]);
            if (fx < 15 && fy < 15 && grid) {
                Pair f = Pair{fx, fy} * sixteen;
                d = dist[static_cast<size_t>(static_cast<int>(f[1]) * 256 + static_cast<int>(f[0]))];
            } else {
                d = std::sqrt(dd[0] * dd[0] + dd[1] * dd[1]);
            }
#endif
            std::memcpy(qxy, &qq, sizeof qq);
            qxy += 2;
            *ds++ = d;
            ld = dd;
            a = qq;
        }
        sp = m;
        l = p;
    }
    st.ax = a[0], st.ay = a[1], st.sx = sp[0], st.sy = sp[1], st.lx = l[0], st.ly = l[1];
    st.ldx = ld[0], st.ldy = ld[1], st.stepped = true;
}
