// The stb implementations the browser build compiles in (the desktop links
// Debian's built libstb instead): rectangle packing for the atlas, and PNG
// decoding for the embedded pictures.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
