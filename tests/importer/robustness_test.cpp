// Untrusted input: every cut of a rich container and single-byte changes all
// over it must end in a text or a model, never a crash, hang or leak (the
// sanitizer build checks the memory side).
#include <gtest/gtest.h>

#include <cstring>

#include "import_driver.h"
#include "import_test_support.h"

namespace gmdc_test {
namespace {

// Bones with three weights, two morphs with normal deltas and a map, tangents,
// a plain second group, a non-empty block C and joint mesh sections; the last
// joint mesh section is empty, so every cut is noticed.
std::vector<uint8_t> RichContainer(uint32_t version) {
    ContainerPlan plan;
    plan.version = version;
    GroupPlan a = QuadGroup("skinned");
    AddSkin(a, 3, {0, 1, 2});
    AddMorph(a, {0, 0, 1}, true);
    AddMorph(a, {0, 1, 0}, true);
    a.tangents.assign(4, Vec3{1, 0, 0});
    a.opacity = -1;
    plan.groups = {a, QuadGroup("plain", 2)};
    plan.joints = {{0, 0, 0, 1, 1, 2, 3}, {0.5f, 0.5f, 0.5f, 0.5f, 0, 1, 0}, {0, 0, 1, 0, 0, 0, 0}};
    plan.morphNamePairs = {{"", ""}, {"up", "up_n"}, {"out", "out_n"}};
    MeshSection joint;
    joint.vertexCount = 3;
    joint.positions.assign(3, Vec3{1, 2, 3});
    joint.indices = {0, 1, 2};
    plan.jointMeshes = std::vector<MeshSection>{joint, joint, MeshSection{}};
    return BuildContainer(plan);
}

// Into a fresh model, through one context for the whole test: a context is
// made to be used again, after whatever the previous file did to it.
std::optional<std::string>
ImportFresh(const std::vector<uint8_t>& bytes,
            gmdc::importer::BlendGroups blend = gmdc::importer::BlendGroups::kCreate) {
    static const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    msModel* model = msHost_CreateModel();
    const gmdc::importer::ImportResult result =
        gmdc::importer::ImportBytes(*context, bytes.data(), bytes.size(), model, blend);
    EXPECT_LT(std::strlen(gmdc::importer::WarningText(*context)), 4096u);
    msHost_FreeModel(model);
    return TextOf(result.text);
}

class Robustness : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Robustness, TheFullFileImportsCleanly) {
    EXPECT_EQ(ImportFresh(RichContainer(GetParam())), std::nullopt);
}

TEST_P(Robustness, EveryCutEndsWithAText) {
    const std::vector<uint8_t> full = RichContainer(GetParam());
    for (size_t size = 0; size < full.size(); ++size) {
        const std::vector<uint8_t> cut(full.begin(),
                                       full.begin() + static_cast<std::ptrdiff_t>(size));
        const std::optional<std::string> result = ImportFresh(cut);
        ASSERT_TRUE(result.has_value()) << "cut at " << size;
    }
}

// Every byte set to every other value: the import may succeed or fail, but
// must return. "Create blend groups?" is answered yes for odd values and no
// for even ones, so both paths of the builders see every change.
TEST_P(Robustness, SingleByteChangesNeverCrash) {
    const std::vector<uint8_t> full = RichContainer(GetParam());
    for (size_t at = 0; at < full.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            if (full[at] == value) {
                continue;
            }
            std::vector<uint8_t> changed = full;
            changed[at] = static_cast<uint8_t>(value);
            const std::optional<std::string> result =
                ImportFresh(changed, value & 1 ? gmdc::importer::BlendGroups::kCreate
                                               : gmdc::importer::BlendGroups::kSkip);
            if (result) {
                EXPECT_FALSE(result->empty()) << at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, Robustness, ::testing::Values(4u, 2u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& param) {
                             return "v" + std::to_string(param.param);
                         });

} // namespace
} // namespace gmdc_test
