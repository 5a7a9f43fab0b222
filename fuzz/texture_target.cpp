// Texture decoding (host/package/looks): any bytes as one texture level. The
// first byte picks the format (1 to 9, else the byte itself), the next two
// 16-bit words the width and height, the rest is the level's data. A level
// that decodes must give width x height pixels; a small one must write as PNG
// and read back as the same pixels, and so must its additive form (alpha =
// the brightest channel) through the image cache.
#include "png_writer.h"
#include "scene_looks.h"
#include "texture_decode.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::vector<unsigned char> ReadPng(const std::vector<unsigned char>& png) {
    png_image read;
    std::memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&read, png.data(), png.size()))
        Finding("our PNG does not read");
    read.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(read));
    if (!png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr))
        Finding("our PNG does not read to the end");
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    const uint32_t format = data[0] >= 1 && data[0] <= 9 ? data[0] : data[0] % 16;
    const int32_t width = data[1] | data[2] << 8, height = data[3] | data[4] << 8;
    gmdc_package::TextureLevel level;
    level.name = "fuzz_txtr";
    level.format = format;
    level.width = width;
    level.height = height;
    level.data.assign(data + 5, data + size);
    const gmdc_host::Result<gmdc_looks::Image> image = gmdc_looks::DecodeTexture(level);
    if (!image.ok()) {
        if (image.message().empty())
            Finding("a refusal without a reason");
        return 0;
    }
    const gmdc_looks::Image& pixels = image.value();
    if (pixels.width != width || pixels.height != height ||
        pixels.rgba.size() != size_t(width) * size_t(height) * 4)
        Finding("decoded pixels do not match the level's size");
    if (size_t(width) * size_t(height) > 64 * 64)
        return 0;
    const auto png = gmdc_looks::EncodePng(pixels);
    if (!png.ok())
        Finding("a decoded image does not write as PNG");
    if (ReadPng(png.value()) != pixels.rgba)
        Finding("the PNG does not give back the pixels");
    gmdc_looks::ImageCache cache;
    const auto& additive = cache.Get(level, gmdc_looks::TextureUse::Additive);
    if (!additive.png)
        Finding("the additive form of a decoded level failed");
    const std::vector<unsigned char> glow = ReadPng(*additive.png);
    for (size_t i = 0; i + 3 < glow.size(); i += 4)
        if (glow[i + 3] != std::max({pixels.rgba[i], pixels.rgba[i + 1], pixels.rgba[i + 2]}) ||
            std::memcmp(&glow[i], &pixels.rgba[i], 3) != 0)
            Finding("the additive form is not the pixels with their brightness as alpha");
    if (&cache.Get(level, gmdc_looks::TextureUse::Additive) != &additive || cache.size() != 1)
        Finding("the cache made a texture twice");
    return 0;
}
