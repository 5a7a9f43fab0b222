// Texture levels to RGBA. DXT blocks are libsquish's (Direct3D's rules, the
// three-colour DXT1 blocks with transparent black included); the raw formats
// are a byte shuffle each.
#include "texture_decode.h"

#include <squish.h>

#include <cstring>
#include <string>

namespace gmdc_looks {

using gmdc_host::Failure;
using gmdc_host::Result;

namespace {

enum class Layout { Unknown, Dxt1, Dxt3, Dxt5, Bgra, Bgr, Alpha, Luminance };

Layout LayoutOf(uint32_t format) {
    switch (format) {
    case 1:
    case 7: // a 32-bit variant: no file seen carries it; read as format 1
        return Layout::Bgra;
    case 2:
    case 9: // a 24-bit variant: read as format 2
        return Layout::Bgr;
    case 3:
        return Layout::Alpha;
    case 4:
        return Layout::Dxt1;
    case 5:
        return Layout::Dxt3;
    case 6:
        return Layout::Luminance;
    case 8:
        return Layout::Dxt5;
    default:
        return Layout::Unknown;
    }
}

size_t BytesPerBlockOrPixel(Layout layout) {
    switch (layout) {
    case Layout::Dxt1:
        return 8;
    case Layout::Dxt3:
    case Layout::Dxt5:
        return 16;
    case Layout::Bgra:
        return 4;
    case Layout::Bgr:
        return 3;
    case Layout::Alpha:
    case Layout::Luminance:
        return 1;
    case Layout::Unknown:
        break;
    }
    return 0;
}

bool IsDxt(Layout layout) {
    return layout == Layout::Dxt1 || layout == Layout::Dxt3 || layout == Layout::Dxt5;
}

} // namespace

size_t StoredLevelSize(uint32_t format, int32_t width, int32_t height) {
    const Layout layout = LayoutOf(format);
    if (layout == Layout::Unknown || width <= 0 || height <= 0 || width > kMaxTextureSide ||
        height > kMaxTextureSide)
        return 0;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (IsDxt(layout))
        return ((w + 3) / 4) * ((h + 3) / 4) * BytesPerBlockOrPixel(layout);
    return w * h * BytesPerBlockOrPixel(layout);
}

Result<Image> DecodeTexture(uint32_t format, int32_t width, int32_t height,
                            const unsigned char* data, size_t size) {
    const Layout layout = LayoutOf(format);
    if (layout == Layout::Unknown)
        return Failure("texture format " + std::to_string(format) + " is not known");
    if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return Failure("texture size " + std::to_string(width) + " x " + std::to_string(height) +
                       " is out of range (1 to " + std::to_string(kMaxTextureSide) + ")");
    const size_t needed = StoredLevelSize(format, width, height);
    if (size < needed)
        return Failure("texture level of " + std::to_string(width) + " x " +
                       std::to_string(height) + " in format " + std::to_string(format) + " needs " +
                       std::to_string(needed) + " bytes, it has " + std::to_string(size));
    Image image;
    image.width = width;
    image.height = height;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    image.rgba.resize(pixels * 4);
    unsigned char* out = image.rgba.data();
    switch (layout) {
    case Layout::Dxt1:
    case Layout::Dxt3:
    case Layout::Dxt5: {
        const int flags = layout == Layout::Dxt1   ? squish::kDxt1
                          : layout == Layout::Dxt3 ? squish::kDxt3
                                                   : squish::kDxt5;
        // Block by block: libsquish's whole-image call runs an OpenMP team
        // for every image, whose spinning threads cost far more than the
        // decoding of a texture.
        const size_t blockBytes = BytesPerBlockOrPixel(layout);
        const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        const unsigned char* block = data;
        unsigned char texels[16 * 4];
        for (size_t by = 0; by < h; by += 4)
            for (size_t bx = 0; bx < w; bx += 4, block += blockBytes) {
                squish::Decompress(texels, block, flags);
                // A block inside the image goes in four rows of 16 bytes; one
                // at the right or bottom edge keeps its texels that fit.
                // Whole blocks go in by rows of four texels; a block at the
                // right or bottom edge keeps the texels that fit.
                if (w - bx >= 4 && h - by >= 4) {
                    for (size_t y = 0; y < 4; ++y)
                        std::memcpy(out + ((by + y) * w + bx) * 4, texels + 16 * y, 16);
                    continue;
                }
                for (size_t y = 0; y < 4 && by + y < h; ++y)
                    for (size_t x = 0; x < 4 && bx + x < w; ++x)
                        std::memcpy(out + ((by + y) * w + bx + x) * 4, texels + (4 * y + x) * 4, 4);
            }
        break;
    }
    case Layout::Bgra:
        for (size_t i = 0; i < pixels; ++i) {
            out[4 * i + 0] = data[4 * i + 2];
            out[4 * i + 1] = data[4 * i + 1];
            out[4 * i + 2] = data[4 * i + 0];
            out[4 * i + 3] = data[4 * i + 3];
        }
        break;
    case Layout::Bgr:
        for (size_t i = 0; i < pixels; ++i) {
            out[4 * i + 0] = data[3 * i + 2];
            out[4 * i + 1] = data[3 * i + 1];
            out[4 * i + 2] = data[3 * i + 0];
            out[4 * i + 3] = 255;
        }
        break;
    case Layout::Alpha:
        for (size_t i = 0; i < pixels; ++i) {
            out[4 * i + 0] = out[4 * i + 1] = out[4 * i + 2] = 255;
            out[4 * i + 3] = data[i];
        }
        break;
    case Layout::Luminance:
        for (size_t i = 0; i < pixels; ++i) {
            out[4 * i + 0] = out[4 * i + 1] = out[4 * i + 2] = data[i];
            out[4 * i + 3] = 255;
        }
        break;
    case Layout::Unknown:
        break;
    }
    return image;
}

Result<Image> DecodeTexture(const gmdc_package::TextureLevel& level) {
    Result<Image> image = DecodeTexture(level.format, level.width, level.height, level.data.data(),
                                        level.data.size());
    if (!image.ok())
        return Failure(level.name + ": " + image.message());
    return image;
}

} // namespace gmdc_looks
