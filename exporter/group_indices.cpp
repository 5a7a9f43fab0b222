#include <cstring>

#include "export_steps.h"

namespace gmdc::exporter {

// The corners were read from the host once, for the element blocks; each base
// mesh's group section takes them as they are.
const char* MakeGroupIndices(ExportContext& context) {
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i]) {
            continue;
        }
        MeshRecord& record = context.meshes[i];
        const uint64_t indexCount = 3 * static_cast<uint64_t>(context.survey.triangleCount[i]);
        if (indexCount > UINT32_MAX) {
            return text::kTriangleAllocationError;
        }
        record.indexCount = static_cast<uint32_t>(indexCount);
        // A mesh without triangles still owns a block.
        record.indices = static_cast<uint16_t*>(AllocateArray(indexCount, sizeof(uint16_t), true));
        if (record.indices == nullptr) {
            return text::kTriangleAllocationError;
        }
        if (indexCount != 0) {
            std::memcpy(record.indices, context.corners[i].corners,
                        static_cast<size_t>(indexCount) * sizeof(uint16_t));
        }
    }
    return nullptr;
}

} // namespace gmdc::exporter
