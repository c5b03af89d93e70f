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
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KRIDDLE_WIDE_SAMPLES 1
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
    const Pair two = {2, 2}, sixteen = {16, 16};
#if defined(__SSE2__)
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d fifteen = _mm_set1_pd(15);
#endif
    for (int64_t pi = hi; pi >= lo; --pi) {
        Pair p;
        std::memcpy(&p, xy + 2 * pi, sizeof p);
        Pair m = (p + l) / two;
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

#if defined(KRIDDLE_WIDE_SAMPLES)
// The lengths of the steps to a pair of samples, (x, y) of each side by
// side in dd, into out: from the distance grid when a step is short.
[[gnu::target("avx2")]] inline void wideLengths(__m256d dd, bool grid, const double* dist, double* out) {
    const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d fifteen = _mm256_set1_pd(15), sixteen = _mm256_set1_pd(16);
    __m256d f = _mm256_and_pd(dd, abs_mask);
    if (grid && _mm256_movemask_pd(_mm256_cmp_pd(f, fifteen, _CMP_LT_OQ)) == 15) {
        __m128i cell = _mm256_cvttpd_epi32(_mm256_mul_pd(f, sixteen));
        int64_t c0 = _mm_cvtsi128_si64(cell), c1 = _mm_extract_epi64(cell, 1);
        out[0] = dist[static_cast<size_t>((c0 >> 32) * 256 + static_cast<uint32_t>(c0))];
        out[1] = dist[static_cast<size_t>((c1 >> 32) * 256 + static_cast<uint32_t>(c1))];
        return;
    }
    for (int k = 0; k < 2; ++k) {
        double dx = dd[2 * k], dy = dd[2 * k + 1];
        double fx = std::fabs(dx), fy = std::fabs(dy);
        if (fx < 15 && fy < 15 && grid) {
            out[k] = dist[static_cast<size_t>(static_cast<int>(fy * 16) * 256 + static_cast<int>(fx * 16))];
        } else {
            out[k] = std::sqrt(dx * dx + dy * dy);
        }
    }
}

// sampleRun with two samples to an operation where the machine has 256-bit
// vectors (see wideSamples): the same operations on the same values, so the
// same bits.
[[gnu::target("avx2")]] inline void sampleRunWide(const double* xy, int64_t hi, int64_t lo, const double (&ts)[4],
                                                  const double (&tts)[4], const std::vector<double>& dist16t,
                                                  BodyWalkState& st, double* qxy, double* ds) {
    const bool grid = dist16t.size() == 65536;
    const double* dist = dist16t.data();
    __m128d a = _mm_set_pd(st.ay, st.ax), sp = _mm_set_pd(st.sy, st.sx), l = _mm_set_pd(st.ly, st.lx);
    __m256d ld = _mm256_set_pd(st.ldy, st.ldx, st.ldy, st.ldx);
    const __m128d two = _mm_set1_pd(2);
    const __m256d t01 = _mm256_set_pd(ts[1], ts[1], ts[0], ts[0]), t23 = _mm256_set_pd(ts[3], ts[3], ts[2], ts[2]);
    const __m256d u01 = _mm256_set_pd(tts[1], tts[1], tts[0], tts[0]), u23 = _mm256_set_pd(tts[3], tts[3], tts[2], tts[2]);
    for (int64_t pi = hi; pi >= lo; --pi) {
        __m128d p = _mm_loadu_pd(xy + 2 * pi);
        __m128d m = _mm_div_pd(_mm_add_pd(p, l), two);
        __m128d b = _mm_mul_pd(two, _mm_sub_pd(l, sp));
        __m128d c = _mm_add_pd(_mm_sub_pd(sp, _mm_mul_pd(two, l)), m);
        __m256d sp2 = _mm256_set_m128d(sp, sp), b2 = _mm256_set_m128d(b, b), c2 = _mm256_set_m128d(c, c);
        __m256d q01 = _mm256_add_pd(_mm256_add_pd(sp2, _mm256_mul_pd(b2, t01)), _mm256_mul_pd(c2, u01));
        __m256d q23 = _mm256_add_pd(_mm256_add_pd(sp2, _mm256_mul_pd(b2, t23)), _mm256_mul_pd(c2, u23));
        __m256d d01 = _mm256_sub_pd(q01, _mm256_set_m128d(_mm256_castpd256_pd128(q01), a));
        __m256d d23 = _mm256_sub_pd(q23, _mm256_permute2f128_pd(q01, q23, 0x21));
        wideLengths(d01, grid, dist, ds);
        wideLengths(d23, grid, dist, ds + 2);
        _mm256_storeu_pd(qxy, q01);
        _mm256_storeu_pd(qxy + 4, q23);
        qxy += 8;
        ds += 4;
        a = _mm256_extractf128_pd(q23, 1);
        ld = d23;
        sp = m;
        l = p;
    }
    st.ax = a[0], st.ay = a[1], st.sx = sp[0], st.sy = sp[1], st.lx = l[0], st.ly = l[1];
    st.ldx = ld[2], st.ldy = ld[3], st.stepped = true;
}

// The machine has 256-bit vectors for sampleRunWide.
inline bool wideSamples() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif
