// Our declarations of the host's model library operations (msModelLib).
//
// Handles are opaque. Indices and counts are signed 32-bit. An index out of
// range yields a null handle; every operation on a null handle does nothing and
// returns 0 (or -1 where -1 means "none"). Getters that fill a text buffer copy
// at most size - 1 characters and always terminate. No operation reports
// failure otherwise.
//
// Everything is cdecl with undecorated C names, so the plug-ins link against
// the host's own library on Windows as well as against our stand-in.
#pragma once

#if defined(_WIN32)
#define MSLIB_CALL __cdecl
#if defined(MSLIB_BUILDING)
#define MSLIB_API __declspec(dllexport)
#else
#define MSLIB_API __declspec(dllimport)
#endif
#else
#define MSLIB_CALL
#define MSLIB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct msModel msModel;
typedef struct msMesh msMesh;
typedef struct msVertex msVertex;
typedef struct msVertexEx msVertexEx;
typedef struct msTriangle msTriangle;
typedef struct msTriangleEx msTriangleEx;
typedef struct msBone msBone;

// Model.
MSLIB_API int MSLIB_CALL msModel_GetMeshCount(msModel* model);
MSLIB_API msMesh* MSLIB_CALL msModel_GetMeshAt(msModel* model, int index);
MSLIB_API int MSLIB_CALL msModel_AddMesh(msModel* model);
MSLIB_API int MSLIB_CALL msModel_FindMeshByName(msModel* model, const char* name);
MSLIB_API int MSLIB_CALL msModel_GetBoneCount(msModel* model);
MSLIB_API int MSLIB_CALL msModel_AddBone(msModel* model);
MSLIB_API msBone* MSLIB_CALL msModel_GetBoneAt(msModel* model, int index);
// The host's release of a model handle it handed to a plug-in.
MSLIB_API void MSLIB_CALL msModel_Destroy(msModel* model);

// Mesh. Names keep at most 31 characters, comments at most 1023.
MSLIB_API void MSLIB_CALL msMesh_GetName(msMesh* mesh, char* buffer, int size);
MSLIB_API void MSLIB_CALL msMesh_SetName(msMesh* mesh, const char* name);
MSLIB_API void MSLIB_CALL msMesh_GetComment(msMesh* mesh, char* buffer, int size);
MSLIB_API void MSLIB_CALL msMesh_SetComment(msMesh* mesh, const char* comment);
MSLIB_API void MSLIB_CALL msMesh_SetFlags(msMesh* mesh, int flags);
MSLIB_API int MSLIB_CALL msMesh_GetFlags(msMesh* mesh);
MSLIB_API int MSLIB_CALL msMesh_GetVertexCount(msMesh* mesh);
MSLIB_API int MSLIB_CALL msMesh_GetTriangleCount(msMesh* mesh);
MSLIB_API int MSLIB_CALL msMesh_AddVertex(msMesh* mesh);
MSLIB_API msVertex* MSLIB_CALL msMesh_GetVertexAt(msMesh* mesh, int index);
MSLIB_API msVertexEx* MSLIB_CALL msMesh_GetVertexExAt(msMesh* mesh, int index);
MSLIB_API int MSLIB_CALL msMesh_AddTriangle(msMesh* mesh);
MSLIB_API msTriangle* MSLIB_CALL msMesh_GetTriangleAt(msMesh* mesh, int index);
MSLIB_API msTriangleEx* MSLIB_CALL msMesh_GetTriangleExAt(msMesh* mesh, int index);

// Vertex. Bone index -1 means none; the exporter keeps only its low 8 bits.
MSLIB_API void MSLIB_CALL msVertex_SetVertex(msVertex* vertex, const float position[3]);
MSLIB_API void MSLIB_CALL msVertex_GetVertex(msVertex* vertex, float position[3]);
MSLIB_API void MSLIB_CALL msVertex_SetBoneIndex(msVertex* vertex, int boneIndex);
MSLIB_API int MSLIB_CALL msVertex_GetBoneIndex(msVertex* vertex);

// Extended vertex: three bone slots (0 to 2), each a bone index and an integer
// weight (percent; 0 marks an empty slot). A slot outside 0 to 2 is ignored.
MSLIB_API void MSLIB_CALL msVertexEx_SetBoneIndices(msVertexEx* vertex, int slot, int boneIndex);
MSLIB_API int MSLIB_CALL msVertexEx_GetBoneIndices(msVertexEx* vertex, int slot);
MSLIB_API void MSLIB_CALL msVertexEx_SetBoneWeights(msVertexEx* vertex, int slot, int weight);
MSLIB_API int MSLIB_CALL msVertexEx_GetBoneWeights(msVertexEx* vertex, int slot);

// Triangle.
MSLIB_API void MSLIB_CALL msTriangle_SetVertexIndices(msTriangle* triangle,
                                                      const unsigned short indices[3]);
MSLIB_API void MSLIB_CALL msTriangle_GetVertexIndices(msTriangle* triangle,
                                                      unsigned short indices[3]);
MSLIB_API void MSLIB_CALL msTriangle_SetSmoothingGroup(msTriangle* triangle, int group);
MSLIB_API int MSLIB_CALL msTriangle_GetSmoothingGroup(msTriangle* triangle);

// Extended triangle: per-corner (0 to 2) normals and texture coordinates.
MSLIB_API void MSLIB_CALL msTriangleEx_SetNormal(msTriangleEx* triangle, int corner,
                                                 const float normal[3]);
MSLIB_API void MSLIB_CALL msTriangleEx_GetNormal(msTriangleEx* triangle, int corner,
                                                 float normal[3]);
MSLIB_API void MSLIB_CALL msTriangleEx_SetTexCoord(msTriangleEx* triangle, int corner,
                                                   const float texCoord[2]);
MSLIB_API void MSLIB_CALL msTriangleEx_GetTexCoord(msTriangleEx* triangle, int corner,
                                                   float texCoord[2]);

// Bone.
MSLIB_API void MSLIB_CALL msBone_SetName(msBone* bone, const char* name);
MSLIB_API void MSLIB_CALL msBone_GetName(msBone* bone, char* buffer, int size);
MSLIB_API void MSLIB_CALL msBone_SetFlags(msBone* bone, int flags);
MSLIB_API int MSLIB_CALL msBone_GetFlags(msBone* bone);
MSLIB_API void MSLIB_CALL msBone_SetComment(msBone* bone, const char* comment);
MSLIB_API void MSLIB_CALL msBone_GetComment(msBone* bone, char* buffer, int size);
MSLIB_API void MSLIB_CALL msBone_SetPosition(msBone* bone, const float position[3]);
MSLIB_API void MSLIB_CALL msBone_GetPosition(msBone* bone, float position[3]);
MSLIB_API void MSLIB_CALL msBone_SetRotation(msBone* bone, const float rotation[3]);
MSLIB_API void MSLIB_CALL msBone_GetRotation(msBone* bone, float rotation[3]);

#ifdef __cplusplus
}
#endif
