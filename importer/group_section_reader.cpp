#include "import_texts.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

// A face index as the host keeps it: the low 16 bits of a 32-bit index (the
// host's triangles index their vertices in 16 bits).
uint16_t FaceIndexOf(const unsigned char* stored) {
    return LoadU16(stored);
}

// A bone index item as a group's map keeps it: its low byte, the joint index
// 0 to 255 a bone byte of a vertex stands for.
uint8_t BoneMapItemOf(uint32_t stored) {
    return static_cast<uint8_t>(stored & 0xFFu);
}

Stop ReadFaces(ByteReader& file, int32_t count, unsigned width, std::vector<uint16_t>& faces) {
    if (count < 0) {
        return ImportError(kErrMemoryAllocation);
    }
    // A list reaching past the end of the file could never be read.
    if (static_cast<uint64_t>(count) * width > file.Remaining()) {
        return ImportError(kErrFileRead);
    }
    faces.resize(static_cast<size_t>(count));
    // Read in chunks and decoded as they come.
    unsigned char chunk[8192];
    const size_t perChunk = sizeof chunk / width;
    for (size_t done = 0; done < faces.size();) {
        const size_t n = faces.size() - done < perChunk ? faces.size() - done : perChunk;
        if (!file.ReadBytes(chunk, uint64_t{n} * width)) {
            return ImportError(kErrFileRead);
        }
        for (size_t i = 0; i < n; ++i) {
            faces[done + i] = FaceIndexOf(chunk + i * width);
        }
        done += n;
    }
    return nullptr;
}

} // namespace

Staged<std::vector<GroupSection>> ReadGroupSections(ByteReader& file, uint32_t version,
                                                    size_t listCount) {
    Staged<std::vector<GroupSection>> read;
    std::vector<GroupSection>& groups = read.value;
    uint32_t word = 0;
    if ((read.stop = Read32(&word, file))) {
        return read;
    }
    const int32_t count = AsSigned(word);
    if (count > kMaxGroups) {
        read.stop = ImportError(kErrTooManyP3Sections);
        return read;
    }
    const unsigned width = ItemWidth(version);
    for (int32_t g = 0; g < count; ++g) {
        GroupSection& group = groups.emplace_back();
        if ((read.stop = Read32(&word, file)) || // kind word, not used
            (read.stop = Read32(&group.linkIndex, file)) ||
            (read.stop = ReadCountedString(group.name, file)) ||
            (read.stop = Read32(&word, file))) {
            return read;
        }
        const int32_t faceIndexCount = AsSigned(word);
        // The link index must name a P2 section of this file.
        if (group.linkIndex >= listCount) {
            read.stop = ImportError(kErrTooFewUnits);
            return read;
        }
        if ((read.stop = ReadFaces(file, faceIndexCount, width, group.faces)) ||
            (read.stop = Read32(&word, file))) {
            return read;
        }
        group.opacity = AsSigned(word);
        if (!HasBoneIndexList(version)) {
            continue;
        }
        if ((read.stop = Read32(&word, file))) {
            return read;
        }
        const int32_t boneCount = AsSigned(word);
        if (boneCount > kMaxBoneMapItems) {
            read.stop = ImportError(kErrTooManyBoneIndexItems);
            return read;
        }
        for (int32_t k = 0; k < boneCount; ++k) {
            uint32_t item = 0;
            if ((read.stop = ReadItem(&item, file, width))) {
                return read;
            }
            group.boneMap.push_back(BoneMapItemOf(item));
        }
    }
    return read;
}

} // namespace gmdc::importer
