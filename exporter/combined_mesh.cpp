#include "export_steps.h"

namespace gmdc::exporter {

// The positions are each base mesh's vertex block, in file axes already, and
// the marker vertex; each mesh's indices are raised by the number of
// positions before it.
Outcome<std::optional<CombinedMesh>> MakeCombinedMesh(const Survey& survey,
                                                      const std::vector<MeshLayout>& layouts,
                                                      const std::vector<Group>& groups) {
    if (survey.boneCount != 0) {
        return std::optional<CombinedMesh>(); // block C is empty
    }
    uint64_t positions = 0;
    uint64_t indices = 0;
    for (size_t b = 0; b < layouts.size(); ++b) {
        positions += layouts[b].vertexCount;
        indices += groups[b].indices.size() / 3 * 3;
    }
    positions += 1; // the marker vertex
    if (indices > UINT32_MAX || positions > UINT32_MAX) {
        return StopWith(text::kTriangleAllocationError);
    }
    CombinedMesh combined;
    combined.positionCount = static_cast<uint32_t>(positions);
    combined.indices.reserve(static_cast<size_t>(indices));
    uint32_t offset = 0;
    for (size_t b = 0; b < layouts.size(); ++b) {
        combined.positionSections.push_back(layouts[b].vertices);
        const std::vector<uint16_t>& mesh = groups[b].indices;
        const size_t count = mesh.size() / 3 * 3;
        for (size_t k = 0; k < count; ++k) {
            combined.indices.push_back(static_cast<uint16_t>(mesh[k] + offset));
        }
        offset += layouts[b].vertexCount;
    }
    return std::optional<CombinedMesh>(std::move(combined));
}

} // namespace gmdc::exporter
