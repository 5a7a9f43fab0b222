#include <cmath>
#include <cstdlib>
#include <cstring>

#include "export_steps.h"

namespace gmdc::exporter {
namespace {

// The base mesh's first records: vertices, normals, texture coordinates and,
// with bones, bone indices and weights.
int32_t OwnSlotsBeforeMorphs(const ExportContext& context) {
    return context.state.boneCount != 0 ? 5 : 3;
}

void StoreVec3(unsigned char* block, uint32_t item, const float v[3]) {
    unsigned char* p = block + static_cast<size_t>(item) * kVec3Size;
    StoreF32(p, v[0]);
    StoreF32(p + 4, v[1]);
    StoreF32(p + 8, v[2]);
}

void HostPosition(msMesh* mesh, int vertex, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, vertex), out);
}

// The morph meshes of base mesh i must be ~NNMORPHMOD.0 to .r-1, each with the
// base mesh's triangles and every vertex they use.
const char* ResolveMorphMeshes(ExportContext& context, msModel* model, int i) {
    const int32_t r = context.survey.morphCount[i];
    const int32_t reference = context.survey.morphReference[i];
    msMesh* base = msModel_GetMeshAt(model, i);
    const int triangles = msMesh_GetTriangleCount(base);
    const uint32_t n = static_cast<uint32_t>(context.survey.vertexCount[i]);
    const int32_t* lastCorner = context.corners[i].lastCorner;
    uint32_t used = 0;
    for (uint32_t v = 0; v < n; ++v) {
        if (lastCorner[v] >= 0) {
            used = v + 1;
        }
    }
    for (int k = 0; k < r; ++k) {
        char name[64];
        FormatMorphName(name, sizeof name, reference, k);
        const int32_t link = context.survey.firstMorphLink[i] + k;
        if (link >= context.state.morphLinkCount || context.morphLinks[link].k != k) {
            return FormatText(context, text::kMorphNotFoundFormat, name);
        }
        msMesh* morph = msModel_GetMeshAt(model, context.morphLinks[link].mesh);
        if (msMesh_GetTriangleCount(morph) != triangles) {
            return FormatText(context, text::kFaceCountMismatchFormat, name);
        }
        // Morph vertex v stands for base vertex v.
        const int morphVertices = msMesh_GetVertexCount(morph);
        if (morphVertices < 0 || static_cast<uint32_t>(morphVertices) < used) {
            return FormatText(context, text::kMorphTooFewVerticesFormat, name);
        }
    }
    return nullptr;
}

// How base vertex v moves in a morph mesh: its position delta and the normal
// delta at its last corner (t, c), in file axes. False when neither the
// position nor that normal differs (exact float comparison).
bool MorphMove(msMesh* base, msMesh* morph, int v, int t, int c, float delta[3],
               float normalDelta[3]) {
    float b[3];
    float m[3];
    HostPosition(base, v, b);
    HostPosition(morph, v, m);
    float nb[3] = {0, 0, 0};
    float nm[3] = {0, 0, 0};
    msTriangleEx_GetNormal(msMesh_GetTriangleExAt(base, t), c, nb);
    msTriangleEx_GetNormal(msMesh_GetTriangleExAt(morph, t), c, nm);
    if (b[0] == m[0] && b[1] == m[1] && b[2] == m[2] && nb[0] == nm[0] && nb[1] == nm[1] &&
        nb[2] == nm[2]) {
        return false;
    }
    delta[0] = -(m[0] - b[0]);
    delta[1] = m[2] - b[2];
    delta[2] = m[1] - b[1];
    normalDelta[0] = -(nm[0] - nb[0]);
    normalDelta[1] = nm[2] - nb[2];
    normalDelta[2] = nm[1] - nb[1];
    return true;
}

// The morph meshes (by k) that move vertex v of base mesh i, in the order of
// their pairs; their number. More than four stops the export.
struct VertexChannels {
    int count;
    int morphs[kMaxDeltaSets];
    float deltas[kMaxDeltaSets][3];
    float normalDeltas[kMaxDeltaSets][3];
};

bool ChannelsOfVertex(ExportContext& context, msModel* model, int i, msMesh* base, uint32_t v,
                      VertexChannels& out) {
    out.count = 0;
    const int32_t corner = context.corners[i].lastCorner[v];
    const int t = corner / 3;
    const int c = corner % 3;
    int32_t lastPair = 0;
    // Channels in ascending pair order: each round takes the next pair up.
    for (;;) {
        int next = -1;
        for (int k = 0; k < context.survey.morphCount[i]; ++k) {
            const int32_t pair =
                context.survey
                    .pairIndex[context.morphLinks[context.survey.firstMorphLink[i] + k].mesh];
            if (pair > lastPair &&
                (next < 0 ||
                 pair < context.survey.pairIndex
                            [context.morphLinks[context.survey.firstMorphLink[i] + next].mesh])) {
                next = k;
            }
        }
        if (next < 0) {
            return true;
        }
        lastPair = context.survey
                       .pairIndex[context.morphLinks[context.survey.firstMorphLink[i] + next].mesh];
        float delta[3];
        float normalDelta[3];
        if (!MorphMove(base, MorphMeshOf(context, model, i, next), static_cast<int>(v), t, c, delta,
                       normalDelta)) {
            continue;
        }
        if (out.count == kMaxDeltaSets) {
            return false;
        }
        out.morphs[out.count] = next;
        std::memcpy(out.deltas[out.count], delta, sizeof delta);
        std::memcpy(out.normalDeltas[out.count], normalDelta, sizeof normalDelta);
        ++out.count;
    }
}

} // namespace

int32_t MorphVertexSlot(const ExportContext& context, int mesh, int k) {
    return context.survey.firstSection[mesh] + OwnSlotsBeforeMorphs(context) + k;
}

int32_t MorphNormalSlot(const ExportContext& context, int mesh, int k) {
    return context.survey.firstSection[mesh] + OwnSlotsBeforeMorphs(context) +
           context.survey.deltaSetCount[mesh] + k;
}

int32_t MorphMapSlot(const ExportContext& context, int mesh) {
    return context.survey.firstSection[mesh] + OwnSlotsBeforeMorphs(context) +
           2 * context.survey.deltaSetCount[mesh];
}

int32_t TangentSlot(const ExportContext& context, int mesh) {
    const int32_t sets =
        context.survey.morphCount[mesh] > 0 ? context.survey.deltaSetCount[mesh] : 0;
    return context.survey.firstSection[mesh] + OwnSlotsBeforeMorphs(context) +
           (sets > 0 ? 2 * sets + 1 : 0);
}

msMesh* MorphMeshOf(ExportContext& context, msModel* model, int i, int k) {
    return msModel_GetMeshAt(model, context.morphLinks[context.survey.firstMorphLink[i] + k].mesh);
}

const char* PlanDeltaSets(ExportContext& context, msModel* model) {
    context.state.maxDeltaSets = 0;
    for (int i = 0; i < context.state.meshCount; ++i) {
        context.survey.deltaSetCount[i] = 0;
        if (!context.survey.isBase[i] || context.survey.morphCount[i] == 0) {
            continue;
        }
        if (const char* result = ResolveMorphMeshes(context, model, i)) {
            return result;
        }
        const int32_t r = context.survey.morphCount[i];
        int32_t sets = r;
        if (r > kMaxDeltaSets) {
            // Each vertex's channels are packed into delta sets 0 to 3: as
            // many sets as the most channels one vertex moves in (one at
            // least, so the base keeps its morph records).
            msMesh* base = msModel_GetMeshAt(model, i);
            sets = 1;
            const uint32_t n = static_cast<uint32_t>(context.survey.vertexCount[i]);
            for (uint32_t v = 0; v < n; ++v) {
                if (context.corners[i].lastCorner[v] < 0) {
                    continue;
                }
                VertexChannels channels;
                if (!ChannelsOfVertex(context, model, i, base, v, channels)) {
                    return FormatMeshText(context, text::kTooManyVertexMorphsFormat, base);
                }
                if (channels.count > sets) {
                    sets = channels.count;
                }
            }
        }
        context.survey.deltaSetCount[i] = sets;
        if (sets > context.state.maxDeltaSets) {
            context.state.maxDeltaSets = sets;
        }
    }
    return nullptr;
}

namespace {

// Fills the delta sets and map of morph base i. With at most four morph
// meshes, delta set k holds morph mesh k; with more, each vertex's channels
// fill the sets in pair order. Key byte s of a vertex names the pair of the
// channel its delta set s holds, 0 where it holds none.
const char* MatchMorphsOf(ExportContext& context, msModel* model, int i) {
    const int32_t sets = context.survey.deltaSetCount[i];
    if (sets < 1 || sets > kMaxDeltaSets) {
        return text::kTooManyMorphs;
    }
    const int32_t first = context.survey.firstSection[i];
    unsigned char* vb1 = context.p1[first].data;
    unsigned char* nb1 = context.p1[first + 1].data;
    unsigned char* mm = context.p1[MorphMapSlot(context, i)].data;
    if (vb1 == nullptr) {
        return text::kNullVb1;
    }
    for (int32_t s = 0; s < sets; ++s) {
        if (context.p1[MorphVertexSlot(context, i, s)].data == nullptr) {
            return text::kNullVb2;
        }
    }
    if (nb1 == nullptr) {
        return text::kNullNb1;
    }
    for (int32_t s = 0; s < sets; ++s) {
        if (context.p1[MorphNormalSlot(context, i, s)].data == nullptr) {
            return text::kNullNb2;
        }
    }
    if (mm == nullptr) {
        return text::kNullMm;
    }
    msMesh* base = msModel_GetMeshAt(model, i);
    const int32_t r = context.survey.morphCount[i];
    const uint32_t n = static_cast<uint32_t>(context.survey.vertexCount[i]);
    const int32_t* lastCorner = context.corners[i].lastCorner;
    auto store = [&](uint32_t v, int32_t s, int k, const float delta[3], const float normal[3]) {
        StoreVec3(context.p1[MorphVertexSlot(context, i, s)].data, v, delta);
        StoreVec3(context.p1[MorphNormalSlot(context, i, s)].data, v, normal);
        const int32_t pair =
            context.survey.pairIndex[context.morphLinks[context.survey.firstMorphLink[i] + k].mesh];
        mm[static_cast<size_t>(v) * kWordSize + static_cast<size_t>(s)] =
            static_cast<unsigned char>(pair);
    };
    // Every corner of a vertex gives the same position delta; the last one
    // decides the normal delta.
    for (uint32_t v = 0; v < n; ++v) {
        if (lastCorner[v] < 0) {
            continue;
        }
        if (r <= kMaxDeltaSets) {
            for (int k = 0; k < r; ++k) {
                float delta[3];
                float normalDelta[3];
                if (MorphMove(base, MorphMeshOf(context, model, i, k), static_cast<int>(v),
                              lastCorner[v] / 3, lastCorner[v] % 3, delta, normalDelta)) {
                    store(v, k, k, delta, normalDelta);
                }
            }
            continue;
        }
        VertexChannels channels;
        if (!ChannelsOfVertex(context, model, i, base, v, channels)) {
            return text::kTooManyMorphs; // PlanDeltaSets has refused such a vertex
        }
        for (int s = 0; s < channels.count; ++s) {
            store(v, s, channels.morphs[s], channels.deltas[s], channels.normalDeltas[s]);
        }
    }
    return nullptr;
}

} // namespace

const char* MatchMorphs(ExportContext& context, msModel* model) {
    for (int i = 0; i < context.state.meshCount; ++i) {
        if (!context.survey.isBase[i] || context.survey.morphCount[i] == 0) {
            continue;
        }
        if (const char* result = MatchMorphsOf(context, model, i)) {
            return result;
        }
    }
    return nullptr;
}

} // namespace gmdc::exporter
