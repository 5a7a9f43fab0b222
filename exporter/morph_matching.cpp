#include <new>

#include "export_steps.h"

namespace gmdc::exporter {
namespace {

// The pair of block B of morph k of a base mesh.
int32_t PairOf(const Survey& survey, const SurveyedMesh& base, int32_t k) {
    return survey.pairOfMesh[static_cast<size_t>(base.morphs[static_cast<size_t>(k)].mesh)];
}

// The morph meshes of a base mesh must be ~NNMORPHMOD.0 to .r-1, each with the
// base mesh's triangles and every vertex they use.
Stop ResolveMorphMeshes(const SurveyedMesh& base) {
    const uint32_t n = static_cast<uint32_t>(base.vertexCount);
    uint32_t used = 0;
    for (uint32_t v = 0; v < n; ++v) {
        if (base.lastCorner[v] >= 0) {
            used = v + 1;
        }
    }
    const int32_t r = static_cast<int32_t>(base.morphs.size());
    for (int32_t k = 0; k < r; ++k) {
        const std::string name = MorphName(base.morphReference, k);
        const MorphLink& morph = base.morphs[static_cast<size_t>(k)];
        if (morph.k != k) {
            return StopWithName(text::kMorphNotFoundFormat, name.c_str());
        }
        if (morph.triangleCount != base.hostTriangleCount) {
            return StopWithName(text::kFaceCountMismatchFormat, name.c_str());
        }
        // Morph vertex v stands for base vertex v.
        if (morph.vertexCount < 0 || static_cast<uint32_t>(morph.vertexCount) < used) {
            return StopWithName(text::kMorphTooFewVerticesFormat, name.c_str());
        }
    }
    return Stop();
}

// How base vertex v moves in morph k: its position delta and the normal delta
// at its last corner, in file axes. False when neither the position nor that
// normal differs (exact float comparison).
bool MorphMove(const SurveyedMesh& base, int32_t k, uint32_t v, float delta[3],
               float normalDelta[3]) {
    const MorphVertex& moved = base.morphs[static_cast<size_t>(k)].vertices[v];
    const float* b = base.vertices[v].position;
    const float* m = moved.position;
    const float* nb = base.items[v].normal;
    const float* nm = moved.normal;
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

// Zero-filled blocks for sets delta sets of n vertices; a text when memory
// runs out.
Stop MakeBlocks(MorphBlocks& blocks, int32_t sets, uint32_t n) {
    for (int32_t s = 0; s < sets; ++s) {
        try {
            blocks.positionDeltas.emplace_back(static_cast<size_t>(n) * kVec3Size, 0);
        } catch (const std::bad_alloc&) {
            return StopWith(text::kAllocationMv);
        }
        try {
            blocks.normalDeltas.emplace_back(static_cast<size_t>(n) * kVec3Size, 0);
        } catch (const std::bad_alloc&) {
            return StopWith(text::kAllocationMn);
        }
    }
    try {
        blocks.map.assign(static_cast<size_t>(n) * kWordSize, 0);
    } catch (const std::bad_alloc&) {
        return StopWith(text::kAllocationMm);
    }
    return Stop();
}

Outcome<MorphBlocks> MatchMorphsOf(const Survey& survey, const SurveyedMesh& base) {
    if (Stop stop = ResolveMorphMeshes(base)) {
        return stop;
    }
    const int32_t r = static_cast<int32_t>(base.morphs.size());
    const uint32_t n = static_cast<uint32_t>(base.vertexCount);
    MorphBlocks blocks;
    if (Stop stop = MakeBlocks(blocks, r < kMaxDeltaSets ? r : kMaxDeltaSets, n)) {
        return stop;
    }
    auto store = [&](uint32_t v, int32_t s, int32_t k, const float delta[3],
                     const float normal[3]) {
        StoreVec3(blocks.positionDeltas[static_cast<size_t>(s)], v, delta);
        StoreVec3(blocks.normalDeltas[static_cast<size_t>(s)], v, normal);
        blocks.map[static_cast<size_t>(v) * kWordSize + static_cast<size_t>(s)] =
            static_cast<unsigned char>(PairOf(survey, base, k));
    };
    int32_t sets = 1;
    for (uint32_t v = 0; v < n; ++v) {
        if (base.lastCorner[v] < 0) {
            continue;
        }
        float delta[3];
        float normalDelta[3];
        if (r <= kMaxDeltaSets) {
            for (int32_t k = 0; k < r; ++k) {
                if (MorphMove(base, k, v, delta, normalDelta)) {
                    store(v, k, k, delta, normalDelta);
                }
            }
            continue;
        }
        // Channels in ascending pair order: each round takes the next pair up.
        int32_t channels = 0;
        int32_t lastPair = 0;
        for (;;) {
            int32_t next = -1;
            for (int32_t k = 0; k < r; ++k) {
                const int32_t pair = PairOf(survey, base, k);
                if (pair > lastPair && (next < 0 || pair < PairOf(survey, base, next))) {
                    next = k;
                }
            }
            if (next < 0) {
                break;
            }
            lastPair = PairOf(survey, base, next);
            if (!MorphMove(base, next, v, delta, normalDelta)) {
                continue;
            }
            if (channels == kMaxDeltaSets) {
                return StopWithName(text::kTooManyVertexMorphsFormat, base.hostName.c_str());
            }
            store(v, channels, next, delta, normalDelta);
            ++channels;
        }
        sets = channels > sets ? channels : sets;
    }
    if (r > kMaxDeltaSets) {
        // The sets no vertex reached are not written.
        blocks.positionDeltas.resize(static_cast<size_t>(sets));
        blocks.normalDeltas.resize(static_cast<size_t>(sets));
    }
    return blocks;
}

} // namespace

Outcome<std::vector<MorphBlocks>> MatchMorphs(const Survey& survey) {
    std::vector<MorphBlocks> all(survey.bases.size());
    for (size_t b = 0; b < survey.bases.size(); ++b) {
        if (survey.bases[b].morphs.empty()) {
            continue;
        }
        Outcome<MorphBlocks> blocks = MatchMorphsOf(survey, survey.bases[b]);
        if (blocks.stopped()) {
            return std::move(blocks.stop());
        }
        all[b] = std::move(blocks.value());
    }
    return all;
}

} // namespace gmdc::exporter
