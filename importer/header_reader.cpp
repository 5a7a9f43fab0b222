/*
 * Checks that the file begins with a container the importer can read, in a short or a long form,
 * and yields its version and resource name. The checks follow file order and the first failure
 * sets the stop, so a caller tests the stop before using the value.
 */
#include "import_texts.h"
#include "section_readers.h"

namespace gmdc::importer {

Staged<ContainerHead> ReadContainerHeader(ByteReader& file) {
    Staged<ContainerHead> read;
    unsigned char head[kLongHeadSize] = {};
    if (!file.ReadBytes(head, kShortHeadSize)) {
        read.stop = ImportError(kErrFileRead);
        return read;
    }
    size_t typeOffset = kShortHeadTypeOffset;
    size_t versionOffset = kShortHeadVersionOffset;
    // The first 16-bit word tells the forms apart. The long form's remaining bytes land right
    // behind the short ones, so its offsets also count from the start of head.
    if (LoadU16(head) == kLongHeadFormWord) {
        if (!file.ReadBytes(head + kShortHeadSize, kLongHeadSize - kShortHeadSize)) {
            read.stop = ImportError(kErrFileRead);
            return read;
        }
        typeOffset = kLongHeadTypeOffset;
        versionOffset = kLongHeadVersionOffset;
    }
    if (LoadU32(head + typeOffset) != kFileType) {
        read.stop = ImportError(kErrUnknownFileType);
        return read;
    }
    const uint32_t version = LoadU32(head + versionOffset);
    if (version != 1 && version != 2 && version != 4) {
        read.stop = ImportError(kErrUnknownVersion);
        return read;
    }
    read.value.version = version;
    // Nothing uses the resource name; reading it brings the file to the P1 part.
    read.stop = ReadCountedString(read.value.resourceName, file);
    return read;
}

} // namespace gmdc::importer
