#include "export_driver.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "export_context.h"
#include "export_steps.h"

namespace gmdc::exporter {
namespace {

// The text a stop shows: a fixed one as it is, a formatted one kept by the
// context.
const char* Show(ExportContext& context, const Stop& stop) {
    if (const char* fixed = stop.Fixed()) {
        return fixed;
    }
    context.text = stop.Text();
    return context.text.c_str();
}

} // namespace

void ExportContextDeleter::operator()(ExportContext* context) const {
    delete context;
}

ExportContextPtr NewExportContext() {
    return ExportContextPtr(new (std::nothrow) ExportContext());
}

Stop StopWithName(const char* format, const char* name) {
    char buffer[kTextBufferSize];
    std::snprintf(buffer, sizeof buffer, format, name);
    return Stop::Owned(buffer);
}

Stop StopWithMeshName(const char* format, msMesh* mesh) {
    char name[kHostNameSize] = "";
    msMesh_GetName(mesh, name, sizeof name);
    name[kHostNameSize - 1] = '\0';
    return StopWithName(format, name);
}

std::string ReadMeshComment(msMesh* mesh) {
    char buffer[kHostCommentSize] = "";
    msMesh_GetComment(mesh, buffer, kHostCommentSize);
    buffer[kHostCommentSize - 1] = '\0';
    return buffer;
}

std::string MorphName(int32_t reference, int32_t k) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, kMorphMeshNameFormat, static_cast<int>(reference),
                  static_cast<int>(k));
    return buffer;
}

std::string FormResourceName(const char* path) {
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
    std::string name(base, baseLength);
    name += kResourceNameSuffix;
    if (name.size() > static_cast<size_t>(kMaxCountedString)) {
        name.resize(static_cast<size_t>(kMaxCountedString));
    }
    return name;
}

Outcome<Container> DeriveContainer(const Survey& survey, msModel* model, const char* path) {
    const BoneDirections directions = ComputeBoneDirections(model);
    Outcome<std::vector<MeshCorners>> corners = ReadCorners(survey, model);
    if (corners.stopped()) {
        return std::move(corners.stop());
    }
    // The morph channels decide how many delta sets each morph base writes,
    // which the layout of the element blocks needs.
    Outcome<DeltaPlan> deltaSets = PlanDeltaSets(survey, corners.value(), model);
    if (deltaSets.stopped()) {
        return std::move(deltaSets.stop());
    }
    Outcome<ElementBlocks> blocks =
        MakeElementBlocks(survey, corners.value(), deltaSets.value().deltaSets, model);
    if (blocks.stopped()) {
        return std::move(blocks.stop());
    }
    MatchMorphs(survey, corners.value(), deltaSets.value(), model, blocks.value());
    if (Stop stop = ComputeTangents(survey, corners.value(), directions, model, blocks.value())) {
        return stop;
    }
    Outcome<std::vector<Group>> groups = MakeGroups(survey, std::move(corners.value()));
    if (groups.stopped()) {
        return std::move(groups.stop());
    }
    Container container;
    container.blockA = DeriveJointTransforms(survey, model);
    Outcome<std::optional<CombinedMesh>> combined =
        MakeCombinedMesh(survey, blocks.value().layouts, groups.value());
    if (combined.stopped()) {
        return std::move(combined.stop());
    }
    Outcome<JointMeshes> jointMeshes =
        MakeJointMeshes(survey, blocks.value(), groups.value(), container.blockA, model);
    if (jointMeshes.stopped()) {
        return std::move(jointMeshes.stop());
    }
    container.resourceName = FormResourceName(path);
    container.sections = std::move(blocks.value().sections);
    container.layouts = std::move(blocks.value().layouts);
    container.groups = std::move(groups.value());
    for (int32_t k = 0; k < survey.boneCount; ++k) {
        container.boneMap.push_back(static_cast<uint16_t>(k));
    }
    if (survey.morphSlotCount != 0) {
        container.blockB = survey.morphNames;
    }
    container.blockC = std::move(combined.value());
    container.jointMeshes = std::move(jointMeshes.value());
    return container;
}

void WriteContainer(const Container& container, Output& out) {
    WriteHead(container, out);
    WriteElementBlocks(container, out);
    WriteElementLists(container, out);
    WriteGroupSections(container, out);
    WriteJointBlock(container, out);
    WriteJointMeshes(container, out);
}

const char* ExportModel(ExportContext& context, msModel* model, const char* path, ByteSink& sink) {
    try {
        Outcome<Survey> survey = SurveyModel(model);
        if (survey.stopped()) {
            return Show(context, survey.stop());
        }
        Outcome<Container> container = DeriveContainer(survey.value(), model, path);
        if (container.stopped()) {
            return Show(context, container.stop());
        }
        Output out(sink);
        WriteContainer(container.value(), out);
        // A sink that failed is never reported as success.
        return out.failed() ? text::kFileWriteError : nullptr;
    } catch (...) {
        // Nothing of ours throws but running out of memory; this keeps that, or
        // a failing host call, from leaving the plug-in.
        return text::kMemoryAllocationError;
    }
}

const char* ExportToFile(ExportContext& context, msModel* model, const char* path,
                         std::FILE* file) {
    FileSink sink(file);
    return ExportModel(context, model, path, sink);
}

} // namespace gmdc::exporter
