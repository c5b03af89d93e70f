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
// Body points of one snake; older points beyond it are dropped. Servers
// build their growth table for a few hundred points (411 as a rule), past
// which a snake grows ever more slowly: no real snake comes near five times
// that. Whatever the set-up message says, one new head point moves at most
// this many points (a few microseconds of work).
constexpr size_t kBodyCap = 2048;

}  // namespace msgs
