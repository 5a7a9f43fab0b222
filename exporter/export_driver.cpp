#include "export_driver.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "export_context.h"
#include "export_steps.h"

namespace gmdc::exporter {

void ResetExportTables(ExportContext& context) {
    ReleaseExportBlocks(context);
    std::memset(&context.state, 0, sizeof context.state);
    std::memset(&context.survey, 0, sizeof context.survey);
    std::memset(context.morphLinks, 0, sizeof context.morphLinks);
    std::memset(context.morphNames, 0, sizeof context.morphNames);
    std::memset(context.joints, 0, sizeof context.joints);
    std::memset(context.blockA, 0, sizeof context.blockA);
    std::memset(context.boneDirections, 0, sizeof context.boneDirections);
    std::memset(context.p1, 0, sizeof context.p1);
    for (MeshRecord& mesh : context.meshes) {
        mesh.name[0] = '\0';
        mesh.indexCount = 0;
        mesh.indices = nullptr;
        mesh.opacity = -1;
    }
}

void ReleaseExportBlocks(ExportContext& context) {
    // Every record is visited, not only those counted in use: a step that
    // stops half way may have made blocks for records it had not yet counted.
    for (P1Record& record : context.p1) {
        std::free(record.data);
        record.data = nullptr;
    }
    for (MeshRecord& mesh : context.meshes) {
        std::free(mesh.indices);
        mesh.indices = nullptr;
    }
    for (MeshCorners& c : context.corners) {
        std::free(c.corners);
        std::free(c.lastCorner);
        c.corners = nullptr;
        c.lastCorner = nullptr;
    }
    std::free(context.combined.indices);
    context.combined = CombinedMesh{};
    JointMeshes& joints = context.jointMeshes;
    std::free(joints.positionStart);
    std::free(joints.positionCount);
    std::free(joints.triangleStart);
    std::free(joints.triangleCount);
    std::free(joints.positions);
    std::free(joints.triangles);
    joints = JointMeshes{};
}

void ExportContextDeleter::operator()(ExportContext* context) const {
    if (context != nullptr) {
        ReleaseExportBlocks(*context);
        delete context;
    }
}

ExportContextPtr NewExportContext() {
    // Value-initialised, so every pointer starts null and the reset below may
    // release them.
    ExportContext* context = new (std::nothrow) ExportContext();
    if (context == nullptr) {
        return ExportContextPtr();
    }
    ResetExportTables(*context);
    return ExportContextPtr(context);
}

void* AllocateArray(uint64_t count, size_t size, bool zero) {
    if (count == 0) {
        count = 1;
    }
    if (size == 0 || count > SIZE_MAX / size) {
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(count) * size;
    return zero ? std::calloc(bytes, 1) : std::malloc(bytes);
}

const char* FormatText(ExportContext& context, const char* format, const char* name) {
    std::snprintf(context.state.text, sizeof context.state.text, format, name);
    return context.state.text;
}

const char* FormatMeshText(ExportContext& context, const char* format, msMesh* mesh) {
    char name[kHostNameSize] = "";
    msMesh_GetName(mesh, name, sizeof name);
    name[kHostNameSize - 1] = '\0';
    return FormatText(context, format, name);
}

void ReadMeshComment(msMesh* mesh, char* buffer) {
    buffer[0] = '\0';
    msMesh_GetComment(mesh, buffer, kHostCommentSize);
    buffer[kHostCommentSize - 1] = '\0';
}

void FormatMorphName(char* buffer, size_t size, int32_t reference, int k) {
    std::snprintf(buffer, size, kMorphMeshNameFormat, static_cast<int>(reference), k);
}

void FormResourceName(const char* path, char* out, size_t outSize) {
    if (outSize == 0) {
        return;
    }
    const char* base = path != nullptr ? path : "";
    if (base[0] != '\0' && base[1] == ':') {
        base += 2; // drive
    }
    for (const char* p = base; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    size_t baseLength = std::strlen(base);
    if (const char* dot = std::strrchr(base, '.')) {
        baseLength = static_cast<size_t>(dot - base);
    }
    // The length byte holds at most 127, so the name is cut there and the byte
    // always matches the bytes that follow it.
    size_t limit = outSize - 1;
    if (limit > static_cast<size_t>(kMaxCountedString)) {
        limit = kMaxCountedString;
    }
    size_t length = 0;
    for (size_t i = 0; i < baseLength && length < limit; ++i) {
        out[length++] = base[i];
    }
    for (const char* s = kResourceNameSuffix; *s != '\0' && length < limit; ++s) {
        out[length++] = *s;
    }
    out[length] = '\0';
}

const char* DeriveContainer(ExportContext& context, msModel* model) {
    if (const char* result = ComputeBoneDirections(context, model)) {
        return result;
    }
    if (const char* result = ReadCorners(context, model)) {
        return result;
    }
    // The morph channels decide how many delta sets each morph base writes,
    // which the layout of the element blocks needs.
    if (const char* result = PlanDeltaSets(context, model)) {
        return result;
    }
    if (const char* result = MakeElementBlocks(context, model)) {
        return result;
    }
    if (const char* result = MatchMorphs(context, model)) {
        return result;
    }
    if (const char* result = ComputeTangents(context, model)) {
        return result;
    }
    if (const char* result = MakeGroupIndices(context)) {
        return result;
    }
    DeriveJointTransforms(context, model);
    if (const char* result = MakeCombinedMesh(context)) {
        return result;
    }
    return MakeJointMeshes(context, model);
}

const char* ExportModel(ExportContext& context, msModel* model, const char* path, ByteSink& sink) {
    const char* result = nullptr;
    try {
        ResetExportTables(context);
        FormResourceName(path, context.state.resourceName, sizeof context.state.resourceName);
        result = ModelSurvey(context, model);
        if (result == nullptr) {
            result = DeriveContainer(context, model);
        }
        if (result == nullptr) {
            Output out(sink);
            WriteHead(context, out);
            WriteElementBlocks(context, out);
            WriteElementLists(context, out);
            WriteGroupSections(context, out);
            WriteJointBlock(context, out);
            WriteJointMeshes(context, out);
            // A sink that failed is never reported as success.
            if (out.failed()) {
                result = text::kFileWriteError;
            }
        }
    } catch (...) {
        // Nothing of ours throws but running out of memory; this keeps that, or
        // a failing host call, from leaving the plug-in.
        result = text::kMemoryAllocationError;
    }
    ReleaseExportBlocks(context);
    return result;
}

const char* ExportToFile(ExportContext& context, msModel* model, const char* path,
                         std::FILE* file) {
    FileSink sink(file);
    return ExportModel(context, model, path, sink);
}

} // namespace gmdc::exporter
