// What gmdc-host says of a file the importer refused (host/cli/file_checks):
// the first input byte chooses whether the importer reported a read error
// (bit 0) and how far the file runs past the bytes looked at (the other
// bits); the rest is the file's first bytes. Whatever they are, the answer is
// one line, and only a whole head without a read error gets none.
#include <cstdint>
#include <string>

#include "file_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool readError = (data[0] & 1u) != 0;
    // gmdc-host looks at the first 195 bytes (the longest head and name).
    const size_t looked = size - 1 < 195 ? size - 1 : 195;
    const std::string head(reinterpret_cast<const char*>(data + 1), looked);
    const uint64_t fileSize =
        looked < 195 ? looked : looked + uint64_t{static_cast<uint8_t>(data[0] >> 1)} * 1000;
    const std::string line = gmdc_host::DescribeContainerHead(head, fileSize, readError);
    if (line.find('\n') != std::string::npos || (readError && line.empty()))
        __builtin_trap();
    return 0;
}
