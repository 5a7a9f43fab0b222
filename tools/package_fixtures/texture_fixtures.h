// Texture fixtures for the package tests: small images that the DXT formats
// hold exactly (every 4x4 block two colours of 5:6:5 precision; alpha in
// steps of 17, and two alpha values a block), compressed by libsquish's own
// encoder, so a decoder's output can be compared with the source to the byte.
#pragma once

#include <cstdint>
#include <vector>

namespace package_fixtures {

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba; // top row first
};

// An image whose blocks differ from each other (so rows and columns that come
// out swapped or flipped show), each block split between two 5:6:5 colours.
// Steps: the two colours carry different alphas (multiples of 17); Cutout (for
// DXT1): alpha 0 or 255, the transparent pixels black.
enum class AlphaKind { Opaque, Cutout, Steps };
RgbaImage ExactImage(int width, int height, AlphaKind alpha);

// The level's bytes in a package texture format: 4 DXT1, 5 DXT3, 8 DXT5
// (libsquish's compressor, range fit: a block's two colours are its end
// points), 1 BGRA, 2 BGR, 3 alpha, 6 luminance (from the
// red channel), 7 as 1, 9 as 2.
std::vector<unsigned char> EncodeLevel(const RgbaImage& image, uint32_t format);

} // namespace package_fixtures
