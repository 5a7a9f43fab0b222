#include "import_test_support.h"

#include <cstdlib>
#include <cstring>

#include "dialog_script.h"
#include "import_driver.h"
#include "model_host.h"

namespace gmdc_test {

SectionInput::SectionInput(const std::vector<uint8_t>& bytes, uint32_t version)
    : bytes_(static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()))),
      context_(gmdc::importer::NewImportContext()) {
    if (!bytes.empty()) {
        std::memcpy(bytes_, bytes.data(), bytes.size());
    }
    context_->state.version = version;
    context_->reader = gmdc::importer::ByteReader(bytes_, bytes.size());
}

SectionInput::~SectionInput() {
    gmdc::importer::ReleaseImportBlocks(*context_);
    std::free(bytes_);
}

std::optional<std::string> TextOf(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> ImportBytes(const std::vector<uint8_t>& bytes, msModel* model,
                                       bool* stopped) {
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    const gmdc::importer::ImportResult result =
        gmdc::importer::ImportBytes(*context, bytes.data(), bytes.size(), model);
    EXPECT_FALSE(ImportBlocksHeld(*context));
    if (stopped != nullptr) {
        *stopped = result.stopped;
    }
    return TextOf(result.text);
}

std::optional<std::string> ImportFromFile(std::FILE* file, msModel* model, bool* stopped) {
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    const gmdc::importer::ImportResult result = gmdc::importer::ImportFile(*context, file, model);
    EXPECT_FALSE(ImportBlocksHeld(*context));
    if (stopped != nullptr) {
        *stopped = result.stopped;
    }
    return TextOf(result.text);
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

bool ImportBlocksHeld(const gmdc::importer::ImportContext& context) {
    for (const auto& record : context.p1.records) {
        if (record.data != nullptr || record.extension != nullptr) {
            return true;
        }
    }
    for (const auto& group : context.groups.records) {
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
