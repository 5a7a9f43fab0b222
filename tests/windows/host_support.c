/*
 * Patches a loaded plug-in's import table so that its message boxes, file dialogs and frees pass
 * through recording hooks, and calls the object it creates through raw table slots.
 * LoadPlugInLibrary has to succeed first, because it fills the pointers through which the hooks
 * reach the real functions. RunPlugIn then makes one run, whose calls pile up in static arrays
 * until ResetCallRecord empties them, so a case resets before the run it examines. The comparisons
 * read two models side by side and report differences through the shared failure count; the rest
 * reads and writes whole files.
 */
#include "host_support.h"

#include <commdlg.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// ---- Libraries and objects ------------------------------------------------

// The host's compiler calls members with this convention: this in ECX, the
// other arguments on the stack, removed by the callee.
typedef void*(__thiscall* DestroySlot)(void* self, unsigned flags);
// Nothing checks these signatures against the plug-in. A slot number and its type have to change
// together: the callee removes the arguments, so a wrong argument count leaves the stack pointer
// off after the call.
typedef int(__thiscall* QueryTypeSlot)(void* self);
typedef const char*(__thiscall* QueryTitleSlot)(void* self);
typedef int(__thiscall* RunSlot)(void* self, msModel* model);
typedef void* (*CreateFunction)(void);

// The path is worked out on the first call and kept in a static buffer, so callers must not free
// it. Cutting behind the last backslash turns C:\t\host.exe into C:\t\, ready for a file name to
// be appended.
const char* ExecutableFolder(void) {
    static char folder[MAX_PATH];
    if (folder[0] == '\0') {
        const DWORD length = GetModuleFileNameA(NULL, folder, MAX_PATH);
        // A length of MAX_PATH means the path was cut short, which would lead to a wrong folder.
        if (length == 0 || length >= MAX_PATH)
            AbortCase("cannot find the executable's folder");
        char* slash = strrchr(folder, '\\');
        if (slash)
            slash[1] = '\0';
    }
    return folder;
}

const void* VirtualTableOf(const void* object) {
    const void* table;
    memcpy(&table, object, sizeof table);
    return table;
}

// Copies one entry of the object's table into the caller's typed function pointer; size is the
// size of that pointer. With the 4-byte pointers of 32-bit Windows, slot 3 is read at byte 12. The
// bytes go through memcpy because standard C has no conversion between object and function
// pointers. The slot number is not checked against the table's length.
static void SlotFunction(void* object, int slot, void* function, size_t size) {
    const unsigned char* table = VirtualTableOf(object);
    memcpy(function, table + (size_t)slot * sizeof(void*), size);
}

void* CreatePlugInObject(const PlugInLibrary* library) {
    CreateFunction create;
    memcpy(&create, &library->create, sizeof create);
    return create();
}

// With bit 0 set in flags the object's memory is gone on return, so the returned pointer may be
// compared but no longer followed.
void* CallDestroySlot(void* object, unsigned flags) {
    DestroySlot function;
    SlotFunction(object, 0, &function, sizeof function);
    return function(object, flags);
}

int CallQueryTypeSlot(void* object) {
    QueryTypeSlot function;
    SlotFunction(object, 1, &function, sizeof function);
    return function(object);
}

const char* CallQueryTitleSlot(void* object) {
    QueryTitleSlot function;
    SlotFunction(object, 2, &function, sizeof function);
    return function(object);
}

int CallRunSlot(void* object, msModel* model) {
    RunSlot function;
    SlotFunction(object, 3, &function, sizeof function);
    return function(object, model);
}

int RunPlugIn(const PlugInLibrary* library, msModel* model, const DialogStep* steps,
              int stepCount) {
    void* object = CreatePlugInObject(library);
    // Tested before the driver starts, so this early return leaves no driver running. The value -2
    // keeps a failed creation apart from the 0 and -1 the cases expect from Run.
    if (!object) {
        ReportFailure("%s: CreatePlugIn returned null", library->file);
        return -2;
    }
    StartDialogDriver(steps, stepCount);
    // Run does not return while one of its dialogs is open, so the driver must already be working.
    // The steps cover Run alone: the driver is stopped before the object is destroyed.
    const int result = CallRunSlot(object, model);
    FinishDialogDriver();
    CallDestroySlot(object, 1);
    return result;
}

// ---- The record of the plug-in's calls -------------------------------------

enum { kMaxCalls = 16 };

// Filled in call order. The counts stop at kMaxCalls, so a count of 16 means sixteen calls or
// more.
static MessageBoxCall g_boxes[kMaxCalls];
static int g_boxCount;
static FileDialogCall g_dialogs[kMaxCalls];
static int g_dialogCount;
// Compared but never followed, so it may stay set after the memory it points to has been freed.
static const void* g_watched;
static volatile LONG g_watchedFrees;

typedef int(WINAPI* MessageBoxFunction)(HWND, LPCSTR, LPCSTR, UINT);
typedef BOOL(WINAPI* FileDialogFunction)(OPENFILENAMEA*);
typedef void (*FreeFunction)(void*);

static MessageBoxFunction g_realMessageBox;
static FileDialogFunction g_realOpen;
static FileDialogFunction g_realSave;
static FreeFunction g_realFree;

// Copies a terminated text of at most size - 1 characters, never reading past
// its terminator.
static void CopyText(char* out, size_t size, const char* text) {
    // Null gives an empty text. A longer text is cut to fit: with size 4, "abcdef" becomes "abc".
    size_t i = 0;
    if (text)
        for (; i + 1 < size && text[i] != '\0'; ++i)
            out[i] = text[i];
    out[i] = '\0';
}

static int WINAPI RecordMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // The entry is claimed and filled before the real box opens, so entries stand in the order of
    // the calls and hold the texts as passed. From the seventeenth call on there is no entry, but
    // the box is still shown and its answer returned, so the plug-in behaves the same.
    MessageBoxCall* call = g_boxCount < kMaxCalls ? &g_boxes[g_boxCount++] : NULL;
    if (call) {
        call->owner = owner;
        CopyText(call->text, sizeof call->text, text);
        CopyText(call->caption, sizeof call->caption, caption);
        call->type = type;
    }
    const int answer = g_realMessageBox(owner, text, caption, type);
    if (call)
        call->answer = answer;
    return answer;
}

static BOOL RecordFileDialog(int save, OPENFILENAMEA* record) {
    FileDialogCall* call = g_dialogCount < kMaxCalls ? &g_dialogs[g_dialogCount++] : NULL;
    if (call && record) {
        // Clears what an earlier run left in this entry. The fields are then copied before the
        // real call, because the dialog writes its outcome into the same record and would
        // overwrite what the plug-in had passed.
        memset(call, 0, sizeof *call);
        call->save = save;
        call->structSize = record->lStructSize;
        call->owner = record->hwndOwner;
        call->instance = record->hInstance;
        // The plug-ins hold the list in a 128-byte buffer: never look further.
        call->filterLength = -1;
        if (record->lpstrFilter) {
            // For the bytes a, NUL, b, NUL, NUL the pair is found at i = 4 and the length is 5,
            // both closing NULs counted. Without a pair the length stays -1 and no filter bytes
            // are copied.
            for (int i = 1; i < 128; ++i) {
                if (record->lpstrFilter[i - 1] == '\0' && record->lpstrFilter[i] == '\0') {
                    call->filterLength = i + 1;
                    break;
                }
            }
            if (call->filterLength > 0)
                memcpy(call->filter, record->lpstrFilter, (size_t)call->filterLength);
        }
        call->hasCustomFilter = record->lpstrCustomFilter != NULL;
        call->maxCustomFilter = record->nMaxCustFilter;
        call->filterIndex = record->nFilterIndex;
        call->fileStartsEmpty = record->lpstrFile && record->lpstrFile[0] == '\0';
        call->maxFile = record->nMaxFile;
        call->fileTitleStartsEmpty = record->lpstrFileTitle && record->lpstrFileTitle[0] == '\0';
        call->maxFileTitle = record->nMaxFileTitle;
        call->hasInitialDir = record->lpstrInitialDir != NULL;
        CopyText(call->title, sizeof call->title, record->lpstrTitle);
        call->flags = record->Flags;
        call->fileOffset = record->nFileOffset;
        call->fileExtension = record->nFileExtension;
        CopyText(call->defaultExtension, sizeof call->defaultExtension, record->lpstrDefExt);
        call->customData = record->lCustData;
        call->hasHook = record->lpfnHook != NULL;
        call->hasTemplate = record->lpTemplateName != NULL;
    }
    const BOOL result = save ? g_realSave(record) : g_realOpen(record);
    if (call && record) {
        call->result = result;
        // The name is taken only after success, so a cancelled dialog leaves the empty text from
        // the memset.
        if (result && record->lpstrFile)
            CopyText(call->file, sizeof call->file, record->lpstrFile);
    }
    return result;
}

static BOOL WINAPI RecordOpen(OPENFILENAMEA* record) {
    return RecordFileDialog(0, record);
}
static BOOL WINAPI RecordSave(OPENFILENAMEA* record) {
    return RecordFileDialog(1, record);
}

static void RecordFree(void* pointer) {
    // The null test matters while nothing is watched: g_watched is then null too, and a free of
    // null would be counted.
    if (pointer && pointer == g_watched)
        InterlockedIncrement(&g_watchedFrees);
    g_realFree(pointer);
}

void ResetCallRecord(void) {
    // Only the counts go back. The accessors refuse an index at or past the count, so old entries
    // become unreachable, but a pointer handed out earlier will see its entry overwritten by later
    // calls.
    g_boxCount = 0;
    g_dialogCount = 0;
}

int MessageBoxCallCount(void) {
    return g_boxCount;
}
const MessageBoxCall* MessageBoxCallAt(int index) {
    return index >= 0 && index < g_boxCount ? &g_boxes[index] : NULL;
}
int FileDialogCallCount(void) {
    return g_dialogCount;
}
const FileDialogCall* FileDialogCallAt(int index) {
    return index >= 0 && index < g_dialogCount ? &g_dialogs[index] : NULL;
}

void WatchFree(const void* pointer) {
    g_watched = pointer;
    g_watchedFrees = 0;
}
int WatchedFreeCount(void) {
    return (int)g_watchedFrees;
}

// Points the library's import of function (from dll) at replacement. Returns
// the function it imported, or null when the library does not import it.
static void* RedirectImport(HMODULE module, const char* dll, const char* function,
                            void* replacement) {
    // A loaded module's handle is the address its image is mapped at; the offsets in its headers
    // become pointers by adding them to it.
    unsigned char* base = (unsigned char*)module;
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY* directory =
        &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory->VirtualAddress == 0)
        return NULL;
    const IMAGE_IMPORT_DESCRIPTOR* entry =
        (const IMAGE_IMPORT_DESCRIPTOR*)(base + directory->VirtualAddress);
    for (; entry->Name; ++entry) {
        if (_stricmp((const char*)(base + entry->Name), dll) != 0)
            continue;
        // An import is described by two parallel tables: one keeps the names, the other holds the
        // addresses the loader filled in. They are stepped together, so a matching name has its
        // address at the same position. Without a separate name table, FirstThunk serves as both.
        const IMAGE_THUNK_DATA* names =
            (const IMAGE_THUNK_DATA*)(base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk
                                                                        : entry->FirstThunk));
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name; its number must not be taken for an offset.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)byName->Name, function) != 0)
                continue;
            DWORD protection;
            // The slot may lie on a read-only page, so it is made writable for one store and then
            // gets its earlier protection back. The old address is read before the store, since
            // the hook needs it to reach the real function.
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &protection))
                return NULL;
            void* imported = (void*)slots->u1.Function;
            slots->u1.Function = (ULONG_PTR)replacement;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return imported;
        }
    }
    return NULL;
}

// The redirections keep the real function as the plug-in would have called it.
#define REDIRECT(module, dll, name, hook, real)                                                    \
    do {                                                                                           \
        void* imported_ = RedirectImport(module, dll, name, (void*)(hook));                        \
        if (imported_)                                                                             \
            memcpy(&(real), &imported_, sizeof(real));                                             \
    } while (0)

int LoadPlugInLibrary(PlugInLibrary* library, const char* file) {
    // Zeroed first, so create is null after a failed load or lookup; CaseFrame tests it before
    // using both libraries together.
    memset(library, 0, sizeof *library);
    library->file = file;
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s%s", ExecutableFolder(), file);
    library->module = LoadLibraryA(path);
    if (!library->module) {
        ReportFailure("LoadLibraryA(%s) failed, error %lu", path, GetLastError());
        return 0;
    }
    library->create = GetProcAddress(library->module, "CreatePlugIn");
    if (!library->create) {
        ReportFailure("%s exports no CreatePlugIn", file);
        return 0;
    }
    // user32 and comdlg32 are what the plug-ins name; the real functions stay
    // the same for every library, so the first redirection's are kept.
    MessageBoxFunction box = NULL;
    FileDialogFunction open = NULL, save = NULL;
    FreeFunction release = NULL;
    // A local stays null when the library does not import that function. A null result also leaves
    // the shared pointer from an earlier library in place.
    REDIRECT(library->module, "user32.dll", "MessageBoxA", RecordMessageBox, box);
    REDIRECT(library->module, "comdlg32.dll", "GetOpenFileNameA", RecordOpen, open);
    REDIRECT(library->module, "comdlg32.dll", "GetSaveFileNameA", RecordSave, save);
    REDIRECT(library->module, "msvcrt.dll", "free", RecordFree, release);
    if (box)
        g_realMessageBox = box;
    if (open)
        g_realOpen = open;
    if (save)
        g_realSave = save;
    if (release)
        g_realFree = release;
    // One kind of file dialog is enough, but the box and free hooks are required: without them the
    // records would stay empty, and a check that nothing was shown or freed would pass without
    // proving anything.
    if (!box || !release || !(open || save)) {
        ReportFailure("%s: cannot follow its calls (MessageBoxA %p, dialogs %p %p, free %p)", file,
                      (void*)box, (void*)open, (void*)save, (void*)release);
        return 0;
    }
    return 1;
}

// ---- Models -----------------------------------------------------------------

static int SameFloats(const float* a, const float* b, int count) {
    // Compares bits, not values: 0.0 and -0.0 differ, and a NaN equals a NaN with the same bits.
    return memcmp(a, b, sizeof(float) * (size_t)count) == 0;
}

static int NearFloats(const float* a, const float* b, int count, float tolerance) {
    // The comparison below is negated so that a NaN on either side fails instead of passing.
    for (int i = 0; i < count; ++i)
        if (!(fabsf(a[i] - b[i]) <= tolerance))
            return 0;
    return 1;
}

// The weight a percentage comes back as after the container's x0.01 and x100.
// A percentage after the file's x0.01 and the importer's rounded x100: itself,
// within 0 to 100.
static int ReimportedWeight(int h) {
    // For example -5 gives 0, 37 stays 37 and 150 gives 100.
    return h <= 0 ? 0 : h >= 100 ? 100 : h;
}

int IsMorphMeshName(msMesh* mesh) {
    char name[32];
    msMesh_GetName(mesh, name, sizeof name);
    return name[0] == '~';
}

int CompareMeshes(msMesh* expected, msMesh* actual, const CompareRules* rules, const char* label) {
    const int before = FailureCount();
    char a[1024], b[1024];
    msMesh_GetName(expected, a, 32);
    msMesh_GetName(actual, b, 32);
    CHECK(strcmp(a, b) == 0, "%s: name \"%s\" / \"%s\"", label, a, b);
    msMesh_GetComment(expected, a, sizeof a);
    msMesh_GetComment(actual, b, sizeof b);
    CHECK(rules->ignoreMeshComment || strcmp(a, b) == 0, "%s: comment \"%s\" / \"%s\"", label, a,
          b);
    CHECK(msMesh_GetFlags(expected) == msMesh_GetFlags(actual), "%s: flags %d / %d", label,
          msMesh_GetFlags(expected), msMesh_GetFlags(actual));
    const int vertices = msMesh_GetVertexCount(expected);
    CHECK(vertices == msMesh_GetVertexCount(actual), "%s: %d / %d vertices", label, vertices,
          msMesh_GetVertexCount(actual));
    const int triangles = msMesh_GetTriangleCount(expected);
    CHECK(triangles == msMesh_GetTriangleCount(actual), "%s: %d / %d triangles", label, triangles,
          msMesh_GetTriangleCount(actual));
    // The loops below use the counts of the expected mesh for both, so they may only run once the
    // counts are known to agree.
    if (FailureCount() != before)
        return FailureCount() - before;

    const int morph = IsMorphMeshName(expected);
    // No new vertex is begun once this mesh has 8 failures, which keeps the output short; the
    // vertex in progress is still finished. The triangles share the same budget, so a mesh with
    // many bad vertices skips them.
    for (int v = 0; v < vertices && FailureCount() - before < 8; ++v) {
        msVertex* va = msMesh_GetVertexAt(expected, v);
        msVertex* vb = msMesh_GetVertexAt(actual, v);
        float pa[3], pb[3];
        msVertex_GetVertex(va, pa);
        msVertex_GetVertex(vb, pb);
        CHECK(SameFloats(pa, pb, 3), "%s vertex %d: (%.9g %.9g %.9g) / (%.9g %.9g %.9g)", label, v,
              pa[0], pa[1], pa[2], pb[0], pb[1], pb[2]);
        msVertexEx* xa = msMesh_GetVertexExAt(expected, v);
        msVertexEx* xb = msMesh_GetVertexExAt(actual, v);
        // A base mesh vertex's own bone is its first slot's, which a slot
        // without weight does not keep through the file (morph meshes keep
        // theirs, 255).
        const int vertexBone =
            rules->weightsThroughFile && !morph && msVertexEx_GetBoneWeights(xa, 0) <= 0
                ? -1
                : msVertex_GetBoneIndex(va);
        CHECK(msVertex_GetBoneIndex(vb) == vertexBone, "%s vertex %d: bone %d / %d", label, v,
              vertexBone, msVertex_GetBoneIndex(vb));
        for (int s = 0; s < 3; ++s) {
            const int wa = msVertexEx_GetBoneWeights(xa, s);
            // A slot without weight names no bone in the file.
            const int bone =
                rules->weightsThroughFile && wa <= 0 ? -1 : msVertexEx_GetBoneIndices(xa, s);
            CHECK(msVertexEx_GetBoneIndices(xb, s) == bone, "%s vertex %d slot %d: bone %d / %d",
                  label, v, s, bone, msVertexEx_GetBoneIndices(xb, s));
            // Through a file, a slot with weight 0 or less must come back as bone -1 and weight 0,
            // whatever bone it named before. Without the rule both values must match exactly.
            const int want = rules->weightsThroughFile ? ReimportedWeight(wa) : wa;
            CHECK(msVertexEx_GetBoneWeights(xb, s) == want, "%s vertex %d slot %d: weight %d / %d",
                  label, v, s, want, msVertexEx_GetBoneWeights(xb, s));
        }
    }
    for (int t = 0; t < triangles && FailureCount() - before < 8; ++t) {
        msTriangle* ta = msMesh_GetTriangleAt(expected, t);
        msTriangle* tb = msMesh_GetTriangleAt(actual, t);
        unsigned short ia[3], ib[3];
        msTriangle_GetVertexIndices(ta, ia);
        msTriangle_GetVertexIndices(tb, ib);
        CHECK(memcmp(ia, ib, sizeof ia) == 0, "%s triangle %d: (%u %u %u) / (%u %u %u)", label, t,
              ia[0], ia[1], ia[2], ib[0], ib[1], ib[2]);
        CHECK(msTriangle_GetSmoothingGroup(ta) == msTriangle_GetSmoothingGroup(tb),
              "%s triangle %d: smoothing group", label, t);
        msTriangleEx* ea = msMesh_GetTriangleExAt(expected, t);
        msTriangleEx* eb = msMesh_GetTriangleExAt(actual, t);
        for (int c = 0; c < 3; ++c) {
            float na[3], nb[3], ua[2], ub[2];
            msTriangleEx_GetNormal(ea, c, na);
            msTriangleEx_GetNormal(eb, c, nb);
            CHECK(SameFloats(na, nb, 3), "%s triangle %d corner %d: normal", label, t, c);
            msTriangleEx_GetTexCoord(ea, c, ua);
            msTriangleEx_GetTexCoord(eb, c, ub);
            CHECK(SameFloats(ua, ub, 2), "%s triangle %d corner %d: texture coordinate", label, t,
                  c);
        }
    }
    return FailureCount() - before;
}

int CompareBones(msBone* expected, msBone* actual, const CompareRules* rules, const char* label) {
    const int before = FailureCount();
    char a[1024], b[1024];
    msBone_GetName(expected, a, 32);
    msBone_GetName(actual, b, 32);
    CHECK(strcmp(a, b) == 0, "%s: name \"%s\" / \"%s\"", label, a, b);
    CHECK(msBone_GetFlags(expected) == msBone_GetFlags(actual), "%s: flags", label);
    float ra[3], rb[3], pa[3], pb[3];
    msBone_GetRotation(expected, ra);
    msBone_GetRotation(actual, rb);
    CHECK(SameFloats(ra, rb, 3), "%s: rotation", label);
    msBone_GetPosition(expected, pa);
    msBone_GetPosition(actual, pb);
    if (rules->bonesWithinRounding)
        CHECK(NearFloats(pa, pb, 3, 1e-4f), "%s: position (%.9g %.9g %.9g) / (%.9g %.9g %.9g)",
              label, pa[0], pa[1], pa[2], pb[0], pb[1], pb[2]);
    else
        CHECK(SameFloats(pa, pb, 3), "%s: position", label);
    msBone_GetComment(expected, a, sizeof a);
    msBone_GetComment(actual, b, sizeof b);
    // The comment holds numbers as text, and the last three may differ in their digits after
    // rounding, so under the rounding rule it is parsed instead of compared as a string.
    if (!rules->bonesWithinRounding) {
        CHECK(strcmp(a, b) == 0, "%s: comment \"%s\" / \"%s\"", label, a, b);
    } else {
        // The rotation's text is kept as written; the translation is derived
        // from the position again.
        float qa[7], qb[7];
        const char* format = "ImpQuatDat: %f %f %f %f %f %f %f";
        const int na = sscanf(a, format, &qa[0], &qa[1], &qa[2], &qa[3], &qa[4], &qa[5], &qa[6]);
        const int nb = sscanf(b, format, &qb[0], &qb[1], &qb[2], &qb[3], &qb[4], &qb[5], &qb[6]);
        CHECK(na == 7 && nb == 7, "%s: comments \"%s\" / \"%s\"", label, a, b);
        // A comment that did not yield all seven numbers leaves some of these variables unset, so
        // they are not read.
        if (na == 7 && nb == 7) {
            CHECK(SameFloats(qa, qb, 4), "%s: rotation in the comment \"%s\" / \"%s\"", label, a,
                  b);
            // The allowance grows with the value: for 1.5 it is 0.000002 + 0.000015 = 0.000017.
            for (int k = 4; k < 7; ++k)
                CHECK(fabsf(qa[k] - qb[k]) <= 2e-6f + 1e-5f * fabsf(qa[k]),
                      "%s: translation in the comment \"%s\" / \"%s\"", label, a, b);
        }
    }
    return FailureCount() - before;
}

// ---- Files --------------------------------------------------------------------

unsigned char* ReadWholeFile(const char* path, size_t* size) {
    *size = 0;
    FILE* file = fopen(path, "rb");
    if (!file)
        return NULL;
    unsigned char* data = NULL;
    size_t used = 0, capacity = 0;
    for (;;) {
        // Space is made before each read that would find the block full, starting at 65536 bytes
        // and doubling. Because this happens before the first read too, an empty file gives a
        // block and size 0, which a caller can tell from the null of a failure.
        if (used == capacity) {
            capacity = capacity ? capacity * 2 : 65536;
            unsigned char* grown = realloc(data, capacity);
            // A failed realloc leaves the old block alive, so it is freed here.
            if (!grown) {
                free(data);
                fclose(file);
                return NULL;
            }
            data = grown;
        }
        const size_t got = fread(data + used, 1, capacity - used, file);
        used += got;
        if (got == 0)
            break;
    }
    fclose(file);
    *size = used;
    return data;
}

int WriteWholeFile(const char* path, const void* data, size_t size) {
    FILE* file = fopen(path, "wb");
    if (!file)
        return 0;
    const int ok = fwrite(data, 1, size, file) == size;
    // fclose stands first so that the file is closed even after a short write. Its own result
    // counts as well, because buffered bytes may be written only at this point.
    return fclose(file) == 0 && ok;
}
