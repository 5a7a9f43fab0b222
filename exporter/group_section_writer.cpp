#include <cstring>

#include "export_tables.h"

namespace gmdc::exporter {
namespace {

constexpr uint32_t kGroupKindWord = 2;

const char* WriteGroup(std::FILE* file, int i, uint32_t ordinal) {
    MeshRecord& record = gMeshes[i];
    PutU32(file, kGroupKindWord);
    PutU32(file, ordinal);
    PutCountedString(file, record.name);

    const uint64_t indexCount = 3 * static_cast<uint64_t>(gSurvey.triangleCount[i]);
    if (indexCount > UINT32_MAX) {
        return text::kTriangleAllocationError;
    }
    record.indexCount = static_cast<uint32_t>(indexCount);
    PutU32(file, record.indexCount);

    // A mesh without triangles still owns a block.
    record.indices = static_cast<uint16_t*>(AllocateArray(indexCount, sizeof(uint16_t), true));
    if (record.indices == nullptr) {
        return text::kTriangleAllocationError;
    }
    const int32_t triangles = gSurvey.triangleCount[i];
    if (triangles > 0) {
        std::memcpy(record.indices, gCorners[i].corners,
                    3 * static_cast<size_t>(triangles) * sizeof(uint16_t));
    }
    PutU16Array(file, record.indices, record.indexCount);
    PutU32(file, static_cast<uint32_t>(record.opacity));

    PutU32(file, static_cast<uint32_t>(gState.boneCount));
    for (int32_t k = 0; k < gState.boneCount; ++k) {
        unsigned char item[2];
        StoreU16(item, static_cast<uint16_t>(k));
        PutBytes(file, item, sizeof item);
    }
    return nullptr;
}

} // namespace

const char* WriteGroupSections(std::FILE* file, msModel* /*model*/) {
    // The corners were read from the host once, when the element blocks were
    // filled; the model is not needed again here.
    uint32_t baseMeshes = 0;
    for (int i = 0; i < gState.meshCount; ++i) {
        if (gSurvey.isBase[i]) {
            ++baseMeshes;
        }
    }
    PutU32(file, baseMeshes);
    uint32_t ordinal = 0;
    for (int i = 0; i < gState.meshCount; ++i) {
        if (!gSurvey.isBase[i]) {
            continue;
        }
        if (const char* result = WriteGroup(file, i, ordinal)) {
            return result;
        }
        ++ordinal;
    }
    return nullptr;
}

} // namespace gmdc::exporter
