#include "import_driver.h"

#include <cstdlib>
#include <cstring>

#include "builders.h"
#include "group_elements.h"
#include "host_dialogs.h"
#include "import_tables.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

FileReader gReader;

const char* ReadContainer(FileReader& file) {
    using Reader = const char* (*)(FileReader&);
    static const Reader kReaders[] = {ReadContainerHeader, ReadElementBlocks, ReadElementLists,
                                      ReadGroupSections,   ReadJointBlock,    SkipJointMeshes};
    for (Reader reader : kReaders) {
        if (const char* error = reader(file)) {
            return error;
        }
    }
    return nullptr;
}

bool ListsNameBlendBlocks() {
    for (int32_t s = 0; s < gP2.count; ++s) {
        const ListCounters& counters = gP2.records[s].counters;
        if (counters.morphSlotItems > 0 || counters.morphMapItems > 0) {
            return true;
        }
    }
    return false;
}

bool AskCreateMorphs() {
    if (!ListsNameBlendBlocks()) {
        return false;
    }
    return MessageBoxA(nullptr, text::kBlendQuestion, text::kBlendCaption,
                       MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

// Reads and checks everything, then builds: every text that stops the import
// comes before the first change to the model. Sets stopped for such a text.
const char* RunImport(std::FILE* file, msModel* model, bool* stopped) {
    ResetImportTables();
    gState.meshesBefore = msModel_GetMeshCount(model);
    gReader.Begin(file);
    const char* result = ReadContainer(gReader);
    gReader.End();
    *stopped = result != nullptr;
    if (result != nullptr) {
        return result;
    }
    const bool createMorphs = AskCreateMorphs();
    result = CheckGroups(createMorphs);
    if (result == nullptr && gJoints.jointFlag) {
        result = gJoints.namedSkeletonFlag ? BuildNamedBones(model) : BuildNumberedBones(model);
    }
    if (result == nullptr) {
        result = BuildMeshes(model);
    }
    *stopped = result != nullptr;
    if (result == nullptr && gState.warningLength != 0) {
        result = gState.warningText;
    }
    return result;
}

} // namespace

void ResetImportTables() {
    ReleaseImportBlocks();
    gP1.count = 0;
    std::memset(gP1.records, 0, sizeof gP1.records);
    std::memset(&gP2, 0, sizeof gP2);
    gGroups.count = 0;
    for (GroupRecord& group : gGroups.records) {
        group.name[0] = '\0';
        group.faceIndexCount = 0;
        group.faces = nullptr;
        group.opacity = 0;
        group.boneIndexCount = 0;
        for (int32_t& slot : group.boneMap) {
            slot = -1;
        }
    }
    gJoints.jointCount = 0;
    gJoints.jointFlag = false;
    gJoints.namedSkeletonFlag = false;
    gState.version = 0;
    gState.resourceName[0] = '\0';
    gState.meshesBefore = 0;
    gState.morphNamePairCount = 0;
    gState.warningText[0] = '\0';
    gState.warningLength = 0;
    gState.warningsFull = false;
    gState.formattedText[0] = '\0';
}

void ReleaseImportBlocks() {
    for (P1Record& record : gP1.records) {
        std::free(record.data);
        record.data = nullptr;
        record.dataBytes = 0;
        std::free(record.extension);
        record.extension = nullptr;
        record.extensionBytes = 0;
    }
    for (GroupRecord& group : gGroups.records) {
        std::free(group.faces);
        group.faces = nullptr;
    }
}

const char* WarningText() {
    return gState.warningText;
}

} // namespace gmdc::importer

const char* ImportContainer(std::FILE* file, msModel* model, bool* stopped) {
    using namespace gmdc::importer;
    const char* result = nullptr;
    bool stoppedHere = true;
    try {
        result = RunImport(file, model, &stoppedHere);
    } catch (...) {
        // Nothing of ours throws but running out of memory; this keeps that, or
        // a failing host call, from leaving the plug-in.
        result = ImportErrorText(kErrMemoryAllocation);
        stoppedHere = true;
    }
    gReader.End();
    ReleaseImportBlocks();
    if (stopped != nullptr) {
        *stopped = stoppedHere;
    }
    return result;
}
