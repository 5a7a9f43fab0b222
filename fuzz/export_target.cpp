// Fuzz target of the exporter: the input is a script for a host model (see
// model_script.h). The model is exported into memory; when the exporter
// reports success, the bytes are imported again and must be accepted
// whole: every file the exporter writes is one the importer reads, with a base
// mesh for every base mesh exported, its triangles, and the bones the model
// had. A morph mesh comes back when it moves a vertex of its base mesh, so no
// more morph meshes come back than were exported.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "export_driver.h"
#include "fuzz_common.h"
#include "import_driver.h"
#include "model_json.h"
#include "model_script.h"

namespace {

constexpr char kTruncatedNote[] = "Model name(s) were truncated.\r\n";

// The only text an import of an exported file may return: the note on long
// group names, once for every such group.
bool OnlyTruncationNotes(const char* text) {
    const size_t noteLength = sizeof kTruncatedNote - 1;
    for (; *text != '\0'; text += noteLength) {
        if (std::strncmp(text, kTruncatedNote, noteLength) != 0) {
            return false;
        }
    }
    return true;
}

bool IsMorphMesh(msMesh* mesh) {
    char name[32] = "";
    msMesh_GetName(mesh, name, sizeof name);
    return name[0] == '~';
}

struct MeshCounts {
    int baseMeshes = 0;
    int morphMeshes = 0;
    int baseTriangles = 0;
};

// Base meshes are told apart by name in the model that was exported and by
// the flags the importer gives them in the one imported again (a group's name
// may itself begin with "~").
MeshCounts CountMeshes(msModel* model, bool imported) {
    MeshCounts counts;
    for (int m = 0; m < msModel_GetMeshCount(model); ++m) {
        msMesh* mesh = msModel_GetMeshAt(model, m);
        const bool morph = imported ? msMesh_GetFlags(mesh) != 32 : IsMorphMesh(mesh);
        if (morph) {
            ++counts.morphMeshes;
        } else {
            ++counts.baseMeshes;
            counts.baseTriangles += msMesh_GetTriangleCount(mesh);
        }
    }
    return counts;
}

void ImportWritten(const gmdc::exporter::BufferSink& written, msModel* exported) {
    gmdc_fuzz::ModelPtr back = gmdc_fuzz::NewModel();
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    if (!context) {
        gmdc_fuzz::Fail("cannot make an import context", nullptr);
    }
    const char* text = gmdc::importer::ImportBytes(*context, written.data(), written.size(),
                                                   back.get(), gmdc::importer::BlendGroups::kCreate)
                           .text;
    gmdc_fuzz::CheckText(text);
    if (text != nullptr && !OnlyTruncationNotes(text)) {
        gmdc_fuzz::Fail("the importer refused a file the exporter wrote", text);
    }
    const MeshCounts out = CountMeshes(exported, false);
    const MeshCounts in = CountMeshes(back.get(), true);
    if (in.baseMeshes != out.baseMeshes) {
        gmdc_fuzz::Fail("the exported file does not give back one mesh per base mesh", nullptr);
    }
    if (in.morphMeshes > out.morphMeshes) {
        gmdc_fuzz::Fail("the exported file gives back more morph meshes than it had", nullptr);
    }
    if (in.baseTriangles != out.baseTriangles) {
        gmdc_fuzz::Fail("the exported file does not give back every triangle", nullptr);
    }
    if (msModel_GetBoneCount(back.get()) != msModel_GetBoneCount(exported)) {
        gmdc_fuzz::Fail("the exported file does not give back every bone", nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gmdc_fuzz::ModelPtr model = gmdc_fuzz::NewModel();
    gmdc_fuzz::ByteSource in(data, size);
    const gmdc_fuzz::ScriptedModel scripted = gmdc_fuzz::BuildModel(in, model.get());

    const gmdc::exporter::ExportContextPtr context = gmdc::exporter::NewExportContext();
    if (!context) {
        gmdc_fuzz::Fail("cannot make an export context", nullptr);
    }
    gmdc::exporter::BufferSink written;
    const char* text =
        gmdc::exporter::ExportModel(*context, model.get(), scripted.path.c_str(), written);
    // For looking into a finding: the model as JSON and the export's text.
    if (const char* dump = std::getenv("GMDC_FUZZ_DUMP")) {
        const gmdc_host::Status dumped =
            gmdc_host::WriteModelJson(model.get(), dump, gmdc_host::JsonLayout::kRecordLines);
        if (!dumped.ok()) {
            std::fprintf(stderr, "model not dumped: %s\n", dumped.message().c_str());
        }
        std::fprintf(stderr, "export text: %s\n", text ? text : "(none)");
    }
    gmdc_fuzz::CheckText(text);
    gmdc_fuzz::DigestText("export-text", text);
    gmdc_fuzz::Digest("export-bytes", written.data(), written.size());
    if (text == nullptr) {
        ImportWritten(written, model.get());
    }
    return 0;
}
