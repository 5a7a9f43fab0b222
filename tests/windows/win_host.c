// The Windows test host: runs one case against the real vorload.dll and
// vorsave.dll, calling them as the modelling host does (CreatePlugIn, then the
// object's slots by number) and answering their real dialogs from a helper
// thread. Written in C, so it cannot lean on the plug-ins' C++ class.
//
//   gmdc-win-host.exe CASE EXAMPLE SCRATCH
//   gmdc-win-host.exe --list
//
// EXAMPLE is the shipped example container (for convert-rigged, the container
// to convert), SCRATCH an existing folder for the files a case writes (both
// Windows paths). Exit status: 0 the case passed,
// 1 a check failed, 2 usage, 3 a window was unexpected or did not come.
#include "host_support.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// These texts are compared with strcmp against what the plug-ins pass to Windows, so they must
// match byte for byte, double spaces and "\r\n" included. The captions differ on purpose: the box
// title has no author part, and the save dialog's title has a dash before "V4.00" that the open
// dialog's has not.
static const char kImporterTitle[] = "Sims2 Vorlane Importer V4.00";
static const char kExporterTitle[] = "Sims2 Vorlane Exporter V4.00";
static const char kOpenTitle[] = "Sims2 Vorlane Importer V4.00 - created by Pellworth";
static const char kSaveTitle[] = "Sims2 Vorlane Exporter - V4.00 - created by Pellworth";
static const char kImportOverText[] = "If you import over another model,\r\nresults may be "
                                      "unreliable.\r\nDo you want to continue?";
static const char kImportResultCaption[] = "Sims2 Vorlane Import V4.00";
static const char kBlendText[] = "Create blend groups?";
static const char kBlendCaption[] = "TS2 Vorlane GMDC Import";
static const char kNotContainerText[] = "ERR: Unknown file type (not 0xAC4F8687).";
static const char kEmptyModelText[] = "The model is empty!  Nothing exported!";
static const char kEmptyModelCaption[] = "The Sims 2 Vorlane Exporter";
static const char kNoJointText[] = "ERR: No quaternion values stored.";

// A filter list alternates a shown name and its pattern, each ended by a zero byte, and one more
// zero ends the list. The compiler adds that last zero itself, so sizeof covers the whole list:
// 106 bytes here, 63 for the save filter. strlen would stop at the first name, 27 characters in.
static const char kOpenFilter[] = "SimPE Files (*.simpe;*.5gd)\0*.simpe;*.5gd\0"
                                  "SimPE (*.simpe)\0*.simpe\0"
                                  "GMDC (*.5gd)\0*.5gd\0"
                                  "All Files (*.*)\0*.*\0";
static const char kSaveFilter[] = "SimPE Files (*.simpe;*.5gd)\0*.simpe;*.5gd\0"
                                  "All Files (*.*)\0*.*\0";
// What the dialog's type box should list: the names from kOpenFilter without their patterns, in
// the same order, with NULL as the end mark. A change to a filter list must be made in both
// places.
static const char* const kOpenFiltersShown[] = {"SimPE Files (*.simpe;*.5gd)", "SimPE (*.simpe)",
                                                "GMDC (*.5gd)", "All Files (*.*)", NULL};
static const char* const kSaveFiltersShown[] = {"SimPE Files (*.simpe;*.5gd)", "All Files (*.*)",
                                                NULL};

static const char* g_example; // the shipped example container
static const char* g_scratch; // folder for the files a case writes, with a trailing backslash

static const char* ScratchPath(const char* name) {
    // Eight buffers used in turn, so several paths can be held at once without freeing. A result
    // stays valid until the eighth call after it, which writes into the same buffer; a case that
    // needs more paths at the same time has to copy them or enlarge the ring.
    static char paths[8][MAX_PATH];
    static int next;
    char* path = paths[next++ % 8];
    snprintf(path, MAX_PATH, "%s%s", g_scratch, name);
    return path;
}

// ---- Steps the cases are made of ----------------------------------------------

static DialogStep ConfirmImportOver(int press) {
    // The initialisers are positional: kind of step, caption, text, buttons, icon, filter names,
    // file name, button to press, then two switches that start at 0. The question has to offer
    // both OK and Cancel and no icon, in line with the plain MB_OKCANCEL the cases check
    // afterwards.
    DialogStep step = {kMessageBoxStep,
                       kImporterTitle,
                       kImportOverText,
                       BUTTON_BIT(IDOK) | BUTTON_BIT(IDCANCEL),
                       kNoIcon,
                       NULL,
                       NULL,
                       press,
                       0,
                       0};
    return step;
}

// fileName is what the driver enters before it presses the button; the cases pass NULL together
// with IDCANCEL, where no name is needed. Callers may change the returned step, as it is a plain
// copy, to set staysOpen or again.
static DialogStep OpenDialog(const char* fileName, int press) {
    DialogStep step = {kFileDialogStep,   kOpenTitle, NULL,  0, kIconNotChecked,
                       kOpenFiltersShown, fileName,   press, 0, 0};
    return step;
}

// Differs from OpenDialog in its title and its shorter list of file types. When the name already
// exists, the dialog puts its own question before it closes, so the caller must then set staysOpen
// and add a step for that question.
static DialogStep SaveDialog(const char* fileName, int press) {
    DialogStep step = {kFileDialogStep,   kSaveTitle, NULL,  0, kIconNotChecked,
                       kSaveFiltersShown, fileName,   press, 0, 0};
    return step;
}

// The importer shows this box after the file has been chosen, so the step belongs behind an
// OpenDialog step. IDYES asks for morph meshes as well, IDNO for the base meshes alone.
static DialogStep AskBlendGroups(int press) {
    DialogStep step = {kMessageBoxStep,
                       kBlendCaption,
                       kBlendText,
                       BUTTON_BIT(IDYES) | BUTTON_BIT(IDNO),
                       kWarningIcon,
                       NULL,
                       NULL,
                       press,
                       0,
                       0};
    return step;
}

// Every box from here on answered as gmdc-host answers it, "Create blend
// groups?" with yesNoAnswer.
static DialogStep AnswerBoxes(int yesNoAnswer) {
    // This step names no caption, text or buttons, as it covers whatever boxes follow and not one
    // known box. It therefore stands last in a list, and the caller looks at the recorded calls
    // afterwards to learn what was shown.
    DialogStep step = {kAnswerBoxesStep, NULL, NULL, 0, kIconNotChecked, NULL, NULL,
                       yesNoAnswer,      0,    0};
    return step;
}

// A box with OK as its sole button and a warning icon. Both plug-ins report their errors this way,
// under different captions, so the caption is left to the caller.
static DialogStep ResultBox(const char* caption, const char* text) {
    DialogStep step = {
        kMessageBoxStep, caption, text, BUTTON_BIT(IDOK), kWarningIcon, NULL, NULL, IDOK, 0, 0};
    return step;
}

// ---- Checks of the recorded calls --------------------------------------------

static void ExpectMessageBoxes(int count) {
    // Counts only the boxes recorded since the last ResetCallRecord. File dialogs have their own
    // count, and so do not add to this one; questions the dialog itself asks are not in it either,
    // which is why an overwrite can be confirmed and the expected number still be 0.
    CHECK(MessageBoxCallCount() == count, "%d message boxes, expected %d", MessageBoxCallCount(),
          count);
}

static void ExpectMessageBox(int index, const char* caption, const char* text, unsigned type) {
    // index counts from 0 in the order the boxes were shown since the last reset. A failed CHECK
    // lets the function go on, hence the separate return before the record is read.
    const MessageBoxCall* call = MessageBoxCallAt(index);
    CHECK(call != NULL, "message box %d was not shown", index);
    if (!call)
        return;
    CHECK(call->owner == NULL, "box %d has an owner window", index);
    CHECK(strcmp(call->caption, caption) == 0, "box %d caption \"%s\"", index, call->caption);
    CHECK(strcmp(call->text, text) == 0, "box %d text \"%s\"", index, call->text);
    // The type is compared whole, icon bits included. MB_ICONWARNING and MB_ICONEXCLAMATION are
    // the same value, 0x30, so a Yes/No question with the icon must be exactly 0x34.
    CHECK(call->type == type, "box %d type 0x%x, expected 0x%x", index, call->type, type);
}

// Every member of the record as both commands fill it: only these are set.
static void ExpectFileDialogRecord(int index, int save) {
    const FileDialogCall* call = FileDialogCallAt(index);
    CHECK(call != NULL, "file dialog %d was not shown", index);
    if (!call)
        return;
    const char* filter = save ? kSaveFilter : kOpenFilter;
    // Both arrays are measured here by sizeof while their names still stand for arrays; through
    // the filter pointer sizeof would give the size of a pointer.
    const int filterLength = (int)(save ? sizeof kSaveFilter : sizeof kOpenFilter);
    CHECK(call->save == save, "dialog %d is an %s dialog", index, call->save ? "save" : "open");
    // 76 bytes is the 32-bit OPENFILENAMEA without the three members that Windows 2000 added at
    // its end; with them it is 88. A plug-in built with the longer structure would fail here.
    CHECK(call->structSize == 76, "lStructSize %lu", call->structSize);
    CHECK(call->owner == NULL && call->instance == NULL, "owner %p, instance %p",
          (void*)call->owner, (void*)call->instance);
    // The length is tested first, so memcmp never reads past a recorded list that is shorter.
    // memcmp is needed because the list has zero bytes inside it, where strcmp would stop.
    CHECK(call->filterLength == filterLength &&
              memcmp(call->filter, filter, (size_t)filterLength) == 0,
          "filter list of %d bytes differs", call->filterLength);
    CHECK(!call->hasCustomFilter && call->maxCustomFilter == 0, "custom filter set");
    CHECK(call->filterIndex == 0, "nFilterIndex %lu", call->filterIndex);
    CHECK(call->fileStartsEmpty && call->maxFile == 256, "lpstrFile not empty or nMaxFile %lu",
          call->maxFile);
    CHECK(call->fileTitleStartsEmpty && call->maxFileTitle == 256,
          "lpstrFileTitle not empty or nMaxFileTitle %lu", call->maxFileTitle);
    CHECK(!call->hasInitialDir, "lpstrInitialDir set");
    CHECK(strcmp(call->title, save ? kSaveTitle : kOpenTitle) == 0, "title \"%s\"", call->title);
    // Both values hold OFN_PATHMUSTEXIST (0x800) and OFN_HIDEREADONLY (0x4). Saving adds
    // OFN_OVERWRITEPROMPT (0x2), which makes 0x806; opening adds OFN_FILEMUSTEXIST (0x1000), which
    // makes 0x1804. The cases that type a missing name or overwrite a file depend on these two.
    CHECK(call->flags == (save ? 0x806u : 0x1804u), "Flags 0x%lx", call->flags);
    CHECK(call->fileOffset == 0 && call->fileExtension == 0, "nFileOffset %u, nFileExtension %u",
          call->fileOffset, call->fileExtension);
    // The default extension is given without its dot. It is what turns the typed name "exported"
    // into "exported.simpe" in CaseExportReadsBack.
    CHECK(strcmp(call->defaultExtension, "simpe") == 0, "lpstrDefExt \"%s\"",
          call->defaultExtension);
    CHECK(call->customData == 0 && !call->hasHook && !call->hasTemplate,
          "custom data, hook or template set");
}

// Callers use the result without testing it, relying on AbortCase to end the run when no model can
// be made. The caller owns the model and releases it with msHost_FreeModel, unless an exporter has
// released it first.
static msModel* NewModel(void) {
    msModel* model = msHost_CreateModel();
    if (!model)
        AbortCase("cannot make a model");
    return model;
}

// One named mesh is enough for the importer to ask before it adds to the model, and for the
// exporter to go on to its save dialog where an empty model would stop it.
static msModel* ModelWithOneMesh(const char* name) {
    msModel* model = NewModel();
    const int index = msModel_AddMesh(model);
    msMesh_SetName(msModel_GetMeshAt(model, index), name);
    return model;
}

// Imports the example into model, "Create blend groups?" answered with
// blendAnswer; checks that nothing else was shown.
static int ImportExample(const PlugInLibrary* importer, msModel* model, int blendAnswer) {
    // model must be empty, or the importer would first ask whether to import over it and the first
    // window would not be the open dialog expected here. The call record is cleared at the start,
    // so a caller that wants to inspect this run must do so before the next import or export.
    DialogStep steps[] = {OpenDialog(g_example, IDOK), AskBlendGroups(blendAnswer)};
    ResetCallRecord();
    const int result = RunPlugIn(importer, model, steps, 2);
    CHECK(result == 0, "import of the example gave %d", result);
    // One box, not two: the open dialog is counted apart from the message boxes. The import
    // therefore has to finish without a warning or error box, which holds for the shipped example.
    ExpectMessageBoxes(1);
    ExpectMessageBox(0, kBlendCaption, kBlendText, MB_YESNO | MB_ICONEXCLAMATION);
    return result;
}

static int CountMorphMeshes(msModel* model) {
    int morphs = 0;
    // Adds the test's result directly, so the total is right as long as IsMorphMeshName answers
    // exactly 0 or 1.
    for (int i = 0; i < msModel_GetMeshCount(model); ++i)
        morphs += IsMorphMeshName(msModel_GetMeshAt(model, i));
    return morphs;
}

// ---- Cases --------------------------------------------------------------------

typedef struct PlugInKind {
    // The DLL's name with no folder. CaseVersionResource also uses it as the expected
    // OriginalFilename and cuts the last four characters off for the InternalName.
    const char* file;
    // The number the object's type slot must return.
    int kind;
    const char* title;
} PlugInKind;

// Index 0 is the importer and index 1 the exporter. CaseFrame relies on this order when it keeps
// one library of each kind and checks their kinds side by side.
static const PlugInKind kPlugIns[] = {
    {"vorload.dll", 129, kImporterTitle},
    {"vorsave.dll", 130, kExporterTitle},
};

// Both libraries: their objects through slots 0 to 3, two at a time.
static void CaseFrame(void) {
    PlugInLibrary libraries[2];
    for (int l = 0; l < 2; ++l) {
        const PlugInKind* expected = &kPlugIns[l];
        PlugInLibrary* library = &libraries[l];
        if (!LoadPlugInLibrary(library, expected->file))
            continue;
        // Two objects of the same library live together so that the checks below can tell shared
        // parts from separate ones: the table must be the same, the objects must not, and
        // destroying one must leave the other usable.
        void* first = CreatePlugInObject(library);
        void* second = CreatePlugInObject(library);
        CHECK(first && second && first != second, "%s: objects %p and %p", expected->file, first,
              second);
        if (!first || !second)
            continue;
        CHECK(VirtualTableOf(first) == VirtualTableOf(second), "%s: two tables", expected->file);
        // The virtual-table pointer and the 64-character title, nothing else.
        CHECK(_msize(first) == 4 + 64, "%s: object of %u bytes", expected->file,
              (unsigned)_msize(first));
        void* objects[2] = {first, second};
        for (int o = 0; o < 2; ++o) {
            void* object = objects[o];
            CHECK(CallQueryTypeSlot(object) == expected->kind, "%s: kind %d", expected->file,
                  CallQueryTypeSlot(object));
            const char* title = CallQueryTitleSlot(object);
            // The title must lie inside the object, right behind the 4-byte table pointer of
            // 32-bit code, and not in a static string. The 28 characters checked next, with their
            // zero byte, fit the 64-byte field.
            CHECK(title == (const char*)object + 4, "%s: title at %p, object at %p", expected->file,
                  (const void*)title, object);
            CHECK(strcmp(title, expected->title) == 0 && strlen(title) == 28, "%s: title \"%s\"",
                  expected->file, title);
            CHECK(CallQueryTitleSlot(object) == title, "%s: title moved", expected->file);
        }
        // A null model is refused at once, without a window.
        ResetCallRecord();
        // The driver is started with no steps, so a window that opens during the call is
        // unexpected. It has to run before the slot is called, because a modal window would hold
        // this thread until someone answered it.
        StartDialogDriver(NULL, 0);
        const int result = CallRunSlot(first, NULL);
        FinishDialogDriver();
        CHECK(result == -1, "%s: Run(null) gave %d", expected->file, result);
        CHECK(MessageBoxCallCount() == 0 && FileDialogCallCount() == 0,
              "%s: Run(null) showed %d "
              "boxes and %d dialogs",
              expected->file, MessageBoxCallCount(), FileDialogCallCount());

        // Slot 0 with bit 0 set destroys and frees; the other object lives on.
        WatchFree(first);
        // The watch on the address is set just before this call so that the free inside the
        // library is counted. Exactly one is required: 0 would mean that the memory was kept, 2
        // that it was freed twice. After this only the address of first is used, not its contents.
        void* returned = CallDestroySlot(first, 1);
        CHECK(returned == first, "%s: slot 0 returned %p for %p", expected->file, returned, first);
        CHECK(WatchedFreeCount() == 1, "%s: freed %d times", expected->file, WatchedFreeCount());
        CHECK(CallQueryTypeSlot(second) == expected->kind, "%s: second object's kind",
              expected->file);
        CHECK(strcmp(CallQueryTitleSlot(second), expected->title) == 0, "%s: second object's title",
              expected->file);

        // Without bit 0 the memory stays the caller's.
        WatchFree(second);
        // The same slot with 0 destroys the object but must leave its memory allocated. That makes
        // the free further down this host's job, and after it the object must not be used through
        // its slots again.
        returned = CallDestroySlot(second, 0);
        CHECK(returned == second, "%s: slot 0 returned %p for %p", expected->file, returned,
              second);
        CHECK(WatchedFreeCount() == 0, "%s: freed without bit 0", expected->file);
        free(second); // the libraries and this host share msvcrt's heap
        WatchFree(NULL);
    }
    // An object of each library at once.
    if (libraries[0].create && libraries[1].create) {
        // Objects of both libraries exist at the same moment here, to show that each still answers
        // with its own kind when the other is loaded. Slot 0 with bit 0 set releases them, so no
        // free follows.
        void* importer = CreatePlugInObject(&libraries[0]);
        void* exporter = CreatePlugInObject(&libraries[1]);
        CHECK(importer && exporter, "objects %p %p", importer, exporter);
        if (importer && exporter) {
            CHECK(CallQueryTypeSlot(importer) == 129 && CallQueryTypeSlot(exporter) == 130,
                  "kinds %d %d", CallQueryTypeSlot(importer), CallQueryTypeSlot(exporter));
            CallDestroySlot(importer, 1);
            CallDestroySlot(exporter, 1);
        }
    }
}

// The version resource of each plug-in beside the executable, read as Windows
// reads it for the file's Properties: the project's version in the fixed part
// and in the strings, a DLL for 32-bit Windows, no debug or pre-release flags,
// US English strings, and the file's own name.
static const char* VersionString(const void* block, const char* language, const char* name) {
    char query[128];
    // Builds a query such as "\StringFileInfo\040904b0\FileVersion". The value found lies inside
    // block, so the returned pointer ends with the block's life and must not be freed by itself.
    // NULL stands for a string that is absent or has no length.
    snprintf(query, sizeof query, "\\StringFileInfo\\%s\\%s", language, name);
    void* value = NULL;
    UINT length = 0;
    if (!VerQueryValueA(block, query, &value, &length) || !value || length == 0)
        return NULL;
    return (const char*)value;
}

static void CaseVersionResource(void) {
    static const unsigned kNumbers[4] = {GMDC_VERSION_NUMBERS};
    const DWORD high = kNumbers[0] << 16 | kNumbers[1];
    const DWORD low = kNumbers[2] << 16 | kNumbers[3];
    char descriptions[2][256] = {"", ""};
    for (int l = 0; l < 2; ++l) {
        const char* file = kPlugIns[l].file;
        char path[MAX_PATH], stem[MAX_PATH];
        snprintf(path, sizeof path, "%s%s", ExecutableFolder(), file);
        // Copies the name without its four-character extension: "vorload.dll" has 11 characters,
        // so the precision is 7 and the stem is "vorload".
        snprintf(stem, sizeof stem, "%.*s", (int)(strlen(file) - 4), file);
        DWORD unused = 0;
        const DWORD size = GetFileVersionInfoSizeA(path, &unused);
        CHECK(size > 0, "%s: no version resource (error %lu)", file, GetLastError());
        void* block = size > 0 ? malloc(size) : NULL;
        // Reached with no block when the size was 0, which has been reported already; the CHECK
        // inside then holds and adds no second failure. With a size above 0 it fails, as the
        // resource exists but could not be fetched. free accepts the NULL of the first case.
        if (!block || !GetFileVersionInfoA(path, 0, size, block)) {
            CHECK(size == 0, "%s: cannot read its version resource", file);
            free(block);
            continue;
        }
        VS_FIXEDFILEINFO* fixed = NULL;
        UINT length = 0;
        // The query "\" gives the fixed part. The length is tested before the members are read, so
        // a short record is reported and not read past its end. fixed points into block, which is
        // why block is freed only after the last use.
        if (!VerQueryValueA(block, "\\", (void**)&fixed, &length) || length < sizeof *fixed) {
            ReportFailure("%s: no fixed version information", file);
            free(block);
            continue;
        }
        CHECK(fixed->dwSignature == VS_FFI_SIGNATURE, "%s: signature 0x%lx", file,
              fixed->dwSignature);
        CHECK(fixed->dwFileVersionMS == high && fixed->dwFileVersionLS == low,
              "%s: file version %lu.%lu.%lu.%lu, expected %s", file, fixed->dwFileVersionMS >> 16,
              fixed->dwFileVersionMS & 0xffff, fixed->dwFileVersionLS >> 16,
              fixed->dwFileVersionLS & 0xffff, GMDC_VERSION_TEXT);
        CHECK(fixed->dwProductVersionMS == high && fixed->dwProductVersionLS == low,
              "%s: product version %lu.%lu.%lu.%lu, expected %s", file,
              fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xffff,
              fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xffff,
              GMDC_VERSION_TEXT);
        // A flag bit has meaning only where the mask has it set too, so both are combined. With
        // mask 0x3f, flags of 0x1 (debug) leave 1 and fail, while a bit outside the mask is
        // ignored.
        CHECK((fixed->dwFileFlags & fixed->dwFileFlagsMask) == 0, "%s: file flags 0x%lx", file,
              fixed->dwFileFlags & fixed->dwFileFlagsMask);
        CHECK(fixed->dwFileOS == VOS_NT_WINDOWS32 && fixed->dwFileType == VFT_DLL,
              "%s: for system 0x%lx, file type %lu", file, fixed->dwFileOS, fixed->dwFileType);

        WORD* translation = NULL;
        // The tests are joined by && so that translation is read only when the query succeeded and
        // gave at least one pair of words. The pair is language 0x0409 and code page 1200; written
        // in hexadecimal together they are "040904b0", the name of the string table looked up
        // below.
        CHECK(VerQueryValueA(block, "\\VarFileInfo\\Translation", (void**)&translation, &length) &&
                  length >= 2 * sizeof(WORD) && translation[0] == 0x0409 && translation[1] == 1200,
              "%s: strings not for US English in Unicode", file);
        static const char kLanguage[] = "040904b0";
        const struct {
            const char* name;
            const char* expected; // NULL: any text that is not empty
        } fields[] = {
            {"FileVersion", GMDC_VERSION_TEXT}, {"ProductVersion", GMDC_VERSION_TEXT},
            {"OriginalFilename", file},         {"InternalName", stem},
            {"ProductName", "vorplugins"},      {"FileDescription", NULL},
            {"LegalCopyright", NULL},
        };
        for (size_t f = 0; f < sizeof fields / sizeof fields[0]; ++f) {
            const char* value = VersionString(block, kLanguage, fields[f].name);
            CHECK(value && (fields[f].expected ? strcmp(value, fields[f].expected) == 0 : value[0]),
                  "%s: %s \"%s\"%s%s", file, fields[f].name, value ? value : "(none)",
                  fields[f].expected ? ", expected " : "",
                  fields[f].expected ? fields[f].expected : "");
        }
        const char* description = VersionString(block, kLanguage, "FileDescription");
        // Copied out because the string lies in block, which is freed on the next line, while the
        // comparison of the two has to wait until after the loop.
        snprintf(descriptions[l], sizeof descriptions[l], "%s", description ? description : "");
        free(block);
    }
    // Each plug-in needs a description of its own. If neither could be read, both copies are still
    // empty and therefore equal, so this fails as well.
    CHECK(strcmp(descriptions[0], descriptions[1]) != 0,
          "both plug-ins describe themselves as \"%s\"", descriptions[0]);
}

static void CaseImportConfirmCancel(const PlugInLibrary* importer) {
    msModel* model = ModelWithOneMesh("existing");
    // A single step: after Cancel no open dialog may come, as the driver has no answer for one.
    // Refusing here makes Run return -1, whereas cancelling the open dialog itself returns 0, as
    // CaseOpenDialogCancelled checks.
    DialogStep steps[] = {ConfirmImportOver(IDCANCEL)};
    ResetCallRecord();
    const int result = RunPlugIn(importer, model, steps, 1);
    CHECK(result == -1, "Run gave %d", result);
    ExpectMessageBoxes(1);
    ExpectMessageBox(0, kImporterTitle, kImportOverText, MB_OKCANCEL);
    CHECK(FileDialogCallCount() == 0, "a file dialog followed the Cancel");
    CHECK(msModel_GetMeshCount(model) == 1 && msModel_GetBoneCount(model) == 0,
          "the model changed: %d meshes", msModel_GetMeshCount(model));
    msHost_FreeModel(model);
}

static void CaseImportConfirmOk(const PlugInLibrary* importer) {
    // The example in an empty model is the yardstick for the import into the occupied one below.
    // Both runs answer No to the blend question, so the two sets of meshes can be compared one to
    // one.
    msModel* fresh = NewModel();
    ImportExample(importer, fresh, IDNO);

    msModel* model = ModelWithOneMesh("existing");
    DialogStep steps[] = {ConfirmImportOver(IDOK), OpenDialog(g_example, IDOK),
                          AskBlendGroups(IDNO)};
    ResetCallRecord();
    const int result = RunPlugIn(importer, model, steps, 3);
    CHECK(result == 0, "Run gave %d", result);
    ExpectMessageBoxes(2);
    ExpectMessageBox(0, kImporterTitle, kImportOverText, MB_OKCANCEL);
    ExpectMessageBox(1, kBlendCaption, kBlendText, MB_YESNO | MB_ICONEXCLAMATION);

    // The import's meshes come after the one that was there.
    const int added = msModel_GetMeshCount(fresh);
    CHECK(added > 0, "the example gave no meshes");
    CHECK(msModel_GetMeshCount(model) == 1 + added, "%d meshes after the import, expected %d",
          msModel_GetMeshCount(model), 1 + added);
    char name[32];
    msMesh_GetName(msModel_GetMeshAt(model, 0), name, sizeof name);
    CHECK(strcmp(name, "existing") == 0, "first mesh now \"%s\"", name);
    // With all rules 0 the meshes are compared without allowances, unlike the comparisons
    // elsewhere that set some of them.
    const CompareRules same = {0, 0, 0};
    // Mesh i of the fresh import is mesh i + 1 here, since index 0 holds "existing". The second
    // condition keeps the index in range when the count was wrong, which has been reported by
    // then.
    for (int i = 0; i < added && i + 1 < msModel_GetMeshCount(model); ++i) {
        char label[64];
        snprintf(label, sizeof label, "mesh %d", i + 1);
        CompareMeshes(msModel_GetMeshAt(fresh, i), msModel_GetMeshAt(model, i + 1), &same, label);
    }
    msHost_FreeModel(model);
    msHost_FreeModel(fresh);
}

// The open dialog as the user sees it: caption, filters, no read-only box, a
// file that must exist; then cancelled.
static void CaseOpenDialogCancelled(const PlugInLibrary* importer) {
    msModel* model = NewModel();
    // The scratch folder must not hold a file of this name, or the dialog would accept it and
    // close. staysOpen tells the driver that pressing OK will not close the dialog this time.
    DialogStep typeMissing = OpenDialog(ScratchPath("missing.5gd"), IDOK);
    typeMissing.staysOpen = 1;
    // The dialog itself refuses a name that does not exist (OFN_FILEMUSTEXIST).
    DialogStep refusal = {
        kMessageBoxStep, NULL, NULL, BUTTON_BIT(IDOK), kIconNotChecked, NULL, NULL, IDOK, 0, 0};
    DialogStep cancel = OpenDialog(NULL, IDCANCEL);
    // Marks the step as the same dialog seen a second time, not a new one. The three steps thus
    // belong to one call by the importer, and that is why exactly 1 file dialog is expected below.
    cancel.again = 1;
    DialogStep steps[] = {typeMissing, refusal, cancel};
    ResetCallRecord();
    const int result = RunPlugIn(importer, model, steps, 3);
    CHECK(result == 0, "Run gave %d", result);
    // The refusal comes from the dialog, not from the importer, so it needs a step for the driver
    // but does not appear among the recorded message boxes.
    ExpectMessageBoxes(0);
    CHECK(FileDialogCallCount() == 1, "%d file dialogs", FileDialogCallCount());
    ExpectFileDialogRecord(0, 0);
    CHECK(FileDialogCallAt(0) && !FileDialogCallAt(0)->result, "the dialog returned a file");
    CHECK(msModel_GetMeshCount(model) == 0, "the model changed");
    msHost_FreeModel(model);
}

static void CaseImportExample(const PlugInLibrary* importer) {
    msModel* withMorphs = NewModel();
    ImportExample(importer, withMorphs, IDYES);
    // Must come before the second import, which clears the record this reads.
    ExpectFileDialogRecord(0, 0);
    msModel* withoutMorphs = NewModel();
    ImportExample(importer, withoutMorphs, IDNO);

    const int bases = msModel_GetMeshCount(withoutMorphs);
    const int morphs = CountMorphMeshes(withMorphs);
    CHECK(bases > 0, "no meshes imported");
    CHECK(morphs > 0, "Yes gave no morph meshes");
    CHECK(CountMorphMeshes(withoutMorphs) == 0, "No gave morph meshes");
    // Yes may only add meshes. If the example has, say, 3 base meshes and 5 morph meshes, the
    // first model holds 8 and the second 3.
    CHECK(msModel_GetMeshCount(withMorphs) == bases + morphs, "%d meshes with morphs, %d without",
          msModel_GetMeshCount(withMorphs), bases);
    // 65 belongs to the shipped example; another container given as EXAMPLE would need another
    // number.
    CHECK(msModel_GetBoneCount(withoutMorphs) == 65, "%d bones",
          msModel_GetBoneCount(withoutMorphs));
    CHECK(msModel_GetBoneCount(withMorphs) == msModel_GetBoneCount(withoutMorphs),
          "bone counts differ");

    // The base meshes are the same either way, in the same order, and every
    // base mesh carries the importer's flags and a comment. With Yes, a group
    // with morphs adds "MorphRefNum: g" to its comment (g: its group, as the
    // model was empty) and its morph meshes follow it, "~ggMORPHMOD.k".
    const CompareRules sameButComment = {0, 0, 1};
    // base counts the meshes that are not morphs. It serves both as the index into withoutMorphs
    // and as the group number g in the names and comments, which works only because the model was
    // empty. The loop stops at bases so that the index stays in range.
    int base = 0, morphsFollowing = 0;
    for (int i = 0; i < msModel_GetMeshCount(withMorphs) && base < bases; ++i) {
        msMesh* mesh = msModel_GetMeshAt(withMorphs, i);
        // Morph meshes are passed over here, apart from the check that they have vertices. Their
        // names and places are checked from their base mesh below.
        if (IsMorphMeshName(mesh)) {
            CHECK(msMesh_GetVertexCount(mesh) > 0, "morph mesh %d is empty", i);
            continue;
        }
        char label[64], comment[1024], without[1024], expected[1100];
        snprintf(label, sizeof label, "base mesh %d", base);
        msMesh* plain = msModel_GetMeshAt(withoutMorphs, base);
        CompareMeshes(plain, mesh, &sameButComment, label);
        CHECK(msMesh_GetFlags(mesh) == 32, "%s: flags %d", label, msMesh_GetFlags(mesh));
        msMesh_GetComment(mesh, comment, sizeof comment);
        msMesh_GetComment(plain, without, sizeof without);
        CHECK(without[0] != '\0', "%s: no comment", label);
        snprintf(expected, sizeof expected, "%sMorphRefNum: %d\r\n", without, base);
        int k = 0;
        // A group without morphs keeps its comment unchanged, and k then stays 0. A changed
        // comment must be the old one plus exactly one line: for group 0 that is "MorphRefNum: 0"
        // with its line end.
        if (strcmp(comment, without) != 0) {
            CHECK(strcmp(comment, expected) == 0, "%s: comment \"%s\", without morphs \"%s\"",
                  label, comment, without);
            // Looks up "~00MORPHMOD.0", "~00MORPHMOD.1" and so on until a name is not found, so k
            // ends as the number of morphs. With the base mesh at index 0, these must be at 1 and
            // 2; the next base mesh then comes at 3.
            for (;; ++k) {
                char morphName[32];
                snprintf(morphName, sizeof morphName, "~%02dMORPHMOD.%d", base, k);
                const int at = msModel_FindMeshByName(withMorphs, morphName);
                if (at < 0)
                    break;
                CHECK(at == i + 1 + k, "%s is mesh %d, expected %d", morphName, at, i + 1 + k);
            }
            CHECK(k > 0, "%s: a morph reference without morph meshes", label);
        }
        morphsFollowing += k;
        CHECK(msMesh_GetVertexCount(mesh) > 0 && msMesh_GetTriangleCount(mesh) > 0,
              "%s: %d vertices, %d triangles", label, msMesh_GetVertexCount(mesh),
              msMesh_GetTriangleCount(mesh));
        ++base;
    }
    CHECK(base == bases, "%d base meshes with morphs, %d without", base, bases);
    // Catches morph meshes that no base mesh refers to. They would raise the total counted earlier
    // but not the sum of the k values.
    CHECK(morphsFollowing == morphs, "%d of %d morph meshes follow their base mesh",
          morphsFollowing, morphs);
    for (int b = 0; b < msModel_GetBoneCount(withoutMorphs); ++b) {
        char label[32];
        snprintf(label, sizeof label, "bone %d", b);
        const CompareRules exact = {0, 0, 0};
        CompareBones(msModel_GetBoneAt(withoutMorphs, b), msModel_GetBoneAt(withMorphs, b), &exact,
                     label);
    }
    msHost_FreeModel(withMorphs);
    msHost_FreeModel(withoutMorphs);
}

static void CaseImportNotAContainer(const PlugInLibrary* importer) {
    const char* path = ScratchPath("not-a-container.5gd");
    // Longer than a container's head, so the file type itself is what fails.
    static const char kJunk[] = "This is a text file, not a container. It is longer than the "
                                "head of one, so the importer reads a whole head and then finds "
                                "no container's file type in it.\r\n";
    // One byte less than the array, so the zero that ends the C string is not written to the file.
    CHECK(WriteWholeFile(path, kJunk, sizeof kJunk - 1), "cannot write %s", path);
    msModel* model = NewModel();
    DialogStep steps[] = {OpenDialog(path, IDOK),
                          ResultBox(kImportResultCaption, kNotContainerText)};
    ResetCallRecord();
    const int result = RunPlugIn(importer, model, steps, 2);
    CHECK(result == -1, "Run gave %d", result);
    ExpectMessageBoxes(1);
    ExpectMessageBox(0, kImportResultCaption, kNotContainerText, MB_OK | MB_ICONWARNING);
    // The name already has an extension, so the dialog must hand it back as typed, without adding
    // its default one.
    CHECK(FileDialogCallAt(0) && strcmp(FileDialogCallAt(0)->file, path) == 0,
          "the dialog gave \"%s\"", FileDialogCallAt(0) ? FileDialogCallAt(0)->file : "");
    CHECK(msModel_GetMeshCount(model) == 0, "meshes were added");
    msHost_FreeModel(model);
}

static void CaseExportEmptyModel(const PlugInLibrary* exporter) {
    msModel* model = NewModel();
    // The number of destroy calls so far is kept because the counter is never reset here; each
    // case compares with its own starting value.
    const int destroyed = msHost_DestroyCallCount();
    DialogStep steps[] = {ResultBox(kEmptyModelCaption, kEmptyModelText)};
    ResetCallRecord();
    const int result = RunPlugIn(exporter, model, steps, 1);
    CHECK(result == 0, "Run gave %d", result);
    ExpectMessageBoxes(1);
    ExpectMessageBox(0, kEmptyModelCaption, kEmptyModelText, MB_OK | MB_ICONWARNING);
    CHECK(FileDialogCallCount() == 0, "a save dialog was shown");
    // An empty model stays the host's: the exporter returns before it releases the handle. In the
    // other export cases it releases the handle even after Cancel or an error, so only here is the
    // model freed without asking whether it is still live.
    CHECK(msHost_DestroyCallCount() == destroyed && msHost_IsLive(model),
          "the empty model was released");
    msHost_FreeModel(model);
}

static void CaseSaveDialogCancelled(const PlugInLibrary* exporter) {
    msModel* model = ModelWithOneMesh("mesh");
    const int destroyed = msHost_DestroyCallCount();
    DialogStep steps[] = {SaveDialog(NULL, IDCANCEL)};
    ResetCallRecord();
    const int result = RunPlugIn(exporter, model, steps, 1);
    CHECK(result == 0, "Run gave %d", result);
    ExpectMessageBoxes(0);
    CHECK(FileDialogCallCount() == 1, "%d file dialogs", FileDialogCallCount());
    ExpectFileDialogRecord(0, 1);
    // Both the count and the handle's state are checked. The count must have risen by exactly 1,
    // so neither a missing nor a second release passes.
    CHECK(msHost_DestroyCallCount() == destroyed + 1, "msModel_Destroy called %d times",
          msHost_DestroyCallCount() - destroyed);
    CHECK(!msHost_IsLive(model), "the model handle was not released");
    // Frees the model only if the exporter failed to, because freeing a handle already released
    // would be a second release.
    if (msHost_IsLive(model))
        msHost_FreeModel(model);
}

// Exports a copy of model (the host hands the exporter a handle it may
// release) through the save dialog steps given; the copy must be released.
static int ExportCopy(const PlugInLibrary* exporter, msModel* model, const DialogStep* steps,
                      int count) {
    // The copy is given up to the exporter, while model stays with the caller. CaseExportReadsBack
    // needs that, as it exports the same model twice and compares with it in between.
    msModel* copy = msHost_CopyModel(model);
    const int destroyed = msHost_DestroyCallCount();
    ResetCallRecord();
    const int result = RunPlugIn(exporter, copy, steps, count);
    CHECK(result == 0, "export gave %d", result);
    ExpectMessageBoxes(0);
    CHECK(msHost_DestroyCallCount() == destroyed + 1 && !msHost_IsLive(copy),
          "the model handle was not released once");
    if (msHost_IsLive(copy))
        msHost_FreeModel(copy);
    return result;
}

// A text from the export driver is shown in the exporter's box and fails the
// run; the handle is released all the same. A bone the host made itself
// carries no joint transform, which the exporter refuses.
static void CaseExportErrorBox(const PlugInLibrary* importer, const PlugInLibrary* exporter) {
    msModel* model = NewModel();
    ImportExample(importer, model, IDNO);
    // msModel_AddBone returns the new bone's index, which is used at once to fetch it. All other
    // bones come from the import, so this one is what makes the export fail.
    msBone* bone = msModel_GetBoneAt(model, msModel_AddBone(model));
    msBone_SetName(bone, "made in the host");

    msModel* copy = msHost_CopyModel(model);
    const int destroyed = msHost_DestroyCallCount();
    const char* path = ScratchPath("refused.5gd");
    // The save dialog still comes first: the exporter finds the bone without a transform only
    // after a name has been chosen, so the error box is the second window.
    DialogStep steps[] = {SaveDialog(path, IDOK), ResultBox(kExporterTitle, kNoJointText)};
    ResetCallRecord();
    const int result = RunPlugIn(exporter, copy, steps, 2);
    CHECK(result == -1, "Run gave %d", result);
    ExpectMessageBoxes(1);
    ExpectMessageBox(0, kExporterTitle, kNoJointText, MB_OK | MB_ICONWARNING);
    CHECK(msHost_DestroyCallCount() == destroyed + 1 && !msHost_IsLive(copy),
          "the model handle was not released once");
    if (msHost_IsLive(copy))
        msHost_FreeModel(copy);
    msHost_FreeModel(model);
}

// The example imported, exported under a name typed without extension (the
// dialog adds ".simpe"), read back by the importer, and exported again over
// the first file after the dialog's own overwrite question.
static void CaseExportReadsBack(const PlugInLibrary* importer, const PlugInLibrary* exporter) {
    msModel* original = NewModel();
    ImportExample(importer, original, IDYES);

    const char* typed = ScratchPath("exported");
    const char* written = ScratchPath("exported.simpe");
    // Removes what an earlier run may have left. Otherwise the dialog would ask about overwriting,
    // and the single step given for this export would not answer it.
    DeleteFileA(written);
    DialogStep save[] = {SaveDialog(typed, IDOK)};
    ExportCopy(exporter, original, save, 1);
    ExpectFileDialogRecord(0, 1);
    // Compared without regard to case, as Windows file names are. The name must have gained
    // ".simpe" although only "exported" was typed.
    CHECK(FileDialogCallAt(0) && _stricmp(FileDialogCallAt(0)->file, written) == 0,
          "the dialog gave \"%s\"", FileDialogCallAt(0) ? FileDialogCallAt(0)->file : "");
    size_t size = 0;
    unsigned char* first = ReadWholeFile(written, &size);
    CHECK(first && size > 67, "%s: %u bytes", written, (unsigned)size);

    msModel* reread = NewModel();
    // The blend question is answered Yes as in the first import; with No the morph meshes would be
    // left out and the mesh counts could not agree.
    DialogStep open[] = {OpenDialog(written, IDOK), AskBlendGroups(IDYES)};
    ResetCallRecord();
    const int result = RunPlugIn(importer, reread, open, 2);
    CHECK(result == 0, "import of the export gave %d", result);
    ExpectMessageBoxes(1);

    CHECK(msModel_GetMeshCount(reread) == msModel_GetMeshCount(original), "%d meshes, expected %d",
          msModel_GetMeshCount(reread), msModel_GetMeshCount(original));
    CHECK(msModel_GetBoneCount(reread) == msModel_GetBoneCount(original), "%d bones, expected %d",
          msModel_GetBoneCount(reread), msModel_GetBoneCount(original));
    // Unlike the direct comparisons, the first two rules are set for values that have gone through
    // a file. The third stays 0, so it makes no exception here.
    const CompareRules throughFile = {1, 1, 0};
    for (int i = 0; i < msModel_GetMeshCount(original) && i < msModel_GetMeshCount(reread); ++i) {
        char label[32];
        snprintf(label, sizeof label, "mesh %d", i);
        CompareMeshes(msModel_GetMeshAt(original, i), msModel_GetMeshAt(reread, i), &throughFile,
                      label);
    }
    // Bounded by both counts, as the loop over the meshes is, so that a difference in number
    // already reported does not lead to an index out of range.
    for (int b = 0; b < msModel_GetBoneCount(original) && b < msModel_GetBoneCount(reread); ++b) {
        char label[32];
        snprintf(label, sizeof label, "bone %d", b);
        CompareBones(msModel_GetBoneAt(original, b), msModel_GetBoneAt(reread, b), &throughFile,
                     label);
    }

    // The same model again over the first file: the dialog asks first
    // (OFN_OVERWRITEPROMPT), and the file then holds the new export.
    static const char kOld[] = "old content";
    CHECK(WriteWholeFile(written, kOld, sizeof kOld), "cannot write %s", written);
    DialogStep overwrite = SaveDialog(written, IDOK);
    // Pressing Save does not close the dialog yet, because its question about the existing file
    // comes first. The next step answers that question with Yes, and only then does the dialog
    // return.
    overwrite.staysOpen = 1;
    DialogStep replace = {kMessageBoxStep,
                          NULL,
                          NULL,
                          BUTTON_BIT(IDYES) | BUTTON_BIT(IDNO),
                          kIconNotChecked,
                          NULL,
                          NULL,
                          IDYES,
                          0,
                          0};
    DialogStep steps[] = {overwrite, replace};
    ExportCopy(exporter, original, steps, 2);
    size_t again = 0;
    unsigned char* second = ReadWholeFile(written, &again);
    // The bytes must equal the first export, which shows two things: the old content is gone, and
    // the same model gives the same file each time. The sizes are compared before memcmp so that
    // neither buffer is read past its end.
    CHECK(first && second && again == size && memcmp(first, second, size) == 0,
          "the second export of the same model differs (%u and %u bytes)", (unsigned)size,
          (unsigned)again);
    free(first);
    free(second);
    msHost_FreeModel(reread);
    msHost_FreeModel(original);
}

// ---- A conversion as gmdc-host makes it ------------------------------------

// Text as gmdc-host prints it: carriage return and line feed as \r and \n.
static void WriteEscaped(FILE* out, const char* text) {
    for (; *text; ++text) {
        if (*text == '\r')
            fputs("\\r", out);
        else if (*text == '\n')
            fputs("\\n", out);
        else
            fputc(*text, out);
    }
}

// The lines gmdc-host prints for one run: "message: CAPTION: TEXT" for every
// box (a question followed by the answer given), then "result: N".
static void WriteRunLines(FILE* out, int result) {
    // Reads the record of the latest run, so it must be called after RunPlugIn and before the next
    // ResetCallRecord. Boxes appear in the order they were shown.
    for (int i = 0; i < MessageBoxCallCount(); ++i) {
        const MessageBoxCall* call = MessageBoxCallAt(i);
        fputs("message: ", out);
        WriteEscaped(out, call->caption);
        fputs(": ", out);
        WriteEscaped(out, call->text);
        // The low four bits of a box's type are its button set and the icon lies above them. For a
        // Yes/No question with an exclamation mark, 0x34 & 0xF leaves 4, which is MB_YESNO. A box
        // with OK alone gets no answer text.
        const unsigned buttons = call->type & 0xFu;
        if (buttons == MB_YESNO)
            fputs(call->answer == IDYES ? " [answered yes]" : " [answered no]", out);
        else if (buttons == MB_OKCANCEL)
            fputs(call->answer == IDOK ? " [answered ok]" : " [answered cancel]", out);
        fputc('\n', out);
    }
    fprintf(out, "result: %d\n", result);
}

// Compares only the beginning, since a warning's text may go on after the part the caller knows.
// An empty record gives 0.
static int HasBoxStartingWith(const char* start) {
    for (int i = 0; i < MessageBoxCallCount(); ++i)
        if (strncmp(MessageBoxCallAt(i)->text, start, strlen(start)) == 0)
            return 1;
    return 0;
}

// EXAMPLE converted as `gmdc-host convert EXAMPLE converted.5gd --blend yes`
// does it: imported into a fresh model with every box answered as gmdc-host
// answers it, then a copy of the model exported to SCRATCH\converted.5gd. The
// lines gmdc-host would print for the runs go to SCRATCH\lines.txt; the test
// script compares them and the file with the Linux gmdc-host's. The fixture it
// is run on (a rigged bed) warns of a vertex bound to four bones and has
// morphs.
static void CaseConvertRigged(const PlugInLibrary* importer, const PlugInLibrary* exporter) {
    const char* linesPath = ScratchPath("lines.txt");
    // Opened in binary mode so that "\n" stays a single byte; text mode would write "\r\n" and the
    // file would differ from the one made on Linux.
    FILE* lines = fopen(linesPath, "wb");
    if (!lines)
        AbortCase("cannot write %s", linesPath);
    msModel* model = NewModel();
    // The open dialog has a step of its own because it needs a file name. AnswerBoxes then covers
    // the boxes after it, whose number depends on the container.
    DialogStep open[] = {OpenDialog(g_example, IDOK), AnswerBoxes(IDYES)};
    ResetCallRecord();
    const int imported = RunPlugIn(importer, model, open, 2);
    WriteRunLines(lines, imported);
    CHECK(imported == 0, "import gave %d", imported);
    CHECK(HasBoxStartingWith(kBlendText), "no \"%s\" box", kBlendText);
    CHECK(HasBoxStartingWith("WARN: Vertices bound to four bones"), "no four-bone warning");
    CHECK(CountMorphMeshes(model) > 0, "no morph meshes");
    // The export is tried only after an import that succeeded; otherwise lines.txt ends with the
    // import's result line. Before it the record is cleared, so the second WriteRunLines does not
    // print the import's boxes again.
    if (imported == 0) {
        const char* output = ScratchPath("converted.5gd");
        // Clears an old result, so the dialog has nothing to ask about and the size check below
        // cannot be met by a file from an earlier run.
        DeleteFileA(output);
        msModel* copy = msHost_CopyModel(model);
        DialogStep save[] = {SaveDialog(output, IDOK), AnswerBoxes(IDYES)};
        ResetCallRecord();
        const int exported = RunPlugIn(exporter, copy, save, 2);
        WriteRunLines(lines, exported);
        CHECK(exported == 0, "export gave %d", exported);
        if (msHost_IsLive(copy))
            msHost_FreeModel(copy);
        size_t size = 0;
        unsigned char* bytes = ReadWholeFile(output, &size);
        CHECK(bytes && size > 67, "%s: %u bytes", output, (unsigned)size);
        free(bytes);
    }
    // fclose writes out what is still buffered, so a full disk may show only here; that is why its
    // result is checked.
    CHECK(fclose(lines) == 0, "cannot write %s", linesPath);
    msHost_FreeModel(model);
}

// The driver itself: a window it does not expect ends the process with 3.
static void CaseStrayWindowChild(void) {
    DialogStep steps[] = {ResultBox("The expected box", "expected")};
    // The driver waits for one box and gets another from the next line. It should end the process
    // with 3 while MessageBoxA is still open, so the lines after that call are reached only when
    // the box was closed in some way, and then the failure gives exit status 1.
    StartDialogDriver(steps, 1);
    MessageBoxA(NULL, "stray", "A stray box", MB_OK);
    FinishDialogDriver();
    ReportFailure("the stray box was answered");
}

// The driver itself: a window that never comes is a failure.
static void CaseMissingWindowChild(void) {
    DialogStep steps[] = {ResultBox("The expected box", "expected")};
    // No window is opened between start and finish, so the one step is left unanswered and
    // FinishDialogDriver must count it as a failure.
    StartDialogDriver(steps, 1);
    const int failures = FinishDialogDriver();
    // The one failure expected; report success to the parent by exit code 4.
    fflush(stdout);
    // Leaves at once, because main would see the failure count and return 1. The value 4 is none
    // of the statuses main itself returns, so the parent can tell this expected failure from an
    // ordinary one.
    ExitProcess(failures == 1 ? 4 : 1);
}

// Runs this same executable with another case name and returns its exit code. The two child cases
// need a process of their own because they end it. 0xffffffff means that the child did not start
// or did not finish in time, which matches neither the 3 nor the 4 its caller expects.
static DWORD RunChild(const char* childCase) {
    char exe[MAX_PATH], command[3 * MAX_PATH];
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    snprintf(command, sizeof command, "\"%s\" %s \"%s\" \"%s\"", exe, childCase, g_example,
             g_scratch);
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    // Handles are inherited so that the child can write to the same output as this process.
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        ReportFailure("cannot start %s", command);
        return 0xffffffffu;
    }
    DWORD code = 0xffffffffu;
    // Waits at most 60 seconds. A child still running then is ended, and its code 99 is not read
    // back, so the caller gets 0xffffffff.
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

static void CaseDriverSelfTest(void) {
    // The children run one after the other, so the windows of one cannot disturb the driver of the
    // other.
    DWORD code = RunChild("stray-window-child");
    CHECK(code == 3, "a stray window ended the child with %lu", code);
    code = RunChild("missing-window-child");
    CHECK(code == 4, "a missing window ended the child with %lu", code);
}

// ---- Main -------------------------------------------------------------------

// A crash in a plug-in ends the case at once, with where it happened.
static LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    // Relies on AbortCase to end the process, which is why no value for Windows follows it.
    AbortCase("exception 0x%08lx at %p", info->ExceptionRecord->ExceptionCode,
              info->ExceptionRecord->ExceptionAddress);
}

// Tells main which libraries to load before a case runs. kNoLibrary is also right for cases that
// load the plug-ins themselves, such as CaseFrame, or that only read their files.
typedef enum { kNoLibrary, kImporter, kExporter, kBoth } Needs;

// One row of the table main searches. A new case needs its function, a small adapter with the
// signature of run, and a row in kCases.
typedef struct Case {
    const char* name;
    Needs needs;
    // Both pointers are always passed, but a library the case did not ask for through needs is all
    // zero, so the case must not use it.
    void (*run)(const PlugInLibrary* importer, const PlugInLibrary* exporter);
    // 1 puts the name into the output of --list. A case with 0 still runs when it is named on the
    // command line; RunChild depends on that.
    int listed;
} Case;

// This function and those after it only bring the cases to the one signature that Case.run has, so
// that a case itself can take just the libraries it uses.
static void RunFrame(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)i, (void)e;
    CaseFrame();
}
static void RunVersionResource(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)i, (void)e;
    CaseVersionResource();
}
static void RunConfirmCancel(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)e;
    CaseImportConfirmCancel(i);
}
static void RunConfirmOk(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)e;
    CaseImportConfirmOk(i);
}
static void RunOpenCancelled(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)e;
    CaseOpenDialogCancelled(i);
}
static void RunImportExample(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)e;
    CaseImportExample(i);
}
static void RunNotAContainer(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)e;
    CaseImportNotAContainer(i);
}
static void RunExportEmpty(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)i;
    CaseExportEmptyModel(e);
}
static void RunSaveCancelled(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)i;
    CaseSaveDialogCancelled(e);
}
static void RunExportReadsBack(const PlugInLibrary* i, const PlugInLibrary* e) {
    CaseExportReadsBack(i, e);
}
static void RunExportErrorBox(const PlugInLibrary* i, const PlugInLibrary* e) {
    CaseExportErrorBox(i, e);
}
static void RunConvertRigged(const PlugInLibrary* i, const PlugInLibrary* e) {
    CaseConvertRigged(i, e);
}
static void RunDriverSelfTest(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)i, (void)e;
    CaseDriverSelfTest();
}
static void RunStrayChild(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)i, (void)e;
    CaseStrayWindowChild();
}
static void RunMissingChild(const PlugInLibrary* i, const PlugInLibrary* e) {
    (void)i, (void)e;
    CaseMissingWindowChild();
}

// The names are part of the command line: RunChild passes two of them as literal text, so renaming
// a child case means changing CaseDriverSelfTest too.
static const Case kCases[] = {
    {"plugin-frame", kNoLibrary, RunFrame, 1},
    {"version-resource", kNoLibrary, RunVersionResource, 1},
    {"import-over-cancelled", kImporter, RunConfirmCancel, 1},
    {"import-over-confirmed", kImporter, RunConfirmOk, 1},
    {"open-dialog-cancelled", kImporter, RunOpenCancelled, 1},
    {"import-example", kImporter, RunImportExample, 1},
    {"import-not-a-container", kImporter, RunNotAContainer, 1},
    {"export-empty-model", kExporter, RunExportEmpty, 1},
    {"save-dialog-cancelled", kExporter, RunSaveCancelled, 1},
    {"export-error-box", kBoth, RunExportErrorBox, 1},
    {"export-reads-back", kBoth, RunExportReadsBack, 1},
    {"dialog-driver", kNoLibrary, RunDriverSelfTest, 1},
    // Run by the test script on the rigged fixture, not on the example.
    {"convert-rigged", kBoth, RunConvertRigged, 0},
    {"stray-window-child", kNoLibrary, RunStrayChild, 0},
    {"missing-window-child", kNoLibrary, RunMissingChild, 0},
};

int main(int argc, char** argv) {
    // Output goes out at once, without a buffer. The process can end in the middle of a case, and
    // lines still held in a buffer could then be lost.
    setvbuf(stdout, NULL, _IONBF, 0);
    // No system error boxes of our own making: a crash ends the process.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Installed before the libraries are loaded, so a crash while loading one is reported too.
    SetUnhandledExceptionFilter(ReportCrash);
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
            if (kCases[i].listed)
                printf("%s\n", kCases[i].name);
        return 0;
    }
    if (argc != 4) {
        fprintf(stderr, "usage: %s CASE EXAMPLE SCRATCH | --list\n", argv[0]);
        return 2;
    }
    // Searches the whole table, unlisted cases included. An unknown name is a usage error with
    // status 2, so it cannot be taken for a failed check.
    const Case* found = NULL;
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
        if (strcmp(argv[1], kCases[i].name) == 0)
            found = &kCases[i];
    if (!found) {
        fprintf(stderr, "no case \"%s\"\n", argv[1]);
        return 2;
    }
    g_example = argv[2];
    static char scratch[MAX_PATH];
    // ScratchPath joins folder and name without a separator, so one backslash is made sure of
    // here: "C:\t" becomes "C:\t\", and "C:\t\" stays as it is. The test of the first character
    // keeps strlen - 1 from being used on an empty argument. The array is static because g_scratch
    // goes on pointing at it.
    snprintf(scratch, sizeof scratch, "%s%s", argv[3],
             argv[3][0] && argv[3][strlen(argv[3]) - 1] == '\\' ? "" : "\\");
    g_scratch = scratch;

    PlugInLibrary importer, exporter;
    memset(&importer, 0, sizeof importer);
    memset(&exporter, 0, sizeof exporter);
    // &= does not stop at the first failure, so with kBoth the exporter is tried even when the
    // importer could not be loaded. If either is missing the case is skipped, and the exit status
    // is taken from FailureCount() alone.
    int loaded = 1;
    if (found->needs == kImporter || found->needs == kBoth)
        loaded &= LoadPlugInLibrary(&importer, "vorload.dll");
    if (found->needs == kExporter || found->needs == kBoth)
        loaded &= LoadPlugInLibrary(&exporter, "vorsave.dll");
    if (loaded)
        found->run(&importer, &exporter);
    if (FailureCount() != 0) {
        printf("%s: FAILED (%d)\n", found->name, FailureCount());
        return 1;
    }
    printf("%s: passed\n", found->name);
    return 0;
}
