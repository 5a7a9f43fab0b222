// The steps of an export, in the order the driver runs them:
//
//  1. survey: reads from the host, once, everything the later steps use (every
//     mesh's and bone's name and comment, the bones' positions, every base
//     mesh's corners and vertices and its morph meshes' vertices), makes every
//     check of the model's names, comments and limits and of the corners, and
//     returns the survey; no later step sees the host model;
//  2. derive: makes from the survey everything the file holds (section records
//     with one layout per base mesh, morph deltas and map, tangents, group
//     indices, joint transforms, the combined mesh and the joint meshes), and
//     returns the container, stopping at what cannot be made;
//  3. write: serialises the container, and nothing can stop it but the sink.
//
// Every step of the first two gives its value or the text that ends the
// export (an Outcome, or a Stop for the part of the survey that fills it), so
// every such text comes before the first byte is written.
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

// The morph mesh name of reference number reference and morph index k.
std::string MorphName(int32_t reference, int32_t k);
// The resource name for a chosen path: its base name without drive, folders and
// extension, then "_tslocator_gmdc", cut to 127 characters.
std::string FormResourceName(const char* path);

// 1. Survey.
Outcome<Survey> SurveyModel(msModel* model);
// Bone's "ImpQuatDat:" record.
Outcome<JointRecord> ParseImpQuatDat(msBone* bone);
// The last part of the survey, after every other check: each base mesh's
// corners (every corner must name a vertex of its mesh), vertices and morph
// meshes.
Stop SurveyGeometry(Survey& survey, msModel* model);

// 2. Derive. DeriveContainer runs every step below in this order; path is
// the chosen file name, which gives the resource name. It takes the survey
// over and lets go of each part once the last step that reads it is done (the
// morph meshes, the vertex items and bone slots, the corners), so that an
// export does not hold the host's values beside every block made from them.
// Every step takes the survey as it is.
Outcome<Container> DeriveContainer(Survey survey, const char* path);

// The standard skeleton's bone directions: a model of 65 bones has them, its
// bones' directions against their reference joints (zero for none), in file
// axes.
using Direction = std::array<float, 3>;
struct BoneDirections {
    bool standardSkeleton = false;
    std::array<Direction, kStandardJointCount> directions{};
};
BoneDirections ComputeBoneDirections(const Survey& survey);

// A base mesh's morph blocks: per delta set its position and its normal deltas
// (three floats a vertex, file axes), and the map (a key byte a delta set and
// vertex); none for a base without morphs.
struct MorphBlocks {
    std::vector<std::vector<unsigned char>> positionDeltas;
    std::vector<std::vector<unsigned char>> normalDeltas;
    std::vector<unsigned char> map;
    int32_t deltaSets() const { return static_cast<int32_t>(positionDeltas.size()); }
};
// Every base mesh's morph blocks, its morph meshes resolved and checked first.
// A vertex's morph channels are the morph meshes that move it (its position or
// the normal at its last corner, compared exactly). With at most four morph
// meshes delta set k holds morph mesh k; with more, each vertex's channels
// fill the sets in pair order, four at most, and the base writes as many sets
// as the most channels one vertex has (one at least). Key byte s of a vertex
// names the pair of the channel its delta set s holds, 0 for none.
Outcome<std::vector<MorphBlocks>> MatchMorphs(const Survey& survey);

// Where the P1 sections lie: the leading ones (heads only, no items) and each
// base mesh's layout, for the delta sets each base mesh writes.
struct SectionLayout {
    std::vector<Section> leading;
    std::vector<MeshLayout> meshes;
    int32_t sectionCount = 0; // all of them
};
// Refuses more than 199 sections, and an element list longer than 32 items.
Outcome<SectionLayout> LayOutSections(const Survey& survey, const std::vector<MorphBlocks>& morphs);
// The tangent block (three floats a vertex, file axes) of every mesh with
// "HasTangentArray:", empty for the others.
Outcome<std::vector<std::vector<unsigned char>>> ComputeTangents(const Survey& survey,
                                                                 const BoneDirections& directions);
// Every P1 section as the layout places it: the leading ones, then each base
// mesh's blocks made from the survey, its morph blocks and its tangents.
Outcome<std::vector<Section>> MakeElementBlocks(const Survey& survey, const SectionLayout& layout,
                                                std::vector<MorphBlocks> morphs,
                                                std::vector<std::vector<unsigned char>> tangents);
// Each base mesh's group section, its face indices its corners.
Outcome<std::vector<Group>> MakeGroups(const Survey& survey);
// Block A: each bone's record in file axes, its translation from the bone's
// current position.
std::vector<JointRecord> DeriveJointTransforms(const Survey& survey);
// Block C of a model without bones (none with bones).
Outcome<std::optional<CombinedMesh>> MakeCombinedMesh(const Survey& survey,
                                                      const std::vector<MeshLayout>& layouts,
                                                      const std::vector<Group>& groups);
// The trailing joint mesh sections, cut from every base mesh: the triangles
// of the groups, positions as the vertex blocks hold them, bone numbers from
// the survey.
Outcome<JointMeshes> MakeJointMeshes(const Survey& survey, const std::vector<Group>& groups,
                                     const std::vector<JointRecord>& blockA);

// Helpers of the derive steps.
// The position a base mesh's vertex block holds for vertex v, in file axes:
// the host's, or zero for a vertex no corner names.
inline void FilePosition(const SurveyedMesh& base, uint32_t v, float out[3]) {
    if (base.lastCorner[v] < 0) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    ConvertAxes(base.vertices[v].position, out);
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
