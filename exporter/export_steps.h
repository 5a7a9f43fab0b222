// The steps of an export, in the order the driver runs them:
//
//  1. survey: reads every mesh's and bone's name and comment once and makes
//     every check of the model's names, comments and limits;
//  2. derive: makes in memory everything the file holds (section records,
//     morph deltas and map, tangents, group indices, joint transforms, the
//     combined mesh and the joint meshes), stopping at what cannot be made;
//  3. write: serialises what the derive step made, and nothing can stop it but
//     the sink.
//
// Every step of the first two returns no text or the text that ends the
// export, so every such text comes before the first byte is written.
#pragma once

#include "byte_sink.h"
#include "export_context.h"
#include "host_model.h"

namespace gmdc::exporter {

// 1. Survey.
const char* ModelSurvey(ExportContext& context, msModel* model);
// Reads bone i's "ImpQuatDat:" record into context.joints[i].
const char* ParseImpQuatDat(ExportContext& context, msBone* bone, int i);

// 2. Derive. DeriveContainer runs every step below in this order.
const char* DeriveContainer(ExportContext& context, msModel* model);
// The standard skeleton's bone directions (65 bones); always no text.
const char* ComputeBoneDirections(ExportContext& context, msModel* model);
// Each base mesh's corners, read once; every corner must name a vertex of its
// mesh.
const char* ReadCorners(ExportContext& context, msModel* model);
// The morph meshes of every morph base resolved and checked, and the delta
// sets each writes.
const char* PlanDeltaSets(ExportContext& context, msModel* model);
// The P1 section records: the leading ones, then each base mesh's, filled from
// the host.
void PlanLeadingSections(ExportContext& context);
void SetSectionHead(ExportContext& context, int slot, uint32_t itemCount, uint32_t chunkId,
                    uint32_t elementFormat, uint32_t usageCode, uint32_t setIndex);
const char* MakeElementBlocks(ExportContext& context, msModel* model);
// The morph deltas and map of every morph base; the tangents of every mesh
// with "HasTangentArray:".
const char* MatchMorphs(ExportContext& context, msModel* model);
const char* ComputeTangents(ExportContext& context, msModel* model);
// Each base mesh's face indices for its group section.
const char* MakeGroupIndices(ExportContext& context);
// Block A: each bone's record in file axes, its translation from the bone's
// current position.
void DeriveJointTransforms(ExportContext& context, msModel* model);
// Block C of a model without bones.
const char* MakeCombinedMesh(ExportContext& context);
// The trailing joint mesh sections, cut from the model's first mesh.
const char* MakeJointMeshes(ExportContext& context, msModel* model);

// Helpers of the derive steps.
msMesh* MorphMeshOf(ExportContext& context, msModel* model, int i, int k);
int32_t MorphVertexSlot(const ExportContext& context, int mesh, int k);
int32_t MorphNormalSlot(const ExportContext& context, int mesh, int k);
int32_t MorphMapSlot(const ExportContext& context, int mesh);
int32_t TangentSlot(const ExportContext& context, int mesh);
void Cross(const float a[3], const float b[3], float out[3]);
void Normalize(float v[3]);
void FaceNormal(const float a[3], const float b[3], const float c[3], float out[3]);
// In place: v = R(q)^T v for block A record joint; v += its translation.
void InverseRotate(const ExportContext& context, float vector[3], int joint);
void AddTranslation(const ExportContext& context, float vector[3], int joint);

// 3. Write.
void WriteHead(const ExportContext& context, Output& out);
void WriteElementBlocks(const ExportContext& context, Output& out);
void WriteElementLists(const ExportContext& context, Output& out);
void WriteGroupSections(const ExportContext& context, Output& out);
void WriteJointBlock(const ExportContext& context, Output& out);
void WriteJointMeshes(const ExportContext& context, Output& out);

} // namespace gmdc::exporter
