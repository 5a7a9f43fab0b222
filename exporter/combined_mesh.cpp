#include "export_steps.h"

namespace gmdc::exporter {

// The positions are each base mesh's vertex block, in file axes already, and
// the marker vertex; each mesh's indices are raised by the number of
// positions before it.
const char* MakeCombinedMesh(ExportContext& context) {
    CombinedMesh& combined = context.combined;
    combined = CombinedMesh{};
    if (context.state.boneCount != 0) {
        return nullptr; // block C is empty
    }
    uint64_t positions = 0;
    uint64_t indices = 0;
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i]) {
            continue;
        }
        if (context.p1[context.survey.firstSection[i]].data == nullptr) {
            return text::kNullP1;
        }
        positions += static_cast<uint32_t>(context.survey.vertexCount[i]);
    }
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i]) {
            continue;
        }
        if (context.meshes[i].indices == nullptr) {
            return text::kNullP3;
        }
        indices += context.meshes[i].indexCount / 3 * 3;
    }
    positions += 1; // the marker vertex
    if (indices > UINT32_MAX || positions > UINT32_MAX) {
        return text::kTriangleAllocationError;
    }
    combined.indices = static_cast<uint16_t*>(AllocateArray(indices, sizeof(uint16_t), false));
    if (combined.indices == nullptr) {
        return text::kTriangleAllocationError;
    }
    combined.positionCount = static_cast<uint32_t>(positions);
    combined.indexCount = static_cast<uint32_t>(indices);
    uint32_t offset = 0;
    uint32_t next = 0;
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i]) {
            continue;
        }
        const MeshRecord& mesh = context.meshes[i];
        const uint32_t count = mesh.indexCount / 3 * 3;
        for (uint32_t k = 0; k < count; ++k) {
            combined.indices[next++] = static_cast<uint16_t>(mesh.indices[k] + offset);
        }
        offset += static_cast<uint32_t>(context.survey.vertexCount[i]);
    }
    return nullptr;
}

} // namespace gmdc::exporter
