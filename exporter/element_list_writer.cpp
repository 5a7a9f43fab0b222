#include "export_tables.h"

namespace gmdc::exporter {
namespace {

int32_t CountBaseMeshes() {
    int32_t count = 0;
    for (int i = 0; i < gState.meshCount; ++i) {
        if (gSurvey.isBase[i]) {
            ++count;
        }
    }
    return count;
}

void WriteList(std::FILE* file, int i) {
    const int32_t first = gSurvey.firstSection[i];
    const int32_t r = gSurvey.morphCount[i];
    const bool bones = gState.boneCount != 0;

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
        for (int32_t k = 0; k < gState.morphSlotCount; ++k) {
            add(gState.firstMorphSlotSection + k);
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
        for (int32_t k = 0; k < 2 * gSurvey.deltaSetCount[i] + 1; ++k) {
            add(next++);
        }
    }
    if (gSurvey.hasTangents[i]) {
        add(next++);
    }

    PutU32(file, length);
    PutU16Array(file, items, length);
    PutU32(file, static_cast<uint32_t>(gSurvey.vertexCount[i]));
    PutU32(file, length);
    for (int k = 0; k < 3; ++k) {
        PutU32(file, 0);
    }
}

} // namespace

const char* WriteElementLists(std::FILE* file) {
    PutU32(file, static_cast<uint32_t>(CountBaseMeshes()));
    for (int i = 0; i < gState.meshCount; ++i) {
        if (gSurvey.isBase[i]) {
            WriteList(file, i);
        }
    }
    return nullptr;
}

} // namespace gmdc::exporter
