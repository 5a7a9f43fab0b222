/*
 * Reads the two resources that hold texture bytes: an image with its sub-images and mips, and a
 * single level stored by itself. Every sub-image is parsed, since the next one starts where it
 * ends, but only one is kept. Nothing is decoded here; the bytes and the format number are passed
 * on as stored.
 */
#include "image_data.h"

#include "rcol.h"

namespace gmdc_package {

using gmdc_host::Failure;
using gmdc_host::Result;

namespace {

constexpr uint8_t kMipInline = 0;

// Gives an empty vector both for a size of zero and for a failed read, so callers tell them apart
// by the cursor's state.
std::vector<unsigned char> ReadSizedBytes(ByteCursor& in, const char* what) {
    const uint32_t size = in.U32(what);
    const unsigned char* p = in.Take(size, what);
    return p ? std::vector<unsigned char>(p, p + size) : std::vector<unsigned char>();
}

} // namespace

Result<ImageData> ReadImageData(const std::vector<unsigned char>& bytes, const std::string& what) {
    BlockHead head;
    Result<Rcol> read = Rcol::ReadFirstBlock(bytes, what, "cImageData", &head);
    if (!read.ok()) {
        return read.status();
    }
    Rcol& rcol = read.value();
    ByteCursor& in = rcol.cursor();
    const uint32_t v = head.version;
    ImageData image;
    image.name = ReadSgResource(in);
    image.width = in.I32("the width");
    image.height = in.I32("the height");
    image.format = in.U32("the format");
    image.mipLevels = in.U32("the mip levels");
    in.F32("the image");
    // a sub-image is at least its mip count (version 9) or a byte: a count
    // beyond the bytes left is damage, whatever the version
    const uint32_t subImages = in.Count(v >= 9 ? 4 : 1, "the sub-images");
    const uint32_t selected = in.U32("the selected image");
    if (v > 6) {
        image.fileName = in.String("the file name");
    }
    // Before version 9 one mip count serves all sub-images, and each mip takes at least its 4-byte
    // size. With 100 bytes left and 2 sub-images, 100 / 4 / 2 allows 12 mips and 13 fail. The zero
    // test guards the division, and the check bounds the reserve below.
    if (in.ok() && v < 9 && subImages != 0 && image.mipLevels > in.remaining() / 4 / subImages) {
        in.Fail("mip count " + std::to_string(image.mipLevels) + " does not fit in the resource");
    }
    for (uint32_t s = 0; s < subImages && in.ok(); ++s) {
        // a mip is at least a kind byte and a word
        const uint32_t mips = v >= 9 ? in.Count(5, "a sub-image's mips") : image.mipLevels;
        std::vector<ImageMip> levels;
        levels.reserve(mips);
        for (uint32_t m = 0; m < mips && in.ok(); ++m) {
            ImageMip mip;
            // Older versions store no kind byte; their mips are all inline.
            const uint8_t kind = v >= 9 ? in.U8("a mip") : kMipInline;
            if (kind == kMipInline) {
                mip.data = ReadSizedBytes(in, "a mip's bytes");
            } else {
                mip.lifoName = in.String("a mip's level name");
            }
            levels.push_back(std::move(mip));
        }
        // These trailing words must be consumed for unselected sub-images too, or the next one
        // would be read from the wrong byte.
        if (v > 6) {
            in.U32("a sub-image's colour");
        }
        if (v > 7) {
            in.F32("a sub-image's bump scale");
        }
        // A selected index out of range, such as 3 of 2, falls back to the first sub-image. With
        // no sub-images, mips stays empty.
        if (s == selected || (s == 0 && selected >= subImages)) {
            image.mips = std::move(levels);
        }
    }
    if (!in.ok()) {
        return rcol.status();
    }
    return image;
}

Result<LevelInfo> ReadLevelInfo(const std::vector<unsigned char>& bytes, const std::string& what) {
    BlockHead head;
    Result<Rcol> read = Rcol::ReadFirstBlock(bytes, what, "cLevelInfo", &head);
    if (!read.ok()) {
        return read.status();
    }
    Rcol& rcol = read.value();
    ByteCursor& in = rcol.cursor();
    LevelInfo level;
    level.name = ReadSgResource(in);
    level.width = in.I32("the width");
    level.height = in.I32("the height");
    // Width, height and pitch are not compared with the byte count here, so they must not be used
    // to index data unchecked.
    level.pitch = in.U32("the pitch");
    level.data = ReadSizedBytes(in, "the level's bytes");
    if (!in.ok()) {
        return rcol.status();
    }
    return level;
}

} // namespace gmdc_package
