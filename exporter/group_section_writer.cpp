#include "export_tables.h"

namespace gmdc::exporter {
namespace {

constexpr uint32_t kGroupKindWord = 2;

const char* WriteGroup(std::FILE* file, msModel* model, int i, uint32_t ordinal) {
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

    msMesh* mesh = msModel_GetMeshAt(model, i);
    // A mesh without triangles still owns a block.
    record.indices = static_cast<uint16_t*>(AllocateArray(indexCount, sizeof(uint16_t), true));
    if (record.indices == nullptr) {
        return text::kTriangleAllocationError;
    }
    const int32_t triangles = gSurvey.triangleCount[i];
    for (int32_t j = 0; j < triangles; ++j) {
        unsigned short corners[3] = {0, 0, 0};
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, j), corners);
        uint16_t* entry = record.indices + 3 * static_cast<size_t>(j);
        entry[0] = corners[0];
        entry[1] = corners[1];
        entry[2] = corners[2];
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

const char* WriteGroupSections(std::FILE* file, msModel* model) {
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
        if (const char* result = WriteGroup(file, model, i, ordinal)) {
            return result;
        }
        ++ordinal;
    }
    return nullptr;
}

} // namespace gmdc::exporter
