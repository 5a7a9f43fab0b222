// Everything one export works on: the tables the survey fills, the sections
// and lists the derive step makes in memory, and the texts the export
// returns. The export command makes one for its run, and nothing of a run
// outlives its context but the text shown to the user.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comment_numbers.h"
#include "export_tables.h"
#include "host_model.h"

namespace gmdc::exporter {

struct ExportContext {
    ExportState state;
    MeshSurvey survey;
    MeshRecord meshes[kMeshCapacity];
    MorphLink morphLinks[kMeshCapacity];
    MorphNamePair morphNames[kMorphNamePairCapacity];
    // The bones' "ImpQuatDat:" records as the survey parsed them (host axes),
    // and block A as the derive step makes it (file axes, each translation
    // recomputed from its bone's position).
    JointRecord joints[kJointCapacity];
    JointRecord blockA[kJointCapacity];
    float boneDirections[kJointCapacity][3];
    P1Record p1[kP1Capacity];
    MeshCorners corners[kMeshCapacity];
    CombinedMesh combined;
    JointMeshes jointMeshes;
};

// Clears every count, flag, record and list, releasing the heap blocks; mesh
// records get an empty name and opacity -1.
void ResetExportTables(ExportContext& context);
// Frees every heap block the context holds and clears the pointers.
void ReleaseExportBlocks(ExportContext& context);

// A heap block of count items of size bytes (zero-filled when zero is set), or
// null when memory runs out or the size does not fit the address space. A
// request of no items still gives a block, so an empty list has one too.
void* AllocateArray(uint64_t count, size_t size, bool zero);

// Formats a text with one name into the context's text buffer and returns it.
const char* FormatText(ExportContext& context, const char* format, const char* name);
// The same with the host name of a mesh.
const char* FormatMeshText(ExportContext& context, const char* format, msMesh* mesh);

// Reads a mesh's comment into a 1024-byte buffer ("" when none).
void ReadMeshComment(msMesh* mesh, char* buffer);
// The morph mesh name of reference number reference and morph index k.
void FormatMorphName(char* buffer, size_t size, int32_t reference, int k);
// The resource name for a chosen path: its base name without drive, folders and
// extension, then "_tslocator_gmdc", cut to 127 characters.
void FormResourceName(const char* path, char* out, size_t outSize);

} // namespace gmdc::exporter
