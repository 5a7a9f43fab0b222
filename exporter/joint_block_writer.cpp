#include "export_steps.h"

namespace gmdc::exporter {
namespace {

// Block A: every bone's record as the derive step made it (file axes).
void WriteBlockA(const Container& container, Output& out) {
    out.U32(static_cast<uint32_t>(container.blockA.size()));
    for (const JointRecord& j : container.blockA) {
        const float values[kJointItemFloats] = {j.x, j.y, j.z, j.w, j.tx, j.ty, j.tz};
        out.F32Array(values, kJointItemFloats);
    }
}

// Block B: the pairs the survey gave the morph meshes, pair 0 empty, then each
// distinct pair in model order; none without morphs.
void WriteBlockB(const Container& container, Output& out) {
    out.U32(static_cast<uint32_t>(container.blockB.size()));
    for (const MorphNamePair& pair : container.blockB) {
        out.CountedString(pair.first.c_str());
        out.CountedString(pair.second.c_str());
    }
}

// Block C: empty for a model with bones, else every base mesh's positions and
// the marker vertex, and the raised triangles.
void WriteBlockC(const Container& container, Output& out) {
    if (!container.blockC) {
        out.U32(0);
        return;
    }
    const CombinedMesh& combined = *container.blockC;
    out.U32(combined.positionCount);
    out.U32(static_cast<uint32_t>(combined.indices.size()));
    for (const int32_t section : combined.positionSections) {
        const std::vector<unsigned char>& positions =
            container.sections[static_cast<size_t>(section)].data;
        out.Bytes(positions.data(), positions.size());
    }
    out.F32Array(kMarkerVertex, 3);
    out.U16Array(combined.indices.data(), combined.indices.size());
}

} // namespace

void WriteJointBlock(const Container& container, Output& out) {
    WriteBlockA(container, out);
    WriteBlockB(container, out);
    WriteBlockC(container, out);
}

} // namespace gmdc::exporter
