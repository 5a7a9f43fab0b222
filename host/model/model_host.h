// Host-side operations of our model library stand-in, beyond the msModel_...
// operations the plug-ins call: making, copying and freeing models, and the
// model JSON's text. C linkage, so a test host in C can use them too.
//
// Beyond the rules of host_model.h, our library ignores null text and array
// arguments, leaves the caller's array untouched for a slot or corner outside
// 0 to 2, and makes an add that runs out of memory add nothing and return -1.
// Several threads may use it at once, each on a model of its own: the registry
// of live models is locked and the counters and failure switches are atomic.
#pragma once

#include "host_model.h"

#ifdef __cplusplus
extern "C" {
#endif

// A new empty model; null only when memory runs out.
MSLIB_API msModel* MSLIB_CALL msHost_CreateModel(void);
// A deep copy of a live model (null for a null or dead handle).
MSLIB_API msModel* MSLIB_CALL msHost_CopyModel(msModel* model);
// Frees a live model; a null or already released handle is ignored.
MSLIB_API void MSLIB_CALL msHost_FreeModel(msModel* model);
// 1 while a model made by this library has been neither freed nor destroyed.
MSLIB_API int MSLIB_CALL msHost_IsLive(msModel* model);
// How many models are live (made and neither freed nor destroyed).
MSLIB_API int MSLIB_CALL msHost_LiveModelCount(void);
// How many times msModel_Destroy has been called since the library loaded
// (null and dead handles included), so tests can check "exactly once".
MSLIB_API int MSLIB_CALL msHost_DestroyCallCount(void);
// Makes the n-th add from now (of a mesh, vertex, triangle or bone; 1 is the
// next one) fail as an add that runs out of memory does: it adds nothing and
// returns -1. 0 turns it off; after the failure every add works again. For
// the tests of what a plug-in does when the host fails it.
MSLIB_API void MSLIB_CALL msHost_FailNthAdd(int n);
// Makes the n-th lookup by index from now (msModel_GetMeshAt, msModel_GetBoneAt,
// msMesh_GetVertexAt and ...ExAt, msMesh_GetTriangleAt and ...ExAt; 1 is the
// next one) throw a C++ exception, as a host whose call fails by throwing
// would. 0 turns it off. For the tests of what a plug-in leaves behind then.
MSLIB_API void MSLIB_CALL msHost_ThrowFromNthLookup(int n);

// The model's JSON text (model_json.h) into a buffer: returns the text's
// length and copies at most size - 1 characters (terminated) into buffer; with
// a null buffer only the length. Returns 0 for a null or released model (a
// model's text is never empty). Reading and writing model JSON files is
// model_json.h's.
MSLIB_API int MSLIB_CALL msHost_ModelJsonText(msModel* model, char* buffer, int size);

#ifdef __cplusplus
}
#endif
