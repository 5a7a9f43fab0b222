#include <cstring>

#include "export_tables.h"

namespace gmdc::exporter {
namespace {

// A count from the host; a broken host's negative count is taken as none.
int32_t HostCount(int count) {
    return count < 0 ? 0 : count;
}

void SurveyName(const char* comment, const char* meshName, MeshRecord& record) {
    std::snprintf(record.name, sizeof record.name, "%s", meshName);
    const char* at = std::strstr(comment, kModelNameKey);
    if (at == nullptr) {
        return;
    }
    char key[kTokenBufferSize];
    char name[kTokenBufferSize];
    const char* next = ScanToken(at, key, sizeof key);
    if (next != nullptr && ScanToken(next, name, sizeof name) != nullptr) {
        std::memcpy(record.name, name, sizeof record.name);
    }
}

// False for a number that does not fit 32 bits.
bool SurveyOpacity(const char* comment, MeshRecord& record) {
    record.opacity = -1;
    const char* at = std::strstr(comment, kOpacityKey);
    if (at == nullptr) {
        return true;
    }
    int32_t value = 0;
    NumberScan scan = ScanTokenAndDecimal(at, &value);
    if (scan == NumberScan::kMissing) {
        scan = ScanTokenAndHex(at, &value);
    }
    if (scan == NumberScan::kFound) {
        record.opacity = value;
    }
    return scan != NumberScan::kTooWide;
}

// The per-mesh part of the survey for base mesh i.
const char* SurveyBaseMesh(msModel* model, int i, msMesh* mesh, const char* meshName) {
    gSurvey.isBase[i] = 1;
    gSurvey.vertexCount[i] = HostCount(msMesh_GetVertexCount(mesh));
    gSurvey.triangleCount[i] = HostCount(msMesh_GetTriangleCount(mesh));

    char comment[kCommentBufferSize];
    ReadMeshComment(mesh, comment);
    SurveyName(comment, meshName, gMeshes[i]);
    if (!SurveyOpacity(comment, gMeshes[i])) {
        return NumberTooWide(mesh);
    }

    bool morphBase = false;
    int32_t reference = 0;
    if (const char* at = std::strstr(comment, kMorphRefNumKey)) {
        ++gState.meshesWithReference;
        const NumberScan scan = ScanKeyDecimal(at, &reference);
        if (scan == NumberScan::kMissing) {
            return text::kMissingMorphRefNum;
        }
        if (scan == NumberScan::kTooWide) {
            return NumberTooWide(mesh);
        }
        morphBase = true;
    } else {
        ++gState.meshesWithoutReference;
    }

    if (std::strstr(comment, kHasTangentArrayKey) != nullptr) {
        gSurvey.hasTangents[i] = 1;
    }

    if (morphBase) {
        for (int k = 0; k < kMaxMorphsPerMesh; ++k) {
            char name[64];
            FormatMorphName(name, sizeof name, reference, k);
            if (msModel_FindMeshByName(model, name) != -1) {
                ++gSurvey.morphCount[i];
                ++gState.morphMeshesFound;
            }
        }
    }

    gSurvey.skinWeightCount[i] = 0;
    if (const char* at = std::strstr(comment, kNumSkinWgtsKey)) {
        int32_t weights = 0;
        const NumberScan scan = ScanKeyDecimal(at, &weights);
        if (scan == NumberScan::kMissing) {
            return text::kMissingNumSkinWgts;
        }
        if (scan == NumberScan::kTooWide) {
            return NumberTooWide(mesh);
        }
        gSurvey.skinWeightCount[i] = weights;
        if (weights > 3) {
            return text::kMaxSkinWeights;
        }
    }
    return nullptr;
}

} // namespace

const char* ModelSurvey(msModel* model) {
    gState.boneCount = HostCount(msModel_GetBoneCount(model));
    gState.meshCount = HostCount(msModel_GetMeshCount(model));
    if (gState.meshCount > kMeshCapacity) {
        return text::kTooManyModels;
    }
    // The joint table and every bone index list must stay within what the
    // importer reads back (200 joints, 255 bone index items).
    if (gState.boneCount > kMaxBones) {
        return text::kTooManyBones;
    }

    for (int i = 0; i < gState.meshCount; ++i) {
        msMesh* mesh = msModel_GetMeshAt(model, i);
        char name[kNameBufferSize] = "";
        msMesh_GetName(mesh, name, sizeof name);
        name[kNameBufferSize - 1] = '\0';
        if (name[0] == kMorphMeshMark) {
            continue;
        }
        if (const char* result = SurveyBaseMesh(model, i, mesh, name)) {
            return result;
        }
    }

    if (static_cast<int64_t>(gState.meshesWithoutReference) + gState.meshesWithReference +
            gState.morphMeshesFound !=
        gState.meshCount) {
        return text::kCountMismatch;
    }

    gState.maxMorphCount = 0;
    for (int i = 0; i < gState.meshCount; ++i) {
        if (gSurvey.morphCount[i] > gState.maxMorphCount) {
            gState.maxMorphCount = gSurvey.morphCount[i];
        }
    }

    gState.vertexTotal = 0;
    gState.maxVertexCount = 0;
    for (int i = 0; i < gState.meshCount; ++i) {
        if (!gSurvey.isBase[i]) {
            continue;
        }
        gState.vertexTotal += gSurvey.vertexCount[i];
        const uint32_t count = static_cast<uint32_t>(gSurvey.vertexCount[i]);
        if (count > gState.maxVertexCount) {
            gState.maxVertexCount = count;
        }
    }
    if (gState.vertexTotal > kMaxVertexTotal) {
        return text::kTooManyVertices;
    }

    // Every base mesh from the first morph base on takes one slot more than it
    // has morphs, whether or not it has morphs itself.
    gState.morphSlotCount = 0;
    for (int i = 0; i < gState.meshCount; ++i) {
        if (!gSurvey.isBase[i]) {
            continue;
        }
        gState.morphSlotCount += gSurvey.morphCount[i];
        if (gState.morphSlotCount != 0) {
            gState.morphSlotCount += 1;
        }
        if (gState.morphSlotCount > kMaxMorphSlots) {
            return text::kTooManyMorphSlots;
        }
    }
    return nullptr;
}

} // namespace gmdc::exporter
