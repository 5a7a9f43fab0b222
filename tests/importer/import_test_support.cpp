#include "import_test_support.h"

#include <cstring>

#include "dialog_script.h"
#include "import_driver.h"
#include "import_tables.h"
#include "model_host.h"

namespace gmdc_test {

SectionInput::SectionInput(const std::vector<uint8_t>& bytes, uint32_t version)
    : file_(OpenBytes(bytes)), reader_(std::make_unique<gmdc::importer::FileReader>()) {
    gmdc::importer::ResetImportTables();
    gmdc::importer::gState.version = version;
    reader_->Begin(file_);
}

SectionInput::~SectionInput() {
    reader_->End();
    gmdc::importer::ReleaseImportBlocks();
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::optional<std::string> TextOf(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> ImportBytes(const std::vector<uint8_t>& bytes, msModel* model,
                                       bool* stopped) {
    // A stream over the bytes themselves is much cheaper than a temporary
    // file, which matters for the walks over thousands of changed files; an
    // empty file needs the real thing.
    std::FILE* file = bytes.empty()
                          ? OpenBytes(bytes)
                          : fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return std::string("no file");
    }
    std::optional<std::string> result = TextOf(ImportContainer(file, model, stopped));
    std::fclose(file);
    return result;
}

std::string ModelText(msModel* model) {
    const int length = msHost_ModelJsonText(model, nullptr, 0);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    msHost_ModelJsonText(model, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string MeshName(msModel* model, int index) {
    char buffer[64] = {};
    msMesh_GetName(msModel_GetMeshAt(model, index), buffer, 32);
    return buffer;
}

std::string MeshComment(msModel* model, int index) {
    char buffer[1024] = {};
    msMesh_GetComment(msModel_GetMeshAt(model, index), buffer, sizeof buffer);
    return buffer;
}

std::string BoneName(msModel* model, int index) {
    char buffer[64] = {};
    msBone_GetName(msModel_GetBoneAt(model, index), buffer, 32);
    return buffer;
}

std::string BoneComment(msModel* model, int index) {
    char buffer[1024] = {};
    msBone_GetComment(msModel_GetBoneAt(model, index), buffer, sizeof buffer);
    return buffer;
}

bool ImportBlocksHeld() {
    for (const auto& record : gmdc::importer::gP1.records) {
        if (record.data != nullptr || record.extension != nullptr) {
            return true;
        }
    }
    for (const auto& group : gmdc::importer::gGroups.records) {
        if (group.faces != nullptr) {
            return true;
        }
    }
    return false;
}

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void ModelTest::SetUp() {
    hostui::Reset();
    model_ = msHost_CreateModel();
    ASSERT_NE(model_, nullptr);
}

void ModelTest::TearDown() {
    msHost_FreeModel(model_);
    hostui::Reset();
}

ContainerWriter StartContainer(uint32_t version) {
    ContainerWriter w(version);
    w.Head().ResourceName("test_tslocator_gmdc");
    return w;
}

void EndContainer(ContainerWriter& w) {
    w.JointBlock({}).MorphNamePairs({}).Mesh(MeshSection{}).TrailingSections({});
}

} // namespace gmdc_test
