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
        // A morph mesh's index k names its channel among the base mesh's, one
        // for each pair block B can hold; no base mesh can have more morph
        // meshes than the model has meshes.
        const int limit = gState.meshCount < kMorphNamePairCapacity - 1
                              ? gState.meshCount
                              : kMorphNamePairCapacity - 1;
        gSurvey.firstMorphLink[i] = gState.morphLinkCount;
        for (int k = 0; k < limit; ++k) {
            char name[64];
            FormatMorphName(name, sizeof name, reference, k);
            const int index = msModel_FindMeshByName(model, name);
            if (index == -1) {
                continue;
            }
            ++gSurvey.morphCount[i];
            ++gState.morphMeshesFound;
            // More links than meshes can only be a model that the count check
            // refuses.
            if (gState.morphLinkCount < kMeshCapacity) {
                gMorphLinks[gState.morphLinkCount++] = MorphLink{index, k};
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

// The base mesh whose morph mesh m is, or -1.
int BaseOfMorphMesh(int m) {
    for (int i = 0; i < gState.meshCount; ++i) {
        if (!gSurvey.isBase[i]) {
            continue;
        }
        for (int k = 0; k < gSurvey.morphCount[i]; ++k) {
            const int link = gSurvey.firstMorphLink[i] + k;
            if (link < gState.morphLinkCount && gMorphLinks[link].mesh == m) {
                return i;
            }
        }
    }
    return -1;
}

// Whether another morph mesh of base mesh i than m has been given pair p.
bool PairTakenByBase(int i, int m, int32_t p) {
    for (int k = 0; i >= 0 && k < gSurvey.morphCount[i]; ++k) {
        const int link = gSurvey.firstMorphLink[i] + k;
        if (link < gState.morphLinkCount && gMorphLinks[link].mesh != m &&
            gSurvey.pairIndex[gMorphLinks[link].mesh] == p) {
            return true;
        }
    }
    return false;
}

// The pairs of block B: pair 0 empty, then one for each distinct
// "MorphNames:" pair of the morph meshes in model order of first appearance,
// so that base meshes sharing a channel share its pair. Two morph meshes of
// one base mesh are two channels even when their names agree, so the later one
// then takes a pair of its own.
const char* AssignMorphNamePairs(msModel* model) {
    gState.morphNamePairCount = 0;
    if (gState.morphMeshesFound == 0) {
        return nullptr;
    }
    gState.morphNamePairCount = 1; // pair 0 belongs to no morph and stays empty
    for (int m = 0; m < gState.meshCount; ++m) {
        if (gSurvey.isBase[m]) {
            continue;
        }
        char comment[kCommentBufferSize];
        ReadMeshComment(msModel_GetMeshAt(model, m), comment);
        const char* at = std::strstr(comment, kMorphNamesKey);
        if (at == nullptr) {
            return text::kMissingMorphNames;
        }
        // Without both names the pair stays empty.
        char key[kTokenBufferSize];
        MorphNamePair names = {};
        const char* next = ScanToken(at, key, sizeof key);
        next = next != nullptr ? ScanToken(next, names.first, sizeof names.first) : nullptr;
        if (next == nullptr || ScanToken(next, names.second, sizeof names.second) == nullptr) {
            names = MorphNamePair{};
        }
        const int base = BaseOfMorphMesh(m);
        int32_t pair = 1;
        for (; pair < gState.morphNamePairCount; ++pair) {
            if (std::strcmp(gMorphNames[pair].first, names.first) == 0 &&
                std::strcmp(gMorphNames[pair].second, names.second) == 0 &&
                !PairTakenByBase(base, m, pair)) {
                break;
            }
        }
        if (pair == gState.morphNamePairCount) {
            if (pair == kMorphNamePairCapacity) {
                return text::kTooManyMorphNames;
            }
            gMorphNames[pair] = names;
            ++gState.morphNamePairCount;
        }
        gSurvey.pairIndex[m] = pair;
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
    return AssignMorphNamePairs(model);
}

} // namespace gmdc::exporter
