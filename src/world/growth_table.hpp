// The growth table: growth_factors[i] scales food eaten and fullness spent by a snake
// of i points, growth_needed[i] is the growth needed to reach i points. Shared by the
// game and the game server, which must agree on every length.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Fill both lists for a table of n points (n >= 1): n + 2049 entries each,
// the entries past n repeating entry n.
inline void buildGrowthTable(int32_t n, std::vector<double>& growth_factors, std::vector<double>& growth_needed) {
    size_t un = static_cast<size_t>(n);
    // Every entry is written below: the lists only take their length (a
    // table may hold 67,584 entries, rebuilt whenever the count changes).
    growth_factors.resize(un + 2049);
    growth_needed.resize(un + 2049);
    // Through plain pointers: builds that keep the vectors' accessors out of
    // line (sanitizers, coverage) would pay a call for each entry.
    double* ml = growth_factors.data();
    double* pl = growth_needed.data();
    for (size_t i = 0; i < un; ++i) ml[i] = std::pow(1 - static_cast<double>(i) / n, 2.25);
    ml[un] = ml[un - 1];
    pl[0] = 0;
    for (size_t i = 1; i <= un; ++i) pl[i] = pl[i - 1] + 1 / ml[i - 1];
    for (size_t i = un + 1; i < un + 2049; ++i) {
        ml[i] = ml[un];
        pl[i] = pl[un];
    }
}
