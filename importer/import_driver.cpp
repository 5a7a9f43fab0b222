#include "import_driver.h"

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "builders.h"
#include "group_elements.h"
#include "host_dialogs.h"
#include "import_context.h"
#include "import_texts.h"
#include "section_readers.h"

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

bool AskCreateMorphs(const Container& container) {
    if (!ListsNameBlendBlocks(container)) {
        return false;
    }
    return MessageBoxA(nullptr, text::kBlendQuestion, text::kBlendCaption,
                       MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

// The result of an import that stopped: the text is kept in the context.
ImportResult Stopped(ImportContext& context, StopText stop) {
    context.stopText = std::move(stop);
    return {context.stopText.Text(), true};
}

// Reads and checks everything, then builds: every text that stops the import
// comes before the first change to the model.
ImportResult RunImport(ImportContext& context, const unsigned char* data, size_t size,
                       msModel* model) {
    const int meshesBefore = msModel_GetMeshCount(model);
    Staged<Container> read = ReadContainer(data, size);
    const Container& container = read.value;
    for (const char* warning : container.blocks.warnings) {
        AppendWarning(context, warning);
    }
    if (read.stop) {
        return Stopped(context, std::move(read.stop));
    }
    const bool createMorphs = AskCreateMorphs(container);
    Staged<CheckedGroups> checked = CheckGroups(container, createMorphs);
    for (const std::string& warning : checked.value.warnings) {
        AppendWarning(context, warning.c_str());
    }
    if (checked.stop) {
        return Stopped(context, std::move(checked.stop));
    }
    const char* result = nullptr;
    if (!container.skeleton.joints.empty()) {
        result = BuildBones(container.skeleton, model);
    }
    if (result == nullptr) {
        result = BuildMeshes(container.skeleton, checked.value.groups, meshesBefore, model);
    }
    if (result != nullptr) {
        return {result, true};
    }
    return {context.warningText.empty() ? nullptr : context.warningText.c_str(), false};
}

// 64-bit positions, so files beyond 2 GiB do not wrap.
int64_t TellFile(std::FILE* file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

bool SeekFile(std::FILE* file, int64_t offset, int origin) {
#if defined(_WIN32)
    return _fseeki64(file, offset, origin) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), origin) == 0;
#endif
}

// The bytes left in a seekable file, or -1.
int64_t BytesLeft(std::FILE* file) {
    const int64_t start = TellFile(file);
    if (start < 0 || !SeekFile(file, 0, SEEK_END)) {
        return -1;
    }
    const int64_t end = TellFile(file);
    if (!SeekFile(file, start, SEEK_SET) || end < start) {
        return -1;
    }
    return end - start;
}

// The rest of the file from its current position into bytes: no text, or the
// text of a file that cannot be read or does not fit in memory.
const char* ReadRestOfFile(std::FILE* file, std::vector<unsigned char>& bytes) {
    if (file == nullptr) {
        return ImportErrorText(kErrFileRead);
    }
    const int64_t left = BytesLeft(file);
    if (left >= 0) {
        if (static_cast<uint64_t>(left) > bytes.max_size()) {
            return ImportErrorText(kErrMemoryAllocation);
        }
        bytes.resize(static_cast<size_t>(left));
        // A file that shrank under us is read as far as it goes.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        return std::ferror(file) == 0 ? nullptr : ImportErrorText(kErrFileRead);
    }
    // Not seekable: read until it ends.
    constexpr size_t kChunk = 64 * 1024;
    for (size_t size = 0;;) {
        if (size > bytes.max_size() - kChunk) {
            return ImportErrorText(kErrMemoryAllocation);
        }
        bytes.resize(size + kChunk);
        const size_t got = std::fread(bytes.data() + size, 1, kChunk, file);
        size += got;
        if (got < kChunk) {
            bytes.resize(size);
            return std::ferror(file) == 0 ? nullptr : ImportErrorText(kErrFileRead);
        }
    }
}

} // namespace

void ImportContextDeleter::operator()(ImportContext* context) const {
    delete context;
}

ImportContextPtr NewImportContext() {
    return ImportContextPtr(new (std::nothrow) ImportContext);
}

ImportResult ImportBytes(ImportContext& context, const unsigned char* data, size_t size,
                         msModel* model) {
    context.stopText = StopText();
    context.warningText.clear();
    context.warningsFull = false;
    try {
        return RunImport(context, data, size, model);
    } catch (...) {
        // Nothing of ours throws but running out of memory; this keeps that, or
        // a failing host call, from leaving the plug-in.
        return {ImportErrorText(kErrMemoryAllocation), true};
    }
}

ImportResult ImportFile(ImportContext& context, std::FILE* file, msModel* model) {
    const char* error = nullptr;
    std::vector<unsigned char> bytes;
    try {
        error = ReadRestOfFile(file, bytes);
    } catch (...) {
        error = ImportErrorText(kErrMemoryAllocation);
    }
    if (error != nullptr) {
        context.stopText = StopText();
        context.warningText.clear();
        context.warningsFull = false;
        return {error, true};
    }
    return ImportBytes(context, bytes.data(), bytes.size(), model);
}

const char* WarningText(const ImportContext& context) {
    return context.warningText.c_str();
}

} // namespace gmdc::importer
