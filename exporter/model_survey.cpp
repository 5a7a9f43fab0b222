#include <cstdio>
#include <cstring>

#include "export_steps.h"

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
const char* SurveyBaseMesh(ExportContext& context, msModel* model, int i, msMesh* mesh,
                           const char* meshName) {
    MeshSurvey& survey = context.survey;
    ExportState& state = context.state;
    survey.isBase[i] = 1;
    survey.vertexCount[i] = HostCount(msMesh_GetVertexCount(mesh));
    survey.triangleCount[i] = HostCount(msMesh_GetTriangleCount(mesh));

    char comment[kHostCommentSize];
    ReadMeshComment(mesh, comment);
    SurveyName(comment, meshName, context.meshes[i]);
    if (!SurveyOpacity(comment, context.meshes[i])) {
        return FormatMeshText(context, text::kNumberTooWideFormat, mesh);
    }

    bool morphBase = false;
    int32_t reference = 0;
    if (const char* at = std::strstr(comment, kMorphRefNumKey)) {
        ++state.meshesWithReference;
        const NumberScan scan = ScanTokenAndDecimal(at, &reference);
        if (scan == NumberScan::kMissing) {
            return text::kMissingMorphRefNum;
        }
        if (scan == NumberScan::kTooWide) {
            return FormatMeshText(context, text::kNumberTooWideFormat, mesh);
        }
        morphBase = true;
        survey.morphReference[i] = reference;
    } else {
        ++state.meshesWithoutReference;
    }

    if (std::strstr(comment, kHasTangentArrayKey) != nullptr) {
        survey.hasTangents[i] = 1;
    }

    if (morphBase) {
        // A morph mesh's index k names its channel among the base mesh's, one
        // for each pair block B can hold; no base mesh can have more morph
        // meshes than the model has meshes.
        const int limit = state.meshCount < kMorphNamePairCapacity - 1 ? state.meshCount
                                                                       : kMorphNamePairCapacity - 1;
        survey.firstMorphLink[i] = state.morphLinkCount;
        for (int k = 0; k < limit; ++k) {
            char name[64];
            FormatMorphName(name, sizeof name, reference, k);
            const int index = msModel_FindMeshByName(model, name);
            if (index == -1) {
                continue;
            }
            ++survey.morphCount[i];
            ++state.morphMeshesFound;
            // More links than meshes can only be a model that the count check
            // refuses.
            if (state.morphLinkCount < kMeshCapacity) {
                context.morphLinks[state.morphLinkCount++] = MorphLink{index, k};
            }
        }
    }

    survey.skinWeightCount[i] = 0;
    if (const char* at = std::strstr(comment, kNumSkinWgtsKey)) {
        int32_t weights = 0;
        const NumberScan scan = ScanTokenAndDecimal(at, &weights);
        if (scan == NumberScan::kMissing) {
            return text::kMissingNumSkinWgts;
        }
        if (scan == NumberScan::kTooWide) {
            return FormatMeshText(context, text::kNumberTooWideFormat, mesh);
        }
        survey.skinWeightCount[i] = weights;
        if (weights > 3) {
            return text::kMaxSkinWeights;
        }
    }
    return nullptr;
}

// The base mesh whose morph mesh m is, or -1.
int BaseOfMorphMesh(const ExportContext& context, int m) {
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i]) {
            continue;
        }
        for (int k = 0; k < context.survey.morphCount[i]; ++k) {
            const int link = context.survey.firstMorphLink[i] + k;
            if (link < context.state.morphLinkCount && context.morphLinks[link].mesh == m) {
                return i;
            }
        }
    }
    return -1;
}

// Whether another morph mesh of base mesh i than m has been given pair p.
bool PairTakenByBase(const ExportContext& context, int i, int m, int32_t p) {
    for (int k = 0; i >= 0 && k < context.survey.morphCount[i]; ++k) {
        const int link = context.survey.firstMorphLink[i] + k;
        if (link < context.state.morphLinkCount && context.morphLinks[link].mesh != m &&
            context.survey.pairIndex[context.morphLinks[link].mesh] == p) {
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
const char* AssignMorphNamePairs(ExportContext& context, msModel* model) {
    ExportState& state = context.state;
    state.morphNamePairCount = 0;
    if (state.morphMeshesFound == 0) {
        return nullptr;
    }
    state.morphNamePairCount = 1; // pair 0 belongs to no morph and stays empty
    for (int m = 0; m < state.meshCount; ++m) {
        if (context.survey.isBase[m]) {
            continue;
        }
        char comment[kHostCommentSize];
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
        const int base = BaseOfMorphMesh(context, m);
        int32_t pair = 1;
        for (; pair < state.morphNamePairCount; ++pair) {
            if (std::strcmp(context.morphNames[pair].first, names.first) == 0 &&
                std::strcmp(context.morphNames[pair].second, names.second) == 0 &&
                !PairTakenByBase(context, base, m, pair)) {
                break;
            }
        }
        if (pair == state.morphNamePairCount) {
            if (pair == kMorphNamePairCapacity) {
                return text::kTooManyMorphNames;
            }
            context.morphNames[pair] = names;
            ++state.morphNamePairCount;
        }
        context.survey.pairIndex[m] = pair;
    }
    return nullptr;
}

const char* SurveyBones(ExportContext& context, msModel* model) {
    for (int32_t i = 0; i < context.state.boneCount; ++i) {
        if (const char* result = ParseImpQuatDat(context, msModel_GetBoneAt(model, i), i)) {
            return result;
        }
    }
    return nullptr;
}

} // namespace

const char* ParseImpQuatDat(ExportContext& context, msBone* bone, int index) {
    char comment[kHostCommentSize] = "";
    msBone_GetComment(bone, comment, sizeof comment);
    comment[kHostCommentSize - 1] = '\0';
    char key[kTokenBufferSize];
    float v[kJointItemFloats];
    if (ScanTokenAndFloats(comment, key, sizeof key, v, kJointItemFloats) != 8 ||
        std::strcmp(key, kImpQuatDatKey) != 0) {
        return text::kNoQuaternion;
    }
    context.joints[index] = JointRecord{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    return nullptr;
}

const char* ModelSurvey(ExportContext& context, msModel* model) {
    ExportState& state = context.state;
    MeshSurvey& survey = context.survey;
    state.boneCount = HostCount(msModel_GetBoneCount(model));
    state.meshCount = HostCount(msModel_GetMeshCount(model));
    if (state.meshCount > kMeshCapacity) {
        return text::kTooManyModels;
    }
    // The joint table and every bone index list must stay within what the
    // importer reads back (200 joints, 255 bone index items).
    if (state.boneCount > kMaxBones) {
        return text::kTooManyBones;
    }

    for (int i = 0; i < state.meshCount; ++i) {
        msMesh* mesh = msModel_GetMeshAt(model, i);
        char name[kHostNameSize] = "";
        msMesh_GetName(mesh, name, sizeof name);
        name[kHostNameSize - 1] = '\0';
        if (name[0] == kMorphMeshMark) {
            continue;
        }
        if (const char* result = SurveyBaseMesh(context, model, i, mesh, name)) {
            return result;
        }
    }

    if (static_cast<int64_t>(state.meshesWithoutReference) + state.meshesWithReference +
            state.morphMeshesFound !=
        state.meshCount) {
        return text::kCountMismatch;
    }

    state.vertexTotal = 0;
    state.maxVertexCount = 0;
    for (int i = 0; i < state.meshCount; ++i) {
        if (!survey.isBase[i]) {
            continue;
        }
        state.vertexTotal += survey.vertexCount[i];
        const uint32_t count = static_cast<uint32_t>(survey.vertexCount[i]);
        if (count > state.maxVertexCount) {
            state.maxVertexCount = count;
        }
    }
    if (state.vertexTotal > kMaxVertexTotal) {
        return text::kTooManyVertices;
    }

    // Every base mesh from the first morph base on takes one slot more than it
    // has morphs, whether or not it has morphs itself.
    state.morphSlotCount = 0;
    for (int i = 0; i < state.meshCount; ++i) {
        if (!survey.isBase[i]) {
            continue;
        }
        state.morphSlotCount += survey.morphCount[i];
        if (state.morphSlotCount != 0) {
            state.morphSlotCount += 1;
        }
        if (state.morphSlotCount > kMaxMorphSlots) {
            return text::kTooManyMorphSlots;
        }
    }
    if (const char* result = AssignMorphNamePairs(context, model)) {
        return result;
    }
    return SurveyBones(context, model);
}

} // namespace gmdc::exporter
