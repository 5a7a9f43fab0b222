/*
 * Numbers the file's data sections and later builds them, in two passes that must agree.
 * LayOutSections puts a run of leading heads first, then gives each base mesh the section numbers
 * that follow and an element list naming them. MakeElementBlocks appends the sections in that same
 * order and fills them from the survey, the morph blocks and the tangents. The filling code finds
 * its blocks through the numbers of the first pass, so a section added, dropped or moved in one
 * pass has to change in the other too. The first pass stops on an exceeded limit, the second on a
 * block that cannot be allocated.
 */
#include <new>

#include "export_steps.h"

namespace gmdc::exporter {
namespace {

// The codes are not unique: 1 marks both the leading normals and the morph slots, 2 both the
// leading texture coordinates and the BlockDB830795 heads. A section is told apart only together
// with its chunk id.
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
    // Falling back to 1 keeps the weight block at one float a vertex or more, and keeps the
    // element format, written as this count less 1, from wrapping below zero.
    const int32_t count = base.skinWeightCount;
    return count >= 1 && count <= 3 ? static_cast<uint32_t>(count) : 1;
}

// The leading sections, before every base mesh's own.
struct Leading {
    std::vector<Section> sections;
    // Stays 0 when no base has delta sets; LayoutOf reads it only for a base with morphs.
    int32_t firstMorphSlot = 0;
};

// Eight heads are always present; the rest depend on the model. With bones, four morph slots, two
// delta sets and tangents there are 8 + 4 + 2 + 5 + 1 = 20, so the first base mesh starts at
// section 20.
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
        // Taken before the slots are added, so that slot k is section firstMorphSlot + k.
        leading.firstMorphSlot = static_cast<int32_t>(out.size());
        for (int32_t k = 0; k < s; ++k) {
            // Unlike the other leading heads, a slot carries an item count, that of the survey's
            // maxVertexCount, though no data is attached to it here.
            out.push_back(Head(survey.maxVertexCount, MorphSlotBlock, kFormatThreeFloats,
                               kUsageMorphSlot, static_cast<uint32_t>(k)));
        }
    }
    if (survey.boneCount != 0) {
        out.push_back(Head(0, BoneIndexBlock, kFormatFourBytes, kUsageData, 0));
        out.push_back(Head(0, SkinWeightBlock, kFormatThreeFloats, kUsageData, 0));
    }
    if (m != 0) {
        // m is the largest count of any base, so a mesh with fewer delta sets still finds a
        // leading head for each set index it uses.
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
    // One base with tangents is enough for the leading head; bases without them simply get no
    // section of their own.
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
    // Example: with next at 20, bones, four slots from section 8, two delta sets and tangents, the
    // mesh owns sections 20 to 30 and next becomes 31. Its list reads 20, 21, 22, then 8 to 11,
    // then 23 to 30.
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
        // All position deltas come before all normal deltas. From 25 with two sets, positions are
        // 25 and 26, normals 27 and 28, and the map 29.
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
        // The count is widened before multiplying, so the product is not formed in 32 bits where
        // size_t is larger.
        section.data.assign(static_cast<size_t>(section.itemCount) * size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Needs both bone blocks allocated already, since it writes straight into their bytes at vertex v.
void FillBoneData(const SurveyedMesh& base, const MeshLayout& layout,
                  std::vector<Section>& sections, uint32_t v) {
    const BoneSlots& slots = base.slots[v];
    unsigned char* bones =
        sections[static_cast<size_t>(layout.boneIndices)].data.data() + static_cast<size_t>(v) * 4;
    for (int s = 0; s < 3; ++s) {
        // A slot without weight gets -1, which the mask below turns into the byte 255.
        const int bone = slots.weights[s] != 0 ? slots.bones[s] : -1;
        bones[s] = static_cast<unsigned char>(static_cast<uint32_t>(bone) & 0xFFu);
    }
    bones[3] = kNoBone;

    const int32_t count = base.skinWeightCount;
    // Used as it stands when the mesh has no weight count of 1 to 3: the single weight written is
    // then 1.0.
    float f[3] = {1.0f, 0.0f, 0.0f};
    const uint32_t w = WeightsOf(base);
    if (count >= 1 && count <= 3) {
        for (int s = 0; s < 3; ++s) {
            const int weight = slots.weights[s];
            // Weights are clamped to 0 and 1: -5 gives 0.0, 25 gives about 0.25, and 100 or more
            // gives exactly 1.0. They are not rescaled to add up to 1.
            if (weight <= 0) {
                f[s] = 0.0f;
            } else if (weight >= 100) {
                f[s] = 1.0f;
            } else {
                f[s] = static_cast<float>(weight) * kWeightScale;
            }
        }
    }
    // Items are packed with only w floats each, so the stride varies by mesh: with two weights,
    // vertex 3 starts at byte 24.
    unsigned char* item = sections[static_cast<size_t>(layout.skinWeights)].data.data() +
                          static_cast<size_t>(v) * 4 * w;
    for (uint32_t s = 0; s < w; ++s) {
        StoreF32(item + 4 * s, f[s]);
    }
}

// Each vertex a corner names writes its items; the others stay zero.
void FillFromSurvey(const Survey& survey, const SurveyedMesh& base, const MeshLayout& layout,
                    std::vector<Section>& sections) {
    std::vector<unsigned char>& positions = sections[static_cast<size_t>(layout.vertices)].data;
    std::vector<unsigned char>& normals = sections[static_cast<size_t>(layout.normals)].data;
    unsigned char* uvs = sections[static_cast<size_t>(layout.uvs)].data.data();
    const uint32_t n = layout.vertexCount;
    for (uint32_t v = 0; v < n; ++v) {
        // A negative entry means no corner names the vertex. Its item keeps the zeros from
        // MakeBlock, so the vertex count and the numbering of later vertices do not change.
        if (base.lastCorner[v] < 0) {
            continue;
        }
        const VertexItems& vertex = base.items[v];
        float file[3];
        FilePosition(base, v, file);
        StoreVec3(positions, v, file);
        ConvertAxes(vertex.normal, file);
        StoreVec3(normals, v, file);
        StoreF32(uvs + static_cast<size_t>(v) * kVec2Size, vertex.uv[0]);
        StoreF32(uvs + static_cast<size_t>(v) * kVec2Size + 4, vertex.uv[1]);
        if (survey.boneCount != 0) {
            FillBoneData(base, layout, sections, v);
        }
    }
}

// The sections of one base mesh as its layout places them: the base blocks
// made from the survey, then its morph blocks and its tangents.
Stop MakeMeshSections(const Survey& survey, const SurveyedMesh& base, const MeshLayout& layout,
                      MorphBlocks morphs, std::vector<unsigned char> tangents,
                      std::vector<Section>& out) {
    const uint32_t n = layout.vertexCount;
    out.push_back(Head(n, VertexBlock, kFormatThreeFloats, kUsageData, 0));
    bool made = MakeBlock(out.back(), kVec3Size);
    out.push_back(Head(n, NormalBlock, kFormatThreeFloats, kUsageData, 0));
    // MakeBlock stands left of the && so that it runs even after an earlier failure; the combined
    // result is checked once, before any block is written to.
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
    // The layout's numbers index the whole vector, so the leading sections and those of earlier
    // meshes must already be in it, as must this mesh's base blocks.
    FillFromSurvey(survey, base, layout, out);

    // The morph sections: one position and one normal delta block a delta
    // set, then the map.
    const int32_t r = layout.deltaSets;
    for (int32_t k = 0; k < r; ++k) {
        out.push_back(
            Head(n, MorphVertexBlock, kFormatThreeFloats, kUsageData, static_cast<uint32_t>(k)));
        // The blocks are moved, not copied, which avoids holding the deltas twice. The head's item
        // count is the mesh's vertex count and is not checked against the block's size.
        out.back().data = std::move(morphs.positionDeltas[static_cast<size_t>(k)]);
    }
    for (int32_t k = 0; k < r; ++k) {
        out.push_back(
            Head(n, MorphNormalBlock, kFormatThreeFloats, kUsageData, static_cast<uint32_t>(k)));
        out.back().data = std::move(morphs.normalDeltas[static_cast<size_t>(k)]);
    }
    if (r != 0) {
        out.push_back(Head(n, MorphMapBlock, kFormatFourBytes, kUsageData, 0));
        out.back().data = std::move(morphs.map);
    }
    // A negative number stands for a mesh without tangents.
    if (layout.tangents >= 0) {
        out.push_back(Head(n, TangentBlock, kFormatThreeFloats, kUsageData, 0));
        out.back().data = std::move(tangents);
    }
    return Stop();
}

} // namespace

// Expects one entry in morphs for each base of the survey, in the same order. Only sizes are read
// here, so the blocks stay intact for MakeElementBlocks.
Outcome<SectionLayout> LayOutSections(const Survey& survey,
                                      const std::vector<MorphBlocks>& morphs) {
    int32_t maxDeltaSets = 0;
    for (const MorphBlocks& blocks : morphs) {
        maxDeltaSets = blocks.deltaSets() > maxDeltaSets ? blocks.deltaSets() : maxDeltaSets;
    }
    Leading leading = LeadingSections(survey, maxDeltaSets);
    SectionLayout layout;
    layout.leading = std::move(leading.sections);
    // Mesh sections are numbered on from the last leading head; each LayoutOf call moves next past
    // its own, so it ends as the total.
    int32_t next = static_cast<int32_t>(layout.leading.size());
    for (size_t b = 0; b < survey.bases.size(); ++b) {
        layout.meshes.push_back(
            LayoutOf(survey, survey.bases[b], morphs[b].deltaSets(), next, leading.firstMorphSlot));
    }
    if (next > kMaxP1Sections) {
        return StopWith(text::kTooManyP1Sections);
    }
    layout.sectionCount = next;
    // Every element list must stay within what the importer reads: a morph
    // base lists every morph slot of the model beside its own sections.
    for (const MeshLayout& mesh : layout.meshes) {
        // The slots weigh most here: with bones, four slots, two delta sets and tangents the list
        // has 3 + 4 + 2 + 5 + 1 = 15 items, and each further slot adds one to every morph base.
        if (mesh.list.size() > static_cast<size_t>(kMaxListItems)) {
            return StopWith(text::kTooManyMorphSlots);
        }
    }
    return layout;
}

// The layout must come from LayOutSections for the same survey and morphs. Morphs and tangents are
// taken by value and used up, one entry a base mesh.
Outcome<std::vector<Section>> MakeElementBlocks(const Survey& survey, const SectionLayout& layout,
                                                std::vector<MorphBlocks> morphs,
                                                std::vector<std::vector<unsigned char>> tangents) {
    std::vector<Section> sections;
    // Room for the full count up front keeps the vector from reallocating as the meshes append
    // their sections.
    sections.reserve(static_cast<size_t>(layout.sectionCount));
    sections.assign(layout.leading.begin(), layout.leading.end());
    for (size_t b = 0; b < survey.bases.size(); ++b) {
        // A stop tests true when there is something to report; the sections built so far are then
        // discarded.
        if (Stop stop = MakeMeshSections(survey, survey.bases[b], layout.meshes[b],
                                         std::move(morphs[b]), std::move(tangents[b]), sections)) {
            return stop;
        }
    }
    return sections;
}

} // namespace gmdc::exporter
