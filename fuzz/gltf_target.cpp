// The glTF reader of gmdc-host: any bytes, as JSON or GLB, with external
// files refused. A model that reads must write as glTF and read back as
// exactly itself (one of our own files), compared value by value with floats
// by their bits, so that real-size inputs run fast.
#include "gltf_io.h"
#include "host_snapshot.h"
#include "model_host.h"
#include "model_ptr.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using gmdc_gltf::HostModel;
using testing_support::ModelPtr;

// Does not return, so the code after a check may rely on the condition it checked. The flush comes
// before the abort, which need not write out buffered output.
[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz finding: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// Compares bytes, not values: a NaN equals a NaN with the same bits, and 0.0 differs from -0.0.
// The == operator would say the opposite in both cases.
bool SameBits(const void* a, const void* b, size_t size) {
    return std::memcmp(a, b, size) == 0;
}

// Where two models first differ, or empty when they are the same.
std::string Difference(const HostModel& a, const HostModel& b) {
    // Sizes are compared before any element, because the loops below run over the sizes of a and
    // use the same indices in b.
    if (a.meshes.size() != b.meshes.size() || a.bones.size() != b.bones.size())
        return "mesh or bone counts";
    for (size_t m = 0; m < a.meshes.size(); ++m) {
        const gmdc_gltf::HostMesh& x = a.meshes[m];
        const gmdc_gltf::HostMesh& y = b.meshes[m];
        const std::string where = "mesh " + std::to_string(m);
        if (x.name != y.name || x.comment != y.comment || x.flags != y.flags)
            return where + ": name, comment or flags";
        // The same guard for the two inner loops: y is indexed up to the sizes of x.
        if (x.vertices.size() != y.vertices.size() || x.triangles.size() != y.triangles.size())
            return where + ": vertex or triangle counts";
        for (size_t v = 0; v < x.vertices.size(); ++v) {
            const gmdc_gltf::HostVertex& p = x.vertices[v];
            const gmdc_gltf::HostVertex& q = y.vertices[v];
            if (!SameBits(p.position, q.position, sizeof p.position) ||
                p.boneIndex != q.boneIndex || !SameBits(p.bones, q.bones, sizeof p.bones) ||
                !SameBits(p.weights, q.weights, sizeof p.weights))
                return where + ": vertex " + std::to_string(v);
        }
        for (size_t t = 0; t < x.triangles.size(); ++t) {
            const gmdc_gltf::HostTriangle& p = x.triangles[t];
            const gmdc_gltf::HostTriangle& q = y.triangles[t];
            if (!SameBits(p.vertices, q.vertices, sizeof p.vertices) ||
                !SameBits(p.normals, q.normals, sizeof p.normals) ||
                !SameBits(p.texCoords, q.texCoords, sizeof p.texCoords) ||
                p.smoothingGroup != q.smoothingGroup)
                return where + ": triangle " + std::to_string(t);
        }
    }
    for (size_t i = 0; i < a.bones.size(); ++i) {
        const gmdc_gltf::HostBone& p = a.bones[i];
        const gmdc_gltf::HostBone& q = b.bones[i];
        if (p.name != q.name || p.comment != q.comment || p.flags != q.flags ||
            !SameBits(p.position, q.position, sizeof p.position) ||
            !SameBits(p.rotation, q.rotation, sizeof p.rotation))
            return "bone " + std::to_string(i);
    }
    return std::string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

// Reads the input into a model, takes a snapshot, then writes that model and reads it back in each
// form. Every mismatch ends in Finding; a refused input is a normal result as long as the refusal
// is a clean one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModelPtr model(msHost_CreateModel());
    gmdc_gltf::ReadReport report;
    const gmdc_host::Status read =
        gmdc_gltf::ReadGltfBytes(data, size, nullptr, model.get(), &report);
    std::string error = read.message();
    // A refusal must give a reason and must leave the model empty, so a reader that adds meshes
    // before it finds an error has to take them out again.
    if (!read.ok()) {
        if (error.empty())
            Finding("refused without a reason", "");
        if (msModel_GetMeshCount(model.get()) != 0 || msModel_GetBoneCount(model.get()) != 0)
            Finding("a refused file left meshes or bones in the model", error);
        return 0;
    }
    // Taken once, before the first write, so both forms are compared with the model as it was read
    // and not with each other.
    const HostModel first = gmdc_gltf::TakeSnapshot(model.get());
    // The GLB form for every input; the JSON form (the same layout, only the
    // framing differs) for small ones.
    for (bool binary : {true, false}) {
        // GLB comes first in the list, so this break can only skip the JSON round: an input of
        // 4097 bytes gets one round, one of 4096 bytes gets two.
        if (!binary && size > 4096)
            break;
        const gmdc_host::Result<std::vector<unsigned char>> written =
            gmdc_gltf::WriteGltfBytes(model.get(), binary);
        if (!written.ok())
            Finding("a model that was read cannot be written", written.message());
        const std::vector<unsigned char> bytes =
            written.ok() ? written.value() : std::vector<unsigned char>();
        // A new model for each round, so the snapshot below holds only what these bytes gave.
        ModelPtr again(msHost_CreateModel());
        gmdc_gltf::ReadReport second;
        const gmdc_host::Status again_read =
            gmdc_gltf::ReadGltfBytes(bytes.data(), bytes.size(), nullptr, again.get(), &second);
        if (!again_read.ok())
            Finding("what was written cannot be read", again_read.message());
        // Being readable is not enough: the reader must also recognise the file as its own. The
        // first warning, if there is one, is passed on as the likely reason.
        if (!second.ours)
            Finding("what was written is not read as our own file",
                    second.warnings.empty() ? "" : second.warnings[0]);
        const std::string difference = Difference(first, gmdc_gltf::TakeSnapshot(again.get()));
        if (!difference.empty())
            Finding("what was written reads as another model", difference);
    }
    return 0;
}
