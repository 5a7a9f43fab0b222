#include <cmath>
#include <cstring>

#include "export_steps.h"

namespace gmdc::exporter {
namespace {

void HostPosition(msMesh* mesh, int vertex, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, vertex), out);
}

// The host mesh of morph k of a base mesh.
msMesh* MorphMeshOf(const SurveyedMesh& base, msModel* model, int32_t k) {
    return msModel_GetMeshAt(model, base.morphs[static_cast<size_t>(k)].mesh);
}

// The pair of block B of morph k of a base mesh.
int32_t PairOf(const Survey& survey, const SurveyedMesh& base, int32_t k) {
    return survey.pairOfMesh[static_cast<size_t>(base.morphs[static_cast<size_t>(k)].mesh)];
}

// The morph meshes of a base mesh must be ~NNMORPHMOD.0 to .r-1, each with the
// base mesh's triangles and every vertex they use.
Stop ResolveMorphMeshes(const SurveyedMesh& base, const MeshCorners& corners, msModel* model) {
    const int triangles = msMesh_GetTriangleCount(msModel_GetMeshAt(model, base.host));
    const uint32_t n = static_cast<uint32_t>(base.vertexCount);
    uint32_t used = 0;
    for (uint32_t v = 0; v < n; ++v) {
        if (corners.lastCorner[v] >= 0) {
            used = v + 1;
        }
    }
    const int32_t r = static_cast<int32_t>(base.morphs.size());
    for (int32_t k = 0; k < r; ++k) {
        const std::string name = MorphName(base.morphReference, k);
        if (base.morphs[static_cast<size_t>(k)].k != k) {
            return StopWithName(text::kMorphNotFoundFormat, name.c_str());
        }
        msMesh* morph = MorphMeshOf(base, model, k);
        if (msMesh_GetTriangleCount(morph) != triangles) {
            return StopWithName(text::kFaceCountMismatchFormat, name.c_str());
        }
        // Morph vertex v stands for base vertex v.
        const int morphVertices = msMesh_GetVertexCount(morph);
        if (morphVertices < 0 || static_cast<uint32_t>(morphVertices) < used) {
            return StopWithName(text::kMorphTooFewVerticesFormat, name.c_str());
        }
    }
    return Stop();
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

// The channels of vertex v of a base mesh; false for more than four, which
// stops the export.
bool ChannelsOfVertex(const Survey& survey, const SurveyedMesh& base, const MeshCorners& corners,
                      msModel* model, msMesh* baseMesh, uint32_t v, VertexChannels& out) {
    out.count = 0;
    const int32_t corner = corners.lastCorner[v];
    const int t = corner / 3;
    const int c = corner % 3;
    const int32_t r = static_cast<int32_t>(base.morphs.size());
    int32_t lastPair = 0;
    // Channels in ascending pair order: each round takes the next pair up.
    for (;;) {
        int32_t next = -1;
        for (int32_t k = 0; k < r; ++k) {
            const int32_t pair = PairOf(survey, base, k);
            if (pair > lastPair && (next < 0 || pair < PairOf(survey, base, next))) {
                next = k;
            }
        }
        if (next < 0) {
            return true;
        }
        lastPair = PairOf(survey, base, next);
        float delta[3];
        float normalDelta[3];
        if (!MorphMove(baseMesh, MorphMeshOf(base, model, next), static_cast<int>(v), t, c, delta,
                       normalDelta)) {
            continue;
        }
        if (out.count == kMaxDeltaSets) {
            return false;
        }
        const size_t s = static_cast<size_t>(out.count);
        out.morphs[s] = next;
        std::memcpy(out.deltas[s], delta, sizeof delta);
        std::memcpy(out.normalDeltas[s], normalDelta, sizeof normalDelta);
        ++out.count;
    }
}

// Fills the delta sets and map of a morph base. With at most four morph
// meshes, delta set k holds morph mesh k; with more, each vertex's channels
// fill the sets in pair order. Key byte s of a vertex names the pair of the
// channel its delta set s holds, 0 where it holds none.
void MatchMorphsOf(const Survey& survey, const SurveyedMesh& base, const MeshCorners& corners,
                   const std::vector<VertexChannels>& planned, const MeshLayout& layout,
                   msModel* model, std::vector<Section>& sections) {
    msMesh* baseMesh = msModel_GetMeshAt(model, base.host);
    const int32_t r = static_cast<int32_t>(base.morphs.size());
    const uint32_t n = layout.vertexCount;
    std::vector<unsigned char>& map = sections[static_cast<size_t>(layout.morphMap)].data;
    auto store = [&](uint32_t v, int32_t s, int32_t k, const float delta[3],
                     const float normal[3]) {
        StoreVec3(sections[static_cast<size_t>(layout.morphVertices + s)].data, v, delta);
        StoreVec3(sections[static_cast<size_t>(layout.morphNormals + s)].data, v, normal);
        map[static_cast<size_t>(v) * kWordSize + static_cast<size_t>(s)] =
            static_cast<unsigned char>(PairOf(survey, base, k));
    };
    // Every corner of a vertex gives the same position delta; the last one
    // decides the normal delta.
    for (uint32_t v = 0; v < n; ++v) {
        const int32_t corner = corners.lastCorner[v];
        if (corner < 0) {
            continue;
        }
        if (r <= kMaxDeltaSets) {
            for (int32_t k = 0; k < r; ++k) {
                float delta[3];
                float normalDelta[3];
                if (MorphMove(baseMesh, MorphMeshOf(base, model, k), static_cast<int>(v),
                              corner / 3, corner % 3, delta, normalDelta)) {
                    store(v, k, k, delta, normalDelta);
                }
            }
            continue;
        }
        // The channels PlanDeltaSets found, four at most.
        const VertexChannels& channels = planned[v];
        for (int32_t s = 0; s < channels.count; ++s) {
            const size_t at = static_cast<size_t>(s);
            store(v, s, channels.morphs[at], channels.deltas[at], channels.normalDeltas[at]);
        }
    }
}

} // namespace

Outcome<DeltaPlan> PlanDeltaSets(const Survey& survey, const std::vector<MeshCorners>& corners,
                                 msModel* model) {
    DeltaPlan plan;
    plan.deltaSets.assign(survey.bases.size(), 0);
    plan.channels.resize(survey.bases.size());
    for (size_t b = 0; b < survey.bases.size(); ++b) {
        const SurveyedMesh& base = survey.bases[b];
        if (base.morphs.empty()) {
            continue;
        }
        if (Stop stop = ResolveMorphMeshes(base, corners[b], model)) {
            return stop;
        }
        const int32_t r = static_cast<int32_t>(base.morphs.size());
        int32_t sets = r;
        if (r > kMaxDeltaSets) {
            // Each vertex's channels are packed into delta sets 0 to 3: as
            // many sets as the most channels one vertex moves in (one at
            // least, so the base keeps its morph records).
            msMesh* baseMesh = msModel_GetMeshAt(model, base.host);
            sets = 1;
            const uint32_t n = static_cast<uint32_t>(base.vertexCount);
            std::vector<VertexChannels>& planned = plan.channels[b];
            planned.resize(n);
            for (uint32_t v = 0; v < n; ++v) {
                if (corners[b].lastCorner[v] < 0) {
                    continue;
                }
                VertexChannels& channels = planned[v];
                if (!ChannelsOfVertex(survey, base, corners[b], model, baseMesh, v, channels)) {
                    return StopWithMeshName(text::kTooManyVertexMorphsFormat, baseMesh);
                }
                if (channels.count > sets) {
                    sets = channels.count;
                }
            }
        }
        plan.deltaSets[b] = sets;
    }
    return plan;
}

void MatchMorphs(const Survey& survey, const std::vector<MeshCorners>& corners,
                 const DeltaPlan& plan, msModel* model, ElementBlocks& blocks) {
    for (size_t b = 0; b < survey.bases.size(); ++b) {
        if (!survey.bases[b].morphs.empty()) {
            MatchMorphsOf(survey, survey.bases[b], corners[b], plan.channels[b], blocks.layouts[b],
                          model, blocks.sections);
        }
    }
}

} // namespace gmdc::exporter
