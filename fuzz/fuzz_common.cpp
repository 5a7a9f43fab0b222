#include "fuzz_common.h"

#include "model_json.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace gmdc_fuzz {

std::FILE* OpenInput(const uint8_t* data, size_t size) {
    // The stream only reads, so the bytes are never written through the cast.
    std::FILE* file = size != 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
    // Taken for an empty input as well as for a failed fmemopen, so a zero size still gives a
    // stream.
    if (file == nullptr) {
        file = std::tmpfile();
        if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size)) {
            Fail("cannot make a stream of the input", nullptr);
        }
        // The write left the position at the end, where a reader would find no bytes.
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

void Digest(const char* label, const void* bytes, size_t size) {
    const char* path = std::getenv("GMDC_DIGEST_OUT");
    if (path == nullptr) {
        return;
    }
    uint64_t hash = 14695981039346656037ull;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ p[i]) * 1099511628211ull;
    }
    // Opened and closed on each call, so the lines already written survive an abort later in the
    // input.
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%s %zu %016llx\n", label, size, static_cast<unsigned long long>(hash));
        std::fclose(out);
    }
}

void DigestText(const char* label, const char* text) {
    const char* shown = text != nullptr ? text : "(none)";
    Digest(label, shown, std::strlen(shown));
}

void DigestModel(const char* label, msModel* model) {
    if (std::getenv("GMDC_DIGEST_OUT") == nullptr) {
        return;
    }
    // The layout of one record a line, whose bytes have stayed the same since
    // digests were first taken, so builds of different ages compare.
    const gmdc_host::Result<std::string> text =
        gmdc_host::ModelJsonText(model, gmdc_host::JsonLayout::kRecordLines);
    Digest(label, text.ok() ? text.value().data() : "", text.ok() ? text.value().size() : 0);
}

} // namespace gmdc_fuzz
