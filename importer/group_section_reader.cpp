#include <cstdlib>

#include "import_context.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

// The link index must name a P2 section of this file: only those hold an item
// or more, every other record (unread or beyond the table) holds none.
bool LinksReadList(const ImportContext& context, uint32_t linkIndex) {
    return linkIndex < static_cast<uint32_t>(kP2Capacity) &&
           context.p2.records[linkIndex].listLength >= 1;
}

const char* ReadFaces(ByteReader& file, GroupRecord& group, unsigned width) {
    const int32_t count = group.faceIndexCount;
    if (count < 0) {
        return ImportErrorText(kErrMemoryAllocation);
    }
    // A list reaching past the end of the file could never be read.
    if (static_cast<uint64_t>(count) * width > file.Remaining()) {
        return ImportErrorText(kErrFileRead);
    }
    // One entry at least, so an empty list still has its block.
    const size_t entries = count == 0 ? 1 : static_cast<size_t>(count);
    group.faces = static_cast<uint16_t*>(std::calloc(entries, sizeof(uint16_t)));
    if (group.faces == nullptr) {
        return ImportErrorText(kErrMemoryAllocation);
    }
    // Read in chunks and decoded in place: only the low 16 bits of a 32-bit
    // index are kept.
    unsigned char chunk[8192];
    const int32_t perChunk = static_cast<int32_t>(sizeof chunk / width);
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < perChunk ? count - done : perChunk;
        if (!file.ReadBytes(chunk, static_cast<uint64_t>(n) * width)) {
            return ImportErrorText(kErrFileRead);
        }
        for (int32_t i = 0; i < n; ++i) {
            group.faces[done + i] = LoadU16(chunk + static_cast<size_t>(i) * width);
        }
        done += n;
    }
    return nullptr;
}

} // namespace

const char* ReadGroupSections(ImportContext& context) {
    ByteReader& file = context.reader;
    uint32_t word = 0;
    if (const char* error = Read32(&word, file)) {
        return error;
    }
    const int32_t count = AsSigned(word);
    if (count > kGroupCapacity) {
        return ImportErrorText(kErrTooManyP3Sections);
    }
    context.groups.count = count;
    const unsigned width = CurrentItemWidth(context);
    for (int32_t g = 0; g < count; ++g) {
        GroupRecord& group = context.groups.records[g];
        if (const char* error = Read32(&word, file)) { // kind word, not used
            return error;
        }
        uint32_t linkIndex = 0;
        if (const char* error = Read32(&linkIndex, file)) {
            return error;
        }
        context.groups.linkTable[g] = AsSigned(linkIndex);
        if (const char* error = ReadCountedString(group.name, file)) {
            return error;
        }
        if (const char* error = Read32(&word, file)) {
            return error;
        }
        group.faceIndexCount = AsSigned(word);
        if (!LinksReadList(context, linkIndex)) {
            return ImportErrorText(kErrTooFewUnits);
        }
        if (const char* error = ReadFaces(file, group, width)) {
            return error;
        }
        if (const char* error = Read32(&word, file)) {
            return error;
        }
        group.opacity = AsSigned(word);
        if (!HasBoneIndexList(context.state.version)) {
            continue;
        }
        if (const char* error = Read32(&word, file)) {
            return error;
        }
        const int32_t boneCount = AsSigned(word);
        if (boneCount >= kBoneMapSize) {
            return ImportErrorText(kErrTooManyBoneIndexItems);
        }
        group.boneIndexCount = boneCount;
        for (int32_t k = 0; k < boneCount; ++k) {
            uint32_t item = 0;
            if (const char* error = ReadItem(&item, file, width)) {
                return error;
            }
            group.boneMap[k] = static_cast<int32_t>(item & 0xFFu);
        }
    }
    return nullptr;
}

} // namespace gmdc::importer
