// Files compiled into the binary (pictures and the font), reached by name.
// The table is generated at build time by tools/embed.cmake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct EmbeddedAsset {
    const char* name;
    const uint8_t* data;
    size_t size;
};

// nullptr when no file is embedded under `name`.
const EmbeddedAsset* findAsset(std::string_view name);
