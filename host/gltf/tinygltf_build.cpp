// The one translation unit that compiles tinygltf (a header-only library in
// Debian). The library's build switches images off for every user of the
// header (CMakeLists.txt): the converter never needs pixels.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
