#include <cstdio>
#include <cstring>

#include "comment_numbers.h"
#include "export_steps.h"

namespace gmdc::exporter {
namespace {

// The format with the host name of a mesh.
Stop StopWithMeshName(const char* format, msMesh* mesh) {
    char name[kHostNameSize] = "";
    msMesh_GetName(mesh, name, sizeof name);
    name[kHostNameSize - 1] = '\0';
    return StopWithName(format, name);
}

// A mesh's comment (at most 1023 bytes; "" when none).
std::string ReadMeshComment(msMesh* mesh) {
    char buffer[kHostCommentSize] = "";
    msMesh_GetComment(mesh, buffer, kHostCommentSize);
    buffer[kHostCommentSize - 1] = '\0';
    return buffer;
}

// A count from the host; a broken host's negative count is taken as none.
int32_t HostCount(int count) {
    return count < 0 ? 0 : count;
}

std::string SurveyName(const char* comment, const char* meshName) {
    const char* at = std::strstr(comment, kModelNameKey);
    if (at == nullptr) {
        return meshName;
    }
    char key[kTokenBufferSize];
    char name[kTokenBufferSize];
    const char* next = ScanToken(at, key, sizeof key);
    if (next != nullptr && ScanToken(next, name, sizeof name) != nullptr) {
        return name;
    }
    return meshName;
}

// False for a number that does not fit 32 bits.
bool SurveyOpacity(const char* comment, SurveyedMesh& record) {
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

// What the survey counts over all meshes beside each base mesh's record.
struct Tally {
    int32_t meshesWithoutReference = 0;
    int32_t meshesWithReference = 0;
    int32_t morphMeshesFound = 0;
};

// The per-mesh part of the survey for base mesh i.
Outcome<SurveyedMesh> SurveyBaseMesh(const Survey& survey, Tally& tally, msModel* model, int i,
                                     msMesh* mesh, const char* meshName) {
    SurveyedMesh record;
    record.host = i;
    record.hostName = meshName;
    record.vertexCount = HostCount(msMesh_GetVertexCount(mesh));
    record.hostTriangleCount = msMesh_GetTriangleCount(mesh);
    record.triangleCount = HostCount(record.hostTriangleCount);

    const std::string comment = ReadMeshComment(mesh);
    record.name = SurveyName(comment.c_str(), meshName);
    if (!SurveyOpacity(comment.c_str(), record)) {
        return StopWithMeshName(text::kNumberTooWideFormat, mesh);
    }

    bool morphBase = false;
    int32_t reference = 0;
    if (const char* at = std::strstr(comment.c_str(), kMorphRefNumKey)) {
        ++tally.meshesWithReference;
        const NumberScan scan = ScanTokenAndDecimal(at, &reference);
        if (scan == NumberScan::kMissing) {
            return StopWith(text::kMissingMorphRefNum);
        }
        if (scan == NumberScan::kTooWide) {
            return StopWithMeshName(text::kNumberTooWideFormat, mesh);
        }
        morphBase = true;
        record.morphReference = reference;
    } else {
        ++tally.meshesWithoutReference;
    }

    record.hasTangents = std::strstr(comment.c_str(), kHasTangentArrayKey) != nullptr;

    if (morphBase) {
        // A morph mesh's index k names its channel among the base mesh's, one
        // for each pair block B can hold; no base mesh can have more morph
        // meshes than the model has meshes.
        const int32_t limit = survey.meshCount < kMorphNamePairCapacity - 1
                                  ? survey.meshCount
                                  : kMorphNamePairCapacity - 1;
        for (int32_t k = 0; k < limit; ++k) {
            const int index = msModel_FindMeshByName(model, MorphName(reference, k).c_str());
            if (index == -1) {
                continue;
            }
            ++tally.morphMeshesFound;
            MorphLink link;
            link.mesh = index;
            link.k = k;
            record.morphs.push_back(std::move(link));
        }
    }

    if (const char* at = std::strstr(comment.c_str(), kNumSkinWgtsKey)) {
        int32_t weights = 0;
        const NumberScan scan = ScanTokenAndDecimal(at, &weights);
        if (scan == NumberScan::kMissing) {
            return StopWith(text::kMissingNumSkinWgts);
        }
        if (scan == NumberScan::kTooWide) {
            return StopWithMeshName(text::kNumberTooWideFormat, mesh);
        }
        record.skinWeightCount = weights;
        if (weights > kMaxSkinWeights) {
            return StopWith(text::kMaxSkinWeights);
        }
    }
    return record;
}

// The base mesh whose morph mesh m is, or null.
const SurveyedMesh* BaseOfMorphMesh(const Survey& survey, int32_t m) {
    for (const SurveyedMesh& base : survey.bases) {
        for (const MorphLink& link : base.morphs) {
            if (link.mesh == m) {
                return &base;
            }
        }
    }
    return nullptr;
}

// Whether another morph mesh of base than m has been given pair p.
bool PairTakenByBase(const Survey& survey, const SurveyedMesh* base, int32_t m, int32_t p) {
    if (base == nullptr) {
        return false;
    }
    for (const MorphLink& link : base->morphs) {
        if (link.mesh != m && survey.pairOfMesh[static_cast<size_t>(link.mesh)] == p) {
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
Stop AssignMorphNamePairs(Survey& survey, const std::vector<bool>& isBase, int32_t morphMeshesFound,
                          msModel* model) {
    survey.pairOfMesh.assign(static_cast<size_t>(survey.meshCount), 0);
    if (morphMeshesFound == 0) {
        return Stop();
    }
    survey.morphNames.assign(1, MorphNamePair{}); // pair 0 belongs to no morph
    for (int32_t m = 0; m < survey.meshCount; ++m) {
        if (isBase[static_cast<size_t>(m)]) {
            continue;
        }
        const std::string comment = ReadMeshComment(msModel_GetMeshAt(model, m));
        const char* at = std::strstr(comment.c_str(), kMorphNamesKey);
        if (at == nullptr) {
            return StopWith(text::kMissingMorphNames);
        }
        // Without both names the pair stays empty.
        char key[kTokenBufferSize];
        char first[kTokenBufferSize] = "";
        char second[kTokenBufferSize] = "";
        MorphNamePair names;
        const char* next = ScanToken(at, key, sizeof key);
        next = next != nullptr ? ScanToken(next, first, sizeof first) : nullptr;
        if (next != nullptr && ScanToken(next, second, sizeof second) != nullptr) {
            names = MorphNamePair{first, second};
        }
        const SurveyedMesh* base = BaseOfMorphMesh(survey, m);
        const int32_t count = static_cast<int32_t>(survey.morphNames.size());
        int32_t pair = 1;
        for (; pair < count; ++pair) {
            const MorphNamePair& known = survey.morphNames[static_cast<size_t>(pair)];
            if (known.first == names.first && known.second == names.second &&
                !PairTakenByBase(survey, base, m, pair)) {
                break;
            }
        }
        if (pair == count) {
            if (pair == kMorphNamePairCapacity) {
                return StopWith(text::kTooManyMorphNames);
            }
            survey.morphNames.push_back(std::move(names));
        }
        survey.pairOfMesh[static_cast<size_t>(m)] = pair;
    }
    return Stop();
}

} // namespace

Outcome<JointRecord> ParseImpQuatDat(msBone* bone) {
    char comment[kHostCommentSize] = "";
    msBone_GetComment(bone, comment, sizeof comment);
    comment[kHostCommentSize - 1] = '\0';
    char key[kTokenBufferSize];
    float v[kJointItemFloats];
    if (ScanTokenAndFloats(comment, key, sizeof key, v, kJointItemFloats) != 8 ||
        std::strcmp(key, kImpQuatDatKey) != 0) {
        return StopWith(text::kNoQuaternion);
    }
    return JointRecord{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

Outcome<Survey> SurveyModel(msModel* model) {
    Survey survey;
    survey.boneCount = HostCount(msModel_GetBoneCount(model));
    survey.meshCount = HostCount(msModel_GetMeshCount(model));
    if (survey.meshCount > kMeshCapacity) {
        return StopWith(text::kTooManyModels);
    }
    // The joint table and every bone index list must stay within what the
    // importer reads back (200 joints, 255 bone index items).
    if (survey.boneCount > kMaxJoints) {
        return StopWith(text::kTooManyBones);
    }

    Tally tally;
    std::vector<bool> isBase(static_cast<size_t>(survey.meshCount), false);
    for (int32_t i = 0; i < survey.meshCount; ++i) {
        msMesh* mesh = msModel_GetMeshAt(model, i);
        char name[kHostNameSize] = "";
        msMesh_GetName(mesh, name, sizeof name);
        name[kHostNameSize - 1] = '\0';
        if (name[0] == kMorphMeshMark) {
            continue;
        }
        Outcome<SurveyedMesh> base = SurveyBaseMesh(survey, tally, model, i, mesh, name);
        if (base.stopped()) {
            return std::move(base.stop());
        }
        isBase[static_cast<size_t>(i)] = true;
        survey.bases.push_back(std::move(base.value()));
    }

    if (static_cast<int64_t>(tally.meshesWithoutReference) + tally.meshesWithReference +
            tally.morphMeshesFound !=
        survey.meshCount) {
        return StopWith(text::kCountMismatch);
    }

    for (const SurveyedMesh& base : survey.bases) {
        survey.vertexTotal += base.vertexCount;
        const uint32_t count = static_cast<uint32_t>(base.vertexCount);
        if (count > survey.maxVertexCount) {
            survey.maxVertexCount = count;
        }
    }
    if (survey.vertexTotal > kMaxVertexTotal) {
        return StopWith(text::kTooManyVertices);
    }

    // Every base mesh from the first morph base on takes one slot more than it
    // has morphs, whether or not it has morphs itself.
    for (const SurveyedMesh& base : survey.bases) {
        survey.morphSlotCount += static_cast<int32_t>(base.morphs.size());
        if (survey.morphSlotCount != 0) {
            survey.morphSlotCount += 1;
        }
        if (survey.morphSlotCount > kMaxMorphSlots) {
            return StopWith(text::kTooManyMorphSlots);
        }
    }
    if (Stop stop = AssignMorphNamePairs(survey, isBase, tally.morphMeshesFound, model)) {
        return stop;
    }
    for (int32_t i = 0; i < survey.boneCount; ++i) {
        msBone* bone = msModel_GetBoneAt(model, i);
        Outcome<JointRecord> joint = ParseImpQuatDat(bone);
        if (joint.stopped()) {
            return std::move(joint.stop());
        }
        survey.joints.push_back(joint.value());
        std::array<float, 3> position = {0, 0, 0};
        msBone_GetPosition(bone, position.data());
        survey.bonePositions.push_back(position);
    }
    if (Stop stop = SurveyGeometry(survey, model)) {
        return stop;
    }
    return survey;
}

} // namespace gmdc::exporter
