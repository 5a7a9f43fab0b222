#include "export_steps.h"

namespace gmdc::exporter {
namespace {

// Block A: every bone's record as the derive step made it (file axes).
void WriteBlockA(const ExportContext& context, Output& out) {
    out.U32(static_cast<uint32_t>(context.state.boneCount));
    for (int32_t i = 0; i < context.state.boneCount; ++i) {
        const JointRecord& j = context.blockA[i];
        const float values[kJointItemFloats] = {j.x, j.y, j.z, j.w, j.tx, j.ty, j.tz};
        out.F32Array(values, kJointItemFloats);
    }
}

// Block B: the pairs the survey gave the morph meshes, pair 0 empty, then each
// distinct pair in model order.
void WriteBlockB(const ExportContext& context, Output& out) {
    if (context.state.morphSlotCount == 0 || context.state.morphNamePairCount == 0) {
        out.U32(0);
        return;
    }
    const uint32_t pairs = static_cast<uint32_t>(context.state.morphNamePairCount);
    out.U32(pairs);
    for (uint32_t j = 0; j < pairs; ++j) {
        out.CountedString(context.morphNames[j].first);
        out.CountedString(context.morphNames[j].second);
    }
}

// Block C: empty for a model with bones, else every base mesh's positions and
// the marker vertex, and the raised triangles.
void WriteBlockC(const ExportContext& context, Output& out) {
    const CombinedMesh& combined = context.combined;
    if (context.state.boneCount != 0) {
        out.U32(0);
        return;
    }
    out.U32(combined.positionCount);
    out.U32(combined.indexCount);
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (context.survey.isBase[i]) {
            out.Bytes(context.p1[context.survey.firstSection[i]].data,
                      static_cast<size_t>(context.survey.vertexCount[i]) * kVec3Size);
        }
    }
    out.F32Array(kMarkerVertex, 3);
    out.U16Array(combined.indices, combined.indexCount);
}

} // namespace

void WriteJointBlock(const ExportContext& context, Output& out) {
    WriteBlockA(context, out);
    WriteBlockB(context, out);
    WriteBlockC(context, out);
}

} // namespace gmdc::exporter
