// The checks every group passes before anything is built, run alone on the
// tables the readers filled.
#include <gtest/gtest.h>

#include "group_elements.h"
#include "import_driver.h"
#include "import_test_support.h"
#include "section_readers.h"

namespace gmdc_test {
namespace {

using namespace gmdc::importer;

// Reads a whole container into the tables; the text of the first reader that
// refuses it.
std::optional<std::string> ReadAll(SectionInput& in) {
    using Reader = const char* (*)(ImportContext&);
    for (Reader reader : {ReadContainerHeader, ReadElementBlocks, ReadElementLists,
                          ReadGroupSections, ReadJointBlock, SkipJointMeshes}) {
        if (const char* error = reader(in.context())) {
            return std::string(error);
        }
    }
    return std::nullopt;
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
        ASSERT_EQ(ReadAll(in), std::nullopt);
        const std::optional<std::string> result = TextOf(CheckGroups(in.context(), false));
        if (groups == 128) {
            EXPECT_EQ(result, std::nullopt);
            EXPECT_EQ(
                std::string(WarningText(in.context())).rfind("WARN: No texture coordinates", 0),
                0u);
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
    ASSERT_EQ(ReadAll(in), std::nullopt);
    EXPECT_EQ(TextOf(CheckGroups(in.context(), false)), std::nullopt);
    EXPECT_EQ(in.context().groupElements[0].morphMeshCount, 0);
    EXPECT_EQ(TextOf(CheckGroups(in.context(), true)), std::nullopt);
    EXPECT_EQ(in.context().groupElements[0].morphMeshCount, 1);
}

} // namespace
} // namespace gmdc_test
