// The body walk's stretch outside the view, in one step: the segments a run
// of points lays are counted by the same sums the walk itself makes, in the
// same order, without placing any of them, so the walk goes on after the
// run with the same state to the last bit.
#pragma once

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
int64_t countAwayRun(const double* xy, int64_t hi, int64_t lo, const double (&ts)[4], const double (&tts)[4],
                     double sep, const std::vector<double>& dist16t, int64_t room, BodyWalkState& st,
                     double* scratch);
