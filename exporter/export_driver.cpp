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

// The parts of the survey that no later derive step reads, let go as soon as
// the last one that reads them is done: held to the end, the host's values
// would stay beside every block made from them.
void ReleaseMorphMeshes(Survey& survey) {
    for (SurveyedMesh& base : survey.bases) {
        for (MorphLink& link : base.morphs) {
            std::vector<MorphVertex>().swap(link.vertices);
        }
    }
}
void ReleaseVertexItems(Survey& survey) {
    for (SurveyedMesh& base : survey.bases) {
        std::vector<VertexItems>().swap(base.items);
        std::vector<BoneSlots>().swap(base.slots);
    }
}
void ReleaseCorners(Survey& survey) {
    for (SurveyedMesh& base : survey.bases) {
        std::vector<uint16_t>().swap(base.corners);
    }
}

} // namespace

// Defined here because the header only forward-declares ExportContext, and delete needs the
// complete type.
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

std::string MorphName(int32_t reference, int32_t k) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, kMorphMeshNameFormat, static_cast<int>(reference),
                  static_cast<int>(k));
    return buffer;
}

std::string FormResourceName(const char* path) {
    const char* base = path != nullptr ? path : "";
    // Skips a drive prefix, so "C:head.gmdc" gives "head" even without a slash.
    if (base[0] != '\0' && base[1] == ':') {
        base += 2; // drive
    }
    for (const char* p = base; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    size_t baseLength = std::strlen(base);
    // The search starts after the last separator, so a dot in a folder name does not count:
    // "C:\my.dir\head" keeps "head". Only the last extension goes: "a.b.gmdc" gives "a.b".
    if (const char* dot = std::strrchr(base, '.')) {
        baseLength = static_cast<size_t>(dot - base);
    }
    // The length byte holds at most 127, so the name is cut there and the byte
    // always matches the bytes that follow it.
    std::string name(base, baseLength);
    name += kResourceNameSuffix;
    // The cut comes after the suffix is added, so a long base name costs the suffix its end: 120
    // characters and the 15 of the suffix make 135, and the last 8 are dropped.
    if (name.size() > static_cast<size_t>(kMaxCountedString)) {
        name.resize(static_cast<size_t>(kMaxCountedString));
    }
    return name;
}

Outcome<Container> DeriveContainer(Survey survey, const char* path) {
    const BoneDirections directions = ComputeBoneDirections(survey);
    // The morph channels decide how many delta sets each morph base writes,
    // which the layout of the element blocks needs.
    Outcome<std::vector<MorphBlocks>> morphs = MatchMorphs(survey);
    if (morphs.stopped()) {
        return std::move(morphs.stop());
    }
    ReleaseMorphMeshes(survey);
    Outcome<SectionLayout> layout = LayOutSections(survey, morphs.value());
    if (layout.stopped()) {
        return std::move(layout.stop());
    }
    Outcome<std::vector<std::vector<unsigned char>>> tangents = ComputeTangents(survey, directions);
    if (tangents.stopped()) {
        return std::move(tangents.stop());
    }
    Outcome<std::vector<Section>> sections = MakeElementBlocks(
        survey, layout.value(), std::move(morphs.value()), std::move(tangents.value()));
    if (sections.stopped()) {
        return std::move(sections.stop());
    }
    ReleaseVertexItems(survey);
    Outcome<std::vector<Group>> groups = MakeGroups(survey);
    if (groups.stopped()) {
        return std::move(groups.stop());
    }
    ReleaseCorners(survey);
    Container container;
    container.blockA = DeriveJointTransforms(survey);
    Outcome<std::optional<CombinedMesh>> combined =
        MakeCombinedMesh(survey, layout.value().meshes, groups.value());
    if (combined.stopped()) {
        return std::move(combined.stop());
    }
    Outcome<JointMeshes> jointMeshes = MakeJointMeshes(survey, groups.value(), container.blockA);
    if (jointMeshes.stopped()) {
        return std::move(jointMeshes.stop());
    }
    container.resourceName = FormResourceName(path);
    container.sections = std::move(sections.value());
    container.layouts = std::move(layout.value().meshes);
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

// The order of these calls is the order of the parts in the file. Nothing is returned here; the
// caller asks the Output whether a write failed.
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
        Outcome<Container> container = DeriveContainer(std::move(survey.value()), path);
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

// Does not report whether the data reached the disk; FinishExportFile does that and closes the
// file.
const char* ExportToFile(ExportContext& context, msModel* model, const char* path,
                         std::FILE* file) {
    FileSink sink(file);
    return ExportModel(context, model, path, sink);
}

} // namespace gmdc::exporter
