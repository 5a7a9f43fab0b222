#include "export_steps.h"

namespace gmdc::exporter {

// One section per bone: a joint that no triangle touches has vertex count 0;
// the others their listed positions, the marker vertex and their triangles.
void WriteJointMeshes(const Container& container, Output& out) {
    const JointMeshes& meshes = container.jointMeshes;
    out.U32(static_cast<uint32_t>(meshes.spans.size()));
    for (const JointMeshSpan& span : meshes.spans) {
        if (span.triangleCount == 0) {
            out.U32(0);
            continue;
        }
        out.U32(span.positionCount + 1);
        out.U32(3 * span.triangleCount);
        out.F32Array(meshes.positions.data() + 3 * static_cast<size_t>(span.positionStart),
                     3 * static_cast<size_t>(span.positionCount));
        out.F32Array(kMarkerVertex, 3);
        out.U16Array(meshes.triangles.data() + 3 * static_cast<size_t>(span.triangleStart),
                     3 * static_cast<size_t>(span.triangleCount));
    }
}

} // namespace gmdc::exporter
