#include "export_steps.h"

namespace gmdc::exporter {
namespace {

constexpr uint32_t kGroupKindWord = 2;

void WriteGroup(const ExportContext& context, Output& out, int i, uint32_t ordinal) {
    const MeshRecord& record = context.meshes[i];
    out.U32(kGroupKindWord);
    out.U32(ordinal);
    out.CountedString(record.name);
    out.U32(record.indexCount);
    out.U16Array(record.indices, record.indexCount);
    out.U32(static_cast<uint32_t>(record.opacity));
    // The identity map: bone number k is joint k.
    out.U32(static_cast<uint32_t>(context.state.boneCount));
    for (int32_t k = 0; k < context.state.boneCount; ++k) {
        unsigned char item[2];
        StoreU16(item, static_cast<uint16_t>(k));
        out.Bytes(item, sizeof item);
    }
}

} // namespace

void WriteGroupSections(const ExportContext& context, Output& out) {
    uint32_t baseMeshes = 0;
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (context.survey.isBase[i]) {
            ++baseMeshes;
        }
    }
    out.U32(baseMeshes);
    uint32_t ordinal = 0;
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (context.survey.isBase[i]) {
            WriteGroup(context, out, i, ordinal++);
        }
    }
}

} // namespace gmdc::exporter
