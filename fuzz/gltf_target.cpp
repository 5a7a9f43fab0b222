// The glTF reader of gmdc-host: any bytes, as JSON or GLB, with external
// files refused. A model that reads must write as glTF and read back as
// exactly itself (one of our own files, the same model JSON).
#include "gltf_io.h"
#include "model_host.h"
#include "model_ptr.h"
#include "model_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ModelPtr;

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz finding: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModelPtr model(msHost_CreateModel());
    gmdc_gltf::ReadReport report;
    std::string error;
    if (!gmdc_gltf::ReadGltfBytes(data, size, nullptr, model.get(), &report, &error)) {
        if (error.empty())
            Finding("refused without a reason", "");
        if (msModel_GetMeshCount(model.get()) != 0 || msModel_GetBoneCount(model.get()) != 0)
            Finding("a refused file left meshes or bones in the model", error);
        return 0;
    }
    for (bool binary : {true, false}) {
        std::vector<unsigned char> bytes;
        if (!gmdc_gltf::WriteGltfBytes(model.get(), binary, &bytes, &error))
            Finding("a model that was read cannot be written", error);
        ModelPtr again(msHost_CreateModel());
        gmdc_gltf::ReadReport second;
        if (!gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, again.get(), &second,
                                      &error))
            Finding("what was written cannot be read", error);
        if (!second.ours)
            Finding("what was written is not read as our own file",
                    second.warnings.empty() ? "" : second.warnings[0]);
        if (testing_support::ModelJsonText(model.get()) !=
            testing_support::ModelJsonText(again.get()))
            Finding("what was written reads as another model", "");
    }
    return 0;
}
