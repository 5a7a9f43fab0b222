#include <new>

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

Section Head(uint32_t itemCount, uint32_t chunkId, uint32_t elementFormat, uint32_t usageCode,
             uint32_t setIndex) {
    Section section;
    section.itemCount = itemCount;
    section.chunkId = chunkId;
    section.setIndex = setIndex;
    section.elementFormat = elementFormat;
    section.usageCode = usageCode;
    return section;
}

// The skin weights a vertex of the mesh writes: "NumSkinWgts:" 1 to 3, else 1.
uint32_t WeightsOf(const SurveyedMesh& base) {
    const int32_t count = base.skinWeightCount;
    return count >= 1 && count <= 3 ? static_cast<uint32_t>(count) : 1;
}

// The leading sections, before every base mesh's own.
struct Leading {
    std::vector<Section> sections;
    int32_t firstMorphSlot = 0;
};

Leading LeadingSections(const Survey& survey, int32_t maxDeltaSets) {
    const int32_t m = maxDeltaSets;
    const int32_t s = survey.morphSlotCount;
    Leading leading;
    std::vector<Section>& out = leading.sections;
    out.push_back(Head(0, VertexBlock, kFormatThreeFloats, kUsageLeadingVertex, 0));
    out.push_back(Head(0, NormalBlock, kFormatThreeFloats, kUsageLeadingNormal, 0));
    for (uint32_t k = 0; k < 4; ++k) {
        out.push_back(Head(0, UvBlock, kFormatTwoFloats, kUsageLeadingUv, k));
    }
    for (uint32_t k = 0; k < 2; ++k) {
        out.push_back(Head(0, BlockDB830795, kFormatFourBytes, kUsageLeadingUv, k));
    }
    if (m != 0) {
        leading.firstMorphSlot = static_cast<int32_t>(out.size());
        for (int32_t k = 0; k < s; ++k) {
            out.push_back(Head(survey.maxVertexCount, MorphSlotBlock, kFormatThreeFloats,
                               kUsageMorphSlot, static_cast<uint32_t>(k)));
        }
    }
    if (survey.boneCount != 0) {
        out.push_back(Head(0, BoneIndexBlock, kFormatFourBytes, kUsageData, 0));
        out.push_back(Head(0, SkinWeightBlock, kFormatThreeFloats, kUsageData, 0));
    }
    if (m != 0) {
        for (int32_t k = 0; k < m; ++k) {
            out.push_back(Head(0, MorphVertexBlock, kFormatThreeFloats, kUsageData,
                               static_cast<uint32_t>(k)));
        }
        for (int32_t k = 0; k < m; ++k) {
            out.push_back(Head(0, MorphNormalBlock, kFormatThreeFloats, kUsageData,
                               static_cast<uint32_t>(k)));
        }
        out.push_back(Head(0, MorphMapBlock, kFormatFourBytes, kUsageData, 0));
    }
    bool anyTangents = false;
    for (const SurveyedMesh& base : survey.bases) {
        anyTangents = anyTangents || base.hasTangents;
    }
    if (anyTangents) {
        out.push_back(Head(0, TangentBlock, kFormatThreeFloats, kUsageData, 0));
    }
    return leading;
}

// Where a base mesh's sections follow those before them: its vertices,
// normals and texture coordinates; with bones, bone indices and weights; with
// morphs, a position and a normal delta section a delta set and the map; with
// "HasTangentArray:", the tangents. Its element list names its first three,
// then (with morphs) every morph slot of the model, then the rest of its own.
// The mesh's sections begin at next, which is moved on past them.
MeshLayout LayoutOf(const Survey& survey, const SurveyedMesh& base, int32_t deltaSets,
                    int32_t& next, int32_t firstMorphSlot) {
    MeshLayout layout;
    layout.vertexCount = static_cast<uint32_t>(base.vertexCount);
    const int32_t first = next;
    layout.vertices = next++;
    layout.normals = next++;
    layout.uvs = next++;
    if (survey.boneCount != 0) {
        layout.boneIndices = next++;
        layout.skinWeights = next++;
    }
    if (!base.morphs.empty()) {
        layout.deltaSets = deltaSets;
        layout.morphVertices = next;
        layout.morphNormals = next + deltaSets;
        layout.morphMap = next + 2 * deltaSets;
        next += 2 * deltaSets + 1;
    }
    if (base.hasTangents) {
        layout.tangents = next++;
    }

    auto add = [&layout](int32_t section) {
        layout.list.push_back(static_cast<uint16_t>(section));
    };
    for (int32_t k = 0; k < 3; ++k) {
        add(first + k);
    }
    if (!base.morphs.empty()) {
        for (int32_t k = 0; k < survey.morphSlotCount; ++k) {
            add(firstMorphSlot + k);
        }
    }
    for (int32_t section = first + 3; section < next; ++section) {
        add(section);
    }
    return layout;
}

// A zero-filled block of count items of size bytes; false when memory runs
// out.
bool MakeBlock(Section& section, uint32_t size) {
    try {
        section.data.assign(static_cast<size_t>(section.itemCount) * size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FillBoneData(const SurveyedMesh& base, const MeshLayout& layout, ElementBlocks& blocks,
                  msMesh* mesh, int v) {
    msVertexEx* vertex = msMesh_GetVertexExAt(mesh, v);
    unsigned char* bones = blocks.sections[static_cast<size_t>(layout.boneIndices)].data.data() +
                           static_cast<size_t>(v) * 4;
    int weights[3];
    for (int s = 0; s < 3; ++s) {
        weights[s] = msVertexEx_GetBoneWeights(vertex, s);
        const int bone = weights[s] != 0 ? msVertexEx_GetBoneIndices(vertex, s) : -1;
        bones[s] = static_cast<unsigned char>(static_cast<uint32_t>(bone) & 0xFFu);
    }
    bones[3] = kNoBone;

    const int32_t count = base.skinWeightCount;
    float f[3] = {1.0f, 0.0f, 0.0f};
    const uint32_t w = WeightsOf(base);
    if (count >= 1 && count <= 3) {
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
    unsigned char* item = blocks.sections[static_cast<size_t>(layout.skinWeights)].data.data() +
                          static_cast<size_t>(v) * 4 * w;
    for (uint32_t s = 0; s < w; ++s) {
        StoreF32(item + 4 * s, f[s]);
    }
}

// Every corner writes its vertex's items, so a shared vertex ends with the
// values of the last corner that uses it.
void FillFromHost(const Survey& survey, const SurveyedMesh& base, const MeshLayout& layout,
                  const MeshCorners& corners, ElementBlocks& blocks, msMesh* mesh) {
    unsigned char* positions = blocks.sections[static_cast<size_t>(layout.vertices)].data.data();
    unsigned char* normals = blocks.sections[static_cast<size_t>(layout.normals)].data.data();
    unsigned char* uvs = blocks.sections[static_cast<size_t>(layout.uvs)].data.data();
    const uint32_t n = layout.vertexCount;
    const std::vector<int32_t>& lastCorner = corners.lastCorner;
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
        for (size_t k = 0; k < 3; ++k) {
            StoreF32(positions + item * kVec3Size + 4 * k, file[k]);
        }

        float normal[3] = {0, 0, 0};
        msTriangleEx_GetNormal(extended, c, normal);
        ConvertAxes(normal, file);
        for (size_t k = 0; k < 3; ++k) {
            StoreF32(normals + item * kVec3Size + 4 * k, file[k]);
        }

        float uv[2] = {0, 0};
        msTriangleEx_GetTexCoord(extended, c, uv);
        StoreF32(uvs + item * kVec2Size, uv[0]);
        StoreF32(uvs + item * kVec2Size + 4, uv[1]);

        if (survey.boneCount != 0) {
            FillBoneData(base, layout, blocks, mesh, v);
        }
    }
}

// The sections of one base mesh as its layout places them: the base blocks
// filled from the host, the morph and tangent blocks zero-filled.
Stop MakeMeshSections(const Survey& survey, const SurveyedMesh& base, const MeshLayout& layout,
                      const MeshCorners& corners, ElementBlocks& blocks, msMesh* mesh) {
    std::vector<Section>& out = blocks.sections;
    const uint32_t n = layout.vertexCount;
    out.push_back(Head(n, VertexBlock, kFormatThreeFloats, kUsageData, 0));
    bool made = MakeBlock(out.back(), kVec3Size);
    out.push_back(Head(n, NormalBlock, kFormatThreeFloats, kUsageData, 0));
    made = MakeBlock(out.back(), kVec3Size) && made;
    out.push_back(Head(n, UvBlock, kFormatTwoFloats, kUsageData, 0));
    made = MakeBlock(out.back(), kVec2Size) && made;
    if (survey.boneCount != 0) {
        const uint32_t w = WeightsOf(base);
        out.push_back(Head(n, BoneIndexBlock, kFormatFourBytes, kUsageData, 0));
        made = MakeBlock(out.back(), kWordSize) && made;
        out.push_back(Head(n, SkinWeightBlock, w - 1, kUsageData, 0));
        made = MakeBlock(out.back(), 4 * w) && made;
    }
    if (!made) {
        return StopWith(text::kMemoryAllocationError);
    }
    FillFromHost(survey, base, layout, corners, blocks, mesh);

    // The morph sections: one position and one normal delta block a delta
    // set, then the map.
    const int32_t r = layout.deltaSets;
    if (r != 0) {
        for (int32_t k = 0; k < r; ++k) {
            out.push_back(Head(n, MorphVertexBlock, kFormatThreeFloats, kUsageData,
                               static_cast<uint32_t>(k)));
        }
        for (int32_t k = 0; k < r; ++k) {
            out.push_back(Head(n, MorphNormalBlock, kFormatThreeFloats, kUsageData,
                               static_cast<uint32_t>(k)));
        }
        out.push_back(Head(n, MorphMapBlock, kFormatFourBytes, kUsageData, 0));
        for (int32_t k = 0; k < r; ++k) {
            if (!MakeBlock(out[static_cast<size_t>(layout.morphVertices + k)], kVec3Size)) {
                return StopWith(text::kAllocationMv);
            }
            if (!MakeBlock(out[static_cast<size_t>(layout.morphNormals + k)], kVec3Size)) {
                return StopWith(text::kAllocationMn);
            }
        }
        if (!MakeBlock(out.back(), kWordSize)) {
            return StopWith(text::kAllocationMm);
        }
    }
    if (layout.tangents >= 0) {
        out.push_back(Head(n, TangentBlock, kFormatThreeFloats, kUsageData, 0));
        if (!MakeBlock(out.back(), kVec3Size)) {
            return StopWith(text::kAllocationTn);
        }
    }
    return Stop();
}

} // namespace

// Every triangle corner must name a vertex of its mesh, since each corner
// writes its vertex's items into blocks of vertexCount items.
Outcome<std::vector<MeshCorners>> ReadCorners(const Survey& survey, msModel* model) {
    std::vector<MeshCorners> all;
    all.reserve(survey.bases.size());
    for (const SurveyedMesh& base : survey.bases) {
        msMesh* mesh = msModel_GetMeshAt(model, base.host);
        const uint32_t n = static_cast<uint32_t>(base.vertexCount);
        const int hostTriangles = msMesh_GetTriangleCount(mesh);
        const int triangles = hostTriangles < 0 ? 0 : hostTriangles;
        all.emplace_back();
        MeshCorners& mc = all.back();
        mc.corners.assign(3 * static_cast<size_t>(triangles), 0);
        mc.lastCorner.assign(n, -1);
        for (int t = 0; t < triangles; ++t) {
            unsigned short* corners = mc.corners.data() + 3 * static_cast<size_t>(t);
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), corners);
            if (corners[0] >= n || corners[1] >= n || corners[2] >= n) {
                return StopWithMeshName(text::kVertexIndexOutOfRangeFormat, mesh);
            }
            for (int c = 0; c < 3; ++c) {
                mc.lastCorner[corners[c]] = 3 * t + c;
            }
        }
    }
    return all;
}

Outcome<ElementBlocks> MakeElementBlocks(const Survey& survey,
                                         const std::vector<MeshCorners>& corners,
                                         const std::vector<int32_t>& deltaSets, msModel* model) {
    int32_t maxDeltaSets = 0;
    for (const int32_t sets : deltaSets) {
        maxDeltaSets = sets > maxDeltaSets ? sets : maxDeltaSets;
    }
    Leading leading = LeadingSections(survey, maxDeltaSets);
    ElementBlocks blocks;
    blocks.sections = std::move(leading.sections);
    int32_t next = static_cast<int32_t>(blocks.sections.size());
    for (size_t b = 0; b < survey.bases.size(); ++b) {
        blocks.layouts.push_back(
            LayoutOf(survey, survey.bases[b], deltaSets[b], next, leading.firstMorphSlot));
    }
    if (next > kMaxP1Sections) {
        return StopWith(text::kTooManyP1Sections);
    }
    // Every element list must stay within what the importer reads: a morph
    // base lists every morph slot of the model beside its own sections.
    for (const MeshLayout& layout : blocks.layouts) {
        if (layout.list.size() > static_cast<size_t>(kMaxListItems)) {
            return StopWith(text::kTooManyMorphSlots);
        }
    }
    blocks.sections.reserve(static_cast<size_t>(next));
    for (size_t b = 0; b < survey.bases.size(); ++b) {
        const SurveyedMesh& base = survey.bases[b];
        if (Stop stop = MakeMeshSections(survey, base, blocks.layouts[b], corners[b], blocks,
                                         msModel_GetMeshAt(model, base.host))) {
            return stop;
        }
    }
    return blocks;
}

} // namespace gmdc::exporter
