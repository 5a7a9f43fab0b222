// QFS over any bytes: decoded as a record (read or refused, never outside the
// input or the output), and encoded, where the record must decode to exactly
// the bytes it was made from.
#include "qfs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto decoded = gmdc_package::QfsDecode(data, size);
    gmdc_package::QfsHead head;
    if (decoded.ok() && (!gmdc_package::ReadQfsHead(data, size, &head) ||
                         decoded.value().size() != head.uncompressedSize)) {
        std::fprintf(stderr, "fuzz finding: a decoded record differs from its head's size\n");
        std::abort();
    }
    const auto encoded = gmdc_package::QfsEncode(data, size);
    if (!encoded.ok())
        return 0;
    const auto back = gmdc_package::QfsDecode(encoded.value().data(), encoded.value().size());
    if (!back.ok() || back.value() != std::vector<unsigned char>(data, data + size)) {
        std::fprintf(stderr, "fuzz finding: an encoded record does not decode to its input%s%s\n",
                     back.ok() ? "" : ": ", back.ok() ? "" : back.message().c_str());
        std::abort();
    }
    return 0;
}
