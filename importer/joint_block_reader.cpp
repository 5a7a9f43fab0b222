#include <cstring>

#include "comment_keys.h"
#include "import_context.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

// Block C and every joint mesh section: vertex count; when it is not 0 the
// index count, the positions and the indices.
const char* SkipMeshSection(ImportContext& context) {
    ByteReader& file = context.reader;
    uint32_t vertexCount = 0;
    if (const char* error = Read32(&vertexCount, file)) {
        return error;
    }
    if (vertexCount == 0) {
        return nullptr;
    }
    uint32_t indexCount = 0;
    if (const char* error = Read32(&indexCount, file)) {
        return error;
    }
    SkipBytes(file, static_cast<uint64_t>(vertexCount) * kVec3Size);
    SkipBytes(file, static_cast<uint64_t>(indexCount) * CurrentItemWidth(context));
    return nullptr;
}

} // namespace

const char* ReadJointBlock(ImportContext& context) {
    ByteReader& file = context.reader;
    uint32_t word = 0;
    if (const char* error = Read32(&word, file)) {
        return error;
    }
    const int32_t count = AsSigned(word);
    if (count > kJointCapacity) {
        return ImportErrorText(kErrTooManyJoints);
    }
    if (count != 0) {
        context.joints.jointCount = count;
        context.joints.jointFlag = true;
        context.joints.namedSkeletonFlag = count == kStandardJointCount;
    }
    for (int32_t i = 0; i < count; ++i) {
        unsigned char item[kJointItemFloats * 4];
        if (!file.ReadBytes(item, sizeof item)) {
            return ImportErrorText(kErrFileRead);
        }
        float f[kJointItemFloats];
        for (uint32_t n = 0; n < kJointItemFloats; ++n) {
            f[n] = LoadF32(item + 4 * n);
        }
        context.joints.joints[i] = JointFromFile(f);
    }

    std::memset(context.morphNamePairs, 0, sizeof context.morphNamePairs);
    uint32_t pairCount = 0;
    if (const char* error = Read32(&pairCount, file)) {
        return error;
    }
    context.state.morphNamePairCount = pairCount;
    // Every pair consumes its two length bytes, so a huge count ends at the end
    // of the file.
    for (uint32_t j = 0; j < pairCount; ++j) {
        MorphNamePair scratch;
        MorphNamePair& pair =
            j < static_cast<uint32_t>(kMorphNamePairCapacity) ? context.morphNamePairs[j] : scratch;
        if (const char* error = ReadCountedString(pair.first, file)) {
            return error;
        }
        if (const char* error = ReadCountedString(pair.second, file)) {
            return error;
        }
    }
    return SkipMeshSection(context);
}

const char* SkipJointMeshes(ImportContext& context) {
    ByteReader& file = context.reader;
    uint32_t jointCount = 0;
    if (const char* error = Read32(&jointCount, file)) {
        return error;
    }
    // Each section consumes its vertex count, so this ends at the end of the file.
    for (uint32_t j = 0; j < jointCount; ++j) {
        if (const char* error = SkipMeshSection(context)) {
            return error;
        }
    }
    return nullptr;
}

} // namespace gmdc::importer
