#include "import_texts.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

// Block C and every joint mesh section: vertex count; when it is not 0 the
// index count, the positions and the indices.
Stop SkipMeshSection(ByteReader& file, uint32_t version) {
    uint32_t vertexCount = 0;
    if (Stop error = Read32(&vertexCount, file)) {
        return error;
    }
    if (vertexCount == 0) {
        return nullptr;
    }
    uint32_t indexCount = 0;
    if (Stop error = Read32(&indexCount, file)) {
        return error;
    }
    SkipBytes(file, uint64_t{vertexCount} * kVec3Size);
    SkipBytes(file, uint64_t{indexCount} * ItemWidth(version));
    return nullptr;
}

} // namespace

Staged<Skeleton> ReadJointBlock(ByteReader& file, uint32_t version) {
    Staged<Skeleton> read;
    Skeleton& skeleton = read.value;
    uint32_t word = 0;
    if ((read.stop = Read32(&word, file))) {
        return read;
    }
    const int32_t count = AsSigned(word);
    if (count > kMaxJoints) {
        read.stop = ImportError(kErrTooManyJoints);
        return read;
    }
    for (int32_t i = 0; i < count; ++i) {
        unsigned char item[kJointItemFloats * 4];
        if (!file.ReadBytes(item, sizeof item)) {
            read.stop = ImportError(kErrFileRead);
            return read;
        }
        float f[kJointItemFloats];
        for (uint32_t n = 0; n < kJointItemFloats; ++n) {
            f[n] = LoadF32(item + 4 * n);
        }
        skeleton.joints.push_back(JointFromFile(f));
    }

    if ((read.stop = Read32(&skeleton.morphNamePairCount, file))) {
        return read;
    }
    // Every pair consumes its two length bytes, so a huge count ends at the end
    // of the file; pairs past the ones a key byte can name are read and passed
    // over.
    for (uint32_t j = 0; j < skeleton.morphNamePairCount; ++j) {
        MorphNamePair pair;
        if ((read.stop = ReadCountedString(pair.first, file)) ||
            (read.stop = ReadCountedString(pair.second, file))) {
            return read;
        }
        if (j < static_cast<uint32_t>(kMorphKeyCount)) {
            skeleton.morphNamePairs.push_back(std::move(pair));
        }
    }
    read.stop = SkipMeshSection(file, version);
    return read;
}

Stop SkipJointMeshes(ByteReader& file, uint32_t version) {
    uint32_t jointCount = 0;
    if (Stop error = Read32(&jointCount, file)) {
        return error;
    }
    // Each section consumes its vertex count, so this ends at the end of the file.
    for (uint32_t j = 0; j < jointCount; ++j) {
        if (Stop error = SkipMeshSection(file, version)) {
            return error;
        }
    }
    return nullptr;
}

} // namespace gmdc::importer
