#include <cstring>

#include "export_steps.h"

namespace gmdc::exporter {
namespace {

constexpr uint32_t kUsageLeadingVertex = 0;
constexpr uint32_t kUsageLeadingNormal = 1;
constexpr uint32_t kUsageLeadingUv = 2;
constexpr uint32_t kUsageMorphSlot = 1;
constexpr uint32_t kUsageData = 3;

// The host's integer weight 1 to 99 becomes weight x 0.01 in single precision.
constexpr float kWeightScale = 0.01f;

// A zero-filled block; never null for a request of 0 bytes, so an empty mesh
// still owns its blocks.
unsigned char* MakeBlock(uint32_t bytes) {
    return static_cast<unsigned char*>(AllocateArray(bytes, 1, true));
}

// Sets a per-mesh record with its data block.
bool SetDataRecord(ExportContext& context, int slot, uint32_t itemCount, uint32_t chunkId,
                   uint32_t elementFormat, uint32_t setIndex, uint32_t itemSize) {
    SetSectionHead(context, slot, itemCount, chunkId, elementFormat, kUsageData, setIndex);
    P1Record& record = context.p1[slot];
    record.dataLength = itemCount * itemSize;
    record.data = MakeBlock(record.dataLength);
    return record.data != nullptr;
}

// The records one base mesh adds after the leading ones.
int32_t SectionsOfMesh(const ExportContext& context, int i) {
    int32_t count = context.state.boneCount != 0 ? 5 : 3;
    if (context.survey.morphCount[i] != 0) {
        count += 2 * context.survey.deltaSetCount[i] + 1;
    }
    if (context.survey.hasTangents[i]) {
        count += 1;
    }
    return count;
}

const char* CheckSectionCount(const ExportContext& context) {
    int64_t total = context.state.p1Count;
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (context.survey.isBase[i]) {
            total += SectionsOfMesh(context, i);
        }
    }
    return total > kMaxP1Sections ? text::kTooManyP1Sections : nullptr;
}

// Every element list must stay within what the importer reads: a morph base
// lists every morph slot of the model beside its own sections.
const char* CheckListLengths(const ExportContext& context) {
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i] || context.survey.morphCount[i] == 0) {
            continue;
        }
        const int32_t length =
            3 + context.state.morphSlotCount + (context.state.boneCount != 0 ? 2 : 0) +
            2 * context.survey.deltaSetCount[i] + 1 + (context.survey.hasTangents[i] ? 1 : 0);
        if (length > kMaxListItems) {
            return text::kTooManyMorphSlots;
        }
    }
    return nullptr;
}

} // namespace

// Every triangle corner must name a vertex of its mesh, since each corner
// writes its vertex's items into blocks of vertexCount items.
const char* ReadCorners(ExportContext& context, msModel* model) {
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i]) {
            continue;
        }
        msMesh* mesh = msModel_GetMeshAt(model, i);
        const uint32_t n = static_cast<uint32_t>(context.survey.vertexCount[i]);
        const int hostTriangles = msMesh_GetTriangleCount(mesh);
        const int triangles = hostTriangles < 0 ? 0 : hostTriangles;
        MeshCorners& mc = context.corners[i];
        mc.corners = static_cast<uint16_t*>(
            AllocateArray(3 * static_cast<uint64_t>(triangles), sizeof(uint16_t), false));
        mc.lastCorner = static_cast<int32_t*>(AllocateArray(n, sizeof(int32_t), false));
        if (mc.corners == nullptr || mc.lastCorner == nullptr) {
            return text::kMemoryAllocationError;
        }
        for (uint32_t v = 0; v < n; ++v) {
            mc.lastCorner[v] = -1;
        }
        for (int t = 0; t < triangles; ++t) {
            unsigned short* corners = mc.corners + 3 * static_cast<size_t>(t);
            corners[0] = corners[1] = corners[2] = 0;
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), corners);
            if (corners[0] >= n || corners[1] >= n || corners[2] >= n) {
                return FormatMeshText(context, text::kVertexIndexOutOfRangeFormat, mesh);
            }
            for (int c = 0; c < 3; ++c) {
                mc.lastCorner[corners[c]] = 3 * t + c;
            }
        }
    }
    return nullptr;
}

namespace {

void FillBoneData(ExportContext& context, int i, msMesh* mesh, int v) {
    msVertexEx* vertex = msMesh_GetVertexExAt(mesh, v);
    unsigned char* bones =
        context.p1[context.survey.firstSection[i] + 3].data + static_cast<size_t>(v) * 4;
    int weights[3];
    for (int s = 0; s < 3; ++s) {
        weights[s] = msVertexEx_GetBoneWeights(vertex, s);
        const int bone = weights[s] != 0 ? msVertexEx_GetBoneIndices(vertex, s) : -1;
        bones[s] = static_cast<unsigned char>(static_cast<uint32_t>(bone) & 0xFFu);
    }
    bones[3] = kNoBone;

    const int32_t count = context.survey.skinWeightCount[i];
    float f[3] = {1.0f, 0.0f, 0.0f};
    uint32_t w = 1;
    if (count >= 1 && count <= 3) {
        w = static_cast<uint32_t>(count);
        for (int s = 0; s < 3; ++s) {
            if (weights[s] <= 0) {
                f[s] = 0.0f;
            } else if (weights[s] >= 100) {
                f[s] = 1.0f;
            } else {
                f[s] = static_cast<float>(weights[s]) * kWeightScale;
            }
        }
    }
    unsigned char* item =
        context.p1[context.survey.firstSection[i] + 4].data + static_cast<size_t>(v) * 4 * w;
    for (uint32_t s = 0; s < w; ++s) {
        StoreF32(item + 4 * s, f[s]);
    }
}

// Every corner writes its vertex's items, so a shared vertex ends with the
// values of the last corner that uses it.
void FillFromHost(ExportContext& context, int i, msMesh* mesh) {
    const int32_t first = context.survey.firstSection[i];
    unsigned char* positions = context.p1[first].data;
    unsigned char* normals = context.p1[first + 1].data;
    unsigned char* uvs = context.p1[first + 2].data;
    const uint32_t n = static_cast<uint32_t>(context.survey.vertexCount[i]);
    const int32_t* lastCorner = context.corners[i].lastCorner;
    for (uint32_t vu = 0; vu < n; ++vu) {
        if (lastCorner[vu] < 0) {
            continue;
        }
        const int t = lastCorner[vu] / 3;
        const int c = lastCorner[vu] % 3;
        msTriangleEx* extended = msMesh_GetTriangleExAt(mesh, t);
        const int v = static_cast<int>(vu);
        const size_t item = static_cast<size_t>(v);

        float host[3] = {0, 0, 0};
        float file[3];
        msVertex_GetVertex(msMesh_GetVertexAt(mesh, v), host);
        ConvertAxes(host, file);
        for (int k = 0; k < 3; ++k) {
            StoreF32(positions + item * kVec3Size + 4 * k, file[k]);
        }

        float normal[3] = {0, 0, 0};
        msTriangleEx_GetNormal(extended, c, normal);
        ConvertAxes(normal, file);
        for (int k = 0; k < 3; ++k) {
            StoreF32(normals + item * kVec3Size + 4 * k, file[k]);
        }

        float uv[2] = {0, 0};
        msTriangleEx_GetTexCoord(extended, c, uv);
        StoreF32(uvs + item * kVec2Size, uv[0]);
        StoreF32(uvs + item * kVec2Size + 4, uv[1]);

        if (context.state.boneCount != 0) {
            FillBoneData(context, i, mesh, v);
        }
    }
}

const char* MakeMeshRecords(ExportContext& context, int i, msMesh* mesh) {
    const uint32_t n = static_cast<uint32_t>(context.survey.vertexCount[i]);
    const int32_t first = context.state.p1Count;
    context.survey.firstSection[i] = first;

    bool made = SetDataRecord(context, first, n, VertexBlock, kFormatThreeFloats, 0, kVec3Size);
    made =
        SetDataRecord(context, first + 1, n, NormalBlock, kFormatThreeFloats, 0, kVec3Size) && made;
    made = SetDataRecord(context, first + 2, n, UvBlock, kFormatTwoFloats, 0, kVec2Size) && made;
    if (context.state.boneCount != 0) {
        const int32_t count = context.survey.skinWeightCount[i];
        const uint32_t w = count >= 1 && count <= 3 ? static_cast<uint32_t>(count) : 1;
        made =
            SetDataRecord(context, first + 3, n, BoneIndexBlock, kFormatFourBytes, 0, kWordSize) &&
            made;
        made = SetDataRecord(context, first + 4, n, SkinWeightBlock, w - 1, 0, 4 * w) && made;
    }
    if (!made) {
        return text::kMemoryAllocationError;
    }
    FillFromHost(context, i, mesh);
    context.state.p1Count += context.state.boneCount != 0 ? 5 : 3;

    // The morph records: one position and one normal delta block a delta set,
    // then the map.
    const int32_t r = context.survey.morphCount[i] != 0 ? context.survey.deltaSetCount[i] : 0;
    if (r != 0) {
        const int32_t morphs = context.state.p1Count;
        for (int32_t k = 0; k < r; ++k) {
            if (!SetDataRecord(context, morphs + k, n, MorphVertexBlock, kFormatThreeFloats,
                               static_cast<uint32_t>(k), kVec3Size)) {
                return text::kAllocationMv;
            }
            if (!SetDataRecord(context, morphs + r + k, n, MorphNormalBlock, kFormatThreeFloats,
                               static_cast<uint32_t>(k), kVec3Size)) {
                return text::kAllocationMn;
            }
        }
        if (!SetDataRecord(context, morphs + 2 * r, n, MorphMapBlock, kFormatFourBytes, 0,
                           kWordSize)) {
            return text::kAllocationMm;
        }
        context.state.p1Count += 2 * r + 1;
    }
    if (context.survey.hasTangents[i]) {
        if (!SetDataRecord(context, context.state.p1Count, n, TangentBlock, kFormatThreeFloats, 0,
                           kVec3Size)) {
            return text::kAllocationTn;
        }
        context.state.p1Count += 1;
    }
    return nullptr;
}

} // namespace

void SetSectionHead(ExportContext& context, int slot, uint32_t itemCount, uint32_t chunkId,
                    uint32_t elementFormat, uint32_t usageCode, uint32_t setIndex) {
    P1Record& record = context.p1[slot];
    record.itemCount = itemCount;
    record.chunkId = chunkId;
    record.setIndex = setIndex;
    record.elementFormat = elementFormat;
    record.usageCode = usageCode;
    record.dataLength = 0;
}

void PlanLeadingSections(ExportContext& context) {
    const int32_t m = context.state.maxDeltaSets;
    const int32_t s = context.state.morphSlotCount;
    int slot = 0;
    SetSectionHead(context, slot++, 0, VertexBlock, kFormatThreeFloats, kUsageLeadingVertex, 0);
    SetSectionHead(context, slot++, 0, NormalBlock, kFormatThreeFloats, kUsageLeadingNormal, 0);
    for (uint32_t k = 0; k < 4; ++k) {
        SetSectionHead(context, slot++, 0, UvBlock, kFormatTwoFloats, kUsageLeadingUv, k);
    }
    for (uint32_t k = 0; k < 2; ++k) {
        SetSectionHead(context, slot++, 0, BlockDB830795, kFormatFourBytes, kUsageLeadingUv, k);
    }
    if (m != 0) {
        context.state.firstMorphSlotSection = slot;
        for (int32_t k = 0; k < s; ++k) {
            SetSectionHead(context, slot++, context.state.maxVertexCount, MorphSlotBlock,
                           kFormatThreeFloats, kUsageMorphSlot, static_cast<uint32_t>(k));
        }
    }
    if (context.state.boneCount != 0) {
        SetSectionHead(context, slot++, 0, BoneIndexBlock, kFormatFourBytes, kUsageData, 0);
        SetSectionHead(context, slot++, 0, SkinWeightBlock, kFormatThreeFloats, kUsageData, 0);
    }
    if (m != 0) {
        for (int32_t k = 0; k < m; ++k) {
            SetSectionHead(context, slot++, 0, MorphVertexBlock, kFormatThreeFloats, kUsageData,
                           static_cast<uint32_t>(k));
        }
        for (int32_t k = 0; k < m; ++k) {
            SetSectionHead(context, slot++, 0, MorphNormalBlock, kFormatThreeFloats, kUsageData,
                           static_cast<uint32_t>(k));
        }
        SetSectionHead(context, slot++, 0, MorphMapBlock, kFormatFourBytes, kUsageData, 0);
    }
    bool anyTangents = false;
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (context.survey.isBase[i] && context.survey.hasTangents[i]) {
            anyTangents = true;
        }
    }
    if (anyTangents) {
        SetSectionHead(context, slot++, 0, TangentBlock, kFormatThreeFloats, kUsageData, 0);
    }
    context.state.p1Count = slot;
}

const char* MakeElementBlocks(ExportContext& context, msModel* model) {
    PlanLeadingSections(context);
    if (const char* result = CheckSectionCount(context)) {
        return result;
    }
    if (const char* result = CheckListLengths(context)) {
        return result;
    }
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i]) {
            continue;
        }
        if (const char* result = MakeMeshRecords(context, i, msModel_GetMeshAt(model, i))) {
            return result;
        }
    }
    return nullptr;
}

} // namespace gmdc::exporter
