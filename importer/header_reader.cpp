#include "import_context.h"
#include "section_readers.h"

namespace gmdc::importer {

const char* ReadContainerHeader(ImportContext& context) {
    ByteReader& file = context.reader;
    unsigned char head[kLongHeadSize] = {};
    if (!file.ReadBytes(head, kShortHeadSize)) {
        return ImportErrorText(kErrFileRead);
    }
    size_t typeOffset = kShortHeadTypeOffset;
    size_t versionOffset = kShortHeadVersionOffset;
    if (LoadU16(head) == kLongHeadFormWord) {
        if (!file.ReadBytes(head + kShortHeadSize, kLongHeadSize - kShortHeadSize)) {
            return ImportErrorText(kErrFileRead);
        }
        typeOffset = kLongHeadTypeOffset;
        versionOffset = kLongHeadVersionOffset;
    }
    if (LoadU32(head + typeOffset) != kFileType) {
        return ImportErrorText(kErrUnknownFileType);
    }
    const uint32_t version = LoadU32(head + versionOffset);
    if (version != 1 && version != 2 && version != 4) {
        return ImportErrorText(kErrUnknownVersion);
    }
    context.state.version = version;
    // Nothing uses the resource name; reading it brings the file to the P1 part.
    return ReadCountedString(context.state.resourceName, file);
}

} // namespace gmdc::importer
