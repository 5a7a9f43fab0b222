// A texture level as stored in a package turned into 8-bit RGBA pixels, rows
// top first (row 0 of every stored format is the top of the image, as in PNG).
// The level's size is checked against its width and height before anything is
// decoded: a level whose bytes are too few, or whose sizes are not positive or
// are beyond kMaxTextureSide, is refused with the reason.
#pragma once

#include "mesh_look.h" // host/package/scenegraph
#include "status.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gmdc_looks {

constexpr int32_t kMaxTextureSide = 16384;

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba; // 4 bytes a pixel, width * height pixels, top row first
};

// The bytes a level of this format and size takes: DXT formats one 8- or
// 16-byte block for every 4x4 pixels or part of them (a level below 4 pixels
// still stores a whole block), raw formats width x height x bytes a pixel.
// Zero for an unknown format or sizes out of range.
size_t StoredLevelSize(uint32_t format, int32_t width, int32_t height);

// Decodes one level: formats 4, 5, 8 (DXT1, DXT3, DXT5) through libsquish;
// 1 and 7 (B, G, R, A), 2 and 9 (B, G, R, opaque), 3 (alpha: white with that
// alpha), 6 (luminance: gray, opaque) by hand. Bytes beyond the level's size
// are ignored.
gmdc_host::Result<Image> DecodeTexture(const gmdc_package::TextureLevel& level);

// The same on plain values (the fuzz target and the tests).
gmdc_host::Result<Image> DecodeTexture(uint32_t format, int32_t width, int32_t height,
                                       const unsigned char* data, size_t size);

} // namespace gmdc_looks
