// The Windows test host's view of the plug-ins: the libraries loaded as the
// host loads them, the object called through its table of virtual functions at
// fixed slots with the host compiler's member calling convention, a record of
// the plug-in's calls into the system, and comparisons of models through the
// model library's getters.
#pragma once

#include "dialog_driver.h"
#include "model_host.h"

#include <stddef.h>

// Counts a failure (with file and line) when the condition does not hold.
#define CHECK(condition, ...)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            char check_detail_[512];                                                               \
            snprintf(check_detail_, sizeof check_detail_, __VA_ARGS__);                            \
            ReportFailure("%s:%d: %s (%s)", __FILE__, __LINE__, #condition, check_detail_);        \
        }                                                                                          \
    } while (0)

// ---- Libraries and objects ------------------------------------------------

typedef struct PlugInLibrary {
    const char* file; // "vorload.dll" or "vorsave.dll"
    HMODULE module;
    FARPROC create; // CreatePlugIn
} PlugInLibrary;

// The folder of the running executable, with a trailing backslash.
const char* ExecutableFolder(void);
// Loads file from beside the executable with LoadLibraryA and looks up
// CreatePlugIn; records the library's calls of MessageBoxA, GetOpenFileNameA,
// GetSaveFileNameA and free. Returns 0 (with a failure counted) when it cannot.
int LoadPlugInLibrary(PlugInLibrary* library, const char* file);

void* CreatePlugInObject(const PlugInLibrary* library);
// Slots of the object's table: 0 the deleting destructor (bit 0 of flags: free
// the memory too), 1 QueryType, 2 QueryTitle, 3 Run; all thiscall.
void* CallDestroySlot(void* object, unsigned flags);
int CallQueryTypeSlot(void* object);
const char* CallQueryTitleSlot(void* object);
int CallRunSlot(void* object, msModel* model);
// The address of the object's table of virtual functions.
const void* VirtualTableOf(const void* object);

// One run as the host makes it: a new object, the dialog driver started with
// the steps, Run, the driver finished, the object destroyed through slot 0.
int RunPlugIn(const PlugInLibrary* library, msModel* model, const DialogStep* steps, int stepCount);

// ---- The record of the plug-in's calls -------------------------------------

typedef struct MessageBoxCall {
    HWND owner;
    char text[1024];
    char caption[256];
    unsigned type;
    int answer;
} MessageBoxCall;

typedef struct FileDialogCall {
    int save; // GetSaveFileNameA, else GetOpenFileNameA
    // The fields as the plug-in passed them.
    DWORD structSize;
    HWND owner;
    HINSTANCE instance;
    unsigned char filter[130]; // the list up to and with its closing NUL pair
    int filterLength;          // bytes in filter; -1 when no NUL pair within 128 bytes
    int hasCustomFilter;
    DWORD maxCustomFilter;
    DWORD filterIndex;
    int fileStartsEmpty;
    DWORD maxFile;
    int fileTitleStartsEmpty;
    DWORD maxFileTitle;
    int hasInitialDir;
    char title[128];
    DWORD flags;
    WORD fileOffset;
    WORD fileExtension;
    char defaultExtension[32];
    LPARAM customData;
    int hasHook;
    int hasTemplate;
    // What the dialog gave back.
    BOOL result;
    char file[260];
} FileDialogCall;

void ResetCallRecord(void);
int MessageBoxCallCount(void);
const MessageBoxCall* MessageBoxCallAt(int index);
int FileDialogCallCount(void);
const FileDialogCall* FileDialogCallAt(int index);
// Counts the library's calls of free for this pointer from now on.
void WatchFree(const void* pointer);
int WatchedFreeCount(void);

// ---- Models -----------------------------------------------------------------

typedef struct CompareRules {
    // Weights have been through a file once more in actual than in expected.
    int weightsThroughFile;
    // Bone positions and joint translations may differ by float rounding.
    int bonesWithinRounding;
    // The mesh comments are left to the caller.
    int ignoreMeshComment;
} CompareRules;

// Compares every field the model library keeps; returns the failures found.
int CompareMeshes(msMesh* expected, msMesh* actual, const CompareRules* rules, const char* label);
int CompareBones(msBone* expected, msBone* actual, const CompareRules* rules, const char* label);
int IsMorphMeshName(msMesh* mesh);

// ---- Files --------------------------------------------------------------------

// Reads a whole file into a new block (free it); null when it cannot.
unsigned char* ReadWholeFile(const char* path, size_t* size);
int WriteWholeFile(const char* path, const void* data, size_t size);
