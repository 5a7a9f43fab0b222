#include "import_driver.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "builders.h"
#include "group_elements.h"
#include "host_dialogs.h"
#include "import_context.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

const char* ReadContainer(ImportContext& context) {
    using Reader = const char* (*)(ImportContext&);
    static const Reader kReaders[] = {ReadContainerHeader, ReadElementBlocks, ReadElementLists,
                                      ReadGroupSections,   ReadJointBlock,    SkipJointMeshes};
    for (Reader reader : kReaders) {
        if (const char* error = reader(context)) {
            return error;
        }
    }
    return nullptr;
}

bool ListsNameBlendBlocks(const ImportContext& context) {
    for (int32_t s = 0; s < context.p2.count; ++s) {
        const ListCounters& counters = context.p2.records[s].counters;
        if (counters.morphSlotItems > 0 || counters.morphMapItems > 0) {
            return true;
        }
    }
    return false;
}

bool AskCreateMorphs(const ImportContext& context) {
    if (!ListsNameBlendBlocks(context)) {
        return false;
    }
    return MessageBoxA(nullptr, text::kBlendQuestion, text::kBlendCaption,
                       MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

// Reads and checks everything, then builds: every text that stops the import
// comes before the first change to the model.
ImportResult RunImport(ImportContext& context, msModel* model) {
    context.state.meshesBefore = msModel_GetMeshCount(model);
    const char* result = ReadContainer(context);
    if (result != nullptr) {
        return {result, true};
    }
    const bool createMorphs = AskCreateMorphs(context);
    result = CheckGroups(context, createMorphs);
    if (result == nullptr && context.joints.jointFlag) {
        result = context.joints.namedSkeletonFlag ? BuildNamedBones(context, model)
                                                  : BuildNumberedBones(context, model);
    }
    if (result == nullptr) {
        result = BuildMeshes(context, model);
    }
    if (result != nullptr) {
        return {result, true};
    }
    return {context.state.warningLength != 0 ? context.state.warningText : nullptr, false};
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

// The bytes of a file, read whole; the import's blocks refer to them.
struct FileBytes {
    unsigned char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { std::free(data); }
    bool Reserve(size_t wanted) {
        if (wanted <= capacity) {
            return true;
        }
        unsigned char* grown = static_cast<unsigned char*>(std::realloc(data, wanted));
        if (grown == nullptr) {
            return false;
        }
        data = grown;
        capacity = wanted;
        return true;
    }
};

// The rest of the file from its current position: no text, or the text of a
// file that cannot be read or does not fit in memory.
const char* ReadRestOfFile(std::FILE* file, FileBytes& bytes) {
    if (file == nullptr) {
        return ImportErrorText(kErrFileRead);
    }
    const int64_t left = BytesLeft(file);
    if (left >= 0) {
        if (static_cast<uint64_t>(left) > SIZE_MAX - 1 ||
            !bytes.Reserve(static_cast<size_t>(left) + 1)) {
            return ImportErrorText(kErrMemoryAllocation);
        }
        // A file that shrank under us is read as far as it goes.
        bytes.size = std::fread(bytes.data, 1, static_cast<size_t>(left), file);
        return std::ferror(file) == 0 ? nullptr : ImportErrorText(kErrFileRead);
    }
    // Not seekable: read until it ends.
    constexpr size_t kChunk = 64 * 1024;
    for (;;) {
        if (bytes.size > SIZE_MAX - kChunk ||
            !bytes.Reserve(bytes.size + kChunk > 2 * bytes.capacity ? bytes.size + kChunk
                                                                    : 2 * bytes.capacity)) {
            return ImportErrorText(kErrMemoryAllocation);
        }
        const size_t got = std::fread(bytes.data + bytes.size, 1, kChunk, file);
        bytes.size += got;
        if (got < kChunk) {
            return std::ferror(file) == 0 ? nullptr : ImportErrorText(kErrFileRead);
        }
    }
}

} // namespace

void ResetImportTables(ImportContext& context) {
    ReleaseImportBlocks(context);
    context.reader = ByteReader();
    context.p1.count = 0;
    std::memset(context.p1.records, 0, sizeof context.p1.records);
    std::memset(&context.p2, 0, sizeof context.p2);
    context.groups.count = 0;
    for (GroupRecord& group : context.groups.records) {
        group.name[0] = '\0';
        group.faceIndexCount = 0;
        group.faces = nullptr;
        group.opacity = 0;
        group.boneIndexCount = 0;
        for (int32_t& slot : group.boneMap) {
            slot = -1;
        }
    }
    context.joints.jointCount = 0;
    context.joints.jointFlag = false;
    context.joints.namedSkeletonFlag = false;
    std::memset(context.morphNamePairs, 0, sizeof context.morphNamePairs);
    ImportState& state = context.state;
    state.version = 0;
    state.resourceName[0] = '\0';
    state.meshesBefore = 0;
    state.morphNamePairCount = 0;
    state.warningText[0] = '\0';
    state.warningLength = 0;
    state.warningsFull = false;
    state.formattedText[0] = '\0';
    std::memset(&context.notes, 0, sizeof context.notes);
}

void ReleaseImportBlocks(ImportContext& context) {
    // The data blocks are the file's own bytes: only the references go.
    for (P1Record& record : context.p1.records) {
        record.data = nullptr;
        record.dataBytes = 0;
        record.extension = nullptr;
        record.extensionBytes = 0;
    }
    for (GroupRecord& group : context.groups.records) {
        std::free(group.faces);
        group.faces = nullptr;
    }
}

void ImportContextDeleter::operator()(ImportContext* context) const {
    if (context != nullptr) {
        ReleaseImportBlocks(*context);
        delete context;
    }
}

ImportContextPtr NewImportContext() {
    // Default-initialised: the reset below gives every table its empty state,
    // and the block pointers must be null before it releases them.
    ImportContext* context = new (std::nothrow) ImportContext;
    if (context == nullptr) {
        return ImportContextPtr();
    }
    for (P1Record& record : context->p1.records) {
        record.data = nullptr;
        record.extension = nullptr;
    }
    for (GroupRecord& group : context->groups.records) {
        group.faces = nullptr;
    }
    ResetImportTables(*context);
    return ImportContextPtr(context);
}

ImportResult ImportBytes(ImportContext& context, const unsigned char* data, size_t size,
                         msModel* model) {
    ImportResult result{nullptr, true};
    try {
        ResetImportTables(context);
        context.reader = ByteReader(data, data != nullptr ? size : 0);
        result = RunImport(context, model);
    } catch (...) {
        // Nothing of ours throws but running out of memory; this keeps that, or
        // a failing host call, from leaving the plug-in.
        result = {ImportErrorText(kErrMemoryAllocation), true};
    }
    context.reader = ByteReader();
    ReleaseImportBlocks(context);
    return result;
}

ImportResult ImportFile(ImportContext& context, std::FILE* file, msModel* model) {
    FileBytes bytes;
    if (const char* error = ReadRestOfFile(file, bytes)) {
        ResetImportTables(context);
        return {error, true};
    }
    return ImportBytes(context, bytes.data, bytes.size, model);
}

const char* WarningText(const ImportContext& context) {
    return context.state.warningText;
}

} // namespace gmdc::importer
