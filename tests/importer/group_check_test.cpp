// The checks every group passes before anything is built, run alone on the
// container the readers returned.
#include <type_traits>

#include <gtest/gtest.h>

#include "group_elements.h"
#include "import_driver.h"
#include "import_test_support.h"
#include "section_readers.h"

namespace gmdc_test {
namespace {

// The checked groups point into the container: a copy would leave them
// pointing into the original, so a container is only ever moved.
static_assert(!std::is_copy_constructible_v<gmdc::importer::Container>);
static_assert(std::is_nothrow_move_constructible_v<gmdc::importer::Container>);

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
        const Staged<CheckedGroups> checked = CheckGroups(in.container(), false);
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
        const Staged<CheckedGroups> checked = CheckGroups(in.container(), built);
        EXPECT_EQ(TextOf(checked.stop.Text()), std::nullopt);
        ASSERT_EQ(checked.value.groups.size(), 1u);
        EXPECT_EQ(checked.value.groups[0].channels.size(), built ? 1u : 0u);
    }
}

} // namespace
} // namespace gmdc_test
