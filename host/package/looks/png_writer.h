// 8-bit RGBA pixels as the bytes of a PNG file, made in memory with libpng.
#pragma once

#include "status.h"
#include "texture_decode.h"

#include <vector>

namespace gmdc_looks {

// The PNG of the image (colour type RGBA, 8 bits a channel, rows top first). A
// failure for an image whose pixel count does not match its sizes, or when
// libpng fails.
gmdc_host::Result<std::vector<unsigned char>> EncodePng(const Image& image);

} // namespace gmdc_looks
