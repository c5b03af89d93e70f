// Limits shared by the server message handlers. The field scales are in
// protocol/messages.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace msgs {

// The world holds at most this much of what the server adds. No real game
// comes near them; a hostile stream must not grow the world without end.
constexpr int32_t kMaxFoods = 65536;
constexpr int32_t kMaxPreys = 4096;
// Body points of one snake, at least this many and at least the growth
// table's reach; older points beyond it are dropped.
constexpr size_t kMinBodyCap = 4096;

}  // namespace msgs
