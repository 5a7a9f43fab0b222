/*
 * Builds small RGBA pictures by arithmetic on pixel positions and packs them into the byte layouts
 * of texture levels. ExactImage gives each 4x4 block two candidate colours, passed through
 * Expand565 so that they already sit on the 5:6:5 grid. EncodeLevel then takes any RgbaImage and
 * either compresses it block by block with libsquish or copies out the channels the format keeps.
 * Neither keeps state between calls, so equal arguments give equal pixels.
 */
#include "texture_fixtures.h"

#include <squish.h>

#include <cstddef>
#include <cstring>

namespace package_fixtures {

namespace {

// A 5:6:5 colour as the decoder expands it to 8 bits a channel.
void Expand565(unsigned r5, unsigned g6, unsigned b5, unsigned char* out) {
    // The top bits are repeated in the low ones so the full range is reached: 31 gives 248 | 7 =
    // 255, and 20 gives 160 | 5 = 165.
    out[0] = static_cast<unsigned char>((r5 << 3) | (r5 >> 2));
    out[1] = static_cast<unsigned char>((g6 << 2) | (g6 >> 4));
    out[2] = static_cast<unsigned char>((b5 << 3) | (b5 >> 2));
}

} // namespace

RgbaImage ExactImage(int width, int height, AlphaKind alpha) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Colours depend on the block index alone. In a full block 6 texels take the first
            // colour and 10 the second; a 2x2 image never reaches the second.
            const unsigned bx = static_cast<unsigned>(x / 4), by = static_cast<unsigned>(y / 4);
            // Which of the block's two colours: a diagonal split.
            const bool second = (x % 4) + (y % 4) >= 3;
            unsigned char* p = &image.rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                                            static_cast<size_t>(x)) *
                                           4];
            // Block (0, 0) gets 5:6:5 values (3, 5, 0) and (20, 40, 31), which expand to (24, 20,
            // 0) and (165, 162, 255).
            if (!second)
                Expand565((bx * 7 + 3) % 32, (by * 13 + 5) % 64, (bx + by) % 32, p);
            else
                Expand565((by * 11 + 20) % 32, (bx * 5 + 40) % 64, (31 - bx) % 32, p);
            switch (alpha) {
            case AlphaKind::Opaque:
                p[3] = 255;
                break;
            case AlphaKind::Cutout:
                // DXT1's transparent texel decodes to black, so another colour here would not
                // survive the round trip.
                p[3] = second ? 0 : 255;
                if (second)
                    p[0] = p[1] = p[2] = 0;
                break;
            case AlphaKind::Steps:
                // 17 * n repeats a 4-bit value in both halves of the byte, which DXT3's 4-bit
                // alpha holds exactly. Block (1, 0) gets 238 and 17.
                p[3] = static_cast<unsigned char>(
                    17 * (second ? (bx + 2 * by) % 16 : (15 - (bx + by) % 16)));
                break;
            }
        }
    return image;
}

std::vector<unsigned char> EncodeLevel(const RgbaImage& image, uint32_t format) {
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<unsigned char> out;
    const unsigned char* p = image.rgba.data();
    switch (format) {
    case 4:
    case 5:
    case 8: {
        const int flags = (format == 4   ? squish::kDxt1
                           : format == 5 ? squish::kDxt3
                                         : squish::kDxt5) |
                          squish::kColourRangeFit;
        // Block by block, as CompressImage does, but without the OpenMP team
        // it starts (whose idle threads spin on into whatever runs next).
        const size_t w = static_cast<size_t>(image.width), h = static_cast<size_t>(image.height);
        const size_t blockBytes = format == 4 ? 8 : 16;
        // Partial blocks count as whole ones: 5x3 in DXT1 takes 2 * 1 * 8 = 16 bytes. The size is
        // final here, since block points into the buffer.
        out.resize(((w + 3) / 4) * ((h + 3) / 4) * blockBytes);
        unsigned char* block = out.data();
        for (size_t by = 0; by < h; by += 4)
            for (size_t bx = 0; bx < w; bx += 4, block += blockBytes) {
                // Texels beyond the image edge stay zero with their mask bit clear, so the
                // compressor ignores them; a 2x2 image gives mask 0x33.
                unsigned char texels[16 * 4] = {};
                int mask = 0;
                for (size_t y = 0; y < 4; ++y)
                    for (size_t x = 0; x < 4; ++x)
                        if (bx + x < w && by + y < h) {
                            std::memcpy(texels + (4 * y + x) * 4, p + ((by + y) * w + bx + x) * 4,
                                        4);
                            mask |= 1 << (4 * y + x);
                        }
                squish::CompressMasked(texels, mask, block, flags);
            }
        break;
    }
    case 1:
    case 7:
        for (size_t i = 0; i < pixels; ++i)
            out.insert(out.end(), {p[4 * i + 2], p[4 * i + 1], p[4 * i], p[4 * i + 3]});
        break;
    case 2:
    case 9:
        for (size_t i = 0; i < pixels; ++i)
            out.insert(out.end(), {p[4 * i + 2], p[4 * i + 1], p[4 * i]});
        break;
    case 3:
        for (size_t i = 0; i < pixels; ++i)
            out.push_back(p[4 * i + 3]);
        break;
    case 6:
        for (size_t i = 0; i < pixels; ++i)
            out.push_back(p[4 * i]);
        break;
    // An unlisted format yields an empty vector, not an error.
    default:
        break;
    }
    return out;
}

} // namespace package_fixtures
