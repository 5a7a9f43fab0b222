// Fuzz target of the importer: the input is a container file. Each input is
// imported twice through the whole import (head, sections, bones, meshes,
// morph meshes): into an empty model with "Create blend groups?" answered Yes,
// then into the same, no longer empty model answered No. Everything is freed
// before the next input, so the leak checker sees whatever an import kept.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_common.h"
#include "import_driver.h"

namespace {

// Whatever the import added must be a model the host can use: triangles name
// vertices of their own mesh.
void CheckModel(msModel* model) {
    const int meshes = msModel_GetMeshCount(model);
    for (int m = 0; m < meshes; ++m) {
        msMesh* mesh = msModel_GetMeshAt(model, m);
        const int vertices = msMesh_GetVertexCount(mesh);
        const int triangles = msMesh_GetTriangleCount(mesh);
        for (int t = 0; t < triangles; ++t) {
            unsigned short corners[3] = {0, 0, 0};
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), corners);
            for (unsigned short corner : corners) {
                if (corner >= vertices) {
                    gmdc_fuzz::Fail("a triangle names a vertex its mesh does not have", nullptr);
                }
            }
        }
    }
}

void ImportOnce(const uint8_t* data, size_t size, msModel* model,
                gmdc::importer::BlendGroups blend) {
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    if (!context) {
        gmdc_fuzz::Fail("cannot make an import context", nullptr);
    }
    const gmdc::importer::ImportResult result =
        gmdc::importer::ImportBytes(*context, data, size, model, blend);
    gmdc_fuzz::CheckText(result.text);
    gmdc_fuzz::DigestText(result.stopped ? "import-stopped" : "import-done", result.text);
    gmdc_fuzz::DigestModel("import-model", model);
    CheckModel(model);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gmdc_fuzz::ModelPtr model = gmdc_fuzz::NewModel();
    ImportOnce(data, size, model.get(), gmdc::importer::BlendGroups::kCreate);
    ImportOnce(data, size, model.get(), gmdc::importer::BlendGroups::kSkip);
    return 0;
}
