#include "export_steps.h"

namespace gmdc::exporter {

// One section per bone: a joint that no triangle touches has vertex count 0;
// the others their listed positions, the marker vertex and their triangles.
void WriteJointMeshes(const ExportContext& context, Output& out) {
    out.U32(static_cast<uint32_t>(context.state.boneCount));
    const JointMeshes& meshes = context.jointMeshes;
    for (int32_t j = 0; j < context.state.boneCount; ++j) {
        const uint32_t triangles = meshes.triangleCount[j];
        if (triangles == 0) {
            out.U32(0);
            continue;
        }
        const uint32_t positions = meshes.positionCount[j];
        out.U32(positions + 1);
        out.U32(3 * triangles);
        out.F32Array(meshes.positions + 3 * static_cast<size_t>(meshes.positionStart[j]),
                     3 * static_cast<size_t>(positions));
        out.F32Array(kMarkerVertex, 3);
        out.U16Array(meshes.triangles + 3 * static_cast<size_t>(meshes.triangleStart[j]),
                     3 * static_cast<size_t>(triangles));
    }
}

} // namespace gmdc::exporter
