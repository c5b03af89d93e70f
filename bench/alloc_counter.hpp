// Counts every global operator new in the process, so a benchmark can show
// that a steady frame allocates nothing.
#pragma once

#include <cstddef>

namespace alloc_counter {
size_t count();
size_t bytes();
void reset();
}  // namespace alloc_counter
