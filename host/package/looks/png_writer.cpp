// libpng reports errors by a longjmp back to the setjmp in EncodePng: nothing
// with a destructor lives between the two but the output vector, which was made
// before it, and the write callback turns a failed allocation into a libpng
// error instead of letting an exception cross libpng's C frames.
#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <new>
#include <string>

namespace gmdc_looks {

using gmdc_host::Failure;
using gmdc_host::Result;

namespace {

struct Sink {
    std::vector<unsigned char>* bytes = nullptr;
    bool outOfMemory = false;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t size) {
    Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) {
        sink->outOfMemory = true;
        png_error(png, "out of memory");
    }
}

void Flush(png_structp) {}

// libpng's messages are not ours to print; a failure says what went wrong.
void QuietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void QuietWarning(png_structp, png_const_charp) {}

} // namespace

Result<std::vector<unsigned char>> EncodePng(const Image& image) {
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxTextureSide ||
        image.height > kMaxTextureSide ||
        image.rgba.size() !=
            static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return Failure("an image of " + std::to_string(image.width) + " x " +
                       std::to_string(image.height) + " pixels cannot be written as PNG");
    std::vector<unsigned char> bytes;
    Sink sink;
    sink.bytes = &bytes;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &QuietError, &QuietWarning);
    if (png == nullptr)
        return Failure("the PNG encoder could not start");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Failure("the PNG encoder could not start");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (sink.outOfMemory)
            return Failure("out of memory");
        return Failure("the PNG encoder failed");
    }
    png_set_write_fn(png, &sink, &WriteBytes, &Flush);
    // Textures are many and decoded DXT compresses well with a quick setting:
    // one filter for every row (the difference from the row above) and
    // zlib's fastest level. Trying all five filters on each row cost more
    // than the deflating, for files within a tenth of the same size.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.rgba.data() + static_cast<size_t>(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

} // namespace gmdc_looks
