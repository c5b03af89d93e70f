// The bot nicknames carried in the binary: assets/bot_names.txt as one text,
// names separated by backquotes (the build writes the array).
#pragma once

#include <cstddef>
#include <string_view>

extern const unsigned char kBotNames[];
extern const std::size_t kBotNamesSize;

inline std::string_view botNamesText() {
    return {reinterpret_cast<const char*>(kBotNames), kBotNamesSize};
}
