// The in-memory model library: every msModel_... operation the plug-ins call,
// and the host's own making, copying and freeing of models.
//
// A null handle, an index out of range, a slot or corner outside 0 to 2 and a
// null text or array argument are all ignored: setters change nothing, getters
// return 0 and leave the caller's array untouched. No exception leaves the
// library (but the one msHost_ThrowFromNthLookup asks for); an add that runs
// out of memory adds nothing and returns -1.
#include "model_host.h"
#include "model_store.h"

#if defined(_WIN32)
#include "windows_system.h"
#endif

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_set>

namespace {

// The models this library made and has not yet freed. Plug-ins may run on
// several threads at once, each on its own model, so the registry is locked;
// a model is changed by one thread at a time, and while none changes it,
// several may read it (gmdc-host's glTF writer reads its meshes at once).
// Meshes are records of their own: once added, different meshes of one
// model may be read or filled by different threads (the glTF reader fills
// its meshes at once), as long as no thread adds or removes meshes.
// std::mutex is not in every Windows toolchain's library; the system's own
// lock is.
class RegistryLock {
  public:
#if defined(_WIN32)
    // lock and unlock carry these names because std::lock_guard calls them. Neither kind of lock
    // may be taken again by the thread that holds it, so code that holds the registry lock must
    // not call IsLive, Free or Register.
    void lock() {
        AcquireSRWLockExclusive(&lock_);
    }
    void unlock() {
        ReleaseSRWLockExclusive(&lock_);
    }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
#else
    void lock() {
        mutex_.lock();
    }
    void unlock() {
        mutex_.unlock();
    }

  private:
    std::mutex mutex_;
#endif
};

// lock guards live; every function that touches the set holds the lock while it does.
struct Registry {
    RegistryLock lock;
    // Handles are only compared by address, so a null, released or foreign pointer can be looked
    // up without reading the memory behind it.
    std::unordered_set<const msModel*> live;
};

// The registry is built on the first call, and the language guarantees that this happens once even
// when several threads arrive together.
Registry& LiveModels() {
    static Registry registry;
    return registry;
}

// Atomic because msModel_Destroy can be called from several threads and counts before it takes any
// lock.
std::atomic<int> destroyCalls{0};

bool IsLive(const msModel* model) {
    if (model == nullptr)
        return false;
    Registry& registry = LiveModels();
    const std::lock_guard<RegistryLock> held(registry.lock);
    return registry.live.count(model) != 0;
}

// Common to msHost_FreeModel and msModel_Destroy.
void Free(msModel* model) {
    if (model == nullptr)
        return;
    {
        Registry& registry = LiveModels();
        const std::lock_guard<RegistryLock> held(registry.lock);
        // Erasing decides who frees: if two calls pass the same handle, erase returns 1 for one of
        // them and 0 for the other, so the model is deleted once. The block around it ends the
        // lock before the delete, which can take long for a large model and needs no lock.
        if (registry.live.erase(model) == 0)
            return;
    }
    delete model;
}

void GetText(const char* stored, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    model_store::CopyCut(buffer, size, stored);
}

// Counts a switch down by one unless it is off (0); true for the call that
// takes it from 1 to 0. Threads may count the same switch at once: each count
// is taken once, so exactly one call sees the switch reach 0.
bool CountDown(std::atomic<int>& left) {
    int n = left.load(std::memory_order_relaxed);
    while (n > 0)
        if (left.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
            return n == 1;
    return false;
}

// The adds left before the one msHost_FailNthAdd asked to fail (0: none).
std::atomic<int> addsBeforeFailure{0};

// Appends a cleared record; the new index, or -1 when the container is full,
// memory runs out or a test asked this add to fail.
template <typename Container> int Append(Container& records) {
    if (CountDown(addsBeforeFailure))
        return -1;
    if (records.size() >= static_cast<size_t>(INT_MAX))
        return -1;
    try {
        records.emplace_back();
    } catch (...) {
        return -1;
    }
    return static_cast<int>(records.size() - 1);
}

// The lookups left before the one msHost_ThrowFromNthLookup asked to throw.
std::atomic<int> lookupsBeforeThrow{0};

template <typename Container> auto* At(Container& records, int index) {
    if (CountDown(lookupsBeforeThrow))
        throw std::runtime_error("msModelLib: a lookup failed as asked");
    using Record = typename Container::value_type;
    if (index < 0 || static_cast<size_t>(index) >= records.size())
        return static_cast<Record*>(nullptr);
    return &records[static_cast<size_t>(index)];
}

// One test for the three bone slots of a vertex and the three corners of a triangle. It has to
// come before any indexing of those arrays.
bool ValidSlot(int slot) {
    return slot >= 0 && slot <= 2;
}

void Copy3(float* target, const float* source) {
    if (target != nullptr && source != nullptr)
        std::memcpy(target, source, 3 * sizeof(float));
}

// Undoes the cast of msMesh_GetVertexExAt: an msVertexEx handle is the address of an ordinary
// msVertex under another type. Triangle does the same for triangles.
msVertex* Vertex(msVertexEx* vertex) {
    return reinterpret_cast<msVertex*>(vertex);
}
msTriangle* Triangle(msTriangleEx* triangle) {
    return reinterpret_cast<msTriangle*>(triangle);
}

} // namespace

namespace model_store {

// Every stored name and comment, error message and returned text is cut here. With a size of 4,
// "Bone1" is stored as "Bon" and its terminator. A null text gives an empty string.
void CopyCut(char* target, int size, const char* text) {
    if (target == nullptr || size <= 0)
        return;
    int n = 0;
    if (text != nullptr)
        while (n < size - 1 && text[n] != '\0')
            ++n;
    // memcpy must not be given a null pointer even for 0 bytes, and text may be null when n is 0.
    if (n > 0)
        std::memcpy(target, text, static_cast<size_t>(n));
    target[n] = '\0';
}

// Takes ownership of the model in every case: it is either in the registry on return or already
// deleted, so the caller must not delete it after a null result. Null is passed through, which
// lets msHost_CreateModel hand over a failed allocation unchecked.
msModel* Register(msModel* model) {
    if (model == nullptr)
        return nullptr;
    try {
        Registry& registry = LiveModels();
        const std::lock_guard<RegistryLock> held(registry.lock);
        registry.live.insert(model);
    } catch (...) {
        delete model;
        return nullptr;
    }
    return model;
}

} // namespace model_store

extern "C" {

// Host side.

msModel* msHost_CreateModel(void) {
    return model_store::Register(new (std::nothrow) msModel);
}

msModel* msHost_CopyModel(msModel* model) {
    if (!IsLive(model))
        return nullptr;
    try {
        // The copy gets its own entry in the registry and is freed separately from the source. If
        // copying runs out of memory, nothing is registered and the source stays as it was.
        return model_store::Register(new msModel(*model));
    } catch (...) {
        return nullptr;
    }
}

void msHost_FreeModel(msModel* model) {
    Free(model);
}

int msHost_IsLive(msModel* model) {
    return IsLive(model) ? 1 : 0;
}

int msHost_LiveModelCount(void) {
    Registry& registry = LiveModels();
    const std::lock_guard<RegistryLock> held(registry.lock);
    return static_cast<int>(registry.live.size());
}

int msHost_DestroyCallCount(void) {
    return destroyCalls;
}

void msHost_FailNthAdd(int n) {
    // Zero and negative numbers both switch the failure off, and a new call replaces a count still
    // running.
    addsBeforeFailure = n > 0 ? n : 0;
}

void msHost_ThrowFromNthLookup(int n) {
    lookupsBeforeThrow = n > 0 ? n : 0;
}

// Model.

int msModel_GetMeshCount(msModel* model) {
    // The msModel_... and msMesh_... operations test the handle for null but do not ask the
    // registry, so apart from msModel_Destroy they need a model that is still live.
    return model ? static_cast<int>(model->meshes.size()) : 0;
}

msMesh* msModel_GetMeshAt(msModel* model, int index) {
    return model ? At(model->meshes, index) : nullptr;
}

int msModel_AddMesh(msModel* model) {
    // A null model gives 0, whereas -1 comes from Append and means that the add failed.
    return model ? Append(model->meshes) : 0;
}

// Compares case and all, and the first match wins when names repeat. Stored names were cut to
// kHostNameSize - 1 characters but the name asked for is not, so a longer one finds nothing.
int msModel_FindMeshByName(msModel* model, const char* name) {
    if (model == nullptr || name == nullptr)
        return -1;
    for (size_t i = 0; i < model->meshes.size(); ++i)
        if (std::strcmp(model->meshes[i].name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

int msModel_GetBoneCount(msModel* model) {
    return model ? static_cast<int>(model->bones.size()) : 0;
}

int msModel_AddBone(msModel* model) {
    return model ? Append(model->bones) : 0;
}

msBone* msModel_GetBoneAt(msModel* model, int index) {
    return model ? At(model->bones, index) : nullptr;
}

void msModel_Destroy(msModel* model) {
    // Saturates at INT_MAX rather than wrapping, also when threads count at once.
    int calls = destroyCalls.load(std::memory_order_relaxed);
    while (calls < INT_MAX && !destroyCalls.compare_exchange_weak(calls, calls + 1))
        ;
    Free(model);
}

// Mesh.

void msMesh_GetName(msMesh* mesh, char* buffer, int size) {
    if (mesh)
        GetText(mesh->name, buffer, size);
}

void msMesh_SetName(msMesh* mesh, const char* name) {
    // A null name keeps the old one, while an empty string clears it.
    if (mesh && name)
        model_store::CopyCut(mesh->name, kHostNameSize, name);
}

void msMesh_GetComment(msMesh* mesh, char* buffer, int size) {
    if (mesh)
        GetText(mesh->comment, buffer, size);
}

void msMesh_SetComment(msMesh* mesh, const char* comment) {
    if (mesh && comment)
        model_store::CopyCut(mesh->comment, kHostCommentSize, comment);
}

void msMesh_SetFlags(msMesh* mesh, int flags) {
    if (mesh)
        mesh->flags = flags;
}

int msMesh_GetFlags(msMesh* mesh) {
    return mesh ? mesh->flags : 0;
}

int msMesh_GetVertexCount(msMesh* mesh) {
    return mesh ? static_cast<int>(mesh->vertices.size()) : 0;
}

int msMesh_GetTriangleCount(msMesh* mesh) {
    return mesh ? static_cast<int>(mesh->triangles.size()) : 0;
}

int msMesh_AddVertex(msMesh* mesh) {
    return mesh ? Append(mesh->vertices) : 0;
}

msVertex* msMesh_GetVertexAt(msMesh* mesh, int index) {
    return mesh ? At(mesh->vertices, index) : nullptr;
}

msVertexEx* msMesh_GetVertexExAt(msMesh* mesh, int index) {
    // Goes through msMesh_GetVertexAt, so the range check is shared and the lookup counts once for
    // msHost_ThrowFromNthLookup. A null result stays null through the cast.
    return reinterpret_cast<msVertexEx*>(msMesh_GetVertexAt(mesh, index));
}

int msMesh_AddTriangle(msMesh* mesh) {
    return mesh ? Append(mesh->triangles) : 0;
}

msTriangle* msMesh_GetTriangleAt(msMesh* mesh, int index) {
    return mesh ? At(mesh->triangles, index) : nullptr;
}

msTriangleEx* msMesh_GetTriangleExAt(msMesh* mesh, int index) {
    return reinterpret_cast<msTriangleEx*>(msMesh_GetTriangleAt(mesh, index));
}

// Vertex.

void msVertex_SetVertex(msVertex* vertex, const float position[3]) {
    if (vertex)
        Copy3(vertex->position, position);
}

void msVertex_GetVertex(msVertex* vertex, float position[3]) {
    if (vertex)
        Copy3(position, vertex->position);
}

void msVertex_SetBoneIndex(msVertex* vertex, int boneIndex) {
    if (vertex)
        vertex->boneIndex = boneIndex;
}

int msVertex_GetBoneIndex(msVertex* vertex) {
    return vertex ? vertex->boneIndex : 0;
}

void msVertexEx_SetBoneIndices(msVertexEx* vertex, int slot, int boneIndex) {
    if (vertex && ValidSlot(slot))
        Vertex(vertex)->boneIndices[slot] = boneIndex;
}

int msVertexEx_GetBoneIndices(msVertexEx* vertex, int slot) {
    return vertex && ValidSlot(slot) ? Vertex(vertex)->boneIndices[slot] : 0;
}

void msVertexEx_SetBoneWeights(msVertexEx* vertex, int slot, int weight) {
    if (vertex && ValidSlot(slot))
        Vertex(vertex)->boneWeights[slot] = weight;
}

int msVertexEx_GetBoneWeights(msVertexEx* vertex, int slot) {
    return vertex && ValidSlot(slot) ? Vertex(vertex)->boneWeights[slot] : 0;
}

// Triangle.

void msTriangle_SetVertexIndices(msTriangle* triangle, const unsigned short indices[3]) {
    // The size is taken from the member, which is a real array. indices is only a pointer despite
    // its [3], so its sizeof would be that of a pointer.
    if (triangle && indices)
        std::memcpy(triangle->vertices, indices, sizeof triangle->vertices);
}

void msTriangle_GetVertexIndices(msTriangle* triangle, unsigned short indices[3]) {
    if (triangle && indices)
        std::memcpy(indices, triangle->vertices, sizeof triangle->vertices);
}

void msTriangle_SetSmoothingGroup(msTriangle* triangle, int group) {
    if (triangle)
        triangle->smoothingGroup = group;
}

int msTriangle_GetSmoothingGroup(msTriangle* triangle) {
    return triangle ? triangle->smoothingGroup : 0;
}

void msTriangleEx_SetNormal(msTriangleEx* triangle, int corner, const float normal[3]) {
    // Copy3 does the null test for normal, so it is not repeated here.
    if (triangle && ValidSlot(corner))
        Copy3(Triangle(triangle)->normals[corner], normal);
}

void msTriangleEx_GetNormal(msTriangleEx* triangle, int corner, float normal[3]) {
    if (triangle && ValidSlot(corner))
        Copy3(normal, Triangle(triangle)->normals[corner]);
}

void msTriangleEx_SetTexCoord(msTriangleEx* triangle, int corner, const float texCoord[2]) {
    // A texture coordinate has two floats, so Copy3 would read and write one too many; hence the
    // separate memcpy and its own null test.
    if (triangle && ValidSlot(corner) && texCoord)
        std::memcpy(Triangle(triangle)->texCoords[corner], texCoord, 2 * sizeof(float));
}

void msTriangleEx_GetTexCoord(msTriangleEx* triangle, int corner, float texCoord[2]) {
    if (triangle && ValidSlot(corner) && texCoord)
        std::memcpy(texCoord, Triangle(triangle)->texCoords[corner], 2 * sizeof(float));
}

// Bone.

void msBone_SetName(msBone* bone, const char* name) {
    if (bone && name)
        model_store::CopyCut(bone->name, kHostNameSize, name);
}

void msBone_GetName(msBone* bone, char* buffer, int size) {
    if (bone)
        GetText(bone->name, buffer, size);
}

void msBone_SetFlags(msBone* bone, int flags) {
    if (bone)
        bone->flags = flags;
}

int msBone_GetFlags(msBone* bone) {
    return bone ? bone->flags : 0;
}

void msBone_SetComment(msBone* bone, const char* comment) {
    if (bone && comment)
        model_store::CopyCut(bone->comment, kHostCommentSize, comment);
}

void msBone_GetComment(msBone* bone, char* buffer, int size) {
    if (bone)
        GetText(bone->comment, buffer, size);
}

void msBone_SetPosition(msBone* bone, const float position[3]) {
    if (bone)
        Copy3(bone->position, position);
}

void msBone_GetPosition(msBone* bone, float position[3]) {
    if (bone)
        Copy3(position, bone->position);
}

void msBone_SetRotation(msBone* bone, const float rotation[3]) {
    if (bone)
        Copy3(bone->rotation, rotation);
}

void msBone_GetRotation(msBone* bone, float rotation[3]) {
    if (bone)
        Copy3(rotation, bone->rotation);
}

} // extern "C"
