// The steps of an export, in the order the driver runs them:
//
//  1. survey: reads every mesh's and bone's name and comment once, makes
//     every check of the model's names, comments and limits, and returns the
//     survey;
//  2. derive: makes from the survey and the model everything the file holds
//     (section records with one layout per base mesh, morph deltas and map,
//     tangents, group indices, joint transforms, the combined mesh and the
//     joint meshes), and returns the container, stopping at what cannot be
//     made;
//  3. write: serialises the container, and nothing can stop it but the sink.
//
// Every step of the first two gives its value or the text that ends the
// export (an Outcome, or a Stop for a step that fills), so every such text comes before the first
// byte is written.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "byte_sink.h"
#include "export_values.h"
#include "host_model.h"
#include "outcome.h"

namespace gmdc::exporter {

using gmdc::Outcome;
using gmdc::Stop;

// A NaN the exporter computes (from a NaN position, normal or record) is
// written as the one quiet NaN 0x7FC00000. Which NaN a sum or product of NaNs
// gives depends on the order in which the compiler puts its operands, which
// differs between optimisation levels and compilers, so without this two
// builds would write other bits for the same model.
inline float CanonicalNaN(float value) {
    if (!std::isnan(value)) {
        return value;
    }
    const uint32_t bits = 0x7FC00000u;
    float nan;
    std::memcpy(&nan, &bits, sizeof nan);
    return nan;
}
inline void CanonicalNaNs(float v[3]) {
    v[0] = CanonicalNaN(v[0]);
    v[1] = CanonicalNaN(v[1]);
    v[2] = CanonicalNaN(v[2]);
}

// The text that ends an export (gmdc::Stop): one of the fixed texts, or one
// formatted with a name.
inline Stop StopWith(const char* fixed) {
    return Stop(fixed);
}
// The format with one name, cut to 255 bytes.
Stop StopWithName(const char* format, const char* name);
// The same with the host name of a mesh.
Stop StopWithMeshName(const char* format, msMesh* mesh);

// Reads a mesh's comment (at most 1023 bytes; "" when none).
std::string ReadMeshComment(msMesh* mesh);
// The morph mesh name of reference number reference and morph index k.
std::string MorphName(int32_t reference, int32_t k);
// The resource name for a chosen path: its base name without drive, folders and
// extension, then "_tslocator_gmdc", cut to 127 characters.
std::string FormResourceName(const char* path);

// 1. Survey.
Outcome<Survey> SurveyModel(msModel* model);
// Bone's "ImpQuatDat:" record.
Outcome<JointRecord> ParseImpQuatDat(msBone* bone);

// 2. Derive. DeriveContainer runs every step below in this order; path is
// the chosen file name, which gives the resource name.
Outcome<Container> DeriveContainer(const Survey& survey, msModel* model, const char* path);

// The standard skeleton's bone directions: a model of 65 bones has them, its
// bones' directions against their reference joints (zero for none), in file
// axes.
using Direction = std::array<float, 3>;
struct BoneDirections {
    bool standardSkeleton = false;
    std::array<Direction, kStandardJointCount> directions{};
};
BoneDirections ComputeBoneDirections(msModel* model);

// Per base mesh, read from the host once: every triangle's corners and, per
// vertex, the last corner (3t + c) that uses it, -1 for none.
struct MeshCorners {
    std::vector<uint16_t> corners;
    std::vector<int32_t> lastCorner;
};
// Every corner must name a vertex of its mesh.
Outcome<std::vector<MeshCorners>> ReadCorners(const Survey& survey, msModel* model);

// The morph meshes (by k) that move one vertex of a base mesh, in the order of
// their pairs, with the moves: position and normal deltas in file axes.
struct VertexChannels {
    int32_t count = 0;
    int32_t morphs[kMaxDeltaSets] = {};
    float deltas[kMaxDeltaSets][3] = {};
    float normalDeltas[kMaxDeltaSets][3] = {};
};
// How each base mesh's morphs are packed into delta sets: the sets it writes
// (0 without morphs) and, for a base of more than four morph meshes, each
// vertex's channels (count 0 for a vertex no triangle uses); empty otherwise,
// where delta set k holds morph mesh k.
struct DeltaPlan {
    std::vector<int32_t> deltaSets;
    std::vector<std::vector<VertexChannels>> channels;
};
// The morph meshes of every morph base resolved and checked, and the plan.
Outcome<DeltaPlan> PlanDeltaSets(const Survey& survey, const std::vector<MeshCorners>& corners,
                                 msModel* model);
// The P1 sections, the leading ones and each base mesh's, with every base
// mesh's layout; the base blocks filled from the host, the morph and tangent
// blocks zero-filled.
struct ElementBlocks {
    std::vector<Section> sections;
    std::vector<MeshLayout> layouts;
};
Outcome<ElementBlocks> MakeElementBlocks(const Survey& survey,
                                         const std::vector<MeshCorners>& corners,
                                         const std::vector<int32_t>& deltaSets, msModel* model);
// Fill the morph deltas and map of every morph base, and the tangents of every
// mesh with "HasTangentArray:".
void MatchMorphs(const Survey& survey, const std::vector<MeshCorners>& corners,
                 const DeltaPlan& plan, msModel* model, ElementBlocks& blocks);
Stop ComputeTangents(const Survey& survey, const std::vector<MeshCorners>& corners,
                     const BoneDirections& directions, msModel* model, ElementBlocks& blocks);
// Each base mesh's group section, its face indices its corners.
Outcome<std::vector<Group>> MakeGroups(const Survey& survey, std::vector<MeshCorners> corners);
// Block A: each bone's record in file axes, its translation from the bone's
// current position.
std::vector<JointRecord> DeriveJointTransforms(const Survey& survey, msModel* model);
// Block C of a model without bones (none with bones).
Outcome<std::optional<CombinedMesh>> MakeCombinedMesh(const Survey& survey,
                                                      const std::vector<MeshLayout>& layouts,
                                                      const std::vector<Group>& groups);
// The trailing joint mesh sections, cut from every base mesh: positions from
// the element blocks (in file axes already), bone numbers from the host.
Outcome<JointMeshes> MakeJointMeshes(const Survey& survey, const ElementBlocks& blocks,
                                     const std::vector<Group>& groups,
                                     const std::vector<JointRecord>& blockA, msModel* model);

// Helpers of the derive steps.
// Item of a block of three-float items.
inline void LoadVec3(const std::vector<unsigned char>& block, uint32_t item, float out[3]) {
    const unsigned char* p = block.data() + static_cast<size_t>(item) * kVec3Size;
    out[0] = LoadF32(p);
    out[1] = LoadF32(p + 4);
    out[2] = LoadF32(p + 8);
}
// Stores item of a block of three-float items.
inline void StoreVec3(std::vector<unsigned char>& block, uint32_t item, const float v[3]) {
    unsigned char* p = block.data() + static_cast<size_t>(item) * kVec3Size;
    StoreF32(p, v[0]);
    StoreF32(p + 4, v[1]);
    StoreF32(p + 8, v[2]);
}
void Cross(const float a[3], const float b[3], float out[3]);
void Normalize(float v[3]);
void FaceNormal(const float a[3], const float b[3], const float c[3], float out[3]);
// In place: v += the translation of a block A record.
void AddTranslation(const JointRecord& joint, float vector[3]);

// 3. Write.
void WriteContainer(const Container& container, Output& out);
void WriteHead(const Container& container, Output& out);
void WriteElementBlocks(const Container& container, Output& out);
void WriteElementLists(const Container& container, Output& out);
void WriteGroupSections(const Container& container, Output& out);
void WriteJointBlock(const Container& container, Output& out);
void WriteJointMeshes(const Container& container, Output& out);

} // namespace gmdc::exporter
