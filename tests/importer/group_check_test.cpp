// The checks every group passes before anything is built, run alone on the
// container the readers returned.
#include <memory>
#include <optional>
#include <type_traits>

#include <gtest/gtest.h>

#include "builders.h"
#include "group_elements.h"
#include "import_driver.h"
#include "import_test_support.h"
#include "model_ptr.h"
#include "section_readers.h"

namespace gmdc_test {
namespace {

// The container and the checked groups hold values only (indices and offsets
// into the file's bytes), so they copy safely; the view the checks and
// builders read a group through can be neither copied nor moved.
static_assert(std::is_copy_constructible_v<gmdc::importer::Container>);
static_assert(std::is_copy_constructible_v<gmdc::importer::GroupElements>);
static_assert(!std::is_copy_constructible_v<gmdc::importer::GroupData>);
static_assert(!std::is_move_constructible_v<gmdc::importer::GroupData>);

using namespace gmdc::importer;

// The warnings of checked groups as the import shows them.
std::string WarningsOf(const CheckedGroups& checked) {
    std::string text;
    for (const std::string& warning : checked.warnings) {
        text += warning;
    }
    return text;
}

// groups groups on one list of vertices vertices, one triangle each.
std::vector<uint8_t> SharedList(int groups, uint32_t vertices) {
    const std::vector<Vec3> positions(vertices, Vec3{0, 0, 0});
    ContainerWriter w = StartContainer();
    w.P1Part({Vec3Section(chunk::kVertex, positions), Vec3Section(chunk::kNormal, positions)});
    P2Section list;
    list.items = {0, 1};
    list.vertexCount = vertices;
    w.P2Part({list});
    std::vector<P3Section> sections(static_cast<size_t>(groups));
    for (P3Section& section : sections) {
        section.name = "part";
        section.faces = {0, 1, 2};
    }
    w.P3Part(sections);
    EndContainer(w);
    return w.bytes();
}

// The budget is 256 MB of host memory at 40 bytes a vertex and 72 a
// triangle: 128 groups of 52,427 vertices and one triangle take exactly
// 128 x 2,097,152 bytes, and one group more is refused.
TEST(GroupCheck, HostMemoryBudgetOnBothSides) {
    for (int groups : {128, 129}) {
        SCOPED_TRACE(std::to_string(groups) + " groups");
        SectionInput in(SharedList(groups, 52427));
        ASSERT_EQ(in.ReadAll(), std::nullopt);
        const Staged<CheckedGroups> checked = CheckGroups(in.file(), in.container(), false);
        const std::optional<std::string> result = TextOf(checked.stop.Text());
        if (groups == 128) {
            EXPECT_EQ(result, std::nullopt);
            EXPECT_EQ(WarningsOf(checked.value).rfind("WARN: No texture coordinates", 0), 0u);
        } else {
            EXPECT_EQ(result, "ERR: The model is too large to import: it would take more than "
                              "256 MB of host memory.");
        }
    }
}

// Morph meshes count when they are to be built, and only then.
TEST(GroupCheck, MorphMeshesCountTowardTheBudgetWhenBuilt) {
    ContainerPlan plan;
    GroupPlan g = QuadGroup("g");
    AddMorph(g, {0, 0, 1}, false);
    plan.groups = {g};
    SectionInput in(BuildContainer(plan));
    ASSERT_EQ(in.ReadAll(), std::nullopt);
    for (const bool built : {false, true}) {
        const Staged<CheckedGroups> checked = CheckGroups(in.file(), in.container(), built);
        EXPECT_EQ(TextOf(checked.stop.Text()), std::nullopt);
        ASSERT_EQ(checked.value.groups.size(), 1u);
        EXPECT_EQ(checked.value.groups[0].channels.size(), built ? 1u : 0u);
    }
}

// Copies of the container and of its checked groups build the same model as
// the import once the originals are gone (a copy that still read through the
// original would read freed memory, which the sanitizer builds see).
TEST(GroupCheck, CopiesBuildTheSameModelOnceTheOriginalsAreGone) {
    ContainerPlan plan;
    GroupPlan g = QuadGroup("g");
    AddSkin(g, 2, {1, 0});
    AddMorph(g, {0, 0.5f, 1}, true);
    plan.groups = {g, QuadGroup("second")};
    plan.joints.assign(2, JointItem{0, 0, 0, 1, 0, 0, 0});
    plan.morphNamePairs = {{"", ""}, {"up", "down"}};
    const std::vector<uint8_t> bytes = BuildContainer(plan);
    const FileBytes file{bytes.data(), bytes.size()};

    const testing_support::ModelPtr imported = testing_support::NewModel();
    ASSERT_EQ(ImportBytes(bytes, imported.get()), std::nullopt);

    std::optional<Container> container;
    std::optional<std::vector<GroupElements>> groups;
    {
        auto read = std::make_unique<Staged<Container>>(ReadContainer(bytes.data(), bytes.size()));
        ASSERT_FALSE(read->stop);
        container = read->value;
        auto checked =
            std::make_unique<Staged<CheckedGroups>>(CheckGroups(file, read->value, true));
        ASSERT_FALSE(checked->stop);
        groups = checked->value.groups;
    }
    const testing_support::ModelPtr built = testing_support::NewModel();
    ASSERT_FALSE(BuildBones(container->skeleton, built.get()));
    ASSERT_FALSE(BuildMeshes(file, *container, *groups, 0, built.get()));
    EXPECT_EQ(msModel_GetMeshCount(built.get()), 3);
    EXPECT_EQ(testing_support::ModelJsonText(built.get()),
              testing_support::ModelJsonText(imported.get()));
}

// Bytes other than those the container was read from, and groups naming a
// group it does not hold, are refused before a block is read through them.
TEST(GroupCheck, BytesOrGroupsOfAnotherContainerAreRefused) {
    ContainerPlan plan;
    plan.groups = {QuadGroup("g")};
    const std::vector<uint8_t> bytes = BuildContainer(plan);
    const Staged<Container> read = ReadContainer(bytes.data(), bytes.size());
    ASSERT_FALSE(read.stop);
    const FileBytes shorter{bytes.data(), bytes.size() - 1};
    EXPECT_EQ(TextOf(CheckGroups(shorter, read.value, false).stop),
              "ERR: Undefined general error.");
    const Staged<CheckedGroups> checked =
        CheckGroups(FileBytes{bytes.data(), bytes.size()}, read.value, false);
    ASSERT_FALSE(checked.stop);
    const testing_support::ModelPtr model = testing_support::NewModel();
    EXPECT_EQ(TextOf(BuildMeshes(shorter, read.value, checked.value.groups, 0, model.get())),
              "ERR: Undefined general error.");
    std::vector<GroupElements> foreign = checked.value.groups;
    foreign[0].group = 1;
    EXPECT_EQ(TextOf(BuildMeshes(FileBytes{bytes.data(), bytes.size()}, read.value, foreign, 0,
                                 model.get())),
              "ERR: Undefined general error.");
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 0);
}

} // namespace
} // namespace gmdc_test
