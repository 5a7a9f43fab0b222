// A stand-in plug-in for testing the host: built once as an importer
// (FAKE_KIND 129) and once as an exporter (130). It makes the calls a real
// plug-in makes (dialogs, message boxes with "\r\n", model operations) and
// its behaviour is scripted through its input.
//
// Importer: asks before importing over a model with meshes (OK/Cancel), then
// reads the file chosen in the open dialog, one command a line:
//   message WORDS      a box with the text "WORDS\r\nsecond line"
//   ask                the "Create blend groups?" box; adds mesh "blend-yes" or "blend-no"
//   mesh NAME V T      adds a mesh of V vertices and T triangles
//   bone NAME          adds a bone
//   result N           Run returns N (default 0)
// Exporter: refuses an empty model with a box, then writes "NAME V T" a line
// for every mesh to the file chosen in the save dialog. A mesh named "fail"
// makes it show a box and return -1; one named "keep" makes it keep the model
// handle rather than release it with msModel_Destroy.
#include "host_dialogs.h"
#include "plugin_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const char kCaption[] = "Fake Plug-in";

bool ChooseFile(char* path, bool save) {
    char title[256] = "";
    OPENFILENAMEA dialog;
    std::memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = GMDC_OPENFILENAME_SIZE;
    dialog.lpstrFilter = "All Files (*.*)\0*.*\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = 256;
    dialog.lpstrFileTitle = title;
    dialog.nMaxFileTitle = sizeof title;
    return (save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog)) != 0;
}

void AddMesh(msModel* model, const char* name, int vertices, int triangles) {
    msMesh* mesh = msModel_GetMeshAt(model, msModel_AddMesh(model));
    msMesh_SetName(mesh, name);
    for (int i = 0; i < vertices; ++i)
        msMesh_AddVertex(mesh);
    for (int i = 0; i < triangles; ++i)
        msMesh_AddTriangle(mesh);
}

int Import(msModel* model) {
    if (model == nullptr)
        return -1;
    if (msModel_GetMeshCount(model) != 0 &&
        MessageBoxA(nullptr, "Import over it?\r\nSure?", kCaption, MB_OKCANCEL) != IDOK)
        return -1;
    char path[256] = "";
    if (!ChooseFile(path, false))
        return 0;
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return -1;
    int result = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        char word[64] = "";
        char name[64] = "";
        int a = 0, b = 0;
        if (std::sscanf(line, "message %63[^\n]", word) == 1) {
            char text[128];
            std::snprintf(text, sizeof text, "%s\r\nsecond line", word);
            MessageBoxA(nullptr, text, kCaption, MB_OK | MB_ICONWARNING);
        } else if (std::strncmp(line, "ask", 3) == 0) {
            const int answer = MessageBoxA(nullptr, "Create blend groups?", kCaption,
                                           MB_YESNO | MB_ICONEXCLAMATION);
            AddMesh(model, answer == IDYES ? "blend-yes" : "blend-no", 0, 0);
        } else if (std::sscanf(line, "mesh %63s %d %d", name, &a, &b) == 3) {
            AddMesh(model, name, a, b);
        } else if (std::sscanf(line, "bone %63s", name) == 1) {
            msBone_SetName(msModel_GetBoneAt(model, msModel_AddBone(model)), name);
        } else {
            std::sscanf(line, "result %d", &result);
        }
    }
    std::fclose(file);
    return result;
}

int Export(msModel* model) {
    if (model == nullptr)
        return -1;
    const int meshCount = msModel_GetMeshCount(model);
    if (meshCount == 0) {
        MessageBoxA(nullptr, "The model is empty!", kCaption, MB_OK | MB_ICONWARNING);
        return 0;
    }
    char path[256] = "";
    if (!ChooseFile(path, true)) {
        msModel_Destroy(model);
        return 0;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        msModel_Destroy(model);
        return -1;
    }
    int result = 0;
    bool keep = false;
    for (int i = 0; i < meshCount; ++i) {
        msMesh* mesh = msModel_GetMeshAt(model, i);
        char name[32] = "";
        msMesh_GetName(mesh, name, sizeof name);
        std::fprintf(file, "%s %d %d\n", name, msMesh_GetVertexCount(mesh),
                     msMesh_GetTriangleCount(mesh));
        if (std::strcmp(name, "fail") == 0) {
            MessageBoxA(nullptr, "Export failed:\r\nmesh \"fail\"", kCaption,
                        MB_OK | MB_ICONWARNING);
            result = -1;
        }
        keep = keep || std::strcmp(name, "keep") == 0;
    }
    std::fclose(file);
    if (!keep)
        msModel_Destroy(model);
    return result;
}

class FakePlugIn : public HostPlugIn {
  public:
    int QueryType() override { return FAKE_KIND; }
    const char* QueryTitle() override { return title_; }
    int Run(msModel* model) override { return FAKE_KIND == 129 ? Import(model) : Export(model); }

  private:
    char title_[kPlugInTitleSize] = "Fake Plug-in";
};

} // namespace

extern "C" GMDC_PLUGIN_EXPORT HostPlugIn* GMDC_PLUGIN_ENTRY CreatePlugIn() {
    return new (std::nothrow) FakePlugIn;
}
