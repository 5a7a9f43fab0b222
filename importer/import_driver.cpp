#include "import_driver.h"

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "builders.h"
#include "group_elements.h"
#include "import_context.h"
#include "import_texts.h"
#include "section_readers.h"
#include "whole_file.h"

namespace gmdc::importer {
namespace {

bool ListsNameBlendBlocks(const Container& container) {
    for (const ElementList& list : container.lists) {
        if (list.counters.morphSlotItems > 0 || list.counters.morphMapItems > 0) {
            return true;
        }
    }
    return false;
}

// The result of an import that stopped: the text is kept in the context.
ImportResult Stopped(ImportContext& context, Stop stop) {
    context.stopText = std::move(stop);
    return {context.stopText.Text(), true};
}

// Reads and checks everything, then builds: every text that stops the import
// comes before the first change to the model.
ImportResult RunImport(ImportContext& context, const unsigned char* data, size_t size,
                       msModel* model, BlendGroups blend) {
    const int meshesBefore = msModel_GetMeshCount(model);
    const FileBytes file{data, data != nullptr ? size : 0};
    Staged<Container> read = ReadContainer(data, size);
    const Container& container = read.value;
    for (const std::string& warning : container.blocks.warnings) {
        AppendWarning(context, warning.c_str());
    }
    if (read.stop) {
        return Stopped(context, std::move(read.stop));
    }
    const bool createMorphs = blend == BlendGroups::kCreate && ListsNameBlendBlocks(container);
    Staged<CheckedGroups> checked = CheckGroups(file, container, createMorphs);
    for (const std::string& warning : checked.value.warnings) {
        AppendWarning(context, warning.c_str());
    }
    if (checked.stop) {
        return Stopped(context, std::move(checked.stop));
    }
    Stop result;
    if (!container.skeleton.joints.empty()) {
        result = BuildBones(container.skeleton, model);
    }
    if (!result) {
        result = BuildMeshes(file, container, checked.value.groups, meshesBefore, model);
    }
    if (result) {
        return Stopped(context, std::move(result));
    }
    return {context.warningText.empty() ? nullptr : context.warningText.c_str(), false};
}

} // namespace

// Defined here because the header only declares ImportContext, and delete needs the complete type.
void ImportContextDeleter::operator()(ImportContext* context) const {
    delete context;
}

ImportContextPtr NewImportContext() {
    return ImportContextPtr(new (std::nothrow) ImportContext);
}

bool UsesBlendAnswer(const unsigned char* data, size_t size) {
    try {
        const Staged<Container> read = ReadContainer(data, size);
        return !read.stop && ListsNameBlendBlocks(read.value);
    } catch (...) {
        return false; // out of memory: the import stops before it asks
    }
}

ImportResult ImportBytes(ImportContext& context, const unsigned char* data, size_t size,
                         msModel* model, BlendGroups blend) {
    context.stopText = Stop();
    context.warningText.clear();
    context.warningsFull = false;
    try {
        return RunImport(context, data, size, model, blend);
    } catch (...) {
        // Nothing of ours throws but running out of memory; this keeps that, or
        // a failing host call, from leaving the plug-in.
        return {ImportErrorText(kErrMemoryAllocation), true};
    }
}

ImportResult ImportFile(ImportContext& context, std::FILE* file, msModel* model,
                        BlendQuestion ask) {
    // A file too large for memory is out of memory as well.
    const WholeFile read = ReadWholeFile(file, std::vector<unsigned char>().max_size());
    if (!read.ok()) {
        context.stopText = Stop();
        context.warningText.clear();
        context.warningsFull = false;
        return {ImportErrorText(read.stop().step() == FileError::kRead ? kErrFileRead
                                                                       : kErrMemoryAllocation),
                true};
    }
    const BlendGroups blend =
        UsesBlendAnswer(read.value().data(), read.value().size()) ? ask() : BlendGroups::kSkip;
    return ImportBytes(context, read.value().data(), read.value().size(), model, blend);
}

const char* WarningText(const ImportContext& context) {
    return context.warningText.c_str();
}

} // namespace gmdc::importer
