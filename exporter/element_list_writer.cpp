#include "export_steps.h"

namespace gmdc::exporter {
namespace {

int32_t CountBaseMeshes(const ExportContext& context) {
    int32_t count = 0;
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (context.survey.isBase[i]) {
            ++count;
        }
    }
    return count;
}

void WriteList(const ExportContext& context, Output& out, int i) {
    const int32_t first = context.survey.firstSection[i];
    const int32_t r = context.survey.morphCount[i];
    const bool bones = context.state.boneCount != 0;

    // The element block writer has checked that every list fits.
    uint16_t items[kMaxListItems];
    uint32_t length = 0;
    auto add = [&](int32_t slot) {
        if (length < static_cast<uint32_t>(kMaxListItems)) {
            items[length++] = static_cast<uint16_t>(slot);
        }
    };
    for (int32_t k = 0; k < 3; ++k) {
        add(first + k);
    }
    if (r != 0) {
        for (int32_t k = 0; k < context.state.morphSlotCount; ++k) {
            add(context.state.firstMorphSlotSection + k);
        }
    }
    // The mesh's own slots follow in the order they were made: bone records
    // only when the model has bones, then the morph records, then the tangents.
    int32_t next = first + 3;
    if (bones) {
        add(next++);
        add(next++);
    }
    if (r != 0) {
        for (int32_t k = 0; k < 2 * context.survey.deltaSetCount[i] + 1; ++k) {
            add(next++);
        }
    }
    if (context.survey.hasTangents[i]) {
        add(next++);
    }

    out.U32(length);
    out.U16Array(items, length);
    out.U32(static_cast<uint32_t>(context.survey.vertexCount[i]));
    out.U32(length);
    for (int k = 0; k < 3; ++k) {
        out.U32(0);
    }
}

} // namespace

void WriteElementLists(const ExportContext& context, Output& out) {
    out.U32(static_cast<uint32_t>(CountBaseMeshes(context)));
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (context.survey.isBase[i]) {
            WriteList(context, out, i);
        }
    }
}

} // namespace gmdc::exporter
