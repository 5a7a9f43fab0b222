// TXTR: an image with its mip levels, smallest first (the last is the
// largest); a level is either stored inline or named as a LIFO resource that
// holds it. LIFO: one level's size and bytes (its format is the TXTR's).
#pragma once

#include "status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gmdc_package {

struct ImageMip {
    std::string lifoName;            // the LIFO that holds the level; empty when inline
    std::vector<unsigned char> data; // the level's bytes when inline
};

struct ImageData {
    std::string name; // "..._txtr"
    int32_t width = 0, height = 0;
    uint32_t format = 0;
    uint32_t mipLevels = 0;
    std::string fileName;
    std::vector<ImageMip> mips; // of the selected sub-image, smallest first
};

struct LevelInfo {
    std::string name; // "...0_lifo"
    int32_t width = 0, height = 0;
    uint32_t pitch = 0;
    std::vector<unsigned char> data;
};

gmdc_host::Result<ImageData> ReadImageData(const std::vector<unsigned char>& bytes,
                                           const std::string& what);
gmdc_host::Result<LevelInfo> ReadLevelInfo(const std::vector<unsigned char>& bytes,
                                           const std::string& what);

} // namespace gmdc_package
