#include "fuzz_common.h"

#include <cstdlib>
#include <cstring>

namespace gmdc_fuzz {

std::FILE* OpenInput(const uint8_t* data, size_t size) {
    // The stream only reads, so the bytes are never written through the cast.
    std::FILE* file = size != 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
    if (file == nullptr) {
        file = std::tmpfile();
        if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size)) {
            Fail("cannot make a stream of the input", nullptr);
        }
        std::rewind(file);
    }
    return file;
}

void Fail(const char* what, const char* text) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    if (text != nullptr) {
        std::fprintf(stderr, "text: \"%s\"\n", text);
    }
    std::fflush(stderr);
    std::abort();
}

void CheckText(const char* text) {
    if (text == nullptr) {
        return;
    }
    // Every message the plug-ins keep fits in a few kilobytes (WarningText is
    // the longest at 4095 characters).
    const void* end = std::memchr(text, '\0', 8192);
    if (end == nullptr) {
        Fail("returned text is not terminated within 8192 bytes", nullptr);
    }
    if (text[0] == '\0') {
        Fail("returned an empty text instead of no text", text);
    }
}

ModelPtr NewModel() {
    ModelPtr model(msHost_CreateModel());
    if (!model) {
        Fail("cannot make a model", nullptr);
    }
    return model;
}

} // namespace gmdc_fuzz
